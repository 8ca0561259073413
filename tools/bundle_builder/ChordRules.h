#pragma once

// The builder's chord vocabulary: corpus chord qualities mapped onto the engine's quality numbers,
// the chord tones of each number, scale degrees of roots in a key, and the token text the engine
// reads ("ROOT QUALITY", e.g. "G 6").
//
// Units: pitch classes 0..11 with C = 0. Degrees are kept as twice the scale degree (2 = degree 1,
// 3 = degree 1.5, ... 15 = degree 7.5) so that they compare and sort exactly; the bundle stores
// degree = code / 2.
//
// The builder works in one frame: every phrase is moved to C major or A minor. The two keys share
// one pitch set, the "frame scale" C D E F G A B.
//
// Threads: pure functions; the builder's single thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace corvato::builder
{

// The engine's quality numbers: 0 maj, 1 m, 2 aug, 3 dim, 4 maj7, 5 m7, 6 7, 7 m7b5, 8 dim7,
// 9 sus4 (10 "plain" is never written by the builder).
enum Quality : int
{
    qualityMajor = 0, qualityMinor = 1, qualityAugmented = 2, qualityDiminished = 3,
    qualityMajorSeventh = 4, qualityMinorSeventh = 5, qualityDominantSeventh = 6,
    qualityHalfDiminished = 7, qualityDiminishedSeventh = 8, qualitySus4 = 9
};

// Marker returned for "sus2": its triad depends on the key (see sus2TriadQuality).
inline constexpr int qualitySus2Marker = -2;

// A corpus quality text ("maj", "min7/b7", "sus4(b7,9)", "maj6(9)/5") -> quality number, or
// qualitySus2Marker. Slash basses and added tones are dropped; an unknown text is read by its
// prefix (min.., maj.., dim.., ...) and falls back to a major triad.
int qualityFromCorpusText (const juce::String& text);

// The triad of the frame scale on a root, for sus2 chords: major on C F G, minor on D E A,
// diminished on B, major on a root outside the scale.
int sus2TriadQuality (int rootPc);

// Semitones above the root of each chord tone of a quality, ascending (root 0 first): the engine's
// tones of the quality (qualityToneMask), numbers outside 0..10 clamped as the engine reads them.
const std::vector<int>& qualityIntervals (int quality);

// True when the pitch class lies in the frame scale (C D E F G A B).
bool inFrameScale (int pitchClass);

// Pitch-class shift that moves a key to the frame: C major or A minor.
int frameShift (int tonicPc, bool minor);

// Tonic of the frame: 0 (C) for major, 9 (A) for minor.
int frameTonic (bool minor);

// Twice the scale degree of a root in the frame (2..15), by the engine's degree tables.
int degreeCode (int rootPc, bool minor);

// All-sharps note name of a pitch class: C C# D D# E F F# G G# A A# B.
juce::String sharpName (int pitchClass);

// The token the engine reads: "<sharp name> <quality>", the quality in plain decimal.
juce::String chordToken (int rootPc, int quality);

// Roman numeral of a chord in the frame (case by quality: lower case for minor and diminished
// chords), with "b"/"#" for chromatic roots and a short suffix for sevenths and the rest.
juce::String romanNumeral (int rootPc, int quality, bool minor);

// The diatonic seventh chord for a triad, used by the seventh-chord textures: maj on I and IV (on
// bIII and bVI in minor), a dominant seventh on other major triads, m7 on minor triads, m7b5 on
// diminished ones. Sevenths and other qualities stay.
int seventhOf (int rootPc, int quality, bool minor);

} // namespace corvato::builder
