#pragma once

// The few operating-system facts the window needs, kept behind one small portable layer:
// - the user's Documents folder and the folder where the open and save dialogs start;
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

// Where the open and save dialogs start: the Documents folder when it exists as a folder, else the
// user's home folder (many Linux homes have no Documents folder, and a dialog started in a folder
// that does not exist opens its parent with the folder's name typed into the file box).
juce::File getDialogStartFolder();

// Milliseconds since 1970-01-01 00:00:00 UTC, read from the system's wall clock (not a monotonic
// counter: it follows changes to the system date).
std::int64_t currentUtcTimeMillis();

} // namespace corvato::platform
