#pragma once

// The chord step of the native engine: reads the chord tokens of a progression path bar by bar,
// moves each token's root from its variant's key into the target key, merges runs of equal tokens
// and emits them as ChordEvents tagged "progression_plan".
//
// Units: every variant bar lasts four beats whatever the melody's meter; a bar of n tokens has
// slots of 4 / n beats. Starts and lengths in beats from the start of the path; bars from 1, beats
// in bar from 1.0. Scale degrees 1 .. 7.5 (a half degree is the chromatic step above the degree).
//
// Threads: pure functions; the generation worker thread (they allocate).

#include "engine/core/HarmonyTypes.h"
#include "engine/native/ProgressionPath.h"

#include <vector>

namespace corvato
{

// The scale degree of `note` above `tonic` (pitch classes of their names; an unknown name is C).
double degreeOfInterval (const juce::String& tonic, const juce::String& note, bool minor);

// The sharp note name of `degree` above `root` (degree 1 = the root itself); a degree outside the
// table, or not a number, adds nothing.
juce::String degreeRootName (const juce::String& root, double degree, bool minor);

// The token with its root moved by the interval from the variant's tonic to the target tonic and
// spelt with sharps; the quality part kept as written, further parts dropped. A token of fewer than
// two parts comes back unchanged; the root "N" gives "N 0".
juce::String transposeChordToken (const AccoVariant& variant, const juce::String& token,
                                  const juce::String& targetTonic, bool minor);

// The chord symbol of a token: root + quality suffix ("D 5" gives Dm7, "E" gives E); "N.C." for the
// empty token and the root "N".
juce::String accoChordName (const juce::String& token);

// The open chord run while the chord step walks the slots.
struct ChordRunCapture
{
    juce::String currentToken;       // re-rooted token of the open run, "" = no run
    double runLength = 0.0;          // beats
    int bar = 1;                     // bar of the run's first slot, from 1
    double beat = 1.0;               // beat in that bar, from 1.0
    double start = 0.0;              // beats from the first slot
    std::vector<ChordEvent> output;  // chords emitted so far

    // Emits the open run (when it has a token and a length) and closes it.
    void flush();
};

// The chords of a path in the target key. A bar without tokens closes the open chord, so the next
// chord starts where its own bar is, even when its token equals the closed one.
std::vector<ChordEvent> buildProgressionPlanChords (const ProgressionPath& path, const juce::String& targetTonic,
                                                    bool minor);

} // namespace corvato
