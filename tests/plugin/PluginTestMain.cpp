// The processor tests run on the main thread, which is the framework's message thread for them.
//
// Each test process gets its own temporary folder: the tests run as parallel processes, and the
// temporary MIDI files of drag exports and captured takes are named from fixed prefixes, so a name
// that one process frees could otherwise be taken at once by another and look like a leftover.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto ownTemp = systemTemp.getChildFile ("cantivo_plugin_tests_" + juce::String ((int) ::getpid()));

    if (ownTemp.createDirectory())
        ::setenv ("TMPDIR", ownTemp.getFullPathName().toRawUTF8(), 1);

    const int result = RUN_ALL_TESTS();

    ownTemp.deleteRecursively();
    return result;
}
