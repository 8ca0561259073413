#pragma once

// A processor driven block by block by a fake host, for the capture and file-opening tests: a play
// head that records transport requests, a generation engine that stands in for the data bundle, and
// waiting for the message thread with a generous limit (a safety net, not a timing check).

#include "plugin/PluginProcessor.h"
#include "tests/plugin/TestSupport.h"

#include <functional>
#include <memory>
#include <vector>

namespace cantivo_test
{

// A play head that lets the plug-in control the transport when `canControl` is set and records
// every request.
class TransportPlayHead : public FakePlayHead
{
public:
    bool canControl = false;
    std::vector<bool> requests;   // true: play, false: stop

    bool canControlTransport() override { return canControl; }
    void transportPlay (bool shouldStartPlaying) override { requests.push_back (shouldStartPlaying); }
};

// Delivers messages until `done` answers true or a minute has passed; returns `done`. The limit
// only ends a test that would otherwise hang: a sanitizer build on a busy machine may need seconds.
inline bool pumpUntil (const std::function<bool()>& done)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > 60000)
            return done();

        pumpMessages();
        juce::Thread::sleep (1);
    }

    return true;
}

// An engine that fails at once, so every request ends with the offline harmoniser's result.
inline corvato::GenerationEngine failingEngine()
{
    return [] (const corvato::ImportedMelody&, const corvato::MelodyAnalysis&,
               const corvato::HarmonySettings&, corvato::CancelCheck)
    {
        corvato::AccoGenerationResult result;
        result.error = "no bundle in the tests";
        return result;
    };
}

// A prepared processor on the heap (its capture ring makes it large) with a fake host.
struct CaptureRig
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;           // 0.02 beats at 120 bpm
    static constexpr double beatsPerSample = 120.0 / 60.0 / sampleRate;

    CaptureRig()
        : processor (std::make_unique<CorvatoAudioProcessor>()),
          audio (2, blockSize)
    {
        processor->setGenerationEngine (failingEngine());
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    ~CaptureRig()
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);

        processor.reset();
        pumpMessages();
    }

    // One block with the given events (sample position, message).
    void block (std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        midi.clear();

        for (const auto& e : events)
            midi.addEvent (e.second, e.first);

        audio.setSize (2, blockSize, false, false, true);
        processor->processBlock (audio, midi);
    }

    // A block with the host playing at `ppq`.
    void playingBlock (double ppq, std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        playHead.playing = true;
        playHead.ppq = ppq;
        block (events);
    }

    void stoppedBlock (std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        playHead.playing = false;
        block (events);
    }

    corvato::UiSnapshot snapshot() const { return processor->getUiSnapshot(); }

    std::unique_ptr<CorvatoAudioProcessor> processor;
    TransportPlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

inline std::pair<int, juce::MidiMessage> on (int sample, int note, int velocity = 100, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
}

inline std::pair<int, juce::MidiMessage> off (int sample, int note, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff (channel, note) };
}

} // namespace cantivo_test
