#pragma once

// ChordProgressionStrip: the chord timeline of the result panel. It draws the current result's
// chords as a row of cells, one per chord in time order, each showing the chord's symbol, and
// highlights the chord that the host's playback has reached. Without chords it shows a hint.
//
// Geometry, in the strip's own pixels, for chord i from 0:
// - drawn cell: x 16 + 80 i, y 12, 72 x 52 (80 px pitch, 8 px between cells);
// - scroll box (what has to be in view for the chord to count as visible): x 80 i + 14, y 10, 72 x 52;
// - symbol box: x 24 + 80 i, y 18, 56 x 40;
// - preferred width: 80 x max (number of chords, 1) + 20.
//
// Threads: message thread only. The strip never sees the processor.

#include "engine/core/HarmonyTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ChordProgressionStrip : public juce::Component
{
public:
    static constexpr int cellPitch = 80;

    ChordProgressionStrip();
    ~ChordProgressionStrip() override;

    // Replaces the chord list whole and repaints the strip.
    void setChords (std::vector<corvato::ChordEvent> newChords);

    // Stores the highlighted index and repaints the strip when it differs from the stored one; an
    // index outside the chord list highlights nothing.
    void setCurrentIndex (int index);

    const std::vector<corvato::ChordEvent>& getChords() const noexcept { return chords; }
    int getNumChords() const noexcept { return static_cast<int> (chords.size()); }
    int getHighlightIndex() const noexcept { return highlightIndex; }

    // The width the strip needs for its chords.
    int getPreferredWidth() const noexcept;

    // The scroll box of chord i; an empty rectangle for an index outside the chord list.
    juce::Rectangle<int> getCellBounds (int index) const noexcept;

    // The drawn cell and the symbol box of chord i (for any i).
    static juce::Rectangle<int> getDrawnCellBounds (int index) noexcept;
    static juce::Rectangle<int> getSymbolBounds (int index) noexcept;

    // The indices of the chords among the first numChords whose drawn cells reach into the given
    // horizontal span of the strip (with a few pixels to spare for antialiased edges); empty when
    // none does. Drawing paints these only, so a repaint costs the same for 100 or 100,000 chords.
    static juce::Range<int> getCellsReaching (juce::Range<int> span, int numChords) noexcept;

    void paint (juce::Graphics& g) override;

    // Draws the strip's content with the given cell frame picture; an invalid picture gives the
    // drawn fallback cells. Only the cells inside the graphics context's clip are drawn. paint()
    // passes the embedded frame image.
    void drawContent (juce::Graphics& g, const juce::Image& frame) const;

private:
    std::vector<corvato::ChordEvent> chords;
    int highlightIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordProgressionStrip)
};
