// impulse_response: writes the preview piano's reverb impulse response "Hamburg_Cathedral.wav"
// (PCM WAV, 2 channels, 48 kHz, 24-bit, a plain 44-byte header) and checks it by reading it back
// through the framework's WAV reader.
//
//   impulse_response <output.wav>

#include "tools/impulse_response/HallImpulse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{

using namespace corvato::tools;

// The header's byte rate, frame size and bit depth all derive from this: with 3 bytes the byte
// rate is 48000 * 2 * 3 = 288000 and a frame is 6 bytes.
constexpr int bytesPerSample = 3;

// Scales full scale 1.0 to the largest positive 24-bit code and rounds, clamping to ±8388607 so an
// over-range sample clips instead of wrapping; 0.5 gives lround (4194303.5) = 4194304.
int quantise24 (double x)
{
    return juce::jlimit (-8388607, 8388607, (int) std::lround (x * 8388607.0));
}

// Builds the whole file in memory: the 44-byte little-endian header, then left and right samples
// interleaved frame by frame. For 179713 frames the data holds 1078278 bytes and the RIFF size
// field is 36 + 1078278 = 1078314, everything after that field.
juce::MemoryBlock encodeWav (const StereoImpulse& impulse)
{
    const auto frames = (juce::uint32) impulse.left.size();
    const juce::uint32 dataBytes = frames * 2 * bytesPerSample;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);                                        // PCM
    out.writeShort (2);                                        // channels
    out.writeInt (hallSampleRate);
    out.writeInt (hallSampleRate * 2 * bytesPerSample);        // bytes a second
    out.writeShort ((short) (2 * bytesPerSample));             // bytes a frame
    out.writeShort (8 * bytesPerSample);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (juce::uint32 n = 0; n < frames; ++n)
        for (double x : { impulse.left[n], impulse.right[n] })
        {
            const int v = quantise24 (x);
            // Keeps the low three bytes of the two's-complement code, least significant first, so
            // -1 is written as FF FF FF.
            const char bytes[] = { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff) };
            out.write (bytes, 3);
        }
    return out.getMemoryBlock();
}

// Reads the file back as the plug-in will and compares it with the samples it should hold.
bool checkWav (const juce::File& file, const StereoImpulse& impulse)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != 2 || reader->sampleRate != hallSampleRate
        || reader->bitsPerSample != 24 || reader->lengthInSamples != hallFrames)
    {
        std::cerr << "impulse_response: the written file does not read back as 2 ch, 48 kHz, 24-bit, "
                  << hallFrames << " frames\n";
        return false;
    }

    juce::AudioBuffer<float> audio (2, hallFrames);
    // The reader scales codes by 1/8388608, so multiplying back recovers the written integer;
    // anything more than one step from the quantised impulse fails.
    reader->read (&audio, 0, hallFrames, 0, true, true);
    double worst = 0.0;
    for (int n = 0; n < hallFrames; ++n)
    {
        worst = std::max (worst, std::abs (audio.getSample (0, n) * 8388608.0 - quantise24 (impulse.left[(size_t) n])));
        worst = std::max (worst, std::abs (audio.getSample (1, n) * 8388608.0 - quantise24 (impulse.right[(size_t) n])));
    }
    if (worst > 1.0)
    {
        std::cerr << "impulse_response: read-back differs by " << worst << " steps\n";
        return false;
    }
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: impulse_response <output.wav>\n";
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));

    const auto impulse = makeHallImpulse (hallSeed);
    const auto bytes = encodeWav (impulse);
    // The parent directory is created first so a path into a new folder works; write and check
    // failures exit with 1, a wrong argument count with 2.
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::cerr << "impulse_response: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    if (! checkWav (file, impulse))
        return 1;

    const double leftRt = estimateReverbTimeSeconds (impulse.left, hallSampleRate);
    const double rightRt = estimateReverbTimeSeconds (impulse.right, hallSampleRate);
    // Starts at frame 4800, skipping the first 100 ms of direct sound and early reflections, so
    // only the later tail is compared.
    const double correlation = channelCorrelation (impulse.left, impulse.right, (size_t) (0.1 * hallSampleRate));
    std::cout << file.getFileName() << " | bytes=" << file.getSize() << " | frames=" << hallFrames
              << " | rt60Left=" << juce::String (leftRt, 2) << " s | rt60Right=" << juce::String (rightRt, 2)
              << " s | tailCorrelation=" << juce::String (correlation, 3) << "\n";

    // Each channel's RT60 must lie within 2.3..3.2 s, around the roughly 2.7 s broadband decay,
    // and the tail correlation must stay below 0.2 in magnitude; otherwise the written file is
    // kept but the exit code is 1.
    const bool hallLike = leftRt >= 2.3 && leftRt <= 3.2 && rightRt >= 2.3 && rightRt <= 3.2 && std::abs (correlation) < 0.2;
    if (! hallLike)
        std::cerr << "impulse_response: reverberation time or channel decorrelation out of range\n";
    return hallLike ? 0 : 1;
}
