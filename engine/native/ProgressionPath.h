#pragma once

// The progression draw: for every representative of every matched template, one progression
// variant of the representative's group, narrowed by reliability and the plan's style filter and
// picked by a seeded Mersenne Twister, so the same melody, plan, phrase form and variation seed
// always give the same path.
//
// Seed: hash (form pattern) XOR hash (plan label) XOR the low 32 bits of the variation seed, where
// hash is h = h x 31 + code point over the text in unsigned 32-bit arithmetic. One std::mt19937 is
// made per call, that is per phrase form.
//
// Within one request the plans part ways. The first plan draws among the reliable candidates as
// above. A later plan, at each pick, passes over the lists that would sound like what an earlier
// variant of the request drew at those bars (the same root and triad, ChordIdentity.h, in more
// than three quarters of their slots). It tries these tiers in order, and the first that offers a
// list wins:
//   1. the reliable candidates that differ enough (distinctSlotShare) from every earlier variant;
//   2. the group's reserve for the plan's style that does;
//   3. the lists that differ most, when any differs at all;
//   4. the lists no earlier variant drew exactly (another seventh or added tone);
//   5. none: every list was drawn, and the pick is made among all the candidates as the first
//      plan's is.
// Among the lists of the winning tier it keeps those that put the most melody on chord tones at
// those bars, and the seed decides between them. The seed and the order of the picks stay as they
// are, so the draw stays reproducible.
//
// Threads: the generation worker thread. The bundle is read without a lock; the generator and all
// lists are local to the call; the cancel check is called before each template and each pick.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/native/GenerationPlans.h"
#include "engine/native/TemplateMatching.h"
#include "engine/render/ChordIdentity.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace corvato
{

// One variant per representative of every matched template, in phrase order and representative
// order. The variants live in the bundle, which outlives the path.
using ProgressionPath = std::vector<const AccoVariant*>;

// The chords that the earlier variants of one request drew (every plan that produced one, kept or
// not), slot by slot (eighth notes, 8 a bar) from the start of the melody, as root (above each
// variant's tonic) and triad, with a per-variant memo of the slots the draw looks at. One request,
// one thread.
class DrawnProgressions
{
public:
    // Records an earlier variant's path.
    void add (const ProgressionPath& path);

    // The least share, over the earlier variants, of the slots in which `variant`, placed at `firstBar`
    // (four-beat bars from 0), differs from what that variant drew there (differentSlotShare: a slot
    // it does not reach differs). 1 when nothing is recorded.
    double leastDifference (int firstBar, const AccoVariant& variant) const;

    // True when an earlier variant drew exactly these chords (sevenths and added tones included) at
    // `variant`'s bars from `firstBar` on.
    bool drew (int firstBar, const AccoVariant& variant) const;

    // The share of the melody's sounding cells (sixteenth notes, pitch classes above the tonic) in
    // `variant`'s bars from `firstBar` on that fall on a tone of its chord there
    // (countMelodyOnChordTones); 0 when none sounds.
    double melodyFit (int firstBar, const AccoVariant& variant, const PhraseGrid& melody) const;

    bool empty() const noexcept { return paths.empty(); }

    // A run of slots: each slot's chord as root and triad above the variant's tonic, and its tones
    // above the variant's tonic as a 12-bit mask (0 for no chord).
    struct Slots
    {
        std::vector<ChordIdentity> chords;
        std::vector<std::uint16_t> tones;
    };

private:
    const Slots& slotsOf (const AccoVariant& variant) const;

    std::vector<Slots> paths;   // per earlier variant
    mutable std::unordered_map<const AccoVariant*, Slots> memo;
};

// h = h x 31 + code point, unsigned 32-bit with wrap-around: "Safe" gives 2569133, "" gives 0.
std::uint32_t accoTextHash (const juce::String& text) noexcept;

// The seed of the draw for one phrase form of one plan.
std::uint32_t progressionDrawSeed (const juce::String& pattern, const juce::String& planLabel,
                                   std::uint64_t variationSeed) noexcept;

// A uniform index in [0, n) for n >= 1 from the generator's 32-bit outputs: the upper half of
// x x n, drawing again while the lower half falls below (2^32 - n) mod n. Takes at least one output.
// n = 0 gives 0 without taking any.
std::uint32_t pickCandidateIndex (std::mt19937& generator, std::uint32_t n);

// The candidate lists of one template, one per representative in order: the group's variants with
// reliability >= 0.8 (all of them when none is), narrowed to those passing the style filter unless
// none does. A representative without variants yields no list.
std::vector<std::vector<const AccoVariant*>> filterGroupVariants (const AccoBundle& bundle,
                                                                  const AccoTemplateIndexEntry& entry,
                                                                  const AccoStyleFilter& filter);

// The reserve of one template, one list per representative in order, aligned with
// filterGroupVariants: the group's variants below reliability 0.8 that pass the style filter.
std::vector<std::vector<const AccoVariant*>> reserveGroupVariants (const AccoBundle& bundle,
                                                                   const AccoTemplateIndexEntry& entry,
                                                                   const AccoStyleFilter& filter);

// The path for a template match; empty when cancelled, when a template is missing or has no
// representatives, or when a representative has no candidates. Never partial. With earlier variants in
// `earlier`, each pick is made as the rule above says, on `melody` (the request's melody grid in
// sixteenth-note cells from its start, the cells the phrases were cut from).
ProgressionPath drawProgressionPath (const AccoBundle& bundle, const TemplatePath& match, const AccoStyleFilter& filter,
                                     std::uint64_t variationSeed, const GenerationPlan& plan,
                                     const PhraseFormEntry& formEntry, CancelCheck cancel,
                                     const DrawnProgressions& earlier = {}, const PhraseGrid& melody = {});

} // namespace corvato
