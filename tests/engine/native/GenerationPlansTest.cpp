/*
 * Tests how buildGenerationPlans turns a melody analysis and harmony settings into six labelled
 * plans. Each plan has an Acco style, a style filter and a list of phrase forms. The style comes
 * from the UI style keywords, the mode, the complexity and the output-style setting; the filter is
 * derived from that style. Each plan's phrase forms come from segmentPhraseForm, given a form name
 * and the plan index as rotation. Further tests cover filter matching on a single variant and
 * early return when the cancel check answers true.
 */
#include "engine/native/GenerationPlans.h"

#include <gtest/gtest.h>

using namespace corvato;

namespace
{
// Sets only tonic, mode and length, at four beats a bar, so the default 16 bars give 64 beats.
MelodyAnalysis analysisIn (const char* mode, int bars = 16)
{
    MelodyAnalysis a;
    a.key.tonic = "C";
    a.key.mode = mode;
    a.bars = bars;
    a.lengthBeats = 4.0 * bars;
    return a;
}

juce::StringArray stylesOf (const std::vector<GenerationPlan>& plans)
{
    juce::StringArray styles;
    // Collects accoStyle in plan order so that whole slot sequences can be compared at once.
    for (const auto& p : plans)
        styles.add (p.accoStyle);
    return styles;
}

// Compares every filter field. Together with the StyleFilter test, this shows that chordStyleOnly
// true matches on chord style alone.
void expectFilter (const AccoStyleFilter& f, const juce::String& chordStyle, const juce::String& newLabel,
                   const juce::String& progressionStyle, bool chordStyleOnly)
{
    EXPECT_EQ (f.chordStyle, chordStyle);
    EXPECT_EQ (f.newLabel, newLabel);
    EXPECT_EQ (f.progressionStyle, progressionStyle);
    EXPECT_EQ (f.chordStyleOnly, chordStyleOnly);
}
} // namespace

TEST (GenerationPlans, WorkedExamplesWithThePinnedSettings)
{
    const struct
    {
        const char* style;
        const char* mode;
        juce::StringArray styles;
        const char* newLabel;
        const char* progressionStyle;
    } cases[] {
        { "Pop", "major", { "pop_standard", "pop_complex", "r&b", "pop_standard", "pop_complex", "r&b" }, "standard", "pop" },
        { "Pop", "minor", { "pop_standard", "pop_complex", "dark", "pop_standard", "pop_complex", "dark" }, "standard", "pop" },
        { "Epic / Trailer", "major", { "pop_standard", "pop_complex", "r&b", "pop_standard", "pop_complex", "r&b" }, "power-octave", "dark" },
        { "Epic / Trailer", "minor", { "dark", "pop_complex", "r&b", "pop_standard", "dark", "r&b" }, "power-octave", "dark" },
    };
    // Labels are fixed per slot in this order, whatever the style.
    const juce::StringArray labels { "Safe", "Color", "Bold", "Alt", "Wide", "Edge" };
    // Form names per slot when no segmentation preset is set; they equal the Auto (Repeat-aware)
    // row of the preset test.
    const juce::StringArray forms { "Auto (Repeat-aware)", "A8 blocks", "Alternating A/B", "Through-composed 4",
                                    "Single section", "A4 blocks" };

    for (const auto& c : cases)
    {
        HarmonySettings settings;
        settings.style = c.style;
        // A textured render mode still gives Chord only in every plan, as checked below.
        settings.accoRenderMode = "Textured accompaniment";
        // An empty melody with a 16-bar analysis must still give six plans.
        const auto plans = buildGenerationPlans ({}, analysisIn (c.mode), settings);
        ASSERT_EQ (plans.size(), 6u);
        EXPECT_EQ (stylesOf (plans), c.styles) << c.style << " " << c.mode;
        for (size_t i = 0; i < plans.size(); ++i)
        {
            EXPECT_EQ (plans[i].label, labels[(int) i]);
            EXPECT_EQ (plans[i].renderMode, "Chord only");
            // Each filter's chord style is its own plan's Acco style, while label and progression
            // style follow the UI style for all six plans.
            expectFilter (plans[i].filter, plans[i].accoStyle, c.newLabel, c.progressionStyle, false);
            // Each plan's forms are the named form's list rotated by the plan index.
            const auto expected = segmentPhraseForm ({}, analysisIn (c.mode), forms[(int) i], (int) i);
            ASSERT_EQ (plans[i].phraseForms.size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_EQ (plans[i].phraseForms[k].pattern, expected[k].pattern);
        }
    }
}

TEST (GenerationPlans, ComplexityAndOutputStyle)
{
    HarmonySettings settings;
    // An empty style has no keywords, so complexity and output style alone decide the slots.
    settings.style = "";

    settings.complexity = 0;
    settings.accoOutputStyle = "dark";
    // With complexity 0 and output style dark in minor, only slot 2 takes dark.
    EXPECT_EQ (stylesOf (buildGenerationPlans ({}, analysisIn ("minor"), settings)),
               juce::StringArray ({ "pop_standard", "pop_standard", "dark", "pop_standard", "pop_complex", "pop_standard" }));
    // The mode spelled Minor gives pop_standard in slot 2, where minor gave dark.
    EXPECT_EQ (stylesOf (buildGenerationPlans ({}, analysisIn ("Minor"), settings))[2], "pop_standard");

    settings.complexity = 2;
    // Case and surrounding spaces are ignored when the output style is recognised as auto map.
    settings.accoOutputStyle = "  AUTO map ";
    EXPECT_EQ (stylesOf (buildGenerationPlans ({}, analysisIn ("major"), settings)),
               juce::StringArray ({ "pop_complex", "pop_complex", "r&b", "r&b", "pop_complex", "r&b" }));

    // Any text but "auto map" is the Acco style as written; "Dark" is not the table's "dark".
    for (int complexity : { 1, 3, -1 })
    {
        // Complexity 1, 3 and -1 give one and the same result when a style is written out.
        settings.complexity = complexity;
        settings.accoOutputStyle = "Dark";
        const auto plans = buildGenerationPlans ({}, analysisIn ("minor"), settings);
        EXPECT_EQ (stylesOf (plans), juce::StringArray ({ "Dark", "pop_complex", "dark", "pop_standard", "pop_complex", "dark" }));
        // Plan 0, which holds the written style, gets a chord-style-only filter with unknown label
        // and progression.
        expectFilter (plans[0].filter, "Dark", "unknown", "unknown", true);
        expectFilter (plans[1].filter, "pop_complex", "sus2", "emotional", false);
        expectFilter (plans[2].filter, "dark", "cluster", "dark", false);
    }

    // Empty style with "Auto map": pop_complex for Rich, dark in minor, else pop_standard.
    EXPECT_EQ (accoStyleForUiStyle ("", "major", "rich"), "pop_complex");
    EXPECT_EQ (accoStyleForUiStyle ("", " MINOR ", "medium"), "dark");
    EXPECT_EQ (accoStyleForUiStyle ("", "major", "simple"), "pop_standard");
    // With no style keyword and pop_standard, the filter matches on chord style only.
    expectFilter (styleFilterForUiStyle ("", "major", "medium", "pop_standard"), "pop_standard", "unknown", "unknown", true);
}

TEST (GenerationPlans, StyleRulesRunInTheirOwnOrders)
{
    const struct
    {
        const char* style;
        const char* mode;
        const char* accoStyle;
        const char* newLabel;
        const char* progressionStyle;
    } cases[] {
        { "Dark Pop", "major", "dark", "standard", "pop" },
        { "minor pop", "major", "dark", "standard", "pop" },
        { "Happy Minor", "major", "pop_standard", "standard", "pop" },
        { "Cinematic", "minor", "pop_complex", "sus2", "dark" },
        { "Cinematic", "major", "pop_complex", "sus2", "emotional" },
        { "EDM", "major", "pop_standard", "power-chord", "edm" },
        { "Ballad", "major", "pop_complex", "classy", "emotional" },
        { "Gospel", "major", "pop_complex", "seventh", "r&b" },
        { "Jazz", "minor", "pop_complex", "seventh", "r&b" },
        { "Ambient", "major", "pop_complex", "sus2", "emotional" },
        { "Pad", "minor", "dark", "sus2", "emotional" },
        { "  DARK  ", "major", "dark", "cluster", "dark" },
        { "Trailer", "major", "pop_standard", "power-octave", "dark" },
    };
    // Keywords are matched regardless of case and padding. Dark Pop and minor pop give dark even
    // in a major key, while Happy Minor does not.
    for (const auto& c : cases)
    {
        // Medium complexity throughout, so only the style keywords and the mode decide the result.
        const auto accoStyle = accoStyleForUiStyle (c.style, c.mode, "medium");
        EXPECT_EQ (accoStyle, c.accoStyle) << c.style;
        // The filter is computed from the Acco style found just above, so both steps are checked
        // together.
        expectFilter (styleFilterForUiStyle (c.style, c.mode, "medium", accoStyle), accoStyle, c.newLabel, c.progressionStyle, false);
    }

    // Plan-style rules 9 to 11 for a style without keywords.
    expectFilter (styleFilterForUiStyle ("Neutral", "major", "medium", "r&b"), "r&b", "seventh", "r&b", false);
    expectFilter (styleFilterForUiStyle ("Neutral", "major", "medium", "dark"), "dark", "cluster", "dark", false);
    expectFilter (styleFilterForUiStyle ("Neutral", "major", "Rich", "pop_complex"), "pop_complex", "classy", "emotional", false);
    expectFilter (styleFilterForUiStyle ("Neutral", "major", "medium", "pop_complex"), "pop_complex", "sus2", "emotional", false);

    // Slot lists begin with the given style; the slots after it depend on the style and the mode.
    EXPECT_EQ (accoStyleSlots ("r&b", "major"), juce::StringArray ({ "r&b", "pop_complex", "dark", "pop_standard", "r&b", "dark" }));
    EXPECT_EQ (accoStyleSlots ("pop_complex", "minor"),
               juce::StringArray ({ "pop_complex", "pop_standard", "dark", "pop_complex", "dark", "pop_standard" }));
    // A complexity outside the named ones falls back to Medium.
    EXPECT_EQ (complexityName (0), "Simple");
    EXPECT_EQ (complexityName (2), "Rich");
    EXPECT_EQ (complexityName (7), "Medium");
}

TEST (GenerationPlans, PhraseFormNamesFollowThePreset)
{
    const struct
    {
        const char* preset;
        juce::StringArray names;
    } cases[] {
        { "Auto (Repeat-aware)", { "Auto (Repeat-aware)", "A8 blocks", "Alternating A/B", "Through-composed 4", "Single section", "A4 blocks" } },
        { "Alternating A/B", { "Alternating A/B", "Alternating A/B", "A4 blocks", "Through-composed 4", "Single section", "A4 blocks" } },
        { "A8 blocks", { "A8 blocks", "Alternating A/B", "Alternating A/B", "Through-composed 4", "Single section", "A4 blocks" } },
        { " Auto (Repeat-aware)", { " Auto (Repeat-aware)", "Alternating A/B", "Alternating A/B", "Through-composed 4", "Single section", "A4 blocks" } },
    };
    for (const auto& c : cases)
    {
        HarmonySettings settings;
        // The preset text becomes slot 0's form name exactly as written, spaces included. The
        // slots after it differ by preset, as the rows list.
        settings.accoSegmentationPreset = c.preset;
        const auto plans = buildGenerationPlans ({}, analysisIn ("major"), settings);
        for (int i = 0; i < 6; ++i)
        {
            const auto expected = segmentPhraseForm ({}, analysisIn ("major"), c.names[i], i);
            ASSERT_EQ (plans[(size_t) i].phraseForms.size(), expected.size()) << c.preset << " " << i;
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_EQ (plans[(size_t) i].phraseForms[k].pattern, expected[k].pattern);
        }
    }
    // The fallback list is the three given names followed by three fixed form names.
    EXPECT_EQ (phraseFormFallbackList ("p", "s", "t"),
               juce::StringArray ({ "p", "s", "t", "Through-composed 4", "Single section", "A4 blocks" }));
}

TEST (StyleFilter, VariantsPassOnChordStyleOrOnTheLabelPair)
{
    AccoVariant v;
    v.chordStyle = "pop_standard";
    v.newLabel = "standard";
    v.progressionStyle = "pop";

    // With chordStyleOnly set, the chord style must match exactly, case included, or the filter's
    // chord style must be *. Label and progression are then ignored.
    EXPECT_TRUE (v.matchesStyleFilter (makeStyleFilter ("pop_standard", "x", "y", true)));
    EXPECT_FALSE (v.matchesStyleFilter (makeStyleFilter ("Pop_standard", "standard", "pop", true)));
    EXPECT_TRUE (v.matchesStyleFilter (makeStyleFilter ("*", "x", "y", true)));
    // Without chordStyleOnly, a variant passes when both its label and its progression style
    // match, even if the chord style differs.
    EXPECT_TRUE (v.matchesStyleFilter (makeStyleFilter ("other", "standard", "pop", false)));
    EXPECT_FALSE (v.matchesStyleFilter (makeStyleFilter ("pop_standard", "standard", "dark", false)));
    // The label pair is compared for equality: a filter * does not match standard, and matches
    // only a variant whose values are also *.
    EXPECT_FALSE (v.matchesStyleFilter (makeStyleFilter ("*", "*", "*", false)));
    v.newLabel = "*";
    v.progressionStyle = "*";
    EXPECT_TRUE (v.matchesStyleFilter (makeStyleFilter ("x", "*", "*", false)));
}

TEST (GenerationPlans, ACancelledBuildReturnsNoPlans)
{
    // A billion four-beat bars: building the plans' phrase forms would take gigabytes and minutes;
    // the cancel check ends it early.
    HarmonySettings settings;
    settings.accoSegmentationPreset = "A4 blocks";
    int calls = 0;
    // Counts each call and answers true from the twentieth on, so the build must stop after a
    // bounded number of checks.
    const CancelCheck cancelAfterTwenty = [&calls] { return ++calls >= 20; };
    EXPECT_TRUE (buildGenerationPlans ({}, analysisIn ("major", 1000000000), settings, cancelAfterTwenty).empty());
    // Fewer than 40 calls shows that checks come often during the phrase-form work, not only
    // between plans.
    EXPECT_LT (calls, 40);

    // Cancelled before the first plan: none built.
    calls = 0;
    const CancelCheck cancelled = [&calls] { ++calls; return true; };
    // A single check before the first plan is enough to return an empty list.
    EXPECT_TRUE (buildGenerationPlans ({}, analysisIn ("major"), settings, cancelled).empty());
    EXPECT_EQ (calls, 1);

    // A check that never answers true gives the plans of no check at all.
    const CancelCheck never = [] { return false; };
    // A check that never cancels must leave labels, styles and phrase forms as they are without a
    // check.
    const auto checked = buildGenerationPlans ({}, analysisIn ("minor"), settings, never);
    const auto unchecked = buildGenerationPlans ({}, analysisIn ("minor"), settings);
    ASSERT_EQ (checked.size(), 6u);
    ASSERT_EQ (unchecked.size(), 6u);
    for (size_t i = 0; i < checked.size(); ++i)
    {
        EXPECT_EQ (checked[i].label, unchecked[i].label);
        EXPECT_EQ (checked[i].accoStyle, unchecked[i].accoStyle);
        ASSERT_EQ (checked[i].phraseForms.size(), unchecked[i].phraseForms.size());
        for (size_t f = 0; f < checked[i].phraseForms.size(); ++f)
            EXPECT_EQ (checked[i].phraseForms[f].pattern, unchecked[i].phraseForms[f].pattern);
    }
}
