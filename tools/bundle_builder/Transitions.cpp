#include "tools/bundle_builder/Transitions.h"

#include <cmath>
#include <map>
#include <set>

namespace corvato::builder
{

namespace
{
using Bar = std::vector<int>;

Bar firstBar (const Representative& rep) { return { rep.degrees.begin(), rep.degrees.begin() + 8 }; }
Bar lastBar (const Representative& rep) { return { rep.degrees.end() - 8, rep.degrees.end() }; }

// Scores of every (last bar, first bar) key of one mode, in ten-thousandths.
std::map<std::vector<int>, int> modeScores (const PhraseSet& phrases, const Grouping& grouping,
                                            const std::vector<TemplatePlan>& templates, bool minor)
{
    const auto& reps = grouping.representatives;

    std::set<Bar> lastBars, firstBars;
    for (const auto& t : templates)
    {
        lastBars.insert (lastBar (reps[(size_t) t.representatives.back()]));
        firstBars.insert (firstBar (reps[(size_t) t.representatives.front()]));
    }

    std::map<std::pair<Bar, Bar>, long> barPairs;
    std::map<Bar, long> barsFrom;
    std::map<std::pair<int, int>, long> rootPairs;
    std::map<int, long> rootsFrom;
    for (const auto& join : phrases.joins)
    {
        const auto& a = phrases.phrases[(size_t) join.first];
        const auto& b = phrases.phrases[(size_t) join.second];
        if (a.minor != minor || b.minor != minor)
            continue;

        ++rootPairs[{ a.degrees.back(), b.degrees.front() }];
        ++rootsFrom[a.degrees.back()];

        const int ra = grouping.representativeOfPhrase[(size_t) join.first];
        const int rb = grouping.representativeOfPhrase[(size_t) join.second];
        if (ra >= 0 && rb >= 0)
        {
            const auto l = lastBar (reps[(size_t) ra]);
            ++barPairs[{ l, firstBar (reps[(size_t) rb]) }];
            ++barsFrom[l];
        }
    }

    constexpr double rootSmoothing = 1.0;
    constexpr double rootValues = 12.0;
    std::map<std::vector<int>, int> scores;
    for (const auto& l : lastBars)
    {
        const auto from = barsFrom.find (l);
        const double barTotal = from == barsFrom.end() ? 0.0 : (double) from->second;
        const auto rootFrom = rootsFrom.find (l.back());
        const double rootTotal = rootFrom == rootsFrom.end() ? 0.0 : (double) rootFrom->second;

        for (const auto& f : firstBars)
        {
            const auto pair = barPairs.find ({ l, f });
            const double barShare = barTotal > 0.0 && pair != barPairs.end() ? (double) pair->second / barTotal : 0.0;
            const auto roots = rootPairs.find ({ l.back(), f.front() });
            const double rootCount = roots == rootPairs.end() ? 0.0 : (double) roots->second;
            const double rootShare = (rootCount + rootSmoothing) / (rootTotal + rootSmoothing * rootValues);

            std::vector<int> key = l;
            key.insert (key.end(), f.begin(), f.end());
            scores[key] = (int) std::llround (10000.0 * (0.5 * barShare + 0.5 * rootShare));
        }
    }
    return scores;
}
} // namespace

std::vector<TransitionPlan> planTransitions (const PhraseSet& phrases, const Grouping& grouping,
                                             const TemplateSet& templates)
{
    const auto major = modeScores (phrases, grouping, templates.major, false);
    const auto minor = modeScores (phrases, grouping, templates.minor, true);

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
