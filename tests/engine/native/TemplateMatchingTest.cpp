/*
 * Checks the transition estimate, the table-or-estimate transition score and the
 * phrase-to-template search. The estimate is the share of index entries whose collapsed roots hold
 * some join of a suffix of the previous last bar and a prefix of the next first bar, scaled by a
 * factor set by the two cycles. The search is checked against literal versions written out in this
 * file, on hand-built and random data. In that search each phrase takes 0.9 of the best
 * predecessor score, plus 0.1 of a transition score, plus its own node score.
 */
#include "engine/native/TemplateMatching.h"

#include "tests/engine/native/NativeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvato;
using namespace corvato::nativefixtures;

namespace
{
using IdTable = std::unordered_map<std::int32_t, const AccoRepresentative*>;

// Sets only the fields the estimate reads: the id, the cycle and the per-bar root degrees, eight
// slots a bar.
AccoRepresentative repWithBars (std::int32_t id, std::vector<std::vector<double>> bars, int cycle)
{
    AccoRepresentative r;
    r.id = id;
    r.cycle = cycle;
    r.barsRootDegrees = std::move (bars);
    return r;
}

// The id table holds only r, so the entry resolves its one id to r; the entry keeps a pointer to
// r, so r must outlive it.
AccoTemplateIndexEntry entryOf (const AccoRepresentative& r, double weight = 1.0)
{
    const IdTable ids { { r.id, &r } };
    return makeTemplateIndexEntry ({ weight, { r.id } }, ids);
}

// Eight slots of one degree; it collapses to a single root.
std::vector<double> bar (double degree)
{
    return std::vector<double> (8, degree);
}

// A table row is the previous bar's eight degrees followed by the next bar's eight, sixteen values
// in all.
AccoTransitionScore transition (double lastDegree, double firstDegree, double score)
{
    AccoTransitionScore t;
    t.rootDegrees = bar (lastDegree);
    const auto first = bar (firstDegree);
    t.rootDegrees.insert (t.rootDegrees.end(), first.begin(), first.end());
    t.score = score;
    return t;
}

// X ends on degree 5; Y and Z hold one degree throughout. With all-rest phrases the node scores
// depend on the weights alone: X 0.75, Y and Z 0.7.
AccoBundleData transitionBundle (bool favourZ)
{
    AccoBundleData d;
    // Four bars, the last one on degree 5, so every join out of X starts from 5.
    d.representatives.push_back (representative (1, { { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" }, { 5, "G 0" } }));
    d.representatives.push_back (representative (2, { { 2, "D 1" }, { 2, "D 1" }, { 2, "D 1" }, { 2, "D 1" } }));
    d.representatives.push_back (representative (3, { { 3, "E 1" }, { 3, "E 1" }, { 3, "E 1" }, { 3, "E 1" } }));
    for (const auto& r : d.representatives)
        d.groups.push_back (popGroup (r));
    // X weighs 1.0 and Y and Z weigh 0.9, which gives the node scores 0.75 and 0.7 named above.
    d.majorTemplates = { { 1.0, { 1 } }, { 0.9, { 2 } }, { 0.9, { 3 } } };
    d.minorTemplates = { { 1.0, { 1 } } };
    // The table covers only joins out of X (5 into 1, 2 or 3), and only favourZ gives one of them
    // a score above zero.
    d.transitionScores = { transition (5, 1, 0.0), transition (5, 2, 0.0), transition (5, 3, favourZ ? 1.0 : 0.0) };
    return d;
}
} // namespace

TEST (TemplateTransitions, EstimateCountsEntriesHoldingAJoinOfTwoOrMoreRoots)
{
    // The previous last bar collapses to [1, 5], the next first bar to [4, 2].
    const auto previousRep = repWithBars (1, { bar (1), { 1, 1, 1, 1, 5, 5, 5, 5 } }, 8);
    const auto nextRep = repWithBars (2, { { 4, 4, 4, 4, 2, 2, 2, 2 }, bar (1) }, 8);
    const auto holdsTail = repWithBars (3, { { 6, 6, 5, 5, 4, 4, 4, 4 } }, 8);       // [6, 5, 4]: holds [5, 4]
    const auto holdsWhole = repWithBars (4, { { 1, 1, 5, 5, 4, 4, 2, 2 } }, 8);      // [1, 5, 4, 2]
    const auto reversed = repWithBars (5, { { 4, 4, 5, 5, 1, 1, 1, 1 } }, 8);        // [4, 5, 1]: no join
    const auto nearly = repWithBars (6, { { 5, 5, 5, 5, 4.0000001, 4, 4, 4 } }, 8);  // [5, 4] within 1e-6

    // For next-after-previous the candidate joins are [5, 4], [5, 4, 2], [1, 5, 4] and [1, 5, 4,
    // 2].
    const std::vector<AccoTemplateIndexEntry> index { entryOf (holdsTail), entryOf (holdsWhole), entryOf (reversed),
                                                      entryOf (nearly), entryOf (previousRep) };
    // holdsTail, holdsWhole and nearly hold one of those joins; reversed and previousRep hold
    // none. Both cycles are 8, so the factor is 1 and the result is 3 / 5.
    EXPECT_DOUBLE_EQ (estimateTemplateTransition (entryOf (nextRep), entryOf (previousRep), index), 3.0 / 5.0);
    // An empty index gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ (estimateTemplateTransition (entryOf (nextRep), entryOf (previousRep), {}), 0.0);

    // Joins of a single value never count: [5] then [5] collapses to [5].
    const auto sameRoot = repWithBars (7, { bar (5) }, 8);
    const auto onlyFive = repWithBars (8, { bar (5) }, 8);
    // Only a single root is ever available, and a join shorter than two is skipped, so nothing can
    // match.
    EXPECT_DOUBLE_EQ (estimateTemplateTransition (entryOf (sameRoot), entryOf (onlyFive), { entryOf (onlyFive) }), 0.0);
}

// The estimate written out literally: every join of a suffix of the collapsed last bar and a prefix
// of the collapsed first bar, collapsed again, looked for in every entry.
static double literalEstimate (const std::vector<double>& lastBar, const std::vector<double>& firstBar,
                        const std::vector<AccoTemplateIndexEntry>& index)
{
    // Both bars are collapsed first, so a suffix or prefix is a run of distinct roots, not of
    // slots.
    const auto a = collapseRepeatedRoots (lastBar);
    const auto b = collapseRepeatedRoots (firstBar);
    int hits = 0;
    for (const auto& entry : index)
    {
        bool holds = false;
        // Setting holds stops every loop at once, so each entry counts at most once, however many
        // joins it holds.
        for (size_t s = 0; s < a.size() && ! holds; ++s)
            for (size_t p = 1; p <= b.size() && ! holds; ++p)
            {
                std::vector<double> joined (a.begin() + (long) s, a.end());
                joined.insert (joined.end(), b.begin(), b.begin() + (long) p);
                const auto run = collapseRepeatedRoots (joined);
                // A join that collapses to one root (same value on both sides of the bar line)
                // never counts.
                if (run.size() < 2)
                    continue;
                const auto& roots = entry.collapsedRoots;
                for (size_t at = 0; at + run.size() <= roots.size() && ! holds; ++at)
                {
                    size_t k = 0;
                    // Roots match within 1e-6, the same tolerance the collapse has to honour.
                    while (k < run.size() && std::abs (roots[at + k] - run[k]) <= 1e-6)
                        ++k;
                    holds = k == run.size();
                }
            }
        hits += holds ? 1 : 0;
    }
    // This reference has no cycle factor; its callers use cycle 8 on both sides, where the factor
    // is 1.
    return index.empty() ? 0.0 : static_cast<double> (hits) / static_cast<double> (index.size());
}

TEST (TemplateTransitions, EstimateAgreesWithTheLiteralCountOnRandomBars)
{
    // The pairs 1.0 / 1.0000005 and 4.0 / 4.0000008 lie within 1e-6 of each other, which exercises
    // the tolerance in both the collapse and the match.
    const double degrees[] { 1.0, 1.0000005, 1.5, 2.0, 4.0, 4.0000008, 5.0, 6.5 };
    juce::Random random (20261212);
    const auto randomBar = [&]
    {
        std::vector<double> bar;
        for (int i = 0; i < 8; ++i)
            bar.push_back (random.nextInt (3) == 0 && ! bar.empty() ? bar.back() : degrees[random.nextInt (8)]);
        return bar;
    };

    std::vector<AccoRepresentative> reps;
    // The index entries point into reps, so reps must not grow once the index is built.
    reps.reserve (40);
    for (int i = 0; i < 40; ++i)
        reps.push_back (repWithBars (i + 1, { randomBar(), randomBar() }, 8));
    std::vector<AccoTemplateIndexEntry> index;
    for (const auto& r : reps)
        index.push_back (entryOf (r));

    int nonZero = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const auto previousRep = repWithBars (100, { randomBar() }, 8);
        const auto nextRep = repWithBars (101, { randomBar() }, 8);
        // Only the previous last bar and the next first bar feed the join.
        const auto expected = literalEstimate (previousRep.barsRootDegrees.back(), nextRep.barsRootDegrees.front(), index);
        EXPECT_DOUBLE_EQ (estimateTemplateTransition (entryOf (nextRep), entryOf (previousRep), index), expected) << trial;
        nonZero += expected > 0.0 ? 1 : 0;
    }
    // This guards against a vacuous pass where every estimate is 0 on both sides.
    EXPECT_GT (nonZero, 100);
}

TEST (TemplateTransitions, CycleFactorFollowsTheRatioOfCycles)
{
    const struct
    {
        int previousCycle, nextCycle;
        double factor;
    } cases[] { { 8, 16, 0.95 }, { 16, 8, 0.95 }, { 8, 24, 0.9 }, { 0, 16, 1.0 }, { 16, 16, 1.0 }, { -1, 8, 1.0 } };

    // Only join holds [5, 1], so the unscaled estimate is 1 / 2 for every case, and the case's
    // factor multiplies it.
    const auto join = repWithBars (9, { { 5, 5, 5, 5, 1, 1, 1, 1 } }, 8);
    const auto other = repWithBars (10, { bar (3) }, 8);
    const std::vector<AccoTemplateIndexEntry> index { entryOf (join), entryOf (other) };
    for (const auto& c : cases)
    {
        // The cycle ratio sets the factor: 2 gives 0.95, 3 gives 0.9, and equal cycles or a cycle
        // of 0 or below give 1.
        const auto previousRep = repWithBars (1, { bar (5) }, c.previousCycle);
        const auto nextRep = repWithBars (2, { bar (1) }, c.nextCycle);
        EXPECT_DOUBLE_EQ (estimateTemplateTransition (entryOf (nextRep), entryOf (previousRep), index), c.factor * 0.5)
            << c.previousCycle << " " << c.nextCycle;
    }
}

TEST (TemplateTransitions, TableScoreWinsOverTheEstimate)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" }, { 5, "G 0" } }));
    d.representatives.push_back (representative (2, { { 1, "C 0" }, { 4, "F 0" } }));
    d.representatives.push_back (representative (3, { { 5, "G 0" }, { 1, "C 0" } }));
    d.majorTemplates = { { 1.0, { 1 } }, { 1.0, { 2 } }, { 1.0, { 3 } } };
    auto bundle = buildAccoBundle (std::move (d));
    const auto& index = bundle->majorTemplateIndex;
    ASSERT_EQ (index.size(), 3u);

    // 5 -> 1 is held by the third entry: the estimate is 1/3 ...
    EXPECT_DOUBLE_EQ (templateTransitionScore (*bundle, index[1], index[0], index), 1.0 / 3.0);

    // ... but a table entry for the sequence is used as it stands, even when lower.
    AccoBundleData withTable;
    withTable.representatives = bundle->data.representatives;
    withTable.majorTemplates = bundle->data.majorTemplates;
    // A row for the same sixteen degrees, scored 0, which is lower than the estimate.
    withTable.transitionScores = { transition (5, 1, 0.0) };
    auto tabled = buildAccoBundle (std::move (withTable));
    EXPECT_DOUBLE_EQ (templateTransitionScore (*tabled, tabled->majorTemplateIndex[1], tabled->majorTemplateIndex[0],
                                               tabled->majorTemplateIndex),
                      0.0);

    // A representative without bars contributes no degrees (and no join) instead of a read past
    // its grid.
    auto empty = index[0];
    AccoRepresentative noBars;
    // A copy of index[0] whose only representative has no bars; it is tried as the previous entry
    // and as the next.
    empty.representatives = { &noBars };
    EXPECT_DOUBLE_EQ (templateTransitionScore (*bundle, index[1], empty, index), 0.0);
    EXPECT_DOUBLE_EQ (templateTransitionScore (*bundle, empty, index[0], index), 0.0);
}

TEST (TemplateMatching, TransitionsDecideBetweenEqualNodes)
{
    // 64 cells make 32 slots, the size of these four-bar templates, so every entry is a candidate
    // for both phrases.
    const std::vector<PhraseGrid> phrases (2, PhraseGrid (64, -1));

    auto plain = buildAccoBundle (transitionBundle (false));
    auto path = matchPhrasesToTemplates (*plain, phrases, false, {});
    ASSERT_TRUE (path.has_value());
    ASSERT_EQ (path->size(), 2u);
    // At the second phrase X gets 0.9 * 0.75 + 0 + 0.75 = 1.425, against 0.675 + 0 + 0.7 for Y or
    // Z.
    EXPECT_EQ ((*path)[0], &plain->majorTemplateIndex[0]);
    EXPECT_EQ ((*path)[1], &plain->majorTemplateIndex[0]);

    auto favoured = buildAccoBundle (transitionBundle (true));
    path = matchPhrasesToTemplates (*favoured, phrases, false, {});
    ASSERT_TRUE (path.has_value());
    EXPECT_EQ ((*path)[0], &favoured->majorTemplateIndex[0]);
    // Z now gets 0.675 + 0.1 * 1.0 + 0.7 = 1.475 from an X predecessor, which beats X's 1.425.
    EXPECT_EQ ((*path)[1], &favoured->majorTemplateIndex[2]);

    // The minor index is used for a minor key.
    path = matchPhrasesToTemplates (*favoured, phrases, true, {});
    ASSERT_TRUE (path.has_value());
    // The minor index has one entry, so it fills the whole path.
    EXPECT_EQ ((*path)[1], &favoured->minorTemplateIndex[0]);
}

TEST (TemplateMatching, NoMatchWithoutCandidatesOrPhrases)
{
    auto bundle = buildAccoBundle (transitionBundle (false));
    EXPECT_FALSE (matchPhrasesToTemplates (*bundle, {}, false, {}).has_value());
    // No entry has the 64 slots a 128-cell phrase needs, so one unmatched phrase fails the whole
    // search.
    EXPECT_FALSE (matchPhrasesToTemplates (*bundle, { PhraseGrid (64, -1), PhraseGrid (128, -1) }, false, {}).has_value());
    // An odd cell count can never be twice a slot count.
    EXPECT_FALSE (matchPhrasesToTemplates (*bundle, { PhraseGrid (63, -1) }, false, {}).has_value());
}

TEST (TemplateMatching, FirstOfEqualScoresWinsAndNaNNeverDoes)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" } }));
    d.representatives.push_back (representative (2, { { 2, "D 1" }, { 2, "D 1" }, { 2, "D 1" }, { 2, "D 1" } }));
    d.representatives.push_back (representative (3, { { 3, "E 1" }, { 3, "E 1" }, { 3, "E 1" }, { 3, "E 1" } }));
    // The NaN weight comes first, ahead of two equal finite weights.
    d.majorTemplates = { { std::nan (""), { 1 } }, { 0.5, { 2 } }, { 0.5, { 3 } } };
    auto bundle = buildAccoBundle (std::move (d));

    for (size_t phrases = 1; phrases <= 3; ++phrases)
    {
        const auto path = matchPhrasesToTemplates (*bundle, std::vector<PhraseGrid> (phrases, PhraseGrid (64, -1)), false, {});
        ASSERT_TRUE (path.has_value());
        // NaN never wins a strict greater-than, and a later equal score never replaces an earlier
        // one, so index[1] fills every phrase.
        for (const auto* entry : *path)
            EXPECT_EQ (entry, &bundle->majorTemplateIndex[1]);
    }

    // With nothing but NaN or infinite scores there is no finite best score: no match.
    for (const auto weight : { std::nan (""), std::numeric_limits<double>::infinity() })
    {
        AccoBundleData single;
        single.representatives.push_back (representative (1, { { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" }, { 1, "C 0" } }));
        single.majorTemplates = { { weight, { 1 } } };
        auto singleBundle = buildAccoBundle (std::move (single));
        for (size_t phrases = 1; phrases <= 2; ++phrases)
            EXPECT_FALSE (matchPhrasesToTemplates (*singleBundle, std::vector<PhraseGrid> (phrases, PhraseGrid (64, -1)), false, {})
                              .has_value()) << weight << " " << phrases;
    }
}

TEST (TemplateMatching, EveryCancelPointEndsTheSearch)
{
    auto bundle = buildAccoBundle (transitionBundle (true));
    const std::vector<PhraseGrid> phrases (3, PhraseGrid (64, -1));

    int calls = 0;
    ASSERT_TRUE (matchPhrasesToTemplates (*bundle, phrases, false, [&] { ++calls; return false; }).has_value());
    // Collecting (3 phrases, 3 entries each), scoring (3 phrases, 3 candidates, 3 predecessors
    // each after the first) and backtracking (3 steps).
    EXPECT_EQ (calls, (3 + 9) + (3 + 9 + 18) + 3);

    // Every cancel point from the first to the last is tried in turn.
    for (int stopAt = 1; stopAt <= calls; ++stopAt)
    {
        int seen = 0;
        EXPECT_FALSE (matchPhrasesToTemplates (*bundle, phrases, false, [&] { return ++seen >= stopAt; }).has_value())
            << stopAt;
        // The search stops asking as soon as the callback returns true.
        EXPECT_EQ (seen, stopAt);
    }
}

// The search as written: node scores and transition scores computed afresh for every pair.
static std::optional<TemplatePath> literalSearch (const AccoBundle& bundle, const std::vector<PhraseGrid>& phrases, bool minor)
{
    const auto& index = minor ? bundle.minorTemplateIndex : bundle.majorTemplateIndex;
    std::vector<std::vector<size_t>> candidates (phrases.size());
    for (size_t i = 0; i < phrases.size(); ++i)
    {
        for (size_t e = 0; e < index.size(); ++e)
            if (2 * (size_t) index[e].slotCount == phrases[i].size())
                candidates[i].push_back (e);
        if (candidates[i].empty())
            return std::nullopt;
    }
    const auto minusInfinity = -std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> score (phrases.size());
    std::vector<std::vector<int>> back (phrases.size());
    for (size_t i = 0; i < phrases.size(); ++i)
        for (size_t m = 0; m < candidates[i].size(); ++m)
        {
            const auto node = phraseTemplateScore (phrases[i], index[candidates[i][m]], minor);
            double best = minusInfinity;
            int bestJ = -1;
            for (size_t j = 0; i > 0 && j < candidates[i - 1].size(); ++j)
            {
                // Predecessors are scanned in candidate order, and only a strictly greater step
                // replaces the best, so the first of equal steps wins.
                const auto step = 0.9 * score[i - 1][j]
                                  + 0.1 * templateTransitionScore (bundle, index[candidates[i][m]], index[candidates[i - 1][j]], index);
                if (step > best)
                {
                    best = step;
                    bestJ = (int) j;
                }
            }
            // The first phrase takes its node score alone; a later candidate with no usable
            // predecessor stays at minus infinity and cannot win.
            score[i].push_back (i == 0 ? node : (bestJ >= 0 ? best + node : minusInfinity));
            back[i].push_back (bestJ);
        }
    int current = -1;
    double best = minusInfinity;
    for (size_t m = 0; m < score.back().size(); ++m)
        if (score.back()[m] > best)
        {
            best = score.back()[m];
            current = (int) m;
        }
    // No finite final score means no match.
    if (current < 0)
        return std::nullopt;
    TemplatePath path (phrases.size());
    // The walk runs backwards, and each back entry gives the candidate index to use one phrase
    // earlier.
    for (size_t k = phrases.size(); k-- > 0;)
    {
        path[k] = &index[candidates[k][(size_t) current]];
        current = back[k][(size_t) current];
    }
    return path;
}

TEST (TemplateMatching, SearchAgreesWithTheLiteralSearchOnRandomBundles)
{
    juce::Random random (4242);
    const double degrees[] { 1, 1.5, 2, 3, 4, 5, 5.5, 6, 7 };
    for (int round = 0; round < 6; ++round)
    {
        AccoBundleData d;
        for (int id = 1; id <= 24; ++id)
        {
            AccoRepresentative r;
            r.id = id;
            // Cycles of 0, 8, 16 and 24 bring in every cycle factor, including the one for a cycle
            // of 0.
            r.cycle = random.nextInt (4) * 8;
            for (int b = 0; b < 4; ++b)
            {
                // Two chords a bar.
                std::vector<double> bar (4, degrees[random.nextInt (9)]);
                // The first four slots take one degree and the last four another.
                bar.resize (8, degrees[random.nextInt (9)]);
                r.barsRootDegrees.push_back (bar);
            }
            d.representatives.push_back (r);
            d.majorTemplates.push_back ({ 0.7 + 0.3 * random.nextDouble(), { id } });
            if (id % 3 == 0)
                d.majorTemplates.push_back ({ 0.7 + 0.3 * random.nextDouble(), { id - 1, id } });
        }
        // Table scores for some joins.
        for (int t = 0; t < 60; ++t)
        {
            const auto& a = d.representatives[(size_t) random.nextInt (24)];
            const auto& b = d.representatives[(size_t) random.nextInt (24)];
            AccoTransitionScore s;
            s.rootDegrees = a.barsRootDegrees.back();
            s.rootDegrees.insert (s.rootDegrees.end(), b.barsRootDegrees.front().begin(), b.barsRootDegrees.front().end());
            s.score = random.nextDouble();
            d.transitionScores.push_back (s);
        }
        auto bundle = buildAccoBundle (std::move (d));
        // One cache built with false is reused over all trials of this bundle; another, built with
        // true, is also passed to this major search. Both must reproduce the literal result.
        TemplateTransitionCache shared (*bundle, false);   // kept across the trials of this bundle
        TemplateTransitionCache otherMode (*bundle, true);

        for (int trial = 0; trial < 5; ++trial)
        {
            std::vector<PhraseGrid> phrases;
            const auto count = 1 + random.nextInt (5);
            for (int p = 0; p < count; ++p)
            {
                PhraseGrid grid ((size_t) (random.nextBool() ? 64 : 128));
                for (auto& cell : grid)
                    cell = random.nextInt (13) - 1;
                phrases.push_back (grid);
            }
            const auto expected = literalSearch (*bundle, phrases, false);
            // A null cache means the overload that takes no cache.
            for (auto* cache : { static_cast<TemplateTransitionCache*> (nullptr), &shared, &otherMode })
            {
                const auto actual = cache == nullptr ? matchPhrasesToTemplates (*bundle, phrases, false, {})
                                                     : matchPhrasesToTemplates (*bundle, phrases, false, {}, *cache);
                ASSERT_EQ (actual.has_value(), expected.has_value());
                if (expected)
                {
                    EXPECT_EQ (*actual, *expected) << round << " " << trial;
                }
            }
        }
    }
}
