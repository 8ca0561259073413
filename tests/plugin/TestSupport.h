#pragma once

// Helpers shared by the processor tests and the VST3 host tests: a play head whose values the test
// sets, message pumping for change messages and asynchronous updates, and audio checks.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace juce
{
// The framework's Linux message queue step (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace cantivo_test
{

// A host play head with settable values; an unset optional is reported as unknown.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    juce::Optional<double> bpm { 120.0 };
    juce::Optional<juce::AudioPlayHead::TimeSignature> timeSignature { juce::AudioPlayHead::TimeSignature { 4, 4 } };
    juce::Optional<double> ppq { 0.0 };
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (timeSignature);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

// Delivers every message already waiting on the message thread (change messages, async updates).
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {}
}

// Counts change messages from one broadcaster.
struct ChangeCounter : public juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Largest magnitude in the buffer; -1 when a sample is NaN, infinite or denormal.
inline float peakOrInvalid (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = data[i];

            if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < std::numeric_limits<float>::min()))
                return -1.0f;

            peak = std::max (peak, std::abs (x));
        }
    }

    return peak;
}

} // namespace cantivo_test
