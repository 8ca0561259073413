#include "engine/native/ProgressionPath.h"

namespace corvato
{
namespace
{
constexpr double reliableVariant = 0.8;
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
    std::vector<std::vector<const AccoVariant*>> lists;
    lists.reserve (entry.representatives.size());
    for (const auto* representative : entry.representatives)
    {
        if (representative == nullptr)
            continue;
        const auto group = bundle.variantsByGroupId.find (representative->id);
        if (group == bundle.variantsByGroupId.end() || group->second.empty())
            continue;

        std::vector<const AccoVariant*> reliable;
        for (const auto* v : group->second)
            if (v != nullptr && v->reliability >= reliableVariant)
                reliable.push_back (v);
        if (reliable.empty())
            for (const auto* v : group->second)
                if (v != nullptr)
                    reliable.push_back (v);

        std::vector<const AccoVariant*> styled;
        for (const auto* v : reliable)
            if (v->matchesStyleFilter (filter))
                styled.push_back (v);

        lists.push_back (styled.empty() ? std::move (reliable) : std::move (styled));
    }
    return lists;
}

ProgressionPath drawProgressionPath (const AccoBundle& bundle, const TemplatePath& match, const AccoStyleFilter& filter,
                                     std::uint64_t variationSeed, const GenerationPlan& plan,
                                     const PhraseFormEntry& formEntry, CancelCheck cancel)
{
    std::mt19937 generator (progressionDrawSeed (formEntry.pattern, plan.label, variationSeed));

    size_t total = 0;
    for (const auto* entry : match)
        if (entry != nullptr)
            total += entry->representatives.size();

    ProgressionPath path;
    path.reserve (total);
    for (const auto* entry : match)
    {
        if (isCancelled (cancel))
            return {};
        if (entry == nullptr || entry->representatives.empty())
            return {};

        const auto lists = filterGroupVariants (bundle, *entry, filter);
        if (lists.empty() || lists.size() != entry->representatives.size())
            return {};

        for (const auto& candidates : lists)
        {
            if (isCancelled (cancel))
                return {};
            if (candidates.empty())
                return {};
            const auto pick = pickCandidateIndex (generator, static_cast<std::uint32_t> (candidates.size()));
            path.push_back (candidates[pick]);
        }
    }
    return path;
}

} // namespace corvato
