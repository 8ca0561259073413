// The native engine driver and the AccoMontage2Client facade: on the committed bundle (embedded),
// on a missing bundle, and on small fixture bundles for the driver's own rules.

#include "engine/native/AccoMontage2Client.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/theory/MelodyAnalysis.h"

#include "tests/engine/native/NativeFixtures.h"

#include "engine/theory/ChordSymbols.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvato;
using namespace corvato::nativefixtures;

namespace
{
// A tune over the scale of the key: quarter notes walking a fixed degree pattern, a long tonic at
// the end of every fourth bar.
ImportedMelody scaleTune (int bars, int tonicPitch, bool minor, int numerator)
{
    // Semitone offsets from the tonic for degrees 0 to 8 of the major scale; degree 7 is the
    // octave and degree 8 the ninth above it.
    static const int majorSteps[] { 0, 2, 4, 5, 7, 9, 11, 12, 14 };
    // The same degrees in natural minor: the third, sixth and seventh are each a semitone lower
    // than in majorSteps.
    static const int minorSteps[] { 0, 2, 3, 5, 7, 8, 10, 12, 14 };
    // A 16-step degree walk. k is shared across bars and wraps modulo 16, so the pattern runs on
    // across bars instead of restarting in each one. In bar 0 of 4/4 over tonic 60 it gives
    // degrees 0, 2, 4, 2, which are pitches 60, 64, 67, 64.
    static const int degrees[] { 0, 2, 4, 2, 3, 5, 4, 3, 2, 4, 1, 0, 4, 5, 7, 4 };
    const auto* steps = minor ? minorSteps : majorSteps;
    ImportedMelody m;
    m.loaded = true;
    m.name = "tune";
    m.numerator = numerator;
    m.denominator = 4;
    int k = 0;
    for (int bar = 0; bar < bars; ++bar)
    {
        // The denominator is fixed at 4, so a bar is `numerator` beats long. In 3/4, bar 2 starts
        // at beat 6.
        const double barStart = bar * numerator;
        // Bars 3, 7, 11 and so on hold one long tonic. k does not advance here, so the walk
        // resumes where it stopped.
        if (bar % 4 == 3)
        {
            // The tonic lasts numerator - 0.5 beats (3.5 in 4/4), leaving half a beat before the
            // next bar. The last two fields take the bar index and a 1-based beat value, as in the
            // walked notes below.
            m.notes.push_back ({ tonicPitch, barStart, numerator - 0.5, 90, bar, 1.0 });
            continue;
        }
        for (int beat = 0; beat < numerator; ++beat)
            m.notes.push_back ({ tonicPitch + steps[degrees[k++ % 16]], barStart + beat, 0.9, 90, bar, 1.0 + beat });
    }
    // The length comes from the bar count, not from the last note. For example, 8 bars of 3/4 give
    // 24 beats.
    m.bars = bars;
    m.lengthBeats = bars * numerator;
    return m;
}

// Builds the failure text that the assertions print: status and error, then one line per variant
// with its summary and progression.
juce::String describe (const AccoGenerationResult& r)
{
    juce::String s = r.status + " / " + r.error;
    for (const auto& v : r.variants)
        s << "\n  " << v.summary << ": " << v.progressionText;
    return s;
}

// Each call to the returned source goes through cache.load. The lambda captures the cache by
// reference, so the cache must outlive every use of the source.
AccoBundleSource sourceOf (AccoBundleCache& cache)
{
    return [&cache] (juce::String& error) { return cache.load (error); };
}

// A fixture bundle with one 4-bar major representative (I IV V I) whose source piece is in the
// library.
std::unique_ptr<AccoBundle> oneTemplateBundle()
{
    // Representative 7 has bar degrees 1, 4, 5, 1 and tokens "C 0", "F 0", "G 6", "C 0". It is the
    // only major template (weight 1.0) and the only group, so any major match must draw it.
    AccoBundleData data;
    data.representatives.push_back (representative (7, { { 1.0, "C 0" }, { 4.0, "F 0" }, { 5.0, "G 6" }, { 1.0, "C 0" } }));
    data.groups.push_back (popGroup (data.representatives[0]));
    data.majorTemplates.push_back ({ 1.0, { 7 } });
    // "song-7" is the source name that representative() gives to id 7, which ties this library
    // entry to the representative.
    data.sourceEntries.push_back ({ "song-7", 0, 6 });
    // The six source notes used when a non-Pop style voices chords from the source piece. The
    // first starts on pitch 48, whose pitch class is 0.
    data.sourceNotes = { { 0, 8, 48, 80 }, { 0, 8, 64, 80 }, { 8, 16, 53, 80 }, { 8, 16, 69, 80 }, { 16, 24, 55, 80 }, { 24, 32, 60, 80 } };
    return loadThroughWriter (data);
}

HarmonyVariant variantNamed (const char* name, const char* progression, const char* accoStyle)
{
    // Builds a hand-made variant for the collector tests, with one four-beat chord per
    // "|"-separated symbol. A symbol that chordCandidateFromSymbol cannot parse keeps empty pitch
    // classes and no root.
    HarmonyVariant v;
    v.ok = true;
    v.name = name;
    v.progressionText = progression;
    for (const auto& symbol : juce::StringArray::fromTokens (progression, "|", ""))
    {
        ChordEvent c;
        c.symbol = symbol.trim();
        if (const auto tones = chordCandidateFromSymbol (c.symbol, {}))
        {
            c.pitchClasses = tones->pitchClasses;
            c.root = tones->root;
        }
        // The start comes from the chords already added, so "C | G" gives chords at beats 0 and 4.
        c.start = 4.0 * (double) v.chords.size();
        c.length = 4.0;
        v.chords.push_back (c);
    }
    // detailA takes the Acco style; the collector tests change it while keeping the chords the
    // same. detailB is always "A8".
    v.detailA = accoStyle;
    v.detailB = "A8";
    v.renderMode = "Chord only";
    return v;
}
} // namespace

// Runs the embedded bundle on 12 shapes (4, 8 and 16 bars, major and minor, 4/4 and 3/4) and
// checks the result's invariants and that the output repeats.
TEST (NativeEngine, CommittedBundleAnswersMelodiesInEveryShape)
{
    struct Case { int bars; bool minor; int numerator; };
    // Builds the full cross product of lengths, modes and meters.
    std::vector<Case> cases;
    for (int bars : { 4, 8, 16 })
        for (bool minor : { false, true })
            for (int numerator : { 4, 3 })
                cases.push_back ({ bars, minor, numerator });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bars) + " bars " + (c.minor ? "minor " : "major ") + juce::String (c.numerator) + "/4");
        // Minor tunes use tonic 57 (A) and major tunes use 60 (C), so both keys have no sharps or
        // flats.
        const auto melody = scaleTune (c.bars, c.minor ? 57 : 60, c.minor, c.numerator);
        const HarmonySettings settings;
        const auto analysis = buildMelodyAnalysis (melody, settings);
        // The final empty argument is the cancel check; the cancel test below passes one that
        // returns true at once.
        const auto result = AccoMontage2Client::generate (melody, analysis, settings, {});

        ASSERT_TRUE (result.ok) << describe (result);
        EXPECT_TRUE (result.error.isEmpty());
        ASSERT_FALSE (result.variants.empty());
        // With default settings the target is 4. Fewer variants are allowed, but never more.
        ASSERT_LE (result.variants.size(), 4u);
        // The status reports the variants returned out of the default target of 4.
        EXPECT_EQ (result.status, "Chord only | variants: " + juce::String ((int) result.variants.size()) + "/4");

        for (const auto& v : result.variants)
        {
            EXPECT_TRUE (v.ok) << v.error;
            EXPECT_EQ (v.source, "accomontage2_native");
            // The default style produces no source-library notes; chord notes appear only through
            // the separate render below.
            EXPECT_TRUE (v.chordNotes.empty());
            // The summary joins name, render mode, detailA and detailB with " | ".
            EXPECT_EQ (v.summary, v.name + " | Chord only | " + v.detailA + " | " + v.detailB);
            ASSERT_FALSE (v.chords.empty());
            EXPECT_DOUBLE_EQ (v.chords.front().start, 0.0);
            // Chords must follow each other with no gap or overlap, within 1e-9 beats.
            for (size_t i = 1; i < v.chords.size(); ++i)
                EXPECT_NEAR (v.chords[i].start, v.chords[i - 1].start + v.chords[i - 1].length, 1e-9) << i;
            // The last chord must reach at least the melody's end, so no trailing beats are left
            // unharmonised.
            EXPECT_GE (v.chords.back().start + v.chords.back().length, analysis.lengthBeats - 1e-9);

            // Rendering each variant must give notes, which shows that the chords carry tones the
            // renderer can voice.
            const auto rendered = renderChordOnlyVariant (v.analysis, v, settings);
            EXPECT_TRUE (rendered.ok) << rendered.error;
            EXPECT_FALSE (rendered.chordNotes.empty());
        }

        // The same request gives the same answer.
        const auto again = AccoMontage2Client::generate (melody, analysis, settings, {});
        // A second run of the same request must give the same count, names and progressions in the
        // same order.
        ASSERT_EQ (again.variants.size(), result.variants.size());
        for (size_t i = 0; i < result.variants.size(); ++i)
        {
            EXPECT_EQ (again.variants[i].summary, result.variants[i].summary);
            EXPECT_EQ (again.variants[i].progressionText, result.variants[i].progressionText);
        }
    }
}

TEST (NativeEngine, FourBarTuneGetsFourDistinctVariants)
{
    // Eight bars in C major with default settings: the request should fill all four slots with
    // variants that are different from each other.
    const auto melody = scaleTune (8, 60, false, 4);
    const HarmonySettings settings;
    const auto result = AccoMontage2Client::generate (melody, buildMelodyAnalysis (melody, settings), settings, {});
    ASSERT_EQ (result.variants.size(), 4u) << describe (result);
    std::set<juce::String> signatures;
    for (const auto& v : result.variants)
        signatures.insert (nativeVariantSignature (v));
    EXPECT_EQ (signatures.size(), 4u) << describe (result);
    // The first variant is expected to be named "Safe".
    EXPECT_EQ (result.variants[0].name, "Safe");
}

TEST (NativeEngine, VariantCountIsClamped)
{
    const auto melody = scaleTune (8, 60, false, 4);
    struct Case { int requested; int target; };
    // Requested counts are clamped to 1..4: 0 and -3 give 1, 2 stays 2, and 9 gives 4.
    for (const auto& c : { Case { 0, 1 }, Case { -3, 1 }, Case { 2, 2 }, Case { 9, 4 } })
    {
        HarmonySettings settings;
        settings.accoVariantCount = c.requested;
        const auto result = AccoMontage2Client::generate (melody, buildMelodyAnalysis (melody, settings), settings, {});
        ASSERT_TRUE (result.ok) << describe (result);
        EXPECT_EQ ((int) result.variants.size(), c.target) << c.requested;
        // The status denominator is the clamped target, not the default 4.
        EXPECT_EQ (result.status, "Chord only | variants: " + juce::String (c.target) + "/" + juce::String (c.target));
    }
}

TEST (NativeEngine, StyleDecidesOnSourceLibraryNotes)
{
    const auto melody = scaleTune (8, 60, false, 4);
    // " Pop " tests that the style is trimmed and compared without regard to case.
    for (const auto* style : { "pop", " Pop ", "Epic / Trailer" })
    {
        HarmonySettings settings;
        settings.style = style;
        const auto result = AccoMontage2Client::generate (melody, buildMelodyAnalysis (melody, settings), settings, {});
        ASSERT_TRUE (result.ok) << describe (result);
        // The test applies the same trim and case-insensitive comparison that the engine is
        // expected to apply.
        const bool pop = juce::String (style).trim().equalsIgnoreCase ("pop");
        int withNotes = 0;
        for (const auto& v : result.variants)
        {
            // A variant either has source-library notes, with the matching source and at least one
            // chord tagged "source_library", or has none and keeps the plain native source.
            if (! v.chordNotes.empty())
            {
                ++withNotes;
                EXPECT_EQ (v.source, "accomontage2_native_source_library");
                EXPECT_TRUE (std::any_of (v.chords.begin(), v.chords.end(), [] (const ChordEvent& c) { return c.tag == "source_library"; }));
                const auto rendered = renderChordOnlyVariant (v.analysis, v, settings);
                EXPECT_TRUE (rendered.ok) << rendered.error;
                // Rendering such a variant reports the source-library source rather than native
                // voicing.
                EXPECT_EQ (rendered.source, "accomontage2_source_library");
            }
            else
            {
                EXPECT_EQ (v.source, "accomontage2_native");
            }
        }
        // Pop must never use the source library, and any other style must use it for at least one
        // variant.
        if (pop)
            EXPECT_EQ (withNotes, 0) << style;
        else
            EXPECT_GT (withNotes, 0) << style;
    }
}

// A cancel check that returns true at once stops every plan. The error is the general sentence
// with no per-plan reasons, and status and variants stay empty.
TEST (NativeEngine, ImmediateCancelGivesTheFailureText)
{
    const auto melody = scaleTune (8, 60, false, 4);
    const HarmonySettings settings;
    const auto result = AccoMontage2Client::generate (melody, buildMelodyAnalysis (melody, settings), settings, [] { return true; });
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Native Acco could not produce any usable variant.");
    EXPECT_TRUE (result.status.isEmpty());
    EXPECT_TRUE (result.variants.empty());
}

TEST (NativeEngine, MissingBundleGivesTheLoadersText)
{
    // The loader returns empty resource bytes, which the cache reports as a missing embedded
    // bundle.
    AccoBundleCache cache ([] { return BundleResourceBytes {}; });
    const auto melody = scaleTune (4, 60, false, 4);
    const HarmonySettings settings;
    // The second call checks that the same loader text comes back after a load has already failed
    // once.
    for (int call = 0; call < 2; ++call)
    {
        const auto result = AccoMontage2Client::generate (sourceOf (cache), melody, buildMelodyAnalysis (melody, settings), settings, {});
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Embedded Acco bundle resource is missing.");
        EXPECT_TRUE (result.status.isEmpty());
        EXPECT_TRUE (result.variants.empty());
    }
}

TEST (NativeEngine, FixtureBundleVariantsAndFailures)
{
    const auto bundle = oneTemplateBundle();
    // The source ignores its error argument and hands out the raw pointer. The unique_ptr in
    // `bundle` keeps the bundle alive for the whole test.
    const AccoBundleSource source = [&bundle] (juce::String&) { return bundle.get(); };
    // Each bar arpeggiates a triad in C: C, F, G, then C descending. This fits representative 7's
    // I-IV-V-I.
    const auto melody = quarterNoteMelody ({ { 60, 64, 67, 64 }, { 65, 69, 72, 69 }, { 67, 71, 74, 71 }, { 72, 67, 64, 60 } });

    HarmonySettings settings;
    settings.key = "C major";
    auto result = runNativeAccoWith (source, melody, buildMelodyAnalysis (melody, settings), settings, {});
    ASSERT_TRUE (result.ok) << describe (result);
    // There is only one template, so all plans yield the same progression. The collector then
    // refills the target with repeats and still reports 4/4.
    EXPECT_EQ (result.status, "Chord only | variants: 4/4");
    for (const auto& v : result.variants)
    {
        EXPECT_EQ (v.progressionText, "C | F | G7 | C");
        // "A4" is the single four-bar phrase form that the melody was matched with.
        EXPECT_EQ (v.detailB, "A4");
        EXPECT_EQ (v.analysis.keyOverride, "C major");
    }

    // In A minor the major-only bundle has no template: every plan fails, and says so.
    settings.key = "A minor";
    // A minor needs a minor template, and the bundle has none.
    result = runNativeAccoWith (source, melody, buildMelodyAnalysis (melody, settings), settings, {});
    EXPECT_FALSE (result.ok);
    // The error lists all six plans in their production order, each with its own reason.
    EXPECT_EQ (result.error, "Native Acco could not produce any usable variant. Safe: no valid native variant | "
                             "Color: no valid native variant | Bold: no valid native variant | Alt: no valid native variant | "
                             "Wide: no valid native variant | Edge: no valid native variant");

    // A style other than Pop voices the chords from the source piece, moved into D major.
    settings.key = "D major";
    settings.style = "Epic / Trailer";
    // The "G 6" token becomes G7 in C major, so moving the piece to D major turns the progression
    // into D | G | A7 | D.
    result = runNativeAccoWith (source, melody, buildMelodyAnalysis (melody, settings), settings, {});
    ASSERT_TRUE (result.ok) << describe (result);
    const auto& v = result.variants.front();
    EXPECT_EQ (v.source, "accomontage2_native_source_library");
    EXPECT_EQ (v.progressionText, "D | G | A7 | D");
    ASSERT_FALSE (v.chordNotes.empty());
    // The first source note, pitch 48 with pitch class 0, is shifted up two semitones into D,
    // giving pitch class 2.
    EXPECT_EQ (v.chordNotes.front().pitch % 12, 2);
    for (const auto& c : v.chords)
        EXPECT_EQ (c.tag, "source_library") << c.symbol;
}

// add returns true only when a variant is kept. Repeats wait, and refill appends them in the order
// they were produced until the target is reached.
TEST (NativeEngine, DistinctVariantsFirstThenRepeatsInProductionOrder)
{
    // Four plans, two distinct progressions: all four come back, kept ones first.
    NativeVariantCollector four (4);
    EXPECT_TRUE (four.add (variantNamed ("Safe", "C | G", "pop_standard")));
    EXPECT_TRUE (four.add (variantNamed ("Color", "C | Am", "pop_standard")));
    // Bold repeats Safe's progression, so it waits.
    EXPECT_FALSE (four.add (variantNamed ("Bold", "C | G", "pop_standard")));
    EXPECT_FALSE (four.add (variantNamed ("Alt", "C | Am", "pop_standard")));
    EXPECT_EQ (four.kept.size(), 2u);
    EXPECT_FALSE (four.full());
    four.refill();
    ASSERT_EQ (four.kept.size(), 4u);
    EXPECT_EQ (four.kept[2].name, "Bold");
    EXPECT_EQ (four.kept[3].name, "Alt");

    // The same chords under another Acco style sound and export alike: they wait until the
    // distinct variants are in, then come back last.
    NativeVariantCollector three (3);
    EXPECT_TRUE (three.add (variantNamed ("Safe", "C | G", "pop_standard")));
    // Color has Safe's chords under a different detailA. It still counts as a repeat and waits.
    EXPECT_FALSE (three.add (variantNamed ("Color", "C | G", "pop_complex")));
    EXPECT_TRUE (three.add (variantNamed ("Bold", "C | F", "r&b")));
    EXPECT_FALSE (three.full());
    three.refill();
    ASSERT_EQ (three.kept.size(), 3u);
    // Bold, the distinct variant, takes slot 1 ahead of Color, which is brought back by the
    // refill.
    EXPECT_EQ (three.kept[1].name, "Bold");
    EXPECT_EQ (three.kept[2].name, "Color");

    // The target stops the walk.
    NativeVariantCollector two (2);
    EXPECT_TRUE (two.add (variantNamed ("Safe", "C | G", "pop_standard")));
    EXPECT_TRUE (two.add (variantNamed ("Color", "C | Am", "pop_complex")));
    EXPECT_TRUE (two.full());
    EXPECT_FALSE (two.add (variantNamed ("Bold", "C | F", "r&b")));
    EXPECT_EQ (two.kept.size(), 2u);

    // Too few produced: the refill stops when every produced variant is in.
    NativeVariantCollector short_ (4);
    short_.add (variantNamed ("Safe", "C | G", "pop_standard"));
    short_.add (variantNamed ("Color", "C | G", "pop_standard"));
    short_.refill();
    EXPECT_EQ (short_.kept.size(), 2u);
}

// A variant that sounds the chords of a kept one on all but a sliver of the time (a seventh added, a
// chord changed for one bar in nine) offers no other progression: it waits, and the refill brings
// the variants back farthest from the kept ones first.
TEST (NativeEngine, NearVariantsWaitAndComeBackFarthestFirst)
{
    // The second argument sets the nearness mark. In the cases below, a variant one chord in nine
    // away from a kept one waits, and one two chords in nine away is kept.
    NativeVariantCollector four (4, 36.0);
    EXPECT_TRUE (four.add (variantNamed ("Safe", "C | G | Am | F | C | G | F | C | C", "pop_standard")));
    // Color differs from Safe only by added sevenths, which count as no difference from Safe.
    EXPECT_FALSE (four.add (variantNamed ("Color", "Cmaj7 | G7 | Am7 | F | C | G | F | C | C", "pop_standard")));
    EXPECT_FALSE (four.add (variantNamed ("Bold", "C | G | Am | F | C | G | F | C | Am", "pop_standard")));   // 1/9
    // Alt changes bars 5 and 8, which is 2/9 away from Safe and enough to keep it.
    EXPECT_TRUE (four.add (variantNamed ("Alt", "C | G | Am | F | Dm | G | F | Am | C", "pop_standard")));   // 2/9
    EXPECT_TRUE (four.add (variantNamed ("Wide", "Am | F | C | G | Am | F | C | G | F", "pop_standard")));
    // Safe, Alt and Wide are kept. Color and Bold wait.
    EXPECT_EQ (four.kept.size(), 3u);
    four.refill();
    ASSERT_EQ (four.kept.size(), 4u);
    // The refill takes the waiting variant farthest from the kept ones first.
    EXPECT_EQ (four.kept[3].name, "Bold");   // 1/9 from Safe; Color is nothing from it
}

// nativeChordListText depends on chord symbols, starts and lengths, but not on detailA.
TEST (NativeEngine, ChordListsTellVariantsApartByChordStartAndLength)
{
    auto a = variantNamed ("Safe", "C | G", "pop_standard");
    a.chords = { ChordEvent {}, ChordEvent {} };
    a.chords[0].symbol = "C";
    a.chords[0].length = 8.0;
    a.chords[1].symbol = "G";
    a.chords[1].start = 8.0;
    a.chords[1].length = 8.0;
    auto b = a;
    b.detailA = "r&b";
    // Changing only the Acco style leaves the text unchanged.
    EXPECT_EQ (nativeChordListText (a), nativeChordListText (b));
    b.chords[1].start = 12.0;   // same symbols, later change
    // The same symbols with the change moved from beat 8 to beat 12 must give a different text.
    b.chords[0].length = 12.0;
    b.chords[1].length = 4.0;
    EXPECT_NE (nativeChordListText (a), nativeChordListText (b));
}

// A single 4-bar phrase whose group offers two reliable chord lists and two below the reliability
// mark: the four plans that run draw all four, the reliable ones first.
TEST (NativeEngine, PlansPartWaysOnOnePhraseReachingIntoTheReserveLast)
{
    // Group 7 holds four variants of representative 7 that differ only in the bar-2 token.
    AccoBundleData data;
    data.representatives.push_back (representative (7, { { 1.0, "C 0" }, { 4.0, "F 0" }, { 5.0, "G 6" }, { 1.0, "C 0" } }));
    AccoProgressionGroup group;
    group.id = 7;
    const char* secondBars[] { "F 0", "D 1", "F 4", "A 1" };
    // Two variants sit at 0.9 and two at 0.7; only the first two count as reliable.
    const double reliabilities[] { 0.9, 0.9, 0.7, 0.7 };
    for (int k = 0; k < 4; ++k)
    {
        auto v = variantOf (data.representatives[0], "standard", "pop", reliabilities[k]);
        // The bar-2 token is replaced in all eight slots, so the whole bar carries the new chord.
        v.barsTokens[1] = juce::StringArray { secondBars[k], secondBars[k], secondBars[k], secondBars[k],
                                              secondBars[k], secondBars[k], secondBars[k], secondBars[k] };
        group.variants.push_back (v);
    }
    data.groups.push_back (group);
    // There is a single major template, so every plan draws from this one group.
    data.majorTemplates.push_back ({ 1.0, { 7 } });
    const auto bundle = loadThroughWriter (data);
    const AccoBundleSource source = [&bundle] (juce::String&) { return bundle.get(); };
    const auto melody = quarterNoteMelody ({ { 60, 64, 67, 64 }, { 65, 69, 72, 69 }, { 67, 71, 74, 71 }, { 72, 67, 64, 60 } });

    HarmonySettings settings;
    settings.key = "C major";
    const auto result = runNativeAccoWith (source, melody, buildMelodyAnalysis (melody, settings), settings, {});
    ASSERT_TRUE (result.ok) << describe (result);
    ASSERT_EQ (result.variants.size(), 4u) << describe (result);
    std::set<juce::String> reliable, all;
    for (size_t i = 0; i < result.variants.size(); ++i)
    {
        // Bars are four beats long with one chord each, so chord 1 is the bar-2 chord that tells
        // the variants apart.
        const auto second = result.variants[i].chords.at (1).symbol;
        all.insert (second);
        // The first two variants returned must draw the two 0.9 variants.
        if (i < 2)
            reliable.insert (second);
    }
    // F and Dm come from the 0.9 tokens. All four symbols must appear, so the reserve variants
    // (Fmaj7 and Am) are used last.
    EXPECT_EQ (reliable, (std::set<juce::String> { "F", "Dm" })) << describe (result);
    EXPECT_EQ (all, (std::set<juce::String> { "F", "Dm", "Fmaj7", "Am" })) << describe (result);
}

// What users bring most: a hook, a loop, a verse. On the committed bundle every such tune gets four
// different chord lists in both styles.
TEST (NativeEngine, ShortTunesGetFourDifferentChordListsInBothStyles)
{
    // Twelve 4/4 cases: three lengths, two modes and two styles.
    for (int bars : { 4, 8, 16 })
        for (bool minor : { false, true })
            for (const auto* style : { "Pop", "Epic / Trailer" })
            {
                SCOPED_TRACE (juce::String (bars) + " bars " + (minor ? "minor " : "major ") + style);
                const auto melody = scaleTune (bars, minor ? 57 : 60, minor, 4);
                HarmonySettings settings;
                settings.style = style;
                const auto result = AccoMontage2Client::generate (melody, buildMelodyAnalysis (melody, settings), settings, {});
                ASSERT_EQ (result.variants.size(), 4u) << describe (result);
                std::set<juce::String> lists;
                for (const auto& v : result.variants)
                    lists.insert (nativeChordListText (v));
                EXPECT_EQ (lists.size(), 4u) << describe (result);
            }
}
