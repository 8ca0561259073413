/*
 * Turns the raw float renders into trimmed, faded 16-bit FLAC files in two passes over every layer
 * and root note. The first pass reads each render, finds its cut with findCut, and records the
 * loudest peak of the whole set. A missing, empty or silent render stops this pass before any file
 * is written. A single gain then puts that set peak at setPeakDbfs. The second pass reads each
 * render again and has writeFlac apply the cut, fade and gain. Only the cuts are kept between
 * passes, and a write failure stops at that file, leaving the earlier files written.
 */
#include "tools/piano_samples/SampleMastering.h"

#include "tools/piano_samples/PianoSampleSet.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvato::tools
{
namespace
{

// De-interleaved channels, always of equal length.
struct StereoRender
{
    std::vector<float> left, right;
};

bool readRawRender (const juce::File& file, StereoRender& render)
{
    juce::MemoryBlock bytes;
    // Fewer than 8 bytes is not even one stereo frame of two 4-byte floats.
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 8)
        return false;

    // Bytes past the last whole frame are ignored.
    const auto frames = bytes.getSize() / 8;
    render.left.resize (frames);
    render.right.resize (frames);
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i < frames; ++i)
    {
        std::uint32_t l, r;   // little-endian IEEE floats
        // memcpy moves the bits between integer and float without alignment or aliasing issues,
        // and the swap only acts on big-endian hosts.
        std::memcpy (&l, data + i * 8, 4);
        std::memcpy (&r, data + i * 8 + 4, 4);
        l = juce::ByteOrder::swapIfBigEndian (l);
        r = juce::ByteOrder::swapIfBigEndian (r);
        std::memcpy (&render.left[i], &l, 4);
        std::memcpy (&render.right[i], &r, 4);
    }
    return true;
}

// Where one note starts and ends inside its render, and how it fades out.
struct NoteCut
{
    // start is inclusive and end exclusive, both frame indices into the render.
    size_t start = 0, end = 0, fadeFrames = 0;
    float peak = 0.0f;
    bool cutAtLongest = false;
};

float frameLevel (const StereoRender& r, size_t i)
{
    return std::max (std::abs (r.left[i]), std::abs (r.right[i]));
}

// The render must hold some sound (a peak above 0).
NoteCut findCut (const StereoRender& render)
{
    NoteCut cut;
    const size_t frames = render.left.size();
    for (size_t i = 0; i < frames; ++i)
        cut.peak = std::max (cut.peak, frameLevel (render, i));

    const float onsetLevel = cut.peak * 1.0e-4f;     // -80 dB: the first sound of the hammer
    const float decayedLevel = cut.peak * 1.0e-3f;   // -60 dB: the note has died away
    // If no frame rises above -80 dB of the peak, start ends at frames.
    while (cut.start < frames && frameLevel (render, cut.start) <= onsetLevel)
        ++cut.start;

    // 8 s is 352800 frames after the onset, or the render's end if that comes sooner.
    const size_t limit = std::min (frames, cut.start + (size_t) (longestSampleSeconds * pianoSampleRate));
    size_t lastLoud = cut.start;
    for (size_t i = cut.start; i < limit; ++i)
        if (frameLevel (render, i) > decayedLevel)
            lastLoud = i;

    // end points one past the last frame still above -60 dB.
    cut.end = lastLoud + 1;
    // Still sounding in the last tenth of a second before the limit: cut at the limit instead.
    cut.cutAtLongest = cut.end + (size_t) (0.1 * pianoSampleRate) >= limit;
    if (cut.cutAtLongest)
        cut.end = limit;
    cut.fadeFrames = (size_t) ((cut.cutAtLongest ? 0.1 : 0.02) * pianoSampleRate);
    // The fade is 4410 frames at the 8 s limit and 882 otherwise, but never longer than the cut.
    cut.fadeFrames = std::min (cut.fadeFrames, cut.end - cut.start);
    return cut;
}

bool writeFlac (const juce::File& file, const StereoRender& render, const NoteCut& cut, double gain,
                juce::String& errorText)
{
    const size_t length = cut.end - cut.start;
    std::vector<int> left (length), right (length);
    for (size_t i = 0; i < length; ++i)
    {
        double fade = 1.0;
        // fromEnd is 0 at the last frame, so that frame gets fade 0. With fadeFrames 882, fromEnd
        // 441 gives 0.5.
        const size_t fromEnd = length - 1 - i;
        if (fromEnd < cut.fadeFrames)   // raised cosine down to zero at the last frame
            fade = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) fromEnd / (double) cut.fadeFrames);

        auto quantise = [&] (float x)
        {
            // Scales to ±32767 and clamps, then shifts into the top 16 bits of an int.
            const auto q = (int) std::lround ((double) x * gain * fade * 32767.0);
            return juce::jlimit (-32767, 32767, q) * 65536;   // the writer takes left-aligned 32-bit
        };
        left[i] = quantise (render.left[cut.start + i]);
        right[i] = quantise (render.right[cut.start + i]);
    }

    // FileOutputStream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        errorText = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::FlacAudioFormat flac;
    // Stereo, 16 bits, at quality option 8 of the FLAC writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), pianoSampleRate, 2, 16, {}, 8));
    if (writer == nullptr)
    {
        errorText = "no FLAC writer for " + file.getFullPathName();
        return false;
    }
    // Released only after the writer exists; on the earlier failure paths the unique_ptr still
    // deletes the stream.
    stream.release();   // the writer owns the stream now

    // The writer takes a null-terminated array of channel pointers.
    const int* channels[] = { left.data(), right.data(), nullptr };
    if (! writer->write (channels, (int) length))
    {
        errorText = "FLAC encoding failed for " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace

MasteringResult masterPianoSamples (const juce::File& renderDir, const juce::File& outputDir)
{
    MasteringResult result;
    if (! outputDir.createDirectory())
    {
        result.errorText = "cannot create " + outputDir.getFullPathName();
        return result;
    }

    struct Item { int layer, note; NoteCut cut; };
    std::vector<Item> items;
    float setPeak = 0.0f;

    // First pass: where every note starts and ends, and the loudest peak of the whole set.
    for (const auto& layer : pianoLayers)
        for (int note : pianoRootNotes)
        {
            StereoRender render;
            const auto raw = renderDir.getChildFile (pianoSampleStem (layer.layer, note) + ".raw");
            if (! readRawRender (raw, render))
            {
                result.errorText = "missing or empty render " + raw.getFullPathName();
                return result;
            }
            items.push_back ({ layer.layer, note, findCut (render) });
            // Written as !(peak > 0), so a NaN peak is rejected too.
            if (! (items.back().cut.peak > 0.0f))
            {
                result.errorText = "silent render " + raw.getFullPathName();
                return result;
            }
            setPeak = std::max (setPeak, items.back().cut.peak);
        }

    // With setPeakDbfs -1 (0.8913) and a set peak of 0.5, the gain is 1.7825, about +5.0 dB.
    const double gain = std::pow (10.0, setPeakDbfs / 20.0) / (double) setPeak;

    // Second pass: write every file with the one gain.
    for (const auto& item : items)
    {
        StereoRender render;
        // Reads the same file the first pass already read successfully, so the result is not
        // checked.
        readRawRender (renderDir.getChildFile (pianoSampleStem (item.layer, item.note) + ".raw"), render);
        const auto name = pianoSampleFileName (item.layer, item.note);
        if (! writeFlac (outputDir.getChildFile (name), render, item.cut, gain, result.errorText))
            return result;

        result.report.add (name + " | seconds=" + juce::String ((double) (item.cut.end - item.cut.start) / pianoSampleRate, 3)
                           + " | cut=" + (item.cut.cutAtLongest ? "8s" : "-60dB")
                           + " | peakDbfs=" + juce::String (20.0 * std::log10 ((double) item.cut.peak * gain), 1));
    }

    result.report.add ("gain=" + juce::String (20.0 * std::log10 (gain), 2) + " dB | files=" + juce::String ((int) items.size()));
    result.ok = true;
    return result;
}

} // namespace corvato::tools
