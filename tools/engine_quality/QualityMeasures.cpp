#include "tools/engine_quality/QualityMeasures.h"

#include <algorithm>

namespace corvato::quality
{

Share chordToneShare (const std::vector<MelodyNote>& melody, const std::vector<ChordSpan>& chords)
{
    auto sorted = chords;
    std::sort (sorted.begin(), sorted.end(), [] (const ChordSpan& a, const ChordSpan& b) { return a.start < b.start; });

    double longest = 0.0;
    for (const auto& c : sorted)
        longest = std::max (longest, c.length);

    Share share;
    for (const auto& note : melody)
    {
        const double a = note.start, b = note.start + std::max (note.length, 0.0);
        share.total += b - a;
        const int pc = ((note.pitch % 12) + 12) % 12;
        // Only chords starting after a - longest can reach the note.
        auto it = std::lower_bound (sorted.begin(), sorted.end(), a - longest,
                                    [] (const ChordSpan& c, double t) { return c.start < t; });
        // Overlapping chords may share time (a sloppy plan); count each moment once.
        double covered = a;
        for (; it != sorted.end() && it->start < b; ++it)
        {
            const double from = std::max ({ a, it->start, covered });
            const double to = std::min (b, it->start + it->length);
            if (to <= from)
                continue;
            if (std::find (it->pitchClasses.begin(), it->pitchClasses.end(), pc) != it->pitchClasses.end())
                share.hit += to - from;
            covered = to;
        }
    }
    return share;
}

Share inKeyShare (const std::vector<ChordSpan>& chords, int tonic, bool minor)
{
    static const int majorSteps[] { 0, 2, 4, 5, 7, 9, 11 };
    static const int minorSteps[] { 0, 2, 3, 5, 7, 8, 10 };
    bool scale[12] {};
    for (auto s : minor ? minorSteps : majorSteps)
        scale[(tonic + s) % 12] = true;

    Share share;
    for (const auto& c : chords)
    {
        if (c.pitchClasses.empty() || c.length <= 0.0)
            continue;
        share.total += c.length;
        const bool inKey = std::all_of (c.pitchClasses.begin(), c.pitchClasses.end(),
                                        [&] (int pc) { return scale[((pc % 12) + 12) % 12]; });
        if (inKey)
            share.hit += c.length;
    }
    return share;
}

std::vector<ChordSpan> spansOf (const std::vector<ChordEvent>& chords)
{
    std::vector<ChordSpan> spans;
    for (const auto& c : chords)
        spans.push_back ({ c.start, c.length, c.pitchClasses });
    return spans;
}

} // namespace corvato::quality
