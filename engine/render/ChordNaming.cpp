/*
 * Reads chord symbols from sounding notes. buildPitchProfile weighs each pitch class by how long
 * it sounds in a chord's span and whether it starts near the opening. nameChordFromNotes turns the
 * weights above the chord's root into a suffix and an optional slash bass. renameChordsFromNotes
 * gathers, for each chord, the notes that can reach it and runs the two in turn, changing a symbol
 * only when at least one note counted.
 */
#include "engine/render/ChordNaming.h"

#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvato
{
namespace
{
// Also the tolerance around the chord start for a downbeat attack, and the margin before the start
// where notes are sought.
constexpr double noteFloor = 0.0625;       // shortest length a note counts with
// The shortest span a chord is given, so a chord of length 0 still collects notes.
constexpr double minChordSpan = 0.25;
}

double PitchProfile::weightOf (int root, int k) const noexcept
{
    const auto pc = static_cast<size_t> (reducePitchClass (root + k));
    return durationWeight[pc] + 0.75 * onsetWeight[pc];
}

PitchProfile buildPitchProfile (const ChordEvent& chord, const std::vector<VariantNote>& notes)
{
    PitchProfile profile;
    const double s = chord.start;
    const double span = std::max (chord.length, minChordSpan);
    // The opening lasts 0.4 of the chord's length, kept within 0.2..0.5 beats: length 1 gives 0.4,
    // length 4 gives 0.5, length 0.25 gives 0.2.
    const double openingEnd = s + std::max (std::min (0.4 * chord.length, 0.5), 0.2);
    const double low = s - noteFloor;
    const double chordEnd = s + span;

    for (const auto& note : notes)
    {
        const double a = note.start;
        const double e = a + std::max (note.length, noteFloor);
        if (low > e || a > chordEnd)
            continue;

        // A note counts only when it sounds inside the chord for some time.
        const double overlap = std::min (chordEnd, e) - std::max (s, a);
        // Negated so that a NaN overlap also skips the note.
        if (! (overlap > 0.0))
            continue;

        const auto pc = static_cast<size_t> (reducePitchClass (note.pitch));
        const bool opening = a <= openingEnd && e >= s;
        // Example: a note on the chord start that fills a chord of length 1 gets dw = 1 + 0.25 +
        // 0.9 + 0.3 = 2.45 and ow = 1.2 + 0.4 = 1.6, so weightOf gives 2.45 + 0.75 x 1.6 = 3.65.
        double dw = std::min (overlap / span, 1.45) + 0.25;
        double ow = 0.0;
        if (opening)
        {
            dw += 0.9;
            ow = 1.2;
        }
        // An attack within noteFloor of the chord start adds a downbeat accent on top of the
        // opening one.
        if (low <= a && a <= s + noteFloor)
        {
            dw += 0.3;
            ow += 0.4;
        }

        profile.durationWeight[pc] += dw;
        profile.onsetWeight[pc] += ow;
        profile.total += dw;

        if (note.pitch < profile.lowestPitch)
        {
            profile.lowestPitch = note.pitch;
            profile.lowestWeight = dw;
        }
        else if (note.pitch == profile.lowestPitch)
        {
            profile.lowestWeight = std::max (profile.lowestWeight, dw);
        }

        if (opening)
        {
            if (note.pitch < profile.lowestOnsetPitch)
            {
                profile.lowestOnsetPitch = note.pitch;
                profile.lowestOnsetWeight = ow;
            }
            else if (note.pitch == profile.lowestOnsetPitch)
            {
                profile.lowestOnsetWeight = std::max (profile.lowestOnsetWeight, ow);
            }
        }
    }
    return profile;
}

juce::String nameChordFromNotes (const ChordEvent& chord, const PitchProfile& profile)
{
    const int r = chord.root;
    if (r < 0 || profile.lowestPitch > 127 || profile.total <= 0.0)
        return chord.symbol;

    std::array<double, 12> w {};
    for (int k = 0; k < 12; ++k)
        w[static_cast<size_t> (k)] = profile.weightOf (r, k);

    // Both thresholds scale with the root's weight but have floors: a root weight of 4 gives 1.8
    // and 1.12, a root weight of 1 gives 0.8 and 0.55. Thirds and fifths must be strong, added
    // tones only present.
    const double strongAt = std::max (0.45 * w[0], 0.8);
    const double presentAt = std::max (0.28 * w[0], 0.55);
    const auto strong = [&] (int k) { return w[static_cast<size_t> (k)] >= strongAt; };
    const auto has = [&] (int k) { return w[static_cast<size_t> (k)] >= presentAt; };
    const auto wt = [&] (int k) { return w[static_cast<size_t> (k)]; };

    const bool m3 = strong (3), M3 = strong (4), b5 = strong (6), P5 = strong (7);

    const char* suffix = nullptr;
    // The first rule that holds wins, so fuller chords come first: a minor third, flat fifth and
    // present sixth make dim7 even when a minor seventh is also present. The sixth and add9 rules
    // also need their tone to outweigh the sevenths by the given ratio, even below presentAt.
    if (m3 && b5 && has (9))                                                    suffix = "dim7";
    else if (m3 && b5 && has (10))                                              suffix = "m7b5";
    else if (M3 && P5 && has (11) && has (2))                                   suffix = "maj9";
    else if (m3 && P5 && has (10) && has (2))                                   suffix = "m9";
    else if (M3 && P5 && has (10) && has (2))                                   suffix = "9";
    else if (M3 && P5 && has (11))                                              suffix = "maj7";
    else if (m3 && P5 && has (10))                                              suffix = "m7";
    else if (M3 && P5 && has (10))                                              suffix = "7";
    else if (M3 && P5 && has (9) && has (2) && 0.8 * wt (9) > wt (11) && 0.8 * wt (9) > wt (10))
                                                                                suffix = "6/9";
    else if (m3 && P5 && has (9) && has (2) && 0.8 * wt (9) > wt (10))          suffix = "m6/9";
    else if (M3 && P5 && has (9) && 0.8 * wt (9) > wt (11) && 0.8 * wt (9) > wt (10))
                                                                                suffix = "6";
    else if (m3 && P5 && has (9) && 0.8 * wt (9) > wt (10))                     suffix = "m6";
    else if (M3 && P5 && has (2) && 0.8 * wt (2) > wt (11) && 0.8 * wt (2) > wt (10))
                                                                                suffix = "add9";
    else if (m3 && P5 && has (2) && 0.8 * wt (2) > wt (10))                     suffix = "m(add9)";
    else if (strong (5) && P5 && 0.55 * wt (5) > wt (4) && 0.55 * wt (5) > wt (3))
                                                                                suffix = "sus4";
    else if (M3 && has (8) && wt (8) > 1.1 * wt (7))                            suffix = "aug";
    else if (m3 && b5 && 0.85 * wt (6) > wt (10))                               suffix = "dim";
    else if (m3 && P5)                                                          suffix = "m";
    else if (M3 && P5)                                                          suffix = "";

    if (suffix == nullptr)
        return chord.symbol;

    auto symbol = pitchClassName (r) + suffix;

    // The bass is the lowest opening note when one exists, else the lowest note overall; the
    // threshold then tests an opening weight in the first case and a duration weight in the
    // second.
    const bool useOnset = profile.lowestOnsetPitch <= 127;
    const int bassPitch = useOnset ? profile.lowestOnsetPitch : profile.lowestPitch;
    const double bassWeight = useOnset ? profile.lowestOnsetWeight : profile.lowestWeight;
    const int bassPc = reducePitchClass (bassPitch);
    if (bassPc != reducePitchClass (r) && bassWeight >= std::max (0.35 * w[0], 0.85))
        symbol << "/" << pitchClassName (bassPc);
    return symbol;
}

void renameChordsFromNotes (std::vector<ChordEvent>& chords, const std::vector<VariantNote>& notes)
{
    // Notes by start, so each chord looks only at the notes that can reach it (in list order, as
    // the profile sums them).
    // A start that is not a number sorts first and is never reached (such a note counts nowhere).
    const auto startOf = [&notes] (size_t i)
    {
        // Mapping NaN to minus infinity keeps the sort's ordering strict-weak and puts such notes
        // below every search start.
        return std::isnan (notes[i].start) ? -std::numeric_limits<double>::infinity() : notes[i].start;
    };
    std::vector<size_t> byStart (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        byStart[i] = i;
    std::sort (byStart.begin(), byStart.end(), [&] (size_t a, size_t b) { return startOf (a) < startOf (b); });
    double longest = noteFloor;
    for (const auto& n : notes)
        longest = std::max (longest, n.length);

    std::vector<size_t> near;
    std::vector<VariantNote> reaching;
    for (auto& chord : chords)
    {
        if (chord.tag == "source_library")
            continue;

        // A note that starts before `from` ends, even at the longest length, before start -
        // noteFloor, so it cannot count; `to` is the end of the chord's span.
        const double from = chord.start - noteFloor - longest;
        const double to = chord.start + std::max (chord.length, minChordSpan);
        near.clear();
        auto it = std::lower_bound (byStart.begin(), byStart.end(), from,
                                    [&] (size_t i, double t) { return startOf (i) < t; });
        for (; it != byStart.end() && startOf (*it) <= to; ++it)
            near.push_back (*it);
        // Back to list order, so the profile sums weights and settles lowest-pitch ties exactly as
        // over the full list.
        std::sort (near.begin(), near.end());
        reaching.clear();
        for (auto i : near)
            reaching.push_back (notes[i]);

        const auto profile = buildPitchProfile (chord, reaching);
        if (profile.lowestPitch <= 127)
            chord.symbol = nameChordFromNotes (chord, profile);
    }
}

} // namespace corvato
