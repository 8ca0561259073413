#include "engine/native/ProgressionPath.h"

#include "engine/bundle/ChordTokens.h"
#include "engine/core/NoteNames.h"

#include <algorithm>

namespace corvato
{
namespace
{
constexpr double reliableVariant = 0.8;
constexpr int slotsPerBar = 8;   // eighth notes

// Two variants that play the same chords, bar by bar (one variant, or two with equal tokens).
bool sameChords (const AccoVariant& a, const AccoVariant& b)
{
    return &a == &b || a.barsTokens == b.barsTokens;
}

// The lists a later pick draws from, as the header says: the candidates that differ enough from
// every earlier variant, else the reserve that does, else the lists that differ most, else those no
// earlier variant drew exactly, each list once; among them those that fit the melody best. Empty
// when every list was drawn.
std::vector<const AccoVariant*> laterPickPool (const std::vector<const AccoVariant*>& candidates,
                                               const std::vector<const AccoVariant*>& reserve,
                                               const DrawnProgressions& earlier, int firstBar, const PhraseGrid& melody)
{
    struct Option
    {
        const AccoVariant* variant;
        double difference;
        bool reliable;
    };
    std::vector<Option> options;
    for (const auto* from : { &candidates, &reserve })
        for (const auto* v : *from)
            if (std::none_of (options.begin(), options.end(), [v] (const Option& o) { return sameChords (*o.variant, *v); }))
                options.push_back ({ v, earlier.leastDifference (firstBar, *v), from == &candidates });

    std::vector<const AccoVariant*> pool;
    const auto take = [&] (auto wanted) {
        for (const auto& o : options)
            if (wanted (o))
                pool.push_back (o.variant);
        return ! pool.empty();
    };
    double most = 0.0;
    for (const auto& o : options)
        most = std::max (most, o.difference);
    if (! take ([] (const Option& o) { return o.reliable && o.difference >= distinctSlotShare; })
        && ! take ([] (const Option& o) { return ! o.reliable && o.difference >= distinctSlotShare; })
        && ! (most > 0.0 && take ([most] (const Option& o) { return o.difference >= most; }))
        && ! take ([&] (const Option& o) { return ! earlier.drew (firstBar, *o.variant); }))
        return {};

    std::vector<double> fits;
    double best = 0.0;
    for (const auto* v : pool)
    {
        fits.push_back (earlier.melodyFit (firstBar, *v, melody));
        best = std::max (best, fits.back());
    }
    std::vector<const AccoVariant*> fitting;
    for (size_t i = 0; i < pool.size(); ++i)
        if (fits[i] >= best - 1e-9)
            fitting.push_back (pool[i]);
    return fitting;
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

const std::vector<DrawnProgressions::Slot>& DrawnProgressions::slotsOf (const AccoVariant& variant) const
{
    if (const auto found = memo.find (&variant); found != memo.end())
        return found->second;

    const int tonic = isNoteName (variant.tonic) ? pitchClassOfName (variant.tonic) : 0;
    std::vector<Slot> slots;
    slots.reserve (variant.barsTokens.size() * slotsPerBar);
    for (const auto& bar : variant.barsTokens)
        for (int k = 0; k < slotsPerBar; ++k)
        {
            Slot slot;
            if (! bar.isEmpty())
            {
                // A bar of n tokens spreads them over its eight slots.
                const auto& token = bar[k * bar.size() / slotsPerBar];
                slot.chord = identityOfToken (token);
                if (slot.chord.triad != TriadClass::none)
                {
                    slot.chord.root = reducePitchClass (slot.chord.root - tonic);
                    const auto parts = splitChordToken (token);
                    const auto mask = static_cast<unsigned> (qualityToneMask (parts.size() < 2 ? 0 : readChordQuality (parts[1])));
                    const auto r = static_cast<unsigned> (slot.chord.root);
                    slot.tones = static_cast<std::uint16_t> (((mask << r) | (mask >> (12u - r))) & 0xfffu);
                }
            }
            slots.push_back (slot);
        }
    return memo.emplace (&variant, std::move (slots)).first->second;
}

void DrawnProgressions::add (const ProgressionPath& path)
{
    std::vector<Slot> slots;
    for (const auto* v : path)
        if (v != nullptr)
            for (const auto& slot : slotsOf (*v))
                slots.push_back (slot);
    paths.push_back (std::move (slots));
}

template <typename Same>
double DrawnProgressions::least (int firstBar, const AccoVariant& variant, Same same) const
{
    const auto& slots = slotsOf (variant);
    if (paths.empty() || slots.empty())
        return paths.empty() ? 1.0 : 0.0;
    const auto offset = static_cast<size_t> (std::max (0, firstBar)) * slotsPerBar;
    double share = 1.0;
    for (const auto& drawn : paths)
    {
        size_t differing = 0;
        for (size_t i = 0; i < slots.size(); ++i)
            differing += offset + i >= drawn.size() || ! same (drawn[offset + i], slots[i]) ? 1u : 0u;
        share = std::min (share, static_cast<double> (differing) / static_cast<double> (slots.size()));
    }
    return share;
}

double DrawnProgressions::leastDifference (int firstBar, const AccoVariant& variant) const
{
    return least (firstBar, variant, [] (const Slot& a, const Slot& b) { return a.chord == b.chord; });
}

bool DrawnProgressions::drew (int firstBar, const AccoVariant& variant) const
{
    return ! paths.empty()
        && least (firstBar, variant, [] (const Slot& a, const Slot& b) { return a.chord == b.chord && a.tones == b.tones; }) == 0.0;
}

double DrawnProgressions::melodyFit (int firstBar, const AccoVariant& variant, const PhraseGrid& melody) const
{
    const auto& slots = slotsOf (variant);
    const auto firstCell = static_cast<size_t> (std::max (0, firstBar)) * cellsPerBar;
    int sounding = 0, onTone = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t c = firstCell + 2 * i; c < firstCell + 2 * i + 2 && c < melody.size(); ++c)
            if (melody[c] >= 0)
            {
                ++sounding;
                onTone += ((slots[i].tones >> (melody[c] % 12)) & 1) != 0 ? 1 : 0;
            }
    return sounding > 0 ? static_cast<double> (onTone) / sounding : 0.0;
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
                                     const DrawnProgressions& earlier, const PhraseGrid& melody)
{
    std::mt19937 generator (progressionDrawSeed (formEntry.pattern, plan.label, variationSeed));

    size_t total = 0;
    for (const auto* entry : match)
        if (entry != nullptr)
            total += entry->representatives.size();

    ProgressionPath path;
    path.reserve (total);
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
        const auto reserves = earlier.empty() ? decltype (lists) {} : reserveGroupVariants (bundle, *entry, filter);

        for (size_t r = 0; r < lists.size(); ++r)
        {
            const auto& candidates = lists[r];
            if (isCancelled (cancel))
                return {};
            if (candidates.empty())
                return {};

            // Each pick covers as many bars as it has tokens, as the chord step lays it out.
            const auto later = earlier.empty() ? std::vector<const AccoVariant*> {}
                                               : laterPickPool (candidates, r < reserves.size() ? reserves[r] : std::vector<const AccoVariant*> {},
                                                                earlier, firstBar, melody);
            const auto& pool = later.empty() ? candidates : later;

            const auto pick = pickCandidateIndex (generator, static_cast<std::uint32_t> (pool.size()));
            path.push_back (pool[pick]);
            firstBar += static_cast<int> (pool[pick]->barsTokens.size());
        }
    }
    return path;
}

} // namespace corvato
