/*
 * Computes time-weighted measures over chord spans and melody notes. Each Share collects a hit
 * time and a total time, and callers divide them later. The counting functions reduce chords to
 * sorted pitch-class sets. Chord lists may arrive unsorted or overlapping, so functions that look
 * up the chord sounding at a moment first sort a copy by start. The anonymous helpers map pitch
 * classes into 0..11, sort spans stably and find the chord sounding at a time, and
 * pitchClassAgreement relies on all three.
 */
#include "tools/engine_quality/QualityMeasures.h"

#include <algorithm>
#include <set>

namespace corvato::quality
{

Share chordToneShare (const std::vector<MelodyNote>& melody, const std::vector<ChordSpan>& chords)
{
    // A sorted copy lets the binary search below skip chords that end before the note, and the
    // caller's order stays untouched.
    auto sorted = chords;
    std::sort (sorted.begin(), sorted.end(), [] (const ChordSpan& a, const ChordSpan& b) { return a.start < b.start; });

    // The longest chord bounds how far before a note a chord that reaches it can start, which
    // keeps the search window correct for any mix of lengths.
    double longest = 0.0;
    for (const auto& c : sorted)
        longest = std::max (longest, c.length);

    Share share;
    for (const auto& note : melody)
    {
        // Negative note lengths are clamped to zero, so such a note adds nothing to either side of
        // the share.
        const double a = note.start, b = note.start + std::max (note.length, 0.0);
        share.total += b - a;
        // The double modulo maps negative pitches into 0..11; for example, -1 gives ((-1 % 12) +
        // 12) % 12 = 11.
        const int pc = ((note.pitch % 12) + 12) % 12;
        // Only chords starting after a - longest can reach the note.
        auto it = std::lower_bound (sorted.begin(), sorted.end(), a - longest,
                                    [] (const ChordSpan& c, double t) { return c.start < t; });
        // Overlapping chords may share time (a sloppy plan); count each moment once.
        double covered = a;
        for (; it != sorted.end() && it->start < b; ++it)
        {
            // Starting at `covered` skips time an earlier chord already counted. For example,
            // chords 0..4 and 2..6 over a note 1..5 count 1..4 from the first chord and only 4..5
            // from the second.
            const double from = std::max ({ a, it->start, covered });
            const double to = std::min (b, it->start + it->length);
            if (to <= from)
                continue;
            if (std::find (it->pitchClasses.begin(), it->pitchClasses.end(), pc) != it->pitchClasses.end())
                share.hit += to - from;
            // Advances `covered` whether or not the chord held the tone, so the first chord
            // sounding at a moment decides that moment.
            covered = to;
        }
    }
    return share;
}

Share inKeyShare (const std::vector<ChordSpan>& chords, int tonic, bool minor)
{
    static const int majorSteps[] { 0, 2, 4, 5, 7, 9, 11 };
    static const int minorSteps[] { 0, 2, 3, 5, 7, 8, 10 };
    // Marks the seven scale pitch classes from the tonic; for example, tonic 9 minor marks 9, 11,
    // 0, 2, 4, 5 and 7.
    bool scale[12] {};
    for (auto s : minor ? minorSteps : majorSteps)
        scale[(tonic + s) % 12] = true;

    Share share;
    for (const auto& c : chords)
    {
        // Toneless or zero-length chords add nothing to either side, so they neither raise nor
        // lower the share.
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

namespace
{
std::vector<int> pitchClassSet (const std::vector<int>& pitchClasses)
{
    std::set<int> set;
    for (auto pc : pitchClasses)
        set.insert (((pc % 12) + 12) % 12);
    // The set removes duplicates and octaves and yields ascending order. std::set_intersection and
    // std::set_union need that order, and it makes equal chords compare equal.
    return { set.begin(), set.end() };
}

std::vector<ChordSpan> sortedByStart (std::vector<ChordSpan> chords)
{
    // A stable sort keeps chords with equal starts in their given order, which decides which of
    // them tonesAt finds.
    std::stable_sort (chords.begin(), chords.end(), [] (const ChordSpan& a, const ChordSpan& b) { return a.start < b.start; });
    return chords;
}

// The tones of the last chord starting at or before `t` that still sounds at `t` (none when no
// chord does).
const std::vector<int>* tonesAt (const std::vector<ChordSpan>& sorted, double t)
{
    // upper_bound gives the first chord starting after t. Walking back checks later-starting
    // chords first and skips those already ended.
    auto after = std::upper_bound (sorted.begin(), sorted.end(), t, [] (double x, const ChordSpan& c) { return x < c.start; });
    while (after != sorted.begin())
    {
        --after;
        if (after->start + after->length > t)
            return &after->pitchClasses;
    }
    return nullptr;
}
} // namespace

Share pitchClassAgreement (const std::vector<ChordSpan>& chords, const std::vector<ChordSpan>& reference)
{
    const auto engine = sortedByStart (chords);
    const auto own = sortedByStart (reference);

    // Between two consecutive edges no chord of either list starts or ends, so sampling the middle
    // of each piece gives the chords for the whole piece.
    std::vector<double> edges;
    for (const auto* list : { &engine, &own })
        for (const auto& c : *list)
        {
            edges.push_back (c.start);
            edges.push_back (c.start + c.length);
        }
    std::sort (edges.begin(), edges.end());
    edges.erase (std::unique (edges.begin(), edges.end()), edges.end());

    Share share;
    for (size_t i = 0; i + 1 < edges.size(); ++i)
    {
        const double a = edges[i], b = edges[i + 1], middle = 0.5 * (a + b);
        const auto* ref = tonesAt (own, middle);
        // Time under no reference chord counts on neither side. Time the reference covers but
        // `chords` leaves empty goes into total only.
        if (ref == nullptr || ref->empty())
            continue;
        share.total += b - a;
        const auto* ours = tonesAt (engine, middle);
        if (ours == nullptr || ours->empty())
            continue;
        const auto x = pitchClassSet (*ref), y = pitchClassSet (*ours);
        std::vector<int> both, either;
        std::set_intersection (x.begin(), x.end(), y.begin(), y.end(), std::back_inserter (both));
        std::set_union (x.begin(), x.end(), y.begin(), y.end(), std::back_inserter (either));
        // Reference C E G against A C E shares two of four classes, so a one-beat piece adds 0.5
        // to hit.
        share.hit += (b - a) * (double) both.size() / (double) either.size();
    }
    return share;
}

std::vector<ChordSpan> tonicTriadSpan (int tonicPitchClass, bool minor, double lengthBeats)
{
    const int t = ((tonicPitchClass % 12) + 12) % 12;
    // A minor third is 3 semitones, a major third 4 and a fifth 7; for example, tonic 11 major
    // gives 11, 3 and 6.
    return { { 0.0, lengthBeats, { t, (t + (minor ? 3 : 4)) % 12, (t + 7) % 12 } } };
}

int distinctChordCount (const std::vector<ChordSpan>& chords)
{
    // Sets hold normalised vectors, so {0,4,7} and {12,4,7} count as one chord and voicing order
    // is ignored.
    std::set<std::vector<int>> sets;
    for (const auto& c : chords)
        if (! c.pitchClasses.empty())
            sets.insert (pitchClassSet (c.pitchClasses));
    return (int) sets.size();
}

int chordChangeCount (const std::vector<ChordSpan>& chords)
{
    int changes = 0;
    // Starts empty, so the first chord with tones always differs and counts as a change.
    std::vector<int> previous;
    for (const auto& c : sortedByStart (chords))
    {
        if (c.pitchClasses.empty())
            continue;
        auto set = pitchClassSet (c.pitchClasses);
        // Only a change of set counts, even across toneless gaps; for example, C, C, G, C gives
        // three changes.
        if (set != previous)
            ++changes;
        previous = std::move (set);
    }
    return changes;
}

std::vector<ChordSpan> spansOf (const std::vector<ChordEvent>& chords)
{
    std::vector<ChordSpan> spans;
    for (const auto& c : chords)
        spans.push_back ({ c.start, c.length, c.pitchClasses });
    return spans;
}

} // namespace corvato::quality
