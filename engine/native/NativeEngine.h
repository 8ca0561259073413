#pragma once

// The native engine: turns one melody, its analysis and the settings into up to four distinct
// chord-progression variants drawn from the data bundle. It settles the key the engine works in,
// derives the six generation plans, asks each plan for a variant (phrase forms, phrase grids,
// template matching, progression draw, chord building and, for styles other than "Pop",
// source-library notes), drops repeated variants and reports the outcome as an
// AccoGenerationResult. The variants carry chords (and source-library chord notes); the chord-only
// renderer gives them their notes afterwards.
//
// Units: beats for times; the variant count is clamped to 1..4.
//
// Threads: the generation worker thread, called by AccoMontage2Client. Apart from the process-wide
// bundle cache there is no state. The cancel check is called before each plan, before each phrase
// form, in the key choice and inside matching, drawing and the source-library step; a true answer
// ends the work with the variants kept so far (none before the first plan).

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/native/GenerationPlans.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/native/ProgressionPath.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvato
{

// Where the engine gets its bundle: null with a reason in the text when there is none.
using AccoBundleSource = std::function<const AccoBundle* (juce::String& error)>;

inline constexpr int maxNativeVariants = 4;

// accoVariantCount clamped to 1..4.
int clampVariantCount (int requested) noexcept;

// The engine on the process-wide bundle (loadAccoBundle).
AccoGenerationResult runNativeAcco (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                    const HarmonySettings& settings, CancelCheck cancel);

// The engine on the bundle that `bundleSource` answers.
AccoGenerationResult runNativeAccoWith (const AccoBundleSource& bundleSource, const ImportedMelody& melody,
                                        const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                        CancelCheck cancel);

// The variant of one plan: its phrase forms in order, the first that yields an ok variant wins.
// `analysis` carries the key the engine works in (a key override, when set, wins over it).
std::optional<HarmonyVariant> generatePlanVariant (const AccoBundle& bundle, const ImportedMelody& melody,
                                                   const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                                   const GenerationPlan& plan, CancelCheck cancel);

// The variant for one drawn path; `plan` holds the one phrase form that produced it.
HarmonyVariant buildNativeVariant (const MelodyAnalysis& analysis, const AccoBundle& bundle,
                                   const GenerationPlan& plan, const ProgressionPath& path,
                                   const juce::String& targetTonic, bool minor,
                                   const HarmonySettings& settings, CancelCheck cancel);

// The text that tells kept variants apart: progression, Acco style, phrase form and render mode.
juce::String nativeVariantSignature (const HarmonyVariant& variant);

// The variants of one request: every produced variant in order, and those kept: the first of each
// signature until the target count is reached.
class NativeVariantCollector
{
public:
    explicit NativeVariantCollector (int targetCount);   // clamped to 1..4

    // Records a produced variant and keeps it when its signature is new. False once the kept list
    // holds the target count (the remaining plans need not run).
    bool add (const HarmonyVariant& variant);

    // Tops the kept list up to the target with produced variants whose plan name is not kept yet,
    // in production order (so repeats of kept variants come back when too few were distinct).
    void refill();

    size_t target;
    std::vector<HarmonyVariant> produced;
    std::vector<HarmonyVariant> kept;

private:
    std::set<std::string> signatures;
};

} // namespace corvato
