/*
 * Forwards a harmonisation request to runNativeAccoWith and returns its result unchanged. The
 * bundle comes either from a source the caller gives or from one that calls loadAccoBundle. The
 * second overload builds a start line and an end line around the call, then discards them with
 * ignoreUnused, so they have no effect on the result.
 */
#include "engine/native/AccoMontage2Client.h"

#include "engine/bundle/BundleLoader.h"

namespace corvato
{

AccoGenerationResult AccoMontage2Client::generate (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                   const HarmonySettings& settings, CancelCheck cancel)
{
    // The lambda puts off loading until runNativeAccoWith asks for the bundle. A load failure
    // reaches the result's error through the error string.
    return generate ([] (juce::String& error) { return loadAccoBundle (error); },
                     melody, analysis, settings, std::move (cancel));
}

AccoGenerationResult AccoMontage2Client::generate (const AccoBundleSource& bundleSource, const ImportedMelody& melody,
                                                   const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                                   CancelCheck cancel)
{
    // Diagnostic lines are composed for a debugger's eyes and not written anywhere.
    const auto startLine = "Acco native-only request start | source=" + melody.name
                           + " | bars=" + juce::String (analysis.bars)
                           + " | bpm=" + juce::String (analysis.bpm, 2)
                           + " | style=" + settings.style
                           + " | variants=" + juce::String (clampVariantCount (settings.accoVariantCount));
    juce::ignoreUnused (startLine);

    auto result = runNativeAccoWith (bundleSource, melody, analysis, settings, std::move (cancel));

    // The end line reads either the variant count and status, or the error, matching the two
    // shapes a result can take.
    const auto endLine = result.ok
        ? "Acco native-only success | variants=" + juce::String (static_cast<int> (result.variants.size()))
              + " | status=" + result.status
        : "Acco native-only failed | " + result.error;
    juce::ignoreUnused (endLine);
    return result;
}

} // namespace corvato
