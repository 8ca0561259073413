/*
 * Tests buildMelodyAnalysis, which takes an imported melody, harmony settings and optional host
 * tempo and meter. It picks the tempo and meter, places each note in a 0-based bar at a 1-based
 * beat, measures the length in beats and whole bars, copies the style choices and detects a key.
 * The key helpers are checked in the order they feed each other: keyNoteWeight weighs each note,
 * keyFitScore scores a 12-slot pitch-class histogram of those weights against a scale, and
 * detectKeys ranks keys with a confidence; here detectBestKey returns the top one.
 */
#include "engine/theory/MelodyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvato;

namespace
{
// Used to show that non-finite tempos, positions and lengths are set aside.
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

// Bar and beat start at values that the analysis must overwrite, so a test that reads them back
// sees the analysis's own placement.
MelodyNote note (int pitch, double start, double length, int velocity = 90)
{
    MelodyNote n;
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    n.bar = -7;          // stale positions that the analysis must replace
    n.beatInBar = 9.0;
    return n;
}

// Sets the melody as loaded with a 4/4 default meter, leaving its tempo fields as ImportedMelody
// sets them.
ImportedMelody melodyOf (std::vector<MelodyNote> notes, int numerator = 4, int denominator = 4)
{
    ImportedMelody m;
    m.loaded = true;
    m.notes = std::move (notes);
    m.numerator = numerator;
    m.denominator = denominator;
    return m;
}

// Notes with their bar positions as the analysis sets them in 4/4.
std::vector<MelodyNote> positioned (std::vector<MelodyNote> notes)
{
    return buildMelodyAnalysis (melodyOf (std::move (notes)), {}).notes;
}
} // namespace

TEST (MelodyAnalysis, TempoComesFromHostThenFileThenManual)
{
    struct Case { HostTempo host; double melodyBpm; const char* melodySource; double manualBpm; double bpm; const char* source; };
    // Order of choice: the host tempo when its flag is set and the value is finite and nonzero,
    // then the melody's tempo when its source is midi_file and the value is finite and nonzero,
    // otherwise the manual tempo. A manual value is raised to at least 40, and a non-finite one
    // gives 40, so 20 becomes 40.
    const Case cases[] = {
        { { 0.0, true }, 96.0, "midi_file", 120.0, 96.0, "midi_file" },
        { { 0.0, false }, 96.0, "midi_file", 120.0, 96.0, "midi_file" },
        { { 0.0, false }, 96.0, "manual", 110.0, 110.0, "manual" },
        { { 132.0, true }, 96.0, "midi_file", 120.0, 132.0, "host" },
        { { 132.0, false }, 96.0, "manual", 120.0, 120.0, "manual" },
        { { 0.0, false }, 96.0, "manual", 20.0, 40.0, "manual" },
        { { 0.0, false }, 0.0, "midi_file", 90.0, 90.0, "manual" },
        // Tempos that are not finite numbers are never used.
        { { notANumber, true }, 96.0, "midi_file", 120.0, 96.0, "midi_file" },
        { { infinity, true }, notANumber, "midi_file", 120.0, 120.0, "manual" },
        { { -infinity, true }, infinity, "midi_file", notANumber, 40.0, "manual" },
        { { 0.0, false }, 96.0, "manual", infinity, 40.0, "manual" },
        { { 0.0, false }, 96.0, "manual", -infinity, 40.0, "manual" },
    };
    for (const auto& c : cases)
    {
        auto melody = melodyOf ({ note (60, 0.0, 1.0) });
        melody.bpm = c.melodyBpm;
        melody.tempoSource = c.melodySource;
        HarmonySettings settings;
        settings.manualBpm = c.manualBpm;
        const auto analysis = buildMelodyAnalysis (melody, settings, c.host);
        EXPECT_EQ (analysis.bpm, c.bpm) << c.host.bpm << " " << c.melodyBpm << " " << c.manualBpm;
        EXPECT_EQ (analysis.tempoSource, c.source) << c.host.bpm << " " << c.melodyBpm << " " << c.manualBpm;
    }
}

TEST (MelodyAnalysis, MeterAndBarPositions)
{
    struct Case { int melodyNum, melodyDen; HostTimeSignature host; int num, den; double barLength; int bar; double beat; };
    // Each case places one note at beat 4.5, and a bar is numerator x 4 / denominator beats. In
    // 3/4 a bar is 3 beats, so 4.5 falls in bar 1 at beat 4.5 - 3 + 1 = 2.5; in 7/16 a bar is 1.75
    // beats, so bar 2 at 4.5 - 3.5 + 1 = 2.0. A set host meter wins when both its parts are at
    // least 1.
    const Case cases[] = {
        { 4, 4, { 3, 4, true }, 3, 4, 3.0, 1, 2.5 },      // the host overrides the melody
        { 4, 4, { 3, 4, false }, 4, 4, 4.0, 1, 1.5 },
        { 4, 4, { 3, 0, true }, 4, 4, 4.0, 1, 1.5 },      // unusable host meter ignored
        { 4, 4, { 0, 4, true }, 4, 4, 4.0, 1, 1.5 },
        { 3, 4, { 0, 4, true }, 3, 4, 3.0, 1, 2.5 },      // a host part below 1 leaves the melody's meter
        // A host meter beyond 1..32 over 1..64 counts as 4/4, whatever the melody's meter.
        { 3, 4, { 1000000, 1, true }, 4, 4, 4.0, 1, 1.5 },
        { 3, 4, { 33, 4, true }, 4, 4, 4.0, 1, 1.5 },
        { 3, 4, { 4, 65, true }, 4, 4, 4.0, 1, 1.5 },
        { 3, 4, { 32, 64, true }, 32, 64, 2.0, 2, 1.5 },  // the bounds themselves are sensible
        { 3, 4, { 1, 1, true }, 1, 1, 4.0, 1, 1.5 },
        { 3, 4, { 7, 12, true }, 7, 12, 7.0 / 3.0, 1, 4.5 - 7.0 / 3.0 + 1.0 },
        { 6, 8, {}, 6, 8, 3.0, 1, 2.5 },
        { 7, 16, {}, 7, 16, 1.75, 2, 2.0 },
        // A melody meter with a part below 1 has no bar length: the analysis uses 4/4.
        { 0, 4, {}, 4, 4, 4.0, 1, 1.5 },
        { -3, 4, {}, 4, 4, 4.0, 1, 1.5 },
        { 4, 0, {}, 4, 4, 4.0, 1, 1.5 },
        { 3, -8, {}, 4, 4, 4.0, 1, 1.5 },
        { 33, 4, {}, 4, 4, 4.0, 1, 1.5 },
        { 2, 128, {}, 4, 4, 4.0, 1, 1.5 },
    };
    for (const auto& c : cases)
    {
        const auto analysis = buildMelodyAnalysis (melodyOf ({ note (60, 4.5, 0.5) }, c.melodyNum, c.melodyDen),
                                                   {}, {}, c.host);
        EXPECT_EQ (analysis.numerator, c.num) << c.melodyNum << "/" << c.melodyDen;
        EXPECT_EQ (analysis.denominator, c.den) << c.melodyNum << "/" << c.melodyDen;
        EXPECT_DOUBLE_EQ (barLengthBeats (analysis.numerator, analysis.denominator), c.barLength);
        ASSERT_EQ (analysis.notes.size(), 1u);
        EXPECT_EQ (analysis.notes[0].bar, c.bar) << c.melodyNum << "/" << c.melodyDen;
        EXPECT_DOUBLE_EQ (analysis.notes[0].beatInBar, c.beat) << c.melodyNum << "/" << c.melodyDen;
        // Whatever the meter, at least one bar is reported.
        EXPECT_GE (analysis.bars, 1);
    }
}

TEST (MelodyAnalysis, BarLengthOfUnusableMetersIsFourBeats)
{
    struct Case { int num, den; double beats; };
    // 2/2 spans 4 beats, and any part at or below zero gives the 4-beat length of 4/4.
    const Case cases[] = { { 4, 4, 4.0 }, { 3, 4, 3.0 }, { 6, 8, 3.0 }, { 7, 16, 1.75 }, { 2, 2, 4.0 },
                           { 0, 4, 4.0 }, { 4, 0, 4.0 }, { -1, 4, 4.0 }, { 4, -4, 4.0 }, { 0, 0, 4.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (barLengthBeats (c.num, c.den), c.beats) << c.num << "/" << c.den;
}

TEST (MelodyAnalysis, AMeterThatWouldGiveMoreThan4096BarsCountsAsFourFour)
{
    // A host's 1/64 would cut a melody of 16,384 beats into 262,144 bars, and the offline harmoniser
    // writes a chord per bar.
    struct Case { double end; int melodyNum, melodyDen; HostTimeSignature host; int num, den, bars; };
    // Each melody runs from beat 0 to c.end. 16,384 beats in 2/4 would make 8,192 bars, so 4/4
    // takes over and gives 16,384 / 4 = 4,096. 256 beats of 1/64 make exactly 4,096 bars and keep
    // that meter, while 256.5 beats would make 4,104, so 4/4 is used, rounding 64.125 up to 65.
    // 4/4 itself stays even past the limit, as 20,000 beats give 5,000 bars.
    const Case cases[] = {
        { 16384.0, 4, 4, { 1, 64, true }, 4, 4, 4096 },
        { 16384.0, 4, 4, { 2, 4, true }, 4, 4, 4096 },
        { 16384.0, 4, 4, { 8, 4, true }, 8, 4, 2048 },
        { 16384.0, 1, 64, {}, 4, 4, 4096 },
        { 256.0, 4, 4, { 1, 64, true }, 1, 64, 4096 },       // exactly 4,096 bars of 1/64
        { 256.5, 4, 4, { 1, 64, true }, 4, 4, 65 },
        { 20000.0, 4, 4, { 3, 4, true }, 4, 4, 5000 },      // longer than any file: 4/4 still
    };
    for (const auto& c : cases)
    {
        const auto analysis = buildMelodyAnalysis (melodyOf ({ note (60, 0.0, 1.0), note (62, c.end - 1.0, 1.0) },
                                                             c.melodyNum, c.melodyDen), {}, {}, c.host);
        EXPECT_EQ (analysis.numerator, c.num) << c.end << " " << c.host.numerator << "/" << c.host.denominator;
        EXPECT_EQ (analysis.denominator, c.den) << c.end << " " << c.host.numerator << "/" << c.host.denominator;
        EXPECT_EQ (analysis.bars, c.bars) << c.end << " " << c.host.numerator << "/" << c.host.denominator;
    }
}

TEST (MelodyAnalysis, SensibleMetersAreOneToThirtyTwoOverOneToSixtyFour)
{
    struct Case { int num, den; bool sensible; };
    // No power-of-two denominator is required: 7/12 passes.
    const Case cases[] = { { 1, 1, true }, { 32, 64, true }, { 4, 4, true }, { 7, 12, true }, { 32, 1, true },
                           { 0, 4, false }, { 33, 4, false }, { 4, 0, false }, { 4, 65, false }, { -1, 4, false },
                           { 1000000, 1, false }, { 4, 1 << 30, false } };
    for (const auto& c : cases)
        EXPECT_EQ (isSensibleMeter (c.num, c.den), c.sensible) << c.num << "/" << c.den;
}

TEST (MelodyAnalysis, LengthIsAtLeastOneBar)
{
    struct Case { std::vector<MelodyNote> notes; double length; int bars; };
    // Length is the latest note end but at least one 4-beat bar, and bars are that length over 4,
    // rounded up: 16.01 beats gives 5 bars. A note whose length is not finite reaches only to its
    // start, so the note at 6.0 with a NaN length makes 6 beats and 2 bars.
    const Case cases[] = {
        { {}, 4.0, 1 },
        { { note (60, 0.0, 1.0) }, 4.0, 1 },
        { { note (60, 0.0, 1.0), note (62, 15.0, 1.0) }, 16.0, 4 },
        { { note (60, 0.0, 1.0), note (62, 15.0, 1.01) }, 16.01, 5 },
        // Notes whose position is not finite neither move nor extend the melody.
        { { note (60, 0.0, 1.0), note (62, notANumber, 1.0), note (64, 4.0, infinity) }, 4.0, 1 },
        { { note (60, infinity, 1.0), note (64, 6.0, notANumber) }, 6.0, 2 },
    };
    for (const auto& c : cases)
    {
        const auto analysis = buildMelodyAnalysis (melodyOf (c.notes), {});
        EXPECT_DOUBLE_EQ (analysis.lengthBeats, c.length) << c.notes.size();
        EXPECT_EQ (analysis.bars, c.bars) << c.notes.size();
    }
}

TEST (MelodyAnalysis, EmptyMelodyIsOneBarOfCMajor)
{
    // Even with no notes at all, the result is one bar of 4 beats and C major with zero
    // confidence.
    const auto analysis = buildMelodyAnalysis ({}, {});
    EXPECT_TRUE (analysis.notes.empty());
    EXPECT_EQ (analysis.bars, 1);
    EXPECT_EQ (analysis.lengthBeats, 4.0);
    EXPECT_EQ (analysis.key.tonic, "C");
    EXPECT_EQ (analysis.key.mode, "major");
    EXPECT_EQ (analysis.key.confidence, 0.0);
}

TEST (MelodyAnalysis, PositionsThatDoNotFitAnIntSaturate)
{
    // A note at 10^12 beats lies far past the int range of bars (the host's 1/64 would give more than
    // 4,096 bars and counts as 4/4).
    const auto analysis = buildMelodyAnalysis (melodyOf ({ note (60, 0.0, 1.0), note (62, 1.0e12, 1.0), note (64, notANumber, 1.0) }),
                                               {}, {}, { 1, 64, true });
    ASSERT_EQ (analysis.notes.size(), 3u);
    // A bar index beyond the int range is clamped to the int maximum, which also becomes the bar
    // count, while a NaN start gets bar 0 at beat 1.
    EXPECT_EQ (analysis.notes[1].bar, std::numeric_limits<int>::max());
    EXPECT_EQ (analysis.notes[2].bar, 0);
    EXPECT_EQ (analysis.notes[2].beatInBar, 1.0);
    EXPECT_EQ (analysis.bars, std::numeric_limits<int>::max());
}

TEST (MelodyAnalysis, CopiesStyleChoicesAndKeyOverride)
{
    struct Case { const char* key; const char* overrideText; const char* tonic; const char* mode; double confidence; };
    // An empty key setting or Auto (Detected) leaves the override empty; any other text is kept as
    // given. resolveKey splits tonic and mode from an override and gives it confidence 1, taking
    // major when no mode is written and keeping the mode's spelling, so Bb  Major  gives Bb and
    // Major. Without an override it yields C major here, with confidence below 1.
    const Case cases[] = {
        { "A minor", "A minor", "A", "minor", 1.0 },
        { "F#", "F#", "F#", "major", 1.0 },
        { "D Dorian", "D Dorian", "D", "Dorian", 1.0 },
        { "Bb  Major ", "Bb  Major ", "Bb", "Major", 1.0 },
        { "Auto (Detected)", "", "C", "major", -1.0 },   // detected: confidence below 1
        { "", "", "C", "major", -1.0 },
    };
    for (const auto& c : cases)
    {
        HarmonySettings settings;
        settings.key = c.key;
        settings.style = "Epic / Trailer";
        settings.complexity = 2;
        settings.outputPattern = 3;
        settings.harmonicRhythm = 1;
        const auto analysis = buildMelodyAnalysis (melodyOf ({ note (60, 0.0, 1.0), note (64, 1.0, 1.0), note (67, 2.0, 1.0) }),
                                                   settings);
        EXPECT_EQ (analysis.keyOverride, c.overrideText) << c.key;
        EXPECT_EQ (analysis.style, "Epic / Trailer");
        EXPECT_EQ (analysis.complexity, 2);
        EXPECT_EQ (analysis.outputPattern, 3);
        EXPECT_EQ (analysis.harmonicRhythm, 1);

        const auto key = resolveKey (analysis);
        EXPECT_EQ (key.tonic, c.tonic) << c.key;
        EXPECT_EQ (key.mode, c.mode) << c.key;
        if (c.confidence >= 0.0)
        {
            EXPECT_EQ (key.confidence, c.confidence) << c.key;
        }
        else
        {
            EXPECT_LT (key.confidence, 1.0) << c.key;
        }
        EXPECT_EQ (analysis.key.tonic, "C") << c.key;   // detection runs whatever the override
    }
}

TEST (KeyDetection, NoteWeights)
{
    struct Case { MelodyNote n; bool last; double weight; };
    auto at = [] (double beat, double length, int velocity)
    {
        auto n = note (60, 0.0, length, velocity);
        n.beatInBar = beat;
        return n;
    };
    // A quarter note weighs 1.0 on beat 2 and 2.25 on beat 1. A very short length and a non-finite
    // length weigh the same 0.25 on beat 2, a short note at 3.04 outweighs one at 2.5, and a NaN
    // beat weighs as beat 2 does.
    const Case cases[] = {
        { at (1.0, 1.0, 90), false, 2.25 },
        { at (2.0, 1.0, 90), false, 1.0 },
        { at (3.0, 1.0, 90), true, 3.5 },
        { at (3.04, 0.1, 90), false, 0.75 },
        { at (2.5, 0.1, 90), false, 0.25 },
        { at (2.0, 1.5, 100), false, 2.6 },
        { at (1.0, 2.0, 127), true, 6.35 },
        { at (2.0, notANumber, 90), false, 0.25 },
        { at (2.0, infinity, 90), false, 0.25 },
        { at (notANumber, 1.0, 90), false, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (keyNoteWeight (c.n, c.last), c.weight, 1e-12) << c.n.beatInBar << " " << c.n.length;
}

TEST (KeyDetection, TriadExampleTiesCAndGMajor)
{
    // C4, E4, G4 as quarter notes on beats 1, 2 and 3 of one 4/4 bar: weights C 2.25, E 1.0, G 3.5.
    const auto notes = positioned ({ note (60, 0.0, 1.0), note (64, 1.0, 1.0), note (67, 2.0, 1.0) });
    // The histogram is filled by hand so that keyFitScore is checked apart from note placement. C
    // major scores the in-scale total 6.75 + 0.7 x tonic 2.25 + 0.25 x fifth 3.5 = 9.2, and G
    // major 6.75 + 0.7 x 3.5 + 0 for the absent D, which is also 9.2.
    std::array<double, 12> h {};
    h[0] = 2.25;
    h[4] = 1.0;
    h[7] = 3.5;
    EXPECT_NEAR (keyFitScore (h, 0, majorScaleIntervals), 9.2, 1e-12);
    EXPECT_NEAR (keyFitScore (h, 7, majorScaleIntervals), 9.2, 1e-12);
    EXPECT_NEAR (keyFitScore (h, 4, minorScaleIntervals), 7.45, 1e-12);
    EXPECT_NEAR (keyFitScore (h, 19, majorScaleIntervals), 9.2, 1e-12);   // tonic reduced

    const auto keys = detectKeys (notes, 5);
    struct Expected { const char* tonic; const char* mode; double score; double confidence; };
    // The tie leaves C major ahead of G major. Confidence is the gap to the next key divided by
    // the key's own score, so G major gets (9.2 - 7.75) / 9.2 and a tie gives 0; the fifth entry's
    // confidence is not checked.
    const Expected expected[] = {
        { "C", "major", 9.2, 0.0 },
        { "G", "major", 9.2, (9.2 - 7.75) / 9.2 },
        { "C", "minor", 7.75, 0.0 },
        { "G", "minor", 7.75, (7.75 - 7.45) / 7.75 },
        { "E", "minor", 7.45, -1.0 },
    };
    ASSERT_EQ (keys.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (keys[i].tonic, expected[i].tonic) << i;
        EXPECT_EQ (keys[i].mode, expected[i].mode) << i;
        EXPECT_NEAR (keys[i].score, expected[i].score, 1e-9) << i;
        if (expected[i].confidence >= 0.0)
        {
            EXPECT_NEAR (keys[i].confidence, expected[i].confidence, 1e-9) << i;
        }
    }

    const auto best = detectBestKey (notes);
    EXPECT_EQ (best.tonic, "C");
    EXPECT_EQ (best.mode, "major");
    EXPECT_EQ (best.confidence, 0.0);
}

TEST (KeyDetection, MajorAndMinorMelodies)
{
    struct Case { const char* name; std::vector<int> pitches; const char* tonic; const char* mode; };
    // Each case becomes quarter notes from beat 0; the key must match and the confidence must stay
    // within 0..0.99.
    const Case cases[] = {
        { "C major scale to the tonic", { 60, 62, 64, 65, 67, 69, 71, 72 }, "C", "major" },
        { "G major with F#", { 67, 71, 74, 72, 71, 69, 66, 67 }, "G", "major" },
        { "Eb major", { 63, 67, 70, 68, 67, 65, 62, 63 }, "Eb", "major" },
        { "A natural minor", { 69, 72, 76, 74, 72, 71, 69, 69 }, "A", "minor" },
        { "D minor with Bb", { 62, 65, 69, 70, 69, 67, 65, 62 }, "D", "minor" },
        { "F# minor", { 66, 69, 73, 71, 69, 68, 66, 66 }, "F#", "minor" },
    };
    for (const auto& c : cases)
    {
        std::vector<MelodyNote> notes;
        for (std::size_t i = 0; i < c.pitches.size(); ++i)
            notes.push_back (note (c.pitches[i], static_cast<double> (i), 1.0));
        const auto analysis = buildMelodyAnalysis (melodyOf (notes), {});
        EXPECT_EQ (analysis.key.tonic, c.tonic) << c.name;
        EXPECT_EQ (analysis.key.mode, c.mode) << c.name;
        EXPECT_GE (analysis.key.confidence, 0.0) << c.name;
        EXPECT_LE (analysis.key.confidence, 0.99) << c.name;
    }
}

TEST (KeyDetection, MeterOfTheAnalysisDecidesTheAccents)
{
    // The D at beat 4 of a 4/4 bar starts a bar in 3/4, and the following A and E move with it:
    // 4/4 weighs A 2.25 + 1.75, D 1.0, E 2.5; 3/4 weighs A 2.25 + 0.5, D 2.25, E 3.0 (beat 3, last).
    const auto melody = melodyOf ({ note (69, 0.0, 1.0), note (62, 3.0, 1.0), note (69, 4.0, 0.5), note (64, 5.0, 0.5) });
    const auto inFour = buildMelodyAnalysis (melody, {});
    const auto inThree = buildMelodyAnalysis (melody, {}, {}, { 3, 4, true });
    EXPECT_EQ (inFour.notes[1].beatInBar, 4.0);
    EXPECT_EQ (inThree.notes[1].beatInBar, 1.0);

    // A major scores 7.5 + 0.7 x 4.0 + 0.25 x 2.5 in 4/4 and 8.0 + 0.7 x 2.75 + 0.25 x 3.0 in 3/4;
    // D major, second in 3/4, 8.0 + 0.7 x 2.25 + 0.25 x 2.75.
    const auto fourKeys = detectKeys (inFour.notes, 3);
    const auto threeKeys = detectKeys (inThree.notes, 3);
    EXPECT_EQ (fourKeys[0].tonic, "A");
    EXPECT_NEAR (fourKeys[0].score, 10.925, 1e-12);
    EXPECT_EQ (threeKeys[0].tonic, "A");
    EXPECT_NEAR (threeKeys[0].score, 10.675, 1e-12);
    EXPECT_EQ (threeKeys[2].tonic, "D");
    EXPECT_NEAR (threeKeys[2].score, 10.2625, 1e-12);
}

TEST (KeyDetection, CountLimitsAndConfidenceBounds)
{
    const auto notes = positioned ({ note (60, 0.0, 1.0), note (64, 1.0, 1.0), note (67, 2.0, 1.0), note (72, 3.0, 2.0) });
    struct Case { int count; std::size_t size; };
    // The count is clamped to 0..24, one entry per tonic and mode, and an empty note list gives no
    // keys for any count.
    const Case cases[] = { { 1, 1 }, { 8, 8 }, { 24, 24 }, { 30, 24 }, { 0, 0 }, { -3, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (detectKeys (notes, c.count).size(), c.size) << c.count;

    EXPECT_TRUE (detectKeys ({}, 8).empty());

    // Over all 24 keys the scores never rise, and confidence stays within 0..0.99, at 0 wherever
    // the score is at most 0.
    const auto all = detectKeys (notes, 24);
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_GE (all[i - 1].score, all[i].score);
        }
        if (all[i].score <= 0.0)
        {
            EXPECT_EQ (all[i].confidence, 0.0) << i;
        }
        EXPECT_GE (all[i].confidence, 0.0);
        EXPECT_LE (all[i].confidence, 0.99);
    }

    // The last of all 24 has nothing below it: with a positive score its confidence is the cap.
    std::vector<MelodyNote> chromatic;
    for (int i = 0; i < 12; ++i)
        chromatic.push_back (note (60 + i, 0.5 + i, 0.5));
    const auto ranked = detectKeys (positioned (chromatic), 24);
    ASSERT_EQ (ranked.size(), 24u);
    ASSERT_GT (ranked.back().score, 0.0);
    EXPECT_EQ (ranked.back().confidence, 0.99);
    EXPECT_LT (ranked.front().confidence, 0.99);
}

TEST (KeyDetection, SingleNoteGivesNonPositiveScoresConfidenceZero)
{
    // A lone C# ranks C# major first; the last key scores below zero, so its confidence is 0.
    const auto keys = detectKeys (positioned ({ note (61, 0.5, 0.5) }), 24);
    ASSERT_EQ (keys.size(), 24u);
    EXPECT_EQ (keys.front().tonic, "C#");
    EXPECT_EQ (keys.front().mode, "major");
    EXPECT_LT (keys.back().score, 0.0);
    EXPECT_EQ (keys.back().confidence, 0.0);
}

TEST (KeyDetection, OverflowingWeightsStillRankAllKeys)
{
    // Enormous lengths overflow the histogram of C and G to infinity, so keys that hold one of them
    // and not the other score "not a number". The ranking must stay well-defined and put them last.
    const auto keys = detectKeys (positioned ({ note (60, 0.0, 1.0e308), note (72, 0.0, 1.0e308),
                                                note (67, 0.0, 1.0e308), note (79, 0.0, 1.0e308),
                                                note (64, 1.0, 1.0) }),
                                  24);
    ASSERT_EQ (keys.size(), 24u);
    // seenNaN turns true at the first NaN score, so any numeric score after it fails, and the
    // numeric scores before it must not rise.
    auto seenNaN = false;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_GE (keys[i].confidence, 0.0) << i;
        EXPECT_LE (keys[i].confidence, 0.99) << i;
        if (std::isnan (keys[i].score))
        {
            seenNaN = true;
            continue;
        }
        EXPECT_FALSE (seenNaN) << "a number ranked after a NaN score at " << i;
        if (i > 0)
        {
            EXPECT_GE (keys[i - 1].score, keys[i].score) << i;
        }
    }
    EXPECT_TRUE (seenNaN);
}

TEST (KeyDetection, LastNotePullsTowardsItsTonic)
{
    // The same notes ending on A instead of C: the relative minor takes over.
    const std::vector<int> endOnC { 69, 64, 69, 72, 71, 69, 71, 72 };
    const std::vector<int> endOnA { 72, 64, 72, 69, 71, 72, 71, 69 };
    auto keyOf = [] (const std::vector<int>& pitches)
    {
        std::vector<MelodyNote> notes;
        for (std::size_t i = 0; i < pitches.size(); ++i)
            notes.push_back (note (pitches[i], 0.5 + static_cast<double> (i), 0.5));
        return detectBestKey (positioned (notes));
    };
    EXPECT_EQ (keyOf (endOnC).tonic, "C");
    EXPECT_EQ (keyOf (endOnA).tonic, "A");
    EXPECT_EQ (keyOf (endOnA).mode, "minor");
}
