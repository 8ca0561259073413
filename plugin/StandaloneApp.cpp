// The Standalone app: the framework's own app and window, with one change in the window's options
// menu. The framework's "Load a saved state..." reads whatever file is chosen, whole, on the message
// thread: a named pipe holds the app until something writes to it, a file of gigabytes is read into
// memory and then dropped without a word, and /dev/zero never ends. Here that entry hands the chosen
// file to corvato::loadChosenStateFile, which remembers it as the framework does and loads it through
// loadStateFile, refusing anything but a regular file no longer than a state at once; the window
// shows the refusal's text in the "Error whilst loading" box it returns. The menu's other entries,
// the window and the app are the framework's, unchanged.
//
// Threads: message thread only (the app, the window, the menu and the dialogs).

// This target builds the framework's wrapper with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, so the
// wrapper leaves its app class out and asks juce_CreateApplication (below) for the app. That class is
// compiled here instead, from the framework's own file, and the app below only gives it another
// window.
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 0
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

// The framework's plug-in headers define Component as juce::Component for its wrappers' sources.
#undef Component

#include "plugin/StateFile.h"

namespace
{

class CantivoStandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    // The framework's menu entries and their numbers.
    enum MenuItem { audioSettingsItem = 1, saveStateItem, loadStateItem, resetItem };

    // The options button: the framework's menu, with "Load a saved state..." answered here.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveStateItem, TRANS ("Save current state..."));
        menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetItem, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(),
                            juce::ModalCallbackFunction::forComponent (handleOptionsMenuResult, this));
    }

    static void handleOptionsMenuResult (int result, CantivoStandaloneWindow* window)
    {
        if (window == nullptr || result == 0)
            return;

        if (result == loadStateItem)
            askUserToLoadState (*window->getPluginHolder());
        else
            window->handleMenuResult (result);
    }

    // The framework's dialog (its title, start file, patterns and chooser); loadChosenStateFile
    // remembers and loads the chosen file, and a refusal shows in the box it returns.
    static void askUserToLoadState (juce::StandalonePluginHolder& holder)
    {
        holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"),
                                                                       holder.getLastFile(),
                                                                       juce::StandalonePluginHolder::getFilePatterns ({}));

        holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                              [&holder] (const juce::FileChooser& chooser)
                                              {
                                                  const auto box = corvato::loadChosenStateFile (holder.processor.get(),
                                                                                                 holder.settings.get(),
                                                                                                 chooser.getResult());
                                                  if (box.has_value())
                                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                                              box->title,
                                                                                              box->text);
                                              });
    }
};

class CantivoStandaloneApp final : public juce::StandaloneFilterApp
{
public:
    // The framework's window with the framework's arguments; only its class differs.
    juce::StandaloneFilterWindow* createWindow() override
    {
        return new CantivoStandaloneWindow (getApplicationName(),
                                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                            appProperties.getUserSettings(),
                                            false);
    }
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new CantivoStandaloneApp();
}
