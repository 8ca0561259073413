// The host tests run on the main thread, which is the framework's message thread for them. A
// console host is no framework application, so it installs its own X error handler before anything
// can talk to a display.

#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    cantivo_host::installXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
