#pragma once

// A mock-up of the plug-in window drawn over the skin images, for judging the skins by eye: the
// window's panels at their real bounds with their real texts, fonts and image fitting, in two
// states (a fresh window, and one showing a result with the third chord playing).
//
// Threads: message-free; call from one thread at a time (the framework's font cache is shared).

#include <juce_graphics/juce_graphics.h>

namespace corvato::skins
{

// Draws the window at its own size (1020 x 454) from the six skin images found in skinFolder.
// withResult false: the fresh window (grey tile, hint texts, no chords); true: a generated result.
// Returns an invalid image, with the reason in error, when a skin image does not decode.
juce::Image drawWindowMockup (const juce::File& skinFolder, bool withResult, juce::String& error);

} // namespace corvato::skins
