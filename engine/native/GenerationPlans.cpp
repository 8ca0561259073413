/*
 * Derives the six generation plans from the settings, the analysis's key mode and the melody.
 * Style text from the settings is trimmed, lower-cased and probed by substrings in a fixed
 * priority order, so the first matching word wins; Acco style names are compared exactly.
 * buildGenerationPlans picks one Acco style per plan slot and turns each into a filter with
 * styleFilterForUiStyle. It then cuts phrase forms for the slot under that slot's fallback form
 * name.
 */
#include "engine/native/GenerationPlans.h"

namespace corvato
{
namespace
{
// Indexed by plan number 0..5, so this order fixes which style slot and which fallback form name
// each label gets.
const char* const planLabels[] { "Safe", "Color", "Bold", "Alt", "Wide", "Edge" };

juce::String folded (const juce::String& text)
{
    return text.trim().toLowerCase();
}
} // namespace

//==============================================================================
bool AccoVariant::matchesStyleFilter (const AccoStyleFilter& filter) const
{
    // With chordStyleOnly set, "*" matches any chord style. Otherwise the new label and the
    // progression style must both match exactly, and the chord style is ignored.
    if (filter.chordStyleOnly)
        return filter.chordStyle == "*" || chordStyle == filter.chordStyle;
    return newLabel == filter.newLabel && progressionStyle == filter.progressionStyle;
}

juce::String complexityName (int complexity)
{
    if (complexity == 0)
        return "Simple";
    if (complexity == 2)
        return "Rich";
    return "Medium";
}

juce::String accoStyleForUiStyle (const juce::String& style, const juce::String& mode, const juce::String& complexity)
{
    const auto s = folded (style);
    const auto has = [&s] (const char* word) { return s.contains (word); };

    // Order matters: "dark" beats every other word, and "minor" maps to dark unless "happy" also
    // appears, so "happy minor" falls through to pop_standard. Only when no word matches do the
    // complexity and then the mode decide.
    if (has ("dark"))
        return "dark";
    if (has ("minor") && ! has ("happy"))
        return "dark";
    if (has ("pop") || has ("happy") || has ("edm"))
        return "pop_standard";
    if (has ("cinematic") || has ("ballad") || has ("ambient"))
        return "pop_complex";
    if (has ("jazz") || has ("gospel"))
        return "pop_complex";
    if (folded (complexity) == "rich")
        return "pop_complex";
    if (folded (mode) == "minor")
        return "dark";
    return "pop_standard";
}

juce::StringArray accoStyleSlots (const juce::String& accoStyle, const juce::String& mode)
{
    // x fills the mode-dependent slots: "dark" in minor, "r&b" otherwise. The first slot is always
    // the given style itself.
    const juce::String x = folded (mode) == "minor" ? "dark" : "r&b";
    const auto& a = accoStyle;
    if (a == "dark")
        return { a, "pop_complex", "r&b", "pop_standard", "dark", "r&b" };
    if (a == "r&b")
        return { a, "pop_complex", "dark", "pop_standard", "r&b", "dark" };
    if (a == "pop_complex")
        return { a, "pop_standard", x, "pop_complex", x, "pop_standard" };
    return { a, "pop_complex", x, "pop_standard", "pop_complex", x };
}

AccoStyleFilter makeStyleFilter (const juce::String& chordStyle, const juce::String& newLabel,
                                 const juce::String& progressionStyle, bool chordStyleOnly)
{
    return AccoStyleFilter { chordStyle, newLabel, progressionStyle, chordStyleOnly };
}

AccoStyleFilter styleFilterForUiStyle (const juce::String& style, const juce::String& mode,
                                       const juce::String& complexity, const juce::String& planStyle)
{
    const auto s = folded (style);
    const auto has = [&s] (const char* word) { return s.contains (word); };
    const bool minor = folded (mode) == "minor";
    const auto& p = planStyle;

    // Style words are checked before planStyle, so a style text containing "pop" gives every plan
    // the same label pair whatever its Acco style. planStyle picks the filter only when no word
    // matches, and the last case filters by chord style alone.
    if (has ("pop") || has ("happy"))
        return makeStyleFilter (p, "standard", "pop", false);
    if (has ("cinematic"))
        return makeStyleFilter (p, "sus2", minor ? "dark" : "emotional", false);
    if (has ("epic") || has ("trailer"))
        return makeStyleFilter (p, "power-octave", "dark", false);
    if (has ("edm"))
        return makeStyleFilter (p, "power-chord", "edm", false);
    if (has ("ballad"))
        return makeStyleFilter (p, "classy", "emotional", false);
    if (has ("jazz") || has ("gospel"))
        return makeStyleFilter (p, "seventh", "r&b", false);
    if (has ("dark") || has ("minor"))
        return makeStyleFilter (p, "cluster", "dark", false);
    if (has ("ambient") || has ("pad"))
        return makeStyleFilter (p, "sus2", "emotional", false);
    if (p == "r&b")
        return makeStyleFilter (p, "seventh", "r&b", false);
    if (p == "dark")
        return makeStyleFilter (p, "cluster", "dark", false);
    if (p == "pop_complex")
        return makeStyleFilter (p, folded (complexity) == "rich" ? "classy" : "sus2", "emotional", false);
    return makeStyleFilter (p, "unknown", "unknown", true);
}

juce::StringArray phraseFormFallbackList (const juce::String& preset, const juce::String& second,
                                          const juce::String& third)
{
    return { preset, second, third, "Through-composed 4", "Single section", "A4 blocks" };
}

std::vector<GenerationPlan> buildGenerationPlans (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                  const HarmonySettings& settings, const CancelCheck& cancel)
{
    const auto& modeText = analysis.key.mode;
    const bool modeIsMinor = modeText == "minor";
    const auto complexity = complexityName (settings.complexity).toLowerCase();

    // Only "auto map" (case and padding ignored) is mapped; any other text is taken as the Acco
    // style as it stands. The Simple complexity ignores v.
    const auto v = folded (settings.accoOutputStyle) == "auto map"
                       ? accoStyleForUiStyle (settings.style, modeText, complexity)
                       : settings.accoOutputStyle;

    juce::StringArray styles;
    // Simple uses fixed styles with one mode-dependent slot. Rich keeps v only in the first slot
    // and fills the rest from pop_complex and the mode filler. Any other complexity uses
    // accoStyleSlots.
    if (settings.complexity == 0)
    {
        styles = { "pop_standard", "pop_standard", modeIsMinor ? "dark" : "pop_standard",
                   "pop_standard", "pop_complex", "pop_standard" };
    }
    else if (settings.complexity == 2)
    {
        const juce::String m = modeIsMinor ? "dark" : "r&b";
        styles = { v, "pop_complex", m, m, "pop_complex", m };
    }
    else
    {
        styles = accoStyleSlots (v, modeText);
    }

    const auto& preset = settings.accoSegmentationPreset;
    // Example: preset "Alternating A/B" gives that preset, "Alternating A/B", "A4 blocks", then
    // the three fixed fallbacks. "Auto (Repeat-aware)" makes the second "A8 blocks" and the third
    // "Alternating A/B".
    const auto formNames = phraseFormFallbackList (preset,
                                                   preset == "Auto (Repeat-aware)" ? "A8 blocks" : "Alternating A/B",
                                                   preset == "Alternating A/B" ? "A4 blocks" : "Alternating A/B");

    std::vector<GenerationPlan> plans;
    plans.reserve (6);
    for (int i = 0; i < 6; ++i)
    {
        // A cancellation here or after the loop drops the plans already built, so callers get
        // either all six plans or none.
        if (isCancelled (cancel))
            return {};
        GenerationPlan plan;
        plan.label = planLabels[i];
        plan.accoStyle = styles[i];
        plan.filter = styleFilterForUiStyle (settings.style, modeText, complexity, plan.accoStyle);
        plan.phraseForms = segmentPhraseForm (melody, analysis, formNames[i], i, cancel);
        plan.renderMode = "Chord only";
        plans.push_back (std::move (plan));
    }
    if (isCancelled (cancel))
        return {};
    return plans;
}

} // namespace corvato
