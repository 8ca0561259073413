/*
 * Tests harmony rendering, which turns a chord plan into notes in several stages.
 * chordTonesForRendering adds intervals to each chord according to complexity, style and tag.
 * buildVoicingCandidates and voicingCost then choose a voicing near the last sounding chord, and
 * findRepeatedChordRun or the indexed RepeatedRunFinder let repeated passages reuse earlier
 * voicings. renderHarmonyPlan writes the voiced chords out in one of five output patterns, drawing
 * velocity and timing variation from a RenderRandom seeded by renderSeed, one draw per note in
 * writer order. Failures come back as variants with ok set to false and an error message.
 */
#include "engine/render/ChordRenderer.h"
#include "tests/engine/render/NoteChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace corvato;

namespace
{
// Sets the bass equal to the root, so a chord is a slash chord only when a test changes bass
// afterwards.
ChordEvent chord (const char* symbol, int root, std::vector<int> pcs, double start, double length,
                  const char* function = "tonic", const char* roman = "", const char* tag = "balanced")
{
    ChordEvent c;
    c.symbol = symbol;
    c.root = root;
    c.bass = root;
    c.pitchClasses = std::move (pcs);
    c.start = start;
    c.length = length;
    c.function = function;
    c.roman = roman;
    c.tag = tag;
    return c;
}

ChordEvent cMajor (double start = 0.0, double length = 4.0) { return chord ("C", 0, { 0, 4, 7 }, start, length); }
ChordEvent fMajor (double start = 0.0, double length = 4.0) { return chord ("F", 5, { 5, 9, 0 }, start, length, "subdominant", "IV"); }
ChordEvent gMajor (double start = 0.0, double length = 4.0) { return chord ("G", 7, { 7, 11, 2 }, start, length, "dominant", "V"); }
ChordEvent aMinor (double start = 0.0, double length = 4.0) { return chord ("Am", 9, { 9, 0, 4 }, start, length, "tonic_relative", "vi"); }

// Writes one note per beat at pitch 72, with bars rounded up to whole groups of four beats and
// never fewer than one. For example, 5 notes give 2 bars and 8 beats.
MelodyAnalysis melodyOf (int noteCount, double bpm = 120.0)
{
    MelodyAnalysis a;
    a.bpm = bpm;
    for (int i = 0; i < noteCount; ++i)
        a.notes.push_back ({ 72, (double) i, 1.0, 90, i / 4, 1.0 + i % 4 });
    a.bars = std::max (1, (noteCount + 3) / 4);
    a.lengthBeats = 4.0 * a.bars;
    return a;
}

// Complexity 0 with "Pop" leaves plain triads unchanged, and a strum of 0 starts block-chord notes
// together. Under these settings velocities stay fixed at 92 for chords and 88 for bass.
HarmonySettings plainSettings (int pattern)
{
    HarmonySettings s;
    s.complexity = 0;
    s.style = "Pop";
    s.outputPattern = pattern;
    s.strumMs = 0;
    return s;
}

using notechecks::pitchesOf;
} // namespace

TEST (RenderRandom, StepsAFortyEightBitGeneratorFromTheWrappedSeed)
{
    // The seed is 31 times the first argument, plus a constant, plus the second argument, plus the
    // third.
    EXPECT_EQ (renderSeed (8, 20, 0), 31u * 8 + 659921 + 20);
    // The third argument is reduced mod 2^31 first, so 2^31 + 5 acts as 5.
    EXPECT_EQ (renderSeed (4, 8, (1ull << 31) + 5), 31u * 4 + 659921 + 8 + 5);   // seed taken mod 2^31
    // A sum past 2^31 - 1 wraps to a negative value, which is sign-extended.
    const auto wrapped = renderSeed (0, 0, (1ull << 31) - 1);
    // Adding 2^31 - 1 pushes the sum past the int range; the negative result is sign-extended into
    // 64 bits, which sets the upper 32 bits.
    EXPECT_EQ (wrapped, 0xffffffff00000000ull | (659921u + 0x7fffffffu));

    RenderRandom random (1);
    // The first output equals one 48-bit step from state 1, with the low 16 bits dropped.
    EXPECT_EQ (random.next(), (std::uint32_t) ((25214903917ull + 11) >> 16));
    RenderRandom fromNegative (wrapped);
    // Even a sign-extended seed leaves a state below 2^48.
    EXPECT_LT (fromNegative.getState(), 1ull << 48);
}

TEST (ChordRenderer, PadVelocitiesFollowTheSeededGenerator)
{
    auto settings = plainSettings (3);
    settings.humanizeVelocityRange = 12;
    const std::vector<ChordEvent> plan { cMajor (0), fMajor (4), gMajor (8), aMinor (12) };

    const auto variant = renderHarmonyPlan (melodyOf (8), plan, settings, "offline");
    ASSERT_TRUE (variant.ok);
    ASSERT_EQ (variant.chordNotes.size(), 12u);
    // These velocities are fixed by the seed and the order of draws; only the first nine are
    // checked.
    const int expected[] = { 63, 71, 78, 67, 81, 74, 80, 78, 82 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (variant.chordNotes[(size_t) i].velocity, expected[i]) << i;
    // The pad pattern voices C, F, G and Am as the cost model picks them, each within the 53–67
    // band.
    EXPECT_EQ (pitchesOf (variant.chordNotes), (std::vector<int> { 60, 64, 67, 53, 57, 60, 55, 59, 62, 57, 60, 64 }));
}

TEST (ChordRenderer, HumanisationStaysInRangeAndLeavesUnvariedNotesAlone)
{
    const std::vector<ChordEvent> plan { cMajor (0), gMajor (4), aMinor (8), fMajor (12) };
    auto settings = plainSettings (4);
    const auto plain = renderHarmonyPlan (melodyOf (8), plan, settings, "offline");
    for (const auto& n : plain.chordNotes)
        EXPECT_EQ (n.velocity, 92);
    for (const auto& n : plain.bassNotes)
        EXPECT_EQ (n.velocity, 88);

    settings.humanizeVelocityRange = 12;
    settings.humanizeTimingMs = 30;
    const auto varied = renderHarmonyPlan (melodyOf (8), plan, settings, "offline");
    ASSERT_EQ (varied.chordNotes.size(), plain.chordNotes.size());
    bool anyMoved = false;
    for (std::size_t i = 0; i < varied.chordNotes.size(); ++i)
    {
        // A range of 12 moves the base velocity of 92 by at most 12 either way.
        EXPECT_GE (varied.chordNotes[i].velocity, 80);
        EXPECT_LE (varied.chordNotes[i].velocity, 104);
        EXPECT_GE (varied.chordNotes[i].start, 0.0);   // the first chord's early notes are held at 0
        // At 120 bpm a beat lasts 500 ms, so a 30 ms shift is at most 0.06 beats.
        EXPECT_NEAR (varied.chordNotes[i].start, plain.chordNotes[i].start, 30.0 / 500.0 + 1e-12);
        anyMoved = anyMoved || varied.chordNotes[i].start != plain.chordNotes[i].start;
    }
    EXPECT_TRUE (anyMoved);
    EXPECT_EQ (varied.melodyNotes.size(), 8u);
    EXPECT_EQ (varied.melodyNotes[3].start, 3.0);   // the melody is never humanised

    // Extreme ranges are kept within MIDI velocities.
    settings.humanizeVelocityRange = 1000000;
    // Even an absurd range is clamped to MIDI velocities 1 to 127.
    for (const auto& n : renderHarmonyPlan (melodyOf (8), plan, settings, "offline").chordNotes)
    {
        EXPECT_GE (n.velocity, 1);
        EXPECT_LE (n.velocity, 127);
    }
}

TEST (ChordTones, AddedIntervalsByComplexityStyleAndTag)
{
    struct Case { ChordEvent chord; int complexity; const char* style; std::vector<int> tones; };
    const auto gPlan = chord ("G", 7, { 7, 11, 2 }, 0, 4, "dominant", "V", "progression_plan");
    // Results are compared as exact lists, so order matters. Pop at complexity 1 appends one
    // seventh to the chord's own order: 11 after a major triad, 5 after G as V, 10 when the roman
    // is V or a colour degree, and 7 after a minor triad. The richer styles return sorted lists
    // with duplicates. C7#9 holds both 3 and 4, and because 4 is present it is not treated as
    // minor, so it gains 11. Plan-tagged chords gain nothing under pop, while epic and ballad
    // styles double each of their tones in place.
    const Case cases[] = {
        { cMajor(), 0, "Pop", { 0, 4, 7 } },
        { cMajor(), 1, "Pop", { 0, 4, 7, 11 } },
        { gMajor(), 1, "Pop", { 7, 11, 2, 5 } },
        { chord ("C", 0, { 0, 4, 7 }, 0, 4, "tonic", "V"), 1, "Pop", { 0, 4, 7, 10 } },
        { aMinor(), 1, "Pop", { 9, 0, 4, 7 } },
        { chord ("Cmaj7", 0, { 0, 4, 7, 11 }, 0, 4), 1, "Pop", { 0, 4, 7, 11 } },
        { cMajor(), 1, "Epic / Trailer", { 0, 0, 2, 4, 7, 7, 11 } },
        { cMajor(), 2, "Pop", { 0, 2, 4, 7, 7, 9, 11 } },
        { cMajor(), 0, "Slow ballad", { 0, 0, 2, 4, 7 } },
        { cMajor(), 0, "jazz", { 0, 2, 4, 7, 7, 9 } },
        { chord ("C", 0, { 0, 4, 7 }, 0, 4, "colour", "bVII"), 1, "Pop", { 0, 4, 7, 10 } },
        { chord ("C", 0, { 0, 4, 7 }, 0, 4, "colour", "v"), 1, "Pop", { 0, 4, 7, 10 } },
        { chord ("C7#9", 0, { 0, 3, 4, 7 }, 0, 4, "tonic"), 1, "Pop", { 0, 3, 4, 7, 11 } },   // a third of 4 is no minor
        { cMajor(), 2, "Dark", { 0, 0, 2, 4, 7, 7, 9, 11 } },
        { gPlan, 2, " pop ", { 7, 11, 2 } },
        { gPlan, 0, "Epic / Trailer", { 7, 7, 11, 11, 2, 2 } },
        { chord ("Am", 9, { 9, 0, 4 }, 0, 4, "tonic", "vi", "progression_plan"), 0, "Ballad", { 9, 9, 0, 0, 4, 4 } },
        { chord ("N.C.", 0, {}, 0, 4), 2, "Epic", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chordTonesForRendering (c.chord, c.complexity, RenderStyleFlags::fromStyle (c.style)), c.tones)
            << c.chord.symbol << " " << c.complexity << " " << c.style;
}

TEST (ChordVoicing, CandidatesKeepTheMiddleRegister)
{
    const auto pop = RenderStyleFlags::fromStyle ("Pop");
    // Only candidates whose mean pitch falls in the middle band survive. For C, the mean of 63.67
    // passes while 51.67 and 75.67 fail; Edim keeps two candidates, with means 55 and 67.
    const std::pair<ChordEvent, std::vector<Voicing>> cases[] = {
        { cMajor(), { { 60, 64, 67 } } },   // 48 52 55 and 72 76 79 lie outside the mean range
        { fMajor(), { { 53, 57, 60 } } },
        { gMajor(), { { 55, 59, 62 } } },
        { aMinor(), { { 57, 60, 64 } } },
        { chord ("Edim", 4, { 4, 7, 10 }, 0, 4), { { 52, 55, 58 }, { 64, 67, 70 } } },   // means 55 and 67 both pass
    };
    for (const auto& [c, voicings] : cases)
        EXPECT_EQ (buildVoicingCandidates (c, 0, pop), voicings) << c.symbol;

    // Seven tones cannot fit: the fallback stacks from root + 48 without a range test.
    EXPECT_EQ (sortTonesByInterval ({ { 11, 11 }, { 0, 0 }, { 7, 7 }, { 2, 2 }, { 0, 0 }, { 4, 4 }, { 7, 7 } }),
               (std::vector<int> { 0, 0, 2, 4, 7, 7, 11 }));
    // Each tone is stacked strictly above the previous pitch: 0→36, the second 0→48, then 2→50,
    // 4→52, 7→55, the second 7→67, and 11→71.
    EXPECT_EQ (stackPitchClasses ({ 0, 0, 2, 4, 7, 7, 11 }, 0, 36), (Voicing { 36, 48, 50, 52, 55, 67, 71 }));
    const auto epic = buildVoicingCandidates (cMajor(), 1, RenderStyleFlags::fromStyle ("Epic / Trailer"));
    // The epic C at complexity 1 has seven tones, so it takes the fallback: stacked from root 0
    // plus 48.
    EXPECT_EQ (epic, (std::vector<Voicing> { { 48, 60, 62, 64, 67, 79, 83 } }));

    // Pitch classes are read as given; an out-of-range root is taken as its pitch class.
    auto odd = cMajor();
    // A root of 480 could push a fallback stack past MIDI's top, so every pitch is checked against
    // 127.
    odd.root = 12 * 40;
    for (const auto& v : buildVoicingCandidates (odd, 2, RenderStyleFlags::fromStyle ("epic")))
        for (auto p : v)
            EXPECT_LE (p, 127);
}

TEST (ChordVoicing, CostOfACandidate)
{
    struct Case { Voicing candidate; std::optional<Voicing> previous; double cost; };
    // With no previous voicing the cost is 0.75 times the distance of the mean from 60: 3.67 ×
    // 0.75 = 2.75.
    const Case cases[] = {
        { { 60, 64, 67 }, std::nullopt, 2.75 },                  // mean 63.67 only
        { { 60, 64, 67 }, Voicing {}, 2.75 },                    // an empty previous counts as none
        { { 55, 59, 62 }, Voicing { 64, 67, 72 }, 54.45 },       // 1 + 24.3 + 3.15 + 2 + drop 4 x 6
        { { 57, 60, 64 }, Voicing { 60, 64, 67 }, 12.2333333333 },   // a drop of 3.33 pays 4 x 0.33
        { { 64, 67, 70 }, Voicing { 57, 60, 63 }, 28.0 },        // rising: no drop penalty
        { { 52, 55, 58, 62 }, Voicing { 60, 64, 67 }, 45.3041666667 },   // voices paired up to the shorter
    };
    for (const auto& c : cases)
        EXPECT_NEAR (voicingCost (c.candidate, c.previous ? &*c.previous : nullptr, 60.0), c.cost, 1e-9)
            << joinIntsWithCommas (c.candidate);
}

TEST (ChordRenderer, VoicingFollowsTheLatestSoundingChord)
{
    const auto adim = chord ("Adim", 9, { 9, 0, 3 }, 0, 4);
    const auto edim = chord ("Edim", 4, { 4, 7, 10 }, 4, 4);
    const auto settings = plainSettings (3);

    // After 57 60 63 both Edim voicings cost 28: the first one stays.
    auto variant = renderHarmonyPlan (melodyOf (8), { adim, edim }, settings, "offline");
    // Adim settles at 57 60 63, then Edim keeps the first of its two equally costed candidates.
    EXPECT_EQ (pitchesOf (variant.chordNotes), (std::vector<int> { 57, 60, 63, 52, 55, 58 }));

    // A chord without tones between them is passed over: Edim moves from 60 64 67, not from nothing.
    variant = renderHarmonyPlan (melodyOf (8), { cMajor (0), chord ("N.C.", 0, {}, 4, 4), chord ("Edim", 4, { 4, 7, 10 }, 8, 4) },
                                 settings, "offline");
    // Without the skip, Edim would be costed against nothing and land on 52 55 58.
    EXPECT_EQ (pitchesOf (variant.chordNotes), (std::vector<int> { 60, 64, 67, 64, 67, 70 }));
}

TEST (ChordVoicing, RepeatedPassagesReuseEarlierVoicings)
{
    const auto a = cMajor(), b = gMajor(), c = aMinor(), f = fMajor();
    // These variants test which chords count as equal: a length 0.001 longer breaks equality, one
    // 0.0009 longer does not, and a different bass always does.
    auto longer = b, nearlyLonger = b, slash = b;
    longer.length = 4.001;
    nearlyLonger.length = 4.0009;
    slash.bass = 2;   // G/D

    struct Case { std::vector<ChordEvent> plan; int index; std::optional<std::pair<int, int>> run; };
    // At index 2 of A B A B, the chords from 2 onward repeat those from 0, giving start 0 and
    // length 2. At index 1 the B has no earlier match, so there is no run.
    const Case cases[] = {
        { { a, b, a, b }, 1, std::nullopt },
        { { a, b, a, b }, 2, std::pair { 0, 2 } },
        { { a, b, c, a, b, c }, 3, std::pair { 0, 3 } },
        { { a, a }, 1, std::nullopt },                        // a run of one is no run
        { { a, b, c, a, b, f, a, b }, 6, std::pair { 0, 2 } },   // equally long runs: the earliest start
        { { a, b, a, longer }, 2, std::nullopt },             // lengths 0.001 apart differ
        { { a, b, a, nearlyLonger }, 2, std::pair { 0, 2 } },
        { { a, b, a, slash }, 2, std::nullopt },              // another bass is another harmony
    };
    for (const auto& t : cases)
    {
        const auto run = findRepeatedChordRun (t.plan, t.index);
        // Both searches must give the same answer for every case.
        const auto indexed = RepeatedRunFinder (t.plan).find (t.index);
        ASSERT_EQ (run.has_value(), t.run.has_value()) << joinChordSymbols (t.plan) << " @" << t.index;
        ASSERT_EQ (indexed.has_value(), t.run.has_value()) << joinChordSymbols (t.plan) << " @" << t.index;
        if (t.run)
        {
            EXPECT_EQ (std::pair (run->start, run->length), *t.run) << joinChordSymbols (t.plan);
            EXPECT_EQ (std::pair (indexed->start, indexed->length), *t.run) << joinChordSymbols (t.plan);
        }
    }

    // The indexed search answers as the plain one on random plans with many repeats.
    std::mt19937 rng (5);
    const ChordEvent pool[] = { a, b, c, longer, slash };
    // Even trials draw only from C and G, which makes repeats dense; odd trials add the near-equal
    // long and slash variants. Plans run from 2 to 61 chords.
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<ChordEvent> plan;
        const auto size = 2 + (int) (rng() % 60);
        for (int i = 0; i < size; ++i)
            plan.push_back (pool[rng() % (trial % 2 == 0 ? 2 : 5)]);
        const RepeatedRunFinder finder (plan);
        // Index 0 is skipped because no earlier chord exists to repeat.
        for (int i = 1; i < size; ++i)
        {
            const auto plainRun = findRepeatedChordRun (plan, i);
            const auto indexedRun = finder.find (i);
            ASSERT_EQ (plainRun.has_value(), indexedRun.has_value()) << trial << " " << i;
            if (plainRun)
            {
                EXPECT_EQ (plainRun->start, indexedRun->start);
                EXPECT_EQ (plainRun->length, indexedRun->length);
            }
        }
    }

    // Rendering: A B A B voices chords 2 and 3 exactly as 0 and 1. Costed after 60 64 67, the
    // second Edim would move up to 64 67 70; the reused one keeps 52 55 58.
    const auto edim = [] (double start) { return chord ("Edim", 4, { 4, 7, 10 }, start, 4); };
    const auto variant = renderHarmonyPlan (melodyOf (16), { edim (0), cMajor (4), edim (8), cMajor (12) },
                                            plainSettings (0), "offline");
    EXPECT_EQ (pitchesOf (variant.chordNotes), (std::vector<int> { 52, 55, 58, 60, 64, 67, 52, 55, 58, 60, 64, 67 }));
}

TEST (ChordRenderer, OutputPatterns)
{
    const auto cmaj7 = [] (double start, double length) { return chord ("Cmaj7", 0, { 0, 4, 7, 11 }, start, length); };
    struct Case
    {
        const char* name;
        int pattern;
        double bpm;
        int strumMs;
        ChordEvent chord;
        std::vector<int> pitches;
        std::vector<double> starts, lengths;
        std::vector<int> bass;   // pitches of the bass notes
    };
    // Block and bass-and-chords lengths are 0.92 of the chord, pads 0.98, arpeggio notes 0.95 of
    // the step and broken tones 0.45, all cut at the chord's end. Broken tones start 0.5 beats
    // after the bass and each is played once, so a 4-beat chord ends its tones at beat 6. At 20 ms
    // per strum step, 120 bpm gives 0.04 beats per step, and 1/3000 beat is what 20 ms gives at 1
    // bpm. The shortest block is 0.0625 beats, since 0.92 × 0.05 falls below it. The B bass is 11
    // + 36 = 47.
    const Case cases[] = {
        // Arpeggio: steps of half a beat from 110 bpm, else a beat; it walks up and turns on the top pitch.
        { "arpeggio 120", 2, 120, 0, cMajor (0, 2), { 60, 64, 67, 67 }, { 0, 0.5, 1, 1.5 }, { 0.475, 0.475, 0.475, 0.475 }, {} },
        { "arpeggio 100", 2, 100, 0, cMajor (0, 2), { 60, 64 }, { 0, 1 }, { 0.95, 0.95 }, {} },
        { "arpeggio 110", 2, 110, 0, cMajor (0, 1), { 60, 64 }, { 0, 0.5 }, { 0.475, 0.475 }, {} },
        { "arpeggio cut at the end", 2, 120, 0, cMajor (0, 1.2), { 60, 64, 67 }, { 0, 0.5, 1 }, { 0.475, 0.475, 0.2 }, {} },
        { "arpeggio walk", 2, 120, 0, cMajor (0, 6), { 60, 64, 67, 67, 64, 60, 60, 64, 67, 67, 64, 60 },
          { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5 }, std::vector<double> (12, 0.475), {} },
        { "arpeggio too short", 2, 120, 0, cMajor (0, 0.001), {}, {}, {}, {} },
        // Broken piano: bass first, then one tone every half beat while the chord lasts.
        { "broken 4 beats", 1, 120, 0, cmaj7 (4, 4), { 60, 64, 67, 71 }, { 4.5, 5, 5.5, 6 }, { 0.45, 0.45, 0.45, 0.45 }, { 36 } },
        { "broken 1 beat", 1, 120, 0, cmaj7 (4, 1), { 60 }, { 4.5 }, { 0.45 }, { 36 } },
        { "broken cut at the end", 1, 120, 0, cmaj7 (4, 0.8), { 60 }, { 4.5 }, { 0.3 }, { 36 } },
        { "broken bass only", 1, 120, 0, cmaj7 (4, 0.4), {}, {}, {}, { 36 } },
        // Block chords strum lowest first; pads hold longer; bass + chords adds the bass.
        { "block strum", 0, 120, 20, cMajor (0, 4), { 60, 64, 67 }, { 0, 0.04, 0.08 }, { 3.68, 3.68, 3.68 }, {} },
        { "block strum without tempo", 0, 0, 20, cMajor (0, 4), { 60, 64, 67 }, { 0, 1 / 3000.0, 2 / 3000.0 }, { 3.68, 3.68, 3.68 }, {} },
        { "block shortest", 0, 120, 0, cMajor (0, 0.05), { 60, 64, 67 }, { 0, 0, 0 }, { 0.0625, 0.0625, 0.0625 }, {} },
        { "pad", 3, 120, 0, cMajor (0, 4), { 60, 64, 67 }, { 0, 0, 0 }, { 3.92, 3.92, 3.92 }, {} },
        { "bass + chords", 4, 120, 0, chord ("B", 11, { 11, 3, 6 }, 0, 4), { 59, 63, 66 }, { 0, 0, 0 }, { 3.68, 3.68, 3.68 }, { 47 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = plainSettings (c.pattern);
        settings.strumMs = c.strumMs;
        const auto variant = renderHarmonyPlan (melodyOf (4, c.bpm), { c.chord }, settings, "offline");
        // A render counts as ok exactly when it produces at least one chord or bass note.
        EXPECT_EQ (variant.ok, ! c.pitches.empty() || ! c.bass.empty());
        EXPECT_EQ (pitchesOf (variant.chordNotes), c.pitches);
        ASSERT_EQ (variant.chordNotes.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i)
        {
            EXPECT_NEAR (variant.chordNotes[i].start, c.starts[i], 1e-12) << i;
            EXPECT_NEAR (variant.chordNotes[i].length, c.lengths[i], 1e-12) << i;
        }
        EXPECT_EQ (pitchesOf (variant.bassNotes), c.bass);
        for (const auto& n : variant.bassNotes)
        {
            EXPECT_DOUBLE_EQ (n.start, c.chord.start);
            // Bass notes start with the chord and last 0.95 of it.
            EXPECT_DOUBLE_EQ (n.length, 0.95 * c.chord.length);
        }
    }
}

TEST (ChordRenderer, EachNoteTakesTheNextDrawsInWriterOrder)
{
    // The notes of one C major chord (60 64 67, beats 4 to 8 at 120 bpm) in the order the writers
    // produce them: 'b' a bass note, 'c' a chord note, with its velocity before variation.
    struct Case { int pattern; int timingMs; std::vector<std::pair<char, int>> notes; };
    // Base velocities differ by pattern: block 92, broken 86 with an 88 bass, arpeggio 84, pad 72,
    // and bass-and-chords 92 with an 88 bass written after the chord notes.
    const Case cases[] = {
        { 0, 0, { { 'c', 92 }, { 'c', 92 }, { 'c', 92 } } },
        { 1, 0, { { 'b', 88 }, { 'c', 86 }, { 'c', 86 }, { 'c', 86 } } },
        { 2, 0, std::vector<std::pair<char, int>> (8, { 'c', 84 }) },
        { 3, 0, { { 'c', 72 }, { 'c', 72 }, { 'c', 72 } } },
        { 4, 0, { { 'c', 92 }, { 'c', 92 }, { 'c', 92 }, { 'b', 88 } } },
        { 4, 15, { { 'c', 92 }, { 'c', 92 }, { 'c', 92 }, { 'b', 88 } } },   // timing draws first, then velocity
    };
    const auto analysis = melodyOf (5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pattern " + std::to_string (c.pattern) + " timing " + std::to_string (c.timingMs));
        auto settings = plainSettings (c.pattern);
        settings.humanizeVelocityRange = 12;
        settings.humanizeTimingMs = c.timingMs;
        const auto variant = renderHarmonyPlan (analysis, { cMajor (4, 4) }, settings, "offline");

        // The k-th velocity draw moves the k-th note by floor (output x 25 / 2^32) - 12.
        RenderRandom random (renderSeed (1, analysis.notes.size(), 0));
        std::size_t chordIndex = 0, bassIndex = 0;
        for (const auto& [list, velocity] : c.notes)
        {
            // With timing variation on, each note spends one draw on timing before its velocity
            // draw.
            if (c.timingMs > 0)
                random.next();
            // 25 × output / 2^32 lies in 0..24, so the offset spans -12 to +12.
            const auto expected = velocity + (int) (((std::uint64_t) random.next() * 25u) >> 32) - 12;
            const auto& n = list == 'b' ? variant.bassNotes.at (bassIndex++) : variant.chordNotes.at (chordIndex++);
            EXPECT_EQ (n.velocity, expected);
            // Bass notes go to channel 3 and chord notes to channel 2.
            EXPECT_EQ (n.channel, list == 'b' ? 3 : 2);
        }
        EXPECT_EQ (chordIndex, variant.chordNotes.size());
        EXPECT_EQ (bassIndex, variant.bassNotes.size());
        for (std::size_t i = 0; i < analysis.notes.size(); ++i)
        {
            // The melody is copied through on channel 1 with its own velocities.
            EXPECT_EQ (variant.melodyNotes[i].channel, 1);
            EXPECT_EQ (variant.melodyNotes[i].velocity, analysis.notes[i].velocity);
        }
    }
}

TEST (ChordRenderer, BassPitchIsBroughtIntoItsRange)
{
    auto c = cMajor();
    // A bass of 0 to 16 plays at bass + 36, giving 36..52. Anything else plays at its non-negative
    // pitch class + 36: 17→41 and -1→47. Huge values reduce without overflow: 2000000000 mod 12 is
    // 8, giving 44, and -2000000000 reduces to 4, giving 40.
    const std::pair<int, int> cases[] = { { 0, 36 }, { 11, 47 }, { 16, 52 }, { 17, 41 }, { -1, 47 }, { -25, 47 },
                                          { 2000000000, 44 }, { -2000000000, 40 } };
    for (const auto& [bass, pitch] : cases)
    {
        c.bass = bass;
        EXPECT_EQ (bassPitchForChord (c), pitch) << bass;
    }
}

TEST (ChordRenderer, FailuresAreValues)
{
    const auto analysis = melodyOf (4);
    // An empty plan fails before anything is built, so not even the melody is copied.
    auto empty = renderHarmonyPlan (analysis, {}, plainSettings (0), "offline");
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.error, "The harmony plan is empty.");
    EXPECT_TRUE (empty.melodyNotes.empty());

    // A plan with no tones still carries the melody, the progression text and the given source
    // alongside its error.
    const auto silent = renderHarmonyPlan (analysis, { chord ("N.C.", 0, {}, 0, 4) }, plainSettings (0), "engine");
    EXPECT_FALSE (silent.ok);
    EXPECT_EQ (silent.error, "No MIDI notes were generated for the harmony progression.");
    EXPECT_EQ (silent.melodyNotes.size(), 4u);
    EXPECT_EQ (silent.progressionText, "N.C.");
    EXPECT_EQ (silent.source, "engine");

    // Pattern 9 writes no notes, so it fails with the same message as a silent plan.
    const auto unknown = renderHarmonyPlan (analysis, { cMajor() }, plainSettings (9), "offline");
    EXPECT_FALSE (unknown.ok);
    EXPECT_EQ (unknown.error, "No MIDI notes were generated for the harmony progression.");

    // A chord without tones between voiced chords is skipped; the others render.
    const auto mixed = renderHarmonyPlan (analysis, { cMajor (0), chord ("N.C.", 0, {}, 4, 4), gMajor (8) },
                                          plainSettings (3), "offline");
    EXPECT_TRUE (mixed.ok);
    EXPECT_EQ (mixed.chordNotes.size(), 6u);
    EXPECT_EQ (mixed.progressionText, "C | N.C. | G");
}
