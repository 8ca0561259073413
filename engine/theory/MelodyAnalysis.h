#pragma once

// Melody analysis and key detection: turns a loaded melody, the settings and what the host reports
// into the MelodyAnalysis that every generation road starts from, and ranks the 24 major and minor
// keys by how well a weighted pitch-class histogram of the melody fits their scales.
//
// Units: times and lengths in quarter-note beats; bars counted from 0, beat in bar from 1.0;
// tempo in beats per minute; pitch classes 0..11 with C = 0.
//
// Threads: pure functions without state; callable from the generation worker thread or the message
// thread (under the processor's lock), never from the audio thread (they allocate).
//
// Ill-formed input never fails: a meter outside 1..32 over 1..64 (or one that would give more than
// 4,096 bars) counts as 4/4, a tempo that is not a finite positive number is ignored (the manual
// tempo is at least 40), a note whose start or length is not finite is kept but lands on bar 0,
// beat 1 and does not extend the melody, and a melody without notes gives one empty bar in C major
// with confidence 0.

#include "engine/core/HarmonyTypes.h"

#include <array>
#include <vector>

namespace corvato
{

// The host's tempo as the processor's transport snapshot gives it.
struct HostTempo
{
    double bpm = 0.0;
    bool known = false;
};

// The host's time signature as the processor's transport snapshot gives it.
struct HostTimeSignature
{
    int numerator = 4;
    int denominator = 4;
    bool known = false;
};

// One scored key inside the detection.
struct KeyScore
{
    double score = 0.0;
    int tonicPitchClass = 0;          // 0..11
    juce::String mode { "major" };    // "major" or "minor"
};

// One ranked key as detectKeys returns it.
struct KeyCandidate
{
    juce::String tonic { "C" };       // pitch-class name
    juce::String mode { "major" };    // "major" or "minor"
    double confidence = 0.0;          // 0..0.99
    double score = 0.0;               // the key's fit score
};

// Scale tables as semitones above the tonic.
using ScaleIntervals = std::array<int, 7>;
inline constexpr ScaleIntervals majorScaleIntervals { 0, 2, 4, 5, 7, 9, 11 };
inline constexpr ScaleIntervals minorScaleIntervals { 0, 2, 3, 5, 7, 8, 10 };

// Beats per bar: 4 / denominator x numerator. A meter with a numerator or denominator below 1
// counts as 4/4 (4.0 beats).
double barLengthBeats (int numerator, int denominator) noexcept;

// True when both parts of the meter are at least 1.
bool isUsableMeter (int numerator, int denominator) noexcept;

// The meters bars are counted in: a numerator of 1..32 over a denominator of 1..64, whether a MIDI
// file or the host gives it. Any other meter counts as 4/4, so one bar lasts 1/16 to 128 beats.
inline constexpr int maxMeterNumerator = 32;
inline constexpr int maxMeterDenominator = 64;
// The most bars the analysis counts a melody in: under a meter that would give more, it uses 4/4.
// (The MIDI import refuses melodies longer than this many bars, or than as many bars of 4/4.)
inline constexpr int maxAnalysisBars = 4096;

constexpr bool isSensibleMeter (int numerator, int denominator) noexcept
{
    return numerator >= 1 && numerator <= maxMeterNumerator && denominator >= 1 && denominator <= maxMeterDenominator;
}

// The analysis of a melody: tempo (host, then a tempo from the MIDI file, then the settings' manual
// tempo of at least 40), meter (the host's when it is known with both parts at least 1, else the
// melody's; either counts as 4/4 when it is not sensible or the melody would span more than
// maxAnalysisBars bars in it), bar positions of every note, length (at least one bar), bar count, detected key, the
// key override and copies of the style choices.
MelodyAnalysis buildMelodyAnalysis (const ImportedMelody& melody,
                                    const HarmonySettings& settings,
                                    HostTempo hostTempo = {},
                                    HostTimeSignature hostTimeSignature = {});

// The 24 keys ranked best first, at most count (and at most 24) of them; none for an empty list or
// a count below 1. Equal scores keep the order C major, C minor, C# major, ... B minor.
std::vector<KeyCandidate> detectKeys (const std::vector<MelodyNote>& notes, int count);

// The best key of detectKeys, or C major with confidence 0 when there is none.
KeyEstimate detectBestKey (const std::vector<MelodyNote>& notes);

// The key generation uses: the analysis' key override (confidence 1.0, the mode text as written,
// "major" when there is none) or else a copy of the detected key.
KeyEstimate resolveKey (const MelodyAnalysis& analysis);

// Weight of one note in the key histogram: its length (at least 0.25) plus accents for the first
// beat or beat 3, long notes, loud notes and the last note of the melody.
double keyNoteWeight (const MelodyNote& note, bool isLast) noexcept;

// Fit of a pitch-class histogram to the scale on the given tonic (reduced into 0..11).
double keyFitScore (const std::array<double, 12>& histogram, int tonic, const ScaleIntervals& scale) noexcept;

} // namespace corvato
