// The processor tests run on the main thread, which is the framework's message thread for them,
// each test process in a temporary folder of its own (tests/ProcessTempFolder.h).

#include "tests/ProcessTempFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    const cantivo_test::ProcessTempFolder temp ("cantivo_plugin_tests_");
    return RUN_ALL_TESTS();
}
