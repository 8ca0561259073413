#pragma once

// Counts heap allocations and frees made by the current thread while armed. The test executable
// replaces the global operator new and delete with counting versions (AllocationCounter.cpp).

namespace cantivo_test
{

struct AllocationCounts
{
    long allocations = 0;
    long frees = 0;
};

// True when the C allocation functions (malloc, realloc, posix_memalign, ...) are counted as well
// as operator new; the sanitizer builds (AddressSanitizer, ThreadSanitizer) count operator new only.
bool countsCAllocations();

// Arms counting on the calling thread for the lifetime of the object.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    AllocationCounts counts() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

} // namespace cantivo_test
