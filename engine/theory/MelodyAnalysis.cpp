#include "engine/theory/MelodyAnalysis.h"

#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvato
{
namespace
{
bool isFinitePositive (double value) noexcept
{
    return std::isfinite (value) && value > 0.0;
}

// A double turned into an int without undefined behaviour: values that are not finite give 0,
// values outside the int range saturate at its ends.
int saturatingInt (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::clamp (value, lowest, highest));
}

// Orders scores highest first. A score that is not a number (only enormous weights can make one)
// ranks after every number, so the ordering stays strict and weak whatever the histogram held.
bool ranksBefore (const KeyScore& a, const KeyScore& b) noexcept
{
    if (std::isnan (a.score) || std::isnan (b.score))
        return ! std::isnan (a.score) && std::isnan (b.score);
    return a.score > b.score;
}
// The latest end of the notes, at least 0; only finite positions extend the melody.
double melodyEnd (const std::vector<MelodyNote>& notes) noexcept
{
    auto latest = 0.0;
    for (const auto& note : notes)
    {
        const auto end = note.start + note.length;
        if (std::isfinite (end))
            latest = std::max (latest, end);
        else if (std::isfinite (note.start))
            latest = std::max (latest, note.start);
    }
    return latest;
}
} // namespace

bool isUsableMeter (int numerator, int denominator) noexcept
{
    return numerator >= 1 && denominator >= 1;
}

double barLengthBeats (int numerator, int denominator) noexcept
{
    if (! isUsableMeter (numerator, denominator))
        return 4.0;
    return 4.0 / static_cast<double> (denominator) * static_cast<double> (numerator);
}

MelodyAnalysis buildMelodyAnalysis (const ImportedMelody& melody,
                                    const HarmonySettings& settings,
                                    HostTempo hostTempo,
                                    HostTimeSignature hostTimeSignature)
{
    MelodyAnalysis analysis;
    analysis.notes = melody.notes;

    if (hostTempo.known && isFinitePositive (hostTempo.bpm))
    {
        analysis.bpm = hostTempo.bpm;
        analysis.tempoSource = "host";
    }
    else if (isFinitePositive (melody.bpm) && melody.tempoSource == "midi_file")
    {
        analysis.bpm = melody.bpm;
        analysis.tempoSource = "midi_file";
    }
    else
    {
        // A manual tempo that is not a finite number counts as the 40 bpm floor.
        analysis.bpm = std::isfinite (settings.manualBpm) ? std::max (settings.manualBpm, 40.0) : 40.0;
        analysis.tempoSource = "manual";
    }

    // A host meter with a part below 1 says nothing. A meter beyond the bounds (a bar of a million
    // beats), or one under which the melody spans more bars than a file may hold (a host's 1/64
    // makes 262,144 bars of 16,384 beats, and the offline harmoniser writes a chord per bar), counts
    // as 4/4, as a file's does.
    const auto end = melodyEnd (analysis.notes);
    const bool hostMeterGiven = hostTimeSignature.known
                                && isUsableMeter (hostTimeSignature.numerator, hostTimeSignature.denominator);
    const auto numerator = hostMeterGiven ? hostTimeSignature.numerator : melody.numerator;
    const auto denominator = hostMeterGiven ? hostTimeSignature.denominator : melody.denominator;
    const bool sensible = isSensibleMeter (numerator, denominator)
                          && std::ceil (end / barLengthBeats (numerator, denominator)) <= maxAnalysisBars;
    analysis.numerator = sensible ? numerator : 4;
    analysis.denominator = sensible ? denominator : 4;

    analysis.style = settings.style;
    analysis.complexity = settings.complexity;
    analysis.outputPattern = settings.outputPattern;
    analysis.harmonicRhythm = settings.harmonicRhythm;

    const auto barLength = barLengthBeats (analysis.numerator, analysis.denominator);

    for (auto& note : analysis.notes)
    {
        if (std::isfinite (note.start))
        {
            note.bar = saturatingInt (std::floor (note.start / barLength));
            note.beatInBar = std::fmod (note.start, barLength) + 1.0;
        }
        else
        {
            note.bar = 0;
            note.beatInBar = 1.0;
        }
    }

    analysis.lengthBeats = barLength > end ? barLength : end;
    analysis.bars = std::max (1, saturatingInt (std::ceil (analysis.lengthBeats / barLength)));
    analysis.key = detectBestKey (analysis.notes);

    if (settings.key.isNotEmpty() && settings.key != autoKeyText)
        analysis.keyOverride = settings.key;

    return analysis;
}

double keyNoteWeight (const MelodyNote& note, bool isLast) noexcept
{
    // A length that is not finite counts as the shortest note.
    const auto length = std::isfinite (note.length) ? note.length : 0.0;
    auto weight = std::max (length, 0.25);

    if (std::abs (note.beatInBar - 1.0) < 0.05)
        weight += 1.25;
    else if (std::abs (note.beatInBar - 3.0) < 0.05)
        weight += 0.5;

    if (length >= 1.5)
        weight += 0.75;
    if (note.velocity >= 100)
        weight += 0.35;
    if (isLast)
        weight += 2.0;
    return weight;
}

double keyFitScore (const std::array<double, 12>& histogram, int tonic, const ScaleIntervals& scale) noexcept
{
    const auto t = reducePitchClass (tonic);
    auto sum = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const auto interval = reducePitchClass (i - t);
        const auto inScale = std::find (scale.begin(), scale.end(), interval) != scale.end();
        const auto h = histogram[static_cast<std::size_t> (i)];
        sum += inScale ? h : -0.45 * h;
    }
    return (0.7 * histogram[static_cast<std::size_t> (t)] + sum)
         + 0.25 * histogram[static_cast<std::size_t> ((t + 7) % 12)];
}

std::vector<KeyCandidate> detectKeys (const std::vector<MelodyNote>& notes, int count)
{
    std::vector<KeyCandidate> candidates;
    if (notes.empty() || count < 1)
        return candidates;

    std::array<double, 12> histogram {};
    for (std::size_t i = 0; i < notes.size(); ++i)
        histogram[static_cast<std::size_t> (reducePitchClass (notes[i].pitch))]
            += keyNoteWeight (notes[i], i + 1 == notes.size());

    std::vector<KeyScore> scores;
    scores.reserve (24);
    for (int t = 0; t < 12; ++t)
    {
        scores.push_back ({ keyFitScore (histogram, t, majorScaleIntervals), t, "major" });
        scores.push_back ({ keyFitScore (histogram, t, minorScaleIntervals), t, "minor" });
    }

    std::stable_sort (scores.begin(), scores.end(), ranksBefore);

    const auto n = std::min<std::size_t> (static_cast<std::size_t> (count), scores.size());
    candidates.reserve (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const auto s = scores[k].score;
        const auto next = k + 1 < scores.size() ? scores[k + 1].score : std::numeric_limits<double>::lowest();
        auto confidence = 0.0;
        if (s > 0.0)
        {
            const auto gap = (s - next) / std::max (s, 1.0);
            confidence = std::isnan (gap) ? 0.0 : std::clamp (gap, 0.0, 0.99);
        }
        candidates.push_back ({ pitchClassName (scores[k].tonicPitchClass), scores[k].mode, confidence, s });
    }
    return candidates;
}

KeyEstimate detectBestKey (const std::vector<MelodyNote>& notes)
{
    KeyEstimate estimate;
    const auto candidates = detectKeys (notes, 1);
    if (! candidates.empty())
    {
        estimate.tonic = candidates.front().tonic;
        estimate.mode = candidates.front().mode;
        estimate.confidence = candidates.front().confidence;
    }
    return estimate;
}

KeyEstimate resolveKey (const MelodyAnalysis& analysis)
{
    if (analysis.keyOverride.isNotEmpty() && analysis.keyOverride != autoKeyText)
    {
        const auto [tonic, mode] = splitKeyText (analysis.keyOverride);
        KeyEstimate chosen;
        chosen.tonic = tonic;
        chosen.mode = mode;
        chosen.confidence = 1.0;
        return chosen;
    }
    return analysis.key;
}

} // namespace corvato
