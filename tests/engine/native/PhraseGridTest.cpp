#include "engine/native/PhraseGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvato;

namespace
{
MelodyNote note (int pitch, double start, double length)
{
    MelodyNote n;
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    return n;
}

ImportedMelody melodyOf (std::initializer_list<MelodyNote> notes)
{
    ImportedMelody m;
    m.notes = notes;
    return m;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan ("");
} // namespace

TEST (PhraseGrid, QuantisesToSixteenthsRelativeToTheTonic)
{
    // Halves go to even: 0.5 -> 0 and 1.5 -> 2, so beats 0.125 .. 0.375 fill cells 0 and 1.
    auto grid = quantizeMelodyToGrid (melodyOf ({ note (62, 0.125, 0.25) }), "D", 4);
    ASSERT_EQ (grid.size(), 64u);
    EXPECT_EQ (grid[0], 0);
    EXPECT_EQ (grid[1], 0);
    EXPECT_EQ (grid[2], -1);

    // A note of length 0 still fills one cell; pitch classes are taken above the tonic.
    grid = quantizeMelodyToGrid (melodyOf ({ note (61, 0.25, 0.0) }), "D", 1);
    EXPECT_EQ (grid[1], 11);
    EXPECT_EQ (grid[2], -1);

    // The later note owns shared cells; a note before 0 starts at cell 0; the grid clips the end.
    grid = quantizeMelodyToGrid (melodyOf ({ note (60, 0.0, 2.0), note (67, 1.0, 2.0), note (64, -1.0, 1.5),
                                              note (65, 15.0, 10.0), note (69, 16.0, 1.0) }), "C", 4);
    ASSERT_EQ (grid.size(), 64u);
    EXPECT_EQ (grid[0], 4);
    EXPECT_EQ (grid[1], 4);
    EXPECT_EQ (grid[2], 0);
    EXPECT_EQ (grid[4], 7);
    EXPECT_EQ (grid[11], 7);
    EXPECT_EQ (grid[12], -1);
    EXPECT_EQ (grid[63], 5);

    EXPECT_EQ (quantizeMelodyToGrid ({}, "C", 8).size(), 128u);
    EXPECT_EQ (quantizeMelodyToGrid ({}, "C", -3).size(), 64u);
}

// Notes whose times are not finite or far outside the grid write nothing (or are clipped) rather
// than being converted to out-of-range cell indices.
TEST (PhraseGrid, IllFormedNoteTimesStayInsideTheGrid)
{
    const auto grid = quantizeMelodyToGrid (melodyOf ({ note (60, notANumber, 1.0), note (62, inf, 1.0), note (64, -inf, 1.0),
                                                         note (65, 1e300, 1.0), note (67, 2.0, notANumber), note (69, 3.0, inf),
                                                         note (std::numeric_limits<int>::min(), 5.0, 0.25) }),
                                            "C", 4);
    ASSERT_EQ (grid.size(), 64u);
    EXPECT_EQ (grid[0], -1);
    EXPECT_EQ (grid[8], 7);     // length NaN: one cell
    EXPECT_EQ (grid[9], -1);
    EXPECT_EQ (grid[12], 9);    // infinite length: to the end of the grid ...
    EXPECT_EQ (grid[19], 9);
    EXPECT_EQ (grid[20], ((std::numeric_limits<int>::min() % 12) + 12) % 12);   // ... but later notes overwrite
    EXPECT_EQ (grid[63], 9);
}

TEST (PhraseGrid, CutsAtBarStartsAndRejectsOtherLengths)
{
    const PhraseGrid grid (16 * 12, -1);
    auto phrases = slicePhrases (grid, { 1, 5, 9 });
    ASSERT_EQ (phrases.size(), 3u);
    for (const auto& p : phrases)
        EXPECT_EQ (p.size(), 64u);
    EXPECT_EQ (slicePhrases (grid, { 1 }).size(), 1u);
    EXPECT_EQ (slicePhrases (grid, {}).front().size(), grid.size());

    juce::String error { "stale" };
    EXPECT_EQ (preprocessPhrases ({}, "C", 12, { 1 }, error).size(), 1u);
    EXPECT_TRUE (error.isEmpty());

    EXPECT_TRUE (preprocessPhrases ({}, "C", 20, { 1 }, error).empty());
    EXPECT_EQ (error, "Acco native preprocessing rejected phrase length 20 bars.");

    EXPECT_TRUE (preprocessPhrases ({}, "C", 8, { 1, 3 }, error).empty());
    EXPECT_EQ (error, "Acco native preprocessing rejected phrase length 2 bars.");
}

// Starts that do not fit the grid (a pattern over more bars than the grid, or starts that do not
// increase) give empty phrases, which are rejected, instead of reads past the grid's end.
TEST (PhraseGrid, StartsOutsideTheGridGiveEmptyPhrases)
{
    const PhraseGrid grid (64, 3);
    const auto phrases = slicePhrases (grid, { 1, 9, 2147483647 });
    ASSERT_EQ (phrases.size(), 3u);
    EXPECT_EQ (phrases[0].size(), 64u);
    EXPECT_TRUE (phrases[1].empty());
    EXPECT_TRUE (phrases[2].empty());
    EXPECT_TRUE (slicePhrases (grid, { 5, 1 })[0].empty());
    EXPECT_EQ (slicePhrases (grid, { -7, 1 })[1].size(), 64u);

    juce::String error;
    EXPECT_TRUE (preprocessPhrases ({}, "C", 4, { 1, 9 }, error).empty());
    EXPECT_EQ (error, "Acco native preprocessing rejected phrase length 0 bars.");
}

TEST (PhraseGrid, AllowedPhraseLengths)
{
    for (int bars = -1; bars <= 40; ++bars)
        EXPECT_EQ (isAllowedPhraseLength (bars), bars == 4 || bars == 8 || bars == 12 || bars == 16 || bars == 24 || bars == 32);
}

TEST (PhraseGrid, RootFitUsesTheModesTableAndHalfForRests)
{
    // Degree 1 over the tonic and the major third; degree 5 over a rest and a missing cell.
    const PhraseGrid phrase { 0, 4, -1, -1 };
    EXPECT_DOUBLE_EQ (phraseRootFit (phrase, { 1.0, 5.0 }, false), (1.0 + 0.75 + 0.5 + 0.5) / 4);
    EXPECT_DOUBLE_EQ (phraseRootFit (phrase, { 1.0, 5.0 }, true), (1.0 + 0.15 + 0.5 + 0.5) / 4);
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 0, 0, 0 }, { 1.0, 1.0, 1.0 }, false), (3 * 1.0 + 3 * 0.5) / 3);

    // Half degrees use the row below; 7.5 row 7; out-of-table degrees clamp; NaN uses row 1.
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 2, 2 }, { 1.5 }, false), 0.4);
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 10, 10 }, { 7.5 }, true), 1.0);
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 11, 11 }, { 9.0 }, false), 1.0);
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 0, 0 }, { -3.0 }, false), 1.0);
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 0, 0 }, { notANumber }, false), 1.0);

    // Cells that are no pitch class count like rests; an empty phrase fits 0.
    EXPECT_DOUBLE_EQ (phraseRootFit ({ 12, -5 }, { 1.0 }, false), 0.5);
    EXPECT_DOUBLE_EQ (phraseRootFit ({}, { 1.0 }, false), 0.0);
}

TEST (PhraseGrid, NodeScoreHalvesWeightAndFitWithTheFractionalPenalty)
{
    AccoTemplateIndexEntry entry;
    entry.weight = 0.9;
    entry.rootDegrees = std::vector<double> (32, 1.0);
    const PhraseGrid rests (64, -1);
    EXPECT_DOUBLE_EQ (phraseTemplateScore (rests, entry, false), 0.5 * 0.9 + 0.25);

    entry.rootDegrees[5] = 2.5;
    entry.rootDegrees[6] = 6.5;
    EXPECT_DOUBLE_EQ (entry.penalizedWeight(), 0.9 - 0.1);
    EXPECT_DOUBLE_EQ (phraseTemplateScore (rests, entry, false), 0.5 * 0.8 + 0.25);

    EXPECT_FALSE (isFractionalDegree (3.0));
    EXPECT_FALSE (isFractionalDegree (3.0 + 4e-16));
    EXPECT_TRUE (isFractionalDegree (3.0 + 1e-12));
    EXPECT_FALSE (isFractionalDegree (0.0));
    EXPECT_TRUE (isFractionalDegree (notANumber));
    EXPECT_TRUE (isFractionalDegree (inf));
}
