// Harmony quality on melodies the bundle never saw, when the corpus lies next to the project: a
// bundle is built with songs 701-800 held back, and the engine runs on those songs the way the
// generation job runs it, in both harmony styles, on whole songs and on their first 8 bars (the
// melodies users bring most). The key choice must agree with the songs' annotated keys at least as
// often as the key detector alone, and every figure the engine reached must hold: how far the four
// variants are four progressions, how much melody sits on their chord tones, and how far the lists a
// draw can reach keep their representative's roots.
//
// The engine's output is deterministic, so each floor sits just under what it gives today (in the
// comments, Pop / Epic / Trailer as engine_quality prints them). The margin is what a change in the
// chords of one request may move a figure by, and no more, so a fault that costs a share of the
// gain fails:
//   - a pair share is a mean over 100 requests of a share from 0 to 1: one request moves it by at
//     most 0.01, so the floors sit 0.010 to 0.015 under today's; losing a third of the difference
//     between the variants costs 0.09 or more;
//   - near copies and requests with four different lists count requests: one request, one more;
//   - a chord-tone share weighs each request by its melody time: the longest whole song holds 0.018
//     of it, the largest 8-bar excerpt 0.013, so even half of one request's melody leaving the chord
//     tones moves the share by under 0.01; the floors sit 0.010 under today's, and a fault that
//     costs 0.02 of fit crosses them;
//   - the reach figures are means over the thousands of lists of a bundle, which no request
//     changes: 0.01 under today's root agreement, and under the eight progressions a group fills
//     up to.

#include "engine/bundle/BundleLoader.h"
#include "tools/bundle_builder/BundleBuild.h"
#include "tools/engine_quality/QualityRun.h"

#include <gtest/gtest.h>

using namespace corvato;
using namespace corvato::quality;

namespace
{
struct Floors
{
    double meanPair, nearestPair;
    int nearPairs;
    double firstTone, allTone;
    int fourDistinct;
};

// Today's figures, Pop / Epic / Trailer:
//                mean pair      nearest pair   near copies  first variant  all variants   four distinct
//   whole songs  0.464 / 0.464  0.335 / 0.335  0 / 0        0.672 / 0.672  0.655 / 0.655  100 / 100
//   8 bars       0.421 / 0.422  0.281 / 0.282  2 / 2        0.681 / 0.680  0.671 / 0.670  100 / 100
const Floors wholeSongs { 0.45, 0.32, 1, 0.66, 0.645, 99 };
const Floors eightBars { 0.41, 0.27, 3, 0.67, 0.66, 99 };

void expectAtLeast (const QualityTotals& totals, const Floors& floors)
{
    ASSERT_GT (totals.nativeAll, 0);
    EXPECT_EQ (totals.nativeAll, totals.requests);
    EXPECT_GE (totals.keysAgree, totals.detectorAgrees);
    EXPECT_GE (totals.meanPairDifference / totals.nativeAll, floors.meanPair);
    EXPECT_GE (totals.nearestPairDifference / totals.nativeAll, floors.nearestPair);
    EXPECT_LE (totals.nearPairs, floors.nearPairs);
    EXPECT_GE (totals.firstTone.ratio(), floors.firstTone);
    EXPECT_GE (totals.allTone.ratio(), floors.allTone);
    EXPECT_GE (totals.fourDistinct, floors.fourDistinct);
    // What the floors stand on: more than the song's tonic triad held from start to end.
    EXPECT_GT (floors.allTone, totals.tonicTone.ratio());
}
} // namespace

TEST (EngineQuality, OnHeldBackSongsTheVariantsKeepTheirDifferenceFitAndKey)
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
        SCOPED_TRACE (style);
        const auto drawn = measureDrawnVariants (*bundle, style);
        EXPECT_GE (drawn.rootAgreement, 0.97);                // 0.980 / 0.981
        EXPECT_GE (drawn.reachablePerRepresentative, 8.4);    // 8.65 / 8.51
        EXPECT_GE (drawn.reachableRootAgreement, 0.80);       // 0.810 / 0.808

        for (const auto& [bars, floors] : { std::pair { 0, wholeSongs }, std::pair { 8, eightBars } })
        {
            QualityTotals totals;
            for (auto number : songs)
            {
                auto song = readQualitySong (corpusFolder, number);
                ASSERT_TRUE (song.ok) << song.error;
                if (bars > 0)
                    song = songExcerpt (song, bars);
                totals.add (song, measureSong (source, song, pinnedQualitySettings (style), KeySource::engine));
            }
            SCOPED_TRACE ((bars > 0 ? juce::String (bars) + " bars" : juce::String ("whole songs")) + ":\n"
                          + totals.reportLines().joinIntoString ("\n"));
            expectAtLeast (totals, floors);
        }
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
