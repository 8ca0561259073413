// The editor tests run on the main thread, which is the framework's message thread for them. They
// need an X display (ctest runs them through tests/with-display.sh, which starts Xvfb when no display
// is set).
//
// X errors are made non-fatal before anything talks to the display (tests/XErrorHandler.h): a bare
// Xvfb lacks some of the atoms that alert boxes set.
//
// Each test process gets a temporary folder of its own (tests/ProcessTempFolder.h), and the panel
// snapshots and window screenshots go into it; set CANTIVO_SCREENSHOT_DIR to a folder to keep them.

#include "tests/ProcessTempFolder.h"
#include "tests/XErrorHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    cantivo_test::installXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI framework;

    const cantivo_test::ProcessTempFolder temp ("cantivo_editor_tests_");

    return RUN_ALL_TESTS();
}
