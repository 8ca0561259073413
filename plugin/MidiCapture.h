#pragma once

// MIDI capture helpers: what the processor's capture code (MidiCapture.cpp) needs besides its own
// members. Reading one incoming MIDI message as a captured event, the capture order, pairing a
// sorted take into melody notes, and the message-thread watcher that notices a take the audio
// thread has ended.
//
// Units: times in quarter-note beats since the take's first event; note numbers 0..127; velocities
// 1..127; MIDI channels 1..16.
//
// Threads: readCapturedEvent is called on the audio thread (no allocation, no lock); everything else
// on the message thread.

#include "engine/core/HarmonyTypes.h"
#include "plugin/ProcessorTypes.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace corvato
{

// Values of the processor's capture state.
enum CaptureStateValue : int
{
    captureIdle = 0,
    captureRunning = 1,
    captureStopRequested = 2,
    captureImportPending = 3
};

// Events whose times differ by no more than this many beats count as simultaneous.
inline constexpr double captureTimeTolerance = 0.0001;

// Shortest captured note, in beats.
inline constexpr double minCapturedNoteLength = 0.125;

// Tempo used for capture timing when the host gives none (or a useless one), in beats per minute.
inline constexpr double captureFallbackBpm = 120.0;

// Texts the user sees for a capture that cannot be imported.
inline constexpr const char* captureWritersStuckText = "The MIDI capture thread did not finish cleanly. Please try again.";
inline constexpr const char* captureOverflowText = "Captured MIDI overflowed the internal buffer. Try a shorter clip or stop capture sooner.";
inline constexpr const char* captureNoEventsText = "No MIDI notes were captured. Arm capture, play the clip, then try again.";
inline constexpr const char* captureFileFailedText = "Failed to create the temporary MIDI file from captured host playback.";
inline constexpr const char* captureReimportFailedPrefix = "Captured MIDI could not be re-imported: ";
inline constexpr const char* capturedTakeName = "Captured MIDI Input";

// Audio thread. Reads one raw MIDI message: true for a note-on with velocity above 0 or a note-off
// (8n, or 9n with velocity 0), filling every field of `event` but its time; false for anything else.
bool readCapturedEvent (const std::uint8_t* data, int numBytes, CapturedMidiEvent& event) noexcept;

// Capture order: by time, where times within captureTimeTolerance count as equal; equal times put the
// lower note first and, for one note, the note-on before the note-off. Simultaneity is decided by
// chains of neighbours in time order (a group starts at an event and takes every later event within
// the tolerance of the group's first one), so the order is well defined for any times.
void sortCapturedEvents (std::vector<CapturedMidiEvent>& events);

// Pairs events sorted in capture order into melody notes (melody-note order: start, then pitch).
// A note-off closes the most recently opened note of its note number and channel; a note-off without
// one is ignored; notes still open at the end last until takeEndBeats. Every note lasts at least
// minCapturedNoteLength. Starts before the take's first beat (a host that jumped backwards) are
// moved to 0, keeping their ends. bar is 0 and beatInBar 1 (the import places the notes in bars).
std::vector<MelodyNote> pairCapturedEvents (const std::vector<CapturedMidiEvent>& sortedEvents,
                                            double takeEndBeats);

// Message thread. Polls a check while a take may be under way: the audio thread ends a take by
// setting flags only (posting a message from it could lock and allocate), and the check turns a
// finished take into the processor's asynchronous update. The check returns false to stop polling.
class CaptureTakeWatcher : private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 20;

    explicit CaptureTakeWatcher (std::function<bool()> checkToRun);
    ~CaptureTakeWatcher() override;

    void start();
    void stop();
    bool isWatching() const;

private:
    void timerCallback() override;

    std::function<bool()> check;
};

} // namespace corvato
