// The chord strip draws only the cells that reach into the area being painted: a window onto the
// strip must look exactly like the same part of the whole strip, wherever its edges cut the cells.

#include "editor/ChordProgressionStrip.h"
#include "editor/PngButtonLookAndFeel.h"
#include "tests/editor/ImageCompare.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<corvato::ChordEvent> namedChords (int count)
{
    static const char* const names[] { "C", "Am7", "F#m7b5", "G7sus4", "Ebmaj9", "Bb/D" };
    std::vector<corvato::ChordEvent> chords;

    for (int i = 0; i < count; ++i)
    {
        corvato::ChordEvent c;
        c.start = 2.0 * i;
        c.length = 2.0;
        c.symbol = names[i % 6];
        chords.push_back (c);
    }

    return chords;
}

} // namespace

TEST (ChordStripDrawing, CellsReachingASpan)
{
    // Cell i is drawn from x 16 + 80 i to 88 + 80 i; four pixels to spare on either side.
    struct Case { int start, end, chords, first, last; };
    const Case cases[] = {
        { 0, 100, 10, 0, 1 },          // cells 0 and 1 (which starts at 96)
        { 0, 93, 10, 0, 1 },           // cell 1 starts three pixels past the end
        { 0, 92, 10, 0, 0 },           // ... four pixels past it
        { 91, 200, 10, 0, 2 },         // cell 0 ends three pixels before the start
        { 92, 200, 10, 1, 2 },         // ... four pixels before it
        { 8000, 8900, 100000, 99, 111 },
        { 7999920, 8000020, 100000, 99998, 99999 },
        { 0, 100, 0, 0, -1 },          // no chords
        { 8000, 8900, 50, 0, -1 },     // past the last cell
        { -500, -100, 10, 0, -1 },     // before the first
        { -500, 20, 10, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto range = ChordProgressionStrip::getCellsReaching ({ c.start, c.end }, c.chords);
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end) + " of " + juce::String (c.chords));

        if (c.last < c.first)
        {
            EXPECT_TRUE (range.isEmpty());
            continue;
        }

        EXPECT_EQ (range.getStart(), c.first);
        EXPECT_EQ (range.getEnd(), c.last + 1);
    }
}

TEST (ChordStripDrawing, AWindowLooksLikeThatPartOfTheWholeStrip)
{
    ChordProgressionStrip strip;
    strip.setChords (namedChords (30));
    strip.setCurrentIndex (7);
    const int width = strip.getPreferredWidth();
    const int height = 80;
    strip.setSize (width, height);

    for (const bool withFrame : { true, false })
    {
        const auto frame = withFrame ? corvato::ui::getFrameImage() : juce::Image();
        ASSERT_EQ (frame.isValid(), withFrame);
        const auto whole = cantivo_editor_test::render (width, height, [&] (juce::Graphics& g) { strip.drawContent (g, frame); });

        // Windows whose edges fall inside cells, on their edges, in the gaps and on the current cell.
        for (const auto& window : { juce::Range<int> (0, 50), juce::Range<int> (100, 333), juce::Range<int> (87, 97),
                                    juce::Range<int> (570, 650), juce::Range<int> (601, 1203), juce::Range<int> (2300, width) })
        {
            SCOPED_TRACE (juce::String (withFrame ? "frame " : "fallback ") + juce::String (window.getStart()) + ".."
                          + juce::String (window.getEnd()));

            const auto clipped = cantivo_editor_test::render (width, height, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion (window.getStart(), 0, window.getLength(), height);
                strip.drawContent (g, frame);
            });

            // The framework antialiases the pixel columns along a clip edge a little differently,
            // so the window's outermost columns are left out.
            const juce::Rectangle<int> area (window.getStart() + 1, 0, window.getLength() - 2, height);
            const auto part = clipped.getClippedImage (area).createCopy();
            const auto copy = whole.getClippedImage (area).createCopy();

            EXPECT_EQ (cantivo_editor_test::countDifferentPixels (part, copy), 0)
                << cantivo_editor_test::boundsOfDifferences (part, copy).toString();
        }
    }
}
