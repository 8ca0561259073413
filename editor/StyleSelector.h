#pragma once

// StyleSelector: the window's upper-right panel. Two toggle buttons choose the harmony style
// ("Basic" is the style "Pop", "Complex" the style "Epic / Trailer"); every click hands the whole
// generation settings, with the values the plug-in pins, to onSettingsChanged. The panel also shows
// the processor's "Loaded:" line and status line, and a help text that scrolls sideways in a loop.
//
// Threads: message thread only (construction, refreshes, clicks, painting and the 33 ms timer).
// The help text reads the wall clock, which needs no lock.
// Units: pixels; the scroll offset in pixels (float); the clock in milliseconds since
// 1970-01-01 00:00:00 UTC.

#include "engine/core/HarmonyTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace corvato
{

// The scrolling help text in three pieces; `emphasis` is drawn bold and brighter.
struct HelpTextParts
{
    juce::String lead;
    juce::String emphasis;
    juce::String tail;
};

// The first moment (2026-08-20 00:00:00.000 UTC) at which the help text switches from the usage
// hint to the text about the piano sound, in milliseconds since 1970-01-01 00:00:00 UTC.
inline constexpr std::int64_t helpTextSwitchTimeMillis = 1787184000000LL;

// The help text for a moment given in milliseconds since 1970-01-01 00:00:00 UTC.
HelpTextParts getHelpTextPartsAt (std::int64_t utcMillis);

// The help text for the present moment (reads the wall clock on every call).
HelpTextParts getHelpTextParts();

} // namespace corvato

class StyleSelector : public juce::Component,
                      private juce::Timer
{
public:
    StyleSelector();
    ~StyleSelector() override;

    // Told the settings after every style click; empty at first.
    std::function<void (const corvato::HarmonySettings&)> onSettingsChanged;

    // Stores the settings with the pinned values and shows the style on the buttons. Sends nothing
    // to onSettingsChanged. The window calls it on every refresh.
    void setSettings (const corvato::HarmonySettings& newSettings);

    // Shows the "Loaded:" line and the status line; an empty status hides the status line.
    void setStatusTexts (const juce::String& loadedText, const juce::String& statusText);

    // The panel's copy of the settings (pinned), and the copy a style click would send.
    const corvato::HarmonySettings& getSettings() const noexcept { return settings; }
    corvato::HarmonySettings buildSettings() const;

    // Width of one copy of the help text (its three pieces measured in their fonts), and drawing
    // one copy with its left edge at x inside a band of the given height. Neither depends on the
    // panel's state; both read the help text for the present moment.
    static float getHelpTextWidth();
    static void drawHelpText (juce::Graphics& g, float x, float y, float height);

    // The band in which the help text scrolls (empty while the panel is too small) and how far it
    // has scrolled, in pixels.
    juce::Rectangle<int> getMarqueeArea() const noexcept { return marqueeArea; }
    float getMarqueeOffset() const noexcept { return marqueeOffset; }

    // The scroll offset after one timer tick: 0.55 px further, back to 0 once it reaches one copy's
    // width plus the 42 px gap between copies.
    static float nextMarqueeOffset (float offset, float helpTextWidth);

    // Children, for the window's focus settings and for tests.
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getLoadedLabel() noexcept { return loadedLabel; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getBasicButton() noexcept { return basicButton; }
    juce::TextButton& getComplexButton() noexcept { return complexButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One scroll step of the help text (what the 33 ms timer runs).
    void timerCallback() override;

private:
    // Sets the values the plug-in keeps fixed whatever the panel is given; any style but "Pop"
    // becomes "Epic / Trailer".
    static void pinSettings (corvato::HarmonySettings& s);

    void styleModeButton (juce::TextButton& button);
    void updateModeButtons();
    void handleBasicClick();
    void handleComplexClick();
    void commitSettings();

    corvato::HarmonySettings settings;
    juce::Label titleLabel;
    juce::Label loadedLabel;
    juce::Label statusLabel;
    juce::TextButton basicButton { "Basic" };
    juce::TextButton complexButton { "Complex" };
    juce::Rectangle<int> marqueeArea;
    float marqueeOffset = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSelector)
};
