/*
 * Checks how chord symbols become chord candidates. chordCandidateFromSymbol reads a root, a
 * quality and an optional slash bass into pitch classes, returns no value for text it cannot read,
 * and gives an empty tone set for no-chord spellings. makeChordCandidate is checked separately for
 * how it reduces root, bass and tones into 0..11, and isMinorChordSymbol and isNoChordSymbol for
 * their yes/no answers.
 */
#include "engine/theory/ChordSymbols.h"

#include <gtest/gtest.h>

using namespace corvato;

namespace
{
// Tones are compared as a sequence, so order matters: each case lists the root plus its intervals
// in rising order, reduced mod 12, as Am7 is 9 + {0, 3, 7, 10} = {9, 0, 4, 7}.
struct SymbolCase
{
    const char* symbol;
    int root;
    std::vector<int> pitchClasses;
    int bass;
};

// The ASSERT stops the case when nothing is read, so the field checks never touch an empty
// optional; an empty function string is passed throughout.
void expectSymbol (const SymbolCase& c)
{
    const auto candidate = chordCandidateFromSymbol (c.symbol, {});
    ASSERT_TRUE (candidate.has_value()) << c.symbol;
    EXPECT_EQ (candidate->root, c.root) << c.symbol;
    EXPECT_EQ (candidate->pitchClasses, c.pitchClasses) << c.symbol;
    EXPECT_EQ (candidate->bass, c.bass) << c.symbol;
}
} // namespace

TEST (ChordSymbols, ReadsEveryQuality)
{
    // With root C each list is the raw interval set, and the table pins readings as they stand:
    // C7sus4 has no seventh, C9 and Cmaj9 add only the ninth, and CM7 reads as Cm7.
    const SymbolCase cases[] = {
        { "C", 0, { 0, 4, 7 }, 0 },                 // major triad
        { "Cm", 0, { 0, 3, 7 }, 0 },                // minor triad
        { "C7", 0, { 0, 4, 7, 10 }, 0 },            // dominant seventh
        { "Cmaj7", 0, { 0, 4, 7, 11 }, 0 },         // major seventh
        { "Cm7", 0, { 0, 3, 7, 10 }, 0 },           // minor seventh
        { "Cmin7", 0, { 0, 3, 7, 10 }, 0 },
        { "Cmi7", 0, { 0, 3, 7, 10 }, 0 },          // minor prefix with a seventh
        { "Cm7b5", 0, { 0, 3, 6, 10 }, 0 },         // half-diminished
        { "Cdim7", 0, { 0, 3, 6, 9 }, 0 },          // diminished seventh
        { "Cdim", 0, { 0, 3, 6 }, 0 },              // diminished triad
        { "Caug", 0, { 0, 4, 8 }, 0 },              // augmented triad
        { "Csus2", 0, { 0, 2, 7 }, 0 },
        { "Csus4", 0, { 0, 5, 7 }, 0 },
        { "Csus", 0, { 0, 5, 7 }, 0 },
        { "C7sus4", 0, { 0, 5, 7 }, 0 },            // the seventh is not added
        { "Csus7", 0, { 0, 4, 7, 10 }, 0 },
        { "C6", 0, { 0, 4, 7, 9 }, 0 },
        { "Cm6", 0, { 0, 3, 7, 9 }, 0 },
        { "C9", 0, { 0, 2, 4, 7 }, 0 },
        { "Cadd9", 0, { 0, 2, 4, 7 }, 0 },
        { "Cmaj9", 0, { 0, 2, 4, 7 }, 0 },          // no seventh
        { "Cm(add9)", 0, { 0, 2, 3, 7 }, 0 },
        { "C m ( add 9 )", 0, { 0, 2, 3, 7 }, 0 },  // spaces and brackets are ignored
        { "C7#9", 0, { 0, 2, 4, 7, 10 }, 0 },
        { "CM7", 0, { 0, 3, 7, 10 }, 0 },           // the quality is read in lower case
    };
    for (const auto& c : cases)
        expectSymbol (c);
}

TEST (ChordSymbols, ReadsRootsAndSlashBasses)
{
    // Root letters are read in either case and accidentals shift them, as bbm7 gives 10 + {0, 3,
    // 7, 10} = {10, 1, 5, 8} and Cb wraps to 11; an empty slash part keeps the bass on the root.
    const SymbolCase cases[] = {
        { "Am7", 9, { 9, 0, 4, 7 }, 9 },
        { "am7", 9, { 9, 0, 4, 7 }, 9 },
        { "F/G", 5, { 5, 9, 0 }, 7 },
        { " Am7 / g ", 9, { 9, 0, 4, 7 }, 7 },
        { "Bbmaj7", 10, { 10, 2, 5, 9 }, 10 },
        { "bbm7", 10, { 10, 1, 5, 8 }, 10 },
        { "F#m7b5", 6, { 6, 9, 0, 4 }, 6 },
        { "Ebdim7", 3, { 3, 6, 9, 0 }, 3 },
        { "Cb", 11, { 11, 3, 6 }, 11 },
        { "C/E", 0, { 0, 4, 7 }, 4 },
        { "C/", 0, { 0, 4, 7 }, 0 },
        // A slash part that is no note name leaves the bass on the root.
        { "C6/9", 0, { 0, 4, 7, 9 }, 0 },
        { "D6/9", 2, { 2, 6, 9, 11 }, 2 },
        { "Am/H", 9, { 9, 0, 4 }, 9 },
        { "G7/xyz", 7, { 7, 11, 2, 5 }, 7 },
    };
    for (const auto& c : cases)
        expectSymbol (c);
}

TEST (ChordSymbols, KeepsSymbolAndFillsTheFixedFields)
{
    // The kept symbol loses its outer spaces, an empty function becomes color, and roman, weight
    // and voicing take fixed values.
    const auto plain = chordCandidateFromSymbol ("  F/G ", {});
    ASSERT_TRUE (plain.has_value());
    EXPECT_EQ (plain->symbol, "F/G");
    EXPECT_EQ (plain->function, "color");
    EXPECT_EQ (plain->roman, "");
    EXPECT_EQ (plain->weight, 0.0);
    EXPECT_EQ (plain->voicing, "balanced");

    const auto withFunction = chordCandidateFromSymbol ("G7", "dominant");
    ASSERT_TRUE (withFunction.has_value());
    EXPECT_EQ (withFunction->function, "dominant");
}

TEST (ChordSymbols, NoChordHasNoTonesInAnySpelling)
{
    // Each spelling is recognised and still yields a candidate, with no tones and the bass equal
    // to the root.
    for (const auto* symbol : { "N.C.", "NC", "n.c.", " N.C ", "N. C." })
    {
        EXPECT_TRUE (isNoChordSymbol (symbol)) << symbol;
        const auto candidate = chordCandidateFromSymbol (symbol, {});
        ASSERT_TRUE (candidate.has_value()) << symbol;
        EXPECT_TRUE (candidate->pitchClasses.empty()) << symbol;
        EXPECT_EQ (candidate->symbol, juce::String (symbol).trim());
        EXPECT_EQ (candidate->root, candidate->bass);
    }
    for (const auto* symbol : { "C", "N", "NCm", "" })
        EXPECT_FALSE (isNoChordSymbol (symbol)) << symbol;
}

TEST (ChordSymbols, UnreadableSymbolsGiveNoCandidate)
{
    // Blank, bass-only and symbols whose root is no note name (rather than a silent C chord).
    for (const auto* symbol : { "", "   ", "/G", " / ", "H7", "X", "hm", "N/C", "?m7", "1-4-5" })
        EXPECT_FALSE (chordCandidateFromSymbol (symbol, "tonic").has_value()) << symbol;
}

TEST (ChordSymbols, MakeChordCandidateReducesRootBassAndTones)
{
    // Negative roots and tones wrap upward (-1 becomes 11) and a bass of 19 becomes 7, but a
    // negative bass takes the reduced root: -5 with root 0 gives 0, not 7.
    struct Case { int root; std::vector<int> pcs; int bass; int wantRoot; std::vector<int> wantPcs; int wantBass; };
    const Case cases[] = {
        { 14, { 2, 6, 9 }, -1, 2, { 2, 6, 9 }, 2 },
        { -1, { -1, 3, 6 }, -1, 11, { 11, 3, 6 }, 11 },
        { 0, { 12, 16, 19 }, 19, 0, { 0, 4, 7 }, 7 },
        { 5, { 5, 9, 0, 7, 5 }, 7, 5, { 5, 9, 0, 7, 5 }, 7 },   // order and duplicates kept
        { 0, {}, -5, 0, {}, 0 },
    };
    for (const auto& c : cases)
    {
        const auto candidate = makeChordCandidate (c.root, c.pcs, "X", "IV", "subdominant", 1.5, "open", c.bass);
        EXPECT_EQ (candidate.root, c.wantRoot);
        EXPECT_EQ (candidate.pitchClasses, c.wantPcs);
        EXPECT_EQ (candidate.bass, c.wantBass);
        EXPECT_EQ (candidate.symbol, "X");
        EXPECT_EQ (candidate.roman, "IV");
        EXPECT_EQ (candidate.function, "subdominant");
        EXPECT_EQ (candidate.weight, 1.5);
        EXPECT_EQ (candidate.voicing, "open");
    }
}

TEST (ChordSymbols, MinorChordSymbolTestIsCaseSensitive)
{
    struct Case { const char* text; bool minor; };
    // Unlike the symbol reader, which lower-cases the quality, this test treats upper-case M as
    // not minor.
    const Case cases[] = { { "m", true }, { "m7", true }, { "min", true }, { "maj7", false },
                           { "M7", false }, { "", false }, { "7", false }, { "dim", false } };
    for (const auto& c : cases)
        EXPECT_EQ (isMinorChordSymbol (c.text), c.minor) << c.text;
}
