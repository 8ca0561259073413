#pragma once

// Chord palettes of a key and the style weights of roman numerals. A palette is the list of
// ChordCandidate records the offline harmoniser chooses from: the seven diatonic triads and, when
// the complexity is not 0, seventh, added-ninth, suspended, slash (ballad styles) and borrowed
// (major keys, complexity 2 or cinematic/dark styles) colours. Each candidate carries a weight (the
// style's preference for its roman numeral plus the row's bonus) and a voicing tag for the renderer.
//
// Units: pitch classes 0..11 with C = 0; tonics of any integer are reduced into 0..11.
//
// Threads: pure functions; the row tables are compile-time constants, so any thread (in practice the
// generation worker thread) may call them at any time. Not for the audio thread (they allocate).

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato
{

// The palette of the analysis' resolved key: the minor palette when the lower-cased mode text
// contains "minor", else the major palette, for the settings' complexity and style.
std::vector<ChordCandidate> buildChordPalette (const MelodyAnalysis& analysis, const HarmonySettings& settings);

std::vector<ChordCandidate> buildMinorPalette (int tonicPitchClass, int complexity, const juce::String& style);
std::vector<ChordCandidate> buildMajorPalette (int tonicPitchClass, int complexity, const juce::String& style);

// The style's preference for a roman numeral (compared exactly, case matters); 0.8 by default.
double styleWeightForRoman (const juce::String& style, const juce::String& roman);

// (root + interval) reduced into 0..11 for each interval, in the given order.
std::vector<int> transposeIntervals (int root, const std::vector<int>& intervals);

} // namespace corvato
