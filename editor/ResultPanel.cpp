#include "editor/ResultPanel.h"

#include "editor/PngButtonLookAndFeel.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int buttonWidth = 113;
constexpr int buttonHeight = 44;
constexpr int buttonGap = 3;
} // namespace

ResultPanel::ResultPanel()
{
    titleLabel.setText ("Chord progression", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (17.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    for (int i = 0; i < maxVariantButtons; ++i)
    {
        auto& button = variantButtons[(size_t) i];
        button.setClickingTogglesState (true);
        button.setRadioGroupId (variantRadioGroupId);
        button.setLookAndFeel (&corvato::ui::getPngButtonLookAndFeel());
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
        // The framework also runs the click callback of the button that a radio click turns off;
        // only the button that is on after the click reports.
        button.onClick = [this, i]
        {
            if (variantButtons[(size_t) i].getToggleState())
                handleVariantButtonClick (i);
        };
        addAndMakeVisible (button);
    }

    viewport.setViewedComponent (&strip, false);
    viewport.setScrollBarsShown (false, true, false, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    viewport.setOpaque (false);
    viewport.setWantsKeyboardFocus (false);
    viewport.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ResultPanel::~ResultPanel()
{
    for (auto& button : variantButtons)
        button.setLookAndFeel (nullptr);
}

void ResultPanel::paint (juce::Graphics&)
{
    // Nothing: the window's background shows through.
}

void ResultPanel::setVariants (const juce::StringArray& labels, int selected)
{
    for (int i = 0; i < maxVariantButtons; ++i)
    {
        auto& button = variantButtons[(size_t) i];
        const bool visible = i < labels.size();
        button.setVisible (visible);

        if (visible)
        {
            button.setButtonText (labels[i]);
            button.setToggleState (i == selected, juce::dontSendNotification);
        }
        else
        {
            button.setToggleState (false, juce::dontSendNotification);
        }
    }

    resized();
}

void ResultPanel::setChords (std::vector<corvato::ChordEvent> chords, int currentIndex)
{
    currentChordIndex = currentIndex;
    strip.setChords (std::move (chords));
    layoutChordStrip();
    strip.setCurrentIndex (currentIndex);
    scrollToCurrentChord();
}

void ResultPanel::setCurrentChordIndex (int index)
{
    currentChordIndex = index;
    strip.setCurrentIndex (index);
    scrollToCurrentChord();
}

void ResultPanel::handleVariantButtonClick (int index)
{
    if (onVariantSelected)
        onVariantSelected (index);
}

void ResultPanel::scrollToCurrentChord()
{
    const int vw = viewport.getWidth();

    if (currentChordIndex < 0 || currentChordIndex >= strip.getNumChords() || vw <= 0)
        return;

    // Only a chord whose scroll box is not wholly in view moves the view; it then comes to the middle.
    const int boxLeft = ChordProgressionStrip::cellPitch * currentChordIndex + 14;
    const int boxRight = boxLeft + 72;
    const int vx = viewport.getViewPositionX();

    if (boxLeft < vx || boxRight > vx + vw)
        viewport.setViewPosition (std::max (0, boxLeft + 36 - vw / 2), 0);
}

void ResultPanel::layoutChordStrip()
{
    const int vw = viewport.getWidth();
    const int vh = viewport.getHeight();

    // The size only: inside the viewport the strip's position is the scroll offset, which a refresh
    // keeps (the view moves only when the current chord leaves it).
    if (vw > 0 && vh > 0)
        strip.setSize (std::max (vw, strip.getPreferredWidth()), std::max (vh - 16, 72));
}

void ResultPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int inner = std::max (0, w - 16);

    int visibleCount = 0;
    for (auto& button : variantButtons)
        if (button.isVisible())
            ++visibleCount;

    if (visibleCount == 0)
    {
        titleLabel.setBounds (14, 30, std::min (inner - 12, 190), 44);

        for (auto& button : variantButtons)
            button.setBounds (0, 0, 0, 0);
    }
    else
    {
        // The row of visible buttons is centred over the whole inner width, not beside the title.
        titleLabel.setBounds (14, 30, 190, 44);
        const int rowWidth = visibleCount * buttonWidth + buttonGap * std::max (visibleCount - 1, 0);
        int x = 8 + std::max (0, (inner - rowWidth) / 2);

        for (auto& button : variantButtons)
        {
            if (button.isVisible())
            {
                button.setBounds (x, 30, buttonWidth, buttonHeight);
                x += buttonWidth + buttonGap;
            }
            else
            {
                button.setBounds (0, 0, 0, 0);
            }
        }
    }

    viewport.setBounds (26, 98, inner - 36, std::max (h - 118, 88));
    layoutChordStrip();
}
