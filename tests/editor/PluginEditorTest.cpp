// The plug-in window with a real processor: size, children and layout, how the buttons, the tile
// and the panels follow the processor's snapshot, chord tracking, the dialogs' result handlers, a
// processor that is gone, and a screenshot of the window.

#include "editor/Platform.h"
#include "editor/PluginEditor.h"
#include "editor/PngButtonLookAndFeel.h"
#include "tests/editor/ImageCompare.h"
#include "tests/editor/SnapshotFolder.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>

using cantivo_test::FakePlayHead;
using cantivo_test::pumpMessages;

namespace
{

// The window's children in z-order, found as the window added them.
struct EditorChildren
{
    juce::Label* subtitle = nullptr;
    StyleSelector* styleSelector = nullptr;
    juce::TextButton* open = nullptr;
    juce::TextButton* capture = nullptr;
    juce::TextButton* generate = nullptr;
    juce::TextButton* save = nullptr;
    DragMidiOutComponent* dragOut = nullptr;
    ResultPanel* resultPanel = nullptr;

    explicit EditorChildren (juce::Component& editor)
    {
        const auto& children = editor.getChildren();

        if (children.size() != 8)
            return;

        subtitle = dynamic_cast<juce::Label*> (children[0]);
        styleSelector = dynamic_cast<StyleSelector*> (children[1]);
        open = dynamic_cast<juce::TextButton*> (children[2]);
        capture = dynamic_cast<juce::TextButton*> (children[3]);
        generate = dynamic_cast<juce::TextButton*> (children[4]);
        save = dynamic_cast<juce::TextButton*> (children[5]);
        dragOut = dynamic_cast<DragMidiOutComponent*> (children[6]);
        resultPanel = dynamic_cast<ResultPanel*> (children[7]);
    }

    bool complete() const
    {
        return subtitle != nullptr && styleSelector != nullptr && open != nullptr && capture != nullptr
            && generate != nullptr && save != nullptr && dragOut != nullptr && resultPanel != nullptr;
    }
};

// A melody of `bars` bars of 4/4 at 120 bpm in C major, written as a standard MIDI file.
juce::File writeMelodyFile (const juce::File& file, int bars)
{
    juce::MidiMessageSequence meta, notes;
    meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));

    const int pattern[] = { 60, 64, 67, 64, 65, 69, 72, 69, 67, 71, 74, 71, 72, 67, 64, 60 };
    const int tpq = 960;

    for (int beat = 0; beat < bars * 4; ++beat)
    {
        const auto pitch = pattern[beat % 16];
        notes.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 96), beat * tpq);
        notes.addEvent (juce::MidiMessage::noteOff (1, pitch), beat * tpq + tpq - 60);
    }

    notes.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (tpq);
    midi.addTrack (meta);
    midi.addTrack (notes);

    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

// Delivers messages until the processor has no generation running (at most 120 s).
bool waitForGeneration (CorvatoAudioProcessor& processor)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pumpMessages();

        if (! processor.getUiSnapshot().generating)
        {
            pumpMessages();
            return true;
        }

        juce::Thread::sleep (5);
    }

    return false;
}

// One audio block with the host at the given position (playing or not).
void playBlockAt (CorvatoAudioProcessor& processor, FakePlayHead& playHead, double ppq, bool playing)
{
    playHead.ppq = ppq;
    playHead.playing = playing;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

void refresh (CorvatoAudioProcessorEditor& editor)
{
    static_cast<juce::ChangeListener&> (editor).changeListenerCallback (nullptr);
}

void tick (CorvatoAudioProcessorEditor& editor)
{
    static_cast<juce::Timer&> (editor).timerCallback();
}

// The alert windows on the desktop with this title.
juce::Array<juce::AlertWindow*> alertWindowsTitled (const juce::String& title)
{
    juce::Array<juce::AlertWindow*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->getName() == title)
                found.add (alert);

    return found;
}

void closeAlertWindows()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            alert->exitModalState (0);

    pumpMessages();
}

// Message boxes need a display; ctest runs these tests with one (tests/with-display.sh).
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

const juce::String noMelodyHint = "Press MIDI Capture and start playback, or open a MIDI file, to generate chords.";
const juce::String noResultHint = "Generate first to create a draggable MIDI file.";

class EditorTest : public ::testing::Test
{
protected:
    // One folder per test process: ctest runs the tests in parallel.
    juce::File workDir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("cantivo-editor-test-" + juce::Uuid().toString());
    std::unique_ptr<CorvatoAudioProcessor> processor = std::make_unique<CorvatoAudioProcessor>();
    FakePlayHead playHead;

    void SetUp() override
    {
        workDir.createDirectory();
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        closeAlertWindows();
        processor.reset();
        workDir.deleteRecursively();
    }

    // Loads a melody; the import starts a generation, which this waits for.
    void loadAndGenerate (int bars)
    {
        ASSERT_TRUE (processor->loadMelodyFile (writeMelodyFile (workDir.getChildFile ("melody.mid"), bars)));
        ASSERT_TRUE (waitForGeneration (*processor));
        ASSERT_TRUE (processor->getUiSnapshot().hasResult) << processor->getUiSnapshot().statusText;
    }
};

} // namespace

TEST_F (EditorTest, OpensAtItsFixedSizeWithTheChildrenPlaced)
{
    CorvatoAudioProcessorEditor editor (*processor);
    EXPECT_EQ (editor.getWidth(), 1020);
    EXPECT_EQ (editor.getHeight(), 454);
    EXPECT_FALSE (editor.isResizable());

    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    for (auto* child : editor.getChildren())
        EXPECT_TRUE (child->isVisible());

    EXPECT_EQ (c.subtitle->getText(), "Quantized chord maker with host-synced chord progression tracking");
    EXPECT_EQ (c.subtitle->findColour (juce::Label::textColourId), juce::Colour (0xb2ffffff));
    EXPECT_EQ (c.subtitle->getJustificationType(), juce::Justification::centredRight);

    EXPECT_EQ (c.subtitle->getBounds(), juce::Rectangle<int> (590, 58, 400, 18));
    EXPECT_EQ (c.open->getBounds(), juce::Rectangle<int> (38, 94, 113, 44));
    EXPECT_EQ (c.capture->getBounds(), juce::Rectangle<int> (154, 94, 113, 44));
    EXPECT_EQ (c.generate->getBounds(), juce::Rectangle<int> (270, 94, 113, 44));
    EXPECT_EQ (c.save->getBounds(), juce::Rectangle<int> (386, 94, 103, 44));
    EXPECT_EQ (c.dragOut->getBounds(), juce::Rectangle<int> (38, 138, 451, 110));
    EXPECT_EQ (c.styleSelector->getBounds(), juce::Rectangle<int> (517, 84, 479, 156));
    EXPECT_EQ (c.resultPanel->getBounds(), juce::Rectangle<int> (24, 250, 972, 184));

    EXPECT_EQ (c.open->getButtonText(), "Open MIDI");
    EXPECT_EQ (c.capture->getButtonText(), "MIDI Capture");
    EXPECT_EQ (c.generate->getButtonText(), "Generate");
    EXPECT_EQ (c.save->getButtonText(), "Save .mid");

    for (auto* button : { c.open, c.capture, c.generate, c.save })
        EXPECT_EQ (&button->getLookAndFeel(), &corvato::ui::getPngButtonLookAndFeel());

    // Nothing in the window takes the keyboard focus.
    std::function<void (juce::Component&)> checkFocus = [&] (juce::Component& component)
    {
        if (dynamic_cast<juce::Label*> (&component) == nullptr)
        {
            EXPECT_FALSE (component.getWantsKeyboardFocus()) << component.getName();
            EXPECT_FALSE (component.getMouseClickGrabsKeyboardFocus()) << component.getName();
        }

        for (auto* child : component.getChildren())
            checkFocus (*child);
    };
    checkFocus (editor);
}

TEST_F (EditorTest, LayoutRulesHoldAtOtherSizes)
{
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    // Wider: the button run stays 461 px and is centred in the left column.
    editor.setSize (1400, 600);
    EXPECT_EQ (c.subtitle->getBounds(), juce::Rectangle<int> (970, 58, 400, 18));
    EXPECT_EQ (c.open->getBounds(), juce::Rectangle<int> (38 + (641 - 461) / 2, 94, 113, 44));
    EXPECT_EQ (c.save->getBounds().getRight(), 38 + (641 - 461) / 2 + 461);
    EXPECT_EQ (c.dragOut->getBounds(), juce::Rectangle<int> (38, 138, 641, 110));
    EXPECT_EQ (c.styleSelector->getBounds(), juce::Rectangle<int> (707, 84, 669, 156));
    EXPECT_EQ (c.resultPanel->getBounds(), juce::Rectangle<int> (24, 250, 1352, 330));

    // Tiny: nothing gets a negative size.
    editor.setSize (60, 50);

    for (auto* child : editor.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (EditorTest, FreshProcessorLeavesOnlyOpenAndCapture)
{
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    EXPECT_TRUE (c.open->isEnabled());
    EXPECT_TRUE (c.capture->isEnabled());
    EXPECT_FALSE (c.generate->isEnabled());
    EXPECT_FALSE (c.save->isEnabled());
    EXPECT_FALSE (c.dragOut->isDragEnabled());
    EXPECT_EQ (c.dragOut->getHintText(), noMelodyHint);
    EXPECT_EQ (c.styleSelector->getLoadedLabel().getText(), "Loaded: none");
    EXPECT_FALSE (c.styleSelector->getStatusLabel().isVisible());
    EXPECT_FALSE (c.resultPanel->getVariantButton (0).isVisible());
    EXPECT_EQ (c.resultPanel->getStrip().getNumChords(), 0);
}

TEST_F (EditorTest, ButtonsFollowGenerationAndResult)
{
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    // The import starts a generation: while it runs everything is disabled.
    ASSERT_TRUE (processor->loadMelodyFile (writeMelodyFile (workDir.getChildFile ("melody.mid"), 8)));
    ASSERT_TRUE (processor->getUiSnapshot().generating);
    refresh (editor);

    for (auto* button : { c.open, c.capture, c.generate, c.save })
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();

    EXPECT_FALSE (c.dragOut->isDragEnabled());
    EXPECT_EQ (c.dragOut->getHintText(), noResultHint);
    EXPECT_EQ (c.styleSelector->getLoadedLabel().getText(), "Loaded: melody.mid");
    EXPECT_EQ (c.styleSelector->getStatusLabel().getText(), "Generating harmony on a background thread...");
    EXPECT_TRUE (c.styleSelector->getStatusLabel().isVisible());

    // The finished request reaches the window through the processor's change message.
    ASSERT_TRUE (waitForGeneration (*processor));
    const auto snapshot = processor->getUiSnapshot();
    ASSERT_TRUE (snapshot.hasResult) << snapshot.statusText;

    for (auto* button : { c.open, c.capture, c.generate, c.save })
        EXPECT_TRUE (button->isEnabled()) << button->getButtonText();

    EXPECT_TRUE (c.dragOut->isDragEnabled());
    EXPECT_EQ (c.resultPanel->getStrip().getNumChords(), (int) snapshot.chords.size());
    ASSERT_FALSE (snapshot.variantLabels.isEmpty());

    for (int i = 0; i < 4; ++i)
    {
        auto& button = c.resultPanel->getVariantButton (i);
        EXPECT_EQ (button.isVisible(), i < snapshot.variantLabels.size());

        if (i < snapshot.variantLabels.size())
        {
            EXPECT_EQ (button.getButtonText(), "MIDI-" + juce::String (i + 1));
            EXPECT_EQ (button.getToggleState(), i == 0);
        }
    }

    // A melody without a result (a failed import leaves none at all): the generate button alone.
    processor->loadMelodyFile (workDir.getChildFile ("missing.mid"));
    pumpMessages();
    EXPECT_FALSE (c.generate->isEnabled());
    EXPECT_FALSE (c.save->isEnabled());
    EXPECT_EQ (c.dragOut->getHintText(), noMelodyHint);
}

TEST_F (EditorTest, CaptureButtonShowsTheArmedState)
{
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    c.capture->triggerClick();
    pumpMessages();
    ASSERT_TRUE (processor->getUiSnapshot().captureArmed);
    EXPECT_EQ (c.capture->getButtonText(), "Stop Capture");
    EXPECT_TRUE (c.capture->isEnabled());
    EXPECT_EQ (c.styleSelector->getLoadedLabel().getText(), "Loaded: waiting for MIDI capture");

    c.capture->triggerClick();
    pumpMessages();
    EXPECT_FALSE (processor->getUiSnapshot().captureArmed);
    EXPECT_EQ (c.capture->getButtonText(), "MIDI Capture");
}

TEST_F (EditorTest, ClicksReachTheProcessor)
{
    loadAndGenerate (8);
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    // A style click hands the settings over.
    ASSERT_EQ (processor->getUiSnapshot().settings.style, "Epic / Trailer");
    c.styleSelector->getBasicButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (processor->getUiSnapshot().settings.style, "Pop");
    EXPECT_TRUE (c.styleSelector->getBasicButton().getToggleState());

    // A variant click selects it, when there is a second one.
    if (processor->getUiSnapshot().variantLabels.size() > 1)
    {
        c.resultPanel->getVariantButton (1).triggerClick();
        pumpMessages();
        EXPECT_EQ (processor->getUiSnapshot().selectedVariant, 1);
        EXPECT_TRUE (c.resultPanel->getVariantButton (1).getToggleState());
        EXPECT_FALSE (c.resultPanel->getVariantButton (0).getToggleState());
    }

    // Generate starts a new request.
    c.generate->triggerClick();
    pumpMessages();
    EXPECT_TRUE (processor->getUiSnapshot().generating || processor->getUiSnapshot().hasResult);
    ASSERT_TRUE (waitForGeneration (*processor));

    // The tile's provider writes the drag file.
    ASSERT_TRUE (c.dragOut->dragFileProvider != nullptr);
    const auto dragFile = c.dragOut->dragFileProvider();
    EXPECT_TRUE (dragFile.existsAsFile()) << dragFile.getFullPathName();
    EXPECT_EQ (dragFile.getFileExtension(), ".mid");
}

TEST_F (EditorTest, ChordStripFollowsTheCurrentChord)
{
    loadAndGenerate (24);
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    const auto chords = processor->getUiSnapshot().chords;
    ASSERT_GE (chords.size(), 12u);
    auto& strip = c.resultPanel->getStrip();
    auto& viewport = c.resultPanel->getViewport();
    EXPECT_EQ (strip.getHighlightIndex(), -1);

    // The host plays inside the second chord: the next tick highlights it.
    playBlockAt (*processor, playHead, chords[1].start + 0.01, true);
    ASSERT_EQ (processor->getCurrentChordIndex(), 1);
    tick (editor);
    EXPECT_EQ (strip.getHighlightIndex(), 1);
    EXPECT_EQ (c.resultPanel->getCurrentChordIndex(), 1);
    EXPECT_EQ (viewport.getViewPositionX(), 0);

    // The last chord lies outside the view: the strip scrolls to it.
    const auto last = (int) chords.size() - 1;
    playBlockAt (*processor, playHead, chords.back().start + 0.01, true);
    ASSERT_EQ (processor->getCurrentChordIndex(), last);
    tick (editor);
    EXPECT_EQ (strip.getHighlightIndex(), last);
    EXPECT_GT (viewport.getViewPositionX(), 0);
    EXPECT_TRUE (viewport.getViewArea().contains (strip.getCellBounds (last)));

    // The host stops: no chord.
    playBlockAt (*processor, playHead, chords.back().start + 0.01, false);
    tick (editor);
    EXPECT_EQ (strip.getHighlightIndex(), -1);
    EXPECT_TRUE (editor.isTimerRunning());
}

TEST_F (EditorTest, EveryNameTheUserConfirmsIsSavedAsAMidiFile)
{
    loadAndGenerate (8);
    CorvatoAudioProcessorEditor editor (*processor);
    const juce::Component::SafePointer<CorvatoAudioProcessorEditor> window (&editor);

    // The name the dialog gives, and the file written: ".mid" and ".midi" stand as typed, any other
    // name (a dot in it or not) gets ".mid" added.
    struct Case { const char* name; const char* written; };
    const Case cases[] = {
        { "result.mid", "result.mid" },
        { "RESULT2.MID", "RESULT2.MID" },
        { "take.midi", "take.midi" },
        { "Take2.MIDI", "Take2.MIDI" },
        { "mychords", "mychords.mid" },
        { "My Chords", "My Chords.mid" },
        { "Song v1.5", "Song v1.5.mid" },
        { "result.txt", "result.txt.mid" },
        { "notes.mid.txt", "notes.mid.txt.mid" },
        { "ends with a dot.", "ends with a dot.mid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorvatoAudioProcessorEditor::handleSaveChooserResult (window, workDir.getChildFile (c.name));

        const auto target = workDir.getChildFile (c.written);
        ASSERT_TRUE (target.existsAsFile());
        juce::FileInputStream in (target);
        juce::MidiFile midi;
        EXPECT_TRUE (midi.readFrom (in));
        EXPECT_GE (midi.getNumTracks(), 2);
    }

    // Nothing else was written: one file per name, and the melody.
    EXPECT_EQ (workDir.getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases) + 1);

    // A cancelled dialog, and a result for a window that is gone, do nothing.
    CorvatoAudioProcessorEditor::handleSaveChooserResult (window, juce::File());
    CorvatoAudioProcessorEditor::handleSaveChooserResult (nullptr, workDir.getChildFile ("gone.mid"));
    EXPECT_FALSE (workDir.getChildFile ("gone.mid").exists());

    pumpMessages();
    EXPECT_TRUE (alertWindowsTitled ("Save failed").isEmpty());
}

TEST_F (EditorTest, ASaveNeverReplacesAFileUnasked)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display for the message box: run through ctest or tests/with-display.sh";

    loadAndGenerate (8);
    CorvatoAudioProcessorEditor editor (*processor);

    const auto contentsOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    };

    // Bytes no export writes, with a zero byte and a line break among them.
    const char oldBytes[] = { 'o', 'l', 'd', 0, '\n', '\xff', 'M', 'T', 'h', 'd' };
    const juce::MemoryBlock old (oldBytes, sizeof (oldBytes));

    // The dialog itself never asks: the name typed with its ".mid", or without it (the window adds
    // it), both reach an existing file.
    struct Case { const char* typed; const char* existing; };
    const Case cases[] = {
        { "mychords", "mychords.mid" },
        { "mychords.mid", "mychords.mid" },
        { "MyChords.MID", "MyChords.MID" },
        { "Song v1.5", "Song v1.5.mid" },
        { "take.midi", "take.midi" },
    };

    for (const auto& c : cases)
    {
        const auto existing = workDir.getChildFile (c.existing);

        for (const int answer : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (c.typed) + (answer == 1 ? ", replace" : ", cancel"));
            ASSERT_TRUE (existing.replaceWithData (old.getData(), old.getSize()));
            CorvatoAudioProcessorEditor::handleSaveChooserResult (&editor, workDir.getChildFile (c.typed));
            pumpMessages();

            EXPECT_EQ (contentsOf (existing), old) << "replaced before the user answered";

            const auto asks = alertWindowsTitled ("Replace file?");
            ASSERT_EQ (asks.size(), 1);
            EXPECT_EQ (asks.getFirst()->getDescription(),
                       "Replace file?. " + juce::String (c.existing) + " already exists. Do you want to replace it?");
            asks.getFirst()->exitModalState (answer);
            pumpMessages();
            EXPECT_TRUE (alertWindowsTitled ("Replace file?").isEmpty());

            const auto bytes = contentsOf (existing);

            if (answer == 1)
            {
                juce::MemoryInputStream in (bytes, false);
                juce::MidiFile midi;
                EXPECT_TRUE (midi.readFrom (in));
                EXPECT_GE (midi.getNumTracks(), 2);
            }
            else
            {
                EXPECT_EQ (bytes, old);
            }
        }
    }

    // A name that names no file yet is written at once.
    const auto fresh = workDir.getChildFile ("fresh.mid");
    CorvatoAudioProcessorEditor::handleSaveChooserResult (&editor, fresh);
    pumpMessages();
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_TRUE (alertWindowsTitled ("Replace file?").isEmpty());
}

TEST_F (EditorTest, SaveFailureShowsTheWritersText)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display for the message box: run through ctest or tests/with-display.sh";

    loadAndGenerate (8);
    CorvatoAudioProcessorEditor editor (*processor);

    // A target below a plain file cannot be written; nor can a name the dialog accepts (255 bytes)
    // once ".mid" is added to it.
    const auto blocker = workDir.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto longName = juce::String::repeatedString ("x", 251) + ".txt";

    struct Case { juce::File chosen; juce::File written; };
    const Case cases[] = {
        { blocker.getChildFile ("result.mid"), blocker.getChildFile ("result.mid") },
        { workDir.getChildFile (longName), workDir.getChildFile (longName + ".mid") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFileName());
        CorvatoAudioProcessorEditor::handleSaveChooserResult (&editor, c.chosen);
        pumpMessages();

        juce::String expected;
        EXPECT_FALSE (processor->exportMidiToFile (c.written, expected));
        ASSERT_TRUE (expected.isNotEmpty());

        const auto alerts = alertWindowsTitled ("Save failed");
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_EQ (alerts[0]->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alerts[0]->getNumButtons(), 1);
        EXPECT_EQ (alerts[0]->getDescription(), "Save failed. " + expected);
        closeAlertWindows();
    }
}

TEST_F (EditorTest, OpenResultLoadsOnlyAnExistingFile)
{
    CorvatoAudioProcessorEditor editor (*processor);
    const juce::Component::SafePointer<CorvatoAudioProcessorEditor> window (&editor);

    CorvatoAudioProcessorEditor::handleOpenChooserResult (window, workDir.getChildFile ("missing.mid"));
    CorvatoAudioProcessorEditor::handleOpenChooserResult (window, workDir);
    CorvatoAudioProcessorEditor::handleOpenChooserResult (window, juce::File());
    EXPECT_FALSE (processor->getUiSnapshot().melodyLoaded);

    const auto melody = writeMelodyFile (workDir.getChildFile ("tune.mid"), 4);
    CorvatoAudioProcessorEditor::handleOpenChooserResult (nullptr, melody);
    EXPECT_FALSE (processor->getUiSnapshot().melodyLoaded);

    CorvatoAudioProcessorEditor::handleOpenChooserResult (window, melody);
    EXPECT_TRUE (processor->getUiSnapshot().melodyLoaded);
    EXPECT_TRUE (waitForGeneration (*processor));
}

TEST_F (EditorTest, DialogsStartInDocumentsWhenItExistsElseAtHome)
{
    // A home folder of the test's own for a while (the framework finds both folders from HOME).
    struct ScopedHome
    {
        const juce::String saved = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        explicit ScopedHome (const juce::File& home) { ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1); }
        ~ScopedHome() { ::setenv ("HOME", saved.toRawUTF8(), 1); }
    };

    const auto home = workDir.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const ScopedHome scopedHome (home);
    const auto documents = home.getChildFile ("Documents");

    // No Documents folder: the home folder, not a path that does not exist.
    EXPECT_EQ (corvato::platform::getDialogStartFolder(), home);

    // A plain file of that name is no folder to start in.
    ASSERT_TRUE (documents.replaceWithText ("not a folder"));
    EXPECT_EQ (corvato::platform::getDialogStartFolder(), home);

    ASSERT_TRUE (documents.deleteFile() && documents.createDirectory());
    EXPECT_EQ (corvato::platform::getDialogStartFolder(), documents);

    // The desktop's own name for the documents folder counts when it exists.
    const auto papers = home.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory());
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ (corvato::platform::getDialogStartFolder(), papers);
}

TEST (EditorWithoutProcessor, StaysHarmlessOnceTheProcessorIsGone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display for the message box: run through ctest or tests/with-display.sh";

    auto processor = std::make_unique<CorvatoAudioProcessor>();

    {
        CorvatoAudioProcessorEditor editor (*processor);
        EditorChildren c (editor);
        ASSERT_TRUE (c.complete());
        ASSERT_TRUE (c.open->isEnabled());

        // The processor shuts down as its destructor begins: the window's weak reference now
        // yields nothing, while the object itself is still there for the window's base to let go
        // of (a host deletes the window first).
        processor->shutDown();

        refresh (editor);

        for (auto* button : { c.open, c.capture, c.generate, c.save })
            EXPECT_FALSE (button->isEnabled()) << button->getButtonText();

        EXPECT_FALSE (c.dragOut->isDragEnabled());
        EXPECT_EQ (c.dragOut->dragFileProvider(), juce::File());

        // The timer stops itself on its next tick.
        EXPECT_TRUE (editor.isTimerRunning());
        tick (editor);
        EXPECT_FALSE (editor.isTimerRunning());

        // The style panel and the variant buttons do nothing.
        c.styleSelector->getBasicButton().triggerClick();
        c.resultPanel->getVariantButton (0).triggerClick();
        pumpMessages();
        EXPECT_EQ (processor->getUiSnapshot().settings.style, "Epic / Trailer");

        // Saving ends in the "Save failed" box with the closing text.
        const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("cantivo-closing-" + juce::Uuid().toString() + ".mid");
        CorvatoAudioProcessorEditor::handleSaveChooserResult (&editor, target);
        EXPECT_FALSE (target.exists());
        pumpMessages();
        const auto alerts = alertWindowsTitled ("Save failed");
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_EQ (alerts[0]->getDescription(), "Save failed. The plugin instance is closing.");
        closeAlertWindows();
    }

    // The window is gone first, then the processor, as a host deletes them.
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    processor.reset();
}

namespace
{

// Draws the window as it shows and writes the picture to the snapshot folder for a look.
juce::Image takeScreenshot (CorvatoAudioProcessorEditor& editor, const juce::String& fileName)
{
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = panel_test::snapshotFolder().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out))
        std::cout << "[ screenshot ] " << file.getFullPathName() << std::endl;

    return shot;
}

} // namespace

TEST_F (EditorTest, ScreenshotShowsTheSkinnedWindow)
{
    {
        CorvatoAudioProcessorEditor empty (*processor);
        const auto shot = takeScreenshot (empty, "cantivo-editor-empty.png");
        EXPECT_EQ (shot.getWidth(), 1020);
    }

    loadAndGenerate (24);
    CorvatoAudioProcessorEditor editor (*processor);
    EditorChildren c (editor);
    ASSERT_TRUE (c.complete());

    playBlockAt (*processor, playHead, processor->getUiSnapshot().chords[2].start + 0.01, true);
    tick (editor);

    const auto shot = takeScreenshot (editor, "cantivo-editor.png");
    ASSERT_EQ (shot.getWidth(), 1020);
    ASSERT_EQ (shot.getHeight(), 454);

    // The background fills the window: a pixel in the empty top band is the picture's, not black.
    const auto& background = corvato::ui::getBackgroundImage();
    ASSERT_TRUE (background.isValid());
    const auto scaledBackground = cantivo_editor_test::render (1020, 454, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        g.drawImage (background, { 0.0f, 0.0f, 1020.0f, 454.0f });
    });
    EXPECT_EQ (shot.getPixelAt (10, 10).getARGB(), scaledBackground.getPixelAt (10, 10).getARGB());

    // The buttons are drawn with their face pictures: each button's area differs from the background.
    for (auto* button : { c.open, c.capture, c.generate, c.save })
    {
        const auto area = button->getBounds();
        EXPECT_GT (cantivo_editor_test::countDifferentPixels (shot.getClippedImage (area),
                                                              scaledBackground.getClippedImage (area)),
                   area.getWidth() * area.getHeight() / 2)
            << button->getButtonText();
    }
}
