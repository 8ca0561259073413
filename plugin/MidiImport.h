#pragma once

// MIDI file import: turns a standard MIDI file (type 0, 1 or 2, metrical timing) into the melody the
// harmony engine works on. The track that looks most like a melody (scoreMelodyTrack) is chosen; its
// notes, the file's first tempo and first meter, the bar count and the length make the
// ImportedMelody. Used for files the user opens and for captured takes written to a temporary file.
//
// Hostile files are refused with a text in the result's error, never with a crash or a hang: only a
// regular file is opened (a named pipe, a device or a socket is refused at once, before it could block
// the caller or feed it endless bytes), the file size and the number of events are capped before the
// events are parsed, note pairing is linear in the number of events, a nonsensical meter counts as
// 4/4 and the melody's length is bounded in bars and in beats (a bar of 32/1 lasts 128 beats, so the
// bar bound alone would allow 524,288 beats).
//
// Units: times and lengths in quarter-note beats (tick / ticks per quarter note); bars counted from
// 0, beat in bar from 1.0; tempo in quarter notes per minute; pitches 0..127; velocities 1..127.
//
// Threads: free functions without state or locks; the message thread calls them (never the audio
// thread: they allocate and read files).

#include "engine/core/HarmonyTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvato
{

// What the import accepts. The defaults hold every ordinary melody file with a wide margin.
struct MidiImportLimits
{
    std::int64_t maxFileBytes = 8 * 1024 * 1024;   // bytes of the whole file
    int maxEvents = 500000;                        // events over all tracks
    int maxBars = 4096;                            // bars of the chosen melody
    int maxBeats = 16384;                          // beats of the chosen melody (4,096 bars of 4/4)
};

// The working record of the track choice: one per track that yields at least one note.
struct MelodyTrackCandidate
{
    int trackIndex = -1;              // 0-based index of the track in the file
    std::vector<MelodyNote> notes;    // in melody-note order
    double endBeat = 0.0;             // largest start + length of its notes
};

// Error texts of the import, in the order of its checks.
inline constexpr const char* midiFileMissingText = "The selected MIDI file does not exist.";
inline constexpr const char* midiFileNotRegularText = "The selected MIDI file is not a regular file, so it cannot be imported.";
inline constexpr const char* midiFileUnopenableText = "The MIDI file could not be opened.";
inline constexpr const char* midiFileInvalidText = "The file is not a valid MIDI file.";
inline constexpr const char* midiFileSmpteText = "SMPTE-timed MIDI files are not supported in this prototype.";
inline constexpr const char* midiFileNoNotesText = "The MIDI file does not contain note data.";

// Refusals of hostile or oversized files (the limit is appended to the first words).
juce::String midiFileTooLargeText (const MidiImportLimits& limits);
juce::String midiFileTooManyEventsText (const MidiImportLimits& limits);
juce::String midiMelodyTooLongText (const MidiImportLimits& limits);
juce::String midiMelodyTooManyBeatsText (const MidiImportLimits& limits);

// Melody-note order: earlier start first (compared exactly), then lower pitch.
bool compareNotesByStart (const MelodyNote& a, const MelodyNote& b) noexcept;
void sortMelodyNotes (std::vector<MelodyNote>& notes);

// The melody score of a candidate: long notes, many notes, many distinct onsets and a wide range
// count for it; overlapping notes, notes sharing an onset and a late track index against it.
double scoreMelodyTrack (const MelodyTrackCandidate& candidate);

// Reads the file and returns the melody; failure leaves loaded false and sets error. file and name
// are always set. Anything but a regular file (or a link to one) is refused without being read.
ImportedMelody importMidiMelody (const juce::File& file);
ImportedMelody importMidiMelody (const juce::File& file, const MidiImportLimits& limits);

// The same import from bytes already in memory (file only names the result).
ImportedMelody importMidiMelodyFromData (const void* data, std::size_t numBytes,
                                         const juce::File& file,
                                         const MidiImportLimits& limits = {});

// The number of events the framework's reader would make of these bytes, counted without storing
// them; stops counting once it passes stopAfter. Bytes that do not parse as a MIDI file count what
// was read up to the fault.
std::int64_t countMidiFileEvents (const void* data, std::size_t numBytes, std::int64_t stopAfter);

} // namespace corvato
