#pragma once

// Loading a plug-in state from a file the user chose (the Standalone window's "Load a saved
// state..."). The file is held to the rules of a state a host hands back and of a MIDI file the user
// opens: only a regular file (or a link to one) is read, never a named pipe, a device or a socket; a
// file longer than the longest state a restore reads is refused before a byte is read; and the bytes
// must be a state the plug-in restores. Anything else is refused at once with a text, and the
// processor is left as it was. loadChosenStateFile is the whole of that menu entry after its dialog:
// it remembers the chosen file, loads it, and says which box the window shows.
//
// Threads: message thread (it reads a file and restores the processor's state, as a host does).

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace corvato
{

// The outcome of a load: ok, or not ok with the text to show.
struct StateFileLoad
{
    bool ok = false;
    juce::String error;
};

// Error texts of loadStateFile, in the order of its checks.
inline constexpr const char* stateFileMissingText = "The selected state file does not exist.";
inline constexpr const char* stateFileNotRegularText = "The selected state file is not a regular file, so it cannot be loaded.";
inline constexpr const char* stateFileUnopenableText = "The state file could not be opened.";
juce::String stateFileTooLargeText();
inline constexpr const char* stateFileInvalidText = "The file does not hold a saved Cantivo state.";

// Reads the file and, when it holds a state, restores it into the processor.
StateFileLoad loadStateFile (juce::AudioProcessor& processor, const juce::File& file);

// A warning box for the window to show: its title and its text.
struct StateFileMessage
{
    juce::String title;
    juce::String text;
};

// What the Standalone window does with the file its "Load a saved state..." dialog picked, as the
// framework's window does and in its order. An empty file (the dialog was dismissed) or no processor
// does nothing. Otherwise the file's full path is first remembered under "lastStateFile" in the
// settings (when there are any; the framework's key, where its window looks for the dialog's start
// file), whether or not the load succeeds, and then the file is loaded with loadStateFile. Returns the
// box the window must show when the load is refused (the framework's title, "Error whilst loading",
// translated, and the refusal's text), and nothing when the file loaded or nothing was done.
//
// Threads: message thread (the dialog's callback).
std::optional<StateFileMessage> loadChosenStateFile (juce::AudioProcessor* processor,
                                                     juce::PropertySet* settings,
                                                     const juce::File& chosen);

} // namespace corvato
