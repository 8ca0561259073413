#pragma once

// The few operating-system facts the window needs, kept behind one small portable layer:
// - the user's Documents folder, where the open and save dialogs start;
// - the wall clock in UTC with millisecond resolution, which picks the style panel's help text.
//
// Threads: any thread; both functions are stateless and take no lock.
// Units: the clock is milliseconds since 1970-01-01 00:00:00 UTC.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvato::platform
{

// The user's Documents folder as the system reports it. The folder is not created; an empty File
// when the system knows none.
juce::File getUserDocumentsFolder();

// Milliseconds since 1970-01-01 00:00:00 UTC, read from the system's wall clock (not a monotonic
// counter: it follows changes to the system date).
std::int64_t currentUtcTimeMillis();

} // namespace corvato::platform
