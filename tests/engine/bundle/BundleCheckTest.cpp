/*
 * Checks that checkBundle accepts the fixture bundle with its expected counts, reports each broken
 * contract under its problem kind, turns unreadable data into a load error carrying the reader's
 * text, and caps the listed problem texts while still counting every problem. Each case writes an
 * edited fixture through writeAccoBundle and checks the compressed bytes, so the writer and the
 * checker are exercised together.
 */
#include "engine/bundle/BundleCheck.h"

#include "tests/engine/bundle/BundleFixtures.h"

#include <functional>

using namespace corvato;
using namespace corvato::bundlefixtures;

namespace
{
// Fails the test if writing fails, but still checks whatever bytes came back.
BundleCheckReport checkData (const AccoBundleData& data)
{
    const auto zipped = writeAccoBundle (data);
    EXPECT_TRUE (zipped.ok) << zipped.error;
    return checkBundle (zipped.bytes.getData(), zipped.bytes.getSize());
}
} // namespace

TEST (BundleCheck, TheFixturePassesWithItsCounts)
{
    const auto report = checkData (makeFixtureBundle());
    EXPECT_TRUE (report.passed()) << report.describe();
    EXPECT_EQ (report.problemCount, 0);
    EXPECT_EQ (report.version, 3u);
    EXPECT_EQ (report.representatives, 3);
    EXPECT_EQ (report.groups, 3);
    EXPECT_EQ (report.variants, 9);
    EXPECT_EQ (report.majorIndexEntries, 2);
    EXPECT_EQ (report.minorIndexEntries, 1);
    EXPECT_EQ (report.transitionKeys, 2);
    EXPECT_EQ (report.sourceNames, 3);
    EXPECT_EQ (report.sourceNotes, 5);
    // The three representatives have 2 + 4 + 2 bars of 8 tokens each, and there are 4 grids per
    // representative: its own plus its group's three variants.
    EXPECT_EQ (report.tokens, (2 + 4 + 2) * 8 * 4);   // every grid of representatives and variants
    EXPECT_TRUE (report.describe().contains ("problems 0"));
}

TEST (BundleCheck, EachBrokenContractIsReportedUnderItsKind)
{
    using Edit = std::function<void (AccoBundleData&)>;
    // Each case starts from a fresh fixture, applies one edit and names the kind the check must
    // count at least once. Some edits change several fields so that only the targeted contract
    // breaks; "excluded id", for example, also moves the group and templates to 128.
    const struct
    {
        const char* name;
        Edit edit;
        const char* kind;
    } cases[] {
        { "duplicate id", [] (auto& d) { d.representatives[1].id = 1; }, "ids" },
        { "excluded id", [] (auto& d) { d.representatives[0].id = 128; d.groups[0].id = 128; d.majorTemplates[0].representativeIds = { 128 }; d.majorTemplates[1].representativeIds = { 2 }; }, "ids" },
        { "seven slots", [] (auto& d) { d.representatives[0].barsRootDegrees[1].pop_back(); }, "shape" },
        { "token bars differ", [] (auto& d) { d.representatives[0].barsTokens.pop_back(); }, "shape" },
        { "variant bars differ", [] (auto& d) { d.groups[2].variants[1].barsTokens.pop_back(); }, "shape" },
        { "quarter degree", [] (auto& d) { d.representatives[0].barsRootDegrees[0][2] = 2.25; }, "degrees" },
        { "degree zero", [] (auto& d) { d.representatives[2].barsRootDegrees[0][0] = 0.0; }, "rejected" },
        { "no bars", [] (auto& d) { d.representatives[2].barsRootDegrees.clear(); d.representatives[2].barsTokens.clear(); }, "rejected" },
        { "unknown root", [] (auto& d) { d.representatives[0].barsTokens[0].set (3, "H 0"); }, "tokens" },
        { "padded quality", [] (auto& d) { d.groups[0].variants[0].barsTokens[1].set (0, "G 06"); }, "tokens" },
        { "no chord", [] (auto& d) { d.groups[1].variants[2].barsTokens[0].set (7, "N 0"); }, "tokens" },
        { "two blanks", [] (auto& d) { d.groups[1].variants[2].barsTokens[0].set (7, "C  0"); }, "tokens" },
        { "group without representative", [] (auto& d) { d.groups[1].id = 77; }, "groups" },
        { "empty group", [] (auto& d) { d.groups[0].variants.clear(); }, "groups" },
        { "unreliable pop variant", [] (auto& d) { d.groups[0].variants[0].reliability = 0.79; }, "styles" },
        { "unknown template id", [] (auto& d) { d.minorTemplates[0].representativeIds.push_back (99); }, "templates" },
        { "major template over minor", [] (auto& d) { d.majorTemplates[0].representativeIds = { 40 }; }, "templates" },
        { "zero weight", [] (auto& d) { d.majorTemplates[1].weight = 0.0; }, "templates" },
        { "fifteen degrees", [] (auto& d) { d.transitionScores[1].rootDegrees.pop_back(); }, "transitions" },
        { "score above one", [] (auto& d) { d.transitionScores[0].score = 1.5; }, "transitions" },
        { "unknown source", [] (auto& d) { d.groups[2].variants[0].source = "song-z"; }, "sources" },
        { "entry past the notes", [] (auto& d) { d.sourceEntries[2].noteCount = 3; }, "sources" },
        { "duplicate entry name", [] (auto& d) { d.sourceEntries[1].name = "song-a"; d.representatives[1].source = "song-a"; for (auto& v : d.groups[1].variants) v.source = "song-a"; }, "sources" },
        { "bad tonic", [] (auto& d) { d.groups[0].variants[1].tonic = "X"; }, "keys" },
        { "velocity zero", [] (auto& d) { d.sourceNotes[1].velocity = 0; }, "notes" },
    };

    for (const auto& c : cases)
    {
        auto data = makeFixtureBundle();
        c.edit (data);
        const auto report = checkData (data);
        EXPECT_TRUE (report.loaded) << c.name;
        EXPECT_FALSE (report.passed()) << c.name;
        // count is checked first because at throws on a kind that was never reported.
        EXPECT_GT (report.problemsByKind.count (c.kind) ? report.problemsByKind.at (c.kind) : 0, 0)
            << c.name << "\n" << report.describe();
        // Below the listing cap, every counted problem is also listed.
        EXPECT_EQ (report.problems.size(), (int) report.problemCount) << c.name;
    }
}

TEST (BundleCheck, AnUnreadableBundleIsReportedWithTheReadersText)
{
    auto payload = payloadOf (makeFixtureBundle());
    // Dropping the last payload byte cuts off the source-library notes, which the error names.
    payload.setSize (payload.getSize() - 1);
    const auto zipped = gzipOf (payload);
    const auto report = checkBundle (zipped.getData(), zipped.getSize());
    EXPECT_FALSE (report.loaded);
    EXPECT_FALSE (report.passed());
    EXPECT_EQ (report.loadError, "Acco binary bundle is truncated in source-library notes.");
    EXPECT_TRUE (report.describe().contains (report.loadError));

    // A file that does not exist yields a load error, not a report of problems.
    const auto missing = checkBundleFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-bundle-file.bin"));
    EXPECT_FALSE (missing.loaded);
    EXPECT_TRUE (missing.loadError.startsWith ("Could not read "));
}

TEST (BundleCheck, ProblemTextsAreCappedButAllCounted)
{
    auto data = makeFixtureBundle();
    // Each added template names an unknown id, giving one problem apiece.
    for (int i = 0; i < 300; ++i)
        data.majorTemplates.push_back ({ 1.0, { 1000 + i } });
    const auto report = checkData (data);
    EXPECT_EQ (report.problemCount, 300);
    // 300 counted minus the 100 reported as unlisted means the cap lists 200.
    EXPECT_EQ (report.problems.size(), maxListedBundleProblems);
    EXPECT_TRUE (report.describe().contains ("(100 more problems not listed)"));
}
