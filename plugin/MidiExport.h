#pragma once

// MIDI file export: lays harmony variants out as the tracks of a standard MIDI file (format 1, 960
// ticks per quarter note) and writes it to disk without ever leaving a half-written target: the file
// goes to a temporary sibling first, which then replaces the target. Also picks names for the
// temporary MIDI files of drag-and-drop exports and captured takes.
//
// Track layout (buildExportMidiFile), over the variants whose ok flag is set:
//  - "Tempo / meter": tempo and time signature of the first ok variant's analysis;
//  - several variants: "Original melody" (includeMelody and notes only), then per variant one track
//    "Variant <n>[ - <summary or name>]" with its chords and bass (or one track per extra track);
//  - one variant, separateTracks: "Original melody", "Generated chords", "Generated bass" (or one
//    track per extra track), each only when its flag is set and it has notes;
//  - one variant, no separateTracks: one "Combined harmony" track.
// A captured take is written as one ok variant holding only melody notes, with includeMelody set:
// "Tempo / meter" and "Original melody".
//
// Units: note starts and lengths in quarter-note beats; event ticks = beats x 960 (rounded by the
// framework's writer); tempo in quarter notes per minute; MIDI channels 1..16.
//
// Threads: free functions without state or locks; the message thread calls them (never the audio
// thread: they allocate and write files). Failures are values: the writers return an error text,
// empty on success.

#include "engine/core/HarmonyTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace corvato
{

inline constexpr int exportTicksPerQuarter = 960;

// Prefixes of the temporary MIDI files (suffix ".mid").
inline constexpr const char* dragExportFilePrefix = "Corvato_Result_";
inline constexpr const char* capturedTakeFilePrefix = "Corvato_Captured_";

// Error texts of writeMidiFile.
inline constexpr const char* exportNothingText = "There is no generated harmony to export.";
inline constexpr const char* exportCannotCreateText = "The target MIDI file could not be created.";
inline constexpr const char* exportWriteFailedText = "Failed to write the MIDI file.";
inline constexpr const char* exportReplaceFailedText = "Failed to replace the target MIDI file.";

// The end beat of a note track over the given notes: the largest start + length + 1, at least
// `atLeast` (1 beat by default). It never lies before a note-off that the track holds.
double noteTrackEndBeat (const std::vector<VariantNote>& notes, double atLeast = 1.0);

// The end-of-track meta event at endBeat (timestamp in ticks).
juce::MidiMessage makeEndOfTrackEvent (double endBeat);

// Tempo meta event FF 51 03: 60,000,000 / max(bpm, 1) microseconds per quarter note, truncated and
// kept within the 24-bit field; a tempo that is not a finite number counts as 120.
juce::MidiMessage makeTempoEvent (double bpm);

// Time signature meta event FF 58 04 nn dd 01 60 (nn the numerator's low 8 bits, dd the smallest k
// with 2^k not below the denominator).
juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator);

// The export file of the ok variants (see the layout above); no ok variant gives a file with the
// division 960 and no track.
juce::MidiFile buildExportMidiFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings);

// Writes the export of `variants` to `target` through a temporary sibling file. Returns the empty
// text on success, else one of the error texts above; on failure the target is left as it was.
juce::String writeMidiFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings,
                            const juce::File& target);

// writeMidiFile with the one variant.
juce::String writeVariantMidiFile (const HarmonyVariant& variant, const HarmonySettings& settings,
                                   const juce::File& target);

// A new, empty file in `folder` named prefix + ".mid", or, when that name is taken, prefix + n + ".mid"
// with the first free n from 2. The file is created exclusively, so a name another writer took at the
// same moment is never reused; the caller owns the file (and deletes it when its write fails). An
// empty File when no file could be created.
juce::File createUniqueMidiFile (const juce::File& folder, const juce::String& prefix);

// createUniqueMidiFile in the system temporary folder.
juce::File createTemporaryMidiFile (const juce::String& prefix);

// Writes the export of `variants` to a new temporary file named from dragExportFilePrefix and returns
// it. When the write fails, the file is removed again, so the returned file does not exist.
juce::File createDragExportFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings);

} // namespace corvato
