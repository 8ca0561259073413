#include "engine/render/ChordIdentity.h"

#include "engine/theory/ChordSymbols.h"

#include <gtest/gtest.h>

using namespace corvato;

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
} // namespace

// A seventh, an added tone or a slash bass keeps the chord; another triad or root makes another.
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
        { "C", "C 0", 0, TriadClass::major },          { "Cmaj7", "C 4", 0, TriadClass::major },
        { "G7", "G 6", 7, TriadClass::major },         { "C/E", nullptr, 0, TriadClass::major },
        { "Cadd9", nullptr, 0, TriadClass::major },    { "Am", "A 1", 9, TriadClass::minor },
        { "Dm7", "D 5", 2, TriadClass::minor },        { "Bdim", "B 3", 11, TriadClass::diminished },
        { "Bm7b5", "B 7", 11, TriadClass::diminished }, { "C#dim7", "C# 8", 1, TriadClass::diminished },
        { "Caug", "C 2", 0, TriadClass::augmented },   { "Gsus4", "G 9", 7, TriadClass::suspended },
        { "N.C.", "N 0", 0, TriadClass::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.symbol);
        const ChordIdentity expected { c.root, c.triad };
        EXPECT_EQ (identityOfChord (chordOf (c.symbol)), expected);
        if (c.token != nullptr)
        {
            EXPECT_EQ (identityOfToken (c.token), expected);
        }
    }
    EXPECT_EQ (identityOfToken (""), ChordIdentity {});
    EXPECT_EQ (identityOfToken ("H 0"), ChordIdentity {});   // no note name: no chord, not C
    EXPECT_EQ (identityOfToken ("E 10"), (ChordIdentity { 4, TriadClass::major }));
    EXPECT_EQ (qualityToneMask (5), (1u << 0) | (1u << 3) | (1u << 7) | (1u << 10));   // m7
    EXPECT_EQ (qualityToneMask (99), qualityToneMask (10));                             // clamped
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
