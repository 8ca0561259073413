#include "editor/PluginEditor.h"

#include "editor/Platform.h"
#include "editor/PngButtonLookAndFeel.h"

namespace
{

const char* const noMelodyHint = "Press MIDI Capture and start playback, or open a MIDI file, to generate chords.";
const char* const noResultHint = "Generate first to create a draggable MIDI file.";

// The file a save dialog's answer is written to: the chosen name as it stands when it ends in ".mid"
// or ".midi" (in any case), else the name with ".mid" added after it, whatever it holds: the
// framework's Linux dialog adds no extension, and a dot in a name ("Song v1.5", "take.txt") says
// nothing about the file the user wants, so "mychords" is saved as "mychords.mid" and "Song v1.5" as
// "Song v1.5.mid" (a name ending in a dot just takes "mid"). An empty File for a cancelled dialog.
juce::File midiSaveTarget (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return {};

    if (chosen.hasFileExtension ("mid;midi"))
        return chosen;

    const auto name = chosen.getFileName();
    return chosen.getSiblingFile (name + (name.endsWithChar ('.') ? "mid" : ".mid"));
}

} // namespace

CorvatoAudioProcessorEditor::CorvatoAudioProcessorEditor (CorvatoAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (&p)
{
    subtitleLabel.setText ("Quantized chord maker with host-synced chord progression tracking",
                           juce::dontSendNotification);
    subtitleLabel.setColour (juce::Label::textColourId, juce::Colour (0xb2ffffff));
    subtitleLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    subtitleLabel.setJustificationType (juce::Justification::centredRight);

    for (auto* button : { &openButton, &captureButton, &generateButton, &saveButton })
        button->setLookAndFeel (&corvato::ui::getPngButtonLookAndFeel());

    dragOut.setDragEnabled (false);
    dragOut.setHintText (noMelodyHint);

    for (auto* child : std::initializer_list<juce::Component*> { &subtitleLabel, &styleSelector,
                                                                 &openButton, &captureButton,
                                                                 &generateButton, &saveButton,
                                                                 &dragOut, &resultPanel })
        addAndMakeVisible (child);

    // No part of the window takes the keyboard focus away from the host; the labels keep their
    // default, which takes none.
    applyNoFocusPolicy (*this);

    styleSelector.onSettingsChanged = [this] (const corvato::HarmonySettings& s) { handleSettingsChange (s); };
    openButton.onClick = [this] { handleOpenClick(); };
    captureButton.onClick = [this] { handleCaptureClick(); };
    generateButton.onClick = [this] { handleGenerateClick(); };
    saveButton.onClick = [this] { handleSaveClick(); };
    dragOut.dragFileProvider = [this] { return provideDragExportFile(); };
    resultPanel.onVariantSelected = [this] (int index) { handleVariantSelection (index); };

    if (auto* liveProcessor = processorRef.get())
        liveProcessor->addChangeListener (this);

    setSize (windowWidth, windowHeight);
    refreshFromProcessor();
    startTimer (timerIntervalMs);
}

CorvatoAudioProcessorEditor::~CorvatoAudioProcessorEditor()
{
    stopTimer();
    fileChooser.reset();

    styleSelector.onSettingsChanged = nullptr;
    openButton.onClick = nullptr;
    captureButton.onClick = nullptr;
    generateButton.onClick = nullptr;
    saveButton.onClick = nullptr;
    dragOut.dragFileProvider = nullptr;
    resultPanel.onVariantSelected = nullptr;

    for (auto* button : { &openButton, &captureButton, &generateButton, &saveButton })
        button->setLookAndFeel (nullptr);

    if (auto* liveProcessor = processorRef.get())
        liveProcessor->removeChangeListener (this);
}

void CorvatoAudioProcessorEditor::applyNoFocusPolicy (juce::Component& component)
{
    if (dynamic_cast<juce::Label*> (&component) == nullptr)
    {
        component.setWantsKeyboardFocus (false);
        component.setMouseClickGrabsKeyboardFocus (false);
    }

    for (auto* child : component.getChildren())
        applyNoFocusPolicy (*child);
}

//==================================================================================================
void CorvatoAudioProcessorEditor::refreshFromProcessor()
{
    auto* liveProcessor = processorRef.get();

    if (liveProcessor == nullptr)
    {
        for (auto* button : { &openButton, &captureButton, &generateButton, &saveButton })
            button->setEnabled (false);

        dragOut.setDragEnabled (false);
        return;
    }

    const auto snapshot = liveProcessor->getUiSnapshot();

    styleSelector.setSettings (snapshot.settings);
    styleSelector.setStatusTexts (snapshot.loadedText, snapshot.statusText);
    resultPanel.setVariants (snapshot.variantLabels, snapshot.selectedVariant);
    resultPanel.setChords (snapshot.chords, snapshot.currentChordIndex);

    openButton.setEnabled (! snapshot.generating);
    captureButton.setEnabled (! snapshot.generating);
    captureButton.setButtonText (snapshot.captureArmed ? "Stop Capture" : "MIDI Capture");
    generateButton.setEnabled (snapshot.melodyLoaded && ! snapshot.generating);

    const auto canExport = snapshot.hasResult && ! snapshot.generating;
    saveButton.setEnabled (canExport);
    dragOut.setDragEnabled (canExport);
    dragOut.setHintText (snapshot.melodyLoaded ? noResultHint : noMelodyHint);
}

void CorvatoAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromProcessor();
}

void CorvatoAudioProcessorEditor::timerCallback()
{
    auto* liveProcessor = processorRef.get();

    if (liveProcessor == nullptr)
    {
        stopTimer();
        return;
    }

    resultPanel.setCurrentChordIndex (liveProcessor->getCurrentChordIndex());
}

//==================================================================================================
void CorvatoAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    subtitleLabel.setBounds (w - 430, 58, 400, 18);

    // Content area: 24 px in from the sides, 20 px from top and bottom.
    const auto width = juce::jmax (0, w - 48);
    const auto height = juce::jmax (0, h - 40);

    // An empty top band (the background's title), the middle row, the bottom row.
    const auto top = juce::jmin (height, 64);
    const auto y1 = 20 + top;
    const auto middle = juce::jmin (height - top, 156);
    const auto bottom = height - top - middle;

    const auto left = juce::jmin (width, width / 2 - 7);
    const auto gap = juce::jmin (width - left, 14);

    // The left column, less 14 px at the sides and 10 px at top and bottom.
    const auto innerX = 38;
    const auto innerY = y1 + 10;
    const auto innerWidth = juce::jmax (0, left - 28);
    const auto innerHeight = juce::jmax (0, middle - 20);

    // The four command buttons in a run of at most 461 px, centred in the column.
    const auto buttonHeight = juce::jmin (innerHeight, 44);
    auto run = juce::jmin (innerWidth, 461);
    auto x = innerX + juce::jmax (0, (innerWidth - 461) / 2);
    juce::TextButton* const buttons[] = { &openButton, &captureButton, &generateButton, &saveButton };

    for (int i = 0; i < 4; ++i)
    {
        const auto buttonWidth = juce::jmin (run, 113);
        buttons[i]->setBounds (x, innerY, buttonWidth, buttonHeight);
        x += buttonWidth;
        run -= buttonWidth;

        if (i < 3)
        {
            const auto buttonGap = juce::jmin (run, 3);
            x += buttonGap;
            run -= buttonGap;
        }
    }

    // The tile starts 8 px above the space under the buttons and ends 8 px below the middle row.
    const auto tileGap = juce::jmin (innerHeight - buttonHeight, 8);
    dragOut.setBounds (innerX, innerY + buttonHeight + tileGap - 8, innerWidth,
                       innerHeight - buttonHeight - tileGap + 26);

    styleSelector.setBounds (24 + left + gap, y1, width - left - gap, middle);

    const auto panelGap = juce::jmin (bottom, 10);
    resultPanel.setBounds (24, y1 + middle + panelGap, width, bottom - panelGap);
}

void CorvatoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const auto& background = corvato::ui::getBackgroundImage();

    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
}

//==================================================================================================
void CorvatoAudioProcessorEditor::handleSettingsChange (const corvato::HarmonySettings& newSettings)
{
    if (auto* liveProcessor = processorRef.get())
        liveProcessor->updateSettings (newSettings);
}

void CorvatoAudioProcessorEditor::handleOpenClick()
{
    openMidiFromDisk();
}

void CorvatoAudioProcessorEditor::handleCaptureClick()
{
    if (auto* liveProcessor = processorRef.get())
        liveProcessor->toggleCapture();
}

void CorvatoAudioProcessorEditor::handleGenerateClick()
{
    if (auto* liveProcessor = processorRef.get())
        liveProcessor->generateHarmonyAsync();
}

void CorvatoAudioProcessorEditor::handleSaveClick()
{
    saveMidiToDisk();
}

juce::File CorvatoAudioProcessorEditor::provideDragExportFile()
{
    if (auto* liveProcessor = processorRef.get())
        return liveProcessor->prepareDragExportFile();

    return {};
}

void CorvatoAudioProcessorEditor::handleVariantSelection (int index)
{
    if (auto* liveProcessor = processorRef.get())
        liveProcessor->selectVariant (index);
}

//==================================================================================================
void CorvatoAudioProcessorEditor::openMidiFromDisk()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Open MIDI",
                                                       corvato::platform::getDialogStartFolder(),
                                                       "*.mid;*.midi", true);

    juce::Component::SafePointer<CorvatoAudioProcessorEditor> window (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [window] (const juce::FileChooser& chooser)
                              {
                                  handleOpenChooserResult (window, chooser.getResult());
                              });
}

void CorvatoAudioProcessorEditor::saveMidiToDisk()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        "Save generated MIDI",
        corvato::platform::getDialogStartFolder().getChildFile ("Cantivo Result.mid"),
        "*.mid", true);

    juce::Component::SafePointer<CorvatoAudioProcessorEditor> window (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [window] (const juce::FileChooser& chooser)
                              {
                                  handleSaveChooserResult (window, chooser.getResult());
                              });
}

void CorvatoAudioProcessorEditor::handleOpenChooserResult (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window,
                                                           const juce::File& chosen)
{
    if (window == nullptr)
        return;

    if (chosen.getFullPathName().isEmpty() || ! chosen.existsAsFile())
        return;

    if (auto* liveProcessor = window->processorRef.get())
        liveProcessor->loadMelodyFile (chosen);
}

void CorvatoAudioProcessorEditor::handleSaveChooserResult (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window,
                                                           const juce::File& chosenInDialog)
{
    if (window == nullptr)
        return;

    const auto chosen = midiSaveTarget (chosenInDialog);

    if (chosen == juce::File())
        return;

    // The dialog is opened without its own overwrite warning (it would ask about the typed name, not
    // the one with ".mid" added), so the window asks before any existing file is replaced, whether
    // the user typed the extension or not. A folder of that name is no file to replace: the export
    // refuses it with its own text.
    if (chosen.existsAsFile())
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace file?",
                                            chosen.getFileName() + " already exists. Do you want to replace it?",
                                            "Replace", "Cancel", window.getComponent(),
                                            juce::ModalCallbackFunction::create ([window, chosen] (int result)
                                            {
                                                if (result == 1)
                                                    saveResultTo (window, chosen);
                                            }));
        return;
    }

    saveResultTo (window, chosen);
}

void CorvatoAudioProcessorEditor::saveResultTo (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window,
                                                const juce::File& target)
{
    if (window == nullptr)
        return;

    juce::String error;

    if (auto* liveProcessor = window->processorRef.get())
        liveProcessor->exportMidiToFile (target, error);
    else
        error = "The plugin instance is closing.";

    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save failed", error, "OK");
}
