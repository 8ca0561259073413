// The native engine's first half end to end: phrase forms, grid, template matching, the seeded draw
// and the chord walk, on a fixture bundle and (when present) on the committed bundle.

#include "engine/native/GenerationPlans.h"
#include "engine/theory/MelodyAnalysis.h"
#include "engine/core/NoteNames.h"
#include "engine/native/ProgressionChords.h"
#include "engine/native/ProgressionPath.h"
#include "engine/native/TemplateMatching.h"

#include "tests/engine/native/NativeFixtures.h"

#include <gtest/gtest.h>

#include <optional>

using namespace corvato;
using namespace corvato::nativefixtures;

namespace
{
// Holds the pattern of the phrase form that succeeded, together with the chords it produced.
struct PlanChords
{
    juce::String pattern;
    std::vector<ChordEvent> chords;
};

// What the driver does for one plan: the first phrase form that matches, draws and yields chords.
std::optional<PlanChords> runPlan (const AccoBundle& bundle, const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                   const HarmonySettings& settings, const GenerationPlan& plan)
{
    // Tries each phrase form of the plan in order. A form that yields no phrases, no template
    // match, an empty drawn path or no chords passes on to the next form. The result is nullopt
    // when every form fails.
    const auto& tonic = analysis.key.tonic;
    const bool minor = isMinorMode (analysis.key.mode);
    for (const auto& entry : plan.phraseForms)
    {
        juce::String error;
        // The error text is discarded; an empty phrase list is the only failure signal checked.
        const auto phrases = preprocessPhrases (melody, tonic, entry.bars, parsePhraseBarStarts (entry), error);
        if (phrases.empty())
            continue;
        const auto match = matchPhrasesToTemplates (bundle, phrases, minor, {});
        if (! match)
            continue;
        // The seed comes from settings.variationSeed, so equal settings and plan give the same
        // draw, which the committed-bundle test relies on.
        const auto path = drawProgressionPath (bundle, *match, plan.filter, settings.variationSeed, plan, entry, {});
        if (path.empty())
            continue;
        auto chords = buildProgressionPlanChords (path, tonic, minor);
        if (! chords.empty())
            return PlanChords { entry.pattern, std::move (chords) };
    }
    return std::nullopt;
}

// Overwrites the detected key so each test fixes the tonic and mode itself.
MelodyAnalysis analysisInKey (const ImportedMelody& melody, const HarmonySettings& settings, const char* tonic,
                              const char* mode)
{
    auto analysis = buildMelodyAnalysis (melody, settings);
    analysis.key.tonic = tonic;
    analysis.key.mode = mode;
    return analysis;
}

// C-major templates: I-vi-IV-V and I-I-I-I first, then I-IV-V-I, all of weight 1. The I-IV-V-I
// group also holds a reliable "power-octave"/"dark" variant with other chords.
AccoBundleData fourBarBundle (bool withEightBars = false)
{
    // Representatives 10, 12 and 11 are added in that order, and their groups in the same order,
    // so groups[2] belongs to 11 (I-IV-V-I).
    AccoBundleData d;
    d.representatives.push_back (representative (10, { { 1, "C 0" }, { 6, "A 1" }, { 4, "F 0" }, { 5, "G 0" } }));
    d.representatives.push_back (representative (12, { { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" } }));
    d.representatives.push_back (representative (11, { { 1, "C 0" }, { 4, "F 0" }, { 5, "G 0" }, { 1, "C 0" } }));
    for (const auto& r : d.representatives)
        d.groups.push_back (popGroup (r));
    // A reliable variant of representative 11 labelled "power-octave"/"dark", with a higher
    // reliability (0.95) than the pop variant.
    auto epic = variantOf (d.representatives[2], "power-octave", "dark", 0.95);
    for (auto& bar : epic.barsTokens)
        for (auto& token : bar)
            token = token.upToFirstOccurrenceOf (" ", false, false) + " 9";
    // Inserted ahead of the pop variant in group 11.
    d.groups[2].variants.insert (d.groups[2].variants.begin(), epic);
    d.majorTemplates = { { 1.0, { 10 } }, { 1.0, { 12 } }, { 1.0, { 11 } } };
    // The minor table holds only template 10.
    d.minorTemplates = { { 1.0, { 10 } } };
    if (withEightBars)
    {
        // Optional eight-bar I-V-I-V template, so the longer-meter cases have a form to match.
        d.representatives.push_back (representative (14, { { 1, "C 0" }, { 5, "G 0" }, { 1, "C 0" }, { 5, "G 0" },
                                                           { 1, "C 0" }, { 5, "G 0" }, { 1, "C 0" }, { 5, "G 0" } }));
        d.groups.push_back (popGroup (d.representatives.back()));
        d.majorTemplates.push_back ({ 1.0, { 14 } });
    }
    return d;
}

// I-IV-V-I in D major, one chord's tones per bar.
const std::initializer_list<int> dChord { 62, 66, 69, 74 }, gChord { 67, 71, 74, 79 }, aChord { 69, 73, 76, 81 };

struct ExpectedChord
{
    const char* symbol;
    double start, length;
};

// Besides symbol, start and length, each chord's 1-based bar and beat are checked against
// four-beat bars. For example, start 20 gives bar 6, beat 1.
void expectChords (const std::vector<ChordEvent>& chords, std::initializer_list<ExpectedChord> expected)
{
    ASSERT_EQ (chords.size(), expected.size());
    size_t i = 0;
    for (const auto& e : expected)
    {
        const auto& c = chords[i++];
        EXPECT_EQ (c.symbol, e.symbol) << i;
        EXPECT_DOUBLE_EQ (c.start, e.start) << i;
        EXPECT_DOUBLE_EQ (c.length, e.length) << i;
        EXPECT_EQ (c.bar, static_cast<int> (e.start / 4) + 1) << i;
        EXPECT_DOUBLE_EQ (c.beatInBar, std::fmod (e.start, 4.0) + 1.0) << i;
    }
}

// Gives the end beat of the last chord, or 0 when there are no chords.
double endOf (const std::vector<ChordEvent>& chords)
{
    return chords.empty() ? 0.0 : chords.back().start + chords.back().length;
}
} // namespace

TEST (NativeMatchingFlow, OneFourFiveOneInDMajorPicksThatTemplateOverDistractors)
{
    const auto bundle = loadThroughWriter (fourBarBundle());
    ASSERT_NE (bundle, nullptr);
    // The bars spell the D, G, A and D chord tones, which fit only the I-IV-V-I template.
    const auto melody = quarterNoteMelody ({ dChord, gChord, aChord, dChord });
    HarmonySettings settings;
    const auto analysis = analysisInKey (melody, settings, "D", "major");

    const auto plans = buildGenerationPlans (melody, analysis, settings);
    // The default settings produce six plans, and each must pick the same template.
    ASSERT_EQ (plans.size(), 6u);
    for (const auto& plan : plans)
    {
        const auto result = runPlan (*bundle, melody, analysis, settings, plan);
        ASSERT_TRUE (result.has_value()) << plan.label;
        EXPECT_EQ (result->pattern, "A4");
        expectChords (result->chords, { { "D", 0, 4 }, { "G", 4, 4 }, { "A", 8, 4 }, { "D", 12, 4 } });
        // D major gives pitch classes 2, 6 and 9 (D, F#, A), and the A chord's root is 9.
        EXPECT_EQ (result->chords[0].pitchClasses, (std::vector<int> { 2, 6, 9 }));
        EXPECT_EQ (result->chords[2].root, 9);
    }

    // The same match under the "Epic / Trailer" filter draws the power-octave variant.
    settings.style = "Epic / Trailer";
    const auto epicPlans = buildGenerationPlans (melody, analysis, settings);
    // Only the first Epic plan is run. The expectation is that it draws the reliable power-octave
    // variant, not the pop one.
    const auto epic = runPlan (*bundle, melody, analysis, settings, epicPlans[0]);
    ASSERT_TRUE (epic.has_value());
    expectChords (epic->chords, { { "Dsus4", 0, 4 }, { "Gsus4", 4, 4 }, { "Asus4", 8, 4 }, { "Dsus4", 12, 4 } });
}

TEST (NativeMatchingFlow, RepeatedHalvesMatchTwoPhrasesAndMergeAtTheSeam)
{
    const auto bundle = loadThroughWriter (fourBarBundle());
    const auto melody = quarterNoteMelody ({ dChord, gChord, aChord, dChord, dChord, gChord, aChord, dChord });
    HarmonySettings settings;
    const auto analysis = analysisInKey (melody, settings, "D", "major");
    const auto plans = buildGenerationPlans (melody, analysis, settings);

    // Safe tries A8 first (no 8-bar template), then A4A4.
    const auto result = runPlan (*bundle, melody, analysis, settings, plans[0]);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->pattern, "A4A4");
    // Bar 4's D and bar 5's D form one eight-beat chord at beat 12, so the seam between the two
    // phrases merges.
    expectChords (result->chords, { { "D", 0, 4 }, { "G", 4, 4 }, { "A", 8, 4 }, { "D", 12, 8 }, { "G", 20, 4 },
                                    { "A", 24, 4 }, { "D", 28, 4 } });
}

// Phrases are measured in bars of four beats: a melody in another meter is covered to its end, and
// no further than the next multiple of four such bars.
TEST (NativeMatchingFlow, ChordsCoverMelodiesInOtherMetersToTheirEnd)
{
    // Includes the eight-bar template, so longer melodies have an A8 form available.
    const auto bundle = loadThroughWriter (fourBarBundle (true));
    const struct
    {
        int numerator, denominator, bars;
        double melodyBeats, chordsEnd;
    } cases[] { { 3, 4, 16, 48.0, 48.0 }, { 6, 8, 16, 48.0, 48.0 }, { 5, 4, 8, 40.0, 48.0 }, { 12, 8, 4, 24.0, 32.0 } };

    for (const auto& c : cases)
    {
        ImportedMelody melody;
        melody.numerator = c.numerator;
        melody.denominator = c.denominator;
        for (double beat = 0.0; beat < c.melodyBeats; beat += 1.0)
        {
            MelodyNote n;
            // Alternates 62 and 69 (D and A), so the key override stays plausible.
            n.pitch = 62 + 7 * (static_cast<int> (beat) % 2);
            n.start = beat;
            n.length = 1.0;
            melody.notes.push_back (n);
        }
        HarmonySettings settings;
        const auto analysis = analysisInKey (melody, settings, "D", "major");
        // Bars are counted in the melody's own meter, not in four-beat bars.
        ASSERT_EQ (analysis.bars, c.bars);
        ASSERT_DOUBLE_EQ (analysis.lengthBeats, c.melodyBeats);

        for (const auto& plan : buildGenerationPlans (melody, analysis, settings))
        {
            const auto result = runPlan (*bundle, melody, analysis, settings, plan);
            // Every plan must harmonise each meter, and its chords must start at beat 0.
            ASSERT_TRUE (result.has_value()) << c.numerator << "/" << c.denominator << " " << plan.label;
            EXPECT_DOUBLE_EQ (result->chords.front().start, 0.0);
            EXPECT_DOUBLE_EQ (endOf (result->chords), c.chordsEnd) << c.numerator << "/" << c.denominator << " " << plan.label;
        }
    }
}

#ifdef CANTIVO_COMMITTED_BUNDLE
TEST (NativeMatchingFlow, CommittedBundleHarmonisesEveryPlan)
{
    // The path is fixed at compile time. The test is skipped rather than failed when the file is
    // absent.
    const juce::File file (CANTIVO_COMMITTED_BUNDLE);
    if (! file.existsAsFile())
        GTEST_SKIP() << "no committed bundle at " << file.getFullPathName();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    juce::String error;
    const auto bundle = readAccoBundleBuffer (bytes.getData(), bytes.getSize(), error);
    ASSERT_NE (bundle, nullptr) << error;

    // 16 bars: I-IV-V-I in D major four times.
    const auto melody = quarterNoteMelody ({ dChord, gChord, aChord, dChord, dChord, gChord, aChord, dChord,
                                             dChord, gChord, aChord, dChord, dChord, gChord, aChord, dChord });
    // D major and its relative key, B minor, which draws on the minor templates.
    const std::pair<const char*, const char*> keys[] { { "D", "major" }, { "B", "minor" } };
    for (const char* style : { "Pop", "Epic / Trailer" })
    {
        for (const auto& [tonic, mode] : keys)
        {
            HarmonySettings settings;
            settings.style = style;
            const auto analysis = analysisInKey (melody, settings, tonic, mode);
            int harmonised = 0;
            for (const auto& plan : buildGenerationPlans (melody, analysis, settings))
            {
                const auto result = runPlan (*bundle, melody, analysis, settings, plan);
                // Individual plans may find no match; only the count that succeed is asserted
                // below.
                if (! result)
                    continue;
                ++harmonised;
                // Chords follow each other without gaps from 0 to the end of the form's bars.
                double expectedStart = 0.0;
                for (const auto& chord : result->chords)
                {
                    EXPECT_NEAR (chord.start, expectedStart, 1e-9) << plan.label;
                    EXPECT_GT (chord.length, 0.0);
                    // Every chord has tones, except the "N" (no chord) tokens a bundle may hold.
                    EXPECT_EQ (chord.pitchClasses.empty(), chord.symbol == "N.C.") << chord.symbol;
                    expectedStart = chord.start + chord.length;
                }
                // 16 bars of four beats end at beat 64.
                EXPECT_NEAR (expectedStart, 64.0, 1e-9) << plan.label;

                // The draw is reproducible.
                const auto again = runPlan (*bundle, melody, analysis, settings, plan);
                ASSERT_TRUE (again.has_value());
                EXPECT_EQ (joinChordSymbols (again->chords), joinChordSymbols (result->chords));
            }
            // Each style and key must harmonise at least one plan.
            EXPECT_GT (harmonised, 0) << style << " " << tonic << " " << mode;
        }
    }
}
#endif
