#pragma once

// The window's skin: one image-based look-and-feel that draws every push button as a picture of a
// button face (the "on" face when the button is toggled on, else the "off" face) with its text in
// dark bold type, and the six skin images, each decoded once from the embedded resources and kept
// for the life of the process.
//
// The look-and-feel and the images are created on first use and never freed, so any number of
// windows, opened one after another or side by side, share them. A component that points a button
// at the look-and-feel sets the button's look-and-feel back to none before the button dies.
//
// Units: pixels. The pictures are drawn at two thirds of their pixel size (the 1530 x 681 background
// fills the 1020 x 454 window).
//
// Threads: message thread (paint calls). The one-time creation is thread-safe (function-local
// statics), nothing else locks.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvato::ui
{

// The decoded embedded image with this file name, or an invalid image when there is no such file,
// it has 4 bytes or fewer, or no image format understands it. Decodes anew on every call; the
// accessors below cache.
juce::Image loadImageResource (const juce::String& fileName);

// The same decoding for bytes in memory (read in place, not copied).
juce::Image decodeImageBytes (const void* data, size_t numBytes);

// Shrinks `area` in place by `inset` on every side and returns the rectangle in which to draw
// `image` inside the shrunk area: its aspect ratio kept, as large as fits, centred. Returns the
// shrunk area itself when the image is invalid or either has no size.
juce::Rectangle<float> fitImageInArea (const juce::Image& image, juce::Rectangle<float>& area, float inset);

// The shared button look-and-feel (created on the first call, never deleted).
juce::LookAndFeel_V4& getPngButtonLookAndFeel();

// The cached skin images; each is valid or, when its file could not be decoded, invalid for good.
const juce::Image& getBackgroundImage();   // "hatter4.png", 1530 x 681: window background
const juce::Image& getButtonOnImage();     // "on.png", 164 x 63: button face, toggled on
const juce::Image& getButtonOffImage();    // "off.png", 164 x 63: button face, not toggled
const juce::Image& getFrameImage();        // "keret.png", 108 x 78: frame of a chord cell
const juce::Image& getGreenTileImage();    // "zold.png", 669 x 141: drag tile, enabled
const juce::Image& getGreyTileImage();     // "szurke.png", 669 x 141: drag tile, disabled

namespace detail
{
    // How the look-and-feel draws a button's background with the given face picture: the picture
    // fitted into the button less 1.5 px on every side, or, when the picture is invalid, the base
    // look-and-feel's background in opaque grey.
    void drawButtonFace (juce::LookAndFeel_V4& base, juce::Graphics& g, juce::Button& button,
                         const juce::Image& face);
}

} // namespace corvato::ui
