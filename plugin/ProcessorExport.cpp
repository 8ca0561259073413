// The processor's MIDI export roads: the save dialog's exportMidiToFile and the drag-out tile's
// prepareDragExportFile. Both copy what they write under stateLock and write outside it.
//
// Threads: message thread only; the audio thread plays no part.

#include "plugin/PluginProcessor.h"

#include "plugin/MidiExport.h"

namespace
{

void deleteIfExistingFile (const juce::File& file)
{
    if (file != juce::File() && file.existsAsFile())
        file.deleteFile();
}

} // namespace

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

    {
        const juce::ScopedLock sl (stateLock);

        // Another road may have stored a different file meanwhile; its path is about to be forgotten.
        if (dragExportFile != previous && dragExportFile != next)
            deleteIfExistingFile (dragExportFile);

        dragExportFile = next;
    }

    if (previous != next)
        deleteIfExistingFile (previous);

    return next;
}
