/*
 * Draws the chord list as a horizontal row of fixed-pitch cells, each with its chord symbol, and
 * marks one chosen index in orange. setChords and setCurrentIndex store state and request a
 * repaint. paint hands the embedded frame picture to drawContent. drawContent asks
 * getCellsReaching which cells overlap the clip and draws only those, as framed pictures or as
 * drawn rounded cells when the picture is invalid. The geometry helpers are pure arithmetic on the
 * index, so callers can place scroll targets without painting.
 */
#include "editor/ChordProgressionStrip.h"

#include "editor/PngButtonLookAndFeel.h"

#include <algorithm>
#include <utility>

namespace
{
const juce::Colour highlightOrange (0xffef7a36u);

// On the orange fallback cell the symbol takes the dark slate of the button texts, so the current
// chord stays readable (orange on orange would hide it).
const juce::Colour symbolOnOrange (0xff2a2d33u);
} // namespace

ChordProgressionStrip::ChordProgressionStrip()
{
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ChordProgressionStrip::~ChordProgressionStrip() = default;

void ChordProgressionStrip::setChords (std::vector<corvato::ChordEvent> newChords)
{
    chords = std::move (newChords);
    repaint();
}

void ChordProgressionStrip::setCurrentIndex (int index)
{
    // Repeated calls with the same index return here without a repaint.
    if (index == highlightIndex)
        return;

    highlightIndex = index;
    repaint();
}

int ChordProgressionStrip::getPreferredWidth() const noexcept
{
    // The max keeps room for one cell when the list is empty, so the hint still fits; 3 chords
    // give 80 x 3 + 20 = 260 px.
    return cellPitch * std::max (getNumChords(), 1) + 20;
}

juce::Rectangle<int> ChordProgressionStrip::getCellBounds (int index) const noexcept
{
    if (index < 0 || index >= getNumChords())
        return {};

    return { cellPitch * index + 14, 10, 72, 52 };
}

juce::Rectangle<int> ChordProgressionStrip::getDrawnCellBounds (int index) noexcept
{
    return { 16 + cellPitch * index, 12, 72, 52 };
}

juce::Rectangle<int> ChordProgressionStrip::getSymbolBounds (int index) noexcept
{
    return { 16 + cellPitch * index + 8, 18, 56, 40 };
}

juce::Range<int> ChordProgressionStrip::getCellsReaching (juce::Range<int> span, int numChords) noexcept
{
    // Drawn cell i covers x from 16 + 80 i up to 88 + 80 i; a margin keeps antialiased edges whole.
    constexpr long long margin = 4;
    // C++ division truncates toward zero, so negative numerators are rounded down by hand:
    // floorDiv (-92, 80) gives -2, not -1. The long long arithmetic keeps extreme int spans from
    // overflowing.
    const auto floorDiv = [] (long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };

    // The first i with 88 + 80 i > start - margin, and the last with 16 + 80 i < end + margin.
    const auto first = floorDiv ((long long) span.getStart() - margin - 88, cellPitch) + 1;
    // Example: span 0 to 100 gives first = floorDiv (-92, 80) + 1 = -1 and last = floorDiv (87,
    // 80) = 1, so cells 0 and 1 are drawn; cell 1 starts at x 96, inside 100 + 4.
    const auto last = floorDiv ((long long) span.getEnd() + margin - 16 - 1, cellPitch);
    const auto from = std::clamp<long long> (first, 0, numChords);
    // Clamping to at least from keeps the range from turning inverted when no cell reaches the
    // span; it is then empty.
    const auto to = std::clamp<long long> (last + 1, from, numChords);
    return { (int) from, (int) to };
}

void ChordProgressionStrip::paint (juce::Graphics& g)
{
    drawContent (g, corvato::ui::getFrameImage());
}

void ChordProgressionStrip::drawContent (juce::Graphics& g, const juce::Image& frame) const
{
    const int w = getWidth();
    const int h = getHeight();

    // The max (0, ...) calls keep the hint box non-negative when the strip is smaller than its
    // margins.
    if (chords.empty())
    {
        g.setColour (juce::Colour (0x8cffffffu));
        g.setFont (juce::Font (15.0f, juce::Font::plain));
        g.drawFittedText ("Generate a harmony to see the chord timeline.",
                          juce::Rectangle<int> (16, 12, std::max (0, w - 32), std::max (0, h - 24)),
                          juce::Justification::centred, 2);
        return;
    }

    const juce::Font symbolFont (17.0f, juce::Font::bold);
    const auto clip = g.getClipBounds();
    const auto cells = getCellsReaching ({ clip.getX(), clip.getRight() }, getNumChords());

    for (int i = cells.getStart(); i < cells.getEnd(); ++i)
    {
        // A highlightIndex of -1, or any index outside the list, never equals a drawn i, so
        // nothing is highlighted.
        const bool current = (i == highlightIndex);
        const auto cell = getDrawnCellBounds (i).toFloat();
        auto symbolColour = current ? highlightOrange : juce::Colours::white;

        if (frame.isValid())
        {
            // Frames other than the current one are dimmed to 86 %. The opacity is reset
            // afterwards so the symbol text is not dimmed too.
            g.setOpacity (current ? 1.0f : 0.86f);
            auto area = cell;
            g.drawImage (frame, corvato::ui::fitImageInArea (frame, area, 0.0f));
            g.setOpacity (1.0f);
        }
        else
        {
            g.setColour (current ? highlightOrange : juce::Colour (0x12ffffffu));
            g.fillRoundedRectangle (cell, 16.0f);
            g.setColour (current ? juce::Colour (0xd2fffaf5u) : juce::Colour (0x2cffffffu));
            g.drawRoundedRectangle (cell, 16.0f, current ? 1.8f : 1.0f);

            // Only the drawn fallback switches the current symbol to slate; over the frame picture
            // it stays orange.
            if (current)
                symbolColour = symbolOnOrange;
        }

        g.setColour (symbolColour);
        g.setFont (symbolFont);
        g.drawFittedText (chords[(size_t) i].symbol, getSymbolBounds (i), juce::Justification::centred, 1);
    }
}
