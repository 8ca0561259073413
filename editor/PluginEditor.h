#pragma once

// CorvatoAudioProcessorEditor: the plug-in's window, a fixed 1020 x 454 editor. It owns every panel
// and button, shows the processor's state from one UiSnapshot per change message, forwards each user
// action to one processor operation, runs the open and save dialogs, and follows the chord under the
// host's play position with a 41 ms timer.
//
// The window never touches the processor's data and never takes its lock: every call goes through
// a weak reference, so a window that outlives its processor stays harmless (its buttons and tile
// are disabled, its timer stops, its callbacks do nothing).
//
// Units: pixels. Threads: message thread only (construction, destruction, change messages, timer
// ticks, clicks, dialog results, painting). The one value it reads that the audio thread writes,
// the current chord index, is a single atomic read.

#include "editor/DragMidiOutComponent.h"
#include "editor/ResultPanel.h"
#include "editor/StyleSelector.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CorvatoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::ChangeListener,
                                    public juce::Timer
{
public:
    static constexpr int windowWidth = 1020;
    static constexpr int windowHeight = 454;
    static constexpr int timerIntervalMs = 41;

    explicit CorvatoAudioProcessorEditor (CorvatoAudioProcessor& processor);
    ~CorvatoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Any change message of the processor: refresh the whole window from a fresh snapshot.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Every 41 ms: pass the current chord index to the result panel (stops once the processor is gone).
    void timerCallback() override;

    // What the dialogs do with their result; a window that is gone (empty pointer) ignores it.
    // Open: a file that exists is loaded as the melody. Save: a name ending in ".mid" or ".midi" (any
    // case) is written as it stands, any other name ("mychords", "Song v1.5", "take.txt") with ".mid"
    // added, so no name the user confirms is dropped; a file that already exists under the name
    // written is replaced only once the user confirms it ("Replace file?"), however the name was
    // typed; a write that fails, or a processor that is gone, shows the "Save failed" box with the
    // reason.
    static void handleOpenChooserResult (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window,
                                         const juce::File& chosen);
    static void handleSaveChooserResult (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window,
                                         const juce::File& chosen);

private:
    static void saveResultTo (juce::Component::SafePointer<CorvatoAudioProcessorEditor> window, const juce::File& target);

    void refreshFromProcessor();
    void applyNoFocusPolicy (juce::Component& component);

    void handleSettingsChange (const corvato::HarmonySettings& newSettings);
    void handleOpenClick();
    void handleCaptureClick();
    void handleGenerateClick();
    void handleSaveClick();
    juce::File provideDragExportFile();
    void handleVariantSelection (int index);

    void openMidiFromDisk();
    void saveMidiToDisk();

    juce::WeakReference<CorvatoAudioProcessor> processorRef;
    juce::Label subtitleLabel;
    StyleSelector styleSelector;
    juce::TextButton openButton { "Open MIDI" };
    juce::TextButton captureButton { "MIDI Capture" };
    juce::TextButton generateButton { "Generate" };
    juce::TextButton saveButton { "Save .mid" };
    DragMidiOutComponent dragOut;
    ResultPanel resultPanel;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvatoAudioProcessorEditor)
};
