// The style panel: its layout, the help text chosen by the clock and its scrolling, the style shown
// for given settings and the settings each style button sends.

#include "editor/Platform.h"
#include "editor/StyleSelector.h"
#include "tests/editor/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using R = juce::Rectangle<int>;

// Builds a record with the given style and every other field set away from the values expectPinned
// looks for, so each test can tell which fields the panel overwrites and which it passes through
// untouched.
corvato::HarmonySettings unpinnedSettings (const juce::String& style)
{
    // Values the plug-in never keeps, next to the ones that travel back unchanged.
    corvato::HarmonySettings s;
    s.style = style;
    s.mode = 0;
    s.complexity = 2;
    s.outputPattern = 5;
    s.harmonicRhythm = 2;
    s.key = "D minor";
    s.includeMelody = true;
    s.includeGeneratedChords = false;
    s.includeBass = false;
    s.separateTracks = false;
    s.humanizeTimingMs = 7;
    s.humanizeVelocityRange = 3;
    s.humanizeVelocity = false;
    s.strumMs = 12;
    s.accoSegmentationPreset = "Fixed 4 bars";
    s.accoOutputStyle = "Dense";
    s.accoRenderMode = "Textured accompaniment";
    // expectPinned does not check structuredRenderMode; the click tests check it on its own, and a
    // click sets it to "Chord only".
    s.structuredRenderMode = "Textured accompaniment";
    s.accoVariantCount = 2;
    s.manualBpm = 97.5;
    s.pianoReverbMix = 0.4f;
    s.captureArmed = true;
    return s;
}

// Checks the fixed values the panel writes into every field except style and structuredRenderMode.
// It is used both on getSettings() after a refresh and on each record a click sends, so both paths
// must pin the same fields to the same values.
void expectPinned (const corvato::HarmonySettings& s)
{
    EXPECT_EQ (s.mode, 1);
    EXPECT_EQ (s.complexity, 1);
    EXPECT_EQ (s.outputPattern, 3);
    EXPECT_EQ (s.harmonicRhythm, 0);
    EXPECT_EQ (s.key, "Auto (Detected)");
    EXPECT_FALSE (s.includeMelody);
    EXPECT_TRUE (s.includeGeneratedChords);
    EXPECT_TRUE (s.includeBass);
    EXPECT_TRUE (s.separateTracks);
    EXPECT_EQ (s.humanizeTimingMs, 0);
    EXPECT_EQ (s.humanizeVelocityRange, 12);
    EXPECT_TRUE (s.humanizeVelocity);
    EXPECT_EQ (s.strumMs, 0);
    EXPECT_EQ (s.accoSegmentationPreset, "Auto (Repeat-aware)");
    EXPECT_EQ (s.accoOutputStyle, "Auto map");
    EXPECT_EQ (s.accoRenderMode, "Chord only");
    EXPECT_EQ (s.accoVariantCount, 4);
    // What the processor owns travels back as it came.
    EXPECT_DOUBLE_EQ (s.manualBpm, 97.5);
    EXPECT_FLOAT_EQ (s.pianoReverbMix, 0.4f);
    EXPECT_TRUE (s.captureArmed);
}

// The columns of an image that hold any drawn pixel.
std::pair<int, int> inkedColumns (const juce::Image& image)
{
    // Both stay at -1 when no column holds a pixel with alpha above 40; the too-small test reads a
    // first of -1 as nothing drawn.
    int first = -1, last = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    // Scans column by column and leaves the inner loop at the first inked pixel, so each column
    // counts once. first is set only on the first hit, while last moves right with every inked
    // column.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (data.getPixelColour (x, y).getAlpha() > 40)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }

    return { first, last };
}
} // namespace

// At 479 x 156 the two 113 px buttons sit 3 px apart and end at 471, 8 px from the right edge to
// match the title's left margin. The three body rows sit 23 px in on both sides (23 + 433 = 456)
// at y 65, 91 and 121.
TEST (StyleSelector, LayoutAtTheWindowsSize)
{
    StyleSelector panel;
    panel.setStatusTexts ("Loaded: melody.mid", "Analysis updated.");
    panel.setSize (479, 156);

    EXPECT_EQ (panel.getTitleLabel().getBounds(), R (8, 6, 180, 44));
    EXPECT_EQ (panel.getBasicButton().getBounds(), R (242, 6, 113, 44));
    EXPECT_EQ (panel.getComplexButton().getBounds(), R (358, 6, 113, 44));
    EXPECT_EQ (panel.getLoadedLabel().getBounds(), R (23, 65, 433, 18));
    EXPECT_EQ (panel.getMarqueeArea(), R (23, 91, 433, 22));
    EXPECT_EQ (panel.getStatusLabel().getBounds(), R (23, 121, 433, 18));

    // Hiding the status line leaves the other rows where they were.
    panel.setStatusTexts ("Loaded: melody.mid", {});
    EXPECT_FALSE (panel.getStatusLabel().isVisible());
    EXPECT_EQ (panel.getStatusLabel().getBounds(), R (0, 0, 0, 0));
    EXPECT_EQ (panel.getMarqueeArea(), R (23, 91, 433, 22));
    EXPECT_EQ (panel.getLoadedLabel().getText(), "Loaded: melody.mid");

    panel.setStatusTexts ("Loaded: none", "Settings updated.");
    EXPECT_TRUE (panel.getStatusLabel().isVisible());
    EXPECT_EQ (panel.getStatusLabel().getText(), "Settings updated.");
    EXPECT_EQ (panel.getStatusLabel().getBounds(), R (23, 121, 433, 18));
}

// The title keeps its 180 px and the button group gets what is left, 188 to 292 (8 px short of
// 300). Basic takes all 104 px and Complex gets none. The body rows shrink to 254 wide (23 + 254 =
// 277), the band is cut to 3 px high and the status row gets no height at all.
TEST (StyleSelector, LayoutShrinksRowsInASmallPanel)
{
    StyleSelector panel;
    panel.setStatusTexts ("Loaded: none", "Status");
    panel.setSize (300, 100);   // W 284, H 88: the button group is 104 wide, the body 29 high

    EXPECT_EQ (panel.getTitleLabel().getBounds(), R (8, 6, 180, 44));
    EXPECT_EQ (panel.getBasicButton().getBounds(), R (188, 6, 104, 44));
    EXPECT_EQ (panel.getComplexButton().getBounds().getWidth(), 0);
    EXPECT_EQ (panel.getLoadedLabel().getBounds(), R (23, 65, 254, 18));
    EXPECT_EQ (panel.getMarqueeArea(), R (23, 91, 254, 3));
    EXPECT_EQ (panel.getStatusLabel().getBounds().getHeight(), 0);
}

TEST (StyleSelector, TooSmallPanelHasNoHelpTextBand)
{
    // One size is too narrow and the other too short, so neither leaves room for the help text
    // band.
    for (auto size : { juce::Point<int> (15, 156), juce::Point<int> (479, 11) })
    {
        StyleSelector panel;
        panel.setSize (size.x, size.y);
        panel.setVisible (true);   // repaints of a hidden component stop before they are counted
        EXPECT_TRUE (panel.getMarqueeArea().isEmpty()) << size.toString();

        {
            panel_test::ScopedRepaintCounter counter (panel);
            // With an empty band, a tick must leave the offset at zero and ask for no repaint at
            // all.
            panel.timerCallback();
            EXPECT_EQ (panel.getMarqueeOffset(), 0.0f);
            EXPECT_EQ (counter.log.areas + counter.log.wholeComponent, 0);
        }

        // Painting draws nothing at all.
        juce::Image image (juce::Image::ARGB, std::max (1, size.x), std::max (1, size.y), true);
        juce::Graphics g (image);
        panel.paint (g);
        EXPECT_EQ (inkedColumns (image).first, -1);
    }
}

TEST (StyleSelector, HelpTextChosenByTheClock)
{
    struct Case { std::int64_t millis; juce::String emphasis; };
    // The first two cases give the usage text and the last two give the other text. The boundary
    // sits between the second and third case, one millisecond apart, so the choice switches
    // exactly at that instant.
    const std::vector<Case> cases {
        { 0, "Basic or Complex mode" },
        { 1787183999999LL, "Basic or Complex mode" },   // 2026-08-19 23:59:59.999 UTC
        { 1787184000000LL, "Sorvane" },                 // 2026-08-20 00:00:00.000 UTC
        { 4102444800000LL, "Sorvane" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (corvato::getHelpTextPartsAt (c.millis).emphasis, c.emphasis) << c.millis;

    const auto usage = corvato::getHelpTextPartsAt (1787183999999LL);
    EXPECT_EQ (usage.lead, "Generate harmony from melody in ");
    EXPECT_EQ (usage.tail, ". Drag the generated chord MIDI into your DAW.");

    const auto piano = corvato::getHelpTextPartsAt (1787184000000LL);
    EXPECT_EQ (piano.lead, "Includes a built-in piano preview sound derived from Vestarel ");
    EXPECT_EQ (piano.tail, ". Generated chord MIDI may be refined further in Tavrolin when a more detailed arrangement is needed.");

    // The present moment goes through the same choice.
    const auto now = corvato::platform::currentUtcTimeMillis();
    EXPECT_EQ (corvato::getHelpTextParts().emphasis, corvato::getHelpTextPartsAt (now).emphasis);
}

TEST (StyleSelector, HelpTextWidthIsWhatOneCopyCovers)
{
    // The width of one copy of the help text. The image is 200 px wider than that, so the drawn
    // copy fits with room to spare after it.
    const float width = StyleSelector::getHelpTextWidth();
    ASSERT_GT (width, 100.0f);

    juce::Image image (juce::Image::ARGB, (int) width + 200, 22, true);
    {
        juce::Graphics g (image);
        StyleSelector::drawHelpText (g, 50.0f, 0.0f, 22.0f);
    }

    // Drawn at x 50, the first ink must land within 3 px of 50. The last ink must land between 8
    // px short of and 1 px past 50 + width, which allows for the glyphs' own side spacing.
    const auto [first, last] = inkedColumns (image);
    EXPECT_GE (first, 50);
    EXPECT_LE (first, 53);
    EXPECT_LE ((float) last, 50.0f + width + 1.0f);
    EXPECT_GE ((float) last, 50.0f + width - 8.0f);
}

TEST (StyleSelector, MarqueeOffsetWrapsAfterOneCopyAndTheGap)
{
    // A 300 px text: the offset climbs by 0.55 up to 342 and wraps on the tick that reaches it.
    float offset = 0.0f, highest = 0.0f;
    int ticks = 0;

    while (true)
    {
        const float next = StyleSelector::nextMarqueeOffset (offset, 300.0f);
        ++ticks;
        // The wrap is detected by an exact zero, so nextMarqueeOffset has to return exactly 0.0f
        // when it wraps.
        if (next == 0.0f)
            break;
        EXPECT_NEAR (next - offset, 0.55f, 1e-3f);
        highest = next;
        offset = next;
        // Stops the loop if the offset never wraps.
        ASSERT_LT (ticks, 1000);
    }

    EXPECT_LT (highest, 342.0f);
    EXPECT_GE (highest + 0.55f, 342.0f - 1e-3f);
    EXPECT_EQ (ticks, 622);   // 621 steps stay below 342 (341.55); the 622nd reaches it
}

TEST (StyleSelector, TimerTickScrollsAndRepaintsOnlyTheBand)
{
    StyleSelector panel;
    panel.setSize (479, 156);
    panel.setVisible (true);
    panel_test::ScopedRepaintCounter counter (panel);

    // Two ticks: 2 x 0.55 = 1.1.
    panel.timerCallback();
    panel.timerCallback();

    EXPECT_NEAR (panel.getMarqueeOffset(), 1.1f, 1e-5f);
    // Each tick repaints only the band (23, 91, 433, 22) and never the whole panel.
    EXPECT_EQ (counter.log.areas, 2);
    EXPECT_EQ (counter.log.wholeComponent, 0);
    EXPECT_EQ (counter.log.lastArea, R (23, 91, 433, 22));
}

TEST (StyleSelector, StyleShownForGivenSettings)
{
    struct Case { juce::String given; bool basic; juce::String stored; };
    // Only the exact name "Pop" shows Basic. A different letter case, an unknown name or an empty
    // name all show Complex and store "Epic / Trailer". Every case still gets the pinned values.
    const std::vector<Case> cases {
        { "Pop", true, "Pop" },
        { "pop", false, "Epic / Trailer" },
        { "Epic / Trailer", false, "Epic / Trailer" },
        { "Jazz", false, "Epic / Trailer" },
        { "", false, "Epic / Trailer" },
    };

    StyleSelector panel;
    int calls = 0;
    panel.onSettingsChanged = [&] (const corvato::HarmonySettings&) { ++calls; };

    for (const auto& c : cases)
    {
        panel.setSettings (unpinnedSettings (c.given));
        EXPECT_EQ (panel.getBasicButton().getToggleState(), c.basic) << c.given;
        EXPECT_EQ (panel.getComplexButton().getToggleState(), ! c.basic) << c.given;
        EXPECT_EQ (panel.getSettings().style, c.stored) << c.given;
        expectPinned (panel.getSettings());
    }

    EXPECT_EQ (calls, 0);   // a refresh never reports back
}

TEST (StyleSelector, FreshPanelButtons)
{
    // The record's default style is "Pop", so a panel that was never refreshed shows Basic.
    StyleSelector panel;
    EXPECT_TRUE (panel.getBasicButton().getToggleState());
    EXPECT_FALSE (panel.getComplexButton().getToggleState());
    EXPECT_TRUE (panel.getBasicButton().getClickingTogglesState());
    EXPECT_EQ (panel.getBasicButton().getRadioGroupId(), 0);
    EXPECT_FALSE (panel.getBasicButton().getWantsKeyboardFocus());
    EXPECT_EQ (panel.getBasicButton().getButtonText(), "Basic");
    EXPECT_EQ (panel.getComplexButton().getButtonText(), "Complex");
    EXPECT_EQ (panel.getTitleLabel().getText(), "Harmony Style");
}

// Each click sends a whole record: Basic sends "Pop" and Complex sends "Epic / Trailer", each with
// structuredRenderMode "Chord only" and the pinned fields. Clicking the button that is already on
// sends again, and the panel's own settings follow the last click.
TEST (StyleSelector, StyleClicksSendThePinnedSettings)
{
    StyleSelector panel;
    panel.setSize (479, 156);
    panel.setSettings (unpinnedSettings ("Epic / Trailer"));

    std::vector<corvato::HarmonySettings> sent;
    panel.onSettingsChanged = [&] (const corvato::HarmonySettings& s) { sent.push_back (s); };

    panel_test::click (panel.getBasicButton());
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (panel.getBasicButton().getToggleState());
    EXPECT_FALSE (panel.getComplexButton().getToggleState());
    EXPECT_EQ (sent[0].style, "Pop");
    EXPECT_EQ (sent[0].structuredRenderMode, "Chord only");
    expectPinned (sent[0]);

    // The button that is already on stays on and sends the same settings again.
    panel_test::click (panel.getBasicButton());
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_TRUE (panel.getBasicButton().getToggleState());
    EXPECT_FALSE (panel.getComplexButton().getToggleState());
    EXPECT_EQ (sent[1].style, "Pop");
    expectPinned (sent[1]);

    panel_test::click (panel.getComplexButton());
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_FALSE (panel.getBasicButton().getToggleState());
    EXPECT_TRUE (panel.getComplexButton().getToggleState());
    EXPECT_EQ (sent[2].style, "Epic / Trailer");
    expectPinned (sent[2]);
    EXPECT_EQ (panel.getSettings().style, "Epic / Trailer");
}

TEST (StyleSelector, ClickWithoutCallbackUpdatesOnlyThePanel)
{
    // With no onSettingsChanged set, a click still updates the panel's stored settings and its
    // toggle.
    StyleSelector panel;
    panel.setSettings (unpinnedSettings ("Epic / Trailer"));
    panel_test::click (panel.getBasicButton());

    EXPECT_EQ (panel.getSettings().style, "Pop");
    EXPECT_EQ (panel.getSettings().structuredRenderMode, "Chord only");
    EXPECT_TRUE (panel.getBasicButton().getToggleState());
}

TEST (StyleSelector, Snapshot)
{
    StyleSelector panel;
    panel.setSize (479, 156);
    panel.setSettings (unpinnedSettings ("Pop"));
    panel.setStatusTexts ("Loaded: Twinkle.mid", "Analysis updated.");
    // Forty ticks move the offset to 22 px (40 x 0.55), so the snapshot shows the text part way
    // along.
    for (int i = 0; i < 40; ++i)
        panel.timerCallback();

    const auto file = panel_test::writeSnapshot (panel, "style_selector.png");
    EXPECT_TRUE (file.existsAsFile());

    // The help text is drawn inside its band only.
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    juce::Image band (juce::Image::ARGB, 479, 156, true);
    {
        juce::Graphics g (band);
        // Calling paint directly draws only the panel's own content, without the child labels and
        // buttons. So every pixel that is not fully transparent must be help text inside the band
        // (23, 91, 433, 22), which also shows paint fills no background.
        panel.paint (g);
    }
    const juce::Image::BitmapData data (band, juce::Image::BitmapData::readOnly);
    int inBand = 0, outside = 0;
    for (int y = 0; y < 156; ++y)
        for (int x = 0; x < 479; ++x)
            if (data.getPixelColour (x, y).getAlpha() > 0)
                (R (23, 91, 433, 22).contains (x, y) ? inBand : outside)++;
    EXPECT_GT (inBand, 200);
    EXPECT_EQ (outside, 0);
    EXPECT_TRUE (shot.isValid());
}
