/*
 * Tests the embedded resource table, a fixed list of entries that each have a file name and a
 * resource name derived from it. An entry can be found by resource name, which is compared only
 * through a multiply-by-31 hash, or by file name without regard to case through two lookups that
 * must agree on pointer and size. Entries whose file is not committed must give nothing on every
 * route, and a parameterised suite compares each present entry byte for byte with its file. A
 * final test reads /proc/self/pagemap to see releaseResidentPages drop an entry's pages and the
 * same bytes return on the next read.
 */
#include "engine/core/ResourceTable.h"
#include "tests/resources/ExpectedResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace corvato;

namespace
{
    // Pointer and size of one lookup, so byName can return both from the out-parameter lookup.
    struct Found
    {
        const char* data;
        std::int32_t size;
    };

    Found byName (const char* name)
    {
        // The sentinel -7 shows that a failed lookup writes size 0 instead of leaving the
        // out-parameter untouched.
        std::int32_t size = -7;   // must be overwritten
        const char* data = lookupNamedResource (name, size);
        return { data, size };
    }
}

TEST (ResourceTable, ListsTheFilesInTheirFixedOrderWithTheirResourceNames)
{
    const auto expected = cantivo_test::expectedFileNames();
    // The table must hold exactly as many entries as the expected list, or the indexed comparisons
    // below would be misaligned.
    ASSERT_EQ (expected.size(), embeddedResourceCount);

    std::set<std::uint32_t> hashes;
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        EXPECT_EQ (juce::String (getEmbeddedResourceFileName (i)), expected[i]) << "entry " << i;
        EXPECT_EQ (juce::String (getEmbeddedResourceName (i)), cantivo_test::expectedResourceName (expected[i])) << "entry " << i;
        hashes.insert (resourceNameHash (getEmbeddedResourceName (i)));
    }

    // There are 129 distinct hashes, so no two resource names collide; this matters because
    // lookups compare only the hash.
    EXPECT_EQ (hashes.size(), 129u);
    EXPECT_STREQ (getEmbeddedResourceName (0), "acco_bundle_bin");
    EXPECT_STREQ (getEmbeddedResourceName (1), "steinway_piano_preset_vtpreset");
    EXPECT_STREQ (getEmbeddedResourceName (9), "SteinwayV2021_flac");
    EXPECT_STREQ (getEmbeddedResourceFileName (128), "Steinway-V5-108.flac");
    // Indices out of range on either side give null instead of reading outside the table.
    EXPECT_EQ (getEmbeddedResourceName (-1), nullptr);
    EXPECT_EQ (getEmbeddedResourceFileName (129), nullptr);
}

TEST (ResourceTable, HashMultipliesBy31AndAddsEachByteAsSigned)
{
    static_assert (resourceNameHash ("") == 0u);
    // The empty string hashes to 0, and "ab" gives 97*31+98 = 3105, which shows that the running
    // hash is multiplied before each byte is added.
    static_assert (resourceNameHash ("ab") == 97u * 31u + 98u);

    struct Case { const char* name; std::uint32_t hash; };
    // Bytes above 0x7f are sign-extended before they are added, so 0x80 adds -128 and the 32-bit
    // sum wraps to 0xffffff80.
    const Case cases[] = {
        { "a", 97u },
        { "\x80", 0xffffff80u },                   // byte 0x80 counts as -128
        { "a\xff", 97u * 31u - 1u },               // byte 0xff counts as -1
        { "\xc3\xa9", static_cast<std::uint32_t> (-61 * 31 - 87) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resourceNameHash (c.name), c.hash) << c.name;

    // Wrapping: the same as the sum taken modulo 2^32.
    const char* longName = "SteinwayV5108_flac_and_a_good_deal_more_text";
    std::uint64_t h = 0;
    for (const char* p = longName; *p != 0; ++p)
        h = (h * 31u + static_cast<std::uint64_t> (static_cast<unsigned char> (*p))) % 4294967296ull;
    EXPECT_EQ (resourceNameHash (longName), static_cast<std::uint32_t> (h));
}

TEST (ResourceTable, NullEmptyAndUnknownNamesGiveNothing)
{
    // Null, empty, a file name passed as a resource name, and names absent from the table must all
    // give null data and size 0.
    for (const char* name : { static_cast<const char*> (nullptr), "", "acco_bundle.bin", "on.png", "SteinwayV2045_flac", "nothing" })
    {
        const auto found = byName (name);
        EXPECT_EQ (found.data, nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (found.size, 0) << (name != nullptr ? name : "(null)");
    }

    // File-name lookups neither trim spaces nor strip a directory, and they do not accept a
    // resource name in place of a file name.
    for (const auto& fileName : { juce::String(), juce::String ("acco_bundle_bin"), juce::String ("resources/on.png"),
                                  juce::String ("on.png "), juce::String ("Hamburg_Cathedral") })
    {
        const auto a = findResourceByFileName (fileName);
        // The ui:: lookup must miss in exactly the same cases as the core lookup.
        const auto b = ui::findUiResourceByFileName (fileName);
        EXPECT_EQ (a.data, nullptr) << fileName;
        EXPECT_EQ (a.size, 0) << fileName;
        EXPECT_EQ (b.data, nullptr) << fileName;
        EXPECT_EQ (b.size, 0) << fileName;
    }
}

TEST (ResourceTable, NoSampleForNote045InAnyLayer)
{
    // Layers 2 to 5 have no entry for note 45, so file-name, ui and resource-name lookups must all
    // miss.
    for (int layer = 2; layer <= 5; ++layer)
    {
        const auto fileName = cantivo_test::sampleFileName (layer, 45);
        EXPECT_EQ (findResourceByFileName (fileName).data, nullptr) << fileName;
        EXPECT_EQ (ui::findUiResourceByFileName (fileName).size, 0) << fileName;
        EXPECT_EQ (byName (cantivo_test::expectedResourceName (fileName).toRawUTF8()).data, nullptr) << fileName;
    }
}

TEST (ResourceTable, FileNamesAreComparedWithoutRegardToCase)
{
    // Skipped when the file is absent from the checkout, since only committed files are embedded.
    CANTIVO_SKIP_IF_NOT_COMMITTED ("on.png");
    const auto exact = findResourceByFileName ("on.png");
    ASSERT_NE (exact.data, nullptr);

    for (const char* spelling : { "ON.PNG", "On.Png", "oN.pNg" })
    {
        const auto a = findResourceByFileName (spelling);
        const auto b = ui::findUiResourceByFileName (spelling);
        EXPECT_EQ (a.data, exact.data) << spelling;
        EXPECT_EQ (a.size, exact.size) << spelling;
        EXPECT_EQ (b.data, exact.data) << spelling;
        EXPECT_EQ (b.size, exact.size) << spelling;
    }
}

TEST (ResourceTable, OnlyTheHashOfTheNameIsCompared)
{
    CANTIVO_SKIP_IF_NOT_COMMITTED ("on.png");
    // "ng" and "oH" add the same to the hash ('n' * 31 + 'g' == 'o' * 31 + 'H').
    static_assert (resourceNameHash ("on_png") == resourceNameHash ("on_poH"));
    // The second name differs in text but has the same hash, so it reaches the same entry with the
    // same pointer and size.
    const auto real = byName ("on_png");
    const auto twin = byName ("on_poH");
    ASSERT_NE (real.data, nullptr);
    EXPECT_EQ (twin.data, real.data);
    EXPECT_EQ (twin.size, real.size);
}

TEST (ResourceTable, BundleByResourceNameAndByFileName)
{
    CANTIVO_SKIP_IF_NOT_COMMITTED ("acco_bundle.bin");
    const auto byResourceName = byName ("acco_bundle_bin");
    const auto byFileName = findResourceByFileName ("acco_bundle.bin");
    ASSERT_NE (byResourceName.data, nullptr);
    // The size returned is the byte count of the committed file on disk.
    EXPECT_EQ (byResourceName.size, cantivo_test::committedFile ("acco_bundle.bin").getSize());
    EXPECT_EQ (byFileName.data, byResourceName.data);
    EXPECT_EQ (byFileName.size, byResourceName.size);
}

// Every file of the table, found by both file-name lookups and by its resource name, with exactly
// the bytes of the committed file (and a NUL after them).
class EmbeddedFile : public testing::TestWithParam<int> {};

TEST_P (EmbeddedFile, IsFoundByEveryLookupWithTheCommittedBytes)
{
    // GetParam is a table index from 0 to 128, supplied by the Range below.
    const auto fileName = cantivo_test::expectedFileNames()[GetParam()];
    const auto resourceName = cantivo_test::expectedResourceName (fileName);
    const auto file = cantivo_test::committedFile (fileName);

    // An absent file is checked before the skip below, so an entry that is listed but not
    // committed must miss on every route.
    if (! file.existsAsFile())
    {
        // Listed but not embedded: every lookup gives nothing.
        EXPECT_EQ (findResourceByFileName (fileName).data, nullptr);
        EXPECT_EQ (ui::findUiResourceByFileName (fileName).size, 0);
        EXPECT_EQ (byName (resourceName.toRawUTF8()).data, nullptr);
    }
    // From here on the file exists, so all three routes must return one pointer and one size.
    CANTIVO_SKIP_IF_NOT_COMMITTED (fileName);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    const auto a = findResourceByFileName (fileName);
    const auto b = ui::findUiResourceByFileName (fileName);
    const auto c = byName (resourceName.toRawUTF8());
    ASSERT_NE (a.data, nullptr) << fileName;
    EXPECT_EQ (a.size, static_cast<std::int32_t> (bytes.getSize())) << fileName;
    EXPECT_EQ (b.data, a.data) << fileName;
    EXPECT_EQ (b.size, a.size) << fileName;
    EXPECT_EQ (c.data, a.data) << fileName;
    EXPECT_EQ (c.size, a.size) << fileName;
    // The sizes are equal before memcmp, so the comparison never reads past the embedded data.
    ASSERT_EQ (static_cast<size_t> (a.size), bytes.getSize());
    EXPECT_EQ (std::memcmp (a.data, bytes.getData(), bytes.getSize()), 0) << fileName;
    // The byte just past the data must be NUL, so the bytes can also be read as a terminated
    // string.
    EXPECT_EQ (a.data[a.size], 0) << fileName;
}

// Range(0, 129) covers indices 0 to 128, and each generated test is named after its entry's
// resource name.
INSTANTIATE_TEST_SUITE_P (AllFiles, EmbeddedFile, testing::Range (0, 129),
                          [] (const testing::TestParamInfo<int>& param)
                          { return cantivo_test::expectedResourceName (cantivo_test::expectedFileNames()[param.param]).toStdString(); });

namespace
{
    // How many of the whole memory pages inside [data, data + size) are present in this process,
    // and how many there are, from the kernel's page map of the process.
    std::pair<int, int> presentPages (const char* data, std::size_t size)
    {
        // Only pages wholly inside the range count: begin rounds the start up and end rounds the
        // end down. With 4096-byte pages, data at 5000 and size 10000 give begin 2 and end 3, so
        // only page 2 counts.
        const auto page = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
        const auto begin = (reinterpret_cast<std::uintptr_t> (data) + page - 1) / page;
        const auto end = (reinterpret_cast<std::uintptr_t> (data) + size) / page;
        // The page map holds an 8-byte entry per virtual page, with bit 63 set when the page is
        // resident. If the open fails, the loop does not run and present stays 0.
        const int map = ::open ("/proc/self/pagemap", O_RDONLY);
        int present = 0;

        for (auto p = begin; p < end && map >= 0; ++p)
        {
            std::uint64_t entry = 0;

            if (::pread (map, &entry, sizeof (entry), (off_t) (p * sizeof (entry))) == (ssize_t) sizeof (entry)
                && (entry >> 63) != 0)
                ++present;
        }

        if (map >= 0)
            ::close (map);

        // Returns present and total; a range shorter than one whole page gives a total of 0.
        return { present, end > begin ? (int) (end - begin) : 0 };
    }

    std::uint64_t sumOfBytes (const char* data, std::size_t size)
    {
        std::uint64_t sum = 0;
        // Reading every byte faults each page in, and using the sum keeps the reads from being
        // dropped.
        for (std::size_t i = 0; i < size; ++i)
            sum += static_cast<unsigned char> (data[i]);
        return sum;
    }
}

TEST (ResourceTable, ReleasedPagesLeaveTheProcessAndComeBackWithTheSameBytes)
{
    const char* fileName = "Hamburg_Cathedral.wav";
    CANTIVO_SKIP_IF_NOT_COMMITTED (fileName);
    juce::MemoryBlock committed;
    ASSERT_TRUE (cantivo_test::committedFile (fileName).loadFileAsData (committed));

    const auto resource = findResourceByFileName (fileName);
    ASSERT_EQ (static_cast<std::size_t> (resource.size), committed.getSize());
    const auto size = static_cast<std::size_t> (resource.size);

    // Read once: every page is in. Released: none is, and the bytes read back are still the file's.
    EXPECT_GT (sumOfBytes (resource.data, size), 0u);
    const auto [readIn, pages] = presentPages (resource.data, size);
    // More than 8 whole pages are required so that the present and released counts mean something.
    ASSERT_GT (pages, 8);
    EXPECT_EQ (readIn, pages);

    // After release no page is present. The memcmp then reads every page back, and the check after
    // it expects all pages present again.
    releaseResidentPages (resource);
    EXPECT_EQ (presentPages (resource.data, size).first, 0);
    EXPECT_EQ (std::memcmp (resource.data, committed.getData(), size), 0);
    EXPECT_EQ (presentPages (resource.data, size).first, pages);

    // Anything that is not a whole table entry is left alone: part of an entry, and a copy of its
    // bytes on the heap (where dropping a page would zero it).
    const EmbeddedResource part { resource.data + 1, resource.size - 1 };
    // A range that is not a whole table entry is ignored, so every page of the entry stays
    // present.
    releaseResidentPages (part);
    EXPECT_EQ (presentPages (resource.data, size).first, pages);

    const juce::MemoryBlock copy (resource.data, size);
    const EmbeddedResource onHeap { static_cast<const char*> (copy.getData()), resource.size };
    // The heap copy's bytes must still equal the file after the call.
    releaseResidentPages (onHeap);
    EXPECT_EQ (std::memcmp (copy.getData(), committed.getData(), size), 0);
}
