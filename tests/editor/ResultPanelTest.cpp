// The result panel and its chord strip: the variant buttons from the labels, the layout, the strip's
// cells and width, the highlight and the scrolling that follow the current chord, the empty states.

#include "editor/PngButtonLookAndFeel.h"
#include "editor/ResultPanel.h"
#include "tests/editor/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using R = juce::Rectangle<int>;

std::vector<corvato::ChordEvent> makeChords (int count)
{
    static const char* const symbols[] = { "C", "Am7", "F", "G7", "Em", "Dm7", "Bb", "F/G", "Cmaj7", "E7", "Am", "G" };
    std::vector<corvato::ChordEvent> chords;

    for (int i = 0; i < count; ++i)
    {
        corvato::ChordEvent c;
        c.bar = i + 1;
        c.start = 4.0 * i;
        c.length = 4.0;
        c.symbol = symbols[i % 12];
        chords.push_back (c);
    }

    return chords;
}

juce::StringArray labels (int count)
{
    juce::StringArray result;
    for (int i = 1; i <= count; ++i)
        result.add ("MIDI-" + juce::String (i));
    return result;
}

// A panel at the window's size for it.
struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        panel.setSize (972, 184);
        panel.setVisible (true);
    }

    ResultPanel panel;
};

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 150 && c.getBlue() < 90;
}

// Pixels of a symbol box (other than the cell's fill) counted by colour: orange, near white, dark.
struct SymbolInk { int orange = 0; int white = 0; int dark = 0; };

SymbolInk symbolInk (const juce::Image& image, R box, juce::Colour cellFill)
{
    SymbolInk ink;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = pixel (image, x, y);
            if (c == cellFill)
                continue;
            if (isOrange (c) && c.getAlpha() > 200) ++ink.orange;
            if (c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230 && c.getAlpha() > 200) ++ink.white;
            if (c.getRed() < 90 && c.getGreen() < 90 && c.getAlpha() > 200) ++ink.dark;
        }
    return ink;
}
} // namespace

TEST_F (PanelFixture, StartsEmptyWithFourPlainButtons)
{
    EXPECT_EQ (panel.getCurrentChordIndex(), -1);
    EXPECT_EQ (panel.getStrip().getNumChords(), 0);
    EXPECT_EQ (panel.getStrip().getHighlightIndex(), -1);
    EXPECT_EQ (panel.getTitleLabel().getText(), "Chord progression");

    for (int i = 0; i < 4; ++i)
    {
        auto& b = panel.getVariantButton (i);
        EXPECT_TRUE (b.isVisible());
        EXPECT_FALSE (b.getToggleState());
        EXPECT_TRUE (b.getClickingTogglesState());
        EXPECT_EQ (b.getRadioGroupId(), 0x43525654);
        EXPECT_FALSE (b.getWantsKeyboardFocus());
        EXPECT_EQ (&b.getLookAndFeel(), &corvato::ui::getPngButtonLookAndFeel());
    }

    EXPECT_EQ (panel.getViewport().getViewedComponent(), &panel.getStrip());
    EXPECT_FALSE (panel.getViewport().isVerticalScrollBarShown());
    EXPECT_TRUE (panel.getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (panel.getViewport().getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
}

TEST_F (PanelFixture, ButtonRowForEachNumberOfLabels)
{
    struct Case { int count; std::vector<int> xs; };
    const std::vector<Case> cases {
        { 1, { 429 } },
        { 2, { 371, 487 } },                 // a 229 px row, centred over the inner width
        { 3, { 313, 429, 545 } },
        { 4, { 255, 371, 487, 603 } },
        { 6, { 255, 371, 487, 603 } },       // only the first four labels get buttons
    };

    for (const auto& c : cases)
    {
        panel.setVariants (labels (c.count), 0);
        EXPECT_EQ (panel.getTitleLabel().getBounds(), R (14, 30, 190, 44)) << c.count;

        for (int i = 0; i < 4; ++i)
        {
            auto& b = panel.getVariantButton (i);
            if (i < (int) c.xs.size())
            {
                EXPECT_TRUE (b.isVisible());
                EXPECT_EQ (b.getBounds(), R (c.xs[(size_t) i], 30, 113, 44)) << c.count << " button " << i;
                EXPECT_EQ (b.getButtonText(), "MIDI-" + juce::String (i + 1));
            }
            else
            {
                EXPECT_FALSE (b.isVisible());
                EXPECT_EQ (b.getBounds(), R (0, 0, 0, 0));
            }
        }

        EXPECT_EQ (panel.getViewport().getBounds(), R (26, 98, 920, 88));
    }
}

TEST_F (PanelFixture, TwoLabelsWithTheSecondSelected)
{
    panel.setVariants (labels (4), 3);
    panel.setVariants (labels (2), 1);

    EXPECT_FALSE (panel.getVariantButton (0).getToggleState());
    EXPECT_TRUE (panel.getVariantButton (1).getToggleState());
    for (int i : { 2, 3 })
    {
        EXPECT_FALSE (panel.getVariantButton (i).isVisible());
        EXPECT_FALSE (panel.getVariantButton (i).getToggleState());
    }
    EXPECT_EQ (panel.getVariantButton (1).getRight() - panel.getVariantButton (0).getX(), 229);
}

TEST_F (PanelFixture, NoLabelsLeavesOnlyTheTitle)
{
    int reported = 0;
    panel.onVariantSelected = [&] (int) { ++reported; };
    panel.setVariants ({}, 0);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (panel.getVariantButton (i).isVisible());
        EXPECT_EQ (panel.getVariantButton (i).getBounds(), R (0, 0, 0, 0));
    }
    EXPECT_EQ (panel.getTitleLabel().getBounds(), R (14, 30, 190, 44));

    panel.setSize (200, 184);   // inner width 184: the title gets 172
    EXPECT_EQ (panel.getTitleLabel().getBounds(), R (14, 30, 172, 44));
    panel.setSize (10, 184);
    EXPECT_EQ (panel.getTitleLabel().getWidth(), 0);
    EXPECT_EQ (panel.getViewport().getWidth(), 0);

    EXPECT_EQ (reported, 0);   // setting the variants never reports a click
}

TEST_F (PanelFixture, ClickingAVariantButton)
{
    std::vector<int> reported;
    panel.onVariantSelected = [&] (int index) { reported.push_back (index); };
    panel.setVariants (labels (3), 0);
    EXPECT_TRUE (reported.empty());

    panel_test::click (panel.getVariantButton (2));
    EXPECT_FALSE (panel.getVariantButton (0).getToggleState());
    EXPECT_FALSE (panel.getVariantButton (1).getToggleState());
    EXPECT_TRUE (panel.getVariantButton (2).getToggleState());

    // The button that is already on stays on and reports again.
    panel_test::click (panel.getVariantButton (2));
    EXPECT_TRUE (panel.getVariantButton (2).getToggleState());
    EXPECT_EQ (reported, (std::vector<int> { 2, 2 }));

    panel.onVariantSelected = nullptr;
    panel_test::click (panel.getVariantButton (0));
    EXPECT_TRUE (panel.getVariantButton (0).getToggleState());
    EXPECT_EQ (reported.size(), 2u);
}

TEST (ChordProgressionStrip, CellGeometry)
{
    ChordProgressionStrip strip;
    EXPECT_EQ (strip.getPreferredWidth(), 100);
    EXPECT_EQ (strip.getCellBounds (0), R());

    strip.setChords (makeChords (3));
    EXPECT_EQ (strip.getPreferredWidth(), 260);
    EXPECT_EQ (strip.getCellBounds (0), R (14, 10, 72, 52));
    EXPECT_EQ (strip.getCellBounds (2), R (174, 10, 72, 52));
    EXPECT_EQ (strip.getCellBounds (3), R());
    EXPECT_EQ (strip.getCellBounds (-1), R());
    EXPECT_EQ (ChordProgressionStrip::getDrawnCellBounds (2), R (176, 12, 72, 52));
    EXPECT_EQ (ChordProgressionStrip::getSymbolBounds (2), R (184, 18, 56, 40));

    strip.setChords (makeChords (12));
    EXPECT_EQ (strip.getPreferredWidth(), 980);
}

TEST_F (PanelFixture, StripSizeFollowsTheChords)
{
    struct Case { int chords; int width; bool scrollBar; };
    const std::vector<Case> cases { { 0, 920, false }, { 11, 920, false }, { 12, 980, true }, { 30, 2420, true } };

    for (const auto& c : cases)
    {
        panel.setChords (makeChords (c.chords), -1);
        EXPECT_EQ (panel.getStrip().getBounds(), R (0, 0, c.width, 72)) << c.chords;
        EXPECT_EQ (panel.getViewport().getHorizontalScrollBar().isVisible(), c.scrollBar) << c.chords;
        EXPECT_EQ (panel.getStrip().getNumChords(), c.chords);
    }

    // A taller panel gives a taller viewport; the strip keeps 16 px below it.
    panel.setSize (972, 260);
    EXPECT_EQ (panel.getViewport().getBounds(), R (26, 98, 920, 142));
    EXPECT_EQ (panel.getStrip().getHeight(), 126);
}

TEST_F (PanelFixture, CurrentChordScrollsIntoTheMiddle)
{
    panel.setVariants (labels (1), 0);
    panel.setChords (makeChords (12), -1);
    auto& viewport = panel.getViewport();
    ASSERT_EQ (viewport.getViewPositionX(), 0);

    // Chord 0 is in view: nothing moves.
    panel.setCurrentChordIndex (0);
    EXPECT_EQ (viewport.getViewPositionX(), 0);
    EXPECT_EQ (panel.getStrip().getHighlightIndex(), 0);

    // Chord 11 (scroll box 894..966) is asked to the middle, 470; the view stops at the strip's end.
    panel.setCurrentChordIndex (11);
    EXPECT_EQ (viewport.getViewPositionX(), 60);
    EXPECT_EQ (panel.getStrip().getHighlightIndex(), 11);
    EXPECT_TRUE (viewport.getHorizontalScrollBar().isVisible());
    panel_test::writeSnapshot (panel, "result_panel_scrolled.png");

    // Chord 10 (814..886) is in the view 60..980: nothing moves.
    panel.setCurrentChordIndex (10);
    EXPECT_EQ (viewport.getViewPositionX(), 60);

    // Chord 0 (14..86) starts left of the view: back to the start.
    panel.setCurrentChordIndex (0);
    EXPECT_EQ (viewport.getViewPositionX(), 0);

    // A new list comes with its own current chord.
    panel.setChords (makeChords (12), 11);
    EXPECT_EQ (viewport.getViewPositionX(), 60);
    EXPECT_EQ (panel.getStrip().getHighlightIndex(), 11);
    EXPECT_EQ (panel.getCurrentChordIndex(), 11);
}

TEST_F (PanelFixture, RefreshesKeepTheScrollPosition)
{
    panel.setVariants (labels (2), 0);
    panel.setChords (makeChords (30), -1);
    auto& viewport = panel.getViewport();

    // The user has scrolled to the middle of the strip.
    viewport.setViewPosition (500, 0);
    ASSERT_EQ (viewport.getViewPositionX(), 500);

    // What the window does on every change message: variants, then chords, with no current chord or
    // one in view (chord 8: 654..726 in the view 500..1420).
    panel.setVariants (labels (2), 1);
    panel.setChords (makeChords (30), -1);
    EXPECT_EQ (viewport.getViewPositionX(), 500);

    panel.setChords (makeChords (30), 8);
    EXPECT_EQ (viewport.getViewPositionX(), 500);

    panel.setSize (972, 260);
    EXPECT_EQ (viewport.getViewPositionX(), 500);
    EXPECT_EQ (panel.getStrip().getBounds(), R (-500, 0, 2420, 126));

    // A shorter list: the framework keeps the view inside the strip (980 - 920).
    panel.setChords (makeChords (12), -1);
    EXPECT_EQ (viewport.getViewPositionX(), 60);
}

TEST_F (PanelFixture, IndexOutsideTheListHighlightsAndScrollsNothing)
{
    panel.setChords (makeChords (12), -1);

    for (int index : { 12, -1, 40 })
    {
        panel.setCurrentChordIndex (index);
        EXPECT_EQ (panel.getViewport().getViewPositionX(), 0) << index;
        EXPECT_EQ (panel.getCurrentChordIndex(), index);   // stored unchanged
        EXPECT_EQ (panel.getStrip().getHighlightIndex(), index);
        EXPECT_EQ (panel.getStrip().getCellBounds (index), R());
    }

    // An empty list with an index: nothing to highlight, nothing to scroll.
    panel.setChords ({}, 3);
    EXPECT_EQ (panel.getViewport().getViewPositionX(), 0);
}

TEST_F (PanelFixture, OnlyAHighlightChangeRepaintsTheStrip)
{
    panel.setChords (makeChords (4), -1);
    panel_test::ScopedRepaintCounter counter (panel.getStrip());

    panel.setCurrentChordIndex (2);
    EXPECT_EQ (counter.log.wholeComponent, 1);
    panel.setCurrentChordIndex (2);
    panel.setCurrentChordIndex (2);
    EXPECT_EQ (counter.log.wholeComponent, 1);
    panel.setCurrentChordIndex (3);
    EXPECT_EQ (counter.log.wholeComponent, 2);
    EXPECT_EQ (counter.log.areas, 0);
}

TEST_F (PanelFixture, EmptyStripDrawsTheHint)
{
    panel.setChords ({}, -1);
    auto& strip = panel.getStrip();
    const auto shot = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    panel_test::writeSnapshot (strip, "strip_empty.png");

    // Light ink only inside the hint's box (16, 12, w - 32, h - 24), and some of it.
    const R hintBox (16, 12, strip.getWidth() - 32, strip.getHeight() - 24);
    int inside = 0, outside = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y).getAlpha() > 0)
                (hintBox.contains (x, y) ? inside : outside)++;
    EXPECT_GT (inside, 300);
    EXPECT_EQ (outside, 0);
}

TEST_F (PanelFixture, CellsWithTheFrameImage)
{
    ASSERT_TRUE (corvato::ui::getFrameImage().isValid());
    panel.setChords (makeChords (6), 2);
    panel.setVariants (labels (4), 1);
    panel_test::writeSnapshot (panel, "result_panel.png");

    auto& strip = panel.getStrip();
    const auto shot = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);

    // The current chord's symbol is orange, the others white.
    const auto current = symbolInk (shot, ChordProgressionStrip::getSymbolBounds (2), {});
    const auto other = symbolInk (shot, ChordProgressionStrip::getSymbolBounds (1), {});
    EXPECT_GT (current.orange, 20);
    EXPECT_EQ (current.white, 0);
    EXPECT_GT (other.white, 20);
    EXPECT_EQ (other.orange, 0);

    // Nothing is drawn to the right of the last cell.
    const int lastRight = ChordProgressionStrip::getDrawnCellBounds (5).getRight();
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = lastRight + 1; x < shot.getWidth(); ++x)
        {
            ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
        }
}

TEST (ChordProgressionStrip, FallbackCellsKeepTheCurrentSymbolReadable)
{
    ChordProgressionStrip strip;
    strip.setBounds (0, 0, 500, 72);
    strip.setChords (makeChords (5));
    strip.setCurrentIndex (1);

    juce::Image image (juce::Image::ARGB, 500, 72, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1d2a33u));
        strip.drawContent (g, juce::Image());   // no frame picture
    }
    panel_test::writeImage (image, "strip_fallback.png");

    // The current cell is filled orange; a point inside it, away from the symbol, shows the fill.
    const auto currentCell = ChordProgressionStrip::getDrawnCellBounds (1);
    const auto fill = pixel (image, currentCell.getX() + 20, currentCell.getBottom() - 4);
    EXPECT_EQ (fill, juce::Colour (0xffef7a36u));

    // The other cells are a faint white over the backdrop, not orange.
    const auto otherCell = ChordProgressionStrip::getDrawnCellBounds (0);
    const auto otherFill = pixel (image, otherCell.getX() + 20, otherCell.getBottom() - 4);
    EXPECT_FALSE (isOrange (otherFill));
    EXPECT_GT (otherFill.getBrightness(), juce::Colour (0xff1d2a33u).getBrightness());

    // The current symbol stands out from its orange cell (dark ink), the others are white.
    const auto current = symbolInk (image, ChordProgressionStrip::getSymbolBounds (1), fill);
    EXPECT_GT (current.dark, 20);
    const auto other = symbolInk (image, ChordProgressionStrip::getSymbolBounds (0), otherFill);
    EXPECT_GT (other.white, 20);
}

TEST (ChordProgressionStrip, LongSymbolStaysInItsBox)
{
    ChordProgressionStrip strip;
    strip.setBounds (0, 0, 260, 72);
    auto chords = makeChords (2);
    chords[0].symbol = "C#m7b5/G#add9sus4";
    strip.setChords (chords);

    juce::Image image (juce::Image::ARGB, 260, 72, true);
    {
        juce::Graphics g (image);
        strip.drawContent (g, juce::Image());
    }
    panel_test::writeImage (image, "strip_long_symbol.png");

    // White ink of the symbol only inside the first symbol box (the cell outline is faint).
    const auto box = ChordProgressionStrip::getSymbolBounds (0);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < ChordProgressionStrip::getDrawnCellBounds (1).getX(); ++x)
        {
            if (image.getPixelAt (x, y).getAlpha() > 200)
            {
                ASSERT_TRUE (box.contains (x, y)) << x << "," << y;
            }
        }
}
