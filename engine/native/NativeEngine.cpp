/*
 * Runs one native generation: get the bundle, settle the key with chooseAnalysisKey, build the
 * plans, then ask each plan in turn for one variant. drawPlanVariant walks a plan's phrase forms
 * until one gives phrases, a template match and a non-empty drawn path. buildNativeVariant then
 * turns that path into chords, plus source-library notes for non-Pop styles.
 * NativeVariantCollector keeps variants that are new and far enough from those already kept, and
 * refill tops the list up from everything produced. Paths drawn by earlier plans reach later plans
 * through DrawnProgressions.
 */
#include "engine/native/NativeEngine.h"

#include "engine/bundle/BundleLoader.h"
#include "engine/native/KeyChoice.h"
#include "engine/core/NoteNames.h"
#include "engine/native/PhraseForms.h"
#include "engine/native/PhraseGrid.h"
#include "engine/native/ProgressionChords.h"
#include "engine/native/SourceLibraryNotes.h"
#include "engine/native/TemplateMatching.h"
#include "engine/render/ChordIdentity.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace corvato
{
namespace
{
bool isPopStyle (const juce::String& style)
{
    return style.trim().equalsIgnoreCase ("Pop");
}
} // namespace

int clampVariantCount (int requested) noexcept
{
    // Zero and negative counts become 1; counts above maxNativeVariants are cut to it.
    return requested < 1 ? 1 : (requested > maxNativeVariants ? maxNativeVariants : requested);
}

juce::String nativeVariantSignature (const HarmonyVariant& variant)
{
    // Variants with the same chord text, Acco style, phrase-form pattern and render mode share a
    // signature, whatever their names.
    return variant.progressionText + "|" + variant.detailA + "|" + variant.detailB + "|" + variant.renderMode;
}

NativeVariantCollector::NativeVariantCollector (int targetCount, double length)
    : target (static_cast<size_t> (clampVariantCount (targetCount))), lengthBeats (length)
{
}

juce::String nativeChordListText (const HarmonyVariant& variant)
{
    juce::String text;
    for (const auto& c : variant.chords)
        text << c.symbol << "@" << juce::String (c.start, 3) << "+" << juce::String (c.length, 3) << ";";
    return text;
}

double NativeVariantCollector::distanceToKept (const HarmonyVariant& variant) const
{
    // reach is a variant's latest chord end. differentChordShare gets the largest of the melody
    // length and both reaches, so chords running past the melody are still compared.
    const auto reach = [] (const HarmonyVariant& v) {
        double end = 0.0;
        for (const auto& c : v.chords)
            end = std::max (end, c.start + c.length);
        return end;
    };
    double least = 1.0;
    for (const auto& k : kept)
        least = std::min (least, differentChordShare (variant.chords, k.chords,
                                                      std::max ({ lengthBeats, reach (variant), reach (k) })));
    return least;
}

bool NativeVariantCollector::add (const HarmonyVariant& variant)
{
    // Every variant goes into produced, even a rejected one, so refill can still pick it later.
    produced.push_back (variant);
    // A variant with a kept one's chords is nearer to it than any share: the near check covers it.
    const auto signature = nativeVariantSignature (variant).toStdString();
    // A variant is rejected when the list is full, when its signature is already kept, or when it
    // lies too close to a kept variant. runNativeAccoWith ignores the return value.
    if (full() || signatures.count (signature) != 0 || distanceToKept (variant) < nearProgressionShare)
        return false;
    signatures.insert (signature);
    kept.push_back (variant);
    return true;
}

void NativeVariantCollector::refill()
{
    // Each pass adds the produced variant farthest from the current kept list, skipping names
    // already kept. Passes stop at target or when no candidate is left, so each name is added at
    // most once.
    while (kept.size() < target)
    {
        const HarmonyVariant* farthest = nullptr;
        double distance = -1.0;
        for (const auto& candidate : produced)
        {
            const bool nameKept = std::any_of (kept.begin(), kept.end(),
                                               [&] (const HarmonyVariant& k) { return k.name == candidate.name; });
            if (nameKept)
                continue;
            if (const auto d = distanceToKept (candidate); d > distance)
            {
                farthest = &candidate;
                distance = d;
            }
        }
        if (farthest == nullptr)
            return;
        kept.push_back (*farthest);
    }
}

HarmonyVariant buildNativeVariant (const MelodyAnalysis& analysis, const AccoBundle& bundle,
                                   const GenerationPlan& plan, const ProgressionPath& path,
                                   const juce::String& targetTonic, bool minor,
                                   const HarmonySettings& settings, CancelCheck cancel)
{
    HarmonyVariant variant;
    variant.analysis = analysis;
    variant.ok = true;
    variant.source = "accomontage2_native";
    variant.name = plan.label;
    variant.detailA = plan.accoStyle;
    variant.renderMode = plan.renderMode;
    // drawPlanVariant passes a copy of the plan holding only the form that succeeded, so detailB
    // is that form's pattern.
    variant.detailB = plan.phraseForms.empty() ? juce::String() : plan.phraseForms.front().pattern;

    variant.chords = buildProgressionPlanChords (path, targetTonic, minor);
    variant.progressionText = joinChordSymbols (variant.chords);
    variant.summary = variant.name + " | " + variant.renderMode + " | " + variant.detailA + " | " + variant.detailB;

    // The trimmed style is compared with "Pop" ignoring case, so "pop" and " Pop " also skip
    // source-library notes.
    if (! isPopStyle (settings.style))
    {
        variant.chordNotes = buildSourceLibraryNotes (bundle, path, variant.chords, targetTonic, minor, cancel);
        if (! variant.chordNotes.empty())
        {
            tagSourceLibraryChords (variant.chords, variant.chordNotes);
            variant.source = "accomontage2_native_source_library";
        }
    }

    // An empty chord list marks the variant not ok, and drawPlanVariant then moves on to the
    // plan's next phrase form.
    if (variant.chords.empty())
    {
        variant.ok = false;
        variant.error = "Native Acco produced an empty chord progression.";
    }
    return variant;
}

std::optional<PlanVariant> drawPlanVariant (const AccoBundle& bundle, const ImportedMelody& melody,
                                            const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                            const GenerationPlan& plan, const DrawnProgressions& earlier,
                                            CancelCheck cancel)
{
    juce::String tonic = analysis.key.tonic;
    juce::String mode = analysis.key.mode;
    // A user's key text takes over from analysis.key for both tonic and mode.
    if (analysis.keyOverride.isNotEmpty() && analysis.keyOverride != autoKeyText)
        std::tie (tonic, mode) = splitKeyText (analysis.keyOverride);
    const bool minor = isMinorMode (mode);

    for (const auto& entry : plan.phraseForms)
    {
        if (isCancelled (cancel))
            return std::nullopt;

        juce::String rejection;
        const auto phrases = preprocessPhrases (melody, tonic, entry.bars, parsePhraseBarStarts (entry, cancel), rejection);
        if (phrases.empty())
            continue;

        const auto match = matchPhrasesToTemplates (bundle, phrases, minor, cancel);
        if (! match)
            continue;

        PhraseGrid cells;   // the melody the phrases were cut from, for a later plan's draw to fit
        // cells is filled only when earlier plans drew something, so the first plan's draw gets an
        // empty grid.
        if (! earlier.empty())
            for (const auto& phrase : phrases)
                cells.insert (cells.end(), phrase.begin(), phrase.end());
        auto path = drawProgressionPath (bundle, *match, plan.filter, settings.variationSeed, plan, entry, cancel, earlier, cells);
        if (path.empty())
            continue;

        auto single = plan;
        single.phraseForms = { entry };
        auto variant = buildNativeVariant (analysis, bundle, single, path, tonic, minor, settings, cancel);
        if (variant.ok)
            return PlanVariant { std::move (variant), std::move (path) };
    }
    return std::nullopt;
}

AccoGenerationResult runNativeAccoWith (const AccoBundleSource& bundleSource, const ImportedMelody& melody,
                                        const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                        CancelCheck cancel)
{
    AccoGenerationResult result;

    juce::String loadError;
    // An empty source is treated like a failed load.
    const AccoBundle* bundle = bundleSource ? bundleSource (loadError) : nullptr;
    if (bundle == nullptr)
    {
        result.error = loadError;
        return result;
    }

    const auto keyed = chooseAnalysisKey (*bundle, melody, analysis, settings, cancel);
    // Plans are built in the chosen key. A cancelled build gives no plans, and the loop below then
    // does nothing.
    const auto plans = buildGenerationPlans (melody, keyed, settings, cancel);
    const int target = clampVariantCount (settings.accoVariantCount);

    NativeVariantCollector collector (target, melody.lengthBeats);
    DrawnProgressions drawn;   // what the plans so far drew, for the later plans to pass over
    juce::StringArray failures;
    for (const auto& plan : plans)
    {
        if (isCancelled (cancel))
            break;

        const auto planVariant = drawPlanVariant (*bundle, melody, keyed, settings, plan, drawn, cancel);
        if (! planVariant)
        {
            failures.add (plan.label + ": no valid native variant");
            continue;
        }
        // Kept or waiting for the refill, its lists are drawn: the next plans pass over them.
        collector.add (planVariant->variant);
        drawn.add (planVariant->path);
        // Later plans are not asked once target variants are kept, and refill then adds nothing.
        if (collector.full())
            break;
    }
    // refill also runs after a cancellation, so variants drawn before it can still be returned.
    collector.refill();

    // failures names only plans that yielded no variant. A plan whose variant the collector turned
    // away leaves no failure line.
    if (collector.kept.empty())
    {
        result.error = "Native Acco could not produce any usable variant.";
        if (! failures.isEmpty())
            result.error << " " << failures.joinIntoString (" | ");
        return result;
    }

    result.ok = true;
    result.variants = std::move (collector.kept);
    // Example: a target of 3 with two variants kept gives "Chord only | variants: 2/3".
    result.status = "Chord only | variants: " + juce::String (static_cast<int> (result.variants.size())) + "/"
                    + juce::String (target);
    return result;
}

AccoGenerationResult runNativeAcco (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                    const HarmonySettings& settings, CancelCheck cancel)
{
    return runNativeAccoWith ([] (juce::String& error) { return loadAccoBundle (error); },
                              melody, analysis, settings, std::move (cancel));
}

} // namespace corvato
