/*
 * Checks that the binary bundle reader rebuilds every field the writer stores, and that it fails
 * with the right error text. A fixture bundle is written, read back and compared field by field.
 * It is then cut at chosen lengths and at every length, given oversized counts, read through a
 * stream that reports no length, and damaged one byte at a time. Each failure must name the
 * section where reading stopped. Helpers find each section's start offset by writing partial
 * bundles and patch little-endian 32-bit counts in place. The inflation tests check that
 * decompressAccoBundle tells empty input, damaged gzip streams and truncated payloads apart by
 * their texts.
 */
#include "engine/bundle/BundleCheck.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/BundleReader.h"

#include "tests/engine/bundle/BundleFixtures.h"

#include <cstring>
#include <limits>

using namespace corvato;
using namespace corvato::bundlefixtures;

namespace
{
// Reads through a memory stream that refers to the caller's bytes without copying them, so the
// buffer must outlive the call.
std::optional<AccoBundleData> readPayload (const void* bytes, size_t size, juce::String& error)
{
    juce::MemoryInputStream stream (bytes, size, false);
    return readAccoBinaryBundle (stream, error);
}

// Reads only the first size bytes, clamped to the block's length so that an oversized case reads
// the whole block. It records a test failure if the read succeeds and returns the error text for
// comparison.
juce::String readError (const juce::MemoryBlock& payload, size_t size)
{
    juce::String error;
    const auto read = readPayload (payload.getData(), std::min (size, payload.getSize()), error);
    EXPECT_FALSE (read.has_value());
    return error;
}

// Overwrites four bytes at offset with v, least significant byte first, the byte order the writer
// test reads counts in; offset plus 4 must lie inside the block.
void setU32 (juce::MemoryBlock& block, size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        static_cast<unsigned char*> (block.getData())[offset + (size_t) i] = (unsigned char) (v >> (8 * i));
}

// Where each section starts: the payload size of the data with only the sections before it.
struct SectionStarts
{
    // Each field is a byte offset into the full payload; end is the full payload's size, so end -
    // 1 is a cut inside the last note.
    size_t groups, majorTemplates, minorTemplates, transitions, entries, notes, end;
};

// Sections follow the seven counts in this fixed order, so the representatives alone give where
// groups begin. Adding groups then gives where major templates begin, and so on until the last
// section.
SectionStarts sectionStarts (const AccoBundleData& full)
{
    SectionStarts s {};
    AccoBundleData d;
    d.representatives = full.representatives;
    s.groups = payloadOf (d).getSize();
    d.groups = full.groups;
    s.majorTemplates = payloadOf (d).getSize();
    d.majorTemplates = full.majorTemplates;
    s.minorTemplates = payloadOf (d).getSize();
    d.minorTemplates = full.minorTemplates;
    s.transitions = payloadOf (d).getSize();
    d.transitionScores = full.transitionScores;
    s.entries = payloadOf (d).getSize();
    d.sourceEntries = full.sourceEntries;
    s.notes = payloadOf (d).getSize();
    s.end = payloadOf (full).getSize();
    return s;
}

// Eight bytes of magic and a four-byte version, so the seven four-byte counts span offsets 12 to
// 39 and the first representative starts at 40.
constexpr size_t countsOffset = 12;   // magic and version

// Packs texts into one array so that a single EXPECT_EQ compares all of a record's text fields and
// prints them together on a mismatch.
juce::StringArray texts (std::initializer_list<juce::String> list)
{
    juce::StringArray a;
    for (const auto& t : list)
        a.add (t);
    return a;
}

// Sizes use ASSERT, so the indexed loops below never run past the shorter side; the version is
// compared as well, so a version set before writing must read back unchanged.
void expectSameBundle (const AccoBundleData& a, const AccoBundleData& b)
{
    EXPECT_EQ (a.version, b.version);
    ASSERT_EQ (a.representatives.size(), b.representatives.size());
    for (size_t i = 0; i < a.representatives.size(); ++i)
    {
        const auto& x = a.representatives[i];
        const auto& y = b.representatives[i];
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (texts ({ x.source, x.type, x.tonic, x.metre, x.mode, x.chordStyle, x.newLabel,
                                        x.progressionStyle, x.pattern, x.rhythm, x.scoreText }),
                   texts ({ y.source, y.type, y.tonic, y.metre, y.mode, y.chordStyle, y.newLabel,
                                        y.progressionStyle, y.pattern, y.rhythm, y.scoreText }));
        EXPECT_EQ (x.reliability, y.reliability);
        EXPECT_EQ (x.cycle, y.cycle);
        EXPECT_EQ (x.barsRootDegrees, y.barsRootDegrees);
        EXPECT_EQ (x.barsTokens, y.barsTokens);
    }
    ASSERT_EQ (a.groups.size(), b.groups.size());
    for (size_t g = 0; g < a.groups.size(); ++g)
    {
        EXPECT_EQ (a.groups[g].id, b.groups[g].id);
        ASSERT_EQ (a.groups[g].variants.size(), b.groups[g].variants.size());
        for (size_t i = 0; i < a.groups[g].variants.size(); ++i)
        {
            const auto& x = a.groups[g].variants[i];
            const auto& y = b.groups[g].variants[i];
            // Each variant that is read must carry the id of the group it was read under.
            EXPECT_EQ (y.groupId, b.groups[g].id);
            EXPECT_EQ (texts ({ x.source, x.type, x.tonic, x.metre, x.mode, x.chordStyle, x.newLabel,
                                            x.progressionStyle, x.pattern, x.rhythm }),
                       texts ({ y.source, y.type, y.tonic, y.metre, y.mode, y.chordStyle, y.newLabel,
                                            y.progressionStyle, y.pattern, y.rhythm }));
            EXPECT_EQ (x.reliability, y.reliability);
            EXPECT_EQ (x.barsTokens, y.barsTokens);
        }
    }
    // Both template lists share one record layout, so one loop walks the major list and then the
    // minor list through pointer pairs.
    for (auto [ta, tb] : { std::pair (&a.majorTemplates, &b.majorTemplates), std::pair (&a.minorTemplates, &b.minorTemplates) })
    {
        ASSERT_EQ (ta->size(), tb->size());
        for (size_t i = 0; i < ta->size(); ++i)
        {
            EXPECT_EQ ((*ta)[i].weight, (*tb)[i].weight);
            EXPECT_EQ ((*ta)[i].representativeIds, (*tb)[i].representativeIds);
        }
    }
    ASSERT_EQ (a.transitionScores.size(), b.transitionScores.size());
    for (size_t i = 0; i < a.transitionScores.size(); ++i)
    {
        EXPECT_EQ (a.transitionScores[i].rootDegrees, b.transitionScores[i].rootDegrees);
        EXPECT_EQ (a.transitionScores[i].score, b.transitionScores[i].score);
    }
    ASSERT_EQ (a.sourceEntries.size(), b.sourceEntries.size());
    for (size_t i = 0; i < a.sourceEntries.size(); ++i)
    {
        EXPECT_EQ (a.sourceEntries[i].name, b.sourceEntries[i].name);
        EXPECT_EQ (a.sourceEntries[i].firstNote, b.sourceEntries[i].firstNote);
        EXPECT_EQ (a.sourceEntries[i].noteCount, b.sourceEntries[i].noteCount);
    }
    ASSERT_EQ (a.sourceNotes.size(), b.sourceNotes.size());
    for (size_t i = 0; i < a.sourceNotes.size(); ++i)
    {
        const auto& x = a.sourceNotes[i];
        const auto& y = b.sourceNotes[i];
        // std::tie compares the four note fields as one tuple and reports them together.
        EXPECT_EQ (std::tie (x.startStep, x.endStep, x.pitch, x.velocity), std::tie (y.startStep, y.endStep, y.pitch, y.velocity));
    }
}
} // namespace

TEST (BundleReader, RoundTripThroughWriterKeepsEveryField)
{
    auto data = makeFixtureBundle();
    data.version = 7;                                     // any version reads like 3
    data.representatives[0].type = "";                   // zero-length texts read as empty texts
    data.representatives[1].scoreText = juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x99\xaf");
    data.representatives[2].reliability = 0.4;
    data.groups[1].variants.clear();                      // a group without variants
    data.sourceNotes.push_back ({ 65535, 65535, 255, 255 });  // widest values, widened without sign

    // Pre-filled so the test sees that a successful read leaves the error text empty instead of
    // keeping old contents.
    juce::String error ("left over from before");
    const auto payload = payloadOf (data);
    const auto read = readPayload (payload.getData(), payload.getSize(), error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_TRUE (error.isEmpty());
    expectSameBundle (data, *read);
    // The group that was emptied reads back as a group with no variants, not as a failure or a
    // dropped group.
    EXPECT_TRUE (read->groups[1].variants.empty());
    // The widest note values come back as 65535 and 255, not as negative numbers.
    EXPECT_EQ (read->sourceNotes.back().startStep, 65535);
    EXPECT_EQ (read->sourceNotes.back().pitch, 255);

    // The same through gzip.
    error = "left over";
    // decompressAccoBundle inflates and parses in one call, so the same fields must survive the
    // gzip layer.
    const auto zipped = gzipOf (payload);
    const auto unzipped = decompressAccoBundle (zipped.getData(), zipped.getSize(), error);
    ASSERT_TRUE (unzipped.has_value()) << error;
    EXPECT_TRUE (error.isEmpty());
    expectSameBundle (data, *unzipped);
}

TEST (BundleReader, BytesAfterTheLastNoteAreIgnored)
{
    auto payload = payloadOf (makeFixtureBundle());
    // Eight extra bytes follow the last note; the read still succeeds and the fixture's five notes
    // are all that come back.
    payload.append ("trailing", 8);
    juce::String error;
    const auto read = readPayload (payload.getData(), payload.getSize(), error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->sourceNotes.size(), 5u);
}

TEST (BundleReader, EveryCutPayloadNamesTheSectionWhereItEnds)
{
    const auto data = makeFixtureBundle();
    const auto payload = payloadOf (data);
    const auto s = sectionStarts (data);
    const auto variantsStart = s.groups + 8;   // first group's id and variant count

    // Each cut size maps to the section being read when the bytes run out. Offsets 0 to 7 lie in
    // the 8-byte magic, 8 to 11 in the version and 12 to 39 in the counts. From 40 come the
    // representatives. A cut one byte before a section start still fails in the section before it.
    const struct
    {
        size_t size;
        const char* error;
    } cases[] {
        { 0, "Acco binary bundle is truncated at header." },
        { 7, "Acco binary bundle is truncated at header." },
        { 8, "Acco binary bundle is truncated at version." },
        { 11, "Acco binary bundle is truncated at version." },
        { 12, "Acco binary bundle is truncated at section counts." },
        { countsOffset + 4 * 4 + 2, "Acco binary bundle is truncated at section counts." },   // inside the fifth
        { countsOffset + 28, "Acco binary bundle is truncated in representatives." },
        { countsOffset + 28 + 10, "Acco binary bundle is truncated in representatives." },    // inside a text
        { s.groups - 1, "Acco binary bundle is truncated in representatives." },
        { s.groups + 2, "Acco binary bundle is truncated in progression groups." },
        { s.groups + 6, "Acco binary bundle is truncated in progression groups." },
        { variantsStart + 3, "Acco binary bundle is truncated in progression variants." },
        { s.majorTemplates - 1, "Acco binary bundle is truncated in progression variants." },
        { s.majorTemplates + 5, "Acco binary bundle is truncated in concat templates." },
        { s.minorTemplates + 10, "Acco binary bundle is truncated in concat templates." },
        { s.transitions - 1, "Acco binary bundle is truncated in concat templates." },
        { s.transitions + 3, "Acco binary bundle is truncated in transition scores." },
        { s.entries - 1, "Acco binary bundle is truncated in transition scores." },
        { s.entries + 5, "Acco binary bundle is truncated in source-library entries." },
        { s.notes - 1, "Acco binary bundle is truncated in source-library entries." },
        { s.notes + 3, "Acco binary bundle is truncated in source-library notes." },
        { s.end - 1, "Acco binary bundle is truncated in source-library notes." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readError (payload, c.size), juce::String (c.error)) << "cut at " << c.size;

    // Eight bytes of the right length but the wrong magic fail with the header text rather than a
    // truncation text.
    juce::MemoryBlock wrongMagic ("ACCOBND4", 8);
    EXPECT_EQ (readError (wrongMagic, 8), "Acco binary bundle header is invalid.");
}

TEST (BundleReader, AnOversizedCountGivesItsSectionTextWithoutAllocating)
{
    const auto data = makeFixtureBundle();
    const auto payload = payloadOf (data);
    const auto s = sectionStarts (data);
    // No remaining payload can hold 4294967295 records, so each count set to this must fail in the
    // section that count governs.
    constexpr auto huge = std::numeric_limits<std::uint32_t>::max();

    // The first seven offsets are the section counts in order: representatives, groups, major
    // templates, minor templates, transitions, entries, notes. The later offsets hit a length or
    // count field inside a record.
    const struct
    {
        size_t offset;
        const char* error;
    } cases[] {
        { countsOffset + 0, "Acco binary bundle is truncated in representatives." },
        { countsOffset + 4, "Acco binary bundle is truncated in progression variants." },  // the templates read as a 4th group
        { countsOffset + 8, "Acco binary bundle is truncated in concat templates." },
        { countsOffset + 12, "Acco binary bundle is truncated in concat templates." },
        { countsOffset + 16, "Acco binary bundle is truncated in transition scores." },
        { countsOffset + 20, "Acco binary bundle is truncated in source-library entries." },
        { countsOffset + 24, "Acco binary bundle is truncated in source-library notes." },
        { countsOffset + 28 + 4, "Acco binary bundle is truncated in representatives." },   // source text length
        { s.groups + 4, "Acco binary bundle is truncated in progression variants." },      // variant count
        { s.majorTemplates + 8, "Acco binary bundle is truncated in concat templates." },  // id count
        { s.transitions, "Acco binary bundle is truncated in transition scores." },        // degree count
        { s.entries, "Acco binary bundle is truncated in source-library entries." },       // name length
    };

    for (const auto& c : cases)
    {
        // A fresh copy for each case, so only one count is corrupt at a time.
        auto corrupt = payload;
        setU32 (corrupt, c.offset, huge);
        EXPECT_EQ (readError (corrupt, corrupt.getSize()), juce::String (c.error)) << "count at " << c.offset;
    }
}

namespace
{
// A stream that cannot tell its length, as a file or network stream might not.
class UnknownLengthStream : public juce::InputStream
{
public:
    explicit UnknownLengthStream (const juce::MemoryBlock& b) : inner (b, false) {}
    // Returning -1 tells the reader that no total length is known, so no check of a count against
    // the bytes left can use it.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int n) override { return inner.read (dest, n); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }

private:
    // Refers to the block without copying it, so the block must outlive the stream.
    juce::MemoryInputStream inner;
};
} // namespace

TEST (BundleReader, ReadsFromAStreamOfUnknownLength)
{
    const auto data = makeFixtureBundle();
    auto payload = payloadOf (data);
    juce::String error;
    {
        // The scope frees the name stream for the second read below.
        UnknownLengthStream stream (payload);
        const auto read = readAccoBinaryBundle (stream, error);
        ASSERT_TRUE (read.has_value()) << error;
        expectSameBundle (data, *read);
    }

    // Sets the notes count, the last of the seven, to the largest 32-bit value; the read must
    // still end with the notes text even though the stream cannot say how few bytes remain.
    setU32 (payload, countsOffset + 24, std::numeric_limits<std::uint32_t>::max());
    UnknownLengthStream stream (payload);
    EXPECT_FALSE (readAccoBinaryBundle (stream, error).has_value());
    EXPECT_EQ (error, "Acco binary bundle is truncated in source-library notes.");
}

TEST (BundleReader, FieldReadersMoveTheStreamAndReportShortReads)
{
    // Texts are each prefixed by a four-byte little-endian length: first length 0, then length 2
    // with the letters h and i, then length 5 with only one byte after it.
    const unsigned char bytes[] { 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 5, 0, 0, 0, 'x' };
    juce::MemoryInputStream stream (bytes, sizeof bytes, false);
    juce::String text ("old");
    EXPECT_TRUE (readBundleText (stream, text));
    EXPECT_TRUE (text.isEmpty());
    // An empty text uses only its four-byte length, so the next read starts at offset 4.
    EXPECT_EQ (stream.getPosition(), 4);
    EXPECT_TRUE (readBundleText (stream, text));
    EXPECT_EQ (text, "hi");
    EXPECT_FALSE (readBundleText (stream, text));   // length 5, one byte left

    // Bytes that are not UTF-8 become U+FFFD each; valid sequences stay as they are.
    const unsigned char mixed[] { 9, 0, 0, 0, 'a', 0xff, 'b', 0xc3, 0xa9, 0xe0, 0x80, 0x80, 0xc3 };
    // The length 9 covers the nine bytes after it; in the expected text, each of the last four
    // bytes becomes its own replacement character.
    juce::MemoryInputStream mixedStream (mixed, sizeof mixed, false);
    ASSERT_TRUE (readBundleText (mixedStream, text));
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd" "b\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")));

    std::vector<AccoConcatTemplate> templates;
    // One template in 20 bytes: eight bytes of weight that the test expects as 1.0, a four-byte id
    // count of 2, then the ids 12 and 40.
    const unsigned char one[] { 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 2, 0, 0, 0, 12, 0, 0, 0, 40, 0, 0, 0 };
    juce::MemoryInputStream templateStream (one, sizeof one, false);
    ASSERT_TRUE (readConcatTemplates (templateStream, 1, templates));
    ASSERT_EQ (templates.size(), 1u);
    EXPECT_EQ (templates[0].weight, 1.0);
    EXPECT_EQ (templates[0].representativeIds, (std::vector<std::int32_t> { 12, 40 }));
    // Dropping the last byte leaves the second id incomplete, so the read must report failure.
    juce::MemoryInputStream shortStream (one, sizeof one - 1, false);
    EXPECT_FALSE (readConcatTemplates (shortStream, 1, templates));
}

//==============================================================================
TEST (BundleInflation, EmptyInputAndEmptyPayloadHaveTheirTexts)
{
    juce::String error;
    // A null pointer with a non-zero size and a valid pointer with size zero both count as empty
    // input.
    EXPECT_FALSE (decompressAccoBundle (nullptr, 10, error).has_value());
    EXPECT_EQ (error, "Bundled Acco binary data is empty.");
    const char byte = 0x1f;
    EXPECT_FALSE (decompressAccoBundle (&byte, 0, error).has_value());
    EXPECT_EQ (error, "Bundled Acco binary data is empty.");

    // A well-formed gzip stream of zero bytes inflates to nothing, so it gets the empty-payload
    // text rather than the empty-input text.
    const auto zippedNothing = gzipAccoPayload (nullptr, 0);
    ASSERT_TRUE (zippedNothing.ok);
    EXPECT_FALSE (decompressAccoBundle (zippedNothing.bytes.getData(), zippedNothing.bytes.getSize(), error).has_value());
    EXPECT_EQ (error, "Bundled Acco binary decompressed to an empty payload.");
}

TEST (BundleInflation, DamagedOrCutStreamsAreReportedAsSuchNotParsed)
{
    const auto zipped = gzipOf (payloadOf (makeFixtureBundle()));
    juce::String error;

    // Cut anywhere, even inside the trailer after every payload byte came out.
    for (size_t cut : { size_t (10), zipped.getSize() / 2, zipped.getSize() - 5, zipped.getSize() - 1 })
    {
        // Cuts fall at 10 bytes, the size of a gzip header, at half the stream, and at 5 and 1
        // bytes before the end, inside the 8-byte trailer; each must give the cut-short text.
        EXPECT_FALSE (decompressAccoBundle (zipped.getData(), cut, error).has_value());
        EXPECT_EQ (error, "Bundled Acco binary data is corrupt: the gzip stream is cut short.") << "cut at " << cut;
    }

    // A wrong checksum: the payload would parse, but it is not what was written.
    auto badCrc = zipped;
    // In gzip the trailer's first four bytes are the CRC-32, so flipping the low bit of its first
    // byte leaves the data intact but fails the check.
    static_cast<unsigned char*> (badCrc.getData())[badCrc.getSize() - 8] ^= 0x01;
    EXPECT_FALSE (decompressAccoBundle (badCrc.getData(), badCrc.getSize(), error).has_value());
    EXPECT_EQ (error, "Bundled Acco binary data is corrupt: incorrect data check.");

    // Not gzip at all.
    const auto payload = payloadOf (makeFixtureBundle());
    // The raw payload begins with its own magic and not the gzip magic, so inflation fails at the
    // header.
    EXPECT_FALSE (decompressAccoBundle (payload.getData(), payload.getSize(), error).has_value());
    EXPECT_EQ (error, "Bundled Acco binary data is corrupt: incorrect header check.");
}

TEST (BundleInflation, AGzipOfACutPayloadGivesTheSectionText)
{
    const auto payload = payloadOf (makeFixtureBundle());
    // The gzip stream is valid but the payload inside lacks its last 3 bytes, so the reader's
    // truncation text comes back unchanged.
    const auto zipped = gzipAccoPayload (payload.getData(), payload.getSize() - 3);
    ASSERT_TRUE (zipped.ok);
    juce::String error;
    EXPECT_FALSE (decompressAccoBundle (zipped.bytes.getData(), zipped.bytes.getSize(), error).has_value());
    EXPECT_EQ (error, "Acco binary bundle is truncated in source-library notes.");
}

TEST (BundleReader, EveryCutOrDamagedPayloadGivesABundleOrAText)
{
    const auto payload = payloadOf (makeFixtureBundle());

    // Every length from 0 to one less than the full payload must fail as a truncation and never
    // give another kind of text.
    for (size_t size = 0; size < payload.getSize(); ++size)
    {
        const auto error = readError (payload, size);
        EXPECT_TRUE (error.startsWith ("Acco binary bundle is truncated")) << "cut at " << size << ": " << error;
    }

    // Any byte set to 0xff: the read either fails with a text or yields records that the loader can
    // index and the check can go through.
    int failed = 0;
    // A 0xff byte makes any count or length it lands in large and any other field arbitrary, so
    // each position tests a different field.
    for (size_t at = 0; at < payload.getSize(); ++at)
    {
        auto damaged = payload;
        static_cast<unsigned char*> (damaged.getData())[at] = 0xff;
        juce::String error;
        auto read = readPayload (damaged.getData(), damaged.getSize(), error);
        if (! read)
        {
            ++failed;
            EXPECT_TRUE (error.startsWith ("Acco binary bundle")) << at;
            continue;
        }
        EXPECT_TRUE (error.isEmpty());
        // A damaged read that still succeeds must build into a bundle that checkLoadedBundle
        // reports as loaded.
        const auto bundle = buildAccoBundle (std::move (*read));
        ASSERT_NE (bundle, nullptr);
        EXPECT_TRUE (checkLoadedBundle (*bundle).loaded);
    }
    // At least one damaged byte must make the read fail, so the loop cannot pass simply because
    // every read succeeded.
    EXPECT_GT (failed, 0);
}
