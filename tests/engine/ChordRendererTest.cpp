/*
 * Checks the chord renderer piece by piece and end to end: the seeded random generator, chord-tone
 * selection by complexity and style, voicing candidates and their cost, reuse of voicings for
 * repeated chord runs, the output patterns, bass placement, and failures returned as values. The
 * helpers at the top build chord events, a melody of one-beat notes, and settings with complexity
 * 0, Pop style and no strum. Each test can then change only what it examines. Most expectations
 * are exact numbers derived from the tempo: at the default 120 bpm a beat lasts 500 ms.
 */
#include "engine/ChordRenderer.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvato;

namespace
{
// Builds a chord whose bass equals its root. The function, roman numeral and tag default to a
// plain tonic, so tests set them only where chord-tone selection reads them.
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

// Each triad spans four beats by default; F, G and Am carry the function and roman numeral that
// the seventh chosen at complexity 1 depends on.
ChordEvent cMajor (double start = 0.0, double length = 4.0) { return chord ("C", 0, { 0, 4, 7 }, start, length); }
ChordEvent fMajor (double start = 0.0, double length = 4.0) { return chord ("F", 5, { 5, 9, 0 }, start, length, "subdominant", "IV"); }
ChordEvent gMajor (double start = 0.0, double length = 4.0) { return chord ("G", 7, { 7, 11, 2 }, start, length, "dominant", "V"); }
ChordEvent aMinor (double start = 0.0, double length = 4.0) { return chord ("Am", 9, { 9, 0, 4 }, start, length, "tonic_relative", "vi"); }

// One note per beat at pitch 72 and velocity 90; bars is the note count divided by four, rounded
// up and never below 1, so 5 notes give 2 bars and 8 beats.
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

// Complexity 0 keeps plain triads in Pop and strumMs 0 starts block notes together, so
// expectations depend only on the pattern number.
HarmonySettings plainSettings (int pattern)
{
    HarmonySettings s;
    s.complexity = 0;
    s.style = "Pop";
    s.outputPattern = pattern;
    s.strumMs = 0;
    return s;
}

std::vector<int> pitchesOf (const std::vector<VariantNote>& notes)
{
    std::vector<int> pitches;
    for (const auto& n : notes)
        pitches.push_back (n.pitch);
    return pitches;
}
} // namespace

// renderSeed sums 31 times the first argument, a fixed constant, the second argument and the seed
// reduced mod 2^31, the sum being formed as a 32-bit signed value.
TEST (RenderRandom, StepsAFortyEightBitGeneratorFromTheWrappedSeed)
{
    EXPECT_EQ (renderSeed (8, 20, 0), 31u * 8 + 659921 + 20);
    EXPECT_EQ (renderSeed (4, 8, (1ull << 31) + 5), 31u * 4 + 659921 + 8 + 5);   // seed taken mod 2^31
    // A sum past 2^31 - 1 wraps to a negative value, which is sign-extended.
    const auto wrapped = renderSeed (0, 0, (1ull << 31) - 1);
    // The low 32 bits hold the wrapped sum; sign extension fills the top 32 bits with ones.
    EXPECT_EQ (wrapped, 0xffffffff00000000ull | (659921u + 0x7fffffffu));

    RenderRandom random (1);
    // From seed 1, one step gives the state 25214903917 + 11, and next returns that state shifted
    // right by 16.
    EXPECT_EQ (random.next(), (std::uint32_t) ((25214903917ull + 11) >> 16));
    RenderRandom fromNegative (wrapped);
    // Even a sign-extended seed leaves a state below 2^48, so the state is kept to 48 bits.
    EXPECT_LT (fromNegative.getState(), 1ull << 48);
}

TEST (ChordRenderer, PadVelocitiesFollowTheSeededGenerator)
{
    // Only the velocity range is set here, so the fixed list below pins the exact sequence of
    // random draws for pattern 3.
    auto settings = plainSettings (3);
    settings.humanizeVelocityRange = 12;
    const std::vector<ChordEvent> plan { cMajor (0), fMajor (4), gMajor (8), aMinor (12) };

    const auto variant = renderHarmonyPlan (melodyOf (8), plan, settings, "offline");
    ASSERT_TRUE (variant.ok);
    ASSERT_EQ (variant.chordNotes.size(), 12u);
    // Velocities of the first nine notes; changing the seed, the number of draws or their order
    // changes these values.
    const int expected[] = { 63, 71, 78, 67, 81, 74, 80, 78, 82 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (variant.chordNotes[(size_t) i].velocity, expected[i]) << i;
    // Each chord keeps the middle-register voicing from the candidate tests: C 60-64-67, F
    // 53-57-60, G 55-59-62, Am 57-60-64.
    EXPECT_EQ (pitchesOf (variant.chordNotes), (std::vector<int> { 60, 64, 67, 53, 57, 60, 55, 59, 62, 57, 60, 64 }));
}

TEST (ChordRenderer, HumanisationStaysInRangeAndLeavesUnvariedNotesAlone)
{
    const std::vector<ChordEvent> plan { cMajor (0), gMajor (4), aMinor (8), fMajor (12) };
    auto settings = plainSettings (4);
    // Pattern 4 gives block chords plus a bass note; without humanisation chord notes sit at
    // velocity 92 and bass notes at 88.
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
        // With range 12, velocities stay within 92 plus or minus 12.
        EXPECT_GE (varied.chordNotes[i].velocity, 80);
        EXPECT_LE (varied.chordNotes[i].velocity, 104);
        EXPECT_GE (varied.chordNotes[i].start, 0.0);   // the first chord's early notes are held at 0
        // 30 ms at 120 bpm is 30 / 500 = 0.06 beats, the widest shift allowed; the 1e-12 absorbs
        // rounding.
        EXPECT_NEAR (varied.chordNotes[i].start, plain.chordNotes[i].start, 30.0 / 500.0 + 1e-12);
        anyMoved = anyMoved || varied.chordNotes[i].start != plain.chordNotes[i].start;
    }
    // At least one note must actually move, so the timing setting cannot be silently ignored.
    EXPECT_TRUE (anyMoved);
    EXPECT_EQ (varied.melodyNotes.size(), 8u);
    EXPECT_EQ (varied.melodyNotes[3].start, 3.0);   // the melody is never humanised

    // Extreme ranges are kept within MIDI velocities.
    settings.humanizeVelocityRange = 1000000;
    // However wide the range, velocities are clamped to 1 through 127.
    for (const auto& n : renderHarmonyPlan (melodyOf (8), plan, settings, "offline").chordNotes)
    {
        EXPECT_GE (n.velocity, 1);
        EXPECT_LE (n.velocity, 127);
    }
}

TEST (ChordTones, AddedIntervalsByComplexityStyleAndTag)
{
    struct Case { ChordEvent chord; int complexity; const char* style; std::vector<int> tones; };
    // A G chord tagged progression_plan keeps its triad at complexity 2 in pop, while Epic at
    // complexity 0 doubles each of its tones.
    const auto gPlan = chord ("G", 7, { 7, 11, 2 }, 0, 4, "dominant", "V", "progression_plan");
    // Complexity 1 adds a seventh chosen by the chord: 11 over a major tonic, 5 over G as
    // dominant, 10 when the roman numeral is V even on a tonic C, and 7 over A minor; a seventh
    // already present is not added twice.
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
        { gPlan, 2, " pop ", { 7, 11, 2 } },
        { gPlan, 0, "Epic / Trailer", { 7, 7, 11, 11, 2, 2 } },
        { chord ("N.C.", 0, {}, 0, 4), 2, "Epic", {} },
    };
    // Results are compared as ordered lists, so doubled tones and their positions count; style
    // changes add tones, e.g. Slow ballad doubles the root and adds 2, jazz adds 2 and 9 with a
    // doubled fifth.
    for (const auto& c : cases)
        EXPECT_EQ (chordTonesForRendering (c.chord, c.complexity, RenderStyleFlags::fromStyle (c.style)), c.tones)
            << c.chord.symbol << " " << c.complexity << " " << c.style;
}

TEST (ChordVoicing, CandidatesKeepTheMiddleRegister)
{
    const auto style = RenderStyleFlags::fromStyle ("Pop");
    // A plain C triad at complexity 0 yields exactly one candidate, stacked upward from middle C.
    EXPECT_EQ (buildVoicingCandidates (cMajor(), 0, style), (std::vector<Voicing> { { 60, 64, 67 } }));
    EXPECT_EQ (buildVoicingCandidates (fMajor(), 0, style).front(), (Voicing { 53, 57, 60 }));
    EXPECT_EQ (buildVoicingCandidates (gMajor(), 0, style).front(), (Voicing { 55, 59, 62 }));
    EXPECT_EQ (buildVoicingCandidates (aMinor(), 0, style).front(), (Voicing { 57, 60, 64 }));

    // Seven tones cannot fit: the fallback stacks from root + 48 without a range test.
    EXPECT_EQ (stackPitchClasses ({ 0, 0, 2, 4, 7, 7, 11 }, 0, 36), (Voicing { 36, 48, 50, 52, 55, 67, 71 }));
    // Epic at complexity 1 gives the seven tones from the chord-tone cases, so its single
    // candidate is the fallback stack starting at 48.
    const auto epic = buildVoicingCandidates (cMajor(), 1, RenderStyleFlags::fromStyle ("Epic / Trailer"));
    EXPECT_EQ (epic, (std::vector<Voicing> { { 48, 60, 62, 64, 67, 79, 83 } }));

    // Without a previous voicing the cost is only 0.75 times the distance of the mean pitch 191 /
    // 3 = 63.67 from the target 60, giving 2.75.
    EXPECT_DOUBLE_EQ (voicingCost ({ 60, 64, 67 }, nullptr, 60.0), std::abs (191.0 / 3 - 60) * 0.75);
    const Voicing previous { 64, 67, 72 };
    const Voicing lower { 55, 59, 62 };
    // Against 64-67-72 the cost adds 0.9 times the summed voice moves 9 + 8 + 10, 0.35 times the
    // bottom move 9, 0.2 times the top move 10, and 4 times the mean drop beyond 3 semitones:
    // 67.67 - 58.67 - 3 = 6.
    const auto expected = std::abs (176.0 / 3 - 60) * 0.75 + 0.9 * (9 + 8 + 10) + 0.35 * 9 + 0.2 * 10
                          + 4 * (203.0 / 3 - 176.0 / 3 - 3);
    EXPECT_DOUBLE_EQ (voicingCost (lower, &previous, 60.0), expected);

    // Pitch classes are read as given; an out-of-range root is taken as its pitch class.
    auto odd = cMajor();
    // 480 has pitch class 0; at complexity 2 in epic every candidate pitch must still be at most
    // 127.
    odd.root = 12 * 40;
    for (const auto& v : buildVoicingCandidates (odd, 2, RenderStyleFlags::fromStyle ("epic")))
        for (auto p : v)
            EXPECT_LE (p, 127);
}

TEST (ChordVoicing, RepeatedPassagesReuseEarlierVoicings)
{
    const auto a = cMajor(), b = gMajor(), c = aMinor();
    // The second argument is the index where the repeat would start; at index 1 no earlier chord
    // matches B.
    EXPECT_FALSE (findRepeatedChordRun ({ a, b, a, b }, 1));
    // At index 2 the pair A B repeats the pair at 0, giving start 0 and length 2.
    const auto abab = findRepeatedChordRun ({ a, b, a, b }, 2);
    ASSERT_TRUE (abab);
    EXPECT_EQ (abab->start, 0);
    EXPECT_EQ (abab->length, 2);
    const auto abcabc = findRepeatedChordRun ({ a, b, c, a, b, c }, 3);
    ASSERT_TRUE (abcabc);
    EXPECT_EQ (abcabc->length, 3);
    EXPECT_FALSE (findRepeatedChordRun ({ a, a }, 1));   // a run of one is no run
    // At index 6 the pair A B matches both the pair at 0 and the pair at 3.
    const auto earliest = findRepeatedChordRun ({ a, b, c, a, b, fMajor(), a, b }, 6);
    ASSERT_TRUE (earliest);
    EXPECT_EQ (earliest->start, 0);   // equally long runs: the earliest start
    auto longer = b;
    longer.length = 4.001;
    // Lengths are part of the match: 4.001 against 4.0 breaks it, while 4.0009 still counts as
    // equal.
    EXPECT_FALSE (findRepeatedChordRun ({ a, b, a, longer }, 2));
    longer.length = 4.0009;
    EXPECT_TRUE (findRepeatedChordRun ({ a, b, a, longer }, 2));

    // The indexed search answers as the plain one on random plans with many repeats.
    std::mt19937 rng (5);
    // Even trials draw only A and B, so plans are full of repeats; odd trials mix in C, the longer
    // B and F.
    const ChordEvent pool[] = { a, b, c, longer, fMajor() };
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<ChordEvent> plan;
        const auto size = 2 + (int) (rng() % 60);
        for (int i = 0; i < size; ++i)
            plan.push_back (pool[rng() % (trial % 2 == 0 ? 2 : 5)]);
        // The finder is built once per plan and must give the plain search's start and length for
        // every index.
        const RepeatedRunFinder finder (plan);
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

    // Rendering: A B A B voices chords 2 and 3 exactly as 0 and 1.
    const auto variant = renderHarmonyPlan (melodyOf (16), { cMajor (0), aMinor (4), cMajor (8), aMinor (12) },
                                            plainSettings (0), "offline");
    const auto pitches = pitchesOf (variant.chordNotes);
    ASSERT_EQ (pitches.size(), 12u);
    // Chords 2 and 3 repeat chords 0 and 1, so their six pitches copy the first six.
    EXPECT_EQ (std::vector<int> (pitches.begin(), pitches.begin() + 6), std::vector<int> (pitches.begin() + 6, pitches.end()));
}

TEST (ChordRenderer, OutputPatterns)
{
    const auto analysis = melodyOf (4);
    auto settings = plainSettings (2);

    // Arpeggio at 120 bpm walks up and turns on the top pitch.
    auto arp = renderHarmonyPlan (analysis, { cMajor (0, 2) }, settings, "offline");
    // At 120 bpm the arpeggio steps every half beat: four steps fill two beats, each 0.5 * 0.95 =
    // 0.475 long, the last at beat 1.5.
    EXPECT_EQ (pitchesOf (arp.chordNotes), (std::vector<int> { 60, 64, 67, 67 }));
    for (const auto& n : arp.chordNotes)
        EXPECT_DOUBLE_EQ (n.length, 0.475);
    EXPECT_DOUBLE_EQ (arp.chordNotes[3].start, 1.5);
    arp = renderHarmonyPlan (melodyOf (4, 100.0), { cMajor (0, 2) }, settings, "offline");
    // At 100 bpm the step widens to a full beat, so two beats hold two notes of length 0.95.
    EXPECT_EQ (pitchesOf (arp.chordNotes), (std::vector<int> { 60, 64 }));
    EXPECT_DOUBLE_EQ (arp.chordNotes[1].length, 0.95);
    arp = renderHarmonyPlan (analysis, { cMajor (0, 6) }, settings, "offline");
    // Six beats give twelve half-beat steps, walking up and down and repeating the top and bottom
    // pitches at each turn.
    EXPECT_EQ (pitchesOf (arp.chordNotes), (std::vector<int> { 60, 64, 67, 67, 64, 60, 60, 64, 67, 67, 64, 60 }));
    // A chord too short for a single step renders nothing.
    EXPECT_TRUE (renderHarmonyPlan (analysis, { cMajor (0, 0.001) }, settings, "offline").chordNotes.empty());

    // Broken piano: bass first, then one tone every half beat while the chord lasts.
    settings = plainSettings (1);
    auto seventh = chord ("Cmaj7", 0, { 0, 4, 7, 11 }, 4, 4);
    auto broken = renderHarmonyPlan (analysis, { seventh }, settings, "offline");
    ASSERT_EQ (broken.bassNotes.size(), 1u);
    // The bass for C sits at 36 and is held for 0.95 of the four beats, 3.8.
    EXPECT_EQ (broken.bassNotes[0].pitch, 36);
    EXPECT_DOUBLE_EQ (broken.bassNotes[0].start, 4.0);
    EXPECT_DOUBLE_EQ (broken.bassNotes[0].length, 3.8);
    ASSERT_EQ (broken.chordNotes.size(), 4u);
    // The four tones start at 4.5, 5.0, 5.5 and 6.0, each 0.9 of a half beat long.
    EXPECT_DOUBLE_EQ (broken.chordNotes[3].start, 6.0);
    EXPECT_DOUBLE_EQ (broken.chordNotes[3].length, 0.45);
    seventh.length = 1.0;
    broken = renderHarmonyPlan (analysis, { seventh }, settings, "offline");
    ASSERT_EQ (broken.chordNotes.size(), 1u);
    // A one-beat chord leaves room only for the tone at its half beat.
    EXPECT_DOUBLE_EQ (broken.chordNotes[0].start, 4.5);

    // Block chords strum lowest first; bass + chords adds the bass after the block.
    settings = plainSettings (0);
    settings.strumMs = 20;
    const auto block = renderHarmonyPlan (analysis, { cMajor (0, 4) }, settings, "offline");
    ASSERT_EQ (block.chordNotes.size(), 3u);
    // 20 ms at 120 bpm is 0.04 beats, added once per note from the lowest up.
    EXPECT_DOUBLE_EQ (block.chordNotes[1].start, 0.04);
    EXPECT_DOUBLE_EQ (block.chordNotes[2].start, 0.08);
    // Block notes last 0.92 of the chord: 3.68 of four beats.
    EXPECT_DOUBLE_EQ (block.chordNotes[0].length, 3.68);
    EXPECT_TRUE (block.bassNotes.empty());
    settings.outputPattern = 4;
    auto b = chord ("B", 11, { 11, 3, 6 }, 0, 4);
    // With pattern 4, the B bass is 36 + 11 = 47.
    EXPECT_EQ (renderHarmonyPlan (analysis, { b }, settings, "offline").bassNotes.at (0).pitch, 47);
}

TEST (ChordRenderer, BassPitchIsBroughtIntoItsRange)
{
    auto c = cMajor();
    // Bass values 0, 11 and 16 land at 36 plus the value, up to 52; 17 and out-of-range values
    // fall back to 36 plus their non-negative pitch class, e.g. 17 → 41, -25 → 47, 2000000000
    // (remainder 8) → 44, -2000000000 (remainder 4) → 40.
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
    auto empty = renderHarmonyPlan (analysis, {}, plainSettings (0), "offline");
    // An empty plan fails with no melody notes in the result.
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.error, "The harmony plan is empty.");
    EXPECT_TRUE (empty.melodyNotes.empty());

    // A plan of only N.C. still returns the melody, the progression text and the source passed in,
    // with ok false.
    const auto silent = renderHarmonyPlan (analysis, { chord ("N.C.", 0, {}, 0, 4) }, plainSettings (0), "engine");
    EXPECT_FALSE (silent.ok);
    EXPECT_EQ (silent.error, "No MIDI notes were generated for the harmony progression.");
    EXPECT_EQ (silent.melodyNotes.size(), 4u);
    EXPECT_EQ (silent.progressionText, "N.C.");
    EXPECT_EQ (silent.source, "engine");

    // Pattern 9 is not a known pattern, so it produces no notes and the same error.
    const auto unknown = renderHarmonyPlan (analysis, { cMajor() }, plainSettings (9), "offline");
    EXPECT_FALSE (unknown.ok);
    EXPECT_EQ (unknown.error, "No MIDI notes were generated for the harmony progression.");

    // A chord without tones between voiced chords is skipped; the others render.
    const auto mixed = renderHarmonyPlan (analysis, { cMajor (0), chord ("N.C.", 0, {}, 4, 4), gMajor (8) },
                                          plainSettings (3), "offline");
    EXPECT_TRUE (mixed.ok);
    // Only C and G render, three notes each; the progression text still lists N.C., joined with "
    // | ".
    EXPECT_EQ (mixed.chordNotes.size(), 6u);
    EXPECT_EQ (mixed.progressionText, "C | N.C. | G");
}
