#pragma once

// Transition scores between templates. The engine looks up the last bar of one template followed by
// the first bar of the next (16 root degrees) for every pair of templates of one mode it compares,
// so the builder writes a score for every last bar and every first bar that the templates of a mode
// hold. A score is half the share of the songs' phrase joins from that last bar that go on to that
// first bar (bars of the joined phrases' representatives), and half a smoothed probability of the
// next phrase's first root given the last phrase's last root, counted over the same joins. Major and
// minor are counted apart; a key that both modes produce gets the mean of the two scores.
//
// Units: degrees are twice the scale degree (ChordRules.h); scores in ten-thousandths (0..10000).
//
// Threads: the builder's single thread; pure functions.

#include "tools/bundle_builder/Templates.h"

namespace corvato::builder
{

struct TransitionPlan
{
    std::vector<int> degrees;        // 8 of a last bar, then 8 of a first bar
    int scorePermyriad = 0;          // 0..10000
};

// Sorted by degrees, each key once.
std::vector<TransitionPlan> planTransitions (const PhraseSet& phrases, const Grouping& grouping,
                                             const TemplateSet& templates);

} // namespace corvato::builder
