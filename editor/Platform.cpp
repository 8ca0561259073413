#include "editor/Platform.h"

#include <chrono>

namespace corvato::platform
{

juce::File getUserDocumentsFolder()
{
    // The framework asks the shell for the personal-documents folder (the home directory's
    // "Documents" elsewhere) and never creates it.
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return folder.getFullPathName().isNotEmpty() ? folder : juce::File();
}

juce::File getDialogStartFolder()
{
    const auto documents = getUserDocumentsFolder();
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

std::int64_t currentUtcTimeMillis()
{
    using namespace std::chrono;
    return static_cast<std::int64_t> (
        duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count());
}

} // namespace corvato::platform
