#pragma once

// Generation plans: the six ways ("Safe", "Color", "Bold", "Alt", "Wide", "Edge") in which the
// native engine tries to harmonise one melody. Each plan fixes the Acco style its progressions are
// chosen under, a style filter that narrows the progression variants drawn for it, the phrase forms
// to try and its render mode. The styles and filters derive from the settings and the analysis's key
// mode alone; the phrase forms also from the melody and the analysis's length and tonic.
//
// Style texts are tested by substrings of the trimmed, lower-cased text; Acco style names ("dark",
// "r&b", "pop_complex", ...) and filter labels are compared exactly.
//
// Threads: pure functions; the generation worker thread (they allocate).

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/native/PhraseForms.h"

#include <vector>

namespace corvato
{

struct AccoStyleFilter
{
    juce::String chordStyle { "unknown" };        // compared with a variant's chordStyle
    juce::String newLabel { "unknown" };          // compared with a variant's newLabel
    juce::String progressionStyle { "unknown" };  // compared with a variant's progressionStyle
    bool chordStyleOnly = true;                   // true: chord style alone; false: the label pair
};

struct GenerationPlan
{
    juce::String label;                           // "Safe", "Color", "Bold", "Alt", "Wide", "Edge"
    juce::String accoStyle;                       // "pop_standard", "pop_complex", "r&b", "dark" or the settings' text
    AccoStyleFilter filter;
    std::vector<PhraseFormEntry> phraseForms;     // tried in order
    juce::String renderMode { "Chord only" };
};

// The six plans, in the order Safe, Color, Bold, Alt, Wide, Edge. Reads the settings' style,
// complexity, accoOutputStyle and accoSegmentationPreset and the analysis's key mode. The cancel
// check is asked before each plan and inside its phrase forms; a cancelled call returns no plans.
std::vector<GenerationPlan> buildGenerationPlans (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                  const HarmonySettings& settings, const CancelCheck& cancel = {});

// "Simple" for 0, "Rich" for 2, "Medium" for anything else.
juce::String complexityName (int complexity);

// The Acco style that "Auto map" stands for.
juce::String accoStyleForUiStyle (const juce::String& style, const juce::String& mode, const juce::String& complexity);

// The per-plan Acco styles of the Medium complexity for Acco style `accoStyle` (six texts).
juce::StringArray accoStyleSlots (const juce::String& accoStyle, const juce::String& mode);

// The filter of a plan whose Acco style is `planStyle`.
AccoStyleFilter styleFilterForUiStyle (const juce::String& style, const juce::String& mode,
                                       const juce::String& complexity, const juce::String& planStyle);

AccoStyleFilter makeStyleFilter (const juce::String& chordStyle, const juce::String& newLabel,
                                 const juce::String& progressionStyle, bool chordStyleOnly);

// The six phrase-form names of the six plans: the preset, the second, the third, then
// "Through-composed 4", "Single section", "A4 blocks".
juce::StringArray phraseFormFallbackList (const juce::String& preset, const juce::String& second,
                                          const juce::String& third);

} // namespace corvato
