/*
 * Picks one template index entry per phrase by a best-path search and supplies the transition
 * scores between consecutive entries. A transition looks up the bundle's table under the root keys
 * of the previous entry's last bar and the next entry's first bar; on a miss, it estimates from
 * how many index entries contain a join of those bars. TemplateTransitionCache::Impl memoizes
 * every stage of that score, plus each entry's weight term, across searches on one bundle and
 * mode. matchPhrasesToTemplates gathers candidates per phrase, fills score and back-pointer tables
 * phrase by phrase using the cache, then traces back from the best last candidate.
 */
#include "engine/native/TemplateMatching.h"

#include "engine/bundle/BundleLoader.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

namespace corvato
{
namespace
{
// Root degrees within this distance count as equal in containsRun only; the exact-match filter in
// countingJoins compares values exactly.
constexpr double rootTolerance = 1e-6;
// Each step keeps 0.9 of the best path so far and adds 0.1 of the transition, so transitions only
// break near ties between paths.
constexpr double previousScoreWeight = 0.9;
constexpr double transitionWeight = 0.1;
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// A static empty list, so that lastBarOf and firstBarOf can return a reference that stays valid
// when an entry has no bars.
const std::vector<double> noDegrees;

const AccoRepresentative* firstRepresentative (const AccoTemplateIndexEntry& entry) noexcept
{
    return entry.representatives.empty() ? nullptr : entry.representatives.front();
}

const AccoRepresentative* lastRepresentative (const AccoTemplateIndexEntry& entry) noexcept
{
    return entry.representatives.empty() ? nullptr : entry.representatives.back();
}

// Degrees of the last bar of the entry's last representative (none without bars).
const std::vector<double>& lastBarOf (const AccoTemplateIndexEntry& entry) noexcept
{
    const auto* r = lastRepresentative (entry);
    return r != nullptr && ! r->barsRootDegrees.empty() ? r->barsRootDegrees.back() : noDegrees;
}

// Degrees of the first bar of the entry's first representative (none without bars).
const std::vector<double>& firstBarOf (const AccoTemplateIndexEntry& entry) noexcept
{
    const auto* r = firstRepresentative (entry);
    return r != nullptr && ! r->barsRootDegrees.empty() ? r->barsRootDegrees.front() : noDegrees;
}

// Example: cycles 4 and 8 have ratio 2 and give 0.95; cycles 4 and 12 have ratio 3 and give 0.9.
// Equal cycles, a cycle of zero or less, or a missing representative give 1.0.
double cycleFactor (const AccoTemplateIndexEntry& next, const AccoTemplateIndexEntry& previous) noexcept
{
    const auto* n = firstRepresentative (next);
    const auto* p = lastRepresentative (previous);
    if (n == nullptr || p == nullptr)
        return 1.0;
    const auto c1 = static_cast<double> (n->cycle);
    const auto c2 = static_cast<double> (p->cycle);
    if (c1 > 0.0 && c2 > 0.0 && c1 != c2)
        return std::max (c1, c2) / std::min (c1, c2) <= 2.0 ? 0.95 : 0.9;
    return 1.0;
}

// An empty run matches at start 0 and returns true; a run longer than the haystack never matches.
bool containsRun (const std::vector<double>& haystack, const std::vector<double>& run) noexcept
{
    if (run.size() > haystack.size())
        return false;
    for (size_t start = 0; start + run.size() <= haystack.size(); ++start)
    {
        size_t k = 0;
        while (k < run.size() && std::abs (haystack[start + k] - run[k]) <= rootTolerance)
            ++k;
        if (k == run.size())
            return true;
    }
    return false;
}

// The joins of a collapsed last bar `a` and a collapsed first bar `b` that can count: every suffix
// of `a` followed by every prefix of `b`, collapsed again, of two values or more. Only the joins
// that hold no other listed join as a run are kept: an entry that holds a longer join holds the
// shorter one inside it too, so the kept joins find the same entries.
std::vector<std::vector<double>> countingJoins (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<std::vector<double>> joins;
    for (size_t s = 0; s < a.size(); ++s)
    {
        for (size_t p = 1; p <= b.size(); ++p)
        {
            std::vector<double> joined (a.begin() + static_cast<std::ptrdiff_t> (s), a.end());
            joined.insert (joined.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t> (p));
            auto collapsed = collapseRepeatedRoots (joined);
            if (collapsed.size() >= 2 && std::find (joins.begin(), joins.end(), collapsed) == joins.end())
                joins.push_back (std::move (collapsed));
        }
    }

    // This uses exact equality, unlike the tolerance in containsRun, so only joins that repeat
    // identical values are treated as nested.
    const auto holdsExactly = [] (const std::vector<double>& outer, const std::vector<double>& inner)
    {
        return std::search (outer.begin(), outer.end(), inner.begin(), inner.end()) != outer.end();
    };
    std::vector<std::vector<double>> kept;
    // Example: from the joins [5,4], [1,5,4] and [5,4,2], only [5,4] is kept, because each of the
    // longer two holds it as an exact run.
    for (size_t i = 0; i < joins.size(); ++i)
    {
        bool holdsAnother = false;
        for (size_t k = 0; k < joins.size() && ! holdsAnother; ++k)
            holdsAnother = k != i && joins[k].size() < joins[i].size() && holdsExactly (joins[i], joins[k]);
        if (! holdsAnother)
            kept.push_back (joins[i]);
    }
    return kept;
}

// Each entry counts at most once, however many joins it contains, so the hit count never exceeds
// the index size.
int countEntriesHolding (const std::vector<std::vector<double>>& joins, const std::vector<AccoTemplateIndexEntry>& index)
{
    if (joins.empty())
        return 0;
    int hits = 0;
    for (const auto& entry : index)
        if (std::any_of (joins.begin(), joins.end(),
                         [&] (const std::vector<double>& run) { return containsRun (entry.collapsedRoots, run); }))
            ++hits;
    return hits;
}

// Entries of the index whose collapsed roots hold any join of the last bar and the first bar.
int countJoinHits (const std::vector<double>& lastBar, const std::vector<double>& firstBar,
                   const std::vector<AccoTemplateIndexEntry>& index)
{
    // The estimate's numerator; estimateTemplateTransition and Impl::score both divide it by the
    // index size.
    return countEntriesHolding (countingJoins (collapseRepeatedRoots (lastBar), collapseRepeatedRoots (firstBar)), index);
}

// Exact text of a list of doubles (their bits), for memo keys.
void appendBits (std::string& key, const std::vector<double>& values)
{
    // Copying the bits makes the key exact: 0.0 and -0.0 give different keys, and each value
    // always adds eight bytes before the separator.
    for (auto v : values)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        key.append (reinterpret_cast<const char*> (&bits), sizeof bits);
    }
    key.push_back ('|');
}

} // namespace

//==============================================================================
// Every transition score depends only on its two entries (and the index): the table is looked up
// once per pair of distinct bars, the estimate's hit count worked out once per distinct set of
// joins, and each pair of candidates scored once per pair of slot counts.
struct TemplateTransitionCache::Impl
{
    // One EntryBars slot per index position, filled lazily; the cache keeps references, so the
    // bundle and its index must outlive it.
    Impl (const AccoBundle& b, const std::vector<AccoTemplateIndexEntry>& i)
        : bundle (b), index (i), bars (i.size())
    {
    }

    struct Matrix
    {
        std::vector<double> scores;
        std::vector<char> known;
    };

    // The scores between two candidate lists; equal slot counts give equal candidate lists, so one
    // matrix serves every such step.
    Matrix& matrixFor (const std::vector<size_t>& previous, const std::vector<size_t>& next)
    {
        // The slot count identifies the list because candidates are exactly the entries with that
        // slot count, in index order; -1 stands for an empty list.
        const auto slots = [this] (const std::vector<size_t>& list) { return list.empty() ? -1 : index[list.front()].slotCount; };
        auto& matrix = matrices[{ slots (previous), slots (next) }];
        if (matrix.scores.empty())
        {
            // Allocated once per slot-count pair; later searches with the same pair reuse the
            // cells already scored.
            matrix.scores.assign (previous.size() * next.size(), 0.0);
            matrix.known.assign (previous.size() * next.size(), 0);
        }
        return matrix;
    }

    // The score from candidate j of `previous` to candidate m of `next` (positions in the index).
    double get (Matrix& matrix, const std::vector<size_t>& previous, size_t j, const std::vector<size_t>& next, size_t m)
    {
        // With one column per next candidate, the inner loop over j in the search reads
        // neighbouring cells.
        const auto cell = m * previous.size() + j;   // a column per next candidate: the search walks j
        if (matrix.known[cell] == 0)
        {
            matrix.scores[cell] = score (previous[j], next[m]);
            matrix.known[cell] = 1;
        }
        return matrix.scores[cell];
    }

    struct EntryBars
    {
        bool prepared = false;
        size_t lastKey = 0, firstKey = 0;     // ids of the bars' table keys
        size_t lastRun = 0, firstRun = 0;     // ids of the bars' collapsed roots
    };

    // Interns a text and returns its dense id: the same text always yields the same id, and new
    // texts get the next number.
    static size_t idOf (std::unordered_map<std::string, size_t>& ids, std::vector<std::string>& texts, std::string text)
    {
        const auto found = ids.find (text);
        if (found != ids.end())
            return found->second;
        ids.emplace (text, texts.size());
        texts.push_back (std::move (text));
        return texts.size() - 1;
    }

    size_t runIdOf (std::vector<double> run)
    {
        std::string key;
        appendBits (key, run);
        const auto found = runIds.find (key);
        if (found != runIds.end())
            return found->second;
        runIds.emplace (key, runs.size());
        runs.push_back (std::move (run));
        return runs.size() - 1;
    }

    // Each entry's bar keys and collapsed runs are worked out once; entries with equal bars share
    // ids, so later maps can key on id pairs.
    const EntryBars& barsOf (size_t position)
    {
        auto& b = bars[position];
        if (! b.prepared)
        {
            const auto& last = lastBarOf (index[position]);
            const auto& first = firstBarOf (index[position]);
            b.lastKey = idOf (lastKeyIds, lastKeys, rootSequenceKey (last));
            b.firstKey = idOf (firstKeyIds, firstKeys, rootSequenceKey (first));
            b.lastRun = runIdOf (collapseRepeatedRoots (last));
            b.firstRun = runIdOf (collapseRepeatedRoots (first));
            b.prepared = true;
        }
        return b;
    }

    double score (size_t previous, size_t next)
    {
        const auto& p = barsOf (previous);
        const auto& n = barsOf (next);

        // Packs the two key ids into one 64-bit key; the table is searched under the same
        // concatenation that templateTransitionScore builds.
        const auto tableKey = (static_cast<std::uint64_t> (p.lastKey) << 32) | n.firstKey;
        auto table = tableScores.find (tableKey);
        if (table == tableScores.end())
        {
            const auto found = bundle.transitionScoresByKey.find (lastKeys[p.lastKey] + firstKeys[n.firstKey]);
            // Misses are stored as nullopt too, so a pair absent from the table is searched only
            // once.
            table = tableScores.emplace (tableKey, found != bundle.transitionScoresByKey.end()
                                                       ? std::optional<double> (found->second)
                                                       : std::nullopt).first;
        }
        if (table->second.has_value())
            return *table->second;
        // Mirrors estimateTemplateTransition: an empty index gives 0 before any division.
        if (index.empty())
            return 0.0;

        const auto runKey = (static_cast<std::uint64_t> (p.lastRun) << 32) | n.firstRun;
        auto hits = hitsByRuns.find (runKey);
        if (hits == hitsByRuns.end())
        {
            // Different run pairs can reduce to the same set of kept joins, so the hit count is
            // cached under the joins' bits as well as under the run ids.
            const auto joins = countingJoins (runs[p.lastRun], runs[n.firstRun]);
            std::string joinsKey;
            for (const auto& join : joins)
                appendBits (joinsKey, join);
            auto byJoins = hitsByJoins.find (joinsKey);
            if (byJoins == hitsByJoins.end())
                byJoins = hitsByJoins.emplace (joinsKey, countEntriesHolding (joins, index)).first;
            hits = hitsByRuns.emplace (runKey, byJoins->second).first;
        }
        // Same result as estimateTemplateTransition for these two entries; cycleFactor depends on
        // the entries themselves, so it is not cached with the hit count.
        return cycleFactor (index[next], index[previous]) * hits->second / static_cast<double> (index.size());
    }

    const AccoBundle& bundle;
    const std::vector<AccoTemplateIndexEntry>& index;
    std::vector<EntryBars> bars;
    // One weight term per index entry, filled on first use in a search and kept for later
    // searches.
    std::vector<std::optional<double>> weightTerms = std::vector<std::optional<double>> (index.size());
    std::unordered_map<std::string, size_t> lastKeyIds, firstKeyIds, runIds;
    std::vector<std::string> lastKeys, firstKeys;
    std::vector<std::vector<double>> runs;
    std::unordered_map<std::uint64_t, std::optional<double>> tableScores;
    std::unordered_map<std::uint64_t, int> hitsByRuns;
    std::unordered_map<std::string, int> hitsByJoins;
    // Keyed by the slot counts of the previous and next candidate lists; see matrixFor.
    std::map<std::pair<std::int32_t, std::int32_t>, Matrix> matrices;
};

TemplateTransitionCache::TemplateTransitionCache (const AccoBundle& bundle, bool minor)
    : impl (std::make_unique<Impl> (bundle, minor ? bundle.minorTemplateIndex : bundle.majorTemplateIndex))
{
}

TemplateTransitionCache::~TemplateTransitionCache() = default;

bool TemplateTransitionCache::serves (const AccoBundle& bundle, bool minor) const noexcept
{
    // Compares addresses, not contents: a cache serves only the very bundle object and index it
    // was built on.
    return &impl->bundle == &bundle && &impl->index == &(minor ? bundle.minorTemplateIndex : bundle.majorTemplateIndex);
}

// The bars come from the previous entry's last representative and the next entry's first
// representative.
double estimateTemplateTransition (const AccoTemplateIndexEntry& next, const AccoTemplateIndexEntry& previous,
                                   const std::vector<AccoTemplateIndexEntry>& index)
{
    if (index.empty())
        return 0.0;
    const auto hits = countJoinHits (lastBarOf (previous), firstBarOf (next), index);
    return cycleFactor (next, previous) * hits / static_cast<double> (index.size());
}

double templateTransitionScore (const AccoBundle& bundle, const AccoTemplateIndexEntry& next,
                                const AccoTemplateIndexEntry& previous,
                                const std::vector<AccoTemplateIndexEntry>& index)
{
    // The table is consulted first; the estimate is only a fallback when this key is absent.
    auto key = rootSequenceKey (lastBarOf (previous));
    key += rootSequenceKey (firstBarOf (next));
    const auto found = bundle.transitionScoresByKey.find (key);
    if (found != bundle.transitionScoresByKey.end())
        return found->second;
    return estimateTemplateTransition (next, previous, index);
}

std::optional<TemplatePath> matchPhrasesToTemplates (const AccoBundle& bundle, const std::vector<PhraseGrid>& phrases,
                                                     bool minor, CancelCheck cancel)
{
    TemplateTransitionCache cache (bundle, minor);
    return matchPhrasesToTemplates (bundle, phrases, minor, std::move (cancel), cache);
}

std::optional<TemplatePath> matchPhrasesToTemplates (const AccoBundle& bundle, const std::vector<PhraseGrid>& phrases,
                                                     bool minor, CancelCheck cancel, TemplateTransitionCache& cache)
{
    // A cache for another bundle or mode is replaced by a fresh one through the first overload,
    // which always builds a cache that serves, so this branch runs at most once.
    if (! cache.serves (bundle, minor))
        return matchPhrasesToTemplates (bundle, phrases, minor, std::move (cancel));

    const auto& index = minor ? bundle.minorTemplateIndex : bundle.majorTemplateIndex;
    if (phrases.empty())
        return std::nullopt;

    // Candidates: the entries whose slot count is half the phrase's cell count, in index order.
    std::vector<std::vector<size_t>> candidates (phrases.size());
    for (size_t i = 0; i < phrases.size(); ++i)
    {
        if (isCancelled (cancel))
            return std::nullopt;
        for (size_t e = 0; e < index.size(); ++e)
        {
            if (isCancelled (cancel))
                return std::nullopt;
            // The multiplication is done in long long so the signed slot count and the unsigned
            // size compare safely; a phrase with an odd cell count gets no candidates and the
            // search returns none.
            if (2 * static_cast<long long> (index[e].slotCount) == static_cast<long long> (phrases[i].size()))
                candidates[i].push_back (e);
        }
        if (candidates[i].empty())
            return std::nullopt;
    }

    auto& transitions = *cache.impl;
    auto& weightTerms = transitions.weightTerms;
    std::vector<std::vector<double>> scores (phrases.size());
    std::vector<std::vector<int>> back (phrases.size());

    for (size_t i = 0; i < phrases.size(); ++i)
    {
        if (isCancelled (cancel))
            return std::nullopt;

        const auto& here = candidates[i];
        scores[i].assign (here.size(), minusInfinity);
        back[i].assign (here.size(), -1);

        for (size_t m = 0; m < here.size(); ++m)
        {
            if (isCancelled (cancel))
                return std::nullopt;

            // phraseTemplateScore, with each entry's weight term worked out once per search.
            auto& weight = weightTerms[here[m]];
            if (! weight.has_value())
                weight = index[here[m]].penalizedWeight();
            // The node score weighs the entry's weight term and the phrase's root fit equally, as
            // phraseTemplateScore does.
            const auto node = 0.5 * *weight + 0.5 * phraseRootFit (phrases[i], index[here[m]].rootDegrees, minor);
            if (i == 0)
            {
                scores[i][m] = node;
                continue;
            }

            const auto& previous = candidates[i - 1];
            auto& matrix = transitions.matrixFor (previous, here);
            double best = minusInfinity;
            int bestJ = -1;
            for (size_t j = 0; j < previous.size(); ++j)
            {
                if (isCancelled (cancel))
                    return std::nullopt;
                // Example: previous scores 2.0 and 1.5 with transitions 0.2 and 0.8 give 1.82 and
                // 1.43, so j = 0 wins; the strict comparison keeps the first j on ties.
                const auto step = previousScoreWeight * scores[i - 1][j]
                                  + transitionWeight * transitions.get (matrix, previous, j, here, m);
                if (step > best)
                {
                    best = step;
                    bestJ = static_cast<int> (j);
                }
            }
            // If every step is minus infinity or NaN, the candidate keeps minus infinity and no
            // back pointer, and it can never be chosen later.
            if (bestJ >= 0)
            {
                scores[i][m] = best + node;
                back[i][m] = bestJ;
            }
        }
    }

    // The first candidate of the last phrase with the highest finite score.
    const auto& last = scores.back();
    int current = -1;
    double bestScore = minusInfinity;
    for (size_t m = 0; m < last.size(); ++m)
    {
        // A NaN never compares greater, so it cannot become the best score; a last list of only
        // minus infinity leaves current at -1.
        if (last[m] > bestScore)
        {
            bestScore = last[m];
            current = static_cast<int> (m);
        }
    }
    if (current < 0 || ! std::isfinite (bestScore))
        return std::nullopt;

    TemplatePath path (phrases.size(), nullptr);
    for (size_t k = phrases.size(); k-- > 0;)
    {
        if (isCancelled (cancel))
            return std::nullopt;
        // current is a position within candidates[k]; back[k] maps it to a position within
        // candidates[k - 1].
        path[k] = &index[candidates[k][static_cast<size_t> (current)]];
        current = back[k][static_cast<size_t> (current)];
        // Guards the trace: every earlier phrase must have a back pointer, or no path is returned.
        if (k > 0 && current < 0)
            return std::nullopt;
    }
    return path;
}

} // namespace corvato
