/*
 * Builds concatenation templates per mode from the grouping and the phrase joins. Every
 * representative of a template length becomes a single at weight 1000. Joins are then mapped to
 * representative pairs and counted by distinct songs, grouped by mode and combined length, and
 * accepted per group, most songs first. All accepted pairs are sorted by songs and appended after
 * the singles.
 */
#include "tools/bundle_builder/Templates.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvato::builder
{

bool isTemplateLength (int bars)
{
    return bars == 4 || bars == 8 || bars == 12 || bars == 16;
}

TemplateSet planTemplates (const PhraseSet& phrases, const Grouping& grouping, const TemplateRules& rules)
{
    TemplateSet result;
    const auto& reps = grouping.representatives;

    // Singles go in representative order and carry songs = 0.
    for (size_t r = 0; r < reps.size(); ++r)
        if (isTemplateLength (reps[r].bars))
            (reps[r].minor ? result.minor : result.major).push_back ({ 1000, { (int) r }, 0 });

    std::map<std::pair<int, int>, std::set<int>> songsOfPair;
    for (const auto& join : phrases.joins)
    {
        const int a = grouping.representativeOfPhrase[(size_t) join.first];
        const int b = grouping.representativeOfPhrase[(size_t) join.second];
        // Drops joins whose phrase has no representative or whose two representatives differ in
        // mode.
        if (a < 0 || b < 0 || reps[(size_t) a].minor != reps[(size_t) b].minor)
            continue;
        if (! isTemplateLength (reps[(size_t) a].bars + reps[(size_t) b].bars))
            continue;
        // A set of songs, so one song showing a pair many times counts once.
        songsOfPair[{ a, b }].insert (phrases.phrases[(size_t) join.first].song);
    }

    // Pairs by mode and length, most songs first (ties in representative order).
    std::map<std::pair<bool, int>, std::vector<TemplatePlan>> pairsByLength;
    for (const auto& [pair, songs] : songsOfPair)
    {
        const auto& first = reps[(size_t) pair.first];
        const int bars = first.bars + reps[(size_t) pair.second].bars;
        pairsByLength[{ first.minor, bars }].push_back ({ rules.pairWeightPermille, { pair.first, pair.second },
                                                         (int) songs.size() });
    }

    std::map<std::pair<bool, int>, int> singles;
    for (const auto& rep : reps)
        if (isTemplateLength (rep.bars))
            ++singles[{ rep.minor, rep.bars }];

    std::vector<TemplatePlan> pairs;
    for (auto& [key, list] : pairsByLength)
    {
        std::stable_sort (list.begin(), list.end(),
                          [] (const TemplatePlan& x, const TemplatePlan& y) { return x.songs > y.songs; });
        // count starts at the singles of that mode and length. Example: 10 singles and a target of
        // 16 admit every pair of 2 or more songs, plus one-song pairs until count reaches 16, i.e.
        // 6 of them. Sorting by songs first makes the break safe.
        int count = singles[key];
        for (auto& t : list)
        {
            if (t.songs < rules.minPairSongs && count >= rules.minTemplatesPerLength)
                break;
            pairs.push_back (std::move (t));
            ++count;
        }
    }
    // Sorts across all modes and lengths; ties keep map order (mode, length, then pair indices).
    std::stable_sort (pairs.begin(), pairs.end(),
                      [] (const TemplatePlan& x, const TemplatePlan& y) { return x.songs > y.songs; });

    for (auto& pair : pairs)
        (reps[(size_t) pair.representatives[0]].minor ? result.minor : result.major).push_back (std::move (pair));
    return result;
}

std::vector<int> usedRepresentatives (const TemplateSet& templates)
{
    // The set removes duplicates and yields ascending order.
    std::set<int> used;
    for (const auto* list : { &templates.major, &templates.minor })
        for (const auto& t : *list)
            used.insert (t.representatives.begin(), t.representatives.end());
    return { used.begin(), used.end() };
}

} // namespace corvato::builder
