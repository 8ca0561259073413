// Opening a melody file: the processor operation behind the window's "Open MIDI" button.
//
// The chosen file is imported, any capture is stopped and its take thrown away, the loaded melody is
// replaced by the import (whatever its outcome) and every result is dropped; a successful import is
// analysed and starts a generation, a failed one shows the import's error text.
//
// Threads: message thread. The capture state is stored and the ring reset before stateLock is taken;
// the audio thread never takes that lock and writes the ring only while capture runs.

#include "plugin/PluginProcessor.h"

#include "plugin/MidiImport.h"

bool CorvatoAudioProcessor::loadMelodyFile (const juce::File& file)
{
    auto imported = corvato::importMidiMelody (file);
    const bool loaded = imported.loaded;

    // Stop capture. A take that ended but was not imported yet is dropped with it, so its import
    // cannot overwrite this file's melody or status later. The ring is reset only with no writer in
    // flight; otherwise the next arming resets it.
    captureState.store (corvato::captureIdle);
    pendingCapturedImport.store (false);
    captureWatcher.stop();

    juce::String ignored;
    if (waitForCaptureWriters (ignored))
        resetCapture();

    {
        const juce::ScopedLock sl (stateLock);
        deleteIfExistingFile (capturedTakeFile);
        capturedTakeFile = juce::File();

        statusText = loaded ? "Imported " + imported.name + "." : imported.error;
        replaceLoadedMelody (std::move (imported));
    }

    clearPlaybackSchedule();

    if (loaded)
    {
        refreshAnalysis();
        generateHarmonyAsync();
    }
    else
    {
        sendChangeMessage();
    }

    return loaded;
}

void CorvatoAudioProcessor::replaceLoadedMelody (corvato::ImportedMelody melody)
{
    settings.mode = 1;
    settings.captureArmed = false;
    loadedMelody = std::move (melody);

    // A request still running for the previous melody must not install its results over this one.
    abandonRunningGeneration();
    currentResult = corvato::HarmonyVariant();
    variants.clear();
    selectedVariant = -1;
    deleteIfExistingFile (dragExportFile);
    dragExportFile = juce::File();
}
