#pragma once

// The native engine's key choice: settles the key the engine works in before any progression is
// drawn. When the key detector's favourite is not clear-cut (confidence below 0.12), up to five
// candidate keys are scored by how well the melody's phrases match the bundle's templates in that
// key, by the detector's own score and by how the melody's opening frames the key; another key
// replaces the favourite only when it wins by a margin. A key chosen by the user is never
// second-guessed.
//
// The two harmonisation terms, phrase match and detector score, are weighed alike, each rescaled to
// its spread across the trial keys (the best trial 1, the worst 0): their raw values differ between
// keys by a few hundredths or by tens of points, and only their ranking of the keys is evidence.
// The melody frame, a guess from the opening note that is often not the tonic, only breaks ties.
// Another key must beat the detector's favourite by a fifth of the terms' full range: the
// harmonisation evidence often favours a closely related key (a fifth away, or the relative key)
// that serves the melody about as well, so only a clear lead displaces the detector's key.
//
// Units: times in quarter-note beats; pitch classes 0..11.
//
// Threads: the generation worker thread. The bundle is read without a lock (it is immutable); the
// cancel check is called on entry to each phrase scoring, before each phrase form and inside the
// template matching. No state.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/theory/MelodyAnalysis.h"

#include <limits>
#include <optional>
#include <vector>

namespace corvato
{

// One scored key candidate.
struct KeyTrial
{
    KeyEstimate key;
    double detectorScore = 0.0;
    double phraseScore = -std::numeric_limits<double>::infinity();
    double melodyScore = 0.0;
    double combinedScore = -std::numeric_limits<double>::infinity();
};

inline constexpr int keyChoiceCandidateCount = 8;        // asked of the detector
inline constexpr int maxKeyTrials = 5;
inline constexpr double clearKeyConfidence = 0.12;       // at or above: the detector's key is used as it is
inline constexpr double keyTrialScoreBand = 0.8;         // candidates below 0.8 x best score are not tried
inline constexpr double keySwitchMargin = 0.2;           // another trial must beat the first by this much
inline constexpr int maxScoredPhraseForms = 4;

// A copy of the analysis whose key is the one the engine works in.
MelodyAnalysis chooseAnalysisKey (const AccoBundle& bundle, const ImportedMelody& melody,
                                  const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                  CancelCheck cancel);

// The best mean template score of the melody's phrases in the candidate key over the first four
// phrase forms; minus infinity when nothing matched or when cancelled.
double scoreKeyByPhraseMatch (const AccoBundle& bundle, const ImportedMelody& melody,
                              const MelodyAnalysis& analysis, const HarmonySettings& settings,
                              const KeyCandidate& candidate, CancelCheck cancel);

// How the melody's opening note and its first eight beats frame the candidate key, 0..1; 0.5 for
// a melody without notes.
double scoreKeyByMelodyFrame (const ImportedMelody& melody, const KeyCandidate& candidate);

// The value rescaled to the spread of the finite values among the trials: (value - lowest) /
// (highest - lowest); 0.5 (no evidence either way) for a value that is not finite or when the finite
// values do not spread.
double rescaledToTrialSpread (double value, double lowest, double highest) noexcept;

// Fills every trial's combinedScore: 0.5 x its phrase score + 0.5 x its detector score, each
// rescaled to the trials' spread.
void combineKeyTrials (std::vector<KeyTrial>& trials);

// The index of the trial whose key wins: the trial with the highest combined score (of equal ones
// the one with the higher melody score, then the first); the first trial when it wins, another one
// only when it beats the first by the margin; none when the analysis should keep its key (or no
// trials).
std::optional<size_t> pickKeyTrial (const std::vector<KeyTrial>& trials);

} // namespace corvato
