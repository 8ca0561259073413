#pragma once

// The native engine: turns one melody, its analysis and the settings into up to four distinct
// chord-progression variants drawn from the data bundle. It settles the key the engine works in,
// derives the six generation plans, asks each plan for a variant (phrase forms, phrase grids,
// template matching, progression draw, chord building and, for styles other than "Pop",
// source-library notes), keeps the variants that offer other progressions (a variant whose chords
// repeat, or nearly repeat, a kept one's comes back only at the end, when too few differ) and
// reports the outcome as an AccoGenerationResult. Later plans draw past what the earlier plans drew
// (ProgressionPath.h). The variants carry chords (and source-library chord notes); the chord-only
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

// One plan's variant and the path it was built from.
struct PlanVariant
{
    HarmonyVariant variant;
    ProgressionPath path;
};

// The variant of one plan: its phrase forms in order, the first that yields an ok variant wins.
// `analysis` carries the key the engine works in (a key override, when set, wins over it). The draw
// passes over what `earlier` holds (ProgressionPath.h).
std::optional<PlanVariant> drawPlanVariant (const AccoBundle& bundle, const ImportedMelody& melody,
                                            const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                            const GenerationPlan& plan, const DrawnProgressions& earlier,
                                            CancelCheck cancel);

// The variant for one drawn path; `plan` holds the one phrase form that produced it.
HarmonyVariant buildNativeVariant (const MelodyAnalysis& analysis, const AccoBundle& bundle,
                                   const GenerationPlan& plan, const ProgressionPath& path,
                                   const juce::String& targetTonic, bool minor,
                                   const HarmonySettings& settings, CancelCheck cancel);

// The text that tells kept variants apart: progression, Acco style, phrase form and render mode.
juce::String nativeVariantSignature (const HarmonyVariant& variant);

// The chords as the user meets them, each chord's symbol, start and length: two variants with the
// same text sound and export alike, whatever their plans.
juce::String nativeChordListText (const HarmonyVariant& variant);

// Two variants offer the user one progression when they sound different chords (root and triad,
// ChordIdentity.h) on less than this share of the time.
inline constexpr double nearProgressionShare = 0.125;

// The variants of one request: every produced variant in order, and those kept: the first of each
// signature that sounds different chords from every kept one on at least nearProgressionShare of
// the time (so never a kept variant's chords again), until the target count is reached.
class NativeVariantCollector
{
public:
    // `lengthBeats`: the melody's length, over which variants are compared (at least as far as
    // their chords reach).
    explicit NativeVariantCollector (int targetCount, double lengthBeats = 0.0);   // clamped to 1..4

    // Records a produced variant and keeps it when its signature is new and it is not near a kept
    // one; returns whether it was kept. The others wait for the refill, so the
    // different progressions come first.
    bool add (const HarmonyVariant& variant);

    // True once the kept list holds the target count (the remaining plans need not run).
    bool full() const noexcept { return kept.size() >= target; }

    // Tops the kept list up to the target with produced variants whose plan name is not kept yet:
    // each time the one farthest from the kept ones (the least time on the same chords as its
    // nearest kept variant), the first produced of equals. So a variant near a kept one, and a
    // repeat above all, comes last.
    void refill();

    size_t target;
    double lengthBeats;
    std::vector<HarmonyVariant> produced;
    std::vector<HarmonyVariant> kept;

private:
    // The least share of time on which `variant` sounds other chords than a kept variant (1 when
    // none is kept).
    double distanceToKept (const HarmonyVariant& variant) const;

    std::set<std::string> signatures;
};

} // namespace corvato
