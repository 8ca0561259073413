/*
 * Loads a user-chosen file into the processor only when its bytes pass the same checks as a state
 * a host hands back. loadChosenStateFile records the chosen path, calls loadStateFile, and turns a
 * refusal into a warning box's title and text.
 */
#include "plugin/StateFile.h"

#include "plugin/RegularFile.h"
#include "plugin/StateBlob.h"

namespace corvato
{

juce::String stateFileTooLargeText()
{
    return "The file is too large to be a saved state (the limit is " + juce::String (maxStateBlobBytes) + " bytes).";
}

StateFileLoad loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return { false, stateFileMissingText };

    juce::MemoryBlock bytes;

    // The read stops at maxStateBlobBytes; only ok falls through, and each other outcome returns
    // its own text.
    switch (readRegularFile (file, maxStateBlobBytes, bytes))
    {
        case RegularFileRead::ok:          break;
        case RegularFileRead::notRegular:  return { false, stateFileNotRegularText };
        case RegularFileRead::unopenable:  return { false, stateFileUnopenableText };
        case RegularFileRead::tooLarge:    return { false, stateFileTooLargeText() };
    }

    const auto size = (int) bytes.getSize();

    // The bytes are checked here and the element is discarded, so setStateInformation only sees a
    // blob readStateElement accepts; a refused file leaves the processor as it was.
    if (readStateElement (bytes.getData(), size) == nullptr)
        return { false, stateFileInvalidText };

    processor.setStateInformation (bytes.getData(), size);
    return { true, {} };
}

std::optional<StateFileMessage> loadChosenStateFile (juce::AudioProcessor* processor,
                                                     juce::PropertySet* settings,
                                                     const juce::File& chosen)
{
    if (chosen == juce::File() || processor == nullptr)
        return std::nullopt;

    // The path is stored before the load, so a file that fails to load is still remembered.
    if (settings != nullptr)
        settings->setValue ("lastStateFile", chosen.getFullPathName());

    const auto loaded = loadStateFile (*processor, chosen);

    if (loaded.ok)
        return std::nullopt;

    return StateFileMessage { TRANS ("Error whilst loading"), loaded.error };
}

} // namespace corvato
