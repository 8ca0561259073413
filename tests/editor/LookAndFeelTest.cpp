// The image button look-and-feel and the cached skin images.

#include "editor/PngButtonLookAndFeel.h"
#include "engine/core/ResourceTable.h"
#include "tests/editor/ImageCompare.h"

#include <gtest/gtest.h>

using cantivo_editor_test::boundsOfDifferences;
using cantivo_editor_test::containsColour;
using cantivo_editor_test::countDifferentPixels;
using cantivo_editor_test::render;

namespace
{

struct SkinCase
{
    const char* fileName;
    const juce::Image& (*accessor)();
    int width;
    int height;
};

const SkinCase skinCases[] = {
    { "hatter4.png", corvato::ui::getBackgroundImage, 1530, 681 },
    { "on.png", corvato::ui::getButtonOnImage, 164, 63 },
    { "off.png", corvato::ui::getButtonOffImage, 164, 63 },
    { "keret.png", corvato::ui::getFrameImage, 108, 78 },
    { "zold.png", corvato::ui::getGreenTileImage, 669, 141 },
    { "szurke.png", corvato::ui::getGreyTileImage, 669, 141 },
};

// A button of the window's size drawn by the shared look-and-feel.
struct SkinnedButton
{
    juce::TextButton button;

    explicit SkinnedButton (const juce::String& text, bool toggled = false, int w = 113, int h = 44)
        : button (text)
    {
        button.setLookAndFeel (&corvato::ui::getPngButtonLookAndFeel());
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setBounds (0, 0, w, h);
    }

    ~SkinnedButton() { button.setLookAndFeel (nullptr); }

    juce::Image snapshot() { return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f); }
};

// The face picture drawn where the look-and-feel must draw it in a 113 x 44 button: inside
// (1.5, 1.5, 110, 41) at the scale 41 / 63, centred.
juce::Image expectedFace (const juce::Image& face)
{
    const auto width = 164.0f * 41.0f / 63.0f;
    return render (113, 44, [&] (juce::Graphics& g)
    {
        g.drawImage (face, { 1.5f + 55.0f - width / 2.0f, 1.5f, width, 41.0f });
    });
}

} // namespace

TEST (SkinImages, DecodeAtTheirPixelSizesAndAreCachedOnce)
{
    for (const auto& skin : skinCases)
    {
        SCOPED_TRACE (skin.fileName);
        const auto& image = skin.accessor();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), skin.width);
        EXPECT_EQ (image.getHeight(), skin.height);

        // One cache per file name: the same image object on every call.
        EXPECT_EQ (&skin.accessor(), &image);

        // The uncached loader decodes the same picture anew.
        const auto fresh = corvato::ui::loadImageResource (skin.fileName);
        ASSERT_TRUE (fresh.isValid());
        EXPECT_EQ (countDifferentPixels (fresh.convertedToFormat (juce::Image::ARGB),
                                         image.convertedToFormat (juce::Image::ARGB)), 0);
    }
}

TEST (SkinImages, MissingShortOrUndecodableBytesGiveAnInvalidImage)
{
    EXPECT_FALSE (corvato::ui::loadImageResource ("no-such-skin.png").isValid());
    EXPECT_FALSE (corvato::ui::loadImageResource ("").isValid());

    const auto resource = corvato::ui::findUiResourceByFileName ("on.png");
    ASSERT_NE (resource.data, nullptr);
    ASSERT_GT (resource.size, 4);

    // The real bytes decode; their first 4 bytes (the start of the PNG signature) are too few to try.
    EXPECT_TRUE (corvato::ui::decodeImageBytes (resource.data, (size_t) resource.size).isValid());
    EXPECT_FALSE (corvato::ui::decodeImageBytes (resource.data, 4).isValid());
    EXPECT_FALSE (corvato::ui::decodeImageBytes (nullptr, 100).isValid());

    // Bytes that no format understands.
    const char garbage[] = "this is not an image file at all";
    EXPECT_FALSE (corvato::ui::decodeImageBytes (garbage, sizeof (garbage)).isValid());
}

TEST (FitImageInArea, ShrinksTheAreaAndCentresTheImageKeepingItsAspect)
{
    const auto& off = corvato::ui::getButtonOffImage();
    const auto& frame = corvato::ui::getFrameImage();
    ASSERT_TRUE (off.isValid());
    ASSERT_TRUE (frame.isValid());

    // The window's 113 x 44 button: area (1.5, 1.5, 110, 41), face 106.7 x 41 at x 3.13.
    juce::Rectangle<float> area (0.0f, 0.0f, 113.0f, 44.0f);
    auto target = corvato::ui::fitImageInArea (off, area, 1.5f);
    EXPECT_EQ (area, juce::Rectangle<float> (1.5f, 1.5f, 110.0f, 41.0f));
    EXPECT_NEAR (target.getWidth(), 164.0 * 41.0 / 63.0, 1e-4);
    EXPECT_NEAR (target.getHeight(), 41.0, 1e-4);
    EXPECT_NEAR (target.getX(), 1.5 + 55.0 - 164.0 * 41.0 / 63.0 / 2.0, 1e-4);
    EXPECT_NEAR (target.getY(), 1.5, 1e-4);

    // A chord cell: the 108 x 78 frame fills the 72 x 52 cell exactly.
    juce::Rectangle<float> cell (16.0f, 12.0f, 72.0f, 52.0f);
    target = corvato::ui::fitImageInArea (frame, cell, 0.0f);
    EXPECT_NEAR (target.getX(), 16.0, 1e-4);
    EXPECT_NEAR (target.getY(), 12.0, 1e-4);
    EXPECT_NEAR (target.getWidth(), 72.0, 1e-4);
    EXPECT_NEAR (target.getHeight(), 52.0, 1e-4);

    // A tall area: the image is centred vertically.
    juce::Rectangle<float> tall (0.0f, 0.0f, 164.0f, 163.0f);
    target = corvato::ui::fitImageInArea (off, tall, 0.0f);
    EXPECT_EQ (target, juce::Rectangle<float> (0.0f, 50.0f, 164.0f, 63.0f));

    // Without a valid image, or with nothing left of the area, the shrunk area itself.
    juce::Rectangle<float> plain (10.0f, 20.0f, 30.0f, 40.0f);
    target = corvato::ui::fitImageInArea (juce::Image(), plain, 2.0f);
    EXPECT_EQ (target, juce::Rectangle<float> (12.0f, 22.0f, 26.0f, 36.0f));
    EXPECT_EQ (plain, target);

    juce::Rectangle<float> tiny (5.0f, 5.0f, 2.0f, 30.0f);
    target = corvato::ui::fitImageInArea (off, tiny, 1.5f);
    EXPECT_EQ (target, juce::Rectangle<float> (6.5f, 6.5f, 0.0f, 27.0f));
}

TEST (PngButtonLookAndFeel, IsOneSharedInstance)
{
    EXPECT_EQ (&corvato::ui::getPngButtonLookAndFeel(), &corvato::ui::getPngButtonLookAndFeel());
}

TEST (PngButtonLookAndFeel, DrawsTheFaceOfTheToggleState)
{
    const auto& on = corvato::ui::getButtonOnImage();
    const auto& off = corvato::ui::getButtonOffImage();
    ASSERT_TRUE (on.isValid());
    ASSERT_TRUE (off.isValid());

    SkinnedButton untoggled ({});
    EXPECT_EQ (countDifferentPixels (untoggled.snapshot(), expectedFace (off)), 0);

    SkinnedButton toggled ({}, true);
    EXPECT_EQ (countDifferentPixels (toggled.snapshot(), expectedFace (on)), 0);

    // The two faces differ, so the comparison above tells them apart.
    EXPECT_GT (countDifferentPixels (expectedFace (on), expectedFace (off)), 100);
}

TEST (PngButtonLookAndFeel, StatesOtherThanToggleDoNotChangeTheLook)
{
    SkinnedButton button ("Generate");
    const auto resting = button.snapshot();

    button.button.setEnabled (false);
    EXPECT_EQ (countDifferentPixels (button.snapshot(), resting), 0);
    button.button.setEnabled (true);

    button.button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.button.setColour (juce::TextButton::textColourOffId, juce::Colours::yellow);
    EXPECT_EQ (countDifferentPixels (button.snapshot(), resting), 0);

    auto& laf = corvato::ui::getPngButtonLookAndFeel();
    const auto pressed = render (113, 44, [&] (juce::Graphics& g)
    {
        laf.drawButtonBackground (g, button.button, juce::Colours::blue, true, true);
        laf.drawButtonText (g, button.button, true, true);
    });
    EXPECT_EQ (countDifferentPixels (pressed, resting), 0);
}

TEST (PngButtonLookAndFeel, DrawsTheTextDarkInsideItsMargins)
{
    for (const bool toggled : { false, true })
    {
        SCOPED_TRACE (toggled ? "toggled" : "not toggled");
        SkinnedButton blank ({}, toggled);
        SkinnedButton labelled ("Generate", toggled);
        const auto face = blank.snapshot();
        const auto withText = labelled.snapshot();

        // The text changes pixels only inside (10, 4, 93, 36), and its strokes are dark slate.
        const auto changed = boundsOfDifferences (face, withText);
        ASSERT_FALSE (changed.isEmpty());
        EXPECT_TRUE (juce::Rectangle<int> (10, 4, 93, 36).contains (changed)) << changed.toString();
        EXPECT_TRUE (containsColour (withText, changed, juce::Colour (0xff2a2d33), 2));

        // An empty text draws nothing over the face.
        EXPECT_EQ (countDifferentPixels (face, expectedFace (toggled ? corvato::ui::getButtonOnImage()
                                                                     : corvato::ui::getButtonOffImage())), 0);
    }
}

TEST (PngButtonLookAndFeel, FallsBackToTheBaseGreyBackgroundWithoutAFace)
{
    SkinnedButton button ("Open MIDI");
    auto& laf = corvato::ui::getPngButtonLookAndFeel();
    juce::LookAndFeel_V4 base;

    const auto fallback = render (113, 44, [&] (juce::Graphics& g)
    {
        corvato::ui::detail::drawButtonFace (laf, g, button.button, juce::Image());
    });
    const auto baseGrey = render (113, 44, [&] (juce::Graphics& g)
    {
        base.drawButtonBackground (g, button.button, juce::Colour (0xff808080), false, false);
    });

    EXPECT_EQ (countDifferentPixels (fallback, baseGrey), 0);
    EXPECT_TRUE (containsColour (fallback, { 20, 10, 70, 20 }, juce::Colour (0xff808080)));

    // With the face the same call draws the picture instead.
    const auto withFace = render (113, 44, [&] (juce::Graphics& g)
    {
        corvato::ui::detail::drawButtonFace (laf, g, button.button, corvato::ui::getButtonOffImage());
    });
    EXPECT_EQ (countDifferentPixels (withFace, expectedFace (corvato::ui::getButtonOffImage())), 0);
}
