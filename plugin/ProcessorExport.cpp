// The processor's MIDI export roads: the save dialog's exportMidiToFile and the drag-out tile's
// prepareDragExportFile. Both copy what they write under stateLock and write outside it.
//
// Threads: message thread only; the audio thread plays no part.

#include "plugin/PluginProcessor.h"

#include "plugin/MidiExport.h"

bool CorvatoAudioProcessor::exportMidiToFile (const juce::File& target, juce::String& error)
{
    std::vector<corvato::HarmonyVariant> toWrite;
    corvato::HarmonySettings settingsCopy;

    {
        const juce::ScopedLock sl (stateLock);
        toWrite = variants;

        if (toWrite.empty() && currentResult.ok)
            toWrite.push_back (currentResult);

        settingsCopy = settings;
    }

    error = corvato::writeMidiFile (toWrite, settingsCopy, target);
    return error.isEmpty();
}

juce::File CorvatoAudioProcessor::prepareDragExportFile()
{
    std::vector<corvato::HarmonyVariant> toWrite;
    corvato::HarmonySettings settingsCopy;
    juce::File previous;

    {
        const juce::ScopedLock sl (stateLock);

        if (! currentResult.ok && variants.empty())
            return {};

        toWrite = variants;

        if (toWrite.empty())
            toWrite.push_back (currentResult);

        settingsCopy = settings;
        previous = dragExportFile;
    }

    const auto next = corvato::createDragExportFile (toWrite, settingsCopy);

    // Only a file this call wrote is remembered for deletion: after a failed write the name is free
    // again, and a file that someone else creates there later is not ours to delete.
    const auto written = next.existsAsFile() ? next : juce::File();

    {
        const juce::ScopedLock sl (stateLock);

        // Another road may have stored a different file meanwhile; its path is about to be forgotten.
        if (dragExportFile != previous && dragExportFile != written)
            deleteIfExistingFile (dragExportFile);

        dragExportFile = written;
    }

    if (previous != next)
        deleteIfExistingFile (previous);

    return next;
}
