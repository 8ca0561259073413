#pragma once

// The embedded piano's sample set: four velocity layers of 30 root notes each, the velocity at which
// each layer is rendered, the layers' velocity ranges in the preset and the file names. Shared by the
// sample renderer and the preset writer so both always name the same files.
//
// Units: MIDI note numbers 0..127, MIDI velocities 0..127.
// Threads: constant data and pure functions; any thread.

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace corvato::tools
{

struct PianoLayer
{
    int layer = 0;            // number written in the file name ("V2" .. "V5")
    int renderVelocity = 0;   // velocity of the rendered note, inside loVel..hiVel
    int loVel = 0;            // preset velocity range of the layer, inclusive
    int hiVel = 0;
};

inline constexpr std::array<PianoLayer, 4> pianoLayers { {
    { 2, 30, 0, 39 },
    { 3, 50, 40, 59 },
    { 4, 85, 60, 105 },
    { 5, 118, 106, 127 },
} };

// The 30 sampled root notes, the same in every layer (046 stands where 045 would be).
inline constexpr std::array<int, 30> pianoRootNotes { {
    21, 24, 27, 30, 33, 36, 39, 42, 46, 48,
    51, 54, 57, 60, 63, 66, 69, 72, 75, 78,
    81, 84, 87, 90, 93, 96, 99, 102, 105, 108,
} };

// The preset's key ranges cover these notes in every layer.
inline constexpr int presetLowestNote = 0;
inline constexpr int presetHighestNote = 119;

// "Steinway-V2-021.flac"
juce::String pianoSampleFileName (int layer, int rootNote);

// "V2-021": the stem of the intermediate files (MIDI note, raw render) of one sample.
juce::String pianoSampleStem (int layer, int rootNote);

// Root notes the preset maps in a layer: all 30 in the two loud layers, 19 in the two soft ones
// (every sixth semitone outside the middle octave, every third inside it, and the top sample).
std::vector<int> presetRootNotesForLayer (int layer);

} // namespace corvato::tools
