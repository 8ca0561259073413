/*
 * Builds the chord-channel notes of a progression path from the recorded source notes of its
 * variants. The raw notes are moved into the target key, laid end to end, sorted,
 * velocity-compressed and moved at most one octave. With no chord events that timeline is the
 * result. Otherwise each chord takes the notes starting near its onset, or else those sounding
 * through it, once per pitch. It shifts them by whole octaves to the cheapest register next to the
 * previous chord and places them as a block at its start. tagSourceLibraryChords marks the chords
 * that notes begin.
 */
#include "engine/native/SourceLibraryNotes.h"

#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace corvato
{
namespace
{
// Starts within this many beats of a cluster's first start count as struck together.
constexpr double startTolerance = 1e-6;
constexpr double scanMargin = 1e-5;             // wider than any reordering the tolerant sort makes
constexpr double beatsPerVariantBar = 4.0;
constexpr double shortestPlacedNote = 0.25;
constexpr int chordChannel = 2;
// The octave shifts tried for each chord, in this order.
constexpr int octaveShifts[] { -24, -12, 0, 12, 24 };

// Tuples compare element by element, so these keys order by start or by pitch first, and the other
// fields break ties.
auto startKey (const VariantNote& n) { return std::make_tuple (n.start, n.pitch, n.velocity, n.length); }
auto pitchKey (const VariantNote& n) { return std::make_tuple (n.pitch, n.start, n.velocity, n.length); }

// Sorts each run of notes whose starts lie within the tolerance of the run's first (earliest)
// start by `key`. The list must already be in exact start order within every run of interest.
template <typename Key>
void sortStartClusters (std::vector<VariantNote>::iterator begin, std::vector<VariantNote>::iterator end, Key key)
{
    while (begin != end)
    {
        auto last = begin + 1;
        // Clusters are anchored on their first start, not chained. Starts 1.0, 1.0000008 and
        // 1.0000016 form a cluster of two and a cluster of one, since the third lies 1.6e-6 from
        // the first.
        while (last != end && last->start - begin->start <= startTolerance)
            ++last;
        if (last - begin > 1)
            std::sort (begin, last, [&] (const VariantNote& a, const VariantNote& b) { return key (a) < key (b); });
        begin = last;
    }
}

// The raw timeline of the path: each variant's notes moved into the key and laid after the bars of
// the variants before it. Only notes that start inside their variant's own bars are taken, and
// they end with those bars at the latest: a source entry may hold more of its piece than the
// phrase the variant stands for, and those notes belong to no chord of this variant.
bool collectRawTimeline (const AccoBundle& bundle, const ProgressionPath& path, int transposition,
                         const CancelCheck& cancel, std::vector<VariantNote>& timeline)
{
    double offset = 0.0;
    const auto noteTotal = static_cast<std::uint64_t> (bundle.data.sourceNotes.size());
    for (const auto* variant : path)
    {
        if (isCancelled (cancel) || variant == nullptr)
            return false;

        const auto found = bundle.sourceEntriesByName.find (variant->source.toStdString());
        if (found == bundle.sourceEntriesByName.end() || found->second == nullptr)
            return false;
        const auto& entry = *found->second;
        // A missing entry, or a note range running past the note table, fails the whole path. The
        // sum is taken in 64 bits so it cannot wrap.
        if (static_cast<std::uint64_t> (entry.firstNote) + static_cast<std::uint64_t> (entry.noteCount) > noteTotal)
            return false;

        const double phraseBeats = beatsPerVariantBar * static_cast<double> (variant->barsTokens.size());
        for (std::uint64_t i = entry.firstNote; i < static_cast<std::uint64_t> (entry.firstNote) + entry.noteCount; ++i)
        {
            const auto& n = bundle.data.sourceNotes[static_cast<size_t> (i)];
            const double start = n.startStep * beatsPerSourceStep;
            // The negated comparison also drops a NaN start.
            if (! (start < phraseBeats))
                continue;
            const double end = std::min (n.endStep * beatsPerSourceStep, phraseBeats);
            VariantNote note;
            note.pitch = std::clamp (n.pitch + transposition, 0, 127);
            note.start = start + offset;
            note.length = std::max (end - start, shortestSourceNote);
            note.velocity = std::clamp (n.velocity, 1, 127);
            note.channel = chordChannel;
            timeline.push_back (note);
        }
        // The next variant starts where this one's bars end, whether or not its notes fill them.
        offset += phraseBeats;
    }
    return true;
}

// At most one octave move of the whole timeline into a comfortable register.
void moveTimelineRegister (std::vector<VariantNote>& timeline)
{
    if (timeline.empty())
        return;
    int highest = 0, lowest = 127;
    double sum = 0.0;
    for (const auto& n : timeline)
    {
        highest = std::max (highest, n.pitch);
        lowest = std::min (lowest, n.pitch);
        sum += n.pitch;
    }
    const double mean = sum / static_cast<double> (timeline.size());
    int move = 0;
    // Pitches 60, 64 and 76 have a mean of 66.7 but a highest pitch of 76, so all of them move
    // down to 48, 52 and 64. The downward test comes first.
    if (mean > 69.5 || highest > 74)
        move = -12;
    else if (mean < 33.5 || lowest < 29)
        move = 12;
    if (move != 0)
        for (auto& n : timeline)
            n.pitch = std::clamp (n.pitch + move, 0, 127);
}

// Looks notes up by start in a timeline sorted by sortSourceNotesByStart.
class TimelineIndex
{
public:
    // The index holds a reference, so the sorted timeline must outlive it. runningMaxStart never
    // decreases, so it can be binary-searched even though the cluster sort leaves starts slightly
    // out of order.
    explicit TimelineIndex (const std::vector<VariantNote>& sorted) : notes (sorted)
    {
        runningMaxStart.reserve (notes.size());
        double runningMax = -std::numeric_limits<double>::infinity();
        for (const auto& n : notes)
        {
            runningMax = std::max (runningMax, n.start);
            runningMaxStart.push_back (runningMax);
            longest = std::max (longest, n.length);
        }
    }

    // Notes with from <= start <= to, in timeline order.
    void startingIn (double from, double to, std::vector<VariantNote>& out) const
    {
        // Scanning scanMargin early and late catches notes the cluster sort moved, and the inner
        // test keeps the exact range.
        for (auto i = firstAtOrAfter (from - scanMargin); i < notes.size() && notes[i].start <= to + scanMargin; ++i)
            if (notes[i].start >= from && notes[i].start <= to)
                out.push_back (notes[i]);
    }

    // Notes sounding inside from .. to (start < to and end > from, both strict), in timeline order.
    void soundingIn (double from, double to, std::vector<VariantNote>& out) const
    {
        // Stepping back by the longest length reaches every note that began before from and still
        // sounds after it.
        for (auto i = firstAtOrAfter (from - longest - scanMargin); i < notes.size() && notes[i].start < to + scanMargin; ++i)
            if (notes[i].start < to && notes[i].start + notes[i].length > from)
                out.push_back (notes[i]);
    }

private:
    size_t firstAtOrAfter (double start) const
    {
        // This is the first index whose running maximum reaches start, so every earlier note
        // starts before start.
        const auto it = std::lower_bound (runningMaxStart.begin(), runningMaxStart.end(), start);
        return static_cast<size_t> (it - runningMaxStart.begin());
    }

    const std::vector<VariantNote>& notes;
    std::vector<double> runningMaxStart;
    double longest = 0.0;
};
} // namespace

int keyTransposition (const juce::String& tonic, bool minor)
{
    const int t = noteNameToPitchClass (tonic);
    // Minor keys are measured from their relative major: A minor gives 9 - 9 = 0, the same as C
    // major.
    return minor ? reducePitchClass (t - 9) : t;
}

int compressVelocity (int velocity)
{
    // Maps 0..127 onto about 30..90: 127 gives 89.53, which rounds to 90, and 64 gives 60.
    const double mapped = (static_cast<double> (velocity) * 0.0078125) * 60.0 + 30.0;
    const double rounded = std::nearbyint (mapped);
    return static_cast<int> (std::clamp (rounded, 1.0, 127.0));
}

double registerShiftCost (const std::vector<int>& previousPitches, const std::vector<VariantNote>& notes, int shift)
{
    // An empty set gets the largest cost, so it never beats a real shift.
    if (notes.empty())
        return std::numeric_limits<double>::max();

    int low = 127, high = 0;
    double sum = 0.0;
    for (const auto& n : notes)
    {
        const int p = std::clamp (n.pitch + shift, 0, 127);
        low = std::min (low, p);
        high = std::max (high, p);
        sum += p;
    }
    const double mean = sum / static_cast<double> (notes.size());

    // Each octave of shift costs 1.2, each semitone outside 29..74 costs 8, and each semitone of
    // the mean outside 36..67 costs 4.
    double cost = 0.1 * std::abs (shift);
    if (low < 29)
        cost += 8.0 * (29 - low);
    if (high > 74)
        cost += 8.0 * (high - 74);
    if (mean < 36.0)
        cost += 4.0 * (36.0 - mean);
    if (mean > 67.0)
        cost += 4.0 * (mean - 67.0);

    if (! previousPitches.empty())
    {
        int prevLow = previousPitches.front();
        double prevSum = 0.0;
        for (auto p : previousPitches)
        {
            prevLow = std::min (prevLow, p);
            prevSum += p;
        }
        const double prevMean = prevSum / static_cast<double> (previousPitches.size());
        // Notes 40, 47 and 52 after a chord with mean 58 and lowest note 52 cost 47.5 unshifted
        // but 1.7 one octave up, so the octave up wins.
        cost = 1.5 * std::abs (mean - prevMean) + (2.5 * std::abs (low - prevLow) + cost);
    }
    return cost;
}

std::pair<double, double> sourceOnsetWindow (double start, double length) noexcept
{
    // Start 8 with length 4 gives 7.9375 .. 8.75, because 1.4 is capped at 0.75. Length 0.5 gives
    // 0.175, which is raised to 0.2.
    return { std::max (start - 0.0625, 0.0), start + std::max (std::min (0.35 * length, 0.75), 0.2) };
}

void sortSourceNotesByStart (std::vector<VariantNote>& notes)
{
    std::sort (notes.begin(), notes.end(), [] (const VariantNote& a, const VariantNote& b) { return startKey (a) < startKey (b); });
    // Notes struck together then run from low to high pitch.
    sortStartClusters (notes.begin(), notes.end(), pitchKey);
}

void sortSourceNotesByPitch (std::vector<VariantNote>& notes)
{
    std::sort (notes.begin(), notes.end(), [] (const VariantNote& a, const VariantNote& b) { return pitchKey (a) < pitchKey (b); });
    auto begin = notes.begin();
    while (begin != notes.end())
    {
        // Within one pitch the notes are in start order, and near-equal starts are reordered by
        // velocity. The first note of each pitch is therefore the quietest of its earliest
        // cluster.
        auto last = std::find_if (begin, notes.end(), [&] (const VariantNote& n) { return n.pitch != begin->pitch; });
        sortStartClusters (begin, last, [] (const VariantNote& n) { return std::make_tuple (n.velocity, n.start, n.length); });
        begin = last;
    }
}

std::vector<VariantNote> buildSourceLibraryNotes (const AccoBundle& bundle, const ProgressionPath& path,
                                                  const std::vector<ChordEvent>& chords,
                                                  const juce::String& targetTonic, bool minor,
                                                  CancelCheck cancel)
{
    std::vector<VariantNote> timeline;
    if (! collectRawTimeline (bundle, path, keyTransposition (targetTonic, minor), cancel, timeline))
        return {};

    sortSourceNotesByStart (timeline);
    for (auto& n : timeline)
        n.velocity = compressVelocity (n.velocity);
    moveTimelineRegister (timeline);

    if (chords.empty())
        return timeline;

    const TimelineIndex index (timeline);
    std::vector<VariantNote> placed;
    std::vector<int> previousPitches;
    std::vector<VariantNote> picked;
    for (const auto& chord : chords)
    {
        if (isCancelled (cancel))
            return {};

        const double s = chord.start;
        // The onset window uses the chord's own length, while the placed notes use the floored
        // length.
        const double length = std::max (chord.length, shortestPlacedNote);
        const auto window = sourceOnsetWindow (s, chord.length);
        picked.clear();
        index.startingIn (window.first, window.second, picked);
        if (picked.empty())
            index.soundingIn (s, s + length, picked);
        if (picked.empty())
            continue;

        sortSourceNotesByPitch (picked);
        // std::unique keeps the first note of each pitch, the one sortSourceNotesByPitch put
        // first.
        picked.erase (std::unique (picked.begin(), picked.end(),
                                   [] (const VariantNote& a, const VariantNote& b) { return a.pitch == b.pitch; }),
                      picked.end());

        int bestShift = 0;
        double bestCost = std::numeric_limits<double>::max();
        for (auto shift : octaveShifts)
        {
            const double cost = registerShiftCost (previousPitches, picked, shift);
            // The strict comparison keeps the earliest shift in octaveShifts when costs are equal.
            if (cost < bestCost)
            {
                bestShift = shift;
                bestCost = cost;
            }
        }

        // Only a chord that places notes replaces the reference voicing, so a skipped chord leaves
        // the last voicing in place.
        previousPitches.clear();
        for (const auto& n : picked)
        {
            VariantNote note;
            note.pitch = std::clamp (n.pitch + bestShift, 0, 127);
            note.start = s;
            note.length = length;
            note.velocity = n.velocity;
            note.channel = chordChannel;
            placed.push_back (note);
            previousPitches.push_back (note.pitch);
        }
    }
    // When no chord found any note, the whole timeline is returned instead.
    return placed.empty() ? timeline : placed;
}

void tagSourceLibraryChords (std::vector<ChordEvent>& chords, const std::vector<VariantNote>& notes)
{
    if (chords.empty() || notes.empty())
        return;

    std::vector<double> starts;
    starts.reserve (notes.size());
    for (const auto& n : notes)
        starts.push_back (n.start);
    std::sort (starts.begin(), starts.end());

    for (auto& chord : chords)
    {
        const auto window = sourceOnsetWindow (chord.start, chord.length);
        const auto it = std::lower_bound (starts.begin(), starts.end(), window.first);
        // The chord is tagged when the first note start at or after the window's opening also lies
        // at or before its close.
        if (it != starts.end() && *it <= window.second)
            chord.tag = "source_library";
    }
}

} // namespace corvato
