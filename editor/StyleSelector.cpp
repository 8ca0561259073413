/*
 * Runs the style panel: two image-faced toggle buttons, a loaded line, a status line and a band
 * where help text scrolls sideways. A style click writes the style into the stored settings and
 * resyncs both buttons from it. commitSettings then re-pins a copy through buildSettings and hands
 * it to onSettingsChanged, while setSettings stores and pins without reporting. A 33 ms timer
 * advances marqueeOffset and repaints only marqueeArea, which resized lays out. The help text is
 * chosen from the wall clock on every measure and draw.
 */
#include "editor/StyleSelector.h"

#include "editor/Platform.h"
#include "editor/PngButtonLookAndFeel.h"
#include "plugin/PinnedSettings.h"

#include <algorithm>

namespace corvato
{

HelpTextParts getHelpTextPartsAt (std::int64_t utcMillis)
{
    // The comparison is strict, so the usage hint shows only before the switch moment and the
    // second text from that exact millisecond on.
    if (utcMillis < helpTextSwitchTimeMillis)
        return { "Generate harmony from melody in ",
                 "Basic or Complex mode",
                 ". Drag the generated chord MIDI into your DAW." };

    return { "Includes a built-in piano preview sound derived from Vestarel ",
             "Sorvane",
             ". Generated chord MIDI may be refined further in Tavrolin when a more detailed arrangement is needed." };
}

HelpTextParts getHelpTextParts()
{
    // Reads the clock on every call, so each paint and each timer tick sees the text for its own
    // moment.
    return getHelpTextPartsAt (platform::currentUtcTimeMillis());
}

} // namespace corvato

namespace
{
const juce::String popStyle { "Pop" };
const juce::String complexStyle { "Epic / Trailer" };

constexpr float helpPlainHeight = 14.2f;
constexpr float helpBoldHeight = 14.8f;
constexpr float marqueeGap = 42.0f;       // pixels between two copies of the help text
// At 0.55 px every 33 ms the text moves about 16.7 px per second.
constexpr float marqueeStep = 0.55f;      // pixels per timer tick
constexpr int marqueeTimerMs = 33;

juce::Font helpPlainFont() { return juce::Font (helpPlainHeight, juce::Font::plain); }
juce::Font helpBoldFont()  { return juce::Font (helpBoldHeight, juce::Font::bold); }

// Width of a line of text as the framework lays it out (glyph arrangement, whitespace included).
float glyphStringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    // Whitespace is included so the trailing space of a piece counts toward its width, and the
    // next piece starts after that space instead of touching its last word.
    return arrangement.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

StyleSelector::StyleSelector()
{
    titleLabel.setText ("Harmony Style", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (17.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);

    loadedLabel.setColour (juce::Label::textColourId, juce::Colour (0xb9ffffffu));
    loadedLabel.setFont (juce::Font (14.0f, juce::Font::plain));
    loadedLabel.setJustificationType (juce::Justification::centredLeft);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd0e0d8u));
    statusLabel.setFont (juce::Font (14.0f, juce::Font::plain));
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    styleModeButton (basicButton);
    styleModeButton (complexButton);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (loadedLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (basicButton);
    addAndMakeVisible (complexButton);

    basicButton.onClick = [this] { handleBasicClick(); };
    complexButton.onClick = [this] { handleComplexClick(); };

    // Pins the panel's own default-constructed settings and sets the buttons from them before the
    // window's first refresh arrives.
    setSettings (settings);
    startTimer (marqueeTimerMs);
}

StyleSelector::~StyleSelector()
{
    // Stops the ticks before the members die. The buttons then drop the shared look-and-feel,
    // which outlives them.
    stopTimer();
    basicButton.setLookAndFeel (nullptr);
    complexButton.setLookAndFeel (nullptr);
}

void StyleSelector::styleModeButton (juce::TextButton& button)
{
    // Each click flips the button; updateModeButtons puts the pair right again afterwards.
    button.setClickingTogglesState (true);
    button.setLookAndFeel (&corvato::ui::getPngButtonLookAndFeel());
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

void StyleSelector::pinSettings (corvato::HarmonySettings& s)
{
    corvato::pinGenerationSettings (s);
    // Any other style, for example "Rock", becomes the complex style, so exactly one button can
    // show as on.
    s.style = (s.style == popStyle) ? popStyle : complexStyle;
}

void StyleSelector::setSettings (const corvato::HarmonySettings& newSettings)
{
    settings = newSettings;
    pinSettings (settings);
    updateModeButtons();
}

corvato::HarmonySettings StyleSelector::buildSettings() const
{
    auto s = settings;
    pinSettings (s);
    // The style is taken from the button state, not from settings.style. A click has already
    // resynced the buttons, so clicking a button that was already on still sends its own style.
    s.style = basicButton.getToggleState() ? popStyle : complexStyle;
    // Every copy sent or stored asks for chord-only rendering, whatever the incoming settings
    // held.
    s.structuredRenderMode = "Chord only";
    return s;
}

void StyleSelector::updateModeButtons()
{
    const bool basic = (settings.style == popStyle);
    // No notification is sent, so setting the state here never reruns a click handler.
    basicButton.setToggleState (basic, juce::dontSendNotification);
    complexButton.setToggleState (! basic, juce::dontSendNotification);
}

void StyleSelector::handleBasicClick()
{
    settings.style = popStyle;
    updateModeButtons();
    commitSettings();
}

void StyleSelector::handleComplexClick()
{
    settings.style = complexStyle;
    updateModeButtons();
    commitSettings();
}

void StyleSelector::commitSettings()
{
    // Stores the sent copy so that getSettings matches what onSettingsChanged received.
    settings = buildSettings();

    if (onSettingsChanged)
        onSettingsChanged (settings);
}

void StyleSelector::setStatusTexts (const juce::String& loadedText, const juce::String& statusText)
{
    loadedLabel.setText (loadedText, juce::dontSendNotification);
    statusLabel.setText (statusText, juce::dontSendNotification);
    statusLabel.setVisible (statusText.isNotEmpty());
    // Relayout is needed because hiding or showing the status line changes whether it gets a row.
    resized();
    repaint();
}

float StyleSelector::getHelpTextWidth()
{
    const auto parts = corvato::getHelpTextParts();
    return glyphStringWidth (helpPlainFont(), parts.lead)
         + glyphStringWidth (helpBoldFont(), parts.emphasis)
         + glyphStringWidth (helpPlainFont(), parts.tail);
}

void StyleSelector::drawHelpText (juce::Graphics& g, float x, float y, float height)
{
    const auto parts = corvato::getHelpTextParts();
    const juce::Colour plainColour (0xacffffffu);

    auto drawPiece = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        const auto width = glyphStringWidth (font, text);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x, y, width, height), juce::Justification::centredLeft, false);
        // x is captured by reference, so each piece starts where the previous one ended.
        x += width;
    };

    drawPiece (parts.lead, helpPlainFont(), plainColour);
    drawPiece (parts.emphasis, helpBoldFont(), juce::Colours::white);
    drawPiece (parts.tail, helpPlainFont(), plainColour);
}

float StyleSelector::nextMarqueeOffset (float offset, float helpTextWidth)
{
    offset += marqueeStep;
    // With a text width of 400, the offset wraps once it reaches 442. The next copy sits exactly
    // one pitch to the right, so the jump back to 0 looks like continuous motion.
    return offset >= helpTextWidth + marqueeGap ? 0.0f : offset;
}

void StyleSelector::timerCallback()
{
    if (marqueeArea.getWidth() < 1 || marqueeArea.getHeight() < 1)
        return;

    // The width is measured again on every tick because the text, and so its width, can change
    // with the clock.
    marqueeOffset = nextMarqueeOffset (marqueeOffset, getHelpTextWidth());
    repaint (marqueeArea);
}

void StyleSelector::paint (juce::Graphics& g)
{
    if (marqueeArea.getWidth() < 1 || marqueeArea.getHeight() < 1)
        return;

    // Copies that run past the band are clipped away, so the loop can draw whole copies without
    // trimming them.
    g.reduceClipRegion (marqueeArea);

    // Copies follow each other one pitch apart, so the loop is seamless when the offset wraps.
    const float pitch = getHelpTextWidth() + marqueeGap;
    const float right = (float) marqueeArea.getRight();
    const float y = (float) marqueeArea.getY();
    const float height = (float) marqueeArea.getHeight();

    // For a band at x 23 and 100 wide, a pitch of 442 and an offset of 10, copies start at 13 and
    // 455. The loop stops at 897, since 897 is not below 123 + 442.
    for (float x = (float) marqueeArea.getX() - marqueeOffset; x < right + pitch; x += pitch)
        drawHelpText (g, x, y, height);
}

void StyleSelector::resized()
{
    const int W = std::max (0, getWidth() - 16);
    const int H = std::max (0, getHeight() - 12);

    // Header row: the title on the left, the two style buttons at the right end.
    const int rowHeight = std::min (H, 44);
    const int titleWidth = std::min (W, 180);
    titleLabel.setBounds (8, 6, titleWidth, rowHeight);

    // For a width of 500, W is 484 and the title is 180. The group is min(304, 229) = 229 at x
    // 263, so Basic is 113 wide, the gap 3 and Complex 113, ending at 492 = 8 + W.
    const int group = std::min (W - titleWidth, 229);
    const int groupX = 8 + W - group;
    const int basicWidth = std::min (group, 113);
    const int gap = std::min (group - basicWidth, 3);
    const int complexWidth = std::min (group - basicWidth - gap, 113);
    basicButton.setBounds (groupX, 6, basicWidth, rowHeight);
    complexButton.setBounds (groupX + basicWidth + gap, 6, complexWidth, rowHeight);

    // Body: the loaded line, the help text band and the status line, stacked.
    const int bodyX = 23;
    // The body is inset 15 px from each side of the inner width, so a W of 484 gives 454.
    const int bodyWidth = std::max (0, std::max (0, W - 15) - 15);
    const int topGap = std::min (H - rowHeight, 15);
    int y = 6 + rowHeight + topGap;
    int left = H - rowHeight - topGap;

    auto take = [&] (int wanted)
    {
        // Each row takes at most what height is left, so on a short panel the later rows get zero
        // height.
        const int height = std::min (left, wanted);
        juce::Rectangle<int> r (bodyX, y, bodyWidth, height);
        y += height;
        left -= height;
        return r;
    };

    loadedLabel.setBounds (take (18));
    // Spacer rows: they only advance y.
    take (8);
    marqueeArea = take (22);
    take (8);

    if (statusLabel.isVisible())
        statusLabel.setBounds (take (18));
    else
        statusLabel.setBounds (0, 0, 0, 0);
}
