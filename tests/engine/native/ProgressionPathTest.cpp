#include "engine/native/ProgressionPath.h"

#include "tests/engine/native/NativeFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvato;
using namespace corvato::nativefixtures;

namespace
{
GenerationPlan planNamed (const char* label)
{
    GenerationPlan plan;
    plan.label = label;
    return plan;
}

const AccoStyleFilter popFilter = makeStyleFilter ("pop_standard", "standard", "pop", false);

// Two one-bar representatives whose groups hold `firstCount` and `secondCount` pop variants,
// told apart by their source names.
AccoBundleData twoGroups (int firstCount, int secondCount)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" } }));
    d.representatives.push_back (representative (2, { { 5, "G 0" } }));
    const int counts[] { firstCount, secondCount };
    for (size_t i = 0; i < 2; ++i)
    {
        AccoProgressionGroup g;
        g.id = d.representatives[i].id;
        for (int k = 0; k < counts[i]; ++k)
        {
            auto v = variantOf (d.representatives[i], "standard", "pop", 0.9);
            v.source = "v" + juce::String (k);
            g.variants.push_back (v);
        }
        d.groups.push_back (g);
    }
    d.majorTemplates = { { 1.0, { 1 } }, { 1.0, { 2 } } };
    return d;
}

TemplatePath wholeIndex (const AccoBundle& bundle)
{
    TemplatePath path;
    for (const auto& e : bundle.majorTemplateIndex)
        path.push_back (&e);
    return path;
}
} // namespace

TEST (ProgressionDraw, SeedsHashTheTextsAndTheLowSeedBits)
{
    EXPECT_EQ (accoTextHash ("Safe"), 2569133u);
    EXPECT_EQ (accoTextHash (""), 0u);
    EXPECT_EQ (accoTextHash ("A8B8"), 1992333u);
    EXPECT_EQ (progressionDrawSeed ("A8B8", "Safe", 0), 3757344u);
    EXPECT_EQ (progressionDrawSeed ("", "", 0), 0u);
    EXPECT_EQ (progressionDrawSeed ("A8B8", "Safe", 0x100000000ull), 3757344u);
    EXPECT_EQ (progressionDrawSeed ("A8B8", "Safe", 0xffffffff00000005ull), 3757344u ^ 5u);
    // Code points, not bytes: "é" is 233.
    EXPECT_EQ (accoTextHash (juce::String::fromUTF8 ("\xc3\xa9")), 233u);
}

TEST (ProgressionDraw, GeneratorIsTheStandardMersenneTwister)
{
    std::mt19937 standard (5489u);
    EXPECT_EQ (standard(), 3499211612u);
    standard.discard (9998);
    EXPECT_EQ (standard(), 4123659995u);

    // The first draws of the seeds the worked examples use.
    EXPECT_EQ (std::mt19937 (0u)(), 2357136044u);
    EXPECT_EQ (std::mt19937 (3757344u)(), 1185675724u);
}

TEST (ProgressionDraw, PicksFromListsOfThreeFiveAndSeven)
{
    const struct
    {
        std::uint32_t seed;
        std::uint32_t picks[3];
    } cases[] { { 0u, { 1, 2, 5 } }, { 3757344u, { 0, 4, 2 } } };
    for (const auto& c : cases)
    {
        std::mt19937 generator (c.seed);
        EXPECT_EQ (pickCandidateIndex (generator, 3), c.picks[0]);
        EXPECT_EQ (pickCandidateIndex (generator, 5), c.picks[1]);
        EXPECT_EQ (pickCandidateIndex (generator, 7), c.picks[2]);
    }

    // One candidate gives 0 and still takes one output.
    std::mt19937 a (42u), b (42u);
    EXPECT_EQ (pickCandidateIndex (a, 1), 0u);
    b.discard (1);
    EXPECT_EQ (a(), b());

    // An empty list gives 0 and takes nothing.
    EXPECT_EQ (pickCandidateIndex (a, 0), 0u);
    EXPECT_EQ (a(), b());
}

#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11
// libstdc++ from GCC 11 draws bounded integers from a 32-bit engine the same way, rejections
// included, so it serves as an independent check of the hand-written pick.
TEST (ProgressionDraw, PickAgreesWithTheLibraryDrawIncludingRejections)
{
    for (std::uint32_t n : { 1u, 2u, 3u, 5u, 7u, 64u, 1000u, 0x80000001u, 0xfffffffdu })
    {
        std::mt19937 ours (n), library (n);
        for (int i = 0; i < 2000; ++i)
        {
            std::uniform_int_distribution<std::uint32_t> range (0, n - 1);
            ASSERT_EQ (pickCandidateIndex (ours, n), range (library)) << n << " draw " << i;
        }
        EXPECT_EQ (ours(), library());   // both took the same number of outputs
    }
}
#endif

TEST (ProgressionDraw, WorkedExampleDrawsIndicesZeroAndFour)
{
    auto bundle = buildAccoBundle (twoGroups (3, 5));
    const auto path = drawProgressionPath (*bundle, wholeIndex (*bundle), popFilter, 0, planNamed ("Safe"), { "A8B8", 16 }, {});
    ASSERT_EQ (path.size(), 2u);
    EXPECT_EQ (path[0], bundle->variantsByGroupId.at (1)[0]);
    EXPECT_EQ (path[1], bundle->variantsByGroupId.at (2)[4]);

    // Same inputs, same path; another label, another seed and draw.
    EXPECT_EQ (drawProgressionPath (*bundle, wholeIndex (*bundle), popFilter, 0, planNamed ("Safe"), { "A8B8", 16 }, {}), path);
    const auto other = drawProgressionPath (*bundle, wholeIndex (*bundle), popFilter, 0, planNamed (""), { "", 16 }, {});
    ASSERT_EQ (other.size(), 2u);
    EXPECT_EQ (other[0], bundle->variantsByGroupId.at (1)[1]);
    EXPECT_EQ (other[1], bundle->variantsByGroupId.at (2)[2]);

    // One template holding both representatives: one pick per representative, in their order, from
    // the same generator, so the same variants in the same order.
    auto data = twoGroups (3, 5);
    data.majorTemplates = { { 1.0, { 1, 2 } } };
    auto joined = buildAccoBundle (std::move (data));
    ASSERT_EQ (joined->majorTemplateIndex.size(), 1u);
    const auto both = drawProgressionPath (*joined, wholeIndex (*joined), popFilter, 0, planNamed ("Safe"), { "A8B8", 16 }, {});
    ASSERT_EQ (both.size(), 2u);
    EXPECT_EQ (both[0], joined->variantsByGroupId.at (1)[0]);
    EXPECT_EQ (both[1], joined->variantsByGroupId.at (2)[4]);
}

TEST (ProgressionDraw, CandidatesAreNarrowedByReliabilityThenStyle)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" } }));
    AccoProgressionGroup g;
    g.id = 1;
    const auto& r = d.representatives[0];
    g.variants = { variantOf (r, "standard", "pop", 0.5, "pop_standard"), variantOf (r, "sus2", "emotional", 0.79, "pop_complex"),
                   variantOf (r, "standard", "pop", 0.3, "dark") };
    d.groups.push_back (g);
    d.majorTemplates = { { 1.0, { 1 } } };
    auto bundle = buildAccoBundle (std::move (d));
    const auto& all = bundle->variantsByGroupId.at (1);
    const auto& entry = bundle->majorTemplateIndex[0];

    using List = std::vector<const AccoVariant*>;
    // None reliable: the whole group, then the style test.
    EXPECT_EQ (filterGroupVariants (*bundle, entry, popFilter), (std::vector<List> { { all[0], all[2] } }));
    EXPECT_EQ (filterGroupVariants (*bundle, entry, makeStyleFilter ("*", "", "", true)), (std::vector<List> { all }));
    EXPECT_EQ (filterGroupVariants (*bundle, entry, makeStyleFilter ("pop_complex", "", "", true)), (std::vector<List> { { all[1] } }));
    // "*" means nothing in the label pair: nobody passes, so the reliable list is offered.
    EXPECT_EQ (filterGroupVariants (*bundle, entry, makeStyleFilter ("*", "*", "*", false)), (std::vector<List> { all }));
}

TEST (ProgressionDraw, OneReliableVariantIsOfferedWhateverTheStyle)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" } }));
    AccoProgressionGroup g;
    g.id = 1;
    g.variants = { variantOf (d.representatives[0], "standard", "pop", 0.5), variantOf (d.representatives[0], "cluster", "dark", 0.8) };
    d.groups.push_back (g);
    d.majorTemplates = { { 1.0, { 1 } } };
    auto bundle = buildAccoBundle (std::move (d));
    const auto lists = filterGroupVariants (*bundle, bundle->majorTemplateIndex[0], popFilter);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0], (std::vector<const AccoVariant*> { bundle->variantsByGroupId.at (1)[1] }));
}

TEST (ProgressionDraw, PathsAreNeverPartial)
{
    auto bundle = buildAccoBundle (twoGroups (3, 5));
    const PhraseFormEntry form { "A8B8", 16 };

    // A representative whose id has no variants empties the whole path.
    AccoRepresentative stranger;
    stranger.id = 99;
    auto unknown = bundle->majorTemplateIndex[1];
    unknown.representatives.push_back (&stranger);
    EXPECT_TRUE (drawProgressionPath (*bundle, { &bundle->majorTemplateIndex[0], &unknown }, popFilter, 0, planNamed ("Safe"), form, {}).empty());

    // A missing template, or one without representatives.
    EXPECT_TRUE (drawProgressionPath (*bundle, { &bundle->majorTemplateIndex[0], nullptr }, popFilter, 0, planNamed ("Safe"), form, {}).empty());
    AccoTemplateIndexEntry bare;
    EXPECT_TRUE (drawProgressionPath (*bundle, { &bare }, popFilter, 0, planNamed ("Safe"), form, {}).empty());
    EXPECT_TRUE (drawProgressionPath (*bundle, {}, popFilter, 0, planNamed ("Safe"), form, {}).empty());
}

TEST (ProgressionDraw, CancelIsAskedBeforeEachTemplateAndEachPick)
{
    auto bundle = buildAccoBundle (twoGroups (3, 5));
    const auto match = wholeIndex (*bundle);
    int calls = 0;
    EXPECT_EQ (drawProgressionPath (*bundle, match, popFilter, 0, planNamed ("Safe"), { "A8B8", 16 }, [&] { ++calls; return false; }).size(), 2u);
    EXPECT_EQ (calls, 4);

    for (int stopAt = 1; stopAt <= calls; ++stopAt)
    {
        int seen = 0;
        EXPECT_TRUE (drawProgressionPath (*bundle, match, popFilter, 0, planNamed ("Safe"), { "A8B8", 16 },
                                          [&] { return ++seen >= stopAt; }).empty());
        EXPECT_EQ (seen, stopAt);
    }
}

namespace
{
juce::StringArray barOf (std::initializer_list<const char*> tokens)
{
    juce::StringArray bar;
    for (const auto* t : tokens)
        bar.add (t);
    while (bar.size() < 8)
        bar.add (bar[bar.size() - 1]);
    return bar;
}

// One list of a one-bar group: its bar of tokens, its labels and its reliability.
struct OneBarList
{
    juce::StringArray bar;
    double reliability;
    const char* newLabel = "standard";
    const char* style = "pop";
};

// One 1-bar representative (a C bar) whose group holds the given lists, in order.
std::unique_ptr<AccoBundle> oneBarGroup (std::initializer_list<OneBarList> lists)
{
    AccoBundleData d;
    d.representatives.push_back (representative (1, { { 1, "C 0" } }));
    AccoProgressionGroup g;
    g.id = 1;
    for (const auto& list : lists)
    {
        auto v = variantOf (d.representatives[0], list.newLabel, list.style, list.reliability);
        v.barsTokens = { list.bar };
        g.variants.push_back (v);
    }
    d.groups.push_back (g);
    d.majorTemplates = { { 1.0, { 1 } } };
    return buildAccoBundle (std::move (d));
}

// A group that holds reliable pop lists (C, Cmaj7, C with a passing G at the end, Am, Em), two pop
// lists below the reliability mark (the reserve: F, G) and one below the mark in another style (Dm).
std::unique_ptr<AccoBundle> groupWithReserve()
{
    return oneBarGroup ({ { barOf ({ "C 0" }), 0.9 },
                          { barOf ({ "C 4" }), 0.9 },
                          { barOf ({ "C 0", "C 0", "C 0", "C 0", "C 0", "C 0", "C 0", "G 0" }), 0.9 },
                          { barOf ({ "A 1" }), 0.85 },
                          { barOf ({ "E 1" }), 0.8 },
                          { barOf ({ "F 0" }), 0.7 },
                          { barOf ({ "D 1" }), 0.7, "power-octave", "dark" },
                          { barOf ({ "G 0" }), 0.6 } });
}

// One bar of sixteenth-note cells all on one pitch class above the tonic.
PhraseGrid barOnPitchClass (int pc)
{
    return PhraseGrid (16, pc);
}

juce::String tokensOf (const ProgressionPath& path)
{
    return path.size() == 1 ? path.front()->barsTokens.front().joinIntoString (",") : juce::String ("?");
}
} // namespace

// The rule of a later pick, step by step on one group: other progressions among the reliable lists
// first, the one fitting the melody best; then the reserve of the plan's style; then the list that
// differs most; then one that differs only in a seventh; then, with everything drawn, the plain draw.
TEST (ProgressionDraw, LaterPlansDrawOtherProgressionsReliableFirstThenTheReserve)
{
    const auto bundle = groupWithReserve();
    const auto& all = bundle->variantsByGroupId.at (1);
    const auto match = wholeIndex (*bundle);
    const PhraseFormEntry form { "A1", 1 };
    const auto draw = [&] (const DrawnProgressions& earlier, int melodyPitchClass) {
        return drawProgressionPath (*bundle, match, popFilter, 7, planNamed ("Color"), form, {}, earlier,
                                    barOnPitchClass (melodyPitchClass));
    };
    const auto plain = drawProgressionPath (*bundle, match, popFilter, 7, planNamed ("Color"), form, {});

    DrawnProgressions drawn;
    EXPECT_EQ (draw (drawn, 9), plain);   // nothing kept yet: the first plan's draw

    drawn.add ({ all[0] });   // C kept
    // Am and Em are other progressions; Cmaj7 (same triad) and C with one passing G are not. An A in
    // the melody sits in Am, not in Em; an E sits in both, and the seed picks one of them.
    EXPECT_EQ (tokensOf (draw (drawn, 9)), tokensOf ({ all[3] }));
    std::set<juce::String> onE;
    for (const auto* label : { "Safe", "Color", "Bold", "Alt", "Wide", "Edge" })
        onE.insert (tokensOf (drawProgressionPath (*bundle, match, popFilter, 7, planNamed (label), form, {}, drawn,
                                                   barOnPitchClass (4))));
    EXPECT_EQ (onE, (std::set<juce::String> { tokensOf ({ all[3] }), tokensOf ({ all[4] }) }));

    drawn.add ({ all[3] });
    drawn.add ({ all[4] });
    // The reliable lists are used up: the reserve of the plan's style (F or G, never Dm), by the melody.
    EXPECT_EQ (tokensOf (draw (drawn, 0)), tokensOf ({ all[5] }));
    EXPECT_EQ (tokensOf (draw (drawn, 11)), tokensOf ({ all[7] }));

    drawn.add ({ all[5] });
    drawn.add ({ all[7] });
    EXPECT_EQ (draw (drawn, 0), ProgressionPath { all[2] });   // differs most: one slot in eight
    drawn.add ({ all[2] });
    EXPECT_EQ (draw (drawn, 0), ProgressionPath { all[1] });   // differs in its seventh only
    drawn.add ({ all[1] });
    EXPECT_EQ (draw (drawn, 0), plain);                        // everything drawn
}

// When the reliable lists sound what was drawn, a later plan still gets a progression that fits the
// melody from the group's reserve, though another reserve list differs more: the reserve is a tier
// of its own, before the lists that differ most.
TEST (ProgressionDraw, LaterPlansTakeTheBestFittingReserveProgressionNotTheMostDifferentList)
{
    const auto bundle = oneBarGroup ({ { barOf ({ "C 0" }), 0.9 },
                                       { barOf ({ "C 4" }), 0.9 },
                                       { barOf ({ "C 0", "C 0", "C 0", "C 0", "F 0" }), 0.7 },   // half a bar on F
                                       { barOf ({ "A 1" }), 0.7 } });                            // all of it on Am
    const auto& all = bundle->variantsByGroupId.at (1);

    // An E under the C half, an F under the F half: all on chord tones of C-F, half of it on Am's.
    PhraseGrid melody (16, 4);
    std::fill (melody.begin() + 8, melody.end(), 5);

    DrawnProgressions drawn;
    drawn.add ({ all[0] });   // C; Cmaj7 sounds the same, C-F differs in half the slots, Am in all
    for (const auto* label : { "Safe", "Color", "Bold", "Alt", "Wide", "Edge" })
    {
        SCOPED_TRACE (label);
        EXPECT_EQ (drawProgressionPath (*bundle, wholeIndex (*bundle), popFilter, 7, planNamed (label), { "A1", 1 }, {},
                                        drawn, melody),
                   ProgressionPath { all[2] });
    }
}

TEST (ProgressionDraw, DrawnChordsCountOnlyAtTheirOwnBarsByRootAndTriad)
{
    auto bundle = buildAccoBundle (twoGroups (1, 1));
    const auto* c = bundle->variantsByGroupId.at (1).front();
    const auto* g = bundle->variantsByGroupId.at (2).front();
    auto cmaj7 = *c;
    cmaj7.barsTokens = { barOf ({ "C 4" }) };
    auto halfF = *c;
    halfF.barsTokens = { barOf ({ "C 0", "C 0", "C 0", "C 0", "F 0" }) };

    DrawnProgressions drawn;
    EXPECT_TRUE (drawn.empty());
    EXPECT_DOUBLE_EQ (drawn.leastDifference (0, *c), 1.0);
    drawn.add ({ c, g });
    EXPECT_DOUBLE_EQ (drawn.leastDifference (0, *c), 0.0);
    EXPECT_DOUBLE_EQ (drawn.leastDifference (1, *g), 0.0);
    EXPECT_DOUBLE_EQ (drawn.leastDifference (1, *c), 1.0);   // C was drawn at bar 0, not bar 1
    EXPECT_DOUBLE_EQ (drawn.leastDifference (2, *c), 1.0);   // past the kept path
    EXPECT_DOUBLE_EQ (drawn.leastDifference (0, cmaj7), 0.0);  // a seventh is the same chord...
    EXPECT_FALSE (drawn.drew (0, cmaj7));                     // ...but not the same list
    EXPECT_TRUE (drawn.drew (0, *c));
    EXPECT_DOUBLE_EQ (drawn.leastDifference (0, halfF), 0.5);

    drawn.add ({ &halfF, g });   // the least difference is taken over the kept paths
    EXPECT_DOUBLE_EQ (drawn.leastDifference (0, halfF), 0.0);

    // Fit: the share of sounding cells on a chord tone; rests do not count.
    PhraseGrid melody (32, restCell);
    for (int cell = 0; cell < 8; ++cell)
        melody[(size_t) cell] = 4;            // E: in C, not in F
    for (int cell = 8; cell < 16; ++cell)
        melody[(size_t) cell] = 5;            // F: in F, not in C
    EXPECT_DOUBLE_EQ (drawn.melodyFit (0, *c, melody), 0.5);
    EXPECT_DOUBLE_EQ (drawn.melodyFit (0, halfF, melody), 1.0);
    EXPECT_DOUBLE_EQ (drawn.melodyFit (1, *c, melody), 0.0);   // nothing sounds in bar 1
}

TEST (ProgressionDraw, ReserveListsAlignWithTheCandidates)
{
    const auto bundle = groupWithReserve();
    const auto& all = bundle->variantsByGroupId.at (1);
    const auto reserves = reserveGroupVariants (*bundle, bundle->majorTemplateIndex[0], popFilter);
    ASSERT_EQ (reserves.size(), filterGroupVariants (*bundle, bundle->majorTemplateIndex[0], popFilter).size());
    EXPECT_EQ (reserves[0], (std::vector<const AccoVariant*> { all[5], all[7] }));
}
