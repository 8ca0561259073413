#pragma once

// Helpers for the panel tests: delivering posted messages (button clicks arrive as messages),
// counting repaint requests of a component, and writing rendered components to PNG files for a look.
// Message thread (the test's main thread) only.

#include "tests/editor/SnapshotFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
// The framework's own one-message dispatch step (what its modal loops call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace panel_test
{

// Delivers the messages already posted (a bounded number, so a running timer cannot keep it busy).
inline void deliverPendingMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Clicks a button the way the framework does (a posted click message) and delivers it.
inline void click (juce::Button& button)
{
    button.triggerClick();
    deliverPendingMessages();
}

// Repaint requests that reach a component, seen through its cached-image hook: every repaint of a
// visible component invalidates its cached image before anything else happens.
struct RepaintLog
{
    int wholeComponent = 0;
    int areas = 0;
    juce::Rectangle<int> lastArea;
};

class RepaintCounter : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter (RepaintLog& logToUse) : log (logToUse) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++log.wholeComponent; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++log.areas;
        log.lastArea = area;
        return true;
    }
    void releaseResources() override {}

private:
    RepaintLog& log;
};

// Installs a counter on the component for the life of this object.
class ScopedRepaintCounter
{
public:
    explicit ScopedRepaintCounter (juce::Component& c) : component (c)
    {
        component.setCachedComponentImage (new RepaintCounter (log));
        log = {};   // installing the hook repaints once; count from here on
    }

    ~ScopedRepaintCounter() { component.setCachedComponentImage (nullptr); }

    RepaintLog log;

private:
    juce::Component& component;
};

// Writes an image drawn elsewhere, over the same dark backdrop.
inline juce::File writeImage (const juce::Image& image, const juce::String& fileName,
                              juce::Colour backdrop = juce::Colour (0xff1d2a33u))
{
    juce::Image out (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (out);
        g.fillAll (backdrop);
        g.drawImageAt (image, 0, 0);
    }

    auto file = snapshotFolder().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (out, stream);
    return file;
}

// Renders the component over a dark backdrop (its texts are white) and writes it as a PNG.
inline juce::File writeSnapshot (juce::Component& component, const juce::String& fileName,
                                 juce::Colour backdrop = juce::Colour (0xff1d2a33u))
{
    return writeImage (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f),
                       fileName, backdrop);
}

} // namespace panel_test
