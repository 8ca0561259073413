#include "tools/bundle_builder/Grouping.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace corvato::builder
{

namespace
{
bool isNear (int distance, int slots) { return distance * 5 <= slots; }
bool isMember (int distance, int slots) { return distance * 3 <= slots; }

struct Bucket
{
    bool minor = false;
    int bars = 0;
    std::vector<int> phrases;
};

// Nearest representative (first of equal distances) within member distance, or -1.
int nearestRepresentative (const std::vector<int>& grid, const std::vector<std::vector<int>>& reps)
{
    int best = -1, bestDistance = 0;
    for (size_t r = 0; r < reps.size(); ++r)
    {
        const int d = slotDistance (grid, reps[r]);
        if (isMember (d, (int) grid.size()) && (best < 0 || d < bestDistance))
        {
            best = (int) r;
            bestDistance = d;
        }
    }
    return best;
}

// Representatives of one bucket, as indices into `grids`, in selection order.
std::vector<int> selectGrids (const std::vector<std::vector<int>>& grids,
                              const std::vector<std::set<int>>& songsOfGrid,
                              const GroupingRules& rules)
{
    const size_t n = grids.size();
    const int slots = n == 0 ? 0 : (int) grids[0].size();

    std::vector<int> support (n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        std::set<int> songs;
        for (size_t j = 0; j < n; ++j)
            if (isNear (slotDistance (grids[i], grids[j]), slots))
                songs.insert (songsOfGrid[j].begin(), songsOfGrid[j].end());
        support[i] = (int) songs.size();
    }

    std::vector<int> order (n);
    for (size_t i = 0; i < n; ++i)
        order[i] = (int) i;
    std::sort (order.begin(), order.end(), [&] (int a, int b) {
        const int sa = support[(size_t) a], sb = support[(size_t) b];
        const int ea = (int) songsOfGrid[(size_t) a].size(), eb = (int) songsOfGrid[(size_t) b].size();
        if (sa != sb) return sa > sb;
        if (ea != eb) return ea > eb;
        return grids[(size_t) a] < grids[(size_t) b];
    });

    std::vector<int> kept;
    for (int i : order)
    {
        if (support[(size_t) i] < rules.minSupportSongs)
            break;
        const bool distinct = std::all_of (kept.begin(), kept.end(), [&] (int k) {
            return ! isNear (slotDistance (grids[(size_t) i], grids[(size_t) k]), slots);
        });
        if (distinct)
            kept.push_back (i);
    }
    return kept;
}
} // namespace

int slotDistance (const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size())
        return (int) std::max (a.size(), b.size());
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d += a[i] != b[i] ? 1 : 0;
    return d;
}

int repetitionCycle (const std::vector<int>& degrees)
{
    const int n = (int) degrees.size();
    for (int p = 8; p < n; p += 8)
    {
        bool repeats = true;
        for (int i = p; i < n && repeats; ++i)
            repeats = degrees[(size_t) i] == degrees[(size_t) (i - p)];
        if (repeats)
            return p;
    }
    return 0;
}

Grouping groupPhrases (const PhraseSet& set, const GroupingRules& rules)
{
    Grouping result;
    result.representativeOfPhrase.assign (set.phrases.size(), -1);

    std::map<std::pair<bool, int>, Bucket> buckets;   // (minor, bars): major first, shorter first
    for (size_t i = 0; i < set.phrases.size(); ++i)
    {
        const auto& p = set.phrases[i];
        auto& bucket = buckets[{ p.minor, p.bars }];
        bucket.minor = p.minor;
        bucket.bars = p.bars;
        bucket.phrases.push_back ((int) i);
    }

    for (auto& [key, bucket] : buckets)
    {
        std::map<std::vector<int>, std::set<int>> songsByGrid;
        for (int i : bucket.phrases)
            songsByGrid[set.phrases[(size_t) i].degrees].insert (set.phrases[(size_t) i].song);

        std::vector<std::vector<int>> grids;
        std::vector<std::set<int>> songsOfGrid;
        for (const auto& [grid, songs] : songsByGrid)
        {
            grids.push_back (grid);
            songsOfGrid.push_back (songs);
        }

        std::vector<std::vector<int>> reps;
        for (int g : selectGrids (grids, songsOfGrid, rules))
            reps.push_back (grids[(size_t) g]);

        // Assign, drop groups with too few songs, and assign again until every group stays.
        std::vector<int> owner (bucket.phrases.size(), -1);
        for (;;)
        {
            std::vector<std::set<int>> songs (reps.size());
            for (size_t k = 0; k < bucket.phrases.size(); ++k)
            {
                const auto& p = set.phrases[(size_t) bucket.phrases[k]];
                owner[k] = nearestRepresentative (p.degrees, reps);
                if (owner[k] >= 0)
                    songs[(size_t) owner[k]].insert (p.song);
            }
            std::vector<std::vector<int>> keptReps;
            for (size_t r = 0; r < reps.size(); ++r)
                if ((int) songs[r].size() >= rules.minMemberSongs)
                    keptReps.push_back (reps[r]);
            if (keptReps.size() == reps.size())
                break;
            reps = std::move (keptReps);
        }

        const int firstIndex = (int) result.representatives.size();
        for (const auto& grid : reps)
        {
            Representative rep;
            rep.minor = bucket.minor;
            rep.bars = bucket.bars;
            rep.degrees = grid;
            result.representatives.push_back (std::move (rep));
        }

        std::set<std::pair<int, std::vector<PhraseSlot>>> seen;   // (song, chords) already a member
        std::vector<std::set<int>> memberSongs (reps.size());
        for (size_t k = 0; k < bucket.phrases.size(); ++k)
        {
            if (owner[k] < 0)
                continue;
            const int phraseIndex = bucket.phrases[k];
            const auto& p = set.phrases[(size_t) phraseIndex];
            auto& rep = result.representatives[(size_t) (firstIndex + owner[k])];
            result.representativeOfPhrase[(size_t) phraseIndex] = firstIndex + owner[k];

            if (seen.insert ({ p.song, p.slots }).second)
            {
                rep.members.push_back (phraseIndex);
                memberSongs[(size_t) owner[k]].insert (p.song);
            }
            if (p.degrees == rep.degrees)
            {
                const bool better = rep.exemplar < 0
                    || p.reliability > set.phrases[(size_t) rep.exemplar].reliability;
                if (better)
                    rep.exemplar = phraseIndex;
            }
        }
        for (size_t r = 0; r < reps.size(); ++r)
            result.representatives[(size_t) firstIndex + r].memberSongs = (int) memberSongs[r].size();
    }
    return result;
}

} // namespace corvato::builder
