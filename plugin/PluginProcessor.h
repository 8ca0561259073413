#pragma once

// CorvatoAudioProcessor: one Cantivo plug-in instance. It owns the generation settings, the loaded
// melody and its analysis, the generated variants and the current result, the status line, the
// worker pool for generation requests, the preview piano, the host transport values and chord
// tracking that the audio thread keeps up to date, and the capture ring.
//
// Threads:
// - Message thread: the editor's operations (getUiSnapshot, updateSettings, selectVariant,
//   refreshAnalysis, getCurrentChordIndex), change-message delivery and handleAsyncUpdate.
// - Any host thread: getStateInformation / setStateInformation (they take stateLock);
//   prepareToPlay / releaseResources while processing is stopped.
// - Audio thread: processBlock. It never takes stateLock, never allocates and never waits: it reads
//   and writes only atomics, the preview piano, the published chord list and, as its only writer,
//   the capture ring with the take's counters (MidiCapture.cpp).
// - Worker thread (the pool's one thread): queueGenerationCompletion, isShuttingDown,
//   isNewestRequest.
// stateLock guards settings, loadedMelody, analysis, currentResult, variants, selectedVariant,
// dragExportFile, statusText, pendingCompletion, latestRequestId, generationRunning,
// generationEngine and capturedTakeFile. While holding it the processor takes no other lock of its own.
//
// Units: tempo in quarter notes per minute, positions in quarter-note beats, sample rate in Hz.

#include "engine/core/HarmonyTypes.h"
#include "plugin/GenerateHarmonyJob.h"
#include "plugin/MidiCapture.h"
#include "plugin/PreviewPiano.h"
#include "plugin/ProcessorTypes.h"
#include "plugin/PublishedChords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CorvatoAudioProcessor : public juce::AudioProcessor,
                              public juce::ChangeBroadcaster,
                              public juce::AsyncUpdater
{
public:
    static constexpr int captureRingSize = 32768;

    CorvatoAudioProcessor();
    ~CorvatoAudioProcessor() override;

    // What the destructor does before the members go, in its order: requests stop and give up, the
    // piano is silenced and released, the captured-take file is deleted, and every weak reference
    // to the processor yields nothing from then on (an editor still open sees the processor as
    // gone). The destructor calls it; an owner may call it earlier, after which the processor is
    // only deleted. Message thread; a second call does nothing.
    void shutDown();

    //==============================================================================================
    // Host-facing overrides
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================================
    // Message-thread operations for the editor
    corvato::UiSnapshot getUiSnapshot() const;
    void updateSettings (const corvato::HarmonySettings& newSettings);
    void selectVariant (int index);
    void refreshAnalysis();
    int getCurrentChordIndex() const noexcept { return currentChordIndex.load(); }

    //==============================================================================================
    // Plug-in state: the settings as a "CORVATO_STATE" value tree (any thread; takes stateLock).
    juce::ValueTree createStateTree() const;
    void applyStateTree (const juce::ValueTree& tree);

    //==============================================================================================
    // Generation results: the worker thread parks a finished request, the message thread installs it.
    void queueGenerationCompletion (std::uint64_t requestId,
                                    std::vector<corvato::HarmonyVariant> newVariants,
                                    corvato::MelodyAnalysis newAnalysis,
                                    juce::String summary);
    // Installs a parked request when it is the newest one (message thread).
    void completeGeneration (corvato::PendingCompletion completion);

    //==============================================================================================
    // Generation requests (message thread; GenerateHarmonyJob.cpp). generateHarmonyAsync starts one
    // request on the worker pool, or refuses with a status text when there is no melody or a request
    // is already running.
    void generateHarmonyAsync();
    // For the roads that replace the loaded melody (call it under stateLock or without): a running
    // request is abandoned, so its completion is ignored and a new request can start at once.
    void abandonRunningGeneration();
    // The engine the next requests run; an empty one means AccoMontage2Client::generate.
    void setGenerationEngine (corvato::GenerationEngine engine);
    // Read by the generation job on the worker thread: a job gives up once the processor shuts down
    // or its request is no longer the newest (it was abandoned).
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    bool isNewestRequest (std::uint64_t requestId) const noexcept { return latestRequestId.load() == requestId; }

    //==============================================================================================
    // MIDI export (message thread; ProcessorExport.cpp). Both read the results under stateLock and
    // write the file outside it. exportMidiToFile returns false with the writer's text in `error`;
    // prepareDragExportFile returns the file to drag, an empty File when there is nothing to export
    // (the returned file does not exist when its write failed).
    bool exportMidiToFile (const juce::File& target, juce::String& error);
    juce::File prepareDragExportFile();

    //==============================================================================================
    // Transport and chord tracking
    corvato::HostTransportSnapshot readHostTransport();                        // audio thread
    void updatePlaybackPosition (const corvato::HostTransportSnapshot& host);  // audio thread
    static int findChordIndexAt (const std::vector<corvato::ChordEvent>& chords,
                                 double positionBeats) noexcept;
    corvato::HostTransportSnapshot getHostSnapshot() const;                    // message thread
    void rebuildPlaybackSchedule();                                            // message thread
    void clearPlaybackSchedule();

    // Number of replaced chord lists still kept alive for a reader (for tests).
    int getRetiredChordListCount() const { return publishedChords.retiredCount(); }

    double getCurrentSampleRate() const noexcept { return currentSampleRate; }

    // Installs a parked generation result (message thread).
    void handleAsyncUpdate() override;

    //==============================================================================================
    // MIDI capture (MidiCapture.cpp). The audio thread is the ring's only writer and never locks,
    // allocates or waits; it ends a take by setting atomics only. The message thread arms and stops
    // capture, drains the ring once no writer is in flight, and imports the take.
    void toggleCapture();                                                      // message thread
    void captureIncomingMidi (const juce::MidiBuffer& midi, int numSamples,
                              const corvato::HostTransportSnapshot& host);      // audio thread
    bool pushCapturedEvent (const corvato::CapturedMidiEvent& event) noexcept; // audio thread
    bool waitForCaptureWriters (juce::String& error);                         // message thread, <= 100 ms
    void resetCapture();                                                       // message thread, no writer
    void drainCapturedEvents (std::vector<corvato::CapturedMidiEvent>& out);   // message thread, no writer
    bool importCapturedTake (juce::String& error);                             // message thread
    juce::String writeCapturedTakeFile (const std::vector<corvato::MelodyNote>& notes,
                                        const corvato::HostTransportSnapshot& host);  // message thread
    // Turns a take the audio thread has ended into the asynchronous update; false once capture is
    // idle (the watcher polls it while a take may end).
    bool pollFinishedTake();
    int getCaptureState() const noexcept { return captureState.load(); }
    bool isCapturedImportPending() const noexcept { return pendingCapturedImport.load(); }
    juce::File getCapturedTakeFile() const;

    //==============================================================================================
    // Opening a melody file (MelodyFile.cpp, message thread): returns the import's loaded flag.
    bool loadMelodyFile (const juce::File& file);

private:
    //==============================================================================================
    mutable juce::CriticalSection stateLock;
    corvato::HarmonySettings settings;
    corvato::ImportedMelody loadedMelody;
    corvato::MelodyAnalysis analysis;
    corvato::HarmonyVariant currentResult;
    std::vector<corvato::HarmonyVariant> variants;
    int selectedVariant = -1;
    juce::File dragExportFile;
    juce::String statusText;
    std::optional<corvato::PendingCompletion> pendingCompletion;
    juce::ThreadPool workerPool { 1 };      // one thread, named "Pool"
    std::shared_ptr<std::atomic<bool>> destroyedToken;
    std::atomic<std::uint64_t> latestRequestId { 0 };   // written under stateLock; jobs read it without
    bool generationRunning = false;
    corvato::GenerationEngine generationEngine;   // empty: AccoMontage2Client::generate
    double currentSampleRate = 44100.0;     // written in prepareToPlay only
    corvato::PianoPreview pianoPreview;
    corvato::PublishedChords publishedChords;
    std::atomic<int> currentChordIndex { -1 };

    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> hostHasBpm { false };
    std::atomic<int> hostNumerator { 0 };
    std::atomic<int> hostDenominator { 0 };
    std::atomic<bool> hostHasTimeSignature { false };
    std::atomic<double> hostPpqPosition { -1.0 };
    std::atomic<bool> hostHasPpqPosition { false };
    std::atomic<bool> hostIsPlaying { false };

    std::atomic<bool> pendingCapturedImport { false };
    std::atomic<bool> shuttingDown { false };

    // MIDI capture: the audio thread is the ring's single writer, the message thread its reader.
    std::atomic<int> captureState { 0 };    // 0 idle, 1 capturing, 2 stop requested, 3 import pending
    std::atomic<int> captureWritersInFlight { 0 };
    juce::AbstractFifo captureFifo { captureRingSize };
    std::array<corvato::CapturedMidiEvent, captureRingSize> capturedEvents {};
    std::atomic<bool> captureOverflowed { false };
    double captureRunningBeat = 0.0;
    double captureLongestOffset = 0.0;
    double captureFirstEventTime = -1.0;
    bool captureHostSeenPlaying = false;
    bool captureHasFirstEvent = false;      // captureFirstEventTime holds the first event's beat
    juce::File capturedTakeFile;            // under stateLock
    corvato::CaptureTakeWatcher captureWatcher { [this] { return pollFinishedTake(); } };

    void runPendingCapturedImport();        // handleAsyncUpdate's first step

    // Under stateLock (MelodyFile.cpp): an opened file or a captured take becomes the loaded melody.
    // Capture is disarmed, a running request is abandoned, and every result and the drag-export file
    // are dropped; the captured-take file and the status are the caller's.
    void replaceLoadedMelody (corvato::ImportedMelody melody);

    // Deletes the file when the path names an existing file (not a folder); an empty path is ignored.
    static void deleteIfExistingFile (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE (CorvatoAudioProcessor)
    JUCE_DECLARE_WEAK_REFERENCEABLE (CorvatoAudioProcessor)   // the master is the last member
};
