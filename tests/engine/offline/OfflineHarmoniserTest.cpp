/*
 * Tests the offline harmoniser: the beam search that picks one chord per slot, the hashing, jitter
 * and signature helpers it scores and deduplicates with, and the variant it renders from a melody
 * analysis. Helpers build analysed melodies from (pitch, start, length) triples or from a seeded
 * random diatonic line. They also define `referenceSearch`, a direct beam search whose result
 * `chooseFallbackPath` must match exactly. Other tests trace chord tiling, bar and beat numbering,
 * note ranges, determinism, seed and avoided-path selection, and the error text for melodies that
 * yield no slots or no notes.
 */
#include "engine/theory/MelodyAnalysis.h"
#include "engine/offline/OfflineHarmoniser.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvato;

namespace
{
// Builds an analysed melody from (pitch, start, length) triples in the given meter.
MelodyAnalysis analyse (const std::vector<std::tuple<int, double, double>>& notes, int numerator = 4, int denominator = 4,
                        const char* key = "Auto (Detected)")
{
    // The remaining note fields are fixed, so only pitch, timing and meter vary between cases; the
    // key defaults to automatic detection unless a case passes a name such as "A minor".
    ImportedMelody melody;
    melody.numerator = numerator;
    melody.denominator = denominator;
    for (const auto& [pitch, start, length] : notes)
        melody.notes.push_back ({ pitch, start, length, 96, 0, 1.0 });
    HarmonySettings settings;
    settings.key = key;
    return buildMelodyAnalysis (melody, settings);
}

// A pseudo-random diatonic melody of the given number of 4/4 bars.
MelodyAnalysis randomMelody (int bars, unsigned seed, int notesPerBar = 4)
{
    // Semitone offsets of a major scale over middle C, so every note is diatonic to C major before
    // the optional octave shift.
    static const int scale[] = { 0, 2, 4, 5, 7, 9, 11 };
    std::mt19937 rng (seed);
    std::vector<std::tuple<int, double, double>> notes;
    // With the default 4 notes per bar each note starts one beat apart and lasts 0.5 or 1.0 beats;
    // with 8 per bar the step is 0.5 and lengths are 0.25 or 0.5.
    const auto step = 4.0 / notesPerBar;
    for (int i = 0; i < bars * notesPerBar; ++i)
        notes.emplace_back (60 + scale[rng() % 7] + 12 * (int) (rng() % 2), i * step, step * (0.5 + 0.5 * (rng() % 2)));
    return analyse (notes);
}

// Pattern 3 with no strum and a velocity humanise range of 12 are the settings `MelodyTable`
// relies on when it bounds rendered velocities to 72 plus or minus 12.
HarmonySettings productSettings (int complexity = 1, const char* style = "Pop")
{
    HarmonySettings s;
    s.complexity = complexity;
    s.style = style;
    s.outputPattern = 3;
    s.strumMs = 0;
    s.humanizeVelocityRange = 12;
    return s;
}

// The search exactly as first described: every path copies its parent's choices and rebuilds its
// signature, and each step sorts all extensions. Slow, but the plain statement of the result.
std::vector<ChordCandidate> referenceSearch (const std::vector<ChordSlot>& slots, const MelodyAnalysis& analysis,
                                             const HarmonySettings& settings, std::vector<FallbackPath>* finalBeam = nullptr)
{
    // No slots or no candidates for the first slot gives an empty path, which the callers compare
    // against the search's own empty result.
    if (slots.empty())
        return {};
    std::vector<std::vector<ChordCandidate>> lists;
    for (const auto& slot : slots)
        lists.push_back (fallbackCandidatesForSlot (slot, analysis, settings));
    if (lists[0].empty())
        return {};

    // The beam keeps at most this many paths after every step, so with complexity 1 the 72
    // highest-scoring paths survive each slot.
    const auto width = (std::size_t) fallbackBeamWidth (settings);
    const auto slotCount = (int) slots.size();
    std::vector<FallbackPath> beam;
    for (std::size_t i = 0; i < lists[0].size(); ++i)
    {
        FallbackPath p;
        // The first slot has no predecessor, so its score is only jitter plus candidate weight,
        // with no transition term.
        p.score = fallbackJitter (lists[0][i], 0, settings) + lists[0][i].weight;
        p.choices = { (int) i };
        p.signature = fallbackPathSignature (p.choices, lists);
        beam.push_back (p);
    }
    // Truncation happens after sorting, so the kept paths are the top `width` by whatever order
    // `sortFallbackPaths` defines, including its tie-breaking.
    sortFallbackPaths (beam);
    if (beam.size() > width)
        beam.resize (width);

    for (int s = 1; s < slotCount; ++s)
    {
        std::vector<FallbackPath> next;
        for (const auto& p : beam)
        {
            // The candidate this path chose in the previous slot, needed because the transition
            // score depends on the chord being left.
            const auto& prev = lists[(size_t) s - 1][(size_t) p.choices.back()];
            for (std::size_t j = 0; j < lists[(size_t) s].size(); ++j)
            {
                const auto& c = lists[(size_t) s][j];
                auto q = p;
                q.choices.push_back ((int) j);
                // The grouping of this sum matches the one the tests use when recomputing totals,
                // since floating-point addition is not associative and the comparisons here are
                // exact.
                q.score = p.score + (fallbackJitter (c, s, settings) + (transitionScore (&prev, c, s, slotCount, settings.style) + c.weight));
                // Each extension rebuilds its signature from scratch from the full choice list,
                // which is what makes this version slow but easy to check.
                q.signature = fallbackPathSignature (q.choices, lists);
                next.push_back (q);
            }
        }
        sortFallbackPaths (next);
        if (next.size() > width)
            next.resize (width);
        beam = next;
    }

    // Hands back the final sorted, truncated beam so a caller can check that the chosen path's
    // score is not below any survivor.
    if (finalBeam != nullptr)
        *finalBeam = beam;
    // Selection among the final beam is left to `pickFallbackPath`, so the seed and avoided
    // signatures act here exactly as in the real search.
    const auto chosen = pickFallbackPath (beam, settings);
    std::vector<ChordCandidate> path;
    for (std::size_t k = 0; k < chosen.choices.size(); ++k)
        path.push_back (lists[k][(size_t) chosen.choices[k]]);
    return path;
}

// Weights are printed to 12 decimals, so two paths with the same symbols but slightly different
// scores still compare unequal.
juce::String describe (const std::vector<ChordCandidate>& path)
{
    juce::StringArray parts;
    for (const auto& c : path)
        parts.add (c.symbol + "@" + juce::String (c.weight, 12));
    return parts.joinIntoString (" ");
}

// Builds a bare path for selection tests: `getTrailingIntValue` turns "p8" into 8, giving a single
// choice index that mirrors the number in the signature.
FallbackPath pathWithSignature (const juce::String& signature, double score)
{
    FallbackPath p;
    p.score = score;
    p.signature = signature;
    p.choices = { signature.getTrailingIntValue() };
    return p;
}
} // namespace

TEST (OfflineHarmoniser, SizesByComplexity)
{
    struct Row { int complexity; int width; int pool; double jitter; };
    // Complexity 3 and -1 produce the same sizes as complexity 1, so values outside 0 to 2 fall
    // back to the middle setting. Jitter is compared exactly, so the stored constants must match
    // bit for bit.
    for (const auto& r : { Row { 0, 36, 6, 0.22 }, Row { 1, 72, 10, 0.42 }, Row { 2, 120, 14, 0.72 }, Row { 3, 72, 10, 0.42 },
                           Row { -1, 72, 10, 0.42 } })
    {
        HarmonySettings s;
        s.complexity = r.complexity;
        EXPECT_EQ (fallbackBeamWidth (s), r.width);
        EXPECT_EQ (fallbackPathPoolSize (s), r.pool);
        EXPECT_EQ (fallbackJitterAmount (s), r.jitter);
    }
}

TEST (OfflineHarmoniser, HashJitterAndSignature)
{
    EXPECT_EQ (fnv1aHash (""), 0xcbf29ce484222325ull);
    EXPECT_EQ (fnv1aHash ("C"), 0xaf63fe4c86022652ull);

    ChordCandidate c;
    c.symbol = "C";
    c.roman = "I";
    c.function = "tonic";
    HarmonySettings s;
    // A variation seed of zero turns jitter off entirely, which is why the seed-zero tests can
    // compare raw candidate weights.
    EXPECT_EQ (fallbackJitter (c, 0, s), 0.0);
    s.variationSeed = 1;
    // The expected value maps a fraction in [0, 1] onto [-1, 1] and scales it by the complexity-1
    // jitter amount of 0.42 times a further factor of 0.45.
    EXPECT_DOUBLE_EQ (fallbackJitter (c, 0, s), (1388.0 / 9999.0 * 2.0 - 1.0) * (0.42 * 0.45));
    EXPECT_NEAR (fallbackJitter (c, 0, s), -0.1365, 5e-5);
    for (int slot = 0; slot < 50; ++slot)
    {
        s.variationSeed = std::uint64_t { 0x9e3779b97f4a7c15ull } * (std::uint64_t) (slot + 1);
        c.function = slot % 2 == 0 ? "colour" : "Subdominant";
        // Over 50 large seeds, a "colour" function stays within the full jitter amount, while
        // "Subdominant" stays within 0.8 of it.
        EXPECT_LE (std::abs (fallbackJitter (c, slot, s)), slot % 2 == 0 ? 0.42 : 0.42 * 0.8);
    }

    std::vector<std::vector<ChordCandidate>> lists (2);
    lists[0].push_back ({ "F#m", {}, "predominant", "ii", "balanced", 0, 6, 6 });
    lists[1].push_back ({ "C#", {}, "tonic", "I", "balanced", 0, 1, 1 });
    // Each slot contributes "symbol#roman", joined with "|", so "F#m" with "ii" gives "F#m#ii".
    EXPECT_EQ (fallbackPathSignature ({ 0, 0 }, lists), "F#m#ii|C##I");
    // An out-of-range index (3 in a one-item list) drops that slot from the signature instead of
    // failing.
    EXPECT_EQ (fallbackPathSignature ({ 0, 3 }, lists), "F#m#ii");
    // Choices beyond the number of slot lists are ignored.
    EXPECT_EQ (fallbackPathSignature ({ 0, 0, 0 }, lists), "F#m#ii|C##I");
}

TEST (OfflineHarmoniser, PickAmongDistinctPaths)
{
    std::vector<FallbackPath> beam;
    for (int i = 0; i < 14; ++i)
        beam.push_back (pathWithSignature ("p" + juce::String (i == 2 ? 1 : i), 100.0 - i));   // p1 twice
    HarmonySettings s;   // complexity 1: ten distinct paths

    // With seed 0 the pick is the top-scoring path.
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p0");
    s.variationSeed = 7;
    // Duplicates count once, so the pool of ten distinct paths is p0, p1 and p3 to p10, and the
    // seed selects within it.
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p8");          // distinct: p0 p1 p3 p4 ... p10
    s.variationSeed = 17;
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p8");
    s.variationSeed = 0;
    s.avoidedPathSignatures = { "p0" };
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p1");
    s.avoidedPathSignatures = { "p0", "p1", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10" };
    // When every pooled path is avoided the avoid list is dropped and the seed-0 choice returns.
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p0");         // all avoided: the list is ignored
    s.avoidedPathSignatures = { "P0" };
    EXPECT_EQ (pickFallbackPath (beam, s).signature, "p0");         // case-sensitive

    s.avoidedPathSignatures.clear();
    s.variationSeed = 7;
    // Two copies of one path collapse to a single distinct path, so any seed returns it.
    EXPECT_EQ (pickFallbackPath ({ beam[0], beam[0] }, s).signature, "p0");
    const auto none = pickFallbackPath ({}, s);
    EXPECT_TRUE (none.choices.empty());
    // An empty beam yields a default path with no choices and the lowest possible score, not an
    // error.
    EXPECT_EQ (none.score, std::numeric_limits<double>::lowest());
}

TEST (OfflineHarmoniser, SearchMatchesThePlainStatement)
{
    const char* styles[] = { "Pop", "Epic / Trailer", "Cinematic ballad", "dark" };
    const std::uint64_t seeds[] = { 0, 1, 7, 123456789ull, ~0ull };
    for (int trial = 0; trial < 16; ++trial)
    {
        // Trials span 3 to 8 bars, with 8 notes per bar every third trial, so slot counts and
        // candidate lists differ widely between trials.
        auto analysis = randomMelody (3 + trial % 6, (unsigned) trial, trial % 3 == 0 ? 8 : 4);
        if (trial % 4 == 1)
            analysis.keyOverride = "A minor";
        auto settings = productSettings (trial % 3, styles[trial % 4]);
        // Harmonic rhythm cycles 0 to 3 and the seed cycles through five values, including zero
        // and all bits set, so selection is checked both with and without jitter.
        settings.harmonicRhythm = trial % 4;
        settings.variationSeed = seeds[trial % 5];
        const auto slots = buildChordSlots (analysis, settings.harmonicRhythm);

        const auto expected = referenceSearch (slots, analysis, settings);
        const auto actual = chooseFallbackPath (slots, analysis, settings);
        ASSERT_EQ (describe (actual), describe (expected)) << "trial " << trial;
        ASSERT_EQ (actual.size(), slots.size());

        // Avoiding the chosen path moves the choice to another distinct path.
        std::vector<std::vector<ChordCandidate>> lists;
        for (const auto& slot : slots)
            lists.push_back (fallbackCandidatesForSlot (slot, analysis, settings));
        std::vector<int> choices;
        for (std::size_t k = 0; k < actual.size(); ++k)
        {
            // Candidates are matched by symbol and roman to recover each slot's index, which then
            // rebuilds the chosen path's signature.
            const auto same = [&] (const ChordCandidate& c) { return c.symbol == actual[k].symbol && c.roman == actual[k].roman; };
            const auto found = std::find_if (lists[k].begin(), lists[k].end(), same);
            ASSERT_NE (found, lists[k].end());
            choices.push_back ((int) (found - lists[k].begin()));
        }
        // Once the chosen signature is avoided, the real search must still agree with the
        // reference and must land on a different path.
        settings.avoidedPathSignatures.add (fallbackPathSignature (choices, lists));
        const auto avoided = chooseFallbackPath (slots, analysis, settings);
        EXPECT_EQ (describe (avoided), describe (referenceSearch (slots, analysis, settings))) << "trial " << trial;
        EXPECT_NE (describe (avoided), describe (actual)) << "trial " << trial;
    }
}

TEST (OfflineHarmoniser, SeedZeroTakesTheBestPath)
{
    // One slot: the best candidate, with no transition or cadence bonus.
    const auto one = analyse ({ { 60, 0, 1 }, { 64, 1, 1 }, { 67, 2, 2 } });
    // Complexity 2 with the default seed of 0, so jitter is off and the weights alone decide.
    auto settings = productSettings (2);
    auto slots = buildChordSlots (one, 0);
    ASSERT_EQ (slots.size(), 1u);
    const auto best = fallbackCandidatesForSlot (slots[0], one, settings).front();
    const auto path = chooseFallbackPath (slots, one, settings);
    ASSERT_EQ (path.size(), 1u);
    EXPECT_EQ (path[0].symbol, best.symbol);
    // With one slot there is no transition term, so the path is just the first candidate for that
    // slot, with the same weight.
    EXPECT_EQ (path[0].weight, best.weight);

    // Two slots: the beam holds every pair, so the search finds the best of all of them.
    for (const char* style : { "Pop", "Epic / Trailer" })
    {
        settings.style = style;
        const auto two = analyse ({ { 67, 0, 2 }, { 65, 2, 2 }, { 64, 4, 4 } });
        slots = buildChordSlots (two, 1);
        ASSERT_EQ (slots.size(), 2u);
        const auto first = fallbackCandidatesForSlot (slots[0], two, settings);
        const auto second = fallbackCandidatesForSlot (slots[1], two, settings);
        double bestScore = std::numeric_limits<double>::lowest();
        for (const auto& a : first)
            for (const auto& b : second)
                bestScore = std::max (bestScore, a.weight + (transitionScore (&a, b, 1, 2, settings.style) + b.weight));
        const auto chosen = chooseFallbackPath (slots, two, settings);
        ASSERT_EQ (chosen.size(), 2u);
        EXPECT_EQ (chosen[0].weight + (transitionScore (&chosen[0], chosen[1], 1, 2, settings.style) + chosen[1].weight), bestScore);
    }
}

TEST (OfflineHarmoniser, MelodyTable)
{
    struct Case
    {
        const char* name;
        MelodyAnalysis analysis;
        std::size_t chords;
    };
    // The expected chord count for each melody is paired with it; the empty melody expects zero
    // and takes the failure branch.
    const Case cases[] = {
        { "major 4/4", analyse ({ { 60, 0, 1 }, { 62, 1, 1 }, { 64, 2, 1 }, { 65, 3, 1 }, { 67, 4, 2 }, { 65, 6, 1 },
                                  { 64, 7, 1 }, { 62, 8, 2 }, { 59, 10, 2 }, { 60, 12, 4 } }), 4 },
        { "minor 4/4", analyse ({ { 69, 0, 1 }, { 72, 1, 1 }, { 76, 2, 2 }, { 74, 4, 1 }, { 72, 5, 1 }, { 71, 6, 2 },
                                  { 69, 8, 4 } }, 4, 4, "A minor"), 3 },
        { "waltz 3/4", analyse ({ { 67, 0, 2 }, { 64, 2, 1 }, { 65, 3, 2 }, { 62, 5, 1 }, { 64, 6, 3 }, { 60, 9, 3 } }, 3, 4), 4 },
        { "jig 6/8", analyse ({ { 62, 0, 1 }, { 66, 1, 0.5 }, { 69, 1.5, 1.5 }, { 67, 3, 1.5 }, { 64, 4.5, 1.5 }, { 62, 6, 3 } }, 6, 8), 3 },
        { "one slot", analyse ({ { 60, 0, 1 }, { 64, 1, 1 }, { 67, 2, 1 } }), 1 },
        { "two slots", analyse ({ { 67, 0, 1 }, { 65, 2, 1 }, { 64, 4, 2 }, { 60, 6, 2 } }), 2 },
        { "empty", analyse ({}), 0 },
    };

    for (int complexity = 0; complexity <= 2; ++complexity)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " complexity " + juce::String (complexity));
            // Complexity 2 runs with the Epic / Trailer style, the others with Pop, so each
            // style-dependent transition score is reached.
            const auto settings = productSettings (complexity, complexity == 2 ? "Epic / Trailer" : "Pop");
            const auto variant = generateOfflineFallback (c.analysis, settings);
            if (c.chords == 0)
            {
                EXPECT_FALSE (variant.ok);
                EXPECT_EQ (variant.error, "No harmony path could be generated from the imported melody.");
                EXPECT_TRUE (variant.chords.empty() && variant.chordNotes.empty());
                continue;
            }
            ASSERT_TRUE (variant.ok) << variant.error;
            EXPECT_EQ (variant.source, "offline");
            ASSERT_EQ (variant.chords.size(), c.chords);

            // The chords tile the melody from 0 to its end.
            const auto barLength = barLengthBeats (c.analysis.numerator, c.analysis.denominator);
            double end = 0.0;
            for (const auto& chord : variant.chords)
            {
                // Chords must butt together with no gaps or overlaps. For example, in a 3-beat bar
                // a chord at beat 4 is bar 2 (floor of 4/3, plus 1) and beat 2 (4 mod 3, plus 1),
                // both counted from 1.
                EXPECT_DOUBLE_EQ (chord.start, end);
                EXPECT_EQ (chord.bar, (int) std::floor (chord.start / barLength) + 1);
                EXPECT_DOUBLE_EQ (chord.beatInBar, std::fmod (chord.start, barLength) + 1.0);
                EXPECT_FALSE (chord.pitchClasses.empty());
                end = chord.start + chord.length;
            }
            // The last chord ends exactly at the melody length, and every note starts before that
            // end.
            EXPECT_DOUBLE_EQ (end, c.analysis.lengthBeats);
            for (const auto& n : c.analysis.notes)
                EXPECT_LT (n.start, end);
            EXPECT_EQ (variant.progressionText, joinChordSymbols (variant.chords));

            // Pads in the middle register, velocities 72 +- 12, melody copied.
            ASSERT_FALSE (variant.chordNotes.empty());
            for (const auto& n : variant.chordNotes)
            {
                // Pads stay in the pitch range 48 to 95 on channel 2, and the humanised velocity
                // never leaves 60 to 84.
                EXPECT_GE (n.pitch, 48);
                EXPECT_LE (n.pitch, 95);
                EXPECT_GE (n.velocity, 60);
                EXPECT_LE (n.velocity, 84);
                EXPECT_EQ (n.channel, 2);
            }
            // No bass notes are rendered, and the melody is passed through note for note.
            EXPECT_TRUE (variant.bassNotes.empty());
            EXPECT_EQ (variant.melodyNotes.size(), c.analysis.notes.size());

            // Same input, same output.
            const auto again = generateOfflineFallback (c.analysis, settings);
            ASSERT_EQ (again.chordNotes.size(), variant.chordNotes.size());
            EXPECT_EQ (again.progressionText, variant.progressionText);
            for (std::size_t i = 0; i < again.chordNotes.size(); ++i)
            {
                EXPECT_EQ (again.chordNotes[i].pitch, variant.chordNotes[i].pitch);
                EXPECT_EQ (again.chordNotes[i].velocity, variant.chordNotes[i].velocity);
                EXPECT_EQ (again.chordNotes[i].start, variant.chordNotes[i].start);
            }

            // Seed 0 takes the best path of the search.
            const auto slots = buildChordSlots (c.analysis, settings.harmonicRhythm);
            const auto chosen = chooseFallbackPath (slots, c.analysis, settings);
            std::vector<FallbackPath> finalBeam;
            EXPECT_EQ (describe (chosen), describe (referenceSearch (slots, c.analysis, settings, &finalBeam)));
            // With seed 0 there is no jitter, so this recomputed total is the chosen path's score
            // and must be at least every score in the reference's final beam.
            double total = chosen[0].weight;
            for (std::size_t i = 1; i < chosen.size(); ++i)
                total = total + (transitionScore (&chosen[i - 1], chosen[i], (int) i, (int) chosen.size(), settings.style) + chosen[i].weight);
            for (const auto& p : finalBeam)
                EXPECT_GE (total, p.score);
            for (std::size_t i = 0; i < variant.chords.size(); ++i)
                EXPECT_EQ (variant.chords[i].score, chosen[i].weight);
        }
    }
}

TEST (OfflineHarmoniser, ChordEventsTakeBarAndBeatFromTheirSlot)
{
    const auto analysis = analyse ({ { 60, 0, 2 }, { 62, 2, 2 }, { 64, 4, 2 }, { 65, 6, 2 } });
    auto settings = productSettings();
    // Rhythm 2 cuts the 8-beat melody into four 2-beat chords; the fourth starts at beat 6, which
    // is bar 2 (floor of 6/4, plus 1) and beat 3 (6 mod 4, plus 1).
    settings.harmonicRhythm = 2;
    const auto variant = generateOfflineFallback (analysis, settings);
    ASSERT_EQ (variant.chords.size(), 4u);
    EXPECT_EQ (variant.chords[3].bar, 2);
    EXPECT_DOUBLE_EQ (variant.chords[3].beatInBar, 3.0);
    EXPECT_DOUBLE_EQ (variant.chords[3].start, 6.0);
    EXPECT_DOUBLE_EQ (variant.chords[3].length, 2.0);
}

TEST (OfflineHarmoniser, MelodiesThatCannotBeHarmonised)
{
    const char* noPath = "No harmony path could be generated from the imported melody.";
    const auto settings = productSettings();

    const auto empty = analyse ({});
    const auto none = generateOfflineFallback (empty, settings);
    EXPECT_FALSE (none.ok);
    EXPECT_EQ (none.error, noPath);
    EXPECT_EQ (none.source, "offline");
    EXPECT_EQ (none.name, "Main");
    // A failed variant still carries the source, the name "Main" and the input analysis, with
    // every note list empty.
    EXPECT_EQ (none.analysis.bars, empty.bars);
    EXPECT_TRUE (none.chords.empty());
    EXPECT_TRUE (none.chordNotes.empty() && none.melodyNotes.empty() && none.bassNotes.empty());
    EXPECT_TRUE (chooseFallbackPath ({}, empty, settings).empty());

    // Notes but no length to cut into slots.
    auto outside = analyse ({ { 60, 0, 1 } });
    // With zero length there are no slots to fill, so this reports the same error as an empty
    // melody.
    outside.lengthBeats = 0.0;
    const auto noSlots = generateOfflineFallback (outside, settings);
    EXPECT_FALSE (noSlots.ok);
    EXPECT_EQ (noSlots.error, noPath);

    // Notes wholly outside the melody's bars: each slot takes the nearest note.
    outside.lengthBeats = 4.0;
    // The single note sits at beat 40, past the 4-beat melody, yet the one slot is still
    // harmonised from it.
    outside.notes[0].start = 40.0;
    const auto far = generateOfflineFallback (outside, settings);
    EXPECT_TRUE (far.ok);
    EXPECT_EQ (far.chords.size(), 1u);

    // Notes before the first bar or at times that are not finite: one bar, harmonised from the
    // nearest usable note.
    ImportedMelody odd;
    // Starts that are negative, not a number or infinite must not stop rendering; the melody is
    // treated as one bar.
    odd.notes = { { 60, -8.0, 2.0, 90, 0, 1.0 }, { 64, std::nan (""), 1.0, 90, 0, 1.0 },
                  { 67, std::numeric_limits<double>::infinity(), 1.0, 90, 0, 1.0 } };
    const auto oddVariant = generateOfflineFallback (buildMelodyAnalysis (odd, HarmonySettings {}), settings);
    EXPECT_TRUE (oddVariant.ok) << oddVariant.error;
    EXPECT_EQ (oddVariant.chords.size(), 1u);

    // A degenerate meter counts as 4/4 rather than stalling the slot walk.
    auto stalled = analyse ({ { 60, 0, 1 }, { 62, 5, 1 } });
    // A 0/0 meter is treated as 4/4, so notes at beats 0 and 5 span two bars and give two chords.
    stalled.numerator = 0;
    stalled.denominator = 0;
    const auto fourFour = generateOfflineFallback (stalled, settings);
    EXPECT_TRUE (fourFour.ok);
    EXPECT_EQ (fourFour.chords.size(), 2u);

    // A path that renders no note keeps its chords but reports the failure.
    auto silent = settings;
    // Pattern 9 renders no notes, so the variant fails with the MIDI error but still keeps the
    // single chord it chose.
    silent.outputPattern = 9;
    const auto unrendered = generateOfflineFallback (analyse ({ { 60, 0, 4 } }), silent);
    EXPECT_FALSE (unrendered.ok);
    EXPECT_EQ (unrendered.error, "No MIDI notes were generated for the harmony progression.");
    EXPECT_EQ (unrendered.chords.size(), 1u);
}
