#pragma once

// Reading a file the user named, whatever stands at its path. Only a regular file (or a link to one)
// is read: opening a named pipe for reading waits until another process writes to it, and a device
// or a socket may never end, so anything else is refused before it is opened for reading. The size
// is capped before a byte is read, and reading stops one byte past the cap, so a file that grows
// while it is read cannot fill the memory either.
//
// Threads: a free function without state or locks; the message thread calls it (never the audio
// thread: it allocates and reads files). Failures are values: the outcome says what went wrong and
// the caller gives it its text.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvato
{

enum class RegularFileRead
{
    ok,           // bytes hold the whole file
    notRegular,   // a pipe, a device, a socket or a folder
    unopenable,   // missing, not readable, or a read failed
    tooLarge      // more than maxBytes bytes
};

// Reads the whole file into bytes when it is a regular file of at most maxBytes bytes. The path is
// checked before anything is opened (following links), and the opened file again, since the path may
// have been replaced in between; the open itself never waits (O_NONBLOCK), whatever stands at the
// path then. bytes is meaningful only when the result is ok.
RegularFileRead readRegularFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes);

} // namespace corvato
