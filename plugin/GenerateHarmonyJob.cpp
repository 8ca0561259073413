// Generation requests: generateHarmonyAsync accepts or refuses a request on the message thread and
// hands a GenerateHarmonyJob to the processor's one-thread pool; the job runs the engine, falls back
// to the offline harmoniser and renders the engine's variants on the worker thread, then parks its
// outcome with queueGenerationCompletion for the message thread to install.
//
// Threads: generateHarmonyAsync, abandonRunningGeneration and setGenerationEngine on the message
// thread; GenerateHarmonyJob::runJob and its cancel check on the pool's worker thread. The job
// reaches the processor only through its weak reference, and only to read the shutting-down flag
// and to park its outcome. No exception leaves runJob.

#include "plugin/PluginProcessor.h"

#include "engine/native/AccoMontage2Client.h"
#include "engine/render/ChordOnlyRender.h"
#include "engine/theory/MelodyAnalysis.h"
#include "engine/offline/OfflineHarmoniser.h"

#include <memory>

corvato::MelodyAnalysis corvato::analyseWithHost (const ImportedMelody& melody, const HarmonySettings& settings,
                                                  const HostTransportSnapshot& host)
{
    HostTempo tempo;
    HostTimeSignature meter;

    if (host.hasBpm)
        tempo = { host.bpm, true };

    if (host.hasTimeSignature)
        meter = { host.numerator, host.denominator, true };

    return buildMelodyAnalysis (melody, settings, tempo, meter);
}

juce::String corvato::offlineFallbackStatus (const HarmonyVariant& offlineVariant, const juce::String& fallbackText)
{
    return offlineVariant.ok ? fallbackText : offlineVariant.error;
}

namespace
{

//==================================================================================================
// One generation request on the worker thread. It owns copies of everything it works on; the
// processor may be destroyed while it runs (the destroyed flag it shares outlives the processor).
class GenerateHarmonyJob final : public juce::ThreadPoolJob
{
public:
    GenerateHarmonyJob (CorvatoAudioProcessor& owner, std::uint64_t id, corvato::ImportedMelody melodyToUse,
                        const corvato::HarmonySettings& settingsToUse, const corvato::HostTransportSnapshot& hostToUse,
                        std::shared_ptr<std::atomic<bool>> destroyedFlag, corvato::GenerationEngine engineToUse)
        : juce::ThreadPoolJob ("Generate harmony"),
          processor (&owner),
          requestId (id),
          melody (std::move (melodyToUse)),
          settings (settingsToUse),
          host (hostToUse),
          destroyedToken (std::move (destroyedFlag)),
          engine (std::move (engineToUse))
    {
    }

    JobStatus runJob() override
    {
        if (isCancelled())
            return jobHasFinished;

        try
        {
            runRequest();
        }
        catch (...)
        {
            reportUnexpectedFailure();
        }

        return jobHasFinished;
    }

    // The engine's cancel check: true once the pool asks the job to exit, the processor is destroyed
    // or going away, it is shutting down, or this request was abandoned for a newer one (its result
    // would be ignored, and the newer request waits for this thread).
    bool isCancelled()
    {
        if (shouldExit() || destroyedToken->load())
            return true;

        auto* owner = processor.get();
        return owner == nullptr || owner->isShuttingDown() || ! owner->isNewestRequest (requestId);
    }

private:
    juce::WeakReference<CorvatoAudioProcessor> processor;
    const std::uint64_t requestId;
    const corvato::ImportedMelody melody;
    const corvato::HarmonySettings settings;
    const corvato::HostTransportSnapshot host;
    const std::shared_ptr<std::atomic<bool>> destroyedToken;
    const corvato::GenerationEngine engine;
    corvato::MelodyAnalysis lastAnalysis;   // the analysis of the normal road, once built

    // The processor when it is alive and not shutting down, else null. The destroyed flag is read
    // first: once it is set the weak reference is never touched again.
    CorvatoAudioProcessor* liveProcessor()
    {
        if (destroyedToken->load())
            return nullptr;

        auto* owner = processor.get();
        return owner != nullptr && ! owner->isShuttingDown() ? owner : nullptr;
    }

    corvato::AccoGenerationResult runEngine (const corvato::MelodyAnalysis& analysis)
    {
        corvato::CancelCheck cancel = [this] { return isCancelled(); };

        if (engine)
            return engine (melody, analysis, settings, std::move (cancel));

        return corvato::AccoMontage2Client::generate (melody, analysis, settings, std::move (cancel));
    }

    // Every variant with chords is rendered chord-only; a variant whose rendering fails or throws
    // is dropped, the others keep the engine's order.
    std::vector<corvato::HarmonyVariant> renderVariants (std::vector<corvato::HarmonyVariant> engineVariants)
    {
        std::vector<corvato::HarmonyVariant> kept;
        kept.reserve (engineVariants.size());

        for (auto& variant : engineVariants)
        {
            try
            {
                if (variant.chords.empty())
                {
                    kept.push_back (std::move (variant));
                    continue;
                }

                auto rendered = corvato::renderChordOnlyVariant (variant.analysis, variant, settings);

                if (rendered.ok)
                    kept.push_back (std::move (rendered));
            }
            catch (...)
            {
                // this variant is dropped; the others go on
            }
        }

        return kept;
    }

    void runRequest()
    {
        lastAnalysis = corvato::analyseWithHost (melody, settings, host);
        const auto& analysis = lastAnalysis;

        auto result = runEngine (analysis);

        const auto returnedLine = "runJob | returned from AccoMontage2Client::generate | request="
                                  + juce::String ((juce::uint64) requestId)
                                  + " | success=" + (result.ok ? "true" : "false")
                                  + " | variants=" + juce::String ((int) result.variants.size());
        juce::ignoreUnused (returnedLine);

        if (isCancelled())
            return;

        std::vector<corvato::HarmonyVariant> variants;
        juce::String summary;

        if (! result.ok)
        {
            variants.push_back (corvato::generateOfflineFallback (analysis, settings));
            summary = corvato::offlineFallbackStatus (variants.front(), corvato::offlineFallbackText);
        }
        else
        {
            variants = renderVariants (std::move (result.variants));

            if (variants.empty())
            {
                variants.push_back (corvato::generateOfflineFallback (analysis, settings));
                summary = corvato::offlineFallbackStatus (variants.front(), corvato::renderFallbackText);
            }
        }

        auto* owner = liveProcessor();

        if (owner == nullptr)
            return;

        auto completionAnalysis = variants.empty() ? analysis : variants.front().analysis;
        owner->queueGenerationCompletion (requestId, std::move (variants), std::move (completionAnalysis),
                                          std::move (summary));
    }

    // Ends the request with no variants and the failure text. Building the analysis again may fail
    // as the first attempt did; then the last analysis (or a default one) goes with the failure.
    void reportUnexpectedFailure() noexcept
    {
        try
        {
            auto* owner = liveProcessor();

            if (owner == nullptr)
                return;

            corvato::MelodyAnalysis analysis;

            try
            {
                analysis = corvato::analyseWithHost (melody, settings, host);
            }
            catch (...)
            {
                analysis = lastAnalysis;
            }

            owner->queueGenerationCompletion (requestId, {}, std::move (analysis), corvato::generationFailedText);
        }
        catch (...)
        {
            // nothing more can be reported; the exception stays on this thread
        }
    }

    JUCE_DECLARE_NON_COPYABLE (GenerateHarmonyJob)
};

} // namespace

//==================================================================================================
void CorvatoAudioProcessor::generateHarmonyAsync()
{
    if (shuttingDown.load())
        return;

    std::unique_ptr<GenerateHarmonyJob> job;

    {
        const juce::ScopedLock sl (stateLock);

        if (! loadedMelody.loaded || generationRunning)
        {
            statusText = loadedMelody.loaded ? corvato::generationAlreadyRunningText
                                             : corvato::noMelodyToGenerateText;
            sendChangeMessage();
            return;
        }

        // The job is built before anything is marked, so a failure here leaves no request running.
        const auto requestId = latestRequestId + 1;
        job = std::make_unique<GenerateHarmonyJob> (*this, requestId, loadedMelody, settings, getHostSnapshot(),
                                                    destroyedToken, generationEngine);

        latestRequestId = requestId;
        generationRunning = true;
        statusText = corvato::generationStartedText;
    }

    workerPool.addJob (job.release(), true);
    sendChangeMessage();
}

void CorvatoAudioProcessor::abandonRunningGeneration()
{
    const juce::ScopedLock sl (stateLock);

    // A completion still parked, or still to come from the running job, carries an id that is no
    // longer the newest, so completeGeneration ignores it.
    pendingCompletion.reset();

    if (generationRunning)
    {
        ++latestRequestId;
        generationRunning = false;
    }
}

void CorvatoAudioProcessor::setGenerationEngine (corvato::GenerationEngine engine)
{
    const juce::ScopedLock sl (stateLock);
    generationEngine = std::move (engine);
}
