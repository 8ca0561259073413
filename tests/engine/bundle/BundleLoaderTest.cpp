/*
 * Checks how a decoded bundle is indexed and how it is loaded and cached. The index tests cover
 * collapsing repeated root degrees, turning degree lists into string keys, and template indexes
 * that skip excluded, unknown and duplicate ids. They also cover the lookup tables from
 * buildAccoBundle, including variants synthesised for representatives that have none and the
 * rejection of representatives with bad degrees. The cache tests feed AccoBundleCache through a
 * byte lookup that counts its calls, showing that a result or an error is computed once and shared
 * across threads, while readAccoBundleBuffer builds a new bundle on every call.
 */
#include "engine/bundle/BundleLoader.h"
#include "engine/core/ResourceTable.h"

#include "tests/engine/bundle/BundleFixtures.h"

#include <atomic>
#include <limits>
#include <thread>

using namespace corvato;
using namespace corvato::bundlefixtures;

namespace
{
using IdTable = std::unordered_map<std::int32_t, const AccoRepresentative*>;

// Maps each id to its representative; a later duplicate id would replace the earlier entry.
IdTable idTable (const std::vector<AccoRepresentative>& reps)
{
    IdTable table;
    for (const auto& r : reps)
        table[r.id] = &r;
    return table;
}
} // namespace

TEST (BundleIndex, CollapseAndKeysFollowTheWorkedExamples)
{
    // Only adjacent equal degrees merge; the later return to 1 stays.
    EXPECT_EQ (collapseRepeatedRoots ({ 1, 1, 4, 4, 4, 5, 1 }), (std::vector<double> { 1, 4, 5, 1 }));
    // Degrees differing by 5e-7 count as equal.
    EXPECT_EQ (collapseRepeatedRoots ({ 2.0, 2.0000005, 3.0 }), (std::vector<double> { 2.0, 3.0 }));
    EXPECT_EQ (collapseRepeatedRoots ({ 2.0, 3.0, 2.0 }), (std::vector<double> { 2.0, 3.0, 2.0 }));
    EXPECT_TRUE (collapseRepeatedRoots ({}).empty());

    // Each degree is doubled, rounded and written with a trailing comma: 1.0, 1.5 and 5.0 give 2,
    // 3 and 10.
    EXPECT_EQ (rootSequenceKey ({ 1.0, 1.5, 5.0 }), "2,3,10,");
    EXPECT_EQ (rootSequenceKey ({ 7.5 }), "15,");
    // Halves round away from zero: 2.5 becomes 3, and -2.5 becomes -3.
    EXPECT_EQ (rootSequenceKey ({ 1.25 }), "3,");
    EXPECT_EQ (rootSequenceKey ({ -1.25 }), "-3,");
    EXPECT_EQ (rootSequenceKey ({}), "");
    // NaN and a degree too large for an integer after doubling are both written as nan.
    EXPECT_EQ (rootSequenceKey ({ std::numeric_limits<double>::quiet_NaN(), 1e300, 2.0 }), "nan,nan,4,");
}

TEST (BundleIndex, TemplatesSkipExcludedIdsDuplicatesAndUnknownIds)
{
    std::vector<AccoRepresentative> reps { makeRepresentative (12, "M", "a", { 1.0, 5.0 }, { "C 0", "G 0" }),
                                           makeRepresentative (40, "M", "b", { 4.0 }, { "F 0" }),
                                           makeRepresentative (128, "M", "c", { 1.0 }, { "C 0" }) };
    const auto table = idTable (reps);
    const std::vector<AccoConcatTemplate> templates {
        { 1.0, { 128 } },        // excluded id
        { 0.5, { 12, 147 } },    // excluded id among others
        { 1.0, { 99 } },         // names nothing: no entry...
        { 1.0, { 99 } },         // ...and its repeat is skipped as a duplicate
        { 0.9, { 12, 99, 40 } }, // 99 left out
        { 0.8, { 12, 99, 40 } }, // duplicate of the one before
        { 1.0, { 40 } },
    };

    // Two entries survive: { 12, 40 } with the weight 0.9 of its first occurrence, and { 40 }.
    const auto index = indexConcatTemplates (templates, table);
    ASSERT_EQ (index.size(), 2u);
    EXPECT_EQ (index[0].weight, 0.9);
    EXPECT_EQ (index[0].representatives, (std::vector<const AccoRepresentative*> { &reps[0], &reps[1] }));
    // Id 12 has two bars and 40 one, so 16 + 8 = 24 slots in template order: slot 7 ends the first
    // bar at 1.0, slot 8 starts 5.0 and slot 16 begins id 40's 4.0.
    EXPECT_EQ (index[0].slotCount, 24);
    ASSERT_EQ (index[0].rootDegrees.size(), 24u);
    EXPECT_EQ (index[0].rootDegrees[7], 1.0);
    EXPECT_EQ (index[0].rootDegrees[8], 5.0);
    EXPECT_EQ (index[0].rootDegrees[16], 4.0);
    // Collapsing the 24 slots leaves one value per run: 1, 5, 4.
    EXPECT_EQ (index[0].collapsedRoots, (std::vector<double> { 1.0, 5.0, 4.0 }));
    EXPECT_EQ (index[1].representatives, (std::vector<const AccoRepresentative*> { &reps[1] }));
}

TEST (BundleIndex, BuildFillsEveryTableAndSynthesizesMissingVariants)
{
    auto data = makeFixtureBundle();
    data.representatives.push_back (makeRepresentative (7, "M", "song-a", { 2.0 }, { "D 1" }));    // no group
    data.representatives.push_back (makeRepresentative (8, "M", "song-a", { 3.0 }, { "E 1" }));    // empty group
    data.groups.push_back ({ 8, {} });
    data.representatives.push_back (makeRepresentative (2, "M", "song-a", { 6.0 }, { "A 1" }));    // replaces id 2
    auto repeated = data.transitionScores[0];
    repeated.score = 0.25;                                                                          // replaces the first
    data.transitionScores.push_back (repeated);
    data.sourceEntries.push_back ({ "song-a", 4, 1 });                                              // replaces song-a

    // data is moved into the bundle, and the tables point into bundle->data, as the pointer
    // comparisons below show.
    const auto bundle = buildAccoBundle (std::move (data));
    const auto& d = bundle->data;

    // Ids 1, 2, 40, 7 and 8 give five entries, with the later id 2 replacing the first.
    EXPECT_EQ (bundle->representativesById.size(), 5u);
    EXPECT_EQ (bundle->representativesById.at (2), &d.representatives.back());
    ASSERT_EQ (bundle->synthesizedVariants.size(), 2u);
    // variantsByGroupId holds pointers into synthesizedVariants, and its capacity covers one
    // variant per representative.
    EXPECT_GE (bundle->synthesizedVariants.capacity(), d.representatives.size());
    for (std::int32_t id : { 7, 8 })
    {
        const auto& list = bundle->variantsByGroupId.at (id);
        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (list[0]->groupId, id);
        EXPECT_EQ (list[0]->barsTokens, bundle->representativesById.at (id)->barsTokens);
        EXPECT_EQ (list[0]->reliability, 0.9);
    }
    EXPECT_EQ (bundle->variantsByGroupId.at (1).size(), 3u);
    // Stored group variants are referenced in place and in their stored order.
    EXPECT_EQ (bundle->variantsByGroupId.at (1)[1], &d.groups[0].variants[1]);

    EXPECT_EQ (bundle->majorTemplateIndex.size(), 2u);
    EXPECT_EQ (bundle->minorTemplateIndex.size(), 1u);
    EXPECT_EQ (bundle->majorTemplateIndex[1].slotCount, 16 + 8);   // id 2 is now the one-bar replacement

    EXPECT_EQ (bundle->transitionScoresByKey.size(), 2u);
    // This is the key for eight 5.0 and eight 1.0; the later duplicate's 0.25 replaced 0.75.
    EXPECT_EQ (bundle->transitionScoresByKey.at ("10,10,10,10,10,10,10,10,2,2,2,2,2,2,2,2,"), 0.25);
    EXPECT_EQ (bundle->sourceEntriesByName.size(), 3u);
    // The later song-a entry, starting at note 4, replaced the first.
    EXPECT_EQ (bundle->sourceEntriesByName.at ("song-a")->firstNote, 4u);
    EXPECT_TRUE (bundle->rejectedRepresentativeIds.empty());
}

TEST (BundleIndex, RepresentativesWithoutBarsOrWithBadDegreesNeverReachTheTables)
{
    auto data = makeFixtureBundle();
    auto noBars = makeRepresentative (50, "M", "song-a", {}, {});
    auto nanDegree = makeRepresentative (51, "M", "song-a", { 1.0, 5.0 }, { "C 0", "G 0" });
    nanDegree.barsRootDegrees[1][3] = std::numeric_limits<double>::quiet_NaN();
    // Degrees 9.0 and 0.0 are rejected, as are a NaN slot and an empty bar list.
    auto outOfRange = makeRepresentative (52, "M", "song-a", { 9.0 }, { "C 0" });
    auto zero = makeRepresentative (53, "M", "song-a", { 0.0 }, { "C 0" });
    for (auto* r : { &noBars, &nanDegree, &outOfRange, &zero })
        data.representatives.push_back (*r);
    data.majorTemplates.push_back ({ 1.0, { 50 } });
    data.majorTemplates.push_back ({ 1.0, { 51, 1 } });
    data.minorTemplates.push_back ({ 1.0, { 52 } });
    data.minorTemplates.push_back ({ 1.0, { 53 } });

    const auto bundle = buildAccoBundle (std::move (data));
    // Rejected ids are listed in the order the representatives were added.
    EXPECT_EQ (bundle->rejectedRepresentativeIds, (std::vector<std::int32_t> { 50, 51, 52, 53 }));
    for (std::int32_t id : { 50, 51, 52, 53 })
    {
        EXPECT_EQ (bundle->representativesById.count (id), 0u) << id;
        EXPECT_EQ (bundle->variantsByGroupId.count (id), 0u) << id;
    }
    EXPECT_TRUE (bundle->synthesizedVariants.empty());
    // Template { 51, 1 } survives as { 1 } beside the existing { 1 }, so duplicates are judged by
    // the ids as written; its one remaining representative has 2 bars, 16 slots.
    ASSERT_EQ (bundle->majorTemplateIndex.size(), 3u);   // { 1 }, { 1, 2 } and { 51, 1 } without 51
    EXPECT_EQ (bundle->majorTemplateIndex[2].slotCount, 16);
    // Both added minor templates name only rejected ids and add nothing.
    EXPECT_EQ (bundle->minorTemplateIndex.size(), 1u);
}

//==============================================================================
namespace
{
// Serves fixed bytes through a lookup and counts each call. The lambda captures this, so the
// source must outlive any cache built on its lookup.
struct CountingSource
{
    juce::MemoryBlock bytes;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>> (0);

    std::function<BundleResourceBytes()> lookup() const
    {
        return [this]
        {
            ++*calls;
            // Points at the block's own storage; an empty block gives a size of 0.
            return BundleResourceBytes { static_cast<const char*> (bytes.getData()), (int) bytes.getSize() };
        };
    }
};
} // namespace

TEST (BundleCache, ReturnsTheSameBundleEveryTimeAndClearsTheError)
{
    CountingSource source { gzipOf (payloadOf (makeFixtureBundle())) };
    AccoBundleCache cache (source.lookup());

    juce::String error ("stale text");
    // A successful load clears the error string passed in.
    const auto* first = cache.load (error);
    ASSERT_NE (first, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (first->representativesById.size(), 3u);

    error = "stale again";
    EXPECT_EQ (cache.load (error), first);
    EXPECT_TRUE (error.isEmpty());
    // The second load is served from memory, so the lookup ran once.
    EXPECT_EQ (*source.calls, 1);
}

TEST (BundleCache, AFailedLoadIsRememberedAndNeverRetried)
{
    const struct
    {
        juce::MemoryBlock bytes;
        const char* error;
    } cases[] {
        { {}, "Embedded Acco bundle resource is missing." },
        { juce::MemoryBlock ("ACCOBND3", 8), "Bundled Acco binary data is corrupt: incorrect header check." },
        { gzipOf (juce::MemoryBlock ("ACCOBND3\3\0\0", 11)), "Acco binary bundle is truncated at version." },
    };

    // Empty bytes, an uncompressed header and a gzip of a cut-short header give three distinct
    // errors, each returned unchanged on every call while the lookup runs only once.
    for (const auto& c : cases)
    {
        CountingSource source { c.bytes };
        AccoBundleCache cache (source.lookup());
        for (int call = 0; call < 3; ++call)
        {
            juce::String error;
            EXPECT_EQ (cache.load (error), nullptr);
            EXPECT_EQ (error, c.error) << "call " << call;
        }
        EXPECT_EQ (*source.calls, 1);
    }
}

TEST (BundleCache, ConcurrentFirstCallsShareOneLoad)
{
    CountingSource source { gzipOf (payloadOf (makeFixtureBundle())) };
    AccoBundleCache cache (source.lookup());
    // Four threads race on the first load; all must see the same pointer and the lookup must run
    // once.
    const AccoBundle* seen[4] {};
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back ([&cache, &s]
        {
            juce::String error;
            s = cache.load (error);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_NE (seen[0], nullptr);
    for (auto* s : seen)
        EXPECT_EQ (s, seen[0]);
    EXPECT_EQ (*source.calls, 1);
}

TEST (BundleCache, TheProcessWideLoadReadsTheEmbeddedBundleOnce)
{
    juce::String firstError, secondError ("stale");
    const auto* first = loadAccoBundle (firstError);
    const auto* second = loadAccoBundle (secondError);
    EXPECT_EQ (first, second);
    EXPECT_EQ (firstError, secondError);

    std::int32_t size = 0;
    // The named resource may be absent; then both loads must report it missing.
    if (lookupNamedResource ("acco_bundle_bin", size) == nullptr)
    {
        EXPECT_EQ (first, nullptr);
        EXPECT_EQ (firstError, "Embedded Acco bundle resource is missing.");
        return;
    }

    // The committed bundle is embedded: it must load, with tables the engine can match against.
    ASSERT_NE (first, nullptr) << firstError;
    EXPECT_TRUE (firstError.isEmpty());
    EXPECT_TRUE (secondError.isEmpty());
    EXPECT_FALSE (first->representativesById.empty());
    EXPECT_FALSE (first->majorTemplateIndex.empty());
    EXPECT_FALSE (first->minorTemplateIndex.empty());
    EXPECT_FALSE (first->transitionScoresByKey.empty());
    EXPECT_FALSE (first->sourceEntriesByName.empty());
    EXPECT_TRUE (first->rejectedRepresentativeIds.empty());
}

TEST (BundleCache, ReadingABufferBuildsAFreshBundleEveryTime)
{
    const auto zipped = gzipOf (payloadOf (makeFixtureBundle()));
    juce::String error ("stale");
    const auto a = readAccoBundleBuffer (zipped.getData(), zipped.getSize(), error);
    ASSERT_NE (a, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    const auto b = readAccoBundleBuffer (zipped.getData(), zipped.getSize(), error);
    // Each call returns its own bundle, unlike the cache.
    EXPECT_NE (a.get(), b.get());

    // 20 bytes cut the gzip stream short; the decoder's text follows the fixed prefix.
    EXPECT_EQ (readAccoBundleBuffer (zipped.getData(), 20, error), nullptr);
    EXPECT_EQ (error, "Bundled Acco binary data is corrupt: the gzip stream is cut short.");
}
