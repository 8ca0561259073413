/*
 * Counts heap allocations and frees made by one thread while a ScopedAllocationCounter is alive on
 * it: its constructor zeroes the thread's counts and arms counting, its destructor disarms it, and
 * counts() reads the tallies. The global operator new and delete overloads all count, and in
 * builds without AddressSanitizer or ThreadSanitizer the C allocation functions are replaced as
 * well. Every replacement forwards to glibc's internal __libc_ functions, so it never calls back
 * into itself.
 */
#include "tests/plugin/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The global operator new and delete of this executable count on the armed thread. The framework
// allocates most of its buffers with malloc and realloc rather than new, so outside the sanitizer
// builds (whose runtimes own malloc: AddressSanitizer's and ThreadSanitizer's) the C allocation
// functions are replaced too, on top of glibc's.

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define CANTIVO_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(CANTIVO_SANITIZER_OWNS_MALLOC)
 // Under a sanitizer only operator new and delete count; countsCAllocations lets tests know that
 // malloc-level counts are then absent.
 #define CANTIVO_COUNT_C_ALLOCATIONS 0
#else
 #define CANTIVO_COUNT_C_ALLOCATIONS 1
#endif

#if CANTIVO_COUNT_C_ALLOCATIONS
extern "C"
{
// glibc's own entry points, reached directly so the replaced malloc and free below do not recurse
// into themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace
{

// Both are per thread, so allocations on other threads never touch the armed thread's counts.
thread_local bool armed = false;
thread_local cantivo_test::AllocationCounts threadCounts;

// Counted before the allocation is tried, so a failed request still counts.
inline void countAllocation() noexcept
{
    if (armed)
        ++threadCounts.allocations;
}

// Freeing a null pointer is not counted.
inline void countFree (void* p) noexcept
{
    if (armed && p != nullptr)
        ++threadCounts.frees;
}

void* rawMalloc (std::size_t size) noexcept
{
   #if CANTIVO_COUNT_C_ALLOCATIONS
    return __libc_malloc (size);
   #else
    return std::malloc (size);
   #endif
}

void* rawAligned (std::size_t align, std::size_t size) noexcept
{
   #if CANTIVO_COUNT_C_ALLOCATIONS
    return __libc_memalign (align, size);
   #else
    // aligned_alloc wants a size that is a multiple of the alignment: alignment 64 and size 100
    // give 128.
    const auto rounded = (size + align - 1) / align * align;
    return std::aligned_alloc (align, rounded == 0 ? align : rounded);
   #endif
}

void rawFree (void* p) noexcept
{
   #if CANTIVO_COUNT_C_ALLOCATIONS
    __libc_free (p);
   #else
    std::free (p);
   #endif
}

void* allocate (std::size_t size)
{
    countAllocation();

    // A zero-byte request is raised to one byte so that each new expression returns a distinct
    // non-null pointer; failure throws bad_alloc as operator new must.
    if (auto* p = rawMalloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation();

    if (auto* p = rawAligned (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    countFree (p);
    rawFree (p);
}

} // namespace

namespace cantivo_test
{

bool countsCAllocations()
{
    return CANTIVO_COUNT_C_ALLOCATIONS != 0;
}

ScopedAllocationCounter::ScopedAllocationCounter()
{
    // A second counter on the same thread zeroes the counts again, and its destructor disarms the
    // thread.
    threadCounts = {};
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    armed = false;
}

AllocationCounts ScopedAllocationCounter::counts() const
{
    return threadCounts;
}

} // namespace cantivo_test

#if CANTIVO_COUNT_C_ALLOCATIONS
extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    countAllocation();
    return __libc_calloc (n, size);
}

// Each call counts as one allocation and no free, whether the block grows, shrinks or moves.
void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

// The aligned allocation functions too: SIMD code allocates its buffers with them.
void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // The alignment must be a power of two and at least a pointer wide: 24 fails since 24 & 23 is
    // 16, and 4 fails on a 64-bit build. A rejected call is not counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    countAllocation();

    if (auto* p = __libc_memalign (alignment, size))
    {
        *result = p;
        return 0;
    }

    return ENOMEM;
}
}
#endif

void* operator new (std::size_t size)                                     { return allocate (size); }
void* operator new[] (std::size_t size)                                   { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The throwing path is reused, and bad_alloc is turned into the null return that the nothrow
    // form promises.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a)                 { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)               { return allocateAligned (size, a); }

// Every delete form, sized or aligned, ends in the same release, since the raw free takes any
// block the allocation functions above returned.
void operator delete (void* p) noexcept                                    { release (p); }
void operator delete[] (void* p) noexcept                                  { release (p); }
void operator delete (void* p, std::size_t) noexcept                       { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                     { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept             { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept           { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                  { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept     { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept   { release (p); }
