#pragma once

// A temporary folder of the test process's own, made the process's TMPDIR for its lifetime and
// deleted with everything in it at the end. ctest runs tests as parallel processes, and the
// plug-in names its temporary MIDI files from fixed prefixes, so a name one process frees could
// otherwise be taken at once by another and look like a leftover. Create it once, in main, before
// any test runs.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace cantivo_test
{

class ProcessTempFolder
{
public:
    explicit ProcessTempFolder (const juce::String& prefix)
        : systemTemp (juce::File::getSpecialLocation (juce::File::tempDirectory)),
          folder (systemTemp.getChildFile (prefix + juce::String ((int) ::getpid())))
    {
        if (folder.createDirectory())
            ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ProcessTempFolder() { folder.deleteRecursively(); }

    ProcessTempFolder (const ProcessTempFolder&) = delete;
    ProcessTempFolder& operator= (const ProcessTempFolder&) = delete;

    // The system's temporary folder, as it was before this one replaced it.
    const juce::File systemTemp;
    const juce::File folder;
};

} // namespace cantivo_test
