#pragma once

// Chord symbols and chord tones: assembling a ChordCandidate from its parts and reading a chord
// symbol (root, quality, optional slash bass) into its pitch classes, root and bass.
//
// Units: pitch classes 0..11 with C = 0; any integer is reduced as reducePitchClass does.
//
// Threads: pure functions without state; callable from any thread except the audio thread.
//
// A chord may have no tones: the no-chord symbol ("N.C.", "NC", with or without dots, any case)
// reads as a candidate with an empty pitch-class list, root 0 and bass 0. Whoever reads a chord's
// tones must accept an empty list.

#include "engine/core/HarmonyTypes.h"

#include <optional>
#include <vector>

namespace corvato
{

// Builds a candidate: root and every pitch class reduced into 0..11 (order and duplicates kept,
// the root not added); a bass below 0 means "no bass" and becomes the root, else bass modulo 12.
// Texts and weight are stored as given.
ChordCandidate makeChordCandidate (int root,
                                   const std::vector<int>& pitchClasses,
                                   const juce::String& symbol,
                                   const juce::String& roman,
                                   const juce::String& function,
                                   double weight,
                                   const juce::String& voicing,
                                   int bass);

// Reads a chord symbol such as "Am7", "Bbmaj7", "F#m7b5", "Cm(add9)" or "F/G". The candidate keeps
// the trimmed symbol, an empty roman numeral, the function (or "color" when it is empty), weight 0
// and voicing "balanced". Gives no candidate for an empty or blank symbol, a symbol that starts
// with "/", or a root that is no note name. A slash part that is no note name leaves the bass on
// the root. The no-chord symbol gives a candidate without tones.
std::optional<ChordCandidate> chordCandidateFromSymbol (const juce::String& symbol,
                                                        const juce::String& function);

// True for the no-chord symbol: "N.C.", "NC", "N.C" ... after trimming, without regard to case.
bool isNoChordSymbol (const juce::String& symbol);

// True when the text starts with "m" and not with "maj" (case-sensitive): Am -> "m", Amaj7 -> "maj7".
bool isMinorChordSymbol (const juce::String& quality);

} // namespace corvato
