#pragma once

// DragMidiOutComponent: the tile from which the user drags the generated harmony out of the plug-in
// as a standard MIDI file, onto the host's timeline or into the file manager. When a drag starts the
// tile asks its file provider for the file and hands it to the operating system as an external file
// drag (copy only). While there is nothing to drag the tile is grey and shows a hint.
//
// One drag attempt per mouse press: the first drag movement of 6 px or more (rounded distance)
// tries once; the next press or release allows another try.
//
// Units: pixels. Threads: message thread only; the provider runs on it, inside the mouse gesture.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DragMidiOutComponent : public juce::Component
{
public:
    // Supplies the file to drag; an empty File (or one that does not exist) means no drag.
    std::function<juce::File()> dragFileProvider;

    DragMidiOutComponent();
    ~DragMidiOutComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Whether a drag may start; also chooses the green (enabled) or grey look. Always repaints.
    void setDragEnabled (bool enabled);
    bool isDragEnabled() const noexcept { return dragEnabled; }

    // The body text shown while dragging is not enabled. Repaints.
    void setHintText (const juce::String& text);
    const juce::String& getHintText() const noexcept { return hintText; }

    static constexpr const char* defaultHint =
        "Press MIDI Capture and start playback, or open a MIDI file, to generate chords.";
    static constexpr const char* enabledBody =
        "Click and drag this tile to Explorer or your DAW. Generated variants export as separate MIDI tracks.";

protected:
    // Hands the file to the operating system as an external drag; returns whether it started.
    // Tests replace it to watch what would be dragged.
    virtual bool startExternalFileDrag (const juce::File& file);

private:
    bool dragEnabled = false;
    bool dragStarted = false;
    juce::String hintText { defaultHint };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragMidiOutComponent)
};
