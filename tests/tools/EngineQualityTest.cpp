// Harmony quality on melodies the bundle never saw, when the corpus lies next to the project: a
// bundle is built with songs 701-800 held back, and the engine runs on those songs the way the
// generation job runs it. The key choice must agree with the songs' annotated keys at least as often
// as the key detector alone, and the first variant, and the four variants together, must put more
// melody time on chord tones than the song's tonic triad held from start to end, in both harmony
// styles. The variants the draw chooses first keep their representative's root degrees (those the
// matching scored) in 95% of their slots; the groups' reserve, which only later variants reach, may
// stray further, but every list within reach keeps them in 75%. On whole songs and on their first 8
// bars (the melodies users bring most) the four variants are four progressions: two of them sound
// different chords (root and triad) on at least 0.30 of the time on average, the nearest two on at
// least 0.20, and the nearest two differ on under 1/8 of the time in at most 10 of the 100 requests;
// on the 8 bars the four chord lists differ on at least 95 of the 100.

#include "engine/bundle/BundleLoader.h"
#include "tools/bundle_builder/BundleBuild.h"
#include "tools/engine_quality/QualityRun.h"

#include <gtest/gtest.h>

using namespace corvato;
using namespace corvato::quality;

namespace
{
void expectFourProgressions (const QualityTotals& totals)
{
    ASSERT_GT (totals.nativeAll, 0);
    EXPECT_GE (totals.meanPairDifference / totals.nativeAll, 0.30);
    EXPECT_GE (totals.nearestPairDifference / totals.nativeAll, 0.20);
    EXPECT_LE (totals.nearPairs, 10);
}
} // namespace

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

        const auto drawn = measureDrawnVariants (*bundle, style);
        EXPECT_GE (drawn.rootAgreement, 0.95);
        EXPECT_GE (drawn.reachablePerRepresentative, 4.0);
        EXPECT_GE (drawn.reachableRootAgreement, 0.75);
        EXPECT_EQ (totals.nativeAll, totals.requests);
        EXPECT_GE (totals.keysAgree, totals.detectorAgrees);
        EXPECT_GT (totals.firstTone.ratio(), totals.tonicTone.ratio());
        EXPECT_GT (totals.allTone.ratio(), totals.tonicTone.ratio());
        expectFourProgressions (totals);

        QualityTotals excerpts;
        for (auto number : songs)
        {
            const auto song = songExcerpt (readQualitySong (corpusFolder, number), 8);
            excerpts.add (song, measureSong (source, song, pinnedQualitySettings (style), KeySource::engine));
        }
        SCOPED_TRACE ("8 bars:\n" + excerpts.reportLines().joinIntoString ("\n"));
        EXPECT_EQ (excerpts.nativeAll, excerpts.requests);
        EXPECT_GE (excerpts.fourDistinct, 95);
        EXPECT_GT (excerpts.firstTone.ratio(), excerpts.tonicTone.ratio());
        EXPECT_GT (excerpts.allTone.ratio(), excerpts.tonicTone.ratio());
        expectFourProgressions (excerpts);
    }
}

TEST (EngineQuality, ExcerptsStartAtTheBarOfTheFirstNoteAndCutAtTheirEnd)
{
    QualitySong song;
    song.ok = true;
    song.melody.numerator = 4;
    song.melody.lengthBeats = 40.0;
    // A pickup-free song whose first note falls in its second bar; a note runs over the end.
    for (const auto& [start, length] : { std::pair { 5.0, 1.0 }, { 8.0, 2.0 }, { 10.5, 3.0 }, { 13.0, 4.0 } })
        song.melody.notes.push_back ({ 60, start, length, 100, 0, 1.0 });
    song.chords = { { 0.0, 8.0, "C:maj", { 0, 4, 7 } }, { 8.0, 8.0, "G:maj", { 7, 11, 2 } } };

    const auto excerpt = songExcerpt (song, 2);   // beats 4 to 12
    ASSERT_TRUE (excerpt.ok);
    EXPECT_DOUBLE_EQ (excerpt.melody.lengthBeats, 8.0);
    EXPECT_EQ (excerpt.melody.bars, 2);
    ASSERT_EQ (excerpt.melody.notes.size(), 3u);
    EXPECT_DOUBLE_EQ (excerpt.melody.notes[0].start, 1.0);
    EXPECT_DOUBLE_EQ (excerpt.melody.notes[1].start, 4.0);
    EXPECT_EQ (excerpt.melody.notes[1].bar, 1);
    EXPECT_DOUBLE_EQ (excerpt.melody.notes[2].start, 6.5);
    EXPECT_DOUBLE_EQ (excerpt.melody.notes[2].length, 1.5);   // cut at the excerpt's end
    ASSERT_EQ (excerpt.chords.size(), 2u);
    EXPECT_DOUBLE_EQ (excerpt.chords[0].start, 0.0);
    EXPECT_DOUBLE_EQ (excerpt.chords[0].length, 4.0);
    EXPECT_DOUBLE_EQ (excerpt.chords[1].start, 4.0);
    EXPECT_DOUBLE_EQ (excerpt.chords[1].length, 4.0);

    // Longer than the song: the rest of it.
    const auto rest = songExcerpt (song, 100);
    EXPECT_DOUBLE_EQ (rest.melody.lengthBeats, 36.0);
    EXPECT_EQ (rest.melody.notes.size(), 4u);
}
