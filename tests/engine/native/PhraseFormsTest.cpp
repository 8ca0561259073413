#include "engine/native/PhraseForms.h"

#include "tests/engine/native/NativeFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

using namespace corvato;

namespace
{
MelodyAnalysis analysisOfBars (int bars, int numerator = 4, int denominator = 4)
{
    MelodyAnalysis a;
    a.numerator = numerator;
    a.denominator = denominator;
    a.bars = bars;
    a.lengthBeats = bars * 4.0 / denominator * numerator;
    a.key.tonic = "C";
    return a;
}

juce::StringArray patternsOf (const std::vector<PhraseFormEntry>& entries)
{
    juce::StringArray patterns;
    for (const auto& e : entries)
        patterns.add (e.pattern);
    return patterns;
}

// 4-bar blocks of quarter notes; each letter its own pitch, so different letters differ in every
// cell and equal letters are equal.
ImportedMelody melodyOfBlocks (const char* letters)
{
    ImportedMelody melody;
    double start = 0.0;
    for (auto p = letters; *p != 0; ++p)
    {
        for (int i = 0; i < 16; ++i, start += 1.0)
        {
            MelodyNote n;
            n.pitch = 60 + (*p - 'A');
            n.start = start;
            n.length = 1.0;
            melody.notes.push_back (n);
        }
    }
    return melody;
}
// A melody of `count` four-bar blocks that differ pairwise: block k holds pitch class k / 12 in its
// first half and k % 12 in its second (so up to 144 distinct blocks).
ImportedMelody melodyOfDistinctBlocks (int count)
{
    ImportedMelody melody;
    for (int k = 0; k < count; ++k)
    {
        for (int half = 0; half < 2; ++half)
        {
            MelodyNote n;
            n.pitch = 60 + (half == 0 ? k / 12 : k % 12);
            n.start = 16.0 * k + 8.0 * half;
            n.length = 8.0;
            melody.notes.push_back (n);
        }
    }
    return melody;
}

// A cancel check that answers true from its `limit`-th call on, counting its calls.
struct CountingCancel
{
    explicit CountingCancel (int limitToUse) : limit (limitToUse) {}

    CancelCheck check()
    {
        return [this] { return ++calls >= limit; };
    }

    const int limit;
    int calls = 0;
};
} // namespace

TEST (PhraseForms, RoundsUpToFourBarsWithoutOverflow)
{
    const std::pair<int, int> cases[] { { -5, 4 }, { 0, 4 }, { 1, 4 }, { 4, 4 }, { 5, 8 }, { 8, 8 }, { 10, 12 }, { 17, 20 },
                                        { INT_MAX, INT_MAX - 3 }, { INT_MIN, 4 } };
    for (const auto& [bars, expected] : cases)
        EXPECT_EQ (roundUpToFourBars (bars), expected) << bars;
}

TEST (PhraseForms, EntriesBeforeRotationFollowTheTable)
{
    struct Case
    {
        int bars;
        const char* name;
        juce::StringArray patterns;
    };
    const Case cases[] {
        { 3, "A8 blocks", { "A4" } }, { 0, "Single section", { "A4" } }, { -2, "Alternating A/B", { "A4" } },
        { 1, "A4 blocks", { "A4" } }, { 4, "Through-composed 4", { "A4" } },
        { 8, "A8 blocks", { "A8" } }, { 8, "A4 blocks", { "A4B4", "A8" } }, { 8, "Alternating A/B", { "A8", "A4B4" } },
        { 8, "Single section", { "A8" } }, { 8, "Through-composed 4", { "A4B4", "A8" } },
        { 12, "A8 blocks", { "A8B4" } }, { 12, "A4 blocks", { "A4B4C4", "A4B4A4", "A8B4" } },
        { 12, "Alternating A/B", { "A8B4", "A4B4A4" } }, { 12, "Single section", { "A12", "A8B4" } },
        { 12, "Through-composed 4", { "A4B4C4", "A8B4" } },
        { 16, "A8 blocks", { "A8B8" } }, { 16, "Alternating A/B", { "A8B8", "A4B4A4B4" } },
        { 16, "A4 blocks", { "A4B4C4D4", "A4B4A4B4", "A8B8" } }, { 16, "Single section", { "A16", "A8B8" } },
        { 16, "Through-composed 4", { "A4B4C4D4", "A8B8" } },
        { 20, "A8 blocks", { "A8B8C4", "A8B8A4" } }, { 20, "Alternating A/B", { "A8B8A4", "A4B4A4B4A4", "A8B8C4" } },
        { 20, "A4 blocks", { "A4B4C4D4E4", "A4B4A4B4A4", "A8B8C4" } },
        { 20, "Single section", { "A8B8C4" } }, { 20, "Through-composed 4", { "A4B4C4D4E4", "A8B8C4" } },
        { 32, "A8 blocks", { "A8B8C8D8", "A8B8A8B8" } }, { 32, "Single section", { "A32", "A8B8C8D8" } },
        { 32, "A4 blocks", { "A4B4C4D4E4F4G4H4", "A4B4A4B4A4B4A4B4", "A8B8C8D8" } },
        { 32, "Alternating A/B", { "A8B8A8B8", "A4B4A4B4A4B4A4B4", "A8B8C8D8" } },
        { 32, "Through-composed 4", { "A4B4C4D4E4F4G4H4", "A8B8C8D8" } },
        { 40, "Single section", { "A8B8C8D8E8" } },
    };
    for (const auto& c : cases)
    {
        const auto entries = segmentPhraseForm ({}, analysisOfBars (c.bars), c.name, 0);
        EXPECT_EQ (patternsOf (entries), c.patterns) << c.bars << " " << c.name;
        for (const auto& e : entries)
            EXPECT_EQ (e.bars, roundUpToFourBars (c.bars));
    }
}

TEST (PhraseForms, NamesAreTrimmedButCaseSensitive)
{
    const auto melody = melodyOfBlocks ("ABCD");
    const auto analysis = analysisOfBars (16);
    EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysis, "  A8 blocks ", 0)), juce::StringArray ({ "A8B8" }));
    const auto repeatAware = patternsOf (segmentRepeatAware (melody, "C", 16));
    EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysis, "a8 blocks", 0)), repeatAware);
    EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysis, "", 0)), repeatAware);
}

TEST (PhraseForms, RepeatAwareFormsFollowTheMelody)
{
    const struct
    {
        const char* blocks;
        juce::StringArray patterns;
    } cases[] {
        { "A", { "A4" } },
        { "AB", { "A8", "A4B4" } },
        { "AA", { "A8", "A4A4", "A4B4" } },
        { "ABA", { "A4B4A4", "A8B4", "A4B4C4" } },
        { "ABAB", { "A8A8", "A4B4A4B4", "A8B8", "A4B4C4D4" } },
        { "ABABCDAB", { "A8A8B8A8", "A4B4A4B4C4D4A4B4", "A8B8C8D8", "A4B4C4D4E4F4G4H4" } },
        { "ABCDE", { "A4B4C4D4E4", "A8B8C4" } },
    };
    for (const auto& c : cases)
    {
        const auto bars = static_cast<int> (std::strlen (c.blocks)) * 4;
        EXPECT_EQ (patternsOf (segmentRepeatAware (melodyOfBlocks (c.blocks), "C", bars)), c.patterns) << c.blocks;
    }

    // All rests: every block is like the first.
    EXPECT_EQ (patternsOf (segmentRepeatAware ({}, "C", 16)), juce::StringArray ({ "A8A8", "A4A4A4A4", "A8B8", "A4B4C4D4" }));
    EXPECT_FALSE (repeatAwareForm ({}, "C", 16, 0).has_value());
    EXPECT_FALSE (repeatAwareForm ({}, "C", 20, 8).has_value());
}

TEST (PhraseForms, BlockSimilarityWeighsRestsAndPitches)
{
    EXPECT_DOUBLE_EQ (blockSimilarity ({ 1, 2, -1, 4 }, { 1, 2, -1, 4 }), 1.0);
    EXPECT_DOUBLE_EQ (blockSimilarity ({ 1, 2, -1, 4 }, { 1, 3, -1, -1 }), (0.2 * 3 + 0.8 * 2) / 4);
    EXPECT_DOUBLE_EQ (blockSimilarity ({ 1 }, { 1, 2 }), 0.0);
    EXPECT_DOUBLE_EQ (blockSimilarity ({}, {}), 0.0);

    // Two 64-cell blocks with the same rests are alike up to six differing cells.
    std::vector<std::int32_t> a (64, 0), b (64, 0);
    for (int i = 0; i < 6; ++i)
        b[static_cast<size_t> (i)] = 5;
    EXPECT_GE (blockSimilarity (a, b), 0.92);
    b[6] = 5;
    EXPECT_LT (blockSimilarity (a, b), 0.92);
}

TEST (PhraseForms, RotationStartsAtThePlanIndexAfterDuplicatesAreDropped)
{
    const auto melody = melodyOfBlocks ("ABCDEFGH");
    EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysisOfBars (32), "A8 blocks", 1)),
               juce::StringArray ({ "A8B8A8B8", "A8B8C8D8" }));
    EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysisOfBars (16), "Single section", 4)),
               juce::StringArray ({ "A16", "A8B8" }));

    const std::vector<PhraseFormEntry> list { { "A4", 4 }, { "A8", 8 }, { "A4", 4 }, { "A4", 8 } };
    EXPECT_EQ (patternsOf (uniqueFormEntries (list)), juce::StringArray ({ "A4", "A8", "A4" }));
    EXPECT_EQ (patternsOf (rotatedFormEntries ({ { "X", 4 }, { "Y", 4 }, { "Z", 4 } }, 5)), juce::StringArray ({ "Z", "X", "Y" }));
    EXPECT_EQ (patternsOf (rotatedFormEntries ({ { "X", 4 }, { "Y", 4 }, { "Z", 4 } }, -1)), juce::StringArray ({ "Z", "X", "Y" }));
    EXPECT_TRUE (rotatedFormEntries ({}, 3).empty());
}

TEST (PhraseForms, BlockFormsLetterAndTerminate)
{
    EXPECT_EQ (makeBlockForm (20, 8, true).pattern, "A8B8A4");
    EXPECT_EQ (makeBlockForm (112, 4, false).pattern.substring (48), "Y4Z4A4B4");   // wraps after Z
    EXPECT_EQ (makeEightBarBlocksForm (20).pattern, makeBlockForm (20, 8, false).pattern);
    EXPECT_EQ (makeBlockForm (8, 0, false).pattern, "A4B4");                       // a block below 1 counts as 4
    EXPECT_EQ (makeBlockForm (8, -3, true).pattern, "A4B4");
    EXPECT_FALSE (makeSingleSectionForm (20).has_value());
    EXPECT_EQ (makeSingleSectionForm (23)->pattern, "A24");
}

TEST (PhraseForms, BarStartsComeFromTheDigits)
{
    const struct
    {
        const char* pattern;
        std::vector<int> starts;
    } cases[] {
        { "A8B8", { 1, 9 } }, { "A4B4A4B4", { 1, 5, 9, 13 } }, { "A8B8C4", { 1, 9, 17 } }, { "A12", { 1 } },
        { "A32", { 1 } }, { "AB", { 1 } }, { "", { 1 } }, { "A08B8", { 1, 9 } },
        { "A99999999999B4C4", { 1, INT_MAX, INT_MAX } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsePhraseBarStarts ({ c.pattern, 16 }), c.starts) << c.pattern;
}

// The grid, the matching and the chord walk count bars of four beats, so the forms must cover the
// melody's length in such bars, not its bars at the melody's own meter.
TEST (PhraseForms, FormsCoverTheMelodyInFourBeatBarsWhateverTheMeter)
{
    const struct
    {
        int numerator, denominator, bars;
        double lengthBeats;
        int fourBeatBars;
    } cases[] {
        { 4, 4, 4, 16.0, 4 }, { 4, 4, 5, 16.01, 5 }, { 3, 4, 16, 48.0, 12 }, { 6, 8, 8, 24.0, 6 },
        { 5, 4, 8, 40.0, 10 }, { 6, 4, 4, 24.0, 6 }, { 12, 8, 4, 24.0, 6 }, { 3, 4, 1, 3.0, 1 },
        { 3, 4, 5, 0.0, 4 }, { 4, 4, 16, std::nan (""), 16 }, { 4, 4, 0, 0.0, 1 }, { 4, 4, 1, 1e300, INT_MAX },
    };
    for (const auto& c : cases)
    {
        MelodyAnalysis a;
        a.numerator = c.numerator;
        a.denominator = c.denominator;
        a.bars = c.bars;
        a.lengthBeats = c.lengthBeats;
        EXPECT_EQ (fourBeatBarCount (a), c.fourBeatBars) << c.numerator << "/" << c.denominator << " " << c.lengthBeats;
    }

    // 16 bars of 3/4 last 48 beats: twelve four-beat bars, not sixteen.
    const auto waltz = segmentPhraseForm ({}, analysisOfBars (16, 3, 4), "A4 blocks", 0);
    EXPECT_EQ (patternsOf (waltz), juce::StringArray ({ "A4B4C4", "A4B4A4", "A8B4" }));
    EXPECT_EQ (waltz.front().bars, 12);

    // 8 bars of 5/4 last 40 beats: ten four-beat bars, rounded to twelve; eight would leave the
    // last eight beats without chords.
    const auto five = segmentPhraseForm ({}, analysisOfBars (8, 5, 4), "Through-composed 4", 0);
    EXPECT_EQ (patternsOf (five), juce::StringArray ({ "A4B4C4", "A8B4" }));
    EXPECT_EQ (five.front().bars, 12);
}

TEST (PhraseForms, LongFormsAreWholeAndLettersGoOnPastZ)
{
    // A million bars: 250,000 four-bar pieces, lettered A to Z over and over.
    const auto blocks = makeBlockForm (1000000, 4, false);
    EXPECT_EQ (blocks.bars, 1000000);
    EXPECT_EQ (blocks.pattern.length(), 500000);
    EXPECT_TRUE (blocks.pattern.startsWith ("A4B4C4"));
    EXPECT_TRUE (blocks.pattern.endsWith ("I4J4"));   // piece 249,999 is letter 249,999 mod 26 = 9
    const auto starts = parsePhraseBarStarts (blocks);
    ASSERT_EQ (starts.size(), 250000u);
    EXPECT_EQ (starts[1], 5);
    EXPECT_EQ (starts.back(), 999997);

    const auto eights = makeEightBarBlocksForm (1000004);
    EXPECT_EQ (eights.bars, 1000004);
    EXPECT_EQ (eights.pattern.length(), 2 * 125001);
    EXPECT_TRUE (eights.pattern.endsWith ("4"));

    // Seventy distinct blocks: letters run on past Z through the following characters, beyond ASCII
    // from the 64th block (they seed the progression draw, so they must stay as they were).
    const auto form = repeatAwareForm (melodyOfDistinctBlocks (70), "C", 280, 4);
    ASSERT_TRUE (form.has_value());
    juce::String expected;
    for (int k = 0; k < 70; ++k)
        expected << juce::String::charToString ((juce::juce_wchar) (65 + k)) << "4";
    EXPECT_EQ (form->pattern, expected);
    EXPECT_EQ (form->bars, 280);
}

TEST (PhraseForms, ACancelledFormStopsAtOnceWithAnEmptyResult)
{
    // INT_MAX bars make 536 million pieces: only the cancel check ends these loops soon.
    {
        CountingCancel cancel (10);
        const auto form = makeBlockForm (INT_MAX, 4, true, cancel.check());
        EXPECT_TRUE (form.pattern.isEmpty());
        EXPECT_EQ (form.bars, 0);
        EXPECT_EQ (cancel.calls, 10);
    }
    {
        CountingCancel cancel (10);
        const auto form = makeEightBarBlocksForm (INT_MAX, cancel.check());
        EXPECT_TRUE (form.pattern.isEmpty());
        EXPECT_EQ (form.bars, 0);
        EXPECT_EQ (cancel.calls, 10);
    }
    {
        CountingCancel cancel (5);
        EXPECT_FALSE (repeatAwareForm (melodyOfDistinctBlocks (70), "C", 280, 4, cancel.check()).has_value());
        EXPECT_EQ (cancel.calls, 5);
    }
    {
        CountingCancel cancel (2);
        EXPECT_TRUE (parsePhraseBarStarts ({ "A4B4C4", 12 }, cancel.check()).empty());
        EXPECT_EQ (cancel.calls, 2);
    }

    // A melody of a billion four-beat bars, for every form name but the repeat-aware one (whose grid
    // alone would take 64 GB): nothing comes back, after a handful of calls.
    const auto huge = analysisOfBars (1000000000);
    for (const auto* name : { "A8 blocks", "A4 blocks", "Alternating A/B", "Single section", "Through-composed 4" })
    {
        CountingCancel cancel (20);
        EXPECT_TRUE (segmentPhraseForm ({}, huge, name, 0, cancel.check()).empty()) << name;
        EXPECT_LT (cancel.calls, 40) << name;
    }

    // A check that never answers true changes nothing.
    const auto melody = melodyOfDistinctBlocks (6);
    const auto analysis = analysisOfBars (24);
    for (const auto* name : { "Auto (Repeat-aware)", "A8 blocks", "Single section" })
    {
        CountingCancel never (INT_MAX);
        EXPECT_EQ (patternsOf (segmentPhraseForm (melody, analysis, name, 1, never.check())),
                   patternsOf (segmentPhraseForm (melody, analysis, name, 1))) << name;
        EXPECT_GT (never.calls, 0) << name;
    }
}
