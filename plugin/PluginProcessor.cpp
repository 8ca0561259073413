/*
 * Implements the processor's lifecycle, its host-facing basics and the message-thread operations
 * that change the shared state under stateLock and then notify listeners with a change message. A
 * finished generation request travels from the worker thread through queueGenerationCompletion,
 * which parks it in pendingCompletion and triggers an asynchronous update. handleAsyncUpdate then
 * takes the parked completion out under the lock and passes it to completeGeneration, which
 * installs it only while its request id is still the newest. Methods that replace the current
 * result drop the drag-export file, then rebuild the playback schedule outside the lock before
 * notifying.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/theory/MelodyAnalysis.h"
#include "plugin/PinnedSettings.h"

namespace
{

const char* const noMelodyStatus = "Open a MIDI melody or capture one from host playback.";

// The values the processor pins whatever the editor or a restored state hands over.
void pinFixedSettings (corvato::HarmonySettings& s)
{
    corvato::pinGenerationSettings (s);
    // Pinned only here, on top of the settings shared with the style panel.
    s.structuredRenderMode = "Chord only";
}

corvato::HarmonySettings initialSettings()
{
    corvato::HarmonySettings s;
    pinFixedSettings (s);
    // Set after pinning, because pinGenerationSettings leaves style alone; it is one of the two
    // styles updateSettings keeps.
    s.style = "Epic / Trailer";
    return s;
}

} // namespace

//==================================================================================================
CorvatoAudioProcessor::CorvatoAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      settings (initialSettings()),
      destroyedToken (std::make_shared<std::atomic<bool>> (false))
{
}

void CorvatoAudioProcessor::deleteIfExistingFile (const juce::File& file)
{
    // An empty path is skipped, and existsAsFile is false for a folder, so only a regular file is
    // deleted.
    if (file != juce::File() && file.existsAsFile())
        file.deleteFile();
}

CorvatoAudioProcessor::~CorvatoAudioProcessor()
{
    shutDown();
}

void CorvatoAudioProcessor::shutDown()
{
    // exchange returns the old value, so when the destructor follows an owner's earlier call it
    // returns here at once.
    if (shuttingDown.exchange (true))
        return;

    // Raised first, so any holder of a copy of the token sees the processor as gone before
    // anything else is torn down.
    destroyedToken->store (true);
    // Cancels a queued handleAsyncUpdate, so no parked result or captured import is installed from
    // here on.
    cancelPendingUpdate();
    removeAllChangeListeners();

    captureWatcher.stop();
    pendingCapturedImport.store (false);
    captureState.store (0);

    {
        const juce::ScopedLock sl (stateLock);
        // The parked result is dropped and the running flag cleared together, under the lock that
        // guards both.
        pendingCompletion.reset();
        generationRunning = false;
    }

    // Waits up to 4000 ms for the running job; by now shuttingDown is set, so a finishing job's
    // completion is discarded.
    workerPool.removeAllJobs (true, 4000);

    // Notes are stopped before the piano releases its resources.
    pianoPreview.allNotesOff (true);
    pianoPreview.release();

    {
        const juce::ScopedLock sl (stateLock);
        // Deleted only after the capture watcher and the worker have stopped.
        deleteIfExistingFile (capturedTakeFile);
    }

    // Done last: from here every weak reference to the processor yields null.
    masterReference.clear();
}

//==================================================================================================
const juce::String CorvatoAudioProcessor::getName() const     { return "Cantivo"; }
void CorvatoAudioProcessor::releaseResources()                {}
bool CorvatoAudioProcessor::acceptsMidi() const               { return true; }
bool CorvatoAudioProcessor::producesMidi() const              { return false; }
bool CorvatoAudioProcessor::isMidiEffect() const              { return false; }
int CorvatoAudioProcessor::getNumPrograms()                   { return 1; }
int CorvatoAudioProcessor::getCurrentProgram()                { return 0; }
void CorvatoAudioProcessor::setCurrentProgram (int)           {}
// The one program's name: hosts list it among the factory programs, where an empty name shows as an
// empty entry.
const juce::String CorvatoAudioProcessor::getProgramName (int) { return "Default"; }
void CorvatoAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* CorvatoAudioProcessor::createEditor() { return new CorvatoAudioProcessorEditor (*this); }
bool CorvatoAudioProcessor::hasEditor() const                     { return true; }

void CorvatoAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host passing 0 still leaves a rate of at least 1 Hz; the piano receives the rate
    // unchanged.
    currentSampleRate = juce::jmax (sampleRate, 1.0);
    pianoPreview.preparePreview (sampleRate, maximumExpectedSamplesPerBlock,
                                 juce::jmax (getTotalNumOutputChannels(), 1));
    clearPlaybackSchedule();
}

double CorvatoAudioProcessor::getTailLengthSeconds() const
{
    return pianoPreview.getTailLengthSeconds();
}

bool CorvatoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    // Only a stereo main output is accepted.
    return out != juce::AudioChannelSet::disabled() && out == juce::AudioChannelSet::stereo();
}

//==================================================================================================
corvato::UiSnapshot CorvatoAudioProcessor::getUiSnapshot() const
{
    const juce::ScopedLock sl (stateLock);

    corvato::UiSnapshot snapshot;
    snapshot.melodyLoaded = loadedMelody.loaded;
    snapshot.hasResult = currentResult.ok;
    snapshot.generating = generationRunning;
    snapshot.settings = settings;
    snapshot.statusText = statusText;
    snapshot.chords = currentResult.chords;
    snapshot.selectedVariant = selectedVariant;
    snapshot.currentChordIndex = currentChordIndex.load();
    snapshot.captureArmed = settings.captureArmed;

    // Labels count from 1: three variants give "MIDI-1", "MIDI-2", "MIDI-3".
    for (size_t i = 1; i <= variants.size(); ++i)
        snapshot.variantLabels.add ("MIDI-" + juce::String ((int) i));

    // A loaded melody wins over an armed capture.
    if (loadedMelody.loaded)
        snapshot.loadedText = "Loaded: " + loadedMelody.name;
    else if (settings.captureArmed)
        snapshot.loadedText = "Loaded: waiting for MIDI capture";
    else
        snapshot.loadedText = "Loaded: none";

    return snapshot;
}

void CorvatoAudioProcessor::updateSettings (const corvato::HarmonySettings& newSettings)
{
    bool melodyLoaded = false;

    {
        const juce::ScopedLock sl (stateLock);
        settings = newSettings;
        // Any style but "Pop" becomes "Epic / Trailer", so "Jazz" is stored as "Epic / Trailer".
        settings.style = newSettings.style == "Pop" ? "Pop" : "Epic / Trailer";
        pinFixedSettings (settings);

        melodyLoaded = loadedMelody.loaded;
        statusText = melodyLoaded ? "Settings updated." : noMelodyStatus;
    }

    // Runs after the lock is released; refreshAnalysis sends the change message itself, so each
    // path notifies once.
    if (melodyLoaded)
        refreshAnalysis();
    else
        sendChangeMessage();
}

void CorvatoAudioProcessor::selectVariant (int index)
{
    {
        const juce::ScopedLock sl (stateLock);

        // An out-of-range index changes nothing and sends no message: with three variants, index 3
        // is ignored.
        if (index < 0 || index >= (int) variants.size())
            return;

        selectedVariant = index;
        currentResult = variants[(size_t) index];

        // The drag file was written from the previous result, so it is removed.
        deleteIfExistingFile (dragExportFile);
        dragExportFile = juce::File();
    }

    rebuildPlaybackSchedule();
    sendChangeMessage();
}

void CorvatoAudioProcessor::refreshAnalysis()
{
    {
        const juce::ScopedLock sl (stateLock);

        if (! loadedMelody.loaded)
            return;

        analysis = corvato::analyseWithHost (loadedMelody, settings, getHostSnapshot());
        statusText = "Analysis updated.";
    }

    sendChangeMessage();
}

//==================================================================================================
void CorvatoAudioProcessor::queueGenerationCompletion (std::uint64_t requestId,
                                                       std::vector<corvato::HarmonyVariant> newVariants,
                                                       corvato::MelodyAnalysis newAnalysis,
                                                       juce::String summary)
{
    // After shutdown a finished request's results are discarded.
    if (shuttingDown.load())
        return;

    {
        const juce::ScopedLock sl (stateLock);
        // Replaces any completion still parked, so only the latest one waits for the message
        // thread.
        pendingCompletion = corvato::PendingCompletion { requestId, std::move (newVariants),
                                                         std::move (newAnalysis), std::move (summary) };
    }

    triggerAsyncUpdate();
}

void CorvatoAudioProcessor::handleAsyncUpdate()
{
    if (shuttingDown.load())
        return;

    // A pending captured import runs before a parked generation result.
    runPendingCapturedImport();

    std::optional<corvato::PendingCompletion> completion;

    {
        const juce::ScopedLock sl (stateLock);
        // The swap leaves pendingCompletion empty, and the completion is then installed outside
        // the lock.
        completion.swap (pendingCompletion);
    }

    if (completion.has_value())
        completeGeneration (std::move (*completion));
}

void CorvatoAudioProcessor::completeGeneration (corvato::PendingCompletion completion)
{
    if (shuttingDown.load())
        return;

    {
        const juce::ScopedLock sl (stateLock);

        // A stale request (abandoned, or overtaken by a newer one) is dropped, leaving the results
        // and generationRunning untouched.
        if (completion.requestId != latestRequestId)
            return;

        deleteIfExistingFile (dragExportFile);
        dragExportFile = juce::File();

        variants = std::move (completion.variants);
        // An empty list leaves no selection (-1) and a default result.
        selectedVariant = variants.empty() ? -1 : 0;
        currentResult = variants.empty() ? corvato::HarmonyVariant() : variants.front();
        analysis = std::move (completion.analysis);
        statusText = std::move (completion.summary);
        generationRunning = false;
    }

    rebuildPlaybackSchedule();
    sendChangeMessage();
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvatoAudioProcessor();
}
