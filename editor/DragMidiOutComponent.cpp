/*
 * Implements the drag-out tile. A mouse press clears dragStarted. The first drag beyond the
 * threshold sets it, asks dragFileProvider for a file and passes an existing file to
 * startExternalFileDrag. paint picks the green or grey tile picture and the body text from
 * dragEnabled. The two setters store their value and repaint.
 */
#include "editor/DragMidiOutComponent.h"

#include "editor/PngButtonLookAndFeel.h"

#include <cmath>

DragMidiOutComponent::DragMidiOutComponent()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

DragMidiOutComponent::~DragMidiOutComponent() = default;

void DragMidiOutComponent::mouseDown (const juce::MouseEvent&)
{
    // Each new press clears the flag so this gesture may try a drag once.
    dragStarted = false;
}

void DragMidiOutComponent::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void DragMidiOutComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Without a provider, or while disabled, drags do nothing.
    if (! dragEnabled || dragStarted || ! dragFileProvider)
        return;

    // The distance is rounded first: 5.4 px rounds to 5 and waits, while 5.6 px rounds to 6 and
    // starts.
    if (juce::roundToInt (event.getDistanceFromDragStart()) <= 5)
        return;

    // Whatever follows, this press tries only once.
    dragStarted = true;

    const auto file = dragFileProvider();

    // After a refused file dragStarted stays set, so this press makes no second attempt.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    startExternalFileDrag (file);
}

bool DragMidiOutComponent::startExternalFileDrag (const juce::File& file)
{
    // The false argument disallows moving the file, so the target can only copy it.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() },
                                                                      false, this);
}

void DragMidiOutComponent::setDragEnabled (bool enabled)
{
    dragEnabled = enabled;
    repaint();
}

void DragMidiOutComponent::setHintText (const juce::String& text)
{
    hintText = text;
    repaint();
}

void DragMidiOutComponent::paint (juce::Graphics& g)
{
    const auto on = dragEnabled;
    const auto w = getWidth();
    const auto h = getHeight();
    const auto& picture = on ? corvato::ui::getGreenTileImage() : corvato::ui::getGreyTileImage();

    if (picture.isValid())
    {
        // Drawn at two thirds of its pixel size, centred across and 8 px above the middle.
        const auto iw = static_cast<int> (std::round (static_cast<float> (picture.getWidth()) / 1.5f));
        const auto ih = static_cast<int> (std::round (static_cast<float> (picture.getHeight()) / 1.5f));
        // Example: a 400 x 120 tile and a 200 x 80 drawn picture give x 100 and y 20 - 8 = 12.
        g.drawImage (picture, juce::Rectangle<float> ((static_cast<float> (w) - static_cast<float> (iw)) * 0.5f,
                                                      (static_cast<float> (h) - static_cast<float> (ih)) * 0.5f - 8.0f,
                                                      static_cast<float> (iw), static_cast<float> (ih)));
    }

    g.setColour (juce::Colour (on ? 0xf5ffffffu : 0xb8ffffffu));   // white at 96 % / 72 %
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawFittedText ("Drag MIDI Out", juce::Rectangle<int> (0, 12, w, juce::jmin (h, 28)),
                      juce::Justification::centred, 1);

    g.setColour (juce::Colour (on ? 0xe0ffffffu : 0x94ffffffu));   // white at 88 % / 58 %
    g.setFont (juce::Font (17.0f, juce::Font::plain));
    // The enabled text replaces the hint while a drag is allowed. Either text may wrap to three
    // lines inside 16 px side and 32 px top margins.
    g.drawFittedText (on ? juce::String (enabledBody) : hintText,
                      juce::Rectangle<int> (16, 32, juce::jmax (0, w - 32), juce::jmax (0, h - 48)),
                      juce::Justification::centred, 3);
}
