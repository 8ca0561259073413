// The drag-out tile: when a drag may start, how often the provider is asked, what is drawn.

#include "editor/DragMidiOutComponent.h"
#include "editor/PngButtonLookAndFeel.h"
#include "tests/editor/ImageCompare.h"

#include <gtest/gtest.h>

using cantivo_editor_test::countDifferentPixels;
using cantivo_editor_test::render;

namespace
{

// The tile with the operating system's drag replaced by a record of what would be dragged.
class RecordingTile : public DragMidiOutComponent
{
public:
    juce::StringArray dragged;
    int providerCalls = 0;
    juce::File providedFile;

    RecordingTile()
    {
        setBounds (0, 0, 451, 110);
        dragFileProvider = [this]
        {
            ++providerCalls;
            return providedFile;
        };
    }

    void press() { mouseDown (eventAt (startPoint, false)); }
    void dragTo (juce::Point<float> offset) { mouseDrag (eventAt (startPoint + offset, true)); }
    void release() { mouseUp (eventAt (startPoint, false)); }

private:
    const juce::Point<float> startPoint { 100.0f, 50.0f };

    bool startExternalFileDrag (const juce::File& file) override
    {
        dragged.add (file.getFullPathName());
        return true;
    }

    juce::MouseEvent eventAt (juce::Point<float> position, bool dragged_)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 this, this, now, startPoint, now, 1, dragged_);
    }
};

struct TempMidiFile
{
    juce::TemporaryFile temp { ".mid" };
    juce::File file = temp.getFile();

    TempMidiFile() { file.replaceWithText ("MThd"); }
};

} // namespace

TEST (DragMidiOutComponent, StartsDisabledWithTheHintAndTheDraggingCursor)
{
    DragMidiOutComponent tile;
    EXPECT_FALSE (tile.isDragEnabled());
    EXPECT_EQ (tile.getHintText(),
               "Press MIDI Capture and start playback, or open a MIDI file, to generate chords.");
    EXPECT_TRUE (tile.isEnabled());
    EXPECT_FALSE (tile.getWantsKeyboardFocus());
    EXPECT_EQ (tile.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST (DragMidiOutComponent, DisabledTileNeverAsksTheProvider)
{
    RecordingTile tile;
    TempMidiFile midi;
    tile.providedFile = midi.file;

    tile.press();
    tile.dragTo ({ 40.0f, 0.0f });
    tile.dragTo ({ 200.0f, 30.0f });
    tile.release();

    EXPECT_EQ (tile.providerCalls, 0);
    EXPECT_TRUE (tile.dragged.isEmpty());
}

TEST (DragMidiOutComponent, DragStartsBeyondFivePixels)
{
    struct Case { juce::Point<float> offset; bool starts; };
    const Case cases[] = {
        { { 5.0f, 0.0f }, false },
        { { 3.0f, 4.0f }, false },     // 5 px
        { { 5.4f, 0.0f }, false },     // rounds to 5
        { { 5.5f, 0.0f }, true },      // rounds to 6
        { { 6.0f, 0.0f }, true },
        { { 0.0f, -30.0f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset.toString());
        RecordingTile tile;
        TempMidiFile midi;
        tile.providedFile = midi.file;
        tile.setDragEnabled (true);

        tile.press();
        tile.dragTo (c.offset);
        EXPECT_EQ (tile.providerCalls, c.starts ? 1 : 0);
        EXPECT_EQ (tile.dragged, c.starts ? juce::StringArray (midi.file.getFullPathName())
                                          : juce::StringArray());
    }
}

TEST (DragMidiOutComponent, OneAttemptPerPress)
{
    RecordingTile tile;
    tile.setDragEnabled (true);

    // An empty file: no drag, and the rest of the gesture does not ask again.
    tile.press();
    tile.dragTo ({ 10.0f, 0.0f });
    tile.dragTo ({ 40.0f, 0.0f });
    EXPECT_EQ (tile.providerCalls, 1);
    EXPECT_TRUE (tile.dragged.isEmpty());
    tile.release();

    // A file that does not exist, or a directory: no drag either.
    tile.providedFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cantivo-no-such-file.mid");
    tile.press();
    tile.dragTo ({ 10.0f, 0.0f });
    tile.providedFile = juce::File::getSpecialLocation (juce::File::tempDirectory);
    tile.press();
    tile.dragTo ({ 10.0f, 0.0f });
    EXPECT_EQ (tile.providerCalls, 3);
    EXPECT_TRUE (tile.dragged.isEmpty());

    // A new press tries again, and a file that exists is dragged once.
    TempMidiFile midi;
    tile.providedFile = midi.file;
    tile.press();
    tile.dragTo ({ 10.0f, 0.0f });
    tile.dragTo ({ 20.0f, 0.0f });
    EXPECT_EQ (tile.providerCalls, 4);
    EXPECT_EQ (tile.dragged, juce::StringArray (midi.file.getFullPathName()));

    // Without a provider nothing happens.
    tile.dragFileProvider = nullptr;
    tile.press();
    tile.dragTo ({ 10.0f, 0.0f });
    EXPECT_EQ (tile.dragged.size(), 1);
}

TEST (DragMidiOutComponent, DrawsTheGreenOrGreyPictureAndTheTexts)
{
    const auto& green = corvato::ui::getGreenTileImage();
    const auto& grey = corvato::ui::getGreyTileImage();
    ASSERT_TRUE (green.isValid());
    ASSERT_TRUE (grey.isValid());

    DragMidiOutComponent tile;
    tile.setBounds (0, 0, 451, 110);

    // The picture alone, 446 x 94 at (2.5, 0): what the tile draws below its texts.
    const auto pictureOnly = [] (const juce::Image& picture)
    {
        return render (451, 110, [&] (juce::Graphics& g) { g.drawImage (picture, { 2.5f, 0.0f, 446.0f, 94.0f }); });
    };

    const auto textsOver = [] (const juce::Image& drawn, const juce::Image& picture)
    {
        // Pixels outside the two text boxes are the picture's.
        auto masked = drawn.createCopy();
        auto expected = picture.createCopy();
        juce::Graphics gm (masked), ge (expected);

        for (auto* g : { &gm, &ge })
        {
            g->setColour (juce::Colours::black);
            g->fillRect (0, 12, 451, 28);
            g->fillRect (16, 32, 419, 62);
        }

        return countDifferentPixels (masked, expected);
    };

    const auto off = tile.createComponentSnapshot (tile.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (textsOver (off, pictureOnly (grey)), 0);
    EXPECT_GT (countDifferentPixels (off, pictureOnly (grey)), 50);   // the title and the hint

    tile.setDragEnabled (true);
    const auto on = tile.createComponentSnapshot (tile.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (textsOver (on, pictureOnly (green)), 0);

    // The hint shows only while disabled; enabled, the body is the fixed drag instruction.
    tile.setHintText ("Generate first to create a draggable MIDI file.");
    EXPECT_EQ (countDifferentPixels (tile.createComponentSnapshot (tile.getLocalBounds(), true, 1.0f), on), 0);

    tile.setDragEnabled (false);
    EXPECT_GT (countDifferentPixels (tile.createComponentSnapshot (tile.getLocalBounds(), true, 1.0f), off), 50);
}
