/*
 * Builds the candidate voicings for one chord, together with the helpers the renderer uses to
 * choose among them and to find repeated passages. chordTonesForRendering turns a chord's pitch
 * classes into a tone list ordered by interval above the root, adding sevenths, colour tones and
 * doublings according to the chord's tag, the complexity and the style flags.
 * buildVoicingCandidates stacks that list at several octaves and keeps the stackings inside a
 * fixed register, and voicingCost scores a candidate against the previous voicing.
 * RepeatedRunFinder indexes a plan by symbol, root and bass so that the longest earlier passage
 * matching the chords from a given index can be found quickly.
 */
#include "engine/render/ChordVoicing.h"

#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace corvato
{
namespace
{
// Kept candidates lie in 48..79 with a mean of 55..67; the fallback checks only the lower bound.
constexpr int lowestVoicedPitch = 48;
constexpr int highestVoicedPitch = 79;
constexpr double lowestMean = 55.0;
constexpr double highestMean = 67.0;

bool holds (const std::vector<int>& values, int value)
{
    return std::find (values.begin(), values.end(), value) != values.end();
}

bool isDominantLike (const ChordEvent& chord)
{
    // A chord counts as dominant-like when its function text mentions dominant in any case or its
    // numeral is exactly V, v, VII or bVII, and it then gets a minor seventh when one is added.
    if (chord.function.toLowerCase().contains ("dominant"))
        return true;
    return chord.roman == "V" || chord.roman == "v" || chord.roman == "VII" || chord.roman == "bVII";
}

// The tones of one chord while they are being built, with their intervals above the root.
class ChordToneBuilder
{
public:
    ChordToneBuilder (int rootPitchClass, const std::vector<int>& orderedTones)
        : root (rootPitchClass), tones (orderedTones)
    {
        for (auto tone : tones)
            intervals.push_back (reducePitchClass (tone - root));
    }

    bool hasInterval (int interval) const { return holds (intervals, interval); }

    // Adds without a presence check; callers use this to double tones, and they test hasInterval
    // first when they want no duplicate.
    void addInterval (int interval)
    {
        tones.push_back (reducePitchClass (root + interval));
        intervals.push_back (reducePitchClass (interval));
    }

    // The tones ordered by interval above the root, ascending.
    std::vector<int> sortedTones() const
    {
        std::vector<std::pair<int, int>> pairs;
        pairs.reserve (tones.size());
        for (std::size_t i = 0; i < tones.size(); ++i)
            pairs.emplace_back (intervals[i], tones[i]);
        return sortTonesByInterval (std::move (pairs));
    }

private:
    int root;
    std::vector<int> tones;
    std::vector<int> intervals;
};
} // namespace

RenderStyleFlags RenderStyleFlags::fromStyle (const juce::String& style)
{
    RenderStyleFlags flags;
    // These are substring matches in lower case, so "Dark Pop" is atmospheric; only plainPop needs
    // the whole trimmed text to be "Pop".
    flags.atmospheric = containsAnyWord (style, { "cinematic", "ambient", "epic", "trailer", "dark" });
    flags.ballad = containsAnyWord (style, { "ballad" });
    flags.jazz = containsAnyWord (style, { "jazz", "gospel" });
    flags.plainPop = style.trim().equalsIgnoreCase ("Pop");
    return flags;
}

bool containsAnyWord (const juce::String& text, std::initializer_list<const char*> words)
{
    const auto lower = text.toLowerCase();
    return std::any_of (words.begin(), words.end(), [&lower] (const char* word) { return lower.contains (word); });
}

bool containsPitchClass (const std::vector<int>& pitchClasses, int n)
{
    return holds (pitchClasses, reducePitchClass (n));
}

juce::String joinIntsWithCommas (const std::vector<int>& values)
{
    juce::StringArray parts;
    for (auto v : values)
        parts.add (juce::String (v));
    return parts.joinIntoString (",");
}

Voicing stackPitchClasses (const std::vector<int>& tones, int root, int base)
{
    Voicing pitches;
    pitches.reserve (tones.size());
    for (auto tone : tones)
    {
        // Each pitch is raised by octaves until it is strictly above the previous one, so the
        // result ascends and a repeated tone lands an octave up: 0, 4, 7, 0 from base 60 give 60,
        // 64, 67, 72.
        auto pitch = base + reducePitchClass (tone - root);
        if (! pitches.empty())
            while (pitch <= pitches.back())
                pitch += 12;
        pitches.push_back (pitch);
    }
    return pitches;
}

std::vector<int> sortTonesByInterval (std::vector<std::pair<int, int>> intervalsAndTones)
{
    // Equal intervals above one root carry equal pitch classes, so the order is fully determined.
    std::sort (intervalsAndTones.begin(), intervalsAndTones.end());

    std::vector<int> tones;
    tones.reserve (intervalsAndTones.size());
    for (const auto& p : intervalsAndTones)
        tones.push_back (p.second);
    return tones;
}

std::vector<int> chordTonesFromRoot (const ChordEvent& chord)
{
    // Root 7 with pitch classes 2, 7, 11 gives intervals 7, 0, 4, which sort to 0, 4, 7, giving
    // tones 7, 11, 2.
    const auto root = reducePitchClass (chord.root);
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve (chord.pitchClasses.size());
    for (auto pc : chord.pitchClasses)
    {
        const auto tone = reducePitchClass (pc);
        pairs.emplace_back (reducePitchClass (tone - root), tone);
    }
    return sortTonesByInterval (std::move (pairs));
}

std::vector<int> chordTonesForRendering (const ChordEvent& chord, const HarmonySettings& settings)
{
    return chordTonesForRendering (chord, settings.complexity, RenderStyleFlags::fromStyle (settings.style));
}

std::vector<int> chordTonesForRendering (const ChordEvent& chord, int complexity, const RenderStyleFlags& style)
{
    const auto ordered = chordTonesFromRoot (chord);
    if (ordered.empty())
        return {};

    ChordToneBuilder builder (reducePitchClass (chord.root), ordered);
    const bool minor = builder.hasInterval (3) && ! builder.hasInterval (4);
    const bool dominant = isDominantLike (chord);

    // Chords tagged progression_plan get only the doublings below; all others may gain a seventh
    // and colour tones.
    if (chord.tag != "progression_plan")
    {
        const bool a = style.atmospheric, b = style.ballad, j = style.jazz, rich = complexity == 2;

        // Any nonzero complexity adds a missing seventh, so a C major triad at complexity 1
        // becomes C E G B.
        if (complexity != 0 && ! builder.hasInterval (10) && ! builder.hasInterval (11))
            builder.addInterval (minor || dominant ? 10 : 11);

        // At complexity 2 the same triad gains 11, then 2, 9 and a second fifth, giving intervals
        // 0, 2, 4, 7, 7, 9, 11.
        if (a || b || j || rich)
        {
            if (! builder.hasInterval (2))
                builder.addInterval (2);
            if ((j || rich) && ! builder.hasInterval (9))
                builder.addInterval (9);
            if (a || b)
                builder.addInterval (0);
            // The fifth is added even when the chord lacks one, unlike the plan-chord doubling
            // below.
            if (a || j || rich)
                builder.addInterval (7);
        }
    }
    else if (! style.plainPop)
    {
        // Engine chords outside plain pop sound root, fifth and third twice.
        builder.addInterval (0);
        if (builder.hasInterval (7))
            builder.addInterval (7);
        if (builder.hasInterval (3))
            builder.addInterval (3);
        else if (builder.hasInterval (4))
            builder.addInterval (4);
    }

    // Sorting puts each doubled tone beside its original, so stacking lifts the copy an octave.
    return builder.sortedTones();
}

std::vector<Voicing> buildVoicingCandidates (const ChordEvent& chord, const HarmonySettings& settings)
{
    return buildVoicingCandidates (chord, settings.complexity, RenderStyleFlags::fromStyle (settings.style));
}

std::vector<Voicing> buildVoicingCandidates (const ChordEvent& chord, int complexity, const RenderStyleFlags& style)
{
    const auto tones = chordTonesForRendering (chord, complexity, style);
    if (tones.empty())
        return {};

    // The root is taken as a pitch class so that every voicing stays within MIDI range.
    const auto root = reducePitchClass (chord.root);
    std::vector<Voicing> candidates;

    // This gives up to 20 stackings; equal ones, such as base 48 with shift 12 and base 60 with
    // shift 0, are kept once.
    for (int base : { 36, 48, 60, 72 })
    {
        const auto stacked = stackPitchClasses (tones, root, root + base);
        for (int shift : { -24, -12, 0, 12, 24 })
        {
            auto candidate = stacked;
            for (auto& pitch : candidate)
                pitch += shift;

            const auto mean = meanPitch (candidate);
            // For C major, 60 64 67 (mean 63.7) is kept, 48 52 55 (mean 51.7) is too low and 72 76
            // 79 (mean 75.7) is too high.
            const bool inRange = candidate.front() >= lowestVoicedPitch && candidate.back() <= highestVoicedPitch
                                 && mean >= lowestMean && mean <= highestMean;
            if (inRange && std::find (candidates.begin(), candidates.end(), candidate) == candidates.end())
                candidates.push_back (std::move (candidate));
        }
    }

    // When nothing fits, one voicing from root + 48 is used, raised until its lowest note reaches
    // 48, with no check of the upper bound or mean.
    if (candidates.empty())
    {
        auto fallback = stackPitchClasses (tones, root, root + 48);
        while (fallback.front() < lowestVoicedPitch)
            for (auto& pitch : fallback)
                pitch += 12;
        candidates.push_back (std::move (fallback));
    }
    return candidates;
}

double meanPitch (const Voicing& voicing) noexcept
{
    if (voicing.empty())
        return 0.0;
    double sum = 0.0;
    for (auto pitch : voicing)
        sum += pitch;
    return sum / static_cast<double> (voicing.size());
}

double voicingCost (const Voicing& candidate, const Voicing* previous, double targetMean) noexcept
{
    const auto mean = meanPitch (candidate);
    // The cost is 0.75 per semitone of the mean from the target, 0.9 per semitone of movement over
    // shared voices, plus 0.35 for the bass and 0.2 for the top voice, and 4 per semitone that the
    // mean falls beyond 3 below the previous mean.
    double cost = std::abs (mean - targetMean) * 0.75;
    if (previous == nullptr || previous->empty() || candidate.empty())
        return cost;

    const auto& prev = *previous;
    // With previous 60 64 67, candidate 60 65 69 and target 60, the parts are mean 3.5, motion
    // 2.7, bass 0 and top 0.4, with no drop penalty, for a total of 6.6.
    const auto shared = std::min (candidate.size(), prev.size());
    for (std::size_t k = 0; k < shared; ++k)
        cost += 0.9 * std::abs (candidate[k] - prev[k]);
    cost += 0.35 * std::abs (candidate.front() - prev.front());
    cost += 0.2 * std::abs (candidate.back() - prev.back());

    const auto prevMean = meanPitch (prev);
    if (mean < prevMean - 3.0)
        cost += 4.0 * (prevMean - mean - 3.0);
    return cost;
}

bool sameHarmony (const ChordEvent& a, const ChordEvent& b)
{
    // Pitch classes are not compared, and lengths may differ by under a thousandth of a beat.
    return a.symbol == b.symbol && a.root == b.root && a.bass == b.bass && std::abs (a.length - b.length) < 0.001;
}

std::optional<ChordRun> findRepeatedChordRun (const std::vector<ChordEvent>& chords, int index)
{
    const auto count = static_cast<int> (chords.size());
    std::optional<ChordRun> best;
    // Each earlier start is extended while chords match; the run must end before index, so it
    // never overlaps its repeat, it needs at least two chords, and the earliest start wins among
    // equal lengths.
    for (int j = 0; j < index; ++j)
    {
        int k = 0;
        while (j + k < index && index + k < count && sameHarmony (chords[(size_t) (j + k)], chords[(size_t) (index + k)]))
            ++k;
        if (k >= 2 && (! best || k > best->length))
            best = ChordRun { j, k };
    }
    return best;
}

RepeatedRunFinder::RepeatedRunFinder (const std::vector<ChordEvent>& plan) : chords (plan)
{
    // Class ids number the (symbol, root, bass) keys by first appearance, and each class lists its
    // chord indices in ascending order.
    std::map<std::tuple<juce::String, int, int>, int> ids;
    harmonyClass.reserve (chords.size());
    for (std::size_t i = 0; i < chords.size(); ++i)
    {
        const auto key = std::make_tuple (chords[i].symbol, chords[i].root, chords[i].bass);
        const auto inserted = ids.emplace (key, static_cast<int> (ids.size()));
        const auto id = inserted.first->second;
        if (inserted.second)
            chordsOfClass.emplace_back();
        harmonyClass.push_back (id);
        chordsOfClass[(size_t) id].push_back (static_cast<int> (i));
    }
}

bool RepeatedRunFinder::same (int a, int b) const noexcept
{
    return harmonyClass[(size_t) a] == harmonyClass[(size_t) b]
           && std::abs (chords[(size_t) a].length - chords[(size_t) b].length) < 0.001;
}

std::optional<ChordRun> RepeatedRunFinder::find (int index) const
{
    const auto count = static_cast<int> (chords.size());
    if (index <= 0 || index >= count)
        return std::nullopt;

    // Only an earlier chord of the same symbol, root and bass can start a run.
    std::optional<ChordRun> best;
    // The class list ascends, so the loop stops at the first index not before this one; starts of
    // other classes fail same on their first chord, so skipping them loses no run.
    for (auto j : chordsOfClass[(size_t) harmonyClass[(size_t) index]])
    {
        if (j >= index)
            break;
        int k = 0;
        while (j + k < index && index + k < count && same (j + k, index + k))
            ++k;
        if (k >= 2 && (! best || k > best->length))
            best = ChordRun { j, k };
    }
    return best;
}

} // namespace corvato
