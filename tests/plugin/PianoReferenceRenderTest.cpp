// The shipped piano renders a fixed passage to exactly the samples it rendered when its decoded
// samples were held as 32-bit floats: holding them as 16-bit integers (the FLAC files are 16-bit)
// must not change one bit of the output.
//
// How the reference was made: this test's passage was rendered by the piano as it stood before the
// samples became 16-bit integers (commit 008df25, decoded samples as floats), and the 64-bit FNV-1a
// hash of the output's float bit patterns (channel 0 then channel 1, block by block) was written
// down below. The render is deterministic: the reverb's impulse response is installed by the
// prepare call, and nothing depends on timing or threads.

#include "plugin/PreviewPiano.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace corvato;

namespace
{

constexpr std::uint64_t referenceHash = 0x5db8123e38b4b396ull;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 800;   // about 4.3 s

struct HashedRender
{
    std::uint64_t hash = 14695981039346656037ull;
    float peak = 0.0f;          // -1 once a sample was NaN, infinite or denormal
};

void addToHash (std::uint64_t& hash, const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));

        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
}

// The passage: every velocity layer, notes on and between the zones' root notes across the
// keyboard (so samples are pitched up and down), a key struck again while it rings, releases, a
// 16-note cluster like the benchmark's, and enough notes at once to steal voices.
juce::MidiBuffer eventsForBlock (int block)
{
    juce::MidiBuffer midi;
    const auto on = [&] (int sample, int note, int velocity)
    { midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), sample); };
    const auto off = [&] (int sample, int note)
    { midi.addEvent (juce::MidiMessage::noteOff (1, note), sample); };

    switch (block)
    {
        case 0:   on (0, 21, 20); on (17, 60, 50); on (100, 108, 80); on (255, 64, 120); break;
        case 40:  on (3, 61, 39); on (5, 62, 40); on (7, 63, 59); on (9, 66, 60); on (11, 67, 105); on (13, 70, 106); break;
        case 90:  off (0, 60); off (30, 61); off (60, 62); on (128, 60, 90); break;
        case 130: on (64, 60, 127); break;   // the same key again while it rings
        case 200:
            for (int n = 0; n < 16; ++n)
                on (n, 36 + n * 3, 40 + n * 5);
            break;
        case 320:
            for (int n = 0; n < 16; ++n)
                off (n * 7, 36 + n * 3);
            break;
        case 360:
            for (int n = 0; n < 70; ++n)   // more notes than voices
                on (n * 3, 24 + n, 30 + (n * 13) % 97);
            break;
        case 480: midi.addEvent (juce::MidiMessage::allNotesOff (1), 10); break;
        case 560: on (0, 33, 110); on (0, 45, 70); on (0, 57, 45); on (0, 69, 25); on (0, 81, 100); on (0, 93, 64); break;
        case 700: off (200, 33); off (201, 45); off (202, 57); off (203, 69); off (204, 81); off (205, 93); break;
        default:  break;
    }

    return midi;
}

HashedRender renderPassage (PianoPreview& piano)
{
    HashedRender result;
    juce::AudioBuffer<float> out (2, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        out.clear();
        piano.renderPreview (out, eventsForBlock (block));

        const auto peak = cantivo_test::peakOrInvalid (out);
        result.peak = (result.peak < 0.0f || peak < 0.0f) ? -1.0f : juce::jmax (result.peak, peak);

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            addToHash (result.hash, out.getReadPointer (channel), blockSize);
    }

    return result;
}

} // namespace

TEST (PianoReferenceRender, PassageIsSampleIdenticalToTheFloatSampleRender)
{
    if (findResourceByFileName (pianoPresetFileName).data == nullptr)
        GTEST_SKIP() << "the piano resources are not embedded in this build";

    PianoPreview piano;
    ASSERT_TRUE (piano.isReady()) << piano.getStatus();
    piano.preparePreview (sampleRate, blockSize, 2);

    const auto render = renderPassage (piano);

    // A hash of silence, or of broken samples, would prove nothing.
    EXPECT_GT (render.peak, 0.05f);

    EXPECT_EQ (render.hash, referenceHash)
        << "rendered 0x" << juce::String::toHexString ((juce::int64) render.hash);

    // A second piano, sharing the decoded samples, renders the same.
    PianoPreview second;
    second.preparePreview (sampleRate, blockSize, 2);
    EXPECT_EQ (renderPassage (second).hash, render.hash);
}
