// Prints what one Cantivo instance costs: the construction time of a first and of a second
// instance, the resident memory each adds, and the cost of processBlock at 48 kHz with 256-sample
// blocks and 16 sounding piano notes through the reverb, as a fraction of real time on one core.
//
// Last, both instances are deleted: the decoded piano samples they shared go with the last one.
//
// Goals: first instance under 1.5 s and 135 MB; second under 100 ms and 30 MB; processBlock under
// 5 %; after both are deleted, the samples no longer resident.

#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// A play head that reports a playing transport at 120 bpm.
class PlayingHead : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

// Constructs an instance and reports its time and memory: right after construction, and once it
// has been prepared and its reverb has loaded the impulse response in the background.
std::unique_ptr<CorvatoAudioProcessor> construct (const char* label)
{
    const auto rssBefore = residentMegabytes();
    const auto start = Clock::now();
    auto processor = std::make_unique<CorvatoAudioProcessor>();
    const auto ms = millisecondsSince (start);
    const auto rssConstructed = residentMegabytes();

    processor->prepareToPlay (48000.0, 256);
    juce::Thread::sleep (1500);

    std::printf ("%-17s construction %8.1f ms   resident memory added %7.1f MB (%.1f MB once prepared)\n",
                 label, ms, rssConstructed - rssBefore, residentMegabytes() - rssBefore);
    return processor;
}

// Real-time cost of processBlock at 48 kHz in 256-sample blocks over the given seconds, with numNotes
// notes (re-struck every 4 s so that they keep sounding); returns the busy fraction and the peak.
std::pair<double, float> measureProcessing (CorvatoAudioProcessor& processor, int numNotes, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    PlayingHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::Thread::sleep (500);   // the impulse response loads in the background

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    const int blocksPerRetrigger = (int) (4.0 * sampleRate / blockSize);
    const int warmupBlocks = (int) (sampleRate / blockSize);
    const int measuredBlocks = (int) (seconds * sampleRate / blockSize);
    double busySeconds = 0.0;
    float peak = 0.0f;

    for (int block = 0; block < warmupBlocks + measuredBlocks; ++block)
    {
        midi.clear();
        if (block % blocksPerRetrigger == 0)
            for (int n = 0; n < numNotes; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n * 3, (juce::uint8) (40 + n * 5)), n);

        playHead.ppq = block * blockSize / sampleRate * 2.0;
        const auto start = Clock::now();
        processor.processBlock (audio, midi);
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();

        if (block >= warmupBlocks)
        {
            busySeconds += elapsed;
            peak = juce::jmax (peak, audio.getMagnitude (0, blockSize));
        }
    }

    processor.setPlayHead (nullptr);
    return { busySeconds / seconds, peak };
}

} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto rssAtStart = residentMegabytes();
    auto first = construct ("first instance:");
    auto second = construct ("second instance:");

    for (const int numNotes : { 16, 0 })
    {
        const auto [fraction, peak] = measureProcessing (*second, numNotes, 20.0);
        std::printf ("processBlock: 48 kHz, 256-sample blocks, %2d notes through the reverb: %5.2f %% of real time "
                     "(%.1f us per block, output peak %.3f)\n",
                     numNotes, 100.0 * fraction, 1.0e6 * fraction * 256.0 / 48000.0, peak);
    }

    second.reset();
    first.reset();
    std::printf ("both deleted:     resident memory still added %7.1f MB\n", residentMegabytes() - rssAtStart);

    return 0;
}
