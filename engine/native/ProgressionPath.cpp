#include "engine/native/ProgressionPath.h"

#include <algorithm>

namespace corvato
{
namespace
{
constexpr double reliableVariant = 0.8;

// Two variants that play the same chords, bar by bar (one variant, or two with equal tokens).
bool sameChords (const AccoVariant& a, const AccoVariant& b)
{
    return &a == &b || a.barsTokens == b.barsTokens;
}

// One list per representative of the template that has a non-empty group: `listOf` (its group's
// variants). A missing representative, or one without variants, gives no list.
template <typename ListOf>
std::vector<std::vector<const AccoVariant*>> listPerGroup (const AccoBundle& bundle, const AccoTemplateIndexEntry& entry,
                                                          ListOf listOf)
{
    std::vector<std::vector<const AccoVariant*>> lists;
    lists.reserve (entry.representatives.size());
    for (const auto* representative : entry.representatives)
    {
        if (representative == nullptr)
            continue;
        const auto group = bundle.variantsByGroupId.find (representative->id);
        if (group != bundle.variantsByGroupId.end() && ! group->second.empty())
            lists.push_back (listOf (group->second));
    }
    return lists;
}
} // namespace

void DrawnProgressions::add (const ProgressionPath& path)
{
    paths.push_back (path);
}

bool DrawnProgressions::contains (int firstBar, int bars, const AccoVariant& variant) const
{
    for (const auto& path : paths)
    {
        int start = 0;
        for (const auto* v : path)
        {
            if (start > firstBar || v == nullptr)
                break;
            const auto length = static_cast<int> (v->barsTokens.size());
            if (start == firstBar && length == bars && sameChords (*v, variant))
                return true;
            start += length;
        }
    }
    return false;
}

bool DrawnProgressions::repeats (const ProgressionPath& path) const
{
    const auto same = [] (const AccoVariant* a, const AccoVariant* b) {
        return a == b || (a != nullptr && b != nullptr && sameChords (*a, *b));
    };
    return std::any_of (paths.begin(), paths.end(), [&] (const ProgressionPath& kept) {
        return kept.size() == path.size() && std::equal (kept.begin(), kept.end(), path.begin(), same);
    });
}

std::uint32_t accoTextHash (const juce::String& text) noexcept
{
    std::uint32_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 31u + static_cast<std::uint32_t> (*p);
    return h;
}

std::uint32_t progressionDrawSeed (const juce::String& pattern, const juce::String& planLabel,
                                   std::uint64_t variationSeed) noexcept
{
    return accoTextHash (pattern) ^ accoTextHash (planLabel) ^ static_cast<std::uint32_t> (variationSeed & 0xffffffffu);
}

std::uint32_t pickCandidateIndex (std::mt19937& generator, std::uint32_t n)
{
    if (n == 0)
        return 0;   // nothing to pick from; the draw never asks
    auto m = static_cast<std::uint64_t> (generator()) * n;
    auto low = static_cast<std::uint32_t> (m);
    if (low < n)
    {
        const auto t = static_cast<std::uint32_t> ((0x100000000ull - n) % n);
        while (low < t)
        {
            m = static_cast<std::uint64_t> (generator()) * n;
            low = static_cast<std::uint32_t> (m);
        }
    }
    return static_cast<std::uint32_t> (m >> 32);
}

std::vector<std::vector<const AccoVariant*>> filterGroupVariants (const AccoBundle& bundle,
                                                                  const AccoTemplateIndexEntry& entry,
                                                                  const AccoStyleFilter& filter)
{
    return listPerGroup (bundle, entry, [&filter] (const std::vector<const AccoVariant*>& group) {
        std::vector<const AccoVariant*> reliable;
        for (const auto* v : group)
            if (v != nullptr && v->reliability >= reliableVariant)
                reliable.push_back (v);
        if (reliable.empty())
            for (const auto* v : group)
                if (v != nullptr)
                    reliable.push_back (v);

        std::vector<const AccoVariant*> styled;
        for (const auto* v : reliable)
            if (v->matchesStyleFilter (filter))
                styled.push_back (v);
        return styled.empty() ? reliable : styled;
    });
}

std::vector<std::vector<const AccoVariant*>> reserveGroupVariants (const AccoBundle& bundle,
                                                                   const AccoTemplateIndexEntry& entry,
                                                                   const AccoStyleFilter& filter)
{
    return listPerGroup (bundle, entry, [&filter] (const std::vector<const AccoVariant*>& group) {
        std::vector<const AccoVariant*> reserve;
        for (const auto* v : group)
            if (v != nullptr && v->reliability < reliableVariant && v->matchesStyleFilter (filter))
                reserve.push_back (v);
        return reserve;
    });
}

ProgressionPath drawProgressionPath (const AccoBundle& bundle, const TemplatePath& match, const AccoStyleFilter& filter,
                                     std::uint64_t variationSeed, const GenerationPlan& plan,
                                     const PhraseFormEntry& formEntry, CancelCheck cancel,
                                     const DrawnProgressions& earlier, DrawReach reach)
{
    std::mt19937 generator (progressionDrawSeed (formEntry.pattern, plan.label, variationSeed));

    size_t total = 0;
    for (const auto* entry : match)
        if (entry != nullptr)
            total += entry->representatives.size();

    ProgressionPath path;
    path.reserve (total);
    std::vector<const AccoVariant*> fresh;
    int firstBar = 0;   // of the next pick, in four-beat bars
    for (const auto* entry : match)
    {
        if (isCancelled (cancel))
            return {};
        if (entry == nullptr || entry->representatives.empty())
            return {};

        const auto lists = filterGroupVariants (bundle, *entry, filter);
        if (lists.empty() || lists.size() != entry->representatives.size())
            return {};
        const auto reserves = earlier.empty() || reach != DrawReach::reserve ? decltype (lists) {}
                                                                             : reserveGroupVariants (bundle, *entry, filter);

        for (size_t r = 0; r < lists.size(); ++r)
        {
            const auto& candidates = lists[r];
            if (isCancelled (cancel))
                return {};
            if (candidates.empty())
                return {};

            // What earlier variants left at these bars: the candidates first, then the group's
            // reserve. Each pick covers as many bars as it has tokens, as the chord step lays it out.
            fresh.clear();
            const auto addFresh = [&] (const std::vector<const AccoVariant*>& from) {
                for (const auto* v : from)
                    if (! earlier.contains (firstBar, static_cast<int> (v->barsTokens.size()), *v)
                        && std::none_of (fresh.begin(), fresh.end(), [v] (const AccoVariant* f) { return sameChords (*f, *v); }))
                        fresh.push_back (v);
            };
            if (! earlier.empty())
            {
                addFresh (candidates);
                if (fresh.empty() && r < reserves.size())
                    addFresh (reserves[r]);
            }
            const auto& pool = fresh.empty() ? candidates : fresh;

            const auto pick = pickCandidateIndex (generator, static_cast<std::uint32_t> (pool.size()));
            path.push_back (pool[pick]);
            firstBar += static_cast<int> (pool[pick]->barsTokens.size());
        }
    }
    return path;
}

} // namespace corvato
