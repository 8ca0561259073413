#pragma once

// Transition scores between templates. The engine looks up the last bar of one template followed by
// the first bar of the next (16 root degrees) for every pair of templates of one mode it compares,
// so the builder writes a score for every last bar and every first bar that the templates of a mode
// hold.
//
// A score says how much more often than usual the songs' phrase joins go from that last bar to that
// first bar (bars of the joined phrases' representatives): the lift p (first | last) / p (first).
// Both probabilities are smoothed with pseudo-counts, the conditional one towards the same lift of
// the two phrases' roots alone (the last root followed by the first root, counted over all joins),
// which is itself smoothed towards 1. The score is lift^e / (1 + lift^e): 0.5 for a pair the joins
// say nothing about, above for a join the songs favour, below for one they avoid.
//
// The engine adds a tenth of the score to a path's melody fit, where the fits of competing templates
// differ by a few hundredths: with a small exponent e the scores stay within a few hundredths of
// 0.5, so the corpus's joins break near-ties of fit instead of outweighing the melody.
//
// Major and minor are counted apart; a key that both modes produce gets the mean of the two scores.
//
// Units: degrees are twice the scale degree (ChordRules.h); scores in ten-thousandths (0..10000).
//
// Threads: the builder's single thread; pure functions.

#include "tools/bundle_builder/Templates.h"

namespace corvato::builder
{

struct TransitionRules
{
    double barPseudoJoins = 20.0;    // weight of the root-level prior against a last bar's joins
    double rootPseudoJoins = 20.0;   // weight of "no preference" against a last root's joins
    double liftExponent = 0.1;       // e above: how far the joins' evidence moves a score from 0.5
};

struct TransitionPlan
{
    std::vector<int> degrees;        // 8 of a last bar, then 8 of a first bar
    int scorePermyriad = 0;          // 0..10000
};

// Sorted by degrees, each key once.
std::vector<TransitionPlan> planTransitions (const PhraseSet& phrases, const Grouping& grouping,
                                             const TemplateSet& templates, const TransitionRules& rules = {});

} // namespace corvato::builder
