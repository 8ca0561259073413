// Source-library notes: transposition, velocity map, register, onset windows, octave choice and
// the timeline of a path, on small hand-made bundles.

#include "engine/bundle/BundleLoader.h"
#include "engine/native/SourceLibraryNotes.h"
#include "tests/engine/render/NoteChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvato;

namespace
{
// A bundle whose source library holds the given entries (name, notes) and nothing else.
struct LibraryEntry
{
    const char* name;
    std::vector<AccoSourceNote> notes;
};

std::unique_ptr<AccoBundle> libraryBundle (std::initializer_list<LibraryEntry> entries)
{
    AccoBundleData data;
    for (const auto& e : entries)
    {
        data.sourceEntries.push_back ({ e.name, static_cast<std::uint32_t> (data.sourceNotes.size()),
                                        static_cast<std::uint32_t> (e.notes.size()) });
        data.sourceNotes.insert (data.sourceNotes.end(), e.notes.begin(), e.notes.end());
    }
    return buildAccoBundle (std::move (data));
}

AccoVariant variantFrom (const char* source, int bars)
{
    AccoVariant v;
    v.source = source;
    v.tonic = "C";
    for (int b = 0; b < bars; ++b)
    {
        juce::StringArray tokens;
        for (int i = 0; i < 8; ++i)
            tokens.add ("C 0");
        v.barsTokens.push_back (tokens);
    }
    return v;
}

ChordEvent chordAt (double start, double length)
{
    ChordEvent c;
    c.start = start;
    c.length = length;
    c.symbol = "C";
    c.tag = "progression_plan";
    return c;
}

VariantNote noteAt (int pitch, double start, double length = 1.0, int velocity = 60)
{
    return { pitch, start, length, velocity, 2 };
}

using notechecks::pitchesOf;
} // namespace

TEST (SourceLibraryNotes, KeyTranspositionFromCMajorOrAMinor)
{
    struct Case { const char* tonic; bool minor; int expected; };
    for (const auto& c : { Case { "E", true, 7 }, Case { "G", false, 7 }, Case { "C", false, 0 }, Case { "A", true, 0 },
                           Case { "C", true, 3 }, Case { "nonsense", false, 0 } })
        EXPECT_EQ (keyTransposition (c.tonic, c.minor), c.expected) << c.tonic;
}

TEST (SourceLibraryNotes, VelocityMapRoundsHalvesToEven)
{
    struct Case { int in, out; };
    for (const auto& c : { Case { 48, 52 }, Case { 64, 60 }, Case { 112, 82 }, Case { 127, 90 }, Case { 16, 38 }, Case { 1, 30 } })
        EXPECT_EQ (compressVelocity (c.in), c.out) << c.in;
}

TEST (SourceLibraryNotes, RegisterShiftCostMatchesWorkedExamples)
{
    const std::vector<VariantNote> middle { noteAt (60, 0), noteAt (64, 0), noteAt (67, 0) };
    EXPECT_DOUBLE_EQ (registerShiftCost ({}, middle, 0), 0.0);
    const std::vector<VariantNote> low { noteAt (40, 0), noteAt (44, 0), noteAt (47, 0) };
    EXPECT_DOUBLE_EQ (registerShiftCost ({}, low, 0), 0.0);

    const std::vector<VariantNote> high { noteAt (80, 0), noteAt (84, 0), noteAt (87, 0) };
    EXPECT_NEAR (registerShiftCost ({}, high, -12), 1.2 + 8.0 + 4.0 * (71.0 + 2.0 / 3.0 - 67.0), 1e-9);
    EXPECT_NEAR (registerShiftCost ({}, high, -24), 2.4, 1e-9);

    // Against a previous chord: distance of means and of lowest notes.
    EXPECT_NEAR (registerShiftCost ({ 48, 52, 55 }, middle, 0), 1.5 * (63.0 + 2.0 / 3.0 - 51.0 - 2.0 / 3.0) + 2.5 * 12.0, 1e-9);
    EXPECT_EQ (registerShiftCost ({}, {}, 0), std::numeric_limits<double>::max());
}

TEST (SourceLibraryNotes, OnsetWindows)
{
    EXPECT_EQ (sourceOnsetWindow (0.0, 1.0), std::make_pair (0.0, 0.35));
    EXPECT_EQ (sourceOnsetWindow (8.0, 4.0), std::make_pair (7.9375, 8.75));
    EXPECT_DOUBLE_EQ (sourceOnsetWindow (2.0, 0.25).second, 2.2);
}

TEST (SourceLibraryNotes, SortsCompareStartsWithinTolerance)
{
    std::vector<VariantNote> notes { noteAt (64, 1.0), noteAt (60, 1.0 + 5e-7), noteAt (72, 0.5) };
    sortSourceNotesByStart (notes);
    EXPECT_EQ (pitchesOf (notes), (std::vector<int> { 72, 60, 64 }));

    std::vector<VariantNote> same { noteAt (60, 8.25, 1, 50), noteAt (60, 8.0, 1, 90), noteAt (60, 8.0 + 1e-7, 1, 40) };
    sortSourceNotesByPitch (same);
    EXPECT_EQ (same[0].velocity, 40);
    EXPECT_EQ (same[1].velocity, 90);
    EXPECT_EQ (same[2].start, 8.25);
}

TEST (SourceLibraryNotes, RawTimelineTransposesOffsetsAndMovesRegister)
{
    // Two variants of 8 and 4 bars: the second one's notes start 32 beats later than their steps.
    const auto bundle = libraryBundle ({ { "a", { { 0, 4, 60, 48 }, { 6, 6, 64, 112 } } }, { "b", { { 2, 4, 67, 127 } } } });
    const auto a = variantFrom ("a", 8), b = variantFrom ("b", 4);
    const auto notes = buildSourceLibraryNotes (*bundle, { &a, &b }, {}, "F", false, {});
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (pitchesOf (notes), (std::vector<int> { 65, 69, 72 }));
    EXPECT_DOUBLE_EQ (notes[0].length, 2.0);
    EXPECT_DOUBLE_EQ (notes[1].start, 3.0);
    EXPECT_DOUBLE_EQ (notes[1].length, 0.0625);   // ends at its start
    EXPECT_DOUBLE_EQ (notes[2].start, 33.0);
    EXPECT_EQ (notes[0].velocity, 52);
    EXPECT_EQ (notes[1].velocity, 82);
    EXPECT_EQ (notes[2].channel, 2);

    // Mean 70 moves the timeline down even though the highest pitch is only 74.
    const auto high = libraryBundle ({ { "h", { { 0, 2, 66, 64 }, { 2, 4, 74, 64 } } } });
    const auto h = variantFrom ("h", 4);
    EXPECT_EQ (pitchesOf (buildSourceLibraryNotes (*high, { &h }, {}, "C", false, {})), (std::vector<int> { 54, 62 }));

    // Mean 50 with a lowest pitch of 28 moves up; mean 69.5, highest 74, lowest 40 stays.
    const auto low = libraryBundle ({ { "l", { { 0, 2, 28, 64 }, { 2, 4, 50, 64 }, { 4, 6, 72, 64 } } } });
    const auto l = variantFrom ("l", 4);
    EXPECT_EQ (pitchesOf (buildSourceLibraryNotes (*low, { &l }, {}, "C", false, {})), (std::vector<int> { 40, 62, 84 }));
    const auto stays = libraryBundle ({ { "s", { { 0, 2, 40, 64 }, { 2, 4, 74, 64 }, { 4, 6, 74, 64 }, { 6, 8, 74, 64 },
                                                 { 8, 10, 74, 64 }, { 10, 12, 74, 64 }, { 12, 14, 73, 64 }, { 14, 16, 73, 64 } } } });
    const auto st = variantFrom ("s", 4);
    EXPECT_EQ (buildSourceLibraryNotes (*stays, { &st }, {}, "C", false, {}).front().pitch, 40);
}

TEST (SourceLibraryNotes, NotesPastTheVariantsBarsDoNotLeakIntoTheNextPhrase)
{
    // Entry "a" holds a note at step 64 (beat 32), past its one bar, and one held across the bar
    // line; the next variant's chord at beat 4 must get only its own note.
    const auto bundle = libraryBundle ({ { "a", { { 0, 16, 60, 64 }, { 4, 64, 55, 64 }, { 8, 64, 55, 64 } } },
                                         { "b", { { 0, 8, 64, 64 }, { 64, 66, 79, 64 } } } });
    const auto a = variantFrom ("a", 1), b = variantFrom ("b", 1);
    const auto raw = buildSourceLibraryNotes (*bundle, { &a, &b }, {}, "C", false, {});
    ASSERT_EQ (raw.size(), 3u);
    for (const auto& n : raw)
        EXPECT_LE (n.start + n.length, n.start < 4.0 ? 4.0 : 8.0) << n.pitch;

    const auto placed = buildSourceLibraryNotes (*bundle, { &a, &b }, { chordAt (0, 4), chordAt (4, 4) }, "C", false, {});
    std::vector<int> second;
    for (const auto& n : placed)
        if (n.start == 4.0)
            second.push_back (n.pitch);
    EXPECT_EQ (second, (std::vector<int> { 64 }));
}

TEST (SourceLibraryNotes, ChordsTakeDistinctPitchesFromTheirOnsetWindow)
{
    // Window of a chord at 0 of length 1 ends at 0.35: a note at 0.5 steps (0.25 beat) is in, one at
    // 1 step (0.5 beat) is not. Same pitch twice: the earliest stays.
    const auto bundle = libraryBundle ({ { "a", { { 0, 2, 60, 64 }, { 0, 2, 64, 64 }, { 1, 3, 67, 64 }, { 16, 18, 48, 64 },
                                                  { 16, 20, 60, 100 }, { 17, 20, 60, 30 } } } });
    const auto a = variantFrom ("a", 4);
    const auto notes = buildSourceLibraryNotes (*bundle, { &a }, { chordAt (0, 1), chordAt (8, 4) }, "C", false, {});
    ASSERT_EQ (notes.size(), 4u);
    // The second chord (48, 60) moves up an octave to stay near the first (60, 64).
    EXPECT_EQ (pitchesOf (notes), (std::vector<int> { 60, 64, 60, 72 }));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ (notes[i].start, 0.0);
    EXPECT_EQ (notes[2].start, 8.0);
    EXPECT_EQ (notes[3].length, 4.0);
    EXPECT_EQ (notes[3].velocity, compressVelocity (100));
}

TEST (SourceLibraryNotes, SpanRuleAndOctaveChoice)
{
    // The chords at 2 and 3.5 find nothing in their windows but a note sounding from 1.5; high notes
    // move down two octaves for the first chord, and the later chords stay near it.
    const auto bundle = libraryBundle ({ { "a", { { 0, 2, 92, 64 }, { 0, 2, 96, 64 }, { 0, 2, 99, 64 }, { 3, 8, 60, 64 } } } });
    const auto a = variantFrom ("a", 1);
    const auto notes = buildSourceLibraryNotes (*bundle, { &a }, { chordAt (0, 1), chordAt (2, 2), chordAt (3.5, 0.5) }, "C", false, {});
    // Register move first: the mean (86.75) is high, so everything is an octave down: 80 84 87 48.
    ASSERT_EQ (notes.size(), 5u);
    EXPECT_EQ (pitchesOf (notes), (std::vector<int> { 56, 60, 63, 60, 60 }));
    EXPECT_EQ (notes[3].start, 2.0);
    EXPECT_EQ (notes[3].length, 2.0);
    EXPECT_EQ (notes[4].start, 3.5);
    EXPECT_EQ (notes[4].length, 0.5);
}

TEST (SourceLibraryNotes, FailuresGiveNothing)
{
    const auto bundle = libraryBundle ({ { "a", { { 0, 2, 60, 64 } } } });
    const auto a = variantFrom ("a", 1), missing = variantFrom ("nowhere", 1);
    const std::vector<ChordEvent> chords { chordAt (0, 2), chordAt (2, 2) };
    EXPECT_TRUE (buildSourceLibraryNotes (*bundle, { &missing }, chords, "C", false, {}).empty());
    EXPECT_TRUE (buildSourceLibraryNotes (*bundle, { &a, nullptr }, chords, "C", false, {}).empty());
    EXPECT_TRUE (buildSourceLibraryNotes (*bundle, { &a }, chords, "C", false, [] { return true; }).empty());

    // Cancelled between the two chords: nothing, not the first chord's notes.
    int calls = 0;
    EXPECT_TRUE (buildSourceLibraryNotes (*bundle, { &a }, chords, "C", false, [&calls] { return ++calls > 2; }).empty());
    EXPECT_EQ (calls, 3);

    AccoBundleData broken;
    broken.sourceEntries.push_back ({ "a", 0, 2 });
    broken.sourceNotes.push_back ({ 0, 2, 60, 64 });
    const auto short_ = buildAccoBundle (std::move (broken));
    EXPECT_TRUE (buildSourceLibraryNotes (*short_, { &a }, chords, "C", false, {}).empty());

    // No chord finds a note: the raw timeline comes back.
    const auto raw = buildSourceLibraryNotes (*bundle, { &a }, { chordAt (3, 0.5) }, "C", false, {});
    ASSERT_EQ (raw.size(), 1u);
    EXPECT_EQ (raw[0].length, 1.0);
}

TEST (SourceLibraryNotes, TaggingMarksChordsWithANoteInTheirWindow)
{
    std::vector<ChordEvent> chords { chordAt (0, 1), chordAt (1, 1), chordAt (8, 4) };
    tagSourceLibraryChords (chords, { noteAt (60, 0.35), noteAt (60, 7.9375) });
    EXPECT_EQ (chords[0].tag, "source_library");
    EXPECT_EQ (chords[1].tag, "progression_plan");
    EXPECT_EQ (chords[2].tag, "source_library");

    std::vector<ChordEvent> untouched { chordAt (0, 1) };
    tagSourceLibraryChords (untouched, {});
    EXPECT_EQ (untouched[0].tag, "progression_plan");
}
