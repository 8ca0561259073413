/*
 * Checks the bundle writer. Its gzip output must be identical across runs and start with a fixed
 * header. The raw payload must hold magic, version, seven counts and six-byte notes. Notes wider
 * than the format's fields must make the write fail with an error and no bytes, and a written file
 * must read back.
 */
#include "engine/bundle/BundleReader.h"

#include "tests/engine/bundle/BundleFixtures.h"

using namespace corvato;
using namespace corvato::bundlefixtures;

TEST (BundleWriter, GzipOutputIsByteStableWithAFixedHeader)
{
    const auto data = makeFixtureBundle();
    // A second, separately built fixture must give the same bytes, so no field of the output may
    // vary between runs.
    const auto first = writeAccoBundle (data);
    const auto second = writeAccoBundle (makeFixtureBundle());
    ASSERT_TRUE (first.ok) << first.error;
    ASSERT_TRUE (second.ok) << second.error;
    EXPECT_EQ (first.bytes, second.bytes);

    // Magic, deflate, no flags, modified time 0, extra flags 2 (best compression), OS unknown.
    const unsigned char header[] { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 0xff };
    ASSERT_GT (first.bytes.getSize(), sizeof header);
    EXPECT_EQ (std::memcmp (first.bytes.getData(), header, sizeof header), 0);

    // The trailer holds the payload's size.
    const auto payload = payloadOf (data);
    // end points one past the last byte, so end[-4] to end[-1] are the trailer's size field, least
    // significant byte first.
    const auto* end = static_cast<const unsigned char*> (first.bytes.getData()) + first.bytes.getSize();
    const auto statedSize = (std::uint32_t) end[-4] | ((std::uint32_t) end[-3] << 8) | ((std::uint32_t) end[-2] << 16)
                            | ((std::uint32_t) end[-1] << 24);
    EXPECT_EQ (statedSize, payload.getSize());

    juce::String error;
    // inflateAccoBundle returns the raw payload without parsing it, so it can be compared byte for
    // byte with payloadOf.
    const auto inflated = inflateAccoBundle (first.bytes.getData(), first.bytes.getSize(), error);
    ASSERT_TRUE (inflated.has_value()) << error;
    EXPECT_EQ (*inflated, payload);
}

TEST (BundleWriter, PayloadStartsWithMagicVersionAndCounts)
{
    auto data = makeFixtureBundle();
    data.version = 3;
    const auto payload = payloadOf (data);
    ASSERT_GE (payload.getSize(), 40u);
    const auto* p = static_cast<const unsigned char*> (payload.getData());
    EXPECT_EQ (std::memcmp (p, "ACCOBND3", 8), 0);
    auto u32At = [p] (size_t o) { return (std::uint32_t) p[o] | ((std::uint32_t) p[o + 1] << 8) | ((std::uint32_t) p[o + 2] << 16) | ((std::uint32_t) p[o + 3] << 24); };
    EXPECT_EQ (u32At (8), 3u);
    // The counts in section order: three representatives, three groups, two major and one minor
    // template, two transition scores, three entries and five notes.
    const std::uint32_t counts[] { 3, 3, 2, 1, 2, 3, 5 };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (u32At (12 + 4 * i), counts[i]) << "count " << i;
    // The last note: 300, 392, 107, 127 in 6 bytes.
    const unsigned char lastNote[] { 44, 1, 136, 1, 107, 127 };
    // Each note is two 16-bit little-endian steps and then two single bytes: 300 is 44 + 1 * 256
    // and 392 is 136 + 1 * 256.
    EXPECT_EQ (std::memcmp (p + payload.getSize() - 6, lastNote, 6), 0);
}

TEST (BundleWriter, RefusesNotesThatDoNotFitTheFormat)
{
    // Each note breaks one field width: start step 65536 needs more than 16 bits, end step -1 and
    // velocity -3 are negative, and pitch 256 needs more than a byte.
    const struct
    {
        AccoSourceNote note;
    } cases[] { { { 65536, 0, 60, 90 } }, { { 0, -1, 60, 90 } }, { { 0, 4, 256, 90 } }, { { 0, 4, 60, -3 } } };

    for (const auto& c : cases)
    {
        auto data = makeFixtureBundle();
        data.sourceNotes.push_back (c.note);
        const auto written = writeAccoBundle (data);
        EXPECT_FALSE (written.ok);
        // The fixture already holds five notes, so the appended one has index 5.
        EXPECT_EQ (written.error, "Source-library note 5 does not fit the bundle format.");
        EXPECT_EQ (written.bytes.getSize(), 0u);
    }
}

TEST (BundleWriter, WritesAFileThatReadsBack)
{
    const juce::TemporaryFile temp (".bin");
    const auto file = temp.getFile();
    juce::String error ("stale");
    ASSERT_TRUE (writeAccoBundleFile (makeFixtureBundle(), file, error)) << error;
    EXPECT_TRUE (error.isEmpty());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes, writeAccoBundle (makeFixtureBundle()).bytes);
    const auto read = decompressAccoBundle (bytes.getData(), bytes.getSize(), error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->representatives.size(), 3u);

    const auto blocked = file.getChildFile ("cannot-exist.bin");   // a file inside a file
    EXPECT_FALSE (writeAccoBundleFile (makeFixtureBundle(), blocked, error));
    EXPECT_TRUE (error.isNotEmpty());
}
