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
// Within one request the plans part ways: a draw passes over the chord lists that variants kept
// earlier in the request drew for the same stretch of the melody, as long as its group offers
// another list (with DrawReach::reserve, also one of the group's reserve); with nothing else left
// it draws among all the candidates, as the first plan does. The seed and the order of the picks
// stay as they are, so the draw stays reproducible.
//
// Threads: the generation worker thread. The bundle is read without a lock; the generator and all
// lists are local to the call; the cancel check is called before each template and each pick.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/native/GenerationPlans.h"
#include "engine/native/TemplateMatching.h"

#include <cstdint>
#include <random>
#include <vector>

namespace corvato
{

// One variant per representative of every matched template, in phrase order and representative
// order. The variants live in the bundle, which outlives the path.
using ProgressionPath = std::vector<const AccoVariant*>;

// The chord lists that the kept variants of one request drew, by the stretch of the melody each
// covers: its first bar (from 0) and its bar count, in four-beat bars from the start of the path.
// Holds pointers into the bundle, which outlives it. One request, one thread.
class DrawnProgressions
{
public:
    // Records a kept variant's path.
    void add (const ProgressionPath& path);

    // True when a kept variant drew a list with the same chord tokens as `variant` for exactly
    // these bars.
    bool contains (int firstBar, int bars, const AccoVariant& variant) const;

    // True when a kept variant's path has the same chord tokens as `path` throughout.
    bool repeats (const ProgressionPath& path) const;

    bool empty() const noexcept { return paths.empty(); }

private:
    std::vector<ProgressionPath> paths;
};

// How far a draw may reach into a group: its reliable candidates only, or, once those are all drawn
// at a pick's bars, also the group's reserve (the variants below the reliability mark that pass the
// style filter: lists further from the representative, which the bundle keeps for this).
enum class DrawReach
{
    candidates,
    reserve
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
// representatives, or when a representative has no candidates. Never partial. Each pick is made
// among the candidates that `earlier` does not hold for its bars, or among all when it holds every
// one (and, with DrawReach::reserve, then among the reserve that `earlier` does not hold).
ProgressionPath drawProgressionPath (const AccoBundle& bundle, const TemplatePath& match, const AccoStyleFilter& filter,
                                     std::uint64_t variationSeed, const GenerationPlan& plan,
                                     const PhraseFormEntry& formEntry, CancelCheck cancel,
                                     const DrawnProgressions& earlier = {}, DrawReach reach = DrawReach::candidates);

} // namespace corvato
