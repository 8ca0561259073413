/*
 * Draws one progression variant per representative of each matched template with a seeded
 * std::mt19937. DrawnProgressions keeps what earlier variants of the request drew, so that later
 * draws can steer away from it. drawProgressionPath builds each representative's candidate list
 * and, once earlier draws exist, its reserve. laterPickPool then narrows both through the tiers,
 * bestFitting keeps the best melody fits, and pickCandidateIndex chooses. DrawnProgressions lays a
 * variant out as eight chord slots a bar, memoised per variant address, and compares them with
 * each recorded path at the pick's bar. Draws see only the paths the caller has added.
 */
#include "engine/native/ProgressionPath.h"

#include "engine/bundle/ChordTokens.h"
#include "engine/core/NoteNames.h"

#include <algorithm>

namespace corvato
{
namespace
{
// Variants at or above this reliability are candidates, and those below it form the reserve.
constexpr double reliableVariant = 0.8;
constexpr int slotsPerBar = 8;   // eighth notes

// Two variants that play the same chords, bar by bar (one variant, or two with equal tokens).
bool sameChords (const AccoVariant& a, const AccoVariant& b)
{
    // Comparing addresses first skips the token comparison when both refer to one variant.
    return &a == &b || a.barsTokens == b.barsTokens;
}

// One list a later pick may take, as the earlier variants see it at the pick's bars.
struct LaterOption
{
    const AccoVariant* variant;
    double difference;   // DrawnProgressions::leastDifference
    bool reliable;       // a candidate, not the reserve
};

// What a tier asks of a list besides the list itself.
struct LaterPick
{
    const DrawnProgressions& earlier;
    int firstBar;
    double most;         // the largest difference among the options
};

// The tiers of a later pick, in the order they are tried (ProgressionPath.h): the first that offers
// a list wins.
struct LaterTier
{
    const char* name;
    bool (*offers) (const LaterOption&, const LaterPick&);
};

// With pick.most at 0 tier 3 offers nothing, so the draw falls through to tier 4. Tier 4 still
// tells apart lists that share root and triad with a drawn path but differ in sevenths or added
// tones.
constexpr LaterTier laterTiers[] {
    { "another progression among the reliable lists",
      [] (const LaterOption& o, const LaterPick&) { return o.reliable && o.difference >= distinctSlotShare; } },
    { "another progression in the reserve",
      [] (const LaterOption& o, const LaterPick&) { return ! o.reliable && o.difference >= distinctSlotShare; } },
    { "the lists that differ most",
      [] (const LaterOption& o, const LaterPick& pick) { return pick.most > 0.0 && o.difference >= pick.most; } },
    { "the lists not drawn exactly",
      [] (const LaterOption& o, const LaterPick& pick) { return ! pick.earlier.drew (pick.firstBar, *o.variant); } },
};

// The lists of `pool` that put the most melody on chord tones at the pick's bars, in pool order.
std::vector<const AccoVariant*> bestFitting (const std::vector<const AccoVariant*>& pool, const DrawnProgressions& earlier,
                                             int firstBar, const PhraseGrid& melody)
{
    // The caller passes a non-empty pool, so max_element always has an element to dereference. The
    // 1e-9 slack treats fits that differ only by rounding as ties. Keeping pool order among the
    // ties makes the seeded index land on the same list each run.
    std::vector<double> fits;
    fits.reserve (pool.size());
    for (const auto* v : pool)
        fits.push_back (earlier.melodyFit (firstBar, *v, melody));
    const double best = *std::max_element (fits.begin(), fits.end());
    std::vector<const AccoVariant*> fitting;
    for (size_t i = 0; i < pool.size(); ++i)
        if (fits[i] >= best - 1e-9)
            fitting.push_back (pool[i]);
    return fitting;
}

// The lists a later pick draws from: the candidates and the reserve, each chord list once, offered
// to the tiers in order; of the first tier that offers any, those fitting the melody best. Empty when
// no tier offers a list (every list was drawn).
std::vector<const AccoVariant*> laterPickPool (const std::vector<const AccoVariant*>& candidates,
                                               const std::vector<const AccoVariant*>& reserve,
                                               const DrawnProgressions& earlier, int firstBar, const PhraseGrid& melody)
{
    std::vector<LaterOption> options;
    // Candidates are scanned before the reserve. A reserve list whose tokens equal a candidate's
    // is therefore dropped and the list counts as reliable, and repeats within one list are
    // dropped the same way.
    for (const auto* from : { &candidates, &reserve })
        for (const auto* v : *from)
            if (std::none_of (options.begin(), options.end(), [v] (const LaterOption& o) { return sameChords (*o.variant, *v); }))
                options.push_back ({ v, earlier.leastDifference (firstBar, *v), from == &candidates });

    LaterPick pick { earlier, firstBar, 0.0 };
    for (const auto& o : options)
        pick.most = std::max (pick.most, o.difference);

    // Tiers are tried in order. The first to accept any option supplies the pool, which keeps the
    // options' scan order.
    for (const auto& tier : laterTiers)
    {
        std::vector<const AccoVariant*> pool;
        for (const auto& o : options)
            if (tier.offers (o, pick))
                pool.push_back (o.variant);
        if (! pool.empty())
            return bestFitting (pool, earlier, firstBar, melody);
    }
    return {};
}

// The slots of a drawn path from `firstBar` on, at most `count` of them (null where there are none).
struct SlotWindow
{
    const ChordIdentity* chords = nullptr;
    const std::uint16_t* tones = nullptr;
    size_t size = 0;
};

// With firstBar 2 the window starts at slot 16, and a recorded path of 24 slots with a count of 16
// gives 8 slots. A negative firstBar counts as 0, and an offset at or past the end gives the empty
// window.
SlotWindow windowAt (const DrawnProgressions::Slots& drawn, int firstBar, size_t count)
{
    const auto offset = static_cast<size_t> (std::max (0, firstBar)) * slotsPerBar;
    if (offset >= drawn.chords.size() || count == 0)
        return {};
    return { drawn.chords.data() + offset, drawn.tones.data() + offset, std::min (drawn.chords.size() - offset, count) };
}

// One list per representative of the template that has a non-empty group: `listOf` (its group's
// variants). A missing representative, or one without variants, gives no list.
template <typename ListOf>
std::vector<std::vector<const AccoVariant*>> listPerGroup (const AccoBundle& bundle, const AccoTemplateIndexEntry& entry,
                                                          ListOf listOf)
{
    // A skipped representative leaves the result shorter than entry.representatives, and
    // drawProgressionPath treats that as a failed template.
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

const DrawnProgressions::Slots& DrawnProgressions::slotsOf (const AccoVariant& variant) const
{
    // The memo is keyed by address, so variants with equal tokens get separate entries. References
    // into an unordered_map stay valid when later insertions rehash it, so callers may hold the
    // returned slots across further calls.
    if (const auto found = memo.find (&variant); found != memo.end())
        return found->second;

    // A tonic that is not a note name counts as pitch class 0.
    const int tonic = isNoteName (variant.tonic) ? pitchClassOfName (variant.tonic) : 0;
    Slots slots;
    slots.chords.reserve (variant.barsTokens.size() * slotsPerBar);
    slots.tones.reserve (variant.barsTokens.size() * slotsPerBar);
    for (const auto& bar : variant.barsTokens)
        for (int k = 0; k < slotsPerBar; ++k)
        {
            // For a bar of three tokens, k x 3 / 8 gives 0,0,0,1,1,1,2,2, so the first two tokens
            // take three slots and the last takes two. An empty bar gives eight default chords
            // with tones 0.
            ChordIdentity chord;
            std::uint16_t tones = 0;
            if (! bar.isEmpty())
            {
                // A bar of n tokens spreads them over its eight slots.
                const auto& token = bar[k * bar.size() / slotsPerBar];
                chord = identityOfToken (token);
                if (chord.triad != TriadClass::none)
                {
                    // Roots are stored above the variant's tonic, so variants in different keys
                    // compare by function. Slots without a triad keep tones 0.
                    chord.root = reducePitchClass (chord.root - tonic);
                    const auto parts = splitChordToken (token);
                    tones = chordToneMask (chord.root, parts.size() < 2 ? 0 : readChordQuality (parts[1]));
                }
            }
            slots.chords.push_back (chord);
            slots.tones.push_back (tones);
        }
    return memo.emplace (&variant, std::move (slots)).first->second;
}

void DrawnProgressions::add (const ProgressionPath& path)
{
    // Variants are laid end to end, slot for slot, just as drawProgressionPath advances firstBar
    // by each pick's bar count. Slot 8 x firstBar of a recorded path therefore lines up with that
    // pick's first bar. A null entry adds no slots.
    Slots slots;
    for (const auto* v : path)
        if (v != nullptr)
        {
            const auto& own = slotsOf (*v);
            slots.chords.insert (slots.chords.end(), own.chords.begin(), own.chords.end());
            slots.tones.insert (slots.tones.end(), own.tones.begin(), own.tones.end());
        }
    paths.push_back (std::move (slots));
}

double DrawnProgressions::leastDifference (int firstBar, const AccoVariant& variant) const
{
    const auto& own = slotsOf (variant);
    // It starts at 1, the largest share, so it stays 1 when nothing is recorded; each recorded
    // path can only lower it.
    double least = 1.0;
    for (const auto& drawn : paths)
    {
        const auto window = windowAt (drawn, firstBar, own.chords.size());
        least = std::min (least, differentSlotShare (window.chords, window.size, own.chords.data(), own.chords.size()));
    }
    return least;
}

bool DrawnProgressions::drew (int firstBar, const AccoVariant& variant) const
{
    const auto& own = slotsOf (variant);
    return std::any_of (paths.begin(), paths.end(), [&] (const Slots& drawn) {
        const auto window = windowAt (drawn, firstBar, own.chords.size());
        // Both the root-and-triad slots and the tone masks must match over the variant's whole
        // length. A recorded path that ends early never matches a non-empty variant.
        return window.size == own.chords.size()
            && std::equal (own.chords.begin(), own.chords.end(), window.chords)
            && std::equal (own.tones.begin(), own.tones.end(), window.tones);
    });
}

double DrawnProgressions::melodyFit (int firstBar, const AccoVariant& variant, const PhraseGrid& melody) const
{
    const auto& own = slotsOf (variant);
    // A firstBar at or past the melody's end gives 0, the same result as silence there.
    const auto firstCell = static_cast<size_t> (std::max (0, firstBar)) * cellsPerBar;
    if (firstCell >= melody.size())
        return 0.0;
    const auto count = countMelodyOnChordTones (melody.data() + firstCell, melody.size() - firstCell,
                                                own.tones.data(), own.tones.size());
    // For example, 12 sounding cells with 9 on chord tones give 0.75.
    return count.sounding > 0 ? static_cast<double> (count.onTone) / count.sounding : 0.0;
}

std::uint32_t accoTextHash (const juce::String& text) noexcept
{
    std::uint32_t h = 0;
    // For example, "ab" gives 97, then 97 x 31 + 98 = 3105.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 31u + static_cast<std::uint32_t> (*p);
    return h;
}

std::uint32_t progressionDrawSeed (const juce::String& pattern, const juce::String& planLabel,
                                   std::uint64_t variationSeed) noexcept
{
    // Only the low 32 bits of the variation seed take part, so seeds that differ only above bit 31
    // draw the same path.
    return accoTextHash (pattern) ^ accoTextHash (planLabel) ^ static_cast<std::uint32_t> (variationSeed & 0xffffffffu);
}

std::uint32_t pickCandidateIndex (std::mt19937& generator, std::uint32_t n)
{
    if (n == 0)
        return 0;   // nothing to pick from; the draw never asks
    // The high 32 bits of x x n lie in [0, n). Rejecting the products whose low half falls below t
    // = 2^32 mod n leaves every index with exactly equally many accepted x.
    auto m = static_cast<std::uint64_t> (generator()) * n;
    auto low = static_cast<std::uint32_t> (m);
    // t is below n, so a low half of at least n is accepted without computing the remainder.
    if (low < n)
    {
        // (2^32 - n) mod n equals 2^32 mod n. For n = 3 it is 1, so only a low half of 0 is drawn
        // again.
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
    // Two fallbacks apply in turn: reliable over all, then styled over reliable. The list is empty
    // only when the group holds nothing but null pointers.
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
        // The reserve has no fallback, so it may be empty. It still keeps its place, so reserve r
        // stays aligned with candidate list r.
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
    // One generator is made per call, so the picks depend only on the seed, the pools and the
    // order of the picks.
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
        // A representative without variants shortens the lists, and this check then fails the
        // whole path rather than misaligning lists and representatives.
        if (lists.empty() || lists.size() != entry->representatives.size())
            return {};
        // The reserve is built only when earlier draws exist, because only laterPickPool uses it.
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
            // An empty later pool, from no earlier draws or from every list having been drawn,
            // falls back to all the candidates.
            const auto& pool = later.empty() ? candidates : later;

            const auto pick = pickCandidateIndex (generator, static_cast<std::uint32_t> (pool.size()));
            path.push_back (pool[pick]);
            // firstBar advances by the picked variant's own bar count, so a longer pick shifts the
            // bars of every later pick.
            firstBar += static_cast<int> (pool[pick]->barsTokens.size());
        }
    }
    return path;
}

} // namespace corvato
