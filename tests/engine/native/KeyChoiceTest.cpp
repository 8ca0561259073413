// The native engine's key choice: the melody frame score, the weighting of the trials, the margin
// another key needs, the melody frame as tie-breaker, and when the trials run at all.

#include "engine/bundle/BundleLoader.h"
#include "engine/native/KeyChoice.h"
#include "engine/theory/MelodyAnalysis.h"

#include "tests/engine/native/NativeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvato;

namespace
{
ImportedMelody melodyOf (std::initializer_list<std::pair<double, int>> startsAndPitches)
{
    ImportedMelody m;
    m.loaded = true;
    for (const auto& [start, pitch] : startsAndPitches)
    {
        MelodyNote n;
        n.pitch = pitch;
        n.start = start;
        n.length = 1.0;
        m.notes.push_back (n);
    }
    m.lengthBeats = 16.0;
    m.bars = 4;
    return m;
}

KeyCandidate candidate (const char* tonic, const char* mode)
{
    KeyCandidate c;
    c.tonic = tonic;
    c.mode = mode;
    return c;
}

KeyTrial trial (double phrase, double detector, double melody)
{
    KeyTrial t;
    t.phraseScore = phrase;
    t.detectorScore = detector;
    t.melodyScore = melody;
    return t;
}

std::unique_ptr<AccoBundle> emptyBundle()
{
    return buildAccoBundle (AccoBundleData {});
}
} // namespace

TEST (KeyChoice, MelodyFrameScores)
{
    // Tonic first, second and major third within eight beats: 0.85 + 0.3 (+ 0.08 for the fifth), at most 1.
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 60 }, { 1, 62 }, { 2, 64 } }), candidate ("C", "major")), 1.0);
    // The third only arrives after eight beats: no bonus.
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 60 }, { 1, 62 }, { 8.5, 64 } }), candidate ("C", "major")), 0.85);
    // Opening on the fifth, minor third without major third: 0.62 + 0.08 - 0.12.
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 67 }, { 1, 63 } }), candidate ("C", "major")), 0.62 + 0.08 - 0.12);
    // Minor: tonic first with its minor third (0.85 + 0.2, at most 1); without the third 0.85.
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 57 }, { 1, 60 } }), candidate ("A", "minor")), 1.0);
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 57 }, { 1, 61 } }), candidate ("A", "minor")), 0.85);
    // Minor: subtonic first with the second degree.
    EXPECT_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 67 }, { 1, 71 } }), candidate ("A", "minor")), 0.21999999999999997 - 0.16);
    // Two notes together at the start: the lower opens the melody (E, not C, for E minor's tonic).
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (melodyOf ({ { 0, 72 }, { 0, 64 }, { 1, 67 } }), candidate ("E", "minor")), 1.0);
    EXPECT_DOUBLE_EQ (scoreKeyByMelodyFrame (ImportedMelody {}, candidate ("C", "major")), 0.5);
}

TEST (KeyChoice, PhraseAndDetectorTermsWeighAlikeOverTheirSpread)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Phrase scores spread over 0.80..0.82, detector scores over 300..400: each term's best trial gets
    // 1 and its worst 0, whatever the raw sizes; a phrase score that is not finite is neutral (0.5).
    // The melody scores (here strongly for trial 3) do not enter the sum.
    std::vector<KeyTrial> trials { trial (0.82, 400, 0.5), trial (-inf, 380, 0.5), trial (0.80, 350, 0.5), trial (0.81, 300, 1.0) };
    combineKeyTrials (trials);
    EXPECT_DOUBLE_EQ (trials[0].combinedScore, 0.5 * 1.0 + 0.5 * 1.0);
    EXPECT_DOUBLE_EQ (trials[1].combinedScore, 0.5 * 0.5 + 0.5 * 0.8);
    EXPECT_DOUBLE_EQ (trials[2].combinedScore, 0.5 * 0.0 + 0.5 * 0.5);
    EXPECT_NEAR (trials[3].combinedScore, 0.5 * 0.5 + 0.5 * 0.0, 1e-9);

    // A term without spread (or without a finite value) says nothing: 0.5 for every trial.
    std::vector<KeyTrial> flat { trial (-inf, 200, 0.0), trial (-inf, 100, 0.0), trial (-inf, 150, 0.0) };
    combineKeyTrials (flat);
    EXPECT_DOUBLE_EQ (flat[0].combinedScore, 0.25 + 0.5);
    EXPECT_DOUBLE_EQ (flat[1].combinedScore, 0.25 + 0.0);
    EXPECT_DOUBLE_EQ (flat[2].combinedScore, 0.25 + 0.25);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ (rescaledToTrialSpread (nan, 0.0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ (rescaledToTrialSpread (3.0, 3.0, 3.0), 0.5);

    // A phrase match that favours another key outweighs a small detector lead, and wins by the margin.
    std::vector<KeyTrial> close { trial (0.80, 400, 0.5), trial (0.82, 396, 0.5), trial (0.79, 300, 0.5) };
    combineKeyTrials (close);
    EXPECT_EQ (pickKeyTrial (close), std::optional<size_t> (1));
}

TEST (KeyChoice, AnotherKeyNeedsTheMargin)
{
    const auto withCombined = [] (std::initializer_list<double> scores)
    {
        std::vector<KeyTrial> trials;
        for (auto s : scores)
        {
            KeyTrial t;
            t.combinedScore = s;
            trials.push_back (t);
        }
        return trials;
    };
    EXPECT_EQ (pickKeyTrial (withCombined ({ 0.6, 0.6 + 0.199 })), std::nullopt);
    EXPECT_EQ (pickKeyTrial (withCombined ({ 0.6, 0.6 + 0.2 })), std::optional<size_t> (1));
    EXPECT_EQ (pickKeyTrial (withCombined ({ 0.6, 0.5, 0.6 })), std::optional<size_t> (0));
    EXPECT_EQ (pickKeyTrial (withCombined ({ 0.25, 0.75, 0.75 })), std::optional<size_t> (1));
    EXPECT_EQ (pickKeyTrial ({}), std::nullopt);

    // Equal combined scores: the melody frame breaks the tie; the winner still needs the margin over
    // the first trial, so a tie with the first keeps the analysis's key.
    auto tied = withCombined ({ 0.25, 0.75, 0.75 });
    tied[2].melodyScore = 0.9;
    EXPECT_EQ (pickKeyTrial (tied), std::optional<size_t> (2));
    auto tiedWithFirst = withCombined ({ 0.75, 0.75 });
    tiedWithFirst[1].melodyScore = 0.9;
    EXPECT_EQ (pickKeyTrial (tiedWithFirst), std::nullopt);
}

TEST (KeyChoice, UserKeyAndClearKeysSkipTheTrials)
{
    const auto bundle = emptyBundle();
    // A C major tune that leans on the tonic triad: a clear detector answer.
    const auto tune = nativefixtures::quarterNoteMelody ({ { 60, 60, 64, 67 }, { 60, 65, 64, 62 }, { 60, 67, 71, 62 }, { 60, 64, 67, 60 } });
    int calls = 0;
    const CancelCheck counting = [&calls] { ++calls; return false; };

    HarmonySettings settings;
    settings.key = "A minor";
    auto analysis = buildMelodyAnalysis (tune, settings);
    analysis.key.tonic = "F#";
    const auto chosen = chooseAnalysisKey (*bundle, tune, analysis, settings, counting);
    EXPECT_EQ (chosen.key.tonic, "F#");
    EXPECT_EQ (calls, 0);

    settings.key = autoKeyText;
    analysis = buildMelodyAnalysis (tune, settings);
    const auto best = detectKeys (tune.notes, keyChoiceCandidateCount).front();
    ASSERT_GE (best.confidence, clearKeyConfidence);
    analysis.key.tonic = "F#";
    const auto detected = chooseAnalysisKey (*bundle, tune, analysis, settings, counting);
    EXPECT_EQ (detected.key.tonic, best.tonic);
    EXPECT_EQ (detected.key.mode, best.mode);
    EXPECT_EQ (detected.key.confidence, best.confidence);
    EXPECT_EQ (calls, 0);
}

TEST (KeyChoice, AnUnclearKeyTriesAtMostFiveCandidates)
{
    // Every pitch class once: no key stands out.
    ImportedMelody chromatic;
    chromatic.loaded = true;
    for (int i = 0; i < 12; ++i)
        chromatic.notes.push_back ({ 60 + (i * 7) % 12, i * 1.0, 1.0, 100, i / 4, 1.0 + i % 4 });
    chromatic.lengthBeats = 12.0;
    const HarmonySettings settings;
    const auto candidates = detectKeys (chromatic.notes, keyChoiceCandidateCount);
    ASSERT_LT (candidates.front().confidence, clearKeyConfidence);
    size_t inBand = 0;
    while (inBand < candidates.size() && ! (0.8 * candidates.front().score > candidates[inBand].score))
        ++inBand;

    // Cancelled scorings still count as trials (with no phrase score): one check per trial.
    int calls = 0;
    const auto bundle = emptyBundle();
    chooseAnalysisKey (*bundle, chromatic, buildMelodyAnalysis (chromatic, settings), settings, [&calls] { ++calls; return true; });
    EXPECT_EQ (calls, static_cast<int> (std::min<size_t> (inBand, 5)));
    EXPECT_GE (inBand, 5u);
}

TEST (KeyChoice, PhraseScoreIsMinusInfinityWithoutTemplatesOrWhenCancelled)
{
    const auto bundle = emptyBundle();
    const auto tune = nativefixtures::quarterNoteMelody ({ { 60, 62, 64, 65 }, { 67, 65, 64, 62 }, { 60, 64, 67, 72 }, { 67, 64, 62, 60 } });
    const HarmonySettings settings;
    const auto analysis = buildMelodyAnalysis (tune, settings);
    EXPECT_EQ (scoreKeyByPhraseMatch (*bundle, tune, analysis, settings, candidate ("C", "major"), {}),
               -std::numeric_limits<double>::infinity());
    EXPECT_EQ (scoreKeyByPhraseMatch (*bundle, tune, analysis, settings, candidate ("C", "major"), [] { return true; }),
               -std::numeric_limits<double>::infinity());
}
