// Chord-only rendering: the quarter-beat grid, the choice between the source-library road and the
// chord-maker road, and the density guard.

#include "engine/render/ChordOnlyRender.h"
#include "engine/theory/MelodyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvato;

namespace
{
// Tests chord-only rendering, which runs in three steps. quantizeChordEvents and quantizeNotes
// move chords and notes onto a quarter-beat grid. fillChordTonesFromSymbols gives tones to chords
// that lack them. renderChordOnlyVariant then either keeps a variant's own notes when a chord is
// tagged "source_library" and the style is not pop, or revoices the plan afresh and marks the
// result "accomontage2_chord_maker". chordAt, analysisOf and engineVariant build the inputs, with
// chords defaulting to the "progression_plan" tag, which never selects the source-library road. A
// density guard rejects plans with more than sixteen chords per bar while still returning the
// chords.
ChordEvent chordAt (double start, double length, const char* symbol = "C", const char* tag = "progression_plan")
{
    ChordEvent c;
    c.start = start;
    c.length = length;
    c.symbol = symbol;
    c.tag = tag;
    return c;
}

// Puts one note at the start of each bar, so the melody has exactly `bars` notes; the
// source-library test expects 2 melody notes for 2 bars, the second at beat 4.
MelodyAnalysis analysisOf (int bars, int numerator = 4)
{
    MelodyAnalysis a;
    a.numerator = numerator;
    a.bars = bars;
    a.lengthBeats = bars * numerator;
    for (int b = 0; b < bars; ++b)
        a.notes.push_back ({ 67, b * double (numerator), 1.0, 90, b, 1.0 });
    return a;
}

// An engine variant as the driver hands it on: two bars, C then Am, the first voiced from the
// source library.
HarmonyVariant engineVariant()
{
    HarmonyVariant v;
    v.ok = true;
    v.source = "accomontage2_native_source_library";
    v.name = "Safe";
    v.summary = "Safe | Chord only | pop_standard | A4";
    v.detailA = "pop_standard";
    v.detailB = "A4";
    v.renderMode = "Chord only";
    // The first chord starts off the grid at 0.1 and is the only one tagged "source_library"; the
    // second keeps the default "progression_plan" tag.
    v.chords = { chordAt (0.1, 4.0, "C", "source_library"), chordAt (4.0, 4.0, "Am") };
    // The first chord's notes sit off the grid (starts 0.1 and 0.12, length 3.9) so that
    // quantising shows. The second chord's notes sound A C E G, which the source-library road
    // renames Am7. Pitch 45 appears only here, so the chord-maker test can detect whether these
    // notes survived.
    v.chordNotes = { { 48, 0.1, 3.9, 70, 2 }, { 64, 0.1, 3.9, 70, 2 }, { 67, 0.12, 3.9, 70, 2 },
                     { 45, 4.0, 4.0, 70, 2 }, { 60, 4.0, 4.0, 70, 2 }, { 64, 4.0, 4.0, 70, 2 }, { 67, 4.0, 4.0, 70, 2 } };
    return v;
}
} // namespace

TEST (ChordOnlyRender, ChordsSnapToTheQuarterGridAndNeverGoBack)
{
    struct Case { std::vector<ChordEvent> in; std::vector<std::pair<double, double>> out; };
    // Traced: 0.1 snaps to 0.0 and 0.2 to 0.25. 2.125 snaps up to 2.25; the following 2.1 would
    // snap to 2.0 but may not start before its predecessor, so it is held at 2.25. A start of -0.4
    // is lifted to 0, and lengths of 0.05 or 0 grow to the one-step minimum of 0.25.
    const Case cases[] {
        { { chordAt (0.1, 1), chordAt (0.2, 1) }, { { 0.0, 1.0 }, { 0.25, 1.0 } } },
        { { chordAt (2.125, 1), chordAt (2.1, 1) }, { { 2.25, 1.0 }, { 2.25, 1.0 } } },
        { { chordAt (-0.4, 0.05) }, { { 0.0, 0.25 } } },
        { { chordAt (1.0, 0.0) }, { { 1.0, 0.25 } } },
    };
    for (const auto& c : cases)
    {
        const auto out = quantizeChordEvents (analysisOf (4), c.in);
        ASSERT_EQ (out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (out[i].start, c.out[i].first) << c.in[i].start;
            EXPECT_DOUBLE_EQ (out[i].length, c.out[i].second) << c.in[i].start;
        }
    }

    // In 3/4, beat 7.5 lies 1.5 beats into the third bar (bar index 2 from zero). So bar and
    // beatInBar are both counted from 1: bar 3, beat 2.5.
    const auto threeFour = quantizeChordEvents (analysisOf (4, 3), { chordAt (7.5, 1) });
    EXPECT_EQ (threeFour[0].bar, 3);
    EXPECT_DOUBLE_EQ (threeFour[0].beatInBar, 2.5);
}

TEST (ChordOnlyRender, NotesSnapToTheGrid)
{
    // The first note is too short and grows to 0.25. The second starts before 0; it is lifted to 0
    // but keeps its channel, and its expected length of 0.75 rather than 1.0 shows it is shortened
    // rather than moved whole. The third starts at 2.13 and snaps to 2.25, and its pitch of 140 is
    // clamped to 127.
    std::vector<VariantNote> notes { { 60, 1.0, 0.05, 80, 2 }, { 60, -0.3, 1.0, 80, 3 }, { 140, 2.13, 1.0, 80, 2 } };
    quantizeNotes (notes);
    EXPECT_DOUBLE_EQ (notes[0].length, 0.25);
    EXPECT_DOUBLE_EQ (notes[1].start, 0.0);
    EXPECT_DOUBLE_EQ (notes[1].length, 0.75);
    EXPECT_EQ (notes[1].channel, 3);
    EXPECT_DOUBLE_EQ (notes[2].start, 2.25);
    EXPECT_DOUBLE_EQ (notes[2].length, 1.0);
    EXPECT_EQ (notes[2].pitch, 127);
}

TEST (ChordOnlyRender, SymbolsWithoutTonesAreFilled)
{
    // Only chords with empty tones are filled: "nonsense" cannot be read and stays empty, and G
    // keeps the single tone it was given instead of gaining a full triad.
    std::vector<ChordEvent> chords { chordAt (0, 1, "Am7"), chordAt (1, 1, "nonsense"), chordAt (2, 1, "G") };
    chords[2].pitchClasses = { 7 };
    fillChordTonesFromSymbols (chords);
    EXPECT_EQ (chords[0].pitchClasses, (std::vector<int> { 9, 0, 4, 7 }));
    EXPECT_EQ (chords[0].root, 9);
    EXPECT_FALSE (chords[0].function.isEmpty());
    EXPECT_TRUE (chords[1].pitchClasses.empty());
    EXPECT_EQ (chords[2].pitchClasses, std::vector<int> { 7 });
}

TEST (ChordOnlyRender, SourceLibraryRoadKeepsTheVariantsNotesAndRenamesTheRest)
{
    HarmonySettings settings;
    // A non-pop style plus the first chord's "source_library" tag selects the road that keeps the
    // variant's notes.
    settings.style = "Epic / Trailer";
    const auto analysis = analysisOf (2);
    const auto out = renderChordOnlyVariant (analysis, engineVariant(), settings);

    ASSERT_TRUE (out.ok) << out.error;
    EXPECT_EQ (out.source, "accomontage2_source_library");
    EXPECT_EQ (out.name, "Safe");
    ASSERT_EQ (out.chords.size(), 2u);
    EXPECT_EQ (out.chords[0].start, 0.0);
    EXPECT_EQ (out.chords[0].symbol, "C");        // tagged: keeps its name
    EXPECT_EQ (out.chords[1].symbol, "Am7");      // renamed from A C E G sounding in it
    EXPECT_EQ (out.progressionText, "C | Am7");
    ASSERT_EQ (out.chordNotes.size(), 7u);
    // The third note's start of 0.12 snaps to 0, and its 3.9-beat length snaps to 4.0.
    EXPECT_EQ (out.chordNotes[2].start, 0.0);
    EXPECT_EQ (out.chordNotes[2].length, 4.0);
    ASSERT_EQ (out.melodyNotes.size(), 2u);
    // The melody notes come from the analysis, not the variant, and go out on channel 1.
    EXPECT_EQ (out.melodyNotes[1].channel, 1);
    EXPECT_EQ (out.melodyNotes[1].start, 4.0);
}

TEST (ChordOnlyRender, PopOrUntaggedChordsTakeTheChordMakerRoad)
{
    const auto analysis = analysisOf (2);
    struct Case { const char* style; bool tagged; };
    // " pOP " shows the style test ignores surrounding spaces and letter case. The third case
    // reaches the chord maker only because no chord carries the source-library tag.
    for (const auto& c : { Case { " pOP ", true }, Case { "Pop", true }, Case { "Epic / Trailer", false } })
    {
        HarmonySettings settings;
        settings.style = c.style;
        auto variant = engineVariant();
        if (! c.tagged)
            variant.chords[0].tag = "progression_plan";
        const auto out = renderChordOnlyVariant (analysis, variant, settings);
        ASSERT_TRUE (out.ok) << out.error;
        EXPECT_EQ (out.source, "accomontage2_chord_maker") << c.style;
        EXPECT_EQ (out.renderMode, "Chord only");
        EXPECT_EQ (out.summary, variant.summary);
        EXPECT_EQ (out.detailB, "A4");
        // Symbols are not renamed on this road, so the second chord stays "Am" even though the
        // variant's notes spelled Am7.
        EXPECT_EQ (out.progressionText, "C | Am");
        // Voiced afresh: the variant's own notes are gone.
        ASSERT_FALSE (out.chordNotes.empty());
        EXPECT_FALSE (std::any_of (out.chordNotes.begin(), out.chordNotes.end(),
                                   [] (const VariantNote& n) { return n.pitch == 45; })) << c.style;
        EXPECT_EQ (out.melodyNotes.size(), 2u);
        // Every revoiced note must start on the quarter grid.
        for (const auto& n : out.chordNotes)
            EXPECT_DOUBLE_EQ (n.start, roundToStep (n.start, 0.25));
    }
}

TEST (ChordOnlyRender, DensityGuardAllowsSixteenChordsABar)
{
    struct Case { int bars; int chords; bool ok; };
    // Sixteen chords a bar sets the limit: 4 bars allow 64 chords and reject 65, and 5 bars allow
    // 80 and reject 81.
    for (const auto& c : { Case { 4, 65, false }, Case { 4, 64, true }, Case { 5, 80, true }, Case { 5, 81, false } })
    {
        HarmonyVariant variant;
        variant.name = "Bold";
        for (int i = 0; i < c.chords; ++i)
            variant.chords.push_back (chordAt (i * 0.25, 0.25, i % 2 == 0 ? "C" : "G"));
        const auto out = renderChordOnlyVariant (analysisOf (c.bars), variant, HarmonySettings {});
        EXPECT_EQ (out.ok, c.ok) << c.bars << " bars, " << c.chords << " chords";
        // The quantised chord list is returned whether or not the guard trips.
        EXPECT_EQ (out.chords.size(), static_cast<size_t> (c.chords));
        if (! c.ok)
        {
            // On rejection the result keeps the variant's name but carries no notes at all, melody
            // included.
            EXPECT_EQ (out.error, "Acco produced an implausibly dense chord plan for rendering.");
            EXPECT_EQ (out.name, "Bold");
            EXPECT_EQ (out.source, "accomontage2_chord_maker");
            EXPECT_TRUE (out.chordNotes.empty() && out.bassNotes.empty() && out.melodyNotes.empty());
        }
    }
}
