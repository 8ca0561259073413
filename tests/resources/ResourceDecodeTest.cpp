/*
 * Checks that each embedded resource decodes with the framework's readers directly from its bytes
 * in the resource table: the gzip bundle, the preset XML, the cathedral WAV, the 120 FLAC samples
 * and six PNG skins. Each test first runs CANTIVO_SKIP_IF_NOT_COMMITTED, so a file absent from
 * resources/ skips, or fails in a strict build, and then looks the file up by name. Samples are
 * parameterised by table index into expectedFileNames and skins by SkinCase values. Both kinds
 * name their instances through expectedResourceName, so the test names stay valid identifiers.
 */
#include "engine/core/ResourceTable.h"
#include "tests/resources/ExpectedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Every embedded file decodes with the framework's own readers, straight from the embedded bytes.

namespace
{
    corvato::EmbeddedResource embedded (const juce::String& fileName)
    {
        return corvato::findResourceByFileName (fileName);
    }

    // The memory stream wraps the embedded bytes without copying them. Passing true lets the
    // format delete the stream if opening fails; otherwise the returned reader owns it. A null
    // result means the format rejected the bytes.
    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormat& format, const corvato::EmbeddedResource& r)
    {
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::MemoryInputStream (r.data, static_cast<size_t> (r.size), false), true));
    }

    // Reads every frame; false when the decoder reports a failure.
    bool readsToTheEnd (juce::AudioFormatReader& reader)
    {
        // The buffer holds 65536 frames with as many channels as the file, and it is reused for
        // every block.
        juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), 65536);
        for (juce::int64 start = 0; start < reader.lengthInSamples; start += buffer.getNumSamples())
        {
            // The last block is cut to the frames left. For example, a length of 100000 reads
            // 65536 frames and then 34464.
            const auto count = static_cast<int> (juce::jmin<juce::int64> (buffer.getNumSamples(), reader.lengthInSamples - start));
            if (! reader.read (&buffer, 0, count, start, true, true))
                return false;
        }
        return true;
    }
}

TEST (EmbeddedBundle, IsAGzipStreamOfAnAccoBundle)
{
    CANTIVO_SKIP_IF_NOT_COMMITTED ("acco_bundle.bin");
    const auto r = embedded ("acco_bundle.bin");
    ASSERT_NE (r.data, nullptr);
    ASSERT_GT (r.size, 10);
    // 0x1f 0x8b are the two magic bytes that open every gzip stream.
    EXPECT_EQ (static_cast<unsigned char> (r.data[0]), 0x1f);
    EXPECT_EQ (static_cast<unsigned char> (r.data[1]), 0x8b);

    juce::MemoryInputStream compressed (r.data, static_cast<size_t> (r.size), false);
    // false leaves the memory stream owned here, since it lives on this test's stack.
    juce::GZIPDecompressorInputStream inflated (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryBlock payload;
    inflated.readIntoMemoryBlock (payload);
    // The payload must hold at least 40 bytes; of these, only the first 8 are checked, as the tag.
    ASSERT_GE (payload.getSize(), 8u + 4u + 7u * 4u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), 8), "ACCOBND3");
    // The decompressor must have consumed the whole embedded stream, leaving no bytes past the
    // gzip data.
    EXPECT_TRUE (compressed.isExhausted());
}

TEST (EmbeddedPreset, ParsesAndNamesOnlyEmbeddedSamples)
{
    CANTIVO_SKIP_IF_NOT_COMMITTED ("steinway_piano_preset.vtpreset");
    const auto r = embedded ("steinway_piano_preset.vtpreset");
    ASSERT_NE (r.data, nullptr);

    const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (r.data, r.size));
    ASSERT_NE (xml, nullptr);
    // The root tag is compared without case.
    EXPECT_TRUE (xml->getTagName().equalsIgnoreCase ("VestarelSampler"));

    const auto* groups = xml->getChildByName ("groups");
    ASSERT_NE (groups, nullptr);
    int zones = 0;
    for (const auto* group : groups->getChildWithTagNameIterator ("group"))
    {
        for (const auto* sample : group->getChildWithTagNameIterator ("sample"))
        {
            ++zones;
            const auto path = sample->getStringAttribute ("path");
            // Both '/' and '\' separators are stripped, e.g. "dir\x.flac" gives "x.flac".
            const auto fileName = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
            EXPECT_TRUE (fileName.endsWithIgnoreCase (".flac")) << path;
            // A sample's embedded size is checked only once its file is committed, unless the
            // build is strict.
            if (CANTIVO_REQUIRE_ALL_RESOURCES || cantivo_test::committedFile (fileName).existsAsFile())
            {
                EXPECT_GT (embedded (fileName).size, 0) << path;
            }
        }
    }
    EXPECT_GT (zones, 0);
}

TEST (EmbeddedImpulseResponse, DecodesAsStereoWav)
{
    CANTIVO_SKIP_IF_NOT_COMMITTED ("Hamburg_Cathedral.wav");
    const auto r = embedded ("Hamburg_Cathedral.wav");
    ASSERT_NE (r.data, nullptr);

    juce::WavAudioFormat wav;
    const auto reader = openReader (wav, r);
    ASSERT_NE (reader, nullptr);
    // The impulse response must be stereo, 48 kHz, 24-bit.
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_GT (reader->lengthInSamples, 0);
    EXPECT_TRUE (readsToTheEnd (*reader));
}

class EmbeddedSample : public testing::TestWithParam<int> {};

TEST_P (EmbeddedSample, DecodesAsStereoFlac)
{
    // The parameter is a table index: entries 9 to 128 of expectedFileNames.
    const auto fileName = cantivo_test::expectedFileNames()[GetParam()];
    CANTIVO_SKIP_IF_NOT_COMMITTED (fileName);
    const auto r = embedded (fileName);
    ASSERT_NE (r.data, nullptr);

    juce::FlacAudioFormat flac;
    const auto reader = openReader (flac, r);
    ASSERT_NE (reader, nullptr) << fileName;
    EXPECT_EQ (reader->numChannels, 2u) << fileName;
    EXPECT_EQ (reader->sampleRate, 44100.0) << fileName;
    EXPECT_EQ (reader->bitsPerSample, 16u) << fileName;
    EXPECT_GT (reader->lengthInSamples, 0) << fileName;
    EXPECT_TRUE (readsToTheEnd (*reader)) << fileName;
}

// Table entries 9 to 128 are the piano samples.
INSTANTIATE_TEST_SUITE_P (AllSamples, EmbeddedSample, testing::Range (9, 129),
                          [] (const testing::TestParamInfo<int>& param)
                          { return cantivo_test::expectedResourceName (cantivo_test::expectedFileNames()[param.param]).toStdString(); });

struct SkinCase
{
    const char* fileName;
    int width, height;
    // True for an RGBA PNG (colour type 6), false for RGB (colour type 2).
    bool withAlpha;
};

// Names the case in test listings and failure messages ("on.png 164x63 RGBA") instead of its raw bytes.
void PrintTo (const SkinCase& skin, std::ostream* os)
{
    *os << skin.fileName << ' ' << skin.width << 'x' << skin.height << (skin.withAlpha ? " RGBA" : " RGB");
}

class EmbeddedSkin : public testing::TestWithParam<SkinCase> {};

TEST_P (EmbeddedSkin, DecodesAsPngAtItsSize)
{
    const auto& skin = GetParam();
    CANTIVO_SKIP_IF_NOT_COMMITTED (skin.fileName);
    const auto r = embedded (skin.fileName);
    ASSERT_NE (r.data, nullptr);
    // More than 33 bytes covers the 8-byte PNG signature and the whole first header chunk, so
    // bytes 24 and 25 can be read safely.
    ASSERT_GT (r.size, 33);

    // The file itself: a PNG whose header says 8 bits per channel, RGB (2) or RGBA (6).
    const auto* bytes = reinterpret_cast<const unsigned char*> (r.data);
    // Bytes 1 to 3 of the PNG signature spell "PNG"; byte 0 is not text.
    EXPECT_EQ (juce::String::fromUTF8 (r.data + 1, 3), "PNG");
    // In the PNG header chunk, byte 24 is the bit depth and byte 25 the colour type.
    EXPECT_EQ (bytes[24], 8);
    EXPECT_EQ (bytes[25], skin.withAlpha ? 6 : 2);

    juce::PNGImageFormat png;
    juce::MemoryInputStream stream (r.data, static_cast<size_t> (r.size), false);
    ASSERT_TRUE (png.canUnderstand (stream));
    // canUnderstand reads from the stream, so it must be rewound before decoding.
    stream.setPosition (0);
    const auto image = png.decodeImage (stream);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), skin.width);
    EXPECT_EQ (image.getHeight(), skin.height);
    EXPECT_EQ (image.hasAlphaChannel(), skin.withAlpha);

    // The loader the window uses (the first default format that understands the bytes) agrees.
    const auto loaded = juce::ImageFileFormat::loadFrom (r.data, static_cast<size_t> (r.size));
    // Only the bounds are compared, so the default loader must produce an image of the same size.
    EXPECT_EQ (loaded.getBounds(), image.getBounds());
}

INSTANTIATE_TEST_SUITE_P (AllSkins, EmbeddedSkin,
                          testing::Values (SkinCase { "hatter4.png", 1530, 681, false }, SkinCase { "on.png", 164, 63, true },
                                           SkinCase { "off.png", 164, 63, true }, SkinCase { "keret.png", 108, 78, true },
                                           SkinCase { "zold.png", 669, 141, true }, SkinCase { "szurke.png", 669, 141, true }),
                          [] (const testing::TestParamInfo<SkinCase>& param)
                          { return cantivo_test::expectedResourceName (param.param.fileName).toStdString(); });
