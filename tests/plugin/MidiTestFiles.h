#pragma once

// Builds standard MIDI files byte by byte for the import tests, so that a test can make exactly the
// file it needs (any format, division, running status or malformed chunk), and makes a named pipe
// with a melody file's name.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cantivo_test
{

using Bytes = std::vector<std::uint8_t>;

inline void appendVariableLength (Bytes& out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;

    do
    {
        groups[n++] = (std::uint8_t) (value & 0x7f);
        value >>= 7;
    } while (value != 0);

    while (n-- > 0)
        out.push_back ((std::uint8_t) (groups[n] | (n > 0 ? 0x80 : 0x00)));
}

inline void appendBigEndian (Bytes& out, std::uint32_t value, int numBytes)
{
    for (int i = numBytes - 1; i >= 0; --i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

// The events of one track: each call appends a delta time (ticks) and one event.
struct TrackBuilder
{
    Bytes bytes;

    TrackBuilder& raw (std::uint32_t delta, std::initializer_list<std::uint8_t> event)
    {
        appendVariableLength (bytes, delta);
        bytes.insert (bytes.end(), event.begin(), event.end());
        return *this;
    }

    TrackBuilder& noteOn (std::uint32_t delta, int channel, int note, int velocity)
    {
        return raw (delta, { (std::uint8_t) (0x90 | (channel - 1)), (std::uint8_t) note, (std::uint8_t) velocity });
    }

    TrackBuilder& noteOff (std::uint32_t delta, int channel, int note)
    {
        return raw (delta, { (std::uint8_t) (0x80 | (channel - 1)), (std::uint8_t) note, 0x40 });
    }

    // A note-on followed by its note-off after length ticks.
    TrackBuilder& note (std::uint32_t delta, int pitch, std::uint32_t length, int velocity = 100, int channel = 1)
    {
        return noteOn (delta, channel, pitch, velocity).noteOff (length, channel, pitch);
    }

    TrackBuilder& tempo (std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
    {
        return raw (delta, { 0xff, 0x51, 0x03, (std::uint8_t) (microsecondsPerQuarter >> 16),
                             (std::uint8_t) (microsecondsPerQuarter >> 8), (std::uint8_t) microsecondsPerQuarter });
    }

    TrackBuilder& timeSignature (std::uint32_t delta, int numerator, int denominatorExponent)
    {
        return raw (delta, { 0xff, 0x58, 0x04, (std::uint8_t) numerator, (std::uint8_t) denominatorExponent, 0x18, 0x08 });
    }

    TrackBuilder& endOfTrack (std::uint32_t delta = 0)
    {
        return raw (delta, { 0xff, 0x2f, 0x00 });
    }
};

// A whole file: "MThd" with format, track count and division, then one "MTrk" per track.
inline Bytes makeMidiFile (int format, std::uint16_t division, const std::vector<TrackBuilder>& tracks)
{
    Bytes out { 'M', 'T', 'h', 'd' };
    appendBigEndian (out, 6, 4);
    appendBigEndian (out, (std::uint32_t) format, 2);
    appendBigEndian (out, (std::uint32_t) tracks.size(), 2);
    appendBigEndian (out, division, 2);

    for (const auto& track : tracks)
    {
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        appendBigEndian (out, (std::uint32_t) track.bytes.size(), 4);
        out.insert (out.end(), track.bytes.begin(), track.bytes.end());
    }

    return out;
}

// A file in a temporary folder that is deleted with the object.
struct TemporaryMidiFile
{
    juce::TemporaryFile temp { ".mid" };

    explicit TemporaryMidiFile (const Bytes& bytes)
    {
        temp.getFile().replaceWithData (bytes.data(), bytes.size());
    }

    const juce::File& file() const { return temp.getFile(); }
};

// A named pipe called "*.mid" in the temporary folder, removed with the object; nothing writes to it.
// A reader that opens it would wait for a writer for ever, so while the object lives a watchdog opens
// the writing end whenever a reader waits (which only succeeds then): the reader is released (and
// reads an empty file) and readerWasReleased() tells the test that something had blocked on the pipe.
class NamedPipe
{
public:
    NamedPipe()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pipe", ".mid", false)),
          made (::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0),
          watchdog ([this]
          {
              while (! stopping.load())
              {
                  const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                  if (fd >= 0)
                  {
                      released = true;
                      ::close (fd);
                  }

                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
              }
          })
    {
    }

    ~NamedPipe()
    {
        stopping = true;
        watchdog.join();
        file.deleteFile();
    }

    NamedPipe (const NamedPipe&) = delete;
    NamedPipe& operator= (const NamedPipe&) = delete;

    bool readerWasReleased() const { return released.load(); }

    const juce::File file;
    const bool made;

private:
    std::atomic<bool> stopping { false };
    std::atomic<bool> released { false };
    std::thread watchdog;
};

} // namespace cantivo_test
