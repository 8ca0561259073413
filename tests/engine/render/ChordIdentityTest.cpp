#include "engine/render/ChordIdentity.h"

#include "engine/bundle/ChordTokens.h"
#include "engine/theory/ChordSymbols.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>

using namespace corvato;

namespace corvato
{
// Failure messages name the triad instead of dumping its byte.
static void PrintTo (TriadClass triad, std::ostream* out)
{
    const char* names[] { "none", "major", "minor", "diminished", "augmented", "suspended" };
    *out << names[static_cast<int> (triad)];
}
} // namespace corvato

namespace
{
ChordEvent chordOf (const char* symbol, double start = 0.0, double length = 4.0)
{
    ChordEvent c;
    c.symbol = symbol;
    c.start = start;
    c.length = length;
    if (const auto tones = chordCandidateFromSymbol (symbol, {}))
    {
        c.pitchClasses = tones->pitchClasses;
        c.root = tones->root;
        c.bass = tones->bass;
    }
    return c;
}

// A bundle token ("ROOT QUALITY", with a blank) or a chord symbol, as the engine reads either.
ChordIdentity identityOf (const char* text)
{
    return juce::String (text).containsChar (' ') ? identityOfToken (text) : identityOfChord (chordOf (text));
}
} // namespace

// Every triad class on C and on another root, read from a finished chord and from the bundle's token
// for it: the fields themselves, so a mix-up of root or triad shows whatever == says.
TEST (ChordIdentity, ChordsAndTokensReadAsRootAndTriad)
{
    struct Case
    {
        const char* symbol;
        const char* token;   // the bundle's token for the same chord, or null
        int root;
        TriadClass triad;
    };
    const Case cases[] {
        { "C", "C 0", 0, TriadClass::major },           { "Cmaj7", "C 4", 0, TriadClass::major },
        { "C/E", nullptr, 0, TriadClass::major },       { "Cadd9", nullptr, 0, TriadClass::major },
        { "G7", "G 6", 7, TriadClass::major },          { "Bb", "A# 0", 10, TriadClass::major },
        { "Cm", "C 1", 0, TriadClass::minor },          { "Cm7", "C 5", 0, TriadClass::minor },
        { "Am", "A 1", 9, TriadClass::minor },          { "Dm7", "D 5", 2, TriadClass::minor },
        { "Cdim", "C 3", 0, TriadClass::diminished },   { "Cm7b5", "C 7", 0, TriadClass::diminished },
        { "Bdim", "B 3", 11, TriadClass::diminished },  { "Bm7b5", "B 7", 11, TriadClass::diminished },
        { "C#dim7", "C# 8", 1, TriadClass::diminished },
        { "Caug", "C 2", 0, TriadClass::augmented },    { "Eaug", "E 2", 4, TriadClass::augmented },
        { "Csus4", "C 9", 0, TriadClass::suspended },   { "Gsus4", "G 9", 7, TriadClass::suspended },
        { "Dsus2", nullptr, 2, TriadClass::suspended },
        { "N.C.", "N 0", 0, TriadClass::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.symbol);
        const auto chord = identityOfChord (chordOf (c.symbol));
        EXPECT_EQ (chord.root, c.root);
        EXPECT_EQ (chord.triad, c.triad);
        if (c.token != nullptr)
        {
            const auto token = identityOfToken (c.token);
            EXPECT_EQ (token.root, c.root) << c.token;
            EXPECT_EQ (token.triad, c.triad) << c.token;
        }
    }

    // Tones alone: a bare minor third is a minor chord, a bare fifth (a power chord) no triad.
    ChordEvent bareThird, bareFifth;
    bareThird.root = 9;
    bareThird.pitchClasses = { 9, 0 };
    bareFifth.root = 2;
    bareFifth.pitchClasses = { 2, 9 };
    EXPECT_EQ (identityOfChord (bareThird).root, 9);
    EXPECT_EQ (identityOfChord (bareThird).triad, TriadClass::minor);
    EXPECT_EQ (identityOfChord (bareFifth).root, 0);
    EXPECT_EQ (identityOfChord (bareFifth).triad, TriadClass::none);

    // Tokens that name no chord: no chord, not C major.
    for (const auto* token : { "", "H 0" })
    {
        EXPECT_EQ (identityOfToken (token).root, 0) << token;
        EXPECT_EQ (identityOfToken (token).triad, TriadClass::none) << token;
    }
}

// Each quality number of the bundle (ChordTokens.h) with the triad and the tones its name says, read
// from a token on A.
TEST (ChordIdentity, EveryBundleQualityHasTheTriadAndTonesOfItsName)
{
    struct Quality
    {
        const char* name;
        TriadClass triad;
        std::vector<int> intervals;
    };
    const Quality qualities[] {
        { "", TriadClass::major, { 0, 4, 7 } },             { "m", TriadClass::minor, { 0, 3, 7 } },
        { "aug", TriadClass::augmented, { 0, 4, 8 } },      { "dim", TriadClass::diminished, { 0, 3, 6 } },
        { "maj7", TriadClass::major, { 0, 4, 7, 11 } },     { "m7", TriadClass::minor, { 0, 3, 7, 10 } },
        { "7", TriadClass::major, { 0, 4, 7, 10 } },        { "m7b5", TriadClass::diminished, { 0, 3, 6, 10 } },
        { "dim7", TriadClass::diminished, { 0, 3, 6, 9 } }, { "sus4", TriadClass::suspended, { 0, 5, 7 } },
        { "", TriadClass::major, { 0, 4, 7 } },
    };
    ASSERT_EQ (std::size (qualities), static_cast<size_t> (maxChordQuality + 1));
    for (int q = 0; q <= maxChordQuality; ++q)
    {
        const auto& expected = qualities[q];
        SCOPED_TRACE (juce::String (q) + " \"" + expected.name + "\"");
        EXPECT_EQ (triadOfQuality (q), expected.triad);
        std::uint16_t mask = 0;
        for (auto i : expected.intervals)
            mask = static_cast<std::uint16_t> (mask | (1u << i));
        EXPECT_EQ (qualityToneMask (q), mask);

        const auto token = identityOfToken ("A " + juce::String (q));
        EXPECT_EQ (token.root, 9);
        EXPECT_EQ (token.triad, expected.triad);
    }
    EXPECT_EQ (qualityToneMask (99), qualityToneMask (10));   // clamped
    EXPECT_EQ (triadOfQuality (-4), TriadClass::major);      // read as 0
}

// Two chords are one to the listener exactly when root and triad agree: both operators say so.
TEST (ChordIdentity, OnlyAnotherRootOrTriadMakesAnotherChord)
{
    struct Pair
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Pair pairs[] {
        { "C", "Cm", false },    { "C", "Csus4", false },  { "C", "D", false },      { "Bdim", "B", false },
        { "Caug", "C", false },  { "Cdim", "Cm", false },  { "Am", "A", false },     { "C", "N.C.", false },
        { "C 0", "C 1", false }, { "G 9", "G 0", false },  { "C 0", "D 0", false },  { "A 1", "Am", true },
        { "C", "Cmaj7", true },  { "C", "C/E", true },     { "G", "G7", true },      { "Am", "Am7", true },
        { "C 0", "C 4", true },  { "Bm7b5", "B 3", true }, { "Csus4", "C 9", true }, { "N.C.", "N 0", true },
    };
    for (const auto& p : pairs)
    {
        SCOPED_TRACE (juce::String (p.a) + " / " + p.b);
        const auto a = identityOf (p.a), b = identityOf (p.b);
        EXPECT_EQ (a == b, p.same);
        EXPECT_EQ (a != b, ! p.same);
        EXPECT_EQ (b == a, p.same);
    }
}

TEST (ChordIdentity, DifferentChordShareLooksAtEveryQuarterBeat)
{
    const std::vector<ChordEvent> cgamf { chordOf ("C", 0), chordOf ("G", 4), chordOf ("Am", 8), chordOf ("F", 12) };
    const std::vector<ChordEvent> sevenths { chordOf ("Cmaj7", 0), chordOf ("G7", 4), chordOf ("Am7", 8), chordOf ("F/A", 12) };
    const std::vector<ChordEvent> lastBarDm { chordOf ("C", 0), chordOf ("G", 4), chordOf ("Am", 8), chordOf ("Dm", 12) };
    const std::vector<ChordEvent> lateG { chordOf ("C", 0, 5), chordOf ("G", 5, 3), chordOf ("Am", 8), chordOf ("F", 12) };

    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, sevenths, 16.0), 0.0);
    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, lastBarDm, 16.0), 0.25);
    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, lateG, 16.0), 1.0 / 16.0);   // one beat of sixteen
    EXPECT_DOUBLE_EQ (differentChordShare (lateG, cgamf, 16.0), 1.0 / 16.0);
    // Past the chords: silence against silence agrees, a chord against silence differs.
    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, cgamf, 32.0), 0.0);
    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, {}, 8.0), 1.0);
    EXPECT_DOUBLE_EQ (differentChordShare (cgamf, lastBarDm, 0.1), 0.0);

    // Slot lists: a slot only one list has differs.
    const ChordIdentity c { 0, TriadClass::major }, am { 9, TriadClass::minor };
    EXPECT_DOUBLE_EQ (differentSlotShare ({ c, c, c, c }, { c, c, am, am }), 0.5);
    EXPECT_DOUBLE_EQ (differentSlotShare ({ c, c }, { c, c, c, c }), 0.5);
    EXPECT_DOUBLE_EQ (differentSlotShare ({}, {}), 0.0);
}
