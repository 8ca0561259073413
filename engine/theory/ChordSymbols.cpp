#include "engine/theory/ChordSymbols.h"

#include "engine/core/NoteNames.h"

#include <algorithm>

namespace corvato
{
namespace
{
using Intervals = std::vector<int>;

// Intervals of the quality text (already stripped of spaces and brackets and lower-cased); the
// first rule that holds wins, so "m7b5" is tested before "m7" and "maj7" before "7".
Intervals intervalsOfQuality (const juce::String& q)
{
    const auto minorPrefix = q.startsWith ("m") && ! q.startsWith ("maj");

    if (q.contains ("m7b5"))                          return { 0, 3, 6, 10 };
    if (q.contains ("dim7"))                          return { 0, 3, 6, 9 };
    if (q.contains ("maj7"))                          return { 0, 4, 7, 11 };
    if (q.contains ("m7") || q.contains ("min7"))     return { 0, 3, 7, 10 };
    if (minorPrefix && q.contains ("7"))              return { 0, 3, 7, 10 };
    if (q.contains ("dim"))                           return { 0, 3, 6 };
    if (q.contains ("aug"))                           return { 0, 4, 8 };
    if (q.contains ("sus2"))                          return { 0, 2, 7 };
    if (q.contains ("sus4") || q == "sus")            return { 0, 5, 7 };
    if (q.contains ("7"))                             return { 0, 4, 7, 10 };
    if (minorPrefix)                                  return { 0, 3, 7 };
    return { 0, 4, 7 };
}

juce::String functionOrColor (const juce::String& function)
{
    return function.isEmpty() ? juce::String ("color") : function;
}
} // namespace

ChordCandidate makeChordCandidate (int root,
                                   const std::vector<int>& pitchClasses,
                                   const juce::String& symbol,
                                   const juce::String& roman,
                                   const juce::String& function,
                                   double weight,
                                   const juce::String& voicing,
                                   int bass)
{
    ChordCandidate candidate;
    candidate.symbol = symbol;
    candidate.pitchClasses.reserve (pitchClasses.size());
    for (const auto pc : pitchClasses)
        candidate.pitchClasses.push_back (reducePitchClass (pc));
    candidate.function = function;
    candidate.roman = roman;
    candidate.voicing = voicing;
    candidate.weight = weight;
    candidate.root = reducePitchClass (root);
    candidate.bass = bass < 0 ? candidate.root : bass % 12;
    return candidate;
}

bool isNoChordSymbol (const juce::String& symbol)
{
    return symbol.trim().removeCharacters (". ").toUpperCase() == "NC";
}

bool isMinorChordSymbol (const juce::String& quality)
{
    return quality.startsWith ("m") && ! quality.startsWith ("maj");
}

std::optional<ChordCandidate> chordCandidateFromSymbol (const juce::String& symbol, const juce::String& function)
{
    const auto trimmed = symbol.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // "No chord" has no tones at all (rather than the C triad its unreadable root would give).
    if (isNoChordSymbol (trimmed))
        return makeChordCandidate (0, {}, trimmed, {}, functionOrColor (function), 0.0, "balanced", -1);

    auto t = trimmed;
    juce::String bassText;
    const auto slash = t.indexOfChar ('/');
    if (slash >= 0)
    {
        bassText = t.substring (slash + 1).trim();
        t = t.substring (0, slash).trim();
    }

    // Only positions 0 and 1 can belong to the root; position 1 only as an accidental.
    auto rootLength = t.isEmpty() ? 0 : 1;
    if (t.length() > 1)
    {
        const auto second = t[1];
        if (second == '#' || second == 'b' || second == 'B')
            rootLength = 2;
    }

    const auto rootText = t.substring (0, rootLength);
    if (rootText.isEmpty() || ! isNoteName (rootText))
        return std::nullopt;   // nothing to build on: an unreadable root is not silently C

    const auto rootPc = noteNameToPitchClass (rootText);
    const auto quality = t.substring (rootLength).removeCharacters (" ()").toLowerCase();

    auto intervals = intervalsOfQuality (quality);
    if (quality.contains ("6"))
        intervals.push_back (9);
    if (quality.contains ("9"))
        intervals.push_back (2);
    std::sort (intervals.begin(), intervals.end());
    intervals.erase (std::unique (intervals.begin(), intervals.end()), intervals.end());

    std::vector<int> pitchClasses;
    pitchClasses.reserve (intervals.size());
    for (const auto interval : intervals)
        pitchClasses.push_back (reducePitchClass (rootPc + interval));

    // A slash part that is no note name keeps the bass on the root.
    const auto bass = isNoteName (bassText) ? noteNameToPitchClass (bassText) : rootPc;

    return makeChordCandidate (rootPc, pitchClasses, trimmed, {}, functionOrColor (function), 0.0, "balanced", bass);
}

} // namespace corvato
