#pragma once

// Note and key names: pitch-class names, reading note names, splitting a key text into tonic and
// mode, and the minor-mode test.
//
// Units: pitch classes are 0..11 with C = 0. Any integer is reduced into 0..11 the same way: the
// remainder of a truncating division by 12, plus 12 when it is negative (-1 gives 11).
//
// Threads: pure functions without state or failure; callable from any thread except the audio
// thread (they build strings). An input they do not understand gives a fixed fallback value.

#include <juce_core/juce_core.h>

#include <utility>

namespace corvato
{

// n reduced into 0..11 (-1 gives 11, 13 gives 1).
int reducePitchClass (int n) noexcept;

// The system's ordinary note name of a pitch class: C C# D Eb E F F# G Ab A Bb B.
juce::String pitchClassName (int n);

// The all-sharps name of a pitch class: C C# D D# E F F# G G# A A# B.
juce::String sharpNoteName (int n);

// Pitch class of a note name, read after trimming and without regard to letter case. Accepts the
// naturals, sharps, flats and B#, CB, E#, FB; anything else (the empty text included) gives 0.
int noteNameToPitchClass (juce::String name);

// The same as noteNameToPitchClass, for a text given by reference.
int pitchClassOfName (const juce::String& name);

// True when noteNameToPitchClass knows the name (tells a real "C" from the fallback 0).
bool isNoteName (const juce::String& name);

// Splits a key text such as "A minor" into (tonic, mode): the trimmed text up to its first space and
// the trimmed rest. Without a space the mode is "major". Letter case is kept; the mode is not checked.
std::pair<juce::String, juce::String> splitKeyText (const juce::String& keyText);

// True for a mode text that is exactly "m", "min" or "minor" after trimming and lower-casing.
bool isMinorMode (const juce::String& mode);

} // namespace corvato
