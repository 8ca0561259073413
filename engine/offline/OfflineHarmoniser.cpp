/*
 * Turns a melody analysis into one rendered chord progression by beam search. chooseFallbackPath
 * builds the palette and a ranked, trimmed candidate list per slot. FallbackSearch then extends
 * every kept path by every candidate of the next slot. Each step adds seeded jitter, a transition
 * score and the candidate's slot score, and the search keeps the best fallbackBeamWidth paths.
 * Paths are parent-linked PathNodes, so one step appends only one node. choosePathIndex picks
 * among the first distinct signatures, and generateOfflineFallback turns the chosen candidates
 * into ChordEvents for renderHarmonyPlan.
 */
#include "engine/offline/OfflineHarmoniser.h"

#include "engine/theory/ChordPalette.h"
#include "engine/render/ChordRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace corvato
{
namespace
{
constexpr const char* noPathError = "No harmony path could be generated from the imported melody.";

// A score that is not a number ranks as the lowest score, so that orderings stay well defined.
double rankable (double score) noexcept
{
    return std::isnan (score) ? std::numeric_limits<double>::lowest() : score;
}

// Among the first distinct signatures of a best-first beam, the one the settings choose:
// avoided signatures are skipped unless that leaves none, and a non-zero seed picks by remainder.
template <typename SameSignature, typename SignatureText>
std::size_t choosePathIndex (std::size_t beamSize, SameSignature sameSignature, SignatureText signatureText,
                             const HarmonySettings& settings)
{
    // The limit caps how many distinct signatures are gathered, for example 10 at complexity 1.
    // The scan stops once that many are found, so later beam entries are never compared.
    const auto limit = static_cast<std::size_t> (fallbackPathPoolSize (settings));
    std::vector<std::size_t> distinct;
    // Each entry is compared with every index already kept, so the earliest, best-ranked entry of
    // each signature is the one kept.
    for (std::size_t i = 0; i < beamSize && distinct.size() < limit; ++i)
        if (std::none_of (distinct.begin(), distinct.end(), [&] (std::size_t taken) { return sameSignature (i, taken); }))
            distinct.push_back (i);

    std::vector<std::size_t> allowed;
    for (auto i : distinct)
        if (settings.avoidedPathSignatures.isEmpty() || ! settings.avoidedPathSignatures.contains (signatureText (i)))
            allowed.push_back (i);

    // When every distinct signature is avoided, the avoided list is ignored so that a path is
    // still returned. For a non-empty beam, distinct always holds at least its first entry, so
    // pool.front() is valid.
    const auto& pool = allowed.empty() ? distinct : allowed;
    const auto seed = settings.variationSeed;
    // Example: a pool of 4 with seed 7 gives index 7 % 4 = 3, the fourth distinct path. Seed 0 or
    // a one-path pool gives the best path.
    if (pool.size() >= 2 && seed != 0)
        return pool[(std::size_t) (seed % pool.size())];
    return pool.front();
}

// The jitter of a candidate from its hashed texts; fallbackJitter in full.
double jitterFromHashes (std::uint64_t seed, int slotIndex, std::uint64_t symbolHash, std::uint64_t romanHash,
                         const juce::String& function, const HarmonySettings& settings)
{
    // The slot index passes through int64 so a negative index sign-extends before the unsigned add
    // of 1. Slot 0 gives factor 1, so the multiplier is still mixed in.
    const auto slotFactor = static_cast<std::uint64_t> (static_cast<std::int64_t> (slotIndex)) + 1u;
    const auto mix = seed ^ (slotFactor * 0x9e3779b185ebca87ull) ^ symbolHash ^ (romanHash * 2u);
    // mix % 10000 lies in 0..9999 and is mapped linearly onto -1..1. For example, 0 gives -1.0,
    // 9999 gives 1.0 and 5000 gives about 0.0001.
    const auto u = static_cast<double> (mix % 10000u) / 9999.0 * 2.0 - 1.0;

    // The tonic test runs first, so a text naming both counts as tonic. "predominant" and
    // "subdominant" contain "dominant" and get 80%. Example: a tonic at complexity 0 gives 0.22 *
    // 0.45 = 0.099.
    auto amount = fallbackJitterAmount (settings);
    const auto lower = function.toLowerCase();
    if (lower.contains ("tonic"))
        amount *= 0.45;
    else if (lower.contains ("dominant"))
        amount *= 0.8;
    return u * amount;
}

// One step of a path, shared by every longer path that extends it.
struct PathNode
{
    int parent = -1;           // node of the previous slot, -1 at slot 0
    int choice = 0;            // candidate index in this slot's ranked list
    int part = 0;              // identifies the signature part (equal ids, equal texts)
    std::uint64_t key = 0;     // hash of the parts so far
};

// A live path of the beam: its accumulated score and its last node in the shared node list.
struct BeamEntry
{
    double score = 0.0;
    int node = 0;
};

// A scored extension; order is its position in generation order (parent-major, candidate-minor).
struct Extension
{
    double score = 0.0;
    int order = 0;
};

// Best first, equal scores in generation order, at most width entries: the same entries, in the
// same order, as a stable sort of the whole list cut to width.
void keepBest (std::vector<Extension>& extensions, std::size_t width)
{
    // The generation order is unique to each entry, so no two entries tie. The unstable
    // nth_element and sort therefore still give a fixed result.
    const auto ranksBefore = [] (const Extension& a, const Extension& b)
    { return a.score > b.score || (a.score == b.score && a.order < b.order); };

    if (extensions.size() > width)
    {
        // Puts the width best entries first in any order, then drops the rest. This avoids sorting
        // all beam × candidate entries.
        std::nth_element (extensions.begin(), extensions.begin() + (std::ptrdiff_t) width, extensions.end(), ranksBefore);
        extensions.resize (width);
    }
    std::sort (extensions.begin(), extensions.end(), ranksBefore);
}

// The beam search over ranked candidate lists. Paths share their prefixes through parent links;
// each slot's scores (jitter, weight, and the move from every candidate of the slot before) are
// worked out once per slot rather than once per path.
class FallbackSearch
{
public:
    // The scorer, lists and settings are held by reference and must outlive the search, because
    // run reads all three throughout.
    FallbackSearch (const SlotCandidateScorer& scorerToUse, const std::vector<std::vector<RankedCandidate>>& rankedLists,
                    const HarmonySettings& s)
        : scorer (scorerToUse), lists (rankedLists), settings (s)
    {
        // Traits, hashes and part ids are indexed by paletteIndex in jitter, the move table and
        // addNode, so they must exist before run.
        preparePalette();
    }

    // The chosen path's choices (indices into the ranked lists), or none when the beam runs empty.
    std::vector<int> run()
    {
        const auto width = static_cast<std::size_t> (fallbackBeamWidth (settings));
        const auto slotCount = static_cast<int> (lists.size());
        const auto style = TransitionStyle::fromStyle (settings.style);

        std::vector<Extension> extensions;
        // Slot 0 entries score jitter plus slot score. order records the candidate index. lists
        // and lists[0] must be non-empty, which chooseFallbackPath checks before run.
        for (std::size_t i = 0; i < lists[0].size(); ++i)
            extensions.push_back ({ rankable (jitter (0, lists[0][i]) + lists[0][i].score), (int) i });
        keepBest (extensions, width);

        std::vector<BeamEntry> beam, next;
        for (const auto& e : extensions)
            beam.push_back ({ e.score, addNode (-1, 0, e.order) });

        std::vector<double> addedScore, moves;
        // Each pass grows every kept path by every candidate of slot s. The loop also stops if the
        // beam ever runs empty.
        for (int s = 1; s < slotCount && ! beam.empty(); ++s)
        {
            const auto& list = lists[(size_t) s];
            const auto& previousList = lists[(size_t) s - 1];
            const auto count = list.size();
            // A slot without candidates ends the search with no path instead of being skipped,
            // since a choice list must cover every slot.
            if (count == 0)
                return {};

            // Jitter depends only on the slot and the candidate, so it is worked out once per
            // candidate rather than once per beam entry.
            addedScore.assign (count, 0.0);
            for (std::size_t j = 0; j < count; ++j)
                addedScore[j] = jitter (s, list[j]);

            // Row p holds the transitions from previous candidate p to each candidate j, stored at
            // p * count + j. With 20 and 20 candidates, 400 transitions serve a beam of 120 paths
            // instead of 2400.
            moves.assign (previousList.size() * count, 0.0);
            for (std::size_t p = 0; p < previousList.size(); ++p)
            {
                const auto& from = traits[(size_t) previousList[p].paletteIndex];
                for (std::size_t j = 0; j < count; ++j)
                    moves[p * count + j] = transitionScore (&from, traits[(size_t) list[j].paletteIndex], s, slotCount, style);
            }

            extensions.resize (beam.size() * count);
            auto* out = extensions.data();
            for (std::size_t b = 0; b < beam.size(); ++b)
            {
                const auto base = beam[b].score;
                // The path's last choice indexes the previous slot's ranked list, which is exactly
                // the table's row p.
                const auto* row = &moves[(size_t) nodes[(size_t) beam[b].node].choice * count];
                for (std::size_t j = 0; j < count; ++j, ++out)
                {
                    // The path's score grows by this candidate's jitter, its transition from the
                    // path's last chord and its slot score. A NaN sum is mapped to lowest.
                    out->score = rankable (base + (addedScore[j] + (row[j] + list[j].score)));
                    // b * count + j encodes parent-major order. For example, count 20, b 3 and j 5
                    // give 65, which decodes later as parent 65 / 20 = 3 and candidate 65 % 20 =
                    // 5.
                    out->order = (int) (b * count + j);
                }
            }
            keepBest (extensions, width);

            next.clear();
            for (const auto& e : extensions)
            {
                // Decodes the kept extension back into its parent beam entry and its candidate
                // index.
                const auto parent = beam[(size_t) e.order / count].node;
                next.push_back ({ e.score, addNode (parent, s, (int) ((size_t) e.order % count)) });
            }
            std::swap (beam, next);
        }

        if (beam.empty())
            return {};

        // keepBest left the beam best-first, as choosePathIndex expects.
        const auto chosen = choosePathIndex (
            beam.size(),
            [&] (std::size_t a, std::size_t b) { return sameSignature (beam[a].node, beam[b].node); },
            [&] (std::size_t i) { return signatureOf (beam[i].node); },
            settings);
        return choicesOf (beam[chosen].node);
    }

private:
    void preparePalette()
    {
        const auto& palette = scorer.getPalette();
        std::vector<juce::String> texts;
        for (const auto& c : palette)
        {
            traits.push_back (CandidateTraits::of (c));
            symbolHashes.push_back (fnv1aHash (c.symbol));
            romanHashes.push_back (fnv1aHash (c.roman));

            // A text holding "|" could let different part sequences join into one signature. A
            // single such text switches sameSignature to full text comparison.
            const auto text = c.symbol + "#" + c.roman;
            partsSplitCleanly = partsSplitCleanly && ! text.containsChar ('|');
            // Each id is the palette index of the text's first occurrence, so duplicate texts
            // share an id. For example, texts A, B, A get ids 0, 1, 0.
            partIds.push_back ((int) (std::find (texts.begin(), texts.end(), text) - texts.begin()));
            texts.push_back (text);
        }
    }

    double jitter (int slot, const RankedCandidate& ranked) const
    {
        const auto seed = settings.variationSeed;
        // Seed 0 means no variation, and it skips the palette lookup entirely.
        if (seed == 0)
            return 0.0;
        const auto i = (size_t) ranked.paletteIndex;
        return jitterFromHashes (seed, slot, symbolHashes[i], romanHashes[i], scorer.getPalette()[i].function, settings);
    }

    int addNode (int parent, int slot, int choice)
    {
        PathNode node;
        node.parent = parent;
        node.choice = choice;
        node.part = partIds[(size_t) lists[(size_t) slot][(size_t) choice].paletteIndex];
        // Chains the same start value and multiplier as fnv1aHash, but over part ids plus one.
        // Equal part sequences give equal keys, so unequal keys prove different signatures.
        const std::uint64_t parentKey = parent >= 0 ? nodes[(size_t) parent].key : std::uint64_t { 0xcbf29ce484222325ull };
        node.key = (parentKey ^ static_cast<std::uint64_t> (node.part + 1)) * std::uint64_t { 0x100000001b3ull };
        nodes.push_back (node);
        // Nodes are only appended during a run, so indices held by beam entries and parent links
        // stay valid.
        return (int) nodes.size() - 1;
    }

    std::vector<int> choicesOf (int node) const
    {
        std::vector<int> choices;
        // Walks the parent links back to slot 0, collecting choices last-first, then reverses
        // them.
        for (; node >= 0; node = nodes[(size_t) node].parent)
            choices.push_back (nodes[(size_t) node].choice);
        std::reverse (choices.begin(), choices.end());
        return choices;
    }

    juce::String signatureOf (int node) const
    {
        const auto choices = choicesOf (node);
        juce::StringArray parts;
        for (std::size_t k = 0; k < choices.size(); ++k)
        {
            // Choice k indexes lists[k]. This holds because every node chain starts at slot 0.
            const auto& c = scorer.getPalette()[(size_t) lists[k][(size_t) choices[k]].paletteIndex];
            parts.add (c.symbol + "#" + c.roman);
        }
        return parts.joinIntoString ("|");
    }

    // Equal signatures: the same signature part in every slot. When a part holds the separator
    // "|", parts could run into each other, so the texts themselves are compared.
    bool sameSignature (int a, int b) const
    {
        if (! partsSplitCleanly)
            return signatureOf (a) == signatureOf (b);
        // Unequal keys rule out equality cheaply. Equal keys may still collide, so the parts are
        // then compared node by node.
        if (nodes[(size_t) a].key != nodes[(size_t) b].key)
            return false;
        while (a != b)   // paths of one beam have the same length; a shared node means a shared prefix
        {
            if (nodes[(size_t) a].part != nodes[(size_t) b].part)
                return false;
            a = nodes[(size_t) a].parent;
            b = nodes[(size_t) b].parent;
        }
        return true;
    }

    const SlotCandidateScorer& scorer;
    const std::vector<std::vector<RankedCandidate>>& lists;
    const HarmonySettings& settings;

    // Per palette entry.
    std::vector<CandidateTraits> traits;
    // Hashes are computed once per palette entry, so jitter inside the search does no hashing.
    std::vector<std::uint64_t> symbolHashes, romanHashes;
    std::vector<int> partIds;
    bool partsSplitCleanly = true;

    // Holds every node made by run, and nothing is removed. It grows by at most the beam width per
    // slot.
    std::vector<PathNode> nodes;
};
} // namespace

//==============================================================================
int fallbackBeamWidth (const HarmonySettings& settings) noexcept
{
    // Wider beams keep more paths per slot. The work per slot is about the width times that slot's
    // candidate count.
    return settings.complexity == 0 ? 36 : settings.complexity == 2 ? 120 : 72;
}

int fallbackPathPoolSize (const HarmonySettings& settings) noexcept
{
    return settings.complexity == 0 ? 6 : settings.complexity == 2 ? 14 : 10;
}

double fallbackJitterAmount (const HarmonySettings& settings) noexcept
{
    return settings.complexity == 0 ? 0.22 : settings.complexity == 2 ? 0.72 : 0.42;
}

std::uint64_t fnv1aHash (const juce::String& text) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are read as unsigned, so UTF-8 bytes above 127 enter as 128..255 rather than as
    // negative values.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        h = (h ^ static_cast<std::uint8_t> (*p)) * 0x100000001b3ull;
    return h;
}

double fallbackJitter (const ChordCandidate& candidate, int slotIndex, const HarmonySettings& settings)
{
    const auto seed = settings.variationSeed;
    if (seed == 0)
        return 0.0;
    // Hashes on every call, whereas FallbackSearch precomputes its hashes. Both end in
    // jitterFromHashes, so equal inputs give equal jitter.
    return jitterFromHashes (seed, slotIndex, fnv1aHash (candidate.symbol), fnv1aHash (candidate.roman),
                             candidate.function, settings);
}

juce::String fallbackPathSignature (const std::vector<int>& choices,
                                    const std::vector<std::vector<ChordCandidate>>& candidateLists)
{
    juce::StringArray parts;
    for (std::size_t k = 0; k < choices.size() && k < candidateLists.size(); ++k)
    {
        const auto choice = choices[k];
        // Slots past either list and out-of-range choices are skipped, so a signature can have
        // fewer parts than choices.
        if (choice >= 0 && static_cast<std::size_t> (choice) < candidateLists[k].size())
        {
            const auto& c = candidateLists[k][(size_t) choice];
            parts.add (c.symbol + "#" + c.roman);
        }
    }
    return parts.joinIntoString ("|");
}

void sortFallbackPaths (std::vector<FallbackPath>& paths)
{
    // A stable sort keeps equal scores in their order. rankable puts NaN scores last.
    std::stable_sort (paths.begin(), paths.end(),
                      [] (const FallbackPath& a, const FallbackPath& b) { return rankable (a.score) > rankable (b.score); });
}

FallbackPath pickFallbackPath (const std::vector<FallbackPath>& beam, const HarmonySettings& settings)
{
    if (beam.empty())
        return {};
    const auto chosen = choosePathIndex (
        beam.size(),
        [&beam] (std::size_t a, std::size_t b) { return beam[a].signature == beam[b].signature; },
        [&beam] (std::size_t i) { return beam[i].signature; },
        settings);
    return beam[chosen];
}

std::vector<ChordCandidate> chooseFallbackPath (const std::vector<ChordSlot>& slots, const MelodyAnalysis& analysis,
                                                const HarmonySettings& settings)
{
    if (slots.empty())
        return {};

    // The scorer keeps the palette, and the complexity sets how many candidates each slot's ranked
    // list keeps.
    const SlotCandidateScorer scorer (buildChordPalette (analysis, settings), settings.complexity);
    std::vector<std::vector<RankedCandidate>> lists;
    lists.reserve (slots.size());
    for (const auto& slot : slots)
        lists.push_back (scorer.rank (slot));

    // Only the first list is checked here. An empty later list makes run return no choices.
    if (lists.front().empty())
        return {};

    const auto choices = FallbackSearch (scorer, lists, settings).run();
    std::vector<ChordCandidate> path;
    path.reserve (choices.size());
    for (std::size_t k = 0; k < choices.size(); ++k)
        path.push_back (scorer.candidateOf (lists[k][(size_t) choices[k]]));
    return path;
}

HarmonyVariant generateOfflineFallback (const MelodyAnalysis& analysis, const HarmonySettings& settings)
{
    HarmonyVariant variant;
    variant.analysis = analysis;
    variant.source = "offline";

    const auto slots = buildChordSlots (analysis, settings.harmonicRhythm);
    const auto path = chooseFallbackPath (slots, analysis, settings);
    // An empty slot list also yields an empty path, so either case gives the error variant.
    if (slots.empty() || path.empty())
    {
        variant.error = noPathError;
        return variant;
    }

    const auto barLength = offlineBarLength (analysis);
    std::vector<ChordEvent> chords;
    const auto count = std::min (slots.size(), path.size());
    chords.reserve (count);
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto& slot = slots[k];
        const auto& c = path[k];
        ChordEvent chord;
        // Bars are numbered from 1, and an index of INT_MAX stays INT_MAX instead of overflowing.
        chord.bar = slot.barIndex < INT_MAX ? slot.barIndex + 1 : INT_MAX;
        // Example: a bar length of 4 and a start of 6 give 6 mod 4 + 1 = 3.0, the third beat of
        // the second bar.
        chord.beatInBar = std::fmod (slot.start, barLength) + 1.0;
        chord.start = slot.start;
        chord.length = slot.length;
        chord.symbol = c.symbol;
        chord.roman = c.roman;
        chord.function = c.function;
        chord.tag = c.voicing;
        chord.pitchClasses = c.pitchClasses;
        chord.root = c.root;
        chord.bass = c.bass;
        // The score carries the candidate's slot score, not its palette weight.
        chord.score = c.weight;
        chords.push_back (std::move (chord));
    }

    return renderHarmonyPlan (analysis, chords, settings, "offline");
}

} // namespace corvato
