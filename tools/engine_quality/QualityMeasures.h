#pragma once

// Measures of the engine quality check: how much melody time falls on a tone of the sounding
// chord, how much chord time belongs to chords whose tones all lie in a key's scale, how far two
// chord lists agree in their pitch classes, and how varied a chord list is.
//
// Units: beats; pitch classes 0..11.
//
// Threads: pure functions; the tool's single thread.

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato::quality
{

struct ChordSpan
{
    double start = 0.0;
    double length = 0.0;
    std::vector<int> pitchClasses;   // empty = no chord
};

struct Share
{
    double hit = 0.0;
    double total = 0.0;

    void add (const Share& other) { hit += other.hit; total += other.total; }
    double ratio() const { return total > 0.0 ? hit / total : 0.0; }
};

// Melody note time on a tone of the chord sounding then, over all melody note time (time under no
// chord, or under a chord without tones, counts as off).
Share chordToneShare (const std::vector<MelodyNote>& melody, const std::vector<ChordSpan>& chords);

// Time of chords whose tones all lie in the key's scale (major, or natural minor), over the time of
// all chords that have tones.
Share inKeyShare (const std::vector<ChordSpan>& chords, int tonicPitchClass, bool minor);

// Pitch-class agreement of `chords` with `reference` over the reference's chord time: at every
// moment under a reference chord with tones, |A and B| / |A or B| of the two pitch-class sets (0
// where `chords` has no chord then), weighed by time.
Share pitchClassAgreement (const std::vector<ChordSpan>& chords, const std::vector<ChordSpan>& reference);

// One chord held from 0 to `lengthBeats`: the major or minor triad on the tonic.
std::vector<ChordSpan> tonicTriadSpan (int tonicPitchClass, bool minor, double lengthBeats);

// Distinct pitch-class sets among the chords with tones.
int distinctChordCount (const std::vector<ChordSpan>& chords);

// Chords with tones whose pitch-class set differs from the chord with tones before them (the first
// one counts as a change).
int chordChangeCount (const std::vector<ChordSpan>& chords);

std::vector<ChordSpan> spansOf (const std::vector<ChordEvent>& chords);

} // namespace corvato::quality
