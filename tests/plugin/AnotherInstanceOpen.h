#pragma once

// The piano's decoded samples are shared by the instances that live at the same time and freed with
// the last of them, so a test that builds processor after processor, each after the one before is
// gone, decodes all 120 samples for every one (about 0.6 s each in Release, several seconds under
// ThreadSanitizer). Such a test holds one of these for its whole run: another instance stays open, as
// in a host with a second instance, and each processor the test builds then shares the samples and
// takes milliseconds. What the test checks of its own processors is unchanged.
//
// The tests that check that the last piano frees the samples use pianos of files of their own, which
// this instance never shares, so they see the samples go as before.
//
// Threads: construct and destroy on the message thread (the test's main thread).

#include "plugin/PluginProcessor.h"

namespace cantivo_test
{

class AnotherInstanceOpen
{
public:
    AnotherInstanceOpen() = default;

    AnotherInstanceOpen (const AnotherInstanceOpen&) = delete;
    AnotherInstanceOpen& operator= (const AnotherInstanceOpen&) = delete;

private:
    CorvatoAudioProcessor instance;
};

} // namespace cantivo_test
