// Harmony quality on melodies the bundle never saw, when the corpus lies next to the project: a
// bundle is built with songs 701-800 held back, and the engine runs on those songs the way the
// generation job runs it. The key choice must agree with the songs' annotated keys at least as often
// as the key detector alone, and the first variant must put more melody time on chord tones than
// the song's tonic triad held from start to end, in both harmony styles. The variants the draw
// chooses from keep their representative's root degrees (those the matching scored) in 95% of
// their slots.

#include "engine/bundle/BundleLoader.h"
#include "tools/bundle_builder/BundleBuild.h"
#include "tools/engine_quality/QualityRun.h"

#include <gtest/gtest.h>

using namespace corvato;
using namespace corvato::quality;

TEST (EngineQuality, OnHeldBackSongsTheKeyChoiceAndChordsBeatTheirBaselines)
{
    const juce::File corpusFolder (CANTIVO_CORPUS_DIR);
    if (! corpusFolder.isDirectory())
        GTEST_SKIP() << "corpus not present at " << CANTIVO_CORPUS_DIR;

    juce::String listError;
    const auto songs = parseSongNumbers ("701-800", listError);
    ASSERT_EQ (songs.size(), 100u) << listError;

    builder::BuildOptions options;
    options.corpusFolder = corpusFolder;
    options.holdBack = { songs.begin(), songs.end() };
    auto report = builder::buildBundleData (options);
    ASSERT_TRUE (report.ok) << report.error;
    const auto bundle = buildAccoBundle (std::move (report.data));
    const AccoBundleSource source = [&bundle] (juce::String&) { return bundle.get(); };

    for (const auto* style : { "Pop", "Epic / Trailer" })
    {
        QualityTotals totals;
        for (auto number : songs)
        {
            const auto song = readQualitySong (corpusFolder, number);
            ASSERT_TRUE (song.ok) << song.error;
            totals.add (song, measureSong (source, song, pinnedQualitySettings (style), KeySource::engine));
        }
        SCOPED_TRACE (juce::String (style) + ":\n" + totals.reportLines().joinIntoString ("\n"));

        EXPECT_GE (measureDrawnVariants (*bundle, style).rootAgreement, 0.95);
        EXPECT_EQ (totals.nativeAll, totals.requests);
        EXPECT_GE (totals.keysAgree, totals.detectorAgrees);
        EXPECT_GT (totals.firstTone.ratio(), totals.tonicTone.ratio());
    }
}
