#pragma once

// What a generation request runs on the worker thread, as a value the processor can hold: the
// engine call of one request. The processor uses AccoMontage2Client::generate unless another engine
// is set (tests and tools set one to stand in for the data bundle).
//
// Threads: the engine is called on the generation worker thread only, with the request's own copies
// and its cancel check (CancelCheck.h).

#include "engine/core/CancelCheck.h"
#include "engine/core/HarmonyTypes.h"
#include "plugin/ProcessorTypes.h"

#include <functional>

namespace corvato
{

using GenerationEngine = std::function<AccoGenerationResult (const ImportedMelody& melody,
                                                             const MelodyAnalysis& analysis,
                                                             const HarmonySettings& settings,
                                                             CancelCheck cancel)>;

// The melody analysis at the host's tempo and meter where the snapshot has them (any thread; it
// touches only its arguments). Used for a request and for the processor's own analysis.
MelodyAnalysis analyseWithHost (const ImportedMelody& melody, const HarmonySettings& settings,
                                const HostTransportSnapshot& host);

// Status texts of a generation request.
inline constexpr const char* noMelodyToGenerateText = "Open a MIDI melody or capture one from host playback before generating.";
inline constexpr const char* generationAlreadyRunningText = "Harmony generation is already running.";
inline constexpr const char* generationStartedText = "Generating harmony on a background thread...";
inline constexpr const char* offlineFallbackText = "Generated with offline fallback.";
inline constexpr const char* renderFallbackText = "Native Acco render failed, used offline fallback.";
inline constexpr const char* generationFailedText = "Generation failed unexpectedly. Please try again.";

// The status of a request that fell back to the offline harmoniser: the fallback road's text when the
// offline variant holds a harmony, else the variant's own error text (nothing was generated, and
// the road's text would report a failure as a success). Any thread.
juce::String offlineFallbackStatus (const HarmonyVariant& offlineVariant, const juce::String& fallbackText);

} // namespace corvato
