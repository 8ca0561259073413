/*
 * Settles the key the engine works in when the user left it on auto. chooseAnalysisKey keeps a
 * confident detector favourite as it is; otherwise it scores the candidates close to the
 * favourite. For each candidate, scoreKeyByPhraseMatch segments and template-matches the melody in
 * that key, and scoreKeyByMelodyFrame rates the opening note and first beats. combineKeyTrials
 * blends the phrase and detector terms, each rescaled across the trials. pickKeyTrial lets another
 * key replace the detector's first only by a margin.
 */
#include "engine/native/KeyChoice.h"

#include "engine/core/NoteNames.h"
#include "engine/native/PhraseForms.h"
#include "engine/native/PhraseGrid.h"
#include "engine/native/TemplateMatching.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvato
{
namespace
{
// Marks an unscored key: combineKeyTrials skips non-finite values when taking the spread, and
// rescaledToTrialSpread maps them to 0.5.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double startTolerance = 1e-6;
constexpr double frameBeats = 8.0;

KeyEstimate estimateOf (const KeyCandidate& candidate)
{
    KeyEstimate key;
    key.tonic = candidate.tonic;
    key.mode = candidate.mode;
    key.confidence = candidate.confidence;
    return key;
}

bool userChoseKey (const MelodyAnalysis& analysis)
{
    return analysis.keyOverride.isNotEmpty() && analysis.keyOverride != autoKeyText;
}
} // namespace

double scoreKeyByPhraseMatch (const AccoBundle& bundle, const ImportedMelody& melody,
                              const MelodyAnalysis& analysis, const HarmonySettings& settings,
                              const KeyCandidate& candidate, CancelCheck cancel)
{
    if (isCancelled (cancel))
        return minusInfinity;

    // A copy carrying the candidate key, so segmentation sees the candidate's tonic and mode while
    // the caller's analysis stays untouched.
    auto keyed = analysis;
    keyed.key = estimateOf (candidate);
    const auto& tonic = candidate.tonic;
    const bool minor = isMinorMode (candidate.mode);

    const auto entries = segmentPhraseForm (melody, keyed, settings.accoSegmentationPreset, 0, cancel);
    double result = minusInfinity;
    int scored = 0;
    for (const auto& entry : entries)
    {
        if (isCancelled (cancel))
            return minusInfinity;
        // The cap counts every form reached, including forms whose phrases later fail to
        // preprocess or match.
        if (scored == maxScoredPhraseForms)
            break;
        ++scored;

        juce::String rejection;
        const auto phrases = preprocessPhrases (melody, tonic, entry.bars, parsePhraseBarStarts (entry, cancel), rejection);
        if (phrases.empty())
            continue;

        const auto path = matchPhrasesToTemplates (bundle, phrases, minor, cancel);
        if (! path || path->size() != phrases.size())
            continue;

        double sum = 0.0;
        bool complete = true;
        for (size_t i = 0; i < phrases.size(); ++i)
        {
            const auto* templ = (*path)[i];
            if (templ == nullptr)
            {
                complete = false;
                break;
            }
            sum += phraseTemplateScore (phrases[i], *templ, minor);
        }
        // A form counts only when every phrase got a template. The key's score is the best mean
        // over the counted forms; for example, two forms with means 0.4 and 0.55 give 0.55.
        if (complete)
            result = std::max (result, sum / static_cast<double> (phrases.size()));
    }
    return result;
}

double scoreKeyByMelodyFrame (const ImportedMelody& melody, const KeyCandidate& candidate)
{
    const auto& notes = melody.notes;
    if (notes.empty())
        return 0.5;

    // The opening note is the one with the earliest start. Starts within startTolerance count as
    // simultaneous, and the lowest pitch among them is taken.
    const MelodyNote* opening = &notes.front();
    for (const auto& n : notes)
    {
        const bool earlier = opening->start - n.start > startTolerance;
        const bool together = std::abs (n.start - opening->start) <= startTolerance;
        if (earlier || (together && n.pitch < opening->pitch))
            opening = &n;
    }
    const int a = reducePitchClass (opening->pitch);
    const int t = noteNameToPitchClass (candidate.tonic);
    const bool minor = isMinorMode (candidate.mode);

    std::array<bool, 12> frame {};
    // The frame is measured from the first note in the list, and the loop stops at the first note
    // past it. The frame is therefore right only when notes are ordered by start.
    const double frameEnd = notes.front().start + frameBeats;
    for (const auto& n : notes)
    {
        if (n.start > frameEnd)
            break;
        frame[static_cast<size_t> (reducePitchClass (n.pitch))] = true;
    }
    const auto present = [&] (int k) { return frame[static_cast<size_t> (reducePitchClass (t + k))]; };
    const int fifth = reducePitchClass (t + 7);
    const int subtonic = reducePitchClass (t + 10);

    // Example in C major: an opening C with D and E in the frame gives 0.85 + 0.3 = 1.15, plus
    // 0.08 when G appears, clamped to 1.0. An opening G gives 0.62, or 0.70 with G present.
    double value = 0.5;
    if (a == t)
        value = 0.85;
    else if (a == fifth)
        value = 0.62;
    else if (minor && a == subtonic)
        value = 0.5 - 0.28;

    if (minor)
    {
        if (a == t && present (3))
            value += 0.2;
        if (a == subtonic && present (2))
            value -= 0.16;
    }
    else
    {
        if (a == t && present (2) && present (4))
            value += 0.3;
        if (present (7))
            value += 0.08;
        if (present (3) && ! present (4))
            value -= 0.12;
    }
    return std::clamp (value, 0.0, 1.0);
}

double rescaledToTrialSpread (double value, double lowest, double highest) noexcept
{
    // The negated comparison also catches the infinities left when no trial was finite, and a
    // spread of zero.
    if (! std::isfinite (value) || ! (highest > lowest))
        return 0.5;
    return (value - lowest) / (highest - lowest);
}

void combineKeyTrials (std::vector<KeyTrial>& trials)
{
    const auto spreadOf = [&trials] (double KeyTrial::*term)
    {
        auto lowest = std::numeric_limits<double>::infinity();
        auto highest = minusInfinity;
        for (const auto& trial : trials)
        {
            if (! std::isfinite (trial.*term))
                continue;
            lowest = std::min (lowest, trial.*term);
            highest = std::max (highest, trial.*term);
        }
        return std::make_pair (lowest, highest);
    };
    const auto [phraseLow, phraseHigh] = spreadOf (&KeyTrial::phraseScore);
    const auto [detectorLow, detectorHigh] = spreadOf (&KeyTrial::detectorScore);

    // Each rescaled term lies in 0..1, so combined scores do too. A term that was unscored or did
    // not vary contributes 0.25.
    for (auto& trial : trials)
        trial.combinedScore = 0.5 * rescaledToTrialSpread (trial.phraseScore, phraseLow, phraseHigh)
                            + 0.5 * rescaledToTrialSpread (trial.detectorScore, detectorLow, detectorHigh);
}

std::optional<size_t> pickKeyTrial (const std::vector<KeyTrial>& trials)
{
    if (trials.empty())
        return std::nullopt;

    size_t top = 0;
    for (size_t i = 1; i < trials.size(); ++i)
    {
        const auto& t = trials[i];
        const auto& best = trials[top];
        if (t.combinedScore > best.combinedScore
            || (t.combinedScore == best.combinedScore && t.melodyScore > best.melodyScore))
            top = i;
    }

    // Returning 0 installs the detector's favourite, while nullopt leaves the analysis's own key.
    // Example: a best of 0.55 against a first of 0.4 gives nullopt, and 0.65 switches because it
    // is at least 0.4 + 0.2.
    if (top == 0)
        return top;
    if (trials[top].combinedScore >= trials[0].combinedScore + keySwitchMargin)
        return top;
    return std::nullopt;
}

MelodyAnalysis chooseAnalysisKey (const AccoBundle& bundle, const ImportedMelody& melody,
                                  const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                  CancelCheck cancel)
{
    auto chosen = analysis;
    if (userChoseKey (analysis))
        return chosen;

    const auto candidates = detectKeys (melody.notes, keyChoiceCandidateCount);
    // With fewer than two candidates there is nothing to compare, so the analysis keeps its key
    // instead of taking the single candidate.
    if (candidates.size() < 2)
        return chosen;

    const auto& best = candidates.front();
    if (best.confidence >= clearKeyConfidence)
    {
        chosen.key = estimateOf (best);
        return chosen;
    }

    std::vector<KeyTrial> trials;
    for (const auto& candidate : candidates)
    {
        if (static_cast<int> (trials.size()) >= maxKeyTrials)
            break;
        // Candidates arrive in detector order, and the first one under the band ends the trials.
        // Example: with a favourite scoring 10, a candidate at 7.9 stops the loop.
        if (keyTrialScoreBand * best.score > candidate.score)
            break;

        KeyTrial trial;
        trial.key = estimateOf (candidate);
        trial.detectorScore = candidate.score;
        trial.phraseScore = scoreKeyByPhraseMatch (bundle, melody, analysis, settings, candidate, cancel);
        trial.melodyScore = scoreKeyByMelodyFrame (melody, candidate);
        trials.push_back (trial);
    }
    if (trials.empty())
        return chosen;

    combineKeyTrials (trials);
    if (const auto winner = pickKeyTrial (trials))
        chosen.key = trials[*winner].key;
    return chosen;
}

} // namespace corvato
