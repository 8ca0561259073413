#pragma once

// Chord naming from sounding notes: the chord-only renderer gives every chord that did not receive
// its own source-library notes a new symbol read from the notes that sound in it. The evidence is a
// weighted pitch profile (how long and how prominently at the chord's opening each pitch class
// sounds); a fixed decision list of suffixes turns it into a symbol on the chord's present root,
// with a slash bass when the lowest note is strong enough.
//
// Units: starts and lengths in quarter-note beats; pitches are MIDI notes; pitch classes 0..11.
//
// Threads: pure functions of their arguments; the generation worker thread (they build strings).

#include "engine/core/HarmonyTypes.h"

#include <array>
#include <vector>

namespace corvato
{

// The evidence of the notes that sound in one chord.
struct PitchProfile
{
    std::array<double, 12> durationWeight {};   // per pitch class: summed duration weights
    std::array<double, 12> onsetWeight {};      // per pitch class: summed opening weights
    int lowestPitch = 128;                      // lowest counted pitch; 128 = none
    int lowestOnsetPitch = 128;                 // lowest pitch sounding at the opening; 128 = none
    double lowestWeight = 0.0;                  // duration weight of the lowest note (largest on a tie)
    double lowestOnsetWeight = 0.0;             // opening weight of the lowest opening note (largest on a tie)
    double total = 0.0;                         // sum of all duration weights

    // Weight of the pitch class k semitones above root: duration + 0.75 x opening weight.
    double weightOf (int root, int k) const noexcept;
};

// The profile of the notes that sound in `chord` (start s, length L, span s .. s + max (L, 0.25)).
// Only notes that sound inside the span for a positive time count: a note that merely ends where
// the chord begins, or begins where it ends, is not evidence for it.
PitchProfile buildPitchProfile (const ChordEvent& chord, const std::vector<VariantNote>& notes);

// The symbol the profile names on the chord's root, or the chord's present symbol when the root is
// negative, no note was counted, or no rule of the decision list holds.
juce::String nameChordFromNotes (const ChordEvent& chord, const PitchProfile& profile);

// Renames every chord not tagged "source_library" that has at least one counted note. Only the
// symbols change; pitch classes, root, bass and tag stay.
void renameChordsFromNotes (std::vector<ChordEvent>& chords, const std::vector<VariantNote>& notes);

} // namespace corvato
