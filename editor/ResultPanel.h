#pragma once

// ResultPanel: the lower part of the window. It shows the title "Chord progression", one toggle
// button per generated variant (at most four, the current one on) and the chord timeline
// (ChordProgressionStrip) in a viewport that scrolls sideways and follows the chord that the host's
// playback has reached. It only shows what the window gives it and reports a click on a variant
// button through onVariantSelected.
//
// Threads: message thread only; the panel never sees the processor. The current chord index that
// the window passes in was read from the processor's atomic.
// Units: pixels; chord indices from 0, -1 (or any index outside the chord list) for none.

#include "editor/ChordProgressionStrip.h"
#include "engine/core/HarmonyTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class ResultPanel : public juce::Component
{
public:
    static constexpr int maxVariantButtons = 4;
    static constexpr int variantRadioGroupId = 0x43525654;   // "CRVT"

    ResultPanel();
    ~ResultPanel() override;

    // Told the index of a clicked variant button; empty at first.
    std::function<void (int)> onVariantSelected;

    // One button per label (the first four), the one at `selected` toggled on; no click callback runs.
    void setVariants (const juce::StringArray& labels, int selected);

    // A new chord list with the current chord index that came with it.
    void setChords (std::vector<corvato::ChordEvent> chords, int currentIndex);

    // Follows playback: stores the index, moves the highlight and scrolls the chord into view when
    // it is not wholly in view. The window calls it on every timer tick.
    void setCurrentChordIndex (int index);

    int getCurrentChordIndex() const noexcept { return currentChordIndex; }

    // Children, for the window's focus settings and for tests.
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::TextButton& getVariantButton (int index) { return variantButtons.at ((size_t) index); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ChordProgressionStrip& getStrip() noexcept { return strip; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void handleVariantButtonClick (int index);
    void scrollToCurrentChord();
    void layoutChordStrip();

    juce::Label titleLabel;
    std::array<juce::TextButton, maxVariantButtons> variantButtons;
    juce::Viewport viewport;
    ChordProgressionStrip strip;   // shown by viewport, not owned by it; dies first and leaves it
    int currentChordIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultPanel)
};
