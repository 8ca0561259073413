/*
 * Builds the chord palette of a key: the seven diatonic triads from a fixed base table, then the
 * colour chords of an extra table whose gates pass for the complexity and style. buildChordPalette
 * resolves the key from the analysis and chooses the minor or the major tables. buildPalette turns
 * each row into a ChordCandidate by transposing the row's intervals onto tonic + offset. Each
 * candidate's weight comes from styleWeightForRoman, plus the row's bonus for extra rows, and the
 * base rows share one voicing tag chosen from the style. The tables are constexpr, so calls share
 * no mutable state and need no order.
 */
#include "engine/theory/ChordPalette.h"

#include "engine/theory/ChordSymbols.h"
#include "engine/theory/MelodyAnalysis.h"
#include "engine/core/NoteNames.h"

#include <array>

namespace corvato
{
namespace
{
// Up to four intervals above a root, held in a fixed array so the row tables can be constexpr;
// only the first count entries are meaningful.
struct IntervalList
{
    std::array<int, 4> values {};
    int count = 0;

    // Copies only the first count entries: {0,3,7,0} with count 3 gives {0,3,7}.
    std::vector<int> toVector() const { return { values.begin(), values.begin() + count }; }
};

constexpr IntervalList majorTriad { { 0, 4, 7 }, 3 };
constexpr IntervalList minorTriad { { 0, 3, 7 }, 3 };
constexpr IntervalList diminishedTriad { { 0, 3, 6 }, 3 };

// One diatonic triad whose root lies offset semitones above the tonic; buildPalette pushes every
// base row whatever the complexity.
struct BaseRow
{
    int offset;
    const char* roman;          // UTF-8 (the diminished numerals carry a degree sign)
    const char* function;
    IntervalList intervals;
};

// When an extra row joins the palette (always under a complexity above "Simple").
enum class Gate
{
    complex,    // complexity not 0
    ballad,     // ... and a ballad style
    borrowed    // ... and complexity 2 or a cinematic or dark style
};

// A colour chord added after the triads when its gate holds. The bonus is added to the style
// weight, and voicing becomes the candidate's tag. A bassOffset other than -1 is measured from the
// tonic, like offset.
struct ExtraRow
{
    const char* roman;
    const char* function;
    int offset;
    const char* suffix;         // nullptr for a slash chord named root/bass
    IntervalList intervals;
    const char* voicing;
    double bonus;
    int bassOffset;             // -1: the root
    Gate gate;
};

// The rows are compile-time constants: ready before any thread asks for them.
constexpr std::array<BaseRow, 7> minorBaseRows { {
    { 0, "i", "tonic", minorTriad },
    { 2, "ii\xc2\xb0", "predominant", diminishedTriad },
    { 3, "III", "tonic_color", majorTriad },
    { 5, "iv", "subdominant", minorTriad },
    { 7, "v", "dominant", minorTriad },
    { 8, "VI", "subdominant_color", majorTriad },
    { 10, "VII", "dominant_color", majorTriad },
} };

constexpr std::array<BaseRow, 7> majorBaseRows { {
    { 0, "I", "tonic", majorTriad },
    { 2, "ii", "predominant", minorTriad },
    { 4, "iii", "tonic_color", minorTriad },
    { 5, "IV", "subdominant", majorTriad },
    { 7, "V", "dominant", majorTriad },
    { 9, "vi", "tonic_relative", minorTriad },
    { 11, "vii\xc2\xb0", "dominant_color", diminishedTriad },
} };

// Six rows behind Gate::complex and one ballad slash chord; with tonic 9 the slash row gives root
// 5 over bass 7, since 9 + 10 = 19 reduces to 7.
constexpr std::array<ExtraRow, 7> minorExtraRows { {
    { "i", "tonic", 0, "m(add9)", { { 0, 3, 7, 2 }, 4 }, "open", 0.9, -1, Gate::complex },
    { "III", "tonic_color", 3, "maj7", { { 0, 4, 7, 11 }, 4 }, "wide", 0.4, -1, Gate::complex },
    { "iv", "subdominant", 5, "m7", { { 0, 3, 7, 10 }, 4 }, "balanced", 0.6, -1, Gate::complex },
    { "V", "dominant", 7, "7", { { 0, 4, 7, 10 }, 4 }, "balanced", 1.1, -1, Gate::complex },
    { "bVI", "subdominant_color", 8, "maj7", { { 0, 4, 7, 11 }, 4 }, "wide", 1.1, -1, Gate::complex },
    { "bVII", "dominant_color", 10, "add9", { { 0, 4, 7, 2 }, 4 }, "wide", 1.2, -1, Gate::complex },
    { "VI", "subdominant_color", 8, nullptr, majorTriad, "smooth", 0.4, 10, Gate::ballad },
} };

// Besides the complex and ballad rows come three borrowed rows. A palette can hold several
// candidates on one root: the base V triad, V7 and Vsus4 all sit on offset 7.
constexpr std::array<ExtraRow, 10> majorExtraRows { {
    { "I", "tonic", 0, "maj7", { { 0, 4, 7, 11 }, 4 }, "wide", 0.8, -1, Gate::complex },
    { "ii", "predominant", 2, "m7", { { 0, 3, 7, 10 }, 4 }, "balanced", 0.5, -1, Gate::complex },
    { "IV", "subdominant", 5, "add9", { { 0, 4, 7, 2 }, 4 }, "open", 0.6, -1, Gate::complex },
    { "V", "dominant", 7, "7", { { 0, 4, 7, 10 }, 4 }, "balanced", 0.9, -1, Gate::complex },
    { "vi", "tonic_relative", 9, "m7", { { 0, 3, 7, 10 }, 4 }, "balanced", 0.7, -1, Gate::complex },
    { "V", "dominant", 7, "sus4", { { 0, 5, 7 }, 3 }, "open", 0.5, -1, Gate::complex },
    { "I", "tonic", 0, nullptr, majorTriad, "smooth", 0.6, 4, Gate::ballad },
    { "iv", "subdominant_color", 5, "m", minorTriad, "open", 0.7, -1, Gate::borrowed },
    { "bVI", "subdominant_color", 8, "maj7", { { 0, 4, 7, 11 }, 4 }, "wide", 1.0, -1, Gate::borrowed },
    { "bVII", "dominant_color", 10, "add9", { { 0, 4, 7, 2 }, 4 }, "wide", 1.0, -1, Gate::borrowed },
} };

// Names a base triad's quality from its intervals: exactly 0,3,6 gives "dim", a second interval of
// 3 gives "m" ({0,3,7}), and anything else, such as {0,4,7}, gives no suffix.
juce::String baseSuffix (const IntervalList& intervals)
{
    if (intervals.count == 3 && intervals.values[0] == 0 && intervals.values[1] == 3 && intervals.values[2] == 6)
        return "dim";
    if (intervals.count > 1 && intervals.values[1] == 3)
        return "m";
    return {};
}

// Complexity 0 shuts every gate, so such a palette holds only the seven triads. lowerStyle must
// already be lower-cased, since contains compares case-sensitively.
bool gateHolds (Gate gate, int complexity, const juce::String& lowerStyle)
{
    if (complexity == 0)
        return false;
    switch (gate)
    {
        case Gate::complex:  return true;
        case Gate::ballad:   return lowerStyle.contains ("ballad");
        case Gate::borrowed: return complexity == 2 || lowerStyle.contains ("cinematic") || lowerStyle.contains ("dark");
    }
    // Reached only for a value outside the three enumerators; such a gate never opens.
    return false;
}

// The table sizes are template parameters, so one body serves both the 7+7 minor and the 7+10
// major tables.
template <std::size_t BaseCount, std::size_t ExtraCount>
std::vector<ChordCandidate> buildPalette (int tonicPitchClass,
                                          int complexity,
                                          const juce::String& style,
                                          const std::array<BaseRow, BaseCount>& baseRows,
                                          const std::array<ExtraRow, ExtraCount>& extraRows,
                                          const juce::String& baseVoicing)
{
    const auto tonic = reducePitchClass (tonicPitchClass);
    const auto lowerStyle = style.toLowerCase();

    std::vector<ChordCandidate> palette;
    // Reserves the largest possible size; gated-out rows leave the palette shorter. It holds 7
    // chords with complexity 0, and 13 for a minor key at complexity 1 without a ballad style.
    palette.reserve (BaseCount + ExtraCount);

    for (const auto& row : baseRows)
    {
        const auto root = reducePitchClass (tonic + row.offset);
        // Base rows take the shared voicing tag and their own root as bass. The roman text is read
        // as UTF-8 so the degree sign survives. styleWeightForRoman compares it exactly, so the
        // diminished numerals fall to its 0.8 default.
        palette.push_back (makeChordCandidate (root,
                                               transposeIntervals (root, row.intervals.toVector()),
                                               pitchClassName (root) + baseSuffix (row.intervals),
                                               juce::String::fromUTF8 (row.roman),
                                               row.function,
                                               styleWeightForRoman (style, juce::String::fromUTF8 (row.roman)),
                                               baseVoicing,
                                               root));
    }

    for (const auto& row : extraRows)
    {
        if (! gateHolds (row.gate, complexity, lowerStyle))
            continue;

        const auto root = reducePitchClass (tonic + row.offset);
        // The bass counts from the tonic, not from the row's root: major tonic 0 with the ballad
        // row gives root 0 over bass 4.
        const auto bass = row.bassOffset < 0 ? root : reducePitchClass (tonic + row.bassOffset);
        // A row without a suffix is named as a slash chord: the root's name, "/", then the bass's
        // name.
        const auto symbol = row.suffix != nullptr ? pitchClassName (root) + row.suffix
                                                  : pitchClassName (root) + "/" + pitchClassName (bass);
        palette.push_back (makeChordCandidate (root,
                                               transposeIntervals (root, row.intervals.toVector()),
                                               symbol,
                                               row.roman,
                                               row.function,
                                               styleWeightForRoman (style, row.roman) + row.bonus,
                                               row.voicing,
                                               bass));
    }
    return palette;
}

// Exact, case-sensitive match of roman against each listed numeral.
bool isAnyOf (const juce::String& roman, std::initializer_list<const char*> numerals)
{
    for (const auto* numeral : numerals)
        if (roman == numeral)
            return true;
    return false;
}
} // namespace

std::vector<int> transposeIntervals (int root, const std::vector<int>& intervals)
{
    // Both parts are reduced first, so the sum cannot overflow whatever ints are given.
    const auto rootPc = reducePitchClass (root);
    std::vector<int> pitchClasses;
    pitchClasses.reserve (intervals.size());
    for (const auto interval : intervals)
        pitchClasses.push_back (reducePitchClass (rootPc + reducePitchClass (interval)));
    return pitchClasses;
}

// Style groups are tried in the order pop, cinematic, ballad, epic/trailer, and the first listed
// numeral in a matching group returns. A numeral the group does not list falls through to the next
// group, except that epic or trailer ends the search at 0.8. With style "Cinematic Pop" and "bVI",
// the pop group lists no bVI, so the cinematic group gives 2.1.
double styleWeightForRoman (const juce::String& style, const juce::String& roman)
{
    const auto s = style.toLowerCase();

    if (s.contains ("pop"))
    {
        if (isAnyOf (roman, { "I", "i" }))                  return 2.4;
        if (isAnyOf (roman, { "V", "vi" }))                 return 2.0;
        if (roman == "IV")                                  return 1.7;
    }
    if (s.contains ("cinematic"))
    {
        if (isAnyOf (roman, { "i", "I" }))                  return 1.8;
        if (isAnyOf (roman, { "bVI", "VI" }))               return 2.1;
        if (isAnyOf (roman, { "bVII", "VII" }))             return 2.0;
        if (isAnyOf (roman, { "iv", "IV" }))                return 1.6;
    }
    if (s.contains ("ballad"))
    {
        if (isAnyOf (roman, { "I", "i" }))                  return 2.0;
        if (isAnyOf (roman, { "vi", "VI", "IV", "iv" }))    return 1.8;
        if (roman == "V")                                   return 1.6;
    }
    // Any numeral missing from this group ends at 0.8 here, so ballad or pop groups never come
    // after it. This matters only when no earlier group matched.
    if (s.contains ("epic") || s.contains ("trailer"))
    {
        if (roman == "i")                                   return 2.3;
        if (isAnyOf (roman, { "bVI", "VII" }))              return 1.8;
        if (roman == "bVII")                                return 2.0;
        return 0.8;
    }
    return 0.8;
}

std::vector<ChordCandidate> buildMinorPalette (int tonicPitchClass, int complexity, const juce::String& style)
{
    // Only the seven base triads take this tag; extra rows carry their own.
    const auto voicing = style.toLowerCase().contains ("epic") ? "wide" : "balanced";
    return buildPalette (tonicPitchClass, complexity, style, minorBaseRows, minorExtraRows, voicing);
}

std::vector<ChordCandidate> buildMajorPalette (int tonicPitchClass, int complexity, const juce::String& style)
{
    const auto voicing = style.toLowerCase().contains ("cinematic") ? "open" : "balanced";
    return buildPalette (tonicPitchClass, complexity, style, majorBaseRows, majorExtraRows, voicing);
}

std::vector<ChordCandidate> buildChordPalette (const MelodyAnalysis& analysis, const HarmonySettings& settings)
{
    // resolveKey gives an override key from the settings precedence over the detected key.
    const auto key = resolveKey (analysis);
    const auto tonic = noteNameToPitchClass (key.tonic);
    // The mode test ignores case; any other mode text, including an empty one, gets the major
    // palette.
    if (key.mode.toLowerCase().contains ("minor"))
        return buildMinorPalette (tonic, settings.complexity, settings.style);
    return buildMajorPalette (tonic, settings.complexity, settings.style);
}

} // namespace corvato
