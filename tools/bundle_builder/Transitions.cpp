/*
 * Scores every (last bar, first bar) pair that the templates of one mode can produce. modeScores
 * collects the distinct last bars and first bars of that mode's templates. It counts root joins
 * and bar joins over all phrase joins, then combines a root-level lift and a bar-level lift
 * smoothed towards it. planTransitions runs modeScores for major and for minor and merges the two
 * maps into one list sorted by key.
 */
#include "tools/bundle_builder/Transitions.h"

#include <cmath>
#include <map>
#include <set>

namespace corvato::builder
{

namespace
{
using Bar = std::vector<int>;

// Assumes every representative spans at least one bar (8 degrees).
Bar firstBar (const Representative& rep) { return { rep.degrees.begin(), rep.degrees.begin() + 8 }; }
Bar lastBar (const Representative& rep) { return { rep.degrees.end() - 8, rep.degrees.end() }; }

// Counts of one kind of join (bars or roots): pairs, and totals from each left and to each right.
template <typename T>
struct JoinCounts
{
    std::map<std::pair<T, T>, double> pairs;
    std::map<T, double> from, to;
    double total = 0.0;

    void add (const T& a, const T& b)
    {
        ++pairs[{ a, b }];
        ++from[a];
        ++to[b];
        ++total;
    }

    static double countIn (const std::map<T, double>& m, const T& key)
    {
        const auto found = m.find (key);
        return found == m.end() ? 0.0 : found->second;
    }

    double pairCount (const T& a, const T& b) const
    {
        const auto found = pairs.find ({ a, b });
        return found == pairs.end() ? 0.0 : found->second;
    }

    // p (b | a) / p (b): p (b) smoothed with one join spread over `values` values, and the
    // conditional smoothed towards prior x p (b) with `pseudo` joins.
    double lift (const T& a, const T& b, double prior, double pseudo, double values) const
    {
        // With no joins at all, pb is 1 / values and the conditional is prior × pb, so the lift
        // equals the prior. Example with pair 10, from 20, to 10, total 100, 12 values, pseudo 20,
        // prior 1: pb ≈ 0.098, conditional ≈ 0.299, lift ≈ 3.05.
        const double pb = (countIn (to, b) + 1.0) / (total + values);
        const double conditional = (pairCount (a, b) + pseudo * prior * pb) / (countIn (from, a) + pseudo);
        return conditional / pb;
    }
};

// Scores of every (last bar, first bar) key of one mode, in ten-thousandths.
std::map<std::vector<int>, int> modeScores (const PhraseSet& phrases, const Grouping& grouping,
                                            const std::vector<TemplatePlan>& templates, bool minor,
                                            const TransitionRules& rules)
{
    const auto& reps = grouping.representatives;

    std::set<Bar> lastBars, firstBars;
    for (const auto& t : templates)
    {
        lastBars.insert (lastBar (reps[(size_t) t.representatives.back()]));
        firstBars.insert (firstBar (reps[(size_t) t.representatives.front()]));
    }

    JoinCounts<Bar> bars;
    JoinCounts<int> roots;
    for (const auto& join : phrases.joins)
    {
        const auto& a = phrases.phrases[(size_t) join.first];
        const auto& b = phrases.phrases[(size_t) join.second];
        // Root counts use the phrases' own end and start degrees over every same-mode join,
        // grouped or not.
        if (a.minor == minor && b.minor == minor)
            roots.add (a.degrees.back(), b.degrees.front());

        const int ra = grouping.representativeOfPhrase[(size_t) join.first];
        const int rb = grouping.representativeOfPhrase[(size_t) join.second];
        // Bar counts need both phrases grouped, with representatives of this mode.
        if (ra < 0 || rb < 0 || reps[(size_t) ra].minor != minor || reps[(size_t) rb].minor != minor)
            continue;
        bars.add (lastBar (reps[(size_t) ra]), firstBar (reps[(size_t) rb]));
    }

    constexpr double rootValues = 12.0;
    // Bar smoothing spreads over the distinct first bars of the templates; with no templates the
    // loops below do not run.
    const double barValues = (double) firstBars.size();
    std::map<std::vector<int>, int> scores;
    for (const auto& l : lastBars)
    {
        for (const auto& f : firstBars)
        {
            // The root lift becomes the prior of the bar lift, so a bar pair never joined scores
            // like its roots.
            const double rootLift = roots.lift (l.back(), f.front(), 1.0, rules.rootPseudoJoins, rootValues);
            const double barLift = bars.lift (l, f, rootLift, rules.barPseudoJoins, barValues);
            const double lifted = std::pow (barLift, rules.liftExponent);
            std::vector<int> key = l;
            key.insert (key.end(), f.begin(), f.end());
            // Example: lift 3.05 raised to 0.1 is about 1.118, giving 10000 × 1.118 / 2.118 ≈
            // 5279.
            scores[key] = (int) std::llround (10000.0 * lifted / (1.0 + lifted));
        }
    }
    return scores;
}
} // namespace

std::vector<TransitionPlan> planTransitions (const PhraseSet& phrases, const Grouping& grouping,
                                             const TemplateSet& templates, const TransitionRules& rules)
{
    const auto major = modeScores (phrases, grouping, templates.major, false, rules);
    const auto minor = modeScores (phrases, grouping, templates.minor, true, rules);

    std::map<std::vector<int>, int> merged = major;
    for (const auto& [key, score] : minor)
    {
        auto found = merged.find (key);
        if (found == merged.end())
            merged[key] = score;
        else
            found->second = (found->second + score + 1) / 2;
    }

    std::vector<TransitionPlan> result;
    result.reserve (merged.size());
    for (const auto& [key, score] : merged)
        result.push_back ({ key, std::min (10000, std::max (0, score)) });
    return result;
}

} // namespace corvato::builder
