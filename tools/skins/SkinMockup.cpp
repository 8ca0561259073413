/*
 * Loads six skin images from a folder and composes them, with their texts drawn through
 * juce::Graphics, into one 1020 x 454 RGB picture of the plug-in window. drawWindowMockup loads
 * every image first and stops at the first one that fails to decode. It then stretches the
 * background over the whole window, draws the header label and the command buttons, and passes
 * each panel's window bounds to a helper. The panel helpers save the graphics state and move the
 * origin to the panel's corner, so their coordinates are panel-local. The withResult flag is
 * passed unchanged to every panel and switches texts, the tile picture, the variant buttons and
 * the chord cells.
 */
#include "tools/skins/SkinMockup.h"

namespace corvato::skins
{
namespace
{
    // Filled only by drawWindowMockup and then only read by the drawing helpers.
    struct Skins
    {
        juce::Image background, on, off, frame, green, grey;
    };

    // Returns the largest rectangle with the image's aspect ratio that fits inside area shrunk by
    // inset, centred in it. Example: a 164 x 63 face in a 113 x 44 button with inset 1.5 leaves
    // 110 x 41; the scales are 41/63 ≈ 0.651 and 110/164 ≈ 0.671, so s ≈ 0.651 and the face is
    // drawn about 106.7 x 41, centred across.
    juce::Rectangle<float> fitImage (const juce::Image& image, juce::Rectangle<float> area, float inset)
    {
        area = area.reduced (inset);
        // An invalid image or an area that the inset used up falls back to the reduced area
        // itself, so the scale below never divides by a zero image size.
        if (! image.isValid() || area.isEmpty())
            return area;
        // Taking the smaller scale keeps both sides inside the area.
        const float s = juce::jmin (area.getHeight() / (float) image.getHeight(), area.getWidth() / (float) image.getWidth());
        const float w = s * (float) image.getWidth(), h = s * (float) image.getHeight();
        return { area.getCentreX() - w / 2, area.getCentreY() - h / 2, w, h };
    }

    void drawButton (juce::Graphics& g, const Skins& skins, juce::Rectangle<int> bounds, const juce::String& text, bool on)
    {
        const auto& face = on ? skins.on : skins.off;
        g.setOpacity (1.0f);   // images are drawn with the current colour's alpha
        g.drawImage (face, fitImage (face, bounds.toFloat(), 1.5f));
        g.setColour (juce::Colour (0xff2a2d33));
        g.setFont (juce::Font (14.5f, juce::Font::bold));
        // At most one line, so a long caption is squeezed to fit the inner box (10 px in from the
        // sides, 4 px from top and bottom) rather than wrapped.
        g.drawFittedText (text, bounds.reduced (10, 4), juce::Justification::centred, 1);
    }

    // Colour and font are set on g and stay set after this returns; callers set their own before
    // drawing more text.
    void drawLabel (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, juce::Colour colour,
                    float height, bool bold, juce::Justification justification)
    {
        g.setColour (colour);
        g.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
        // A label insets its text by its border (1 px top and bottom, 5 px left and right).
        g.drawFittedText (text, bounds.reduced (5, 1), justification, 1);
    }

    // The picture is drawn at its pixel size divided by 1.5, undoing the 1.5 image pixels per
    // window pixel it was painted at. For example, a 669 x 141 tile image shows as 446 x 94,
    // centred and lifted 8 px to leave room for the texts.
    void drawDragTile (juce::Graphics& g, const Skins& skins, juce::Rectangle<int> bounds, bool on)
    {
        // Restores origin, colour, font and opacity on return, so the caller's window coordinates
        // are untouched.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (bounds.getPosition());
        const int w = bounds.getWidth(), h = bounds.getHeight();
        const auto& picture = on ? skins.green : skins.grey;
        const float iw = (float) juce::roundToInt (picture.getWidth() / 1.5f), ih = (float) juce::roundToInt (picture.getHeight() / 1.5f);
        g.setOpacity (1.0f);
        g.drawImage (picture, { ((float) w - iw) * 0.5f, ((float) h - ih) * 0.5f - 8.0f, iw, ih });

        g.setColour (juce::Colours::white.withAlpha (on ? 0.96f : 0.72f));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        // The title box height is clamped to the tile height, so a short tile does not get a box
        // that runs past its bottom.
        g.drawFittedText ("Drag MIDI Out", { 0, 12, w, juce::jmin (h, 28) }, juce::Justification::centred, 1);
        g.setColour (juce::Colours::white.withAlpha (on ? 0.88f : 0.58f));
        g.setFont (juce::Font (17.0f));
        // jmax (0, ...) keeps the hint box from a negative size on a tile narrower than 32 px or
        // shorter than 48 px; up to three lines are allowed.
        g.drawFittedText (on ? "Click and drag this tile to Explorer or your DAW. Generated variants export as separate MIDI tracks."
                             : "Press MIDI Capture and start playback, or open a MIDI file, to generate chords.",
                          { 16, 32, juce::jmax (0, w - 32), juce::jmax (0, h - 48) }, juce::Justification::centred, 3);
    }

    // Lays out the header row (label, then Basic shown on and Complex off), the loaded-file line,
    // a still frame of the scrolling help text, and the result note only when withResult is set.
    void drawStylePanel (juce::Graphics& g, const Skins& skins, juce::Rectangle<int> bounds, bool withResult)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (bounds.getPosition());
        drawLabel (g, { 8, 6, 180, 44 }, "Harmony Style", juce::Colours::white, 17.0f, true, juce::Justification::centredLeft);
        drawButton (g, skins, { 242, 6, 113, 44 }, "Basic", true);
        drawButton (g, skins, { 358, 6, 113, 44 }, "Complex", false);
        drawLabel (g, { 23, 65, 433, 18 }, withResult ? "Loaded: Amazing Grace.mid (1 track, 92 BPM, 4/4, 16 bars)" : "Loaded: none",
                   juce::Colour (0xb9ffffff), 14.0f, false, juce::Justification::centredLeft);

        // The scrolling help text, caught part way through its loop.
        g.saveState();
        // Clips the help text to its 433 x 22 track so text running past either end is cut at the
        // track's edges.
        g.reduceClipRegion (23, 91, 433, 22);
        // Starting 120 px left of the track shows the loop part way through, with the start of the
        // first copy clipped away.
        float x = 23.0f - 120.0f;
        // Two copies separated by a 42 px gap, as a repeating ticker shows them.
        for (int copy = 0; copy < 2; ++copy)
        {
            const juce::String parts[] = { "Generate harmony from melody in ", "Basic or Complex mode",
                                           ". Drag the generated chord MIDI into your DAW." };
            for (int i = 0; i < 3; ++i)
            {
                const juce::Font font (i == 1 ? 14.8f : 14.2f, i == 1 ? juce::Font::bold : juce::Font::plain);
                // Each part's measured width advances x, so the three differently styled parts
                // join into one line without gaps.
                const float width = font.getStringWidthFloat (parts[i]);
                g.setFont (font);
                g.setColour (i == 1 ? juce::Colours::white : juce::Colour (0xacffffff));
                g.drawText (parts[i], juce::Rectangle<float> (x, 91.0f, width, 22.0f), juce::Justification::centredLeft, false);
                x += width;
            }
            x += 42.0f;
        }
        // Pairs with saveState above and removes the clip before the result note, which lies below
        // the track.
        g.restoreState();

        if (withResult)
            drawLabel (g, { 23, 121, 433, 18 }, "Generated with offline fallback.", juce::Colour (0xffd0e0d8), 14.0f, false,
                       juce::Justification::centredLeft);
    }

    void drawResultPanel (juce::Graphics& g, const Skins& skins, juce::Rectangle<int> bounds, bool withResult)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (bounds.getPosition());
        drawLabel (g, { 14, 30, 190, 44 }, "Chord progression", juce::Colours::white, 17.0f, true, juce::Justification::centredLeft);

        if (withResult)
            for (int i = 0; i < 4; ++i)
                drawButton (g, skins, { 255 + 116 * i, 30, 113, 44 }, "Variant " + juce::String (i + 1), i == 0);

        // The chord strip inside the viewport at (26, 98).
        g.setOrigin (26, 98);
        const int stripWidth = 920, stripHeight = 72;

        if (! withResult)
        {
            g.setColour (juce::Colour (0x8cffffff));
            g.setFont (juce::Font (15.0f));
            g.drawFittedText ("Generate a harmony to see the chord timeline.", { 16, 12, stripWidth - 32, stripHeight - 24 },
                              juce::Justification::centred, 2);
            // The early return skips the chord cells; ScopedSaveState still restores the origin.
            return;
        }

        const char* symbols[] = { "C", "Am", "F", "G7", "Em", "Am7", "Dm7", "G", "Cmaj7", "F/A", "Gsus4", "C" };
        for (int i = 0; i < 11; ++i)   // 11 cells fill the 920 px view
        {
            const bool current = i == 2;
            // Cells are 72 px wide at an 80 px pitch, so the last drawn cell ends at 16 + 800 + 72
            // = 888, inside the 920 px strip.
            const juce::Rectangle<float> cell ((float) (16 + 80 * i), 12.0f, 72.0f, 52.0f);
            // The third cell is marked as playing: its frame is drawn at full opacity and its
            // symbol in orange, while the other frames are drawn at 0.86.
            g.setOpacity (current ? 1.0f : 0.86f);
            g.drawImage (skins.frame, fitImage (skins.frame, cell, 0.0f));
            g.setOpacity (1.0f);
            g.setColour (current ? juce::Colour (0xffef7a36) : juce::Colours::white);
            g.setFont (juce::Font (17.0f, juce::Font::bold));
            g.drawFittedText (symbols[i], { 16 + 80 * i + 8, 18, 56, 40 }, juce::Justification::centred, 1);
        }
    }
} // namespace

juce::Image drawWindowMockup (const juce::File& skinFolder, bool withResult, juce::String& error)
{
    Skins skins;
    // These file names are the ones paintSkins writes, each paired with the Skins field it fills.
    const std::pair<juce::Image*, const char*> files[] = { { &skins.background, "hatter4.png" }, { &skins.on, "on.png" },
                                                           { &skins.off, "off.png" }, { &skins.frame, "keret.png" },
                                                           { &skins.green, "zold.png" }, { &skins.grey, "szurke.png" } };
    for (const auto& [image, name] : files)
    {
        *image = juce::ImageFileFormat::loadFrom (skinFolder.getChildFile (name));
        // The first failure sets error to the file's full path and returns an invalid image;
        // images already loaded are dropped with skins.
        if (! image->isValid())
        {
            error = "cannot decode " + skinFolder.getChildFile (name).getFullPathName();
            return {};
        }
    }

    // RGB with no alpha; the black fill shows only where the background image does not cover, and
    // the background is scaled to exactly the window bounds.
    juce::Image window (juce::Image::RGB, 1020, 454, true);
    juce::Graphics g (window);
    g.fillAll (juce::Colours::black);
    g.drawImage (skins.background, window.getBounds().toFloat());

    drawLabel (g, { 590, 58, 400, 18 }, "Quantized chord maker with host-synced chord progression tracking",
               juce::Colour (0xb2ffffff), 13.0f, false, juce::Justification::centredRight);

    const char* buttons[] = { "Open MIDI", "MIDI Capture", "Generate", "Save .mid" };
    const int buttonX[] = { 38, 154, 270, 386 };
    for (int i = 0; i < 4; ++i)
        drawButton (g, skins, { buttonX[i], 94, i == 3 ? 103 : 113, 44 }, buttons[i], false);

    // These bounds match the window boxes painted into the background: the tile lies inside the
    // command panel at (24, 84, 479, 156), and the style and result panels use the same
    // rectangles.
    drawDragTile (g, skins, { 38, 138, 451, 110 }, withResult);
    drawStylePanel (g, skins, { 517, 84, 479, 156 }, withResult);
    drawResultPanel (g, skins, { 24, 250, 972, 184 }, withResult);
    return window;
}

} // namespace corvato::skins
