#pragma once

// Where the editor tests write the pictures they draw for a look (the panels' snapshots and the
// window's screenshots). Message thread (the test's main thread) only.

#include <juce_core/juce_core.h>

namespace panel_test
{

// Folder for the rendered images (the panels' and the window's): the folder named by
// CANTIVO_SCREENSHOT_DIR when it is set, to keep them for a look; otherwise one inside the test
// process's own temporary folder (tests/ProcessTempFolder.h), so that test runs side by side never
// write over each other's pictures; it goes with the process.
inline juce::File snapshotFolder()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("CANTIVO_SCREENSHOT_DIR", {});
    auto folder = chosen.isNotEmpty() ? juce::File (chosen)
                                      : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("snapshots");
    folder.createDirectory();
    return folder;
}

} // namespace panel_test
