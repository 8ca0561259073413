// Prints what one repaint of the chord strip costs with 100, 10,000 and 100,000 chords: the strip is
// laid out at its full width, as in the result panel's viewport, and a 900 x 80 pixel view onto its
// middle is painted the way the viewport paints it (origin moved, clip the view). The strip draws the
// cells inside the clip only, so the cost should not grow with the chord count.
//
// Usage: strip_repaint_bench [repaints per size]
//
// Goal: the 100,000-chord repaint within 2x of the 100-chord one.

#include "editor/ChordProgressionStrip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::vector<corvato::ChordEvent> chordsOf (int count)
{
    static const char* const names[] { "C", "Am7", "F#m7b5", "G7sus4", "Ebmaj9", "Bb/D", "Dm", "E7" };
    std::vector<corvato::ChordEvent> chords ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        auto& c = chords[(size_t) i];
        c.start = 2.0 * i;
        c.length = 2.0;
        c.symbol = names[i % 8];
    }

    return chords;
}

// The median time of one repaint of the middle view, in milliseconds.
double repaintMilliseconds (int chordCount, int repaints, int& cellsDrawn)
{
    constexpr int viewWidth = 900;
    constexpr int viewHeight = 80;

    ChordProgressionStrip strip;
    strip.setChords (chordsOf (chordCount));
    strip.setSize (strip.getPreferredWidth(), viewHeight);
    strip.setCurrentIndex (chordCount / 2);

    const int viewX = std::max (0, (strip.getWidth() - viewWidth) / 2);
    cellsDrawn = ChordProgressionStrip::getCellsReaching ({ viewX, viewX + viewWidth }, chordCount).getLength();

    juce::Image view (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    std::vector<double> times;

    for (int r = 0; r < repaints + 5; ++r)
    {
        const auto start = Clock::now();

        {
            juce::Graphics g (view);
            g.setOrigin (-viewX, 0);
            strip.paint (g);
        }

        if (r >= 5)   // the first repaints warm the glyph and image caches
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }

    std::nth_element (times.begin(), times.begin() + (std::ptrdiff_t) times.size() / 2, times.end());
    return times[times.size() / 2];
}

} // namespace

int main (int argc, char** argv)
{
    const int repaints = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;
    const juce::ScopedJuceInitialiser_GUI framework;

    // A first round warms the font, the glyph cache and the frame picture for every size alike.
    int unused = 0;
    repaintMilliseconds (100, repaints, unused);

    double first = 0.0;

    for (const int count : { 100, 10000, 100000 })
    {
        int cells = 0;
        const auto ms = repaintMilliseconds (count, repaints, cells);

        if (first == 0.0)
            first = ms;

        std::printf ("chord strip repaint, 900 px view, %6d chords: %7.3f ms (median of %d), %2d cells drawn, %5.2fx the 100-chord repaint\n",
                     count, ms, repaints, cells, ms / first);
    }

    return 0;
}
