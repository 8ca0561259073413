// Chord naming from sounding notes: the pitch profile and the decision list of suffixes.

#include "engine/render/ChordNaming.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvato;

namespace
{
// A profile on root C with the given weights (as duration weights) and a counted lowest note.
PitchProfile profileWith (std::initializer_list<std::pair<int, double>> weights)
{
    PitchProfile p;
    for (const auto& [k, w] : weights)
    {
        p.durationWeight[static_cast<size_t> (k)] = w;
        p.total += w;
    }
    p.lowestPitch = 48;
    p.lowestWeight = 0.5;
    return p;
}

ChordEvent chordOn (int root, double start = 0.0, double length = 4.0, const char* symbol = "X")
{
    ChordEvent c;
    c.root = root;
    c.bass = root;
    c.start = start;
    c.length = length;
    c.symbol = symbol;
    c.tag = "progression_plan";
    return c;
}
} // namespace

TEST (ChordNaming, DecisionListSuffixes)
{
    struct Case { std::initializer_list<std::pair<int, double>> weights; const char* expected; };
    const Case cases[] {
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 } }, "C" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 11, 0.6 } }, "Cmaj7" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 10, 0.6 } }, "C7" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 10, 0.5 } }, "C" },           // 0.5 is below the present threshold
        { { { 0, 1.15 }, { 3, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 10, 0.6 } }, "Cm7" },  // m7 is tried before 7
        { { { 0, 1.15 }, { 3, 1.15 }, { 4, 1.15 }, { 7, 1.15 } }, "Cm" },
        { { { 0, 1.15 }, { 3, 1.0 }, { 6, 1.0 }, { 9, 0.6 } }, "Cdim7" },
        { { { 0, 1.15 }, { 3, 1.0 }, { 6, 1.0 }, { 10, 0.6 } }, "Cm7b5" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 11, 0.6 }, { 2, 0.6 } }, "Cmaj9" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 9, 0.9 } }, "C6" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 }, { 2, 0.9 } }, "Cadd9" },
        { { { 0, 1.15 }, { 5, 1.6 }, { 7, 1.15 } }, "Csus4" },
        { { { 0, 1.15 }, { 4, 1.15 }, { 8, 1.0 } }, "Caug" },
        { { { 0, 1.15 }, { 3, 1.0 }, { 6, 1.0 } }, "Cdim" },
        { { { 0, 1.15 }, { 2, 1.15 } }, "X" },                                     // no rule holds
    };
    for (const auto& c : cases)
        EXPECT_EQ (nameChordFromNotes (chordOn (0), profileWith (c.weights)), c.expected) << c.expected;

    EXPECT_EQ (nameChordFromNotes (chordOn (9), profileWith ({ { 9, 1.15 }, { 0, 1.15 }, { 4, 1.15 } })), "Am");
}

TEST (ChordNaming, SlashBassNeedsAStrongLowestNote)
{
    auto strong = profileWith ({ { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 } });
    strong.lowestOnsetPitch = 43;   // G
    strong.lowestOnsetWeight = 1.2;
    EXPECT_EQ (nameChordFromNotes (chordOn (0), strong), "C/G");
    strong.lowestOnsetWeight = 0.8;
    EXPECT_EQ (nameChordFromNotes (chordOn (0), strong), "C");

    // Without an opening note the lowest counted note decides.
    auto late = profileWith ({ { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 } });
    late.lowestPitch = 40;
    late.lowestWeight = 0.9;
    EXPECT_EQ (nameChordFromNotes (chordOn (0), late), "C/E");
}

TEST (ChordNaming, WithoutEvidenceTheSymbolStays)
{
    auto empty = PitchProfile {};
    EXPECT_EQ (nameChordFromNotes (chordOn (0), empty), "X");
    EXPECT_EQ (nameChordFromNotes (chordOn (-1), profileWith ({ { 0, 1.15 }, { 4, 1.15 }, { 7, 1.15 } })), "X");
}

TEST (ChordNaming, ProfileWeighsDurationOpeningAndOnset)
{
    // A note struck with the chord and held through it; one that began before and rings into it;
    // one that starts late.
    const std::vector<VariantNote> notes { { 60, 4.0, 4.0, 80, 2 }, { 64, 3.0, 2.0, 80, 2 }, { 67, 7.0, 1.0, 80, 2 } };
    const auto p = buildPitchProfile (chordOn (0, 4.0, 4.0), notes);
    EXPECT_DOUBLE_EQ (p.durationWeight[0], 1.0 + 0.25 + 0.9 + 0.3);
    EXPECT_DOUBLE_EQ (p.onsetWeight[0], 1.6);
    EXPECT_DOUBLE_EQ (p.durationWeight[4], 0.25 + 0.25 + 0.9);
    EXPECT_DOUBLE_EQ (p.onsetWeight[4], 1.2);
    EXPECT_DOUBLE_EQ (p.durationWeight[7], 0.25 + 0.25);
    EXPECT_EQ (p.lowestPitch, 60);
    EXPECT_EQ (p.lowestOnsetPitch, 60);
    EXPECT_DOUBLE_EQ (p.lowestOnsetWeight, 1.6);
}

TEST (ChordNaming, NotesThatDoNotSoundInsideTheChordAreNoEvidence)
{
    // The chord at 4 is silent: one note ends exactly where it starts, another starts where it ends.
    const std::vector<VariantNote> notes { { 64, 0.0, 4.0, 80, 2 }, { 67, 8.0, 2.0, 80, 2 } };
    const auto p = buildPitchProfile (chordOn (0, 4.0, 4.0), notes);
    EXPECT_EQ (p.lowestPitch, 128);
    EXPECT_EQ (p.total, 0.0);

    std::vector<ChordEvent> chords { chordOn (0, 0.0, 4.0, "Em"), chordOn (0, 4.0, 4.0, "C") };
    chords[0].root = 4;
    renameChordsFromNotes (chords, { { 64, 0.0, 4.0, 80, 2 }, { 67, 0.0, 4.0, 80, 2 }, { 71, 0.0, 4.0, 80, 2 } });
    EXPECT_EQ (chords[0].symbol, "Em");
    EXPECT_EQ (chords[1].symbol, "C");
}

TEST (ChordNaming, RenamingSkipsSourceLibraryChords)
{
    std::vector<ChordEvent> chords { chordOn (0, 0.0, 4.0, "C"), chordOn (0, 4.0, 4.0, "C") };
    chords[1].tag = "source_library";
    const std::vector<VariantNote> notes { { 60, 0.0, 8.0, 80, 2 }, { 63, 0.0, 8.0, 80, 2 }, { 67, 0.0, 8.0, 80, 2 } };
    renameChordsFromNotes (chords, notes);
    EXPECT_EQ (chords[0].symbol, "Cm");
    EXPECT_EQ (chords[0].pitchClasses, std::vector<int> {});
    EXPECT_EQ (chords[1].symbol, "C");
}

TEST (ChordNaming, RenamingFindsNotesInAnyListOrder)
{
    std::vector<ChordEvent> chords { chordOn (0, 0.0, 2.0, "C"), chordOn (7, 2.0, 2.0, "G"), chordOn (9, 4.0, 4.0, "A") };
    // Latest first; a long note from the start rings under the third chord too.
    const std::vector<VariantNote> notes { { 64, 4.0, 4.0, 80, 2 }, { 60, 4.0, 4.0, 80, 2 }, { 65, 2.0, 2.0, 80, 2 },
                                           { 71, 2.0, 2.0, 80, 2 }, { 62, 2.0, 2.0, 80, 2 }, { 67, 0.0, 2.0, 80, 2 },
                                           { 63, 0.0, 2.0, 80, 2 }, { 57, 0.0, 8.0, 80, 2 } };
    renameChordsFromNotes (chords, notes);
    // Eb G over the ringing A: m3, P5 and a strong 6th, the A lowest at the opening.
    EXPECT_EQ (chords[0].symbol, "Cm6/A");
    // B D F with the A: M3, P5, 7th and 9th.
    EXPECT_EQ (chords[1].symbol, "G9/A");
    EXPECT_EQ (chords[2].symbol, "Am");

    auto sorted = notes;
    std::sort (sorted.begin(), sorted.end(), [] (const VariantNote& a, const VariantNote& b) { return a.start < b.start; });
    std::vector<ChordEvent> again { chordOn (0, 0.0, 2.0, "C"), chordOn (7, 2.0, 2.0, "G"), chordOn (9, 4.0, 4.0, "A") };
    renameChordsFromNotes (again, sorted);
    for (size_t i = 0; i < chords.size(); ++i)
        EXPECT_EQ (again[i].symbol, chords[i].symbol);
}
