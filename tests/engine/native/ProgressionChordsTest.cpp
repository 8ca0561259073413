/*
 * Tests for turning chord tokens (a root name, then an optional quality number) into chord
 * symbols, re-rooting tokens from a variant's tonic into a target key, the degree tables, and
 * building timed chord events from a chain of variants. Each variant holds one token list per bar,
 * and the list's length sets each slot's share of a four-beat bar. Equal neighbouring tokens merge
 * into one chord, even across bars and across the seam between variants. `expectChords` checks
 * every emitted event against a list of expected timings and against the fixed fields every plan
 * chord carries.
 */
#include "engine/native/ProgressionChords.h"

#include "engine/core/NoteNames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvato;

namespace
{
// Only the tonic and the bar tokens are set; each inner array is one bar's slots.
AccoVariant variantInKey (const char* tonic, std::initializer_list<juce::StringArray> bars)
{
    AccoVariant v;
    v.tonic = tonic;
    v.barsTokens = bars;
    return v;
}

// Expands (token, count) runs into one bar; with eight slots in a four-beat bar each slot is half
// a beat, so { G 6, 4 }, { C 0, 4 } gives two chords of 2 beats.
juce::StringArray slots (std::initializer_list<std::pair<const char*, int>> runs)
{
    juce::StringArray bar;
    for (const auto& [token, count] : runs)
        for (int i = 0; i < count; ++i)
            bar.add (token);
    return bar;
}

// `beat` is the 1-based beat within `bar`; `start` and `length` are in beats from the start of the
// whole path.
struct Expected
{
    const char* symbol;
    int bar;
    double beat, start, length;
};

// The ASSERT returns early on a count mismatch, so `chords[i++]` below never reads past the end.
// Besides timing, each chord must be tagged "progression_plan" and have an empty roman, an empty
// function and a zero score.
void expectChords (const std::vector<ChordEvent>& chords, std::initializer_list<Expected> expected)
{
    ASSERT_EQ (chords.size(), expected.size());
    size_t i = 0;
    for (const auto& e : expected)
    {
        const auto& c = chords[i++];
        EXPECT_EQ (c.symbol, e.symbol) << i;
        EXPECT_EQ (c.bar, e.bar) << i;
        EXPECT_DOUBLE_EQ (c.beatInBar, e.beat) << i;
        EXPECT_DOUBLE_EQ (c.start, e.start) << i;
        EXPECT_DOUBLE_EQ (c.length, e.length) << i;
        EXPECT_EQ (c.tag, "progression_plan");
        EXPECT_TRUE (c.roman.isEmpty() && c.function.isEmpty());
        EXPECT_EQ (c.score, 0.0);
    }
}
} // namespace

TEST (ChordTokenNames, SymbolsFromTokens)
{
    // In these cases 5 gives m7, 9 sus4, 4 maj7, 7 m7b5, and 6 gives 7 even with trailing words;
    // 0, 12, 11, -2 and a missing number give a plain major; a root of N, or an empty token, gives
    // N.C.
    const std::pair<const char*, const char*> cases[] {
        { "D 5", "Dm7" }, { "F# 9", "F#sus4" }, { "A 12", "A" }, { "E", "E" }, { "E 11", "E" }, { "E -2", "E" },
        { "C 0", "C" }, { "B 7", "Bm7b5" }, { "G 6 extra", "G7" }, { "N 3", "N.C." }, { "", "N.C." }, { "Bb 4", "Bbmaj7" },
    };
    for (const auto& [token, symbol] : cases)
        EXPECT_EQ (accoChordName (token), symbol) << token;
}

TEST (ChordTokenNames, ReRootingMovesByTheKeyIntervalInSharps)
{
    // F to G is two semitones up, so Bb becomes C; results are spelled in sharps, so Cb moved by 0
    // comes back as B, and Cb moved up two becomes C#.
    EXPECT_EQ (transposeChordToken (variantInKey ("F", {}), "Bb 1", "G", false), "C 1");
    EXPECT_EQ (transposeChordToken (variantInKey ("Eb", {}), "Cb 0", "Eb", false), "B 0");
    EXPECT_EQ (transposeChordToken (variantInKey ("C", {}), "Cb 1", "D", false), "C# 1");
    EXPECT_EQ (accoChordName (transposeChordToken (variantInKey ("C", {}), "Cb 1", "D", false)), "C#m");
    EXPECT_EQ (transposeChordToken (variantInKey ("A", {}), "E 6", "C", true), "G 6");
    // An N token becomes "N 0"; a token without a number is left alone; words after the number are
    // dropped; and the unknown root Hb counts as C, so moving C to D gives D, keeping the text
    // "06".
    EXPECT_EQ (transposeChordToken (variantInKey ("C", {}), "N 3", "D", false), "N 0");
    EXPECT_EQ (transposeChordToken (variantInKey ("C", {}), "E", "D", false), "E");
    EXPECT_EQ (transposeChordToken (variantInKey ("C", {}), "G 6 x y", "A", false), "E 6");
    EXPECT_EQ (transposeChordToken (variantInKey ("C", {}), "Hb 06", "D", false), "D 06");   // unknown root counts as C
}

TEST (ChordTokenNames, DegreeTablesAreInverseForEveryInterval)
{
    // For every interval and root in both modes, naming the degree of the interval and then
    // applying it to the root must land on root + interval: 288 round trips.
    for (bool minor : { false, true })
        for (int interval = 0; interval < 12; ++interval)
            for (int root = 0; root < 12; ++root)
            {
                const auto degree = degreeOfInterval ("C", sharpNoteName (interval), minor);
                EXPECT_EQ (degreeRootName (sharpNoteName (root), degree, minor), sharpNoteName (root + interval))
                    << minor << " " << interval << " " << root;
            }

    // D to F is a minor third, degree 3 in minor but 2.5 in major; in minor, G to F# is degree
    // 7.5.
    EXPECT_DOUBLE_EQ (degreeOfInterval ("D", "F", true), 3.0);
    EXPECT_DOUBLE_EQ (degreeOfInterval ("D", "F", false), 2.5);
    EXPECT_DOUBLE_EQ (degreeOfInterval ("G", "F#", true), 7.5);
    // Degrees outside the table, or not numbers, add nothing.
    EXPECT_EQ (degreeRootName ("E", 9.0, false), "E");
    EXPECT_EQ (degreeRootName ("E", std::nan (""), false), "E");
    EXPECT_EQ (degreeRootName ("E", 1e300, true), "E");
}

TEST (ProgressionChords, RunsMergeAcrossBarsAndSeams)
{
    // Sixteen C slots over two bars merge into one chord of 8 beats.
    const auto whole = variantInKey ("C", { slots ({ { "C 0", 8 } }), slots ({ { "C 0", 8 } }) });
    expectChords (buildProgressionPlanChords ({ &whole }, "C", false), { { "C", 1, 1.0, 0.0, 8.0 } });

    const auto split = variantInKey ("C", { slots ({ { "G 6", 4 }, { "C 0", 4 } }) });
    const auto chords = buildProgressionPlanChords ({ &split }, "C", false);
    expectChords (chords, { { "G7", 1, 1.0, 0.0, 2.0 }, { "C", 1, 3.0, 2.0, 2.0 } });
    EXPECT_EQ (chords[0].pitchClasses, (std::vector<int> { 7, 11, 2, 5 }));
    EXPECT_EQ (chords[0].root, 7);
    EXPECT_EQ (chords[0].bass, 7);

    // The seam between two variants of the path does not split equal tokens.
    const auto first = variantInKey ("C", { slots ({ { "F 0", 4 }, { "C 0", 4 } }) });
    // The second variant is in G, so re-rooted into C its G 0 becomes C and extends the open C run
    // to 2 + 4 = 6 beats, while D 6 becomes G7 at bar 3.
    const auto second = variantInKey ("G", { slots ({ { "G 0", 8 } }), slots ({ { "D 6", 8 } }) });
    expectChords (buildProgressionPlanChords ({ &first, &second }, "C", false),
                  { { "F", 1, 1.0, 0.0, 2.0 }, { "C", 1, 3.0, 2.0, 6.0 }, { "G7", 3, 1.0, 8.0, 4.0 } });

    EXPECT_TRUE (buildProgressionPlanChords ({}, "C", false).empty());
}

TEST (ProgressionChords, ThreeTokensGiveThirdsOfABar)
{
    // Three slots split the bar into 4/3 beats each, so the second chord sits at beat 1 + 4/3.
    const auto v = variantInKey ("C", { juce::StringArray ({ "C 0", "F 0", "G 0" }) });
    const auto chords = buildProgressionPlanChords ({ &v }, "C", false);
    ASSERT_EQ (chords.size(), 3u);
    EXPECT_DOUBLE_EQ (chords[1].beatInBar, 1.0 + 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (chords[1].start, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (chords[1].length, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (chords[2].start, 8.0 / 3.0);
}

// Slot positions are taken from the bar line, not summed across bars: after a bar of three slots
// the next bar still starts exactly at its bar line (three thirds summed from beat 4 give
// 7.999999999999999, which would put the next chord into bar 2 at beat 4.999...).
TEST (ProgressionChords, BarsOfThirdsDoNotShiftLaterBars)
{
    // EXPECT_EQ, not EXPECT_DOUBLE_EQ, checks that bars 3 and 5 start at exactly 8.0 and 16.0.
    const auto v = variantInKey ("C", { slots ({ { "C 0", 8 } }), juce::StringArray ({ "D 1", "E 1", "F 0" }),
                                        slots ({ { "G 0", 8 } }), juce::StringArray ({ "A 1", "B 3", "C 0" }),
                                        slots ({ { "D 1", 8 } }) });
    const auto chords = buildProgressionPlanChords ({ &v }, "C", false);
    ASSERT_EQ (chords.size(), 9u);
    EXPECT_EQ (chords[4].symbol, "G");
    EXPECT_EQ (chords[4].bar, 3);
    EXPECT_EQ (chords[4].beatInBar, 1.0);
    EXPECT_EQ (chords[4].start, 8.0);
    EXPECT_EQ (chords[8].symbol, "Dm");
    EXPECT_EQ (chords[8].bar, 5);
    EXPECT_EQ (chords[8].beatInBar, 1.0);
    EXPECT_EQ (chords[8].start, 16.0);
    EXPECT_DOUBLE_EQ (chords[6].start, 12.0 + 4.0 / 3.0);
    EXPECT_EQ (chords[6].bar, 4);
}

// A bar without tokens is four beats in which no chord sounds: it closes the chord before it, so a
// chord after it, even the same one, starts at its own bar.
TEST (ProgressionChords, AnEmptyBarClosesTheOpenChord)
{
    // The empty bar ends the first Am at 4 beats, so the same chord after it is a new event at bar
    // 3, start 8.
    const auto sameAfter = variantInKey ("C", { slots ({ { "A 1", 8 } }), juce::StringArray(), slots ({ { "A 1", 8 } }) });
    expectChords (buildProgressionPlanChords ({ &sameAfter }, "C", false),
                  { { "Am", 1, 1.0, 0.0, 4.0 }, { "Am", 3, 1.0, 8.0, 4.0 } });

    const auto otherAfter = variantInKey ("C", { slots ({ { "A 1", 8 } }), juce::StringArray(), juce::StringArray(),
                                                 slots ({ { "F 0", 8 } }) });
    expectChords (buildProgressionPlanChords ({ &otherAfter }, "C", false),
                  { { "Am", 1, 1.0, 0.0, 4.0 }, { "F", 4, 1.0, 12.0, 4.0 } });

    // Empty tokens end the open run too and are never emitted.
    const auto emptyTokens = variantInKey ("C", { slots ({ { "A 1", 4 }, { "", 4 } }), slots ({ { "A 1", 8 } }) });
    expectChords (buildProgressionPlanChords ({ &emptyTokens }, "C", false),
                  { { "Am", 1, 1.0, 0.0, 2.0 }, { "Am", 2, 1.0, 4.0, 4.0 } });
}

TEST (ProgressionChords, TokensAreReRootedIntoTheTargetKey)
{
    // A to D is five semitones up, so A 1 becomes Dm, E 6 becomes A7, and N 3 stays N.C. with no
    // pitch classes.
    const auto v = variantInKey ("A", { slots ({ { "A 1", 4 }, { "E 6", 4 } }), slots ({ { "N 3", 8 } }) });
    const auto chords = buildProgressionPlanChords ({ &v }, "D", true);
    expectChords (chords, { { "Dm", 1, 1.0, 0.0, 2.0 }, { "A7", 1, 3.0, 2.0, 2.0 }, { "N.C.", 2, 1.0, 4.0, 4.0 } });
    EXPECT_EQ (chords[0].pitchClasses, (std::vector<int> { 2, 5, 9 }));
    EXPECT_TRUE (chords[2].pitchClasses.empty());
}
