// The editor tests run on the main thread, which is the framework's message thread for them. They
// need an X display (ctest runs them through tests/with-display.sh, which starts Xvfb when no display
// is set).
//
// X errors are made non-fatal before anything talks to the display (tests/XErrorHandler.h): a bare
// Xvfb lacks some of the atoms that alert boxes set.
//
// Each test process gets its own temporary folder, as in the processor tests: ctest runs the tests
// as parallel processes, and drag-export files are named from a fixed prefix. Screenshots still go
// to the system's temporary folder (CANTIVO_SCREENSHOT_DIR) so they outlive the process.

#include "tests/XErrorHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    cantivo_test::installXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto ownTemp = systemTemp.getChildFile ("cantivo_editor_tests_" + juce::String ((int) ::getpid()));
    ::setenv ("CANTIVO_SCREENSHOT_DIR", systemTemp.getFullPathName().toRawUTF8(), 1);

    if (ownTemp.createDirectory())
        ::setenv ("TMPDIR", ownTemp.getFullPathName().toRawUTF8(), 1);

    const int result = RUN_ALL_TESTS();

    ownTemp.deleteRecursively();
    return result;
}
