#pragma once

// Chord tokens of the data bundle: "ROOT QUALITY", a note name, one blank and a quality number.
//
//   quality  0 major ""   1 "m"   2 "aug"   3 "dim"   4 "maj7"   5 "m7"   6 "7"   7 "m7b5"
//            8 "dim7"   9 "sus4"   10 ""  (numbers below 0 read as 0, above 10 as 10)
//   root     a note name as noteNameToPitchClass reads it (NoteNames.h), or "N" for no chord.
//
// Two readings: the lenient one the engine uses (splitChordToken, readChordQuality) and the strict
// one the bundle check uses (parseChordToken), which accepts exactly what a bundle should hold.
//
// Threads: pure functions; any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>

namespace corvato
{

inline constexpr int maxChordQuality = 10;

// Splits at every blank (' '): two blanks in a row give an empty part; the empty text gives none.
juce::StringArray splitChordToken (const juce::String& token);

// The quality number of a token's second part: leading blanks skipped, an optional sign, then the
// digits up to the first other character; no digits give 0; values beyond 32 bits saturate.
// Not clamped to 0..10.
int readChordQuality (const juce::String& part);

// The chord-symbol suffix of a quality, clamped into 0..10 first.
juce::String chordQualitySuffix (int quality);

// A token read strictly: exactly two parts; the root "N" or a note name spelt with a capital letter
// and at most one "#" or "b" (C, C#, Db, ..., B#, Cb, E#, Fb); the quality a plain decimal 0..10
// without sign or leading zero.
struct ParsedChordToken
{
    bool ok = false;
    juce::String error;        // why the token does not parse
    bool noChord = false;      // root "N"
    int rootPitchClass = 0;    // 0..11 (0 for "N")
    int quality = 0;           // 0..10
};

ParsedChordToken parseChordToken (const juce::String& token);

} // namespace corvato
