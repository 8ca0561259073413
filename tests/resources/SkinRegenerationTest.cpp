/*
 * Paints the skin images in memory and checks their count and order against a fixed name list,
 * then writes each PNG into a scoped temporary folder. It reads the written file back and compares
 * it with the committed file of that name as raw bytes. The folder lives only as long as the test
 * body.
 */
#include "tests/resources/ExpectedResources.h"
#include "tools/skins/SkinPainter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Ties a temporary directory to the lifetime of one object, so the regenerated files are
    // removed even when an ASSERT returns early.
    struct TemporaryFolder
    {
        // createTempFile only picks an unused name; the constructor turns it into a directory.
        juce::File folder = juce::File::createTempFile ("cantivo-skins");
        TemporaryFolder()  { folder.createDirectory(); }
        ~TemporaryFolder() { folder.deleteRecursively(); }
    };
}

// The committed skins are exactly what the generator paints: regenerate them into a temporary
// folder and compare the files byte for byte (so a changed painter must come with new images).
TEST (SkinImages, RegenerateByteForByte)
{
    const auto images = corvato::skins::paintSkins();
    // The order is significant, since each painted image is matched to the name at its own index.
    const juce::StringArray expectedNames { "hatter4.png", "on.png", "off.png", "keret.png", "zold.png", "szurke.png" };
    // Checked before the loop so expectedNames can be indexed by every image position.
    ASSERT_EQ (static_cast<int> (images.size()), expectedNames.size());

    const TemporaryFolder temp;
    ASSERT_TRUE (temp.folder.isDirectory());

    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto& image = images[i];
        EXPECT_EQ (juce::String (image.fileName), expectedNames[static_cast<int> (i)]);
        ASSERT_FALSE (image.png.empty()) << image.fileName;

        const auto regenerated = temp.folder.getChildFile (image.fileName);
        ASSERT_TRUE (regenerated.replaceWithData (image.png.data(), image.png.size()));

        CANTIVO_SKIP_IF_NOT_COMMITTED (image.fileName);
        juce::MemoryBlock committed, fresh;
        ASSERT_TRUE (cantivo_test::committedFile (image.fileName).loadFileAsData (committed));
        ASSERT_TRUE (regenerated.loadFileAsData (fresh));
        // MemoryBlock equality needs equal sizes and identical bytes, so the message prints both
        // sizes.
        EXPECT_TRUE (committed == fresh) << image.fileName << " differs from the generator's output ("
                                         << committed.getSize() << " bytes committed, " << fresh.getSize()
                                         << " regenerated); rerun tools/skins/cantivo_skins resources";
    }
}
