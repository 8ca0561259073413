#include "tools/bundle_builder/Grouping.h"

#include "engine/render/ChordIdentity.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvato::builder
{

namespace
{
struct Bucket
{
    bool minor = false;
    int bars = 0;
    std::vector<int> phrases;
};

// Representatives of one bucket, as indices into `grids`, in cover order: the grid whose
// neighbourhood (grids within `radius` slots) holds phrases of the most songs not yet covered
// becomes a representative and covers them; again until no grid gathers `minSongs` new songs.
// Ties go to the grid more songs play exactly, then to the smaller grid.
std::vector<int> coverGrids (const std::vector<std::vector<int>>& grids,
                             const std::vector<std::set<int>>& songsOfGrid, int radius, int minSongs)
{
    const size_t n = grids.size();
    std::vector<std::vector<int>> neighbours (n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (slotDistance (grids[i], grids[j]) <= radius)
                neighbours[i].push_back ((int) j);

    std::vector<char> covered (n, 0), chosen (n, 0);
    const auto gain = [&] (size_t i) {
        std::set<int> songs;
        for (int j : neighbours[i])
            if (covered[(size_t) j] == 0)
                songs.insert (songsOfGrid[(size_t) j].begin(), songsOfGrid[(size_t) j].end());
        return (int) songs.size();
    };
    const auto ranksBefore = [&] (size_t a, int gainA, size_t b, int gainB) {
        if (gainA != gainB)
            return gainA > gainB;
        const size_t exactA = songsOfGrid[a].size(), exactB = songsOfGrid[b].size();
        if (exactA != exactB)
            return exactA > exactB;
        return grids[a] < grids[b];
    };

    // Gains only fall as grids get covered, so a gain worked out earlier bounds the gain now: a grid
    // whose bound cannot beat the best so far is not worked out again.
    std::vector<int> bound (n);
    for (size_t i = 0; i < n; ++i)
        bound[i] = gain (i);

    std::vector<int> kept;
    for (;;)
    {
        int best = -1, bestGain = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (chosen[i] != 0 || bound[i] < minSongs)
                continue;
            if (best >= 0 && ! ranksBefore (i, bound[i], (size_t) best, bestGain))
                continue;
            bound[i] = gain (i);
            if (bound[i] >= minSongs && (best < 0 || ranksBefore (i, bound[i], (size_t) best, bestGain)))
            {
                best = (int) i;
                bestGain = bound[i];
            }
        }
        if (best < 0)
            break;
        kept.push_back (best);
        chosen[(size_t) best] = 1;
        for (int j : neighbours[(size_t) best])
            covered[(size_t) j] = 1;
    }
    return kept;
}

// Nearest representative (first of equal distances) within `radius` slots, or -1.
int nearestRepresentative (const std::vector<int>& grid, const std::vector<std::vector<int>>& reps, int radius)
{
    int best = -1, bestDistance = 0;
    for (size_t r = 0; r < reps.size(); ++r)
    {
        const int d = slotDistance (grid, reps[r]);
        if (d <= radius && (best < 0 || d < bestDistance))
        {
            best = (int) r;
            bestDistance = d;
        }
    }
    return best;
}

// Mean share, in thousandths, of the melodies' sounding cells on chord tones of `slots`.
int meanMelodyFit (const PhraseSet& set, const std::vector<int>& melodies, const std::vector<PhraseSlot>& slots)
{
    const auto tones = chordTonesOf (slots);
    long sum = 0, count = 0;
    for (int m : melodies)
    {
        const int share = melodyChordTonePermille (set.phrases[(size_t) m].melodyCells, tones);
        if (share >= 0)
        {
            sum += share;
            ++count;
        }
    }
    return count == 0 ? 0 : (int) (sum / count);
}

// The progressions a group's variants offer so far: chord lists as root and triad per slot, each
// another progression than the others (distinctSlotShare).
class Progressions
{
public:
    // Adds the list when it is another progression than each one so far; returns whether it was.
    bool add (const std::vector<PhraseSlot>& slots)
    {
        std::vector<ChordIdentity> chords;
        chords.reserve (slots.size());
        for (const auto& s : slots)
            chords.push_back ({ s.rootPc, triadOfQuality (s.quality) });
        for (const auto& p : lists)
            if (differentSlotShare (p, chords) < distinctSlotShare)
                return false;
        lists.push_back (std::move (chords));
        return true;
    }

    int count() const noexcept { return (int) lists.size(); }

private:
    std::vector<std::vector<ChordIdentity>> lists;
};

// A phrase that may fill a group up.
struct Filler
{
    int phrase;
    bool member;      // of the group (but not close)
    int distance;     // slots from the representative
    int fit;          // thousandths of the group's melodies on its chord tones (meanMelodyFit)
};

// Nearest to the representative first and, at equal distance, best fit first.
bool nearerFirst (const Filler& a, const Filler& b)
{
    return a.distance != b.distance ? a.distance < b.distance : a.fit > b.fit;
}

// The order in which the fill takes fillers: the group's members first, best fit first; then the
// others, nearer first.
bool offeredBefore (const Filler& a, const Filler& b)
{
    if (a.member != b.member)
        return a.member;
    return a.member ? a.fit > b.fit : nearerFirst (a, b);
}

// The phrases whose chords become variants, one per distinct chord list, in this order
// (`closeCount` says how many of them are close members):
//   1. every close member, closest to the representative first, then the most reliable;
//   2. where they offer fewer than `minProgressions` progressions, the fill: the phrases within
//      `fillRadius` slots of the representative (its other members and the bucket's other phrases),
//      in the order offeredBefore gives, each taken when it adds another progression, until there
//      are `minProgressions`;
//   3. where the variants still hold fewer than `minVariantLists` chord lists, the fillers the fill
//      passed over top them up with chord lists of their own, nearerFirst (of equals, in the fill's
//      order): lists that keep the representative's roots best, where no other progression is left.
std::vector<int> chooseVariantMembers (const PhraseSet& set, const Representative& rep, const std::vector<int>& bucket,
                                       int closeRadius, int fillRadius, const GroupingRules& rules, int& closeCount)
{
    std::vector<int> order = rep.members;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
        const auto& pa = set.phrases[(size_t) a];
        const auto& pb = set.phrases[(size_t) b];
        const int da = slotDistance (pa.degrees, rep.degrees), db = slotDistance (pb.degrees, rep.degrees);
        return da != db ? da < db : pa.reliability > pb.reliability;
    });

    std::vector<int> chosen;
    std::set<std::vector<PhraseSlot>> lists;
    Progressions progressions;
    for (int m : order)
    {
        const auto& p = set.phrases[(size_t) m];
        if (slotDistance (p.degrees, rep.degrees) > closeRadius)
            break;
        if (lists.insert (p.slots).second)
        {
            chosen.push_back (m);
            progressions.add (p.slots);
        }
    }
    closeCount = (int) chosen.size();
    if (progressions.count() >= rules.minProgressions && (int) chosen.size() >= rules.minVariantLists)
        return chosen;

    std::vector<Filler> fillers;
    const std::set<int> members (rep.members.begin(), rep.members.end());
    for (int i : bucket)
    {
        const auto& p = set.phrases[(size_t) i];
        const int d = slotDistance (p.degrees, rep.degrees);
        if (d <= fillRadius && lists.count (p.slots) == 0)
            fillers.push_back ({ i, members.count (i) != 0, d, meanMelodyFit (set, rep.members, p.slots) });
    }
    std::stable_sort (fillers.begin(), fillers.end(), offeredBefore);

    std::vector<Filler> passedOver;
    for (const auto& f : fillers)
    {
        const auto& slots = set.phrases[(size_t) f.phrase].slots;
        if (lists.count (slots) != 0)
            continue;
        if (progressions.count() < rules.minProgressions && progressions.add (slots))
        {
            lists.insert (slots);
            chosen.push_back (f.phrase);
        }
        else
        {
            passedOver.push_back (f);
        }
    }
    std::stable_sort (passedOver.begin(), passedOver.end(), nearerFirst);
    for (const auto& f : passedOver)
        if ((int) chosen.size() < rules.minVariantLists && lists.insert (set.phrases[(size_t) f.phrase].slots).second)
            chosen.push_back (f.phrase);
    return chosen;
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
        const int slots = 8 * bucket.bars;
        const int radius = slots / std::max (1, rules.groupDivisor);
        const int closeRadius = slots / std::max (1, rules.closeDivisor);
        const int fillRadius = slots * rules.fillPercent / 100;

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
        for (int g : coverGrids (grids, songsOfGrid, radius, rules.minMemberSongs))
            reps.push_back (grids[(size_t) g]);

        // Assign, drop groups with too few songs, and assign again until every group stays.
        std::vector<int> owner (bucket.phrases.size(), -1);
        for (;;)
        {
            std::vector<std::set<int>> songs (reps.size());
            for (size_t k = 0; k < bucket.phrases.size(); ++k)
            {
                const auto& p = set.phrases[(size_t) bucket.phrases[k]];
                owner[k] = nearestRepresentative (p.degrees, reps, radius);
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
        {
            auto& rep = result.representatives[(size_t) firstIndex + r];
            rep.memberSongs = (int) memberSongs[r].size();
            rep.variantMembers = chooseVariantMembers (set, rep, bucket.phrases, closeRadius, fillRadius, rules,
                                                       rep.closeVariants);
        }
    }
    return result;
}

} // namespace corvato::builder
