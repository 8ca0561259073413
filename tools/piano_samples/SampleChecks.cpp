/*
 * Checks every piano sample file in the sample folder. It walks each root note, and within it each
 * velocity layer in pianoLayers order, reading the FLAC file through the framework reader. For
 * each file it measures format, peak, clipping, loudness, brightness and pitch. Loudness and
 * brightness are compared only with the layer read just before for the same note, so the order of
 * pianoLayers decides which layer must be louder. Pitch comes from estimateFundamentalHz and is
 * judged against tuningToleranceCents. Each failure adds a "FAIL" line and counts, and result.ok
 * is true only when that count is zero.
 */
#include "tools/piano_samples/SampleChecks.h"

#include "tools/piano_samples/PianoSampleSet.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace corvato::tools
{
namespace
{

// Squared difference of the signal with itself shifted by lag, over window frames.
double difference (const std::vector<float>& x, size_t window, size_t lag)
{
    double sum = 0.0;
    // Reads up to x[window + lag - 1], so the caller must keep the vector at least window + lag
    // long; estimateFundamentalHz checks the length before each use.
    for (size_t j = 0; j < window; ++j)
    {
        const double d = (double) x[j] - (double) x[j + lag];
        sum += d * d;
    }
    return sum;
}

// Minimum of d over [from, to] with parabolic interpolation; returns the fractional lag.
double refinedMinimum (const std::vector<double>& d, size_t from, size_t to)
{
    size_t best = from;
    // Scans [from, to] inclusive, and a tie keeps the earlier lag, so d must hold index to.
    for (size_t t = from; t <= to; ++t)
        if (d[t] < d[best])
            best = t;
    // At either end of d one neighbour is missing, so the whole lag is returned without
    // interpolation.
    if (best == 0 || best + 1 >= d.size())
        return (double) best;
    const double a = d[best - 1], b = d[best], c = d[best + 1];
    const double denominator = a - 2.0 * b + c;
    // Vertex of the parabola through the three points. With a=4, b=1, c=2 the denominator is 4 and
    // the offset is 0.5*2/4 = 0.25, giving best+0.25. A denominator that is not positive means no
    // upward curve, so the whole lag stands.
    return denominator > 0.0 ? (double) best + 0.5 * (a - c) / denominator : (double) best;
}

// One layer's measurements, kept to compare with the next layer of the same note. present stays
// false until a layer has been measured, so the first layer of a note is never compared.
struct LayerLoudness
{
    double rmsDb = -200.0;
    double brightnessHz = 0.0;
    bool present = false;
};

} // namespace

double tuningToleranceCents (int note)
{
    // Semitones outside 48..84. Note 30 gives 18, so the tolerance is 15 + 27 = 42 cents. Note 90
    // gives 6, so it is 24 cents.
    const int outside = std::max ({ 0, 48 - note, note - 84 });
    return 15.0 + 1.5 * outside;
}

double estimateFundamentalHz (const std::vector<float>& mono, double sampleRate, double expectedHz)
{
    const size_t window = 4096;
    const double expectedPeriod = sampleRate / expectedHz;
    // At 44.1 kHz and 440 Hz the period is about 100.2 frames, so minLag is 40 and maxLag is 252.
    const size_t minLag = std::max<size_t> (2, (size_t) (expectedPeriod / 2.5));
    const size_t maxLag = (size_t) (expectedPeriod * 2.5) + 2;
    // d is filled up to lag maxLag+1, which reads index window+maxLag, so a shorter signal reports
    // no period.
    if (mono.size() < window + maxLag + 2)
        return 0.0;

    // Coarse period: the first local minimum of the cumulative-mean-normalised difference that
    // comes close to the deepest one (so a dip at twice the period never wins over the period).
    std::vector<double> d (maxLag + 2, 0.0), normalised (maxLag + 2, 1.0);
    double running = 0.0;
    for (size_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        d[lag] = difference (mono, window, lag);
        running += d[lag];
        // Divides d by the mean of d[1..lag], so values near 0 mark a strong period and values
        // near 1 mark none. A signal of zeros keeps 1 everywhere.
        normalised[lag] = running > 0.0 ? d[lag] * (double) lag / running : 1.0;
    }

    double deepest = 1.0e9;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        deepest = std::min (deepest, normalised[lag]);
    // Accepts dips within 0.1 of the deepest but never asks for less than 0.15. A deepest of 0.02
    // gives 0.15; a deepest of 0.3 gives 0.4.
    const double threshold = std::max (0.15, deepest + 0.1);

    // A short period falls between whole lags, so each local minimum is judged by the depth of the
    // parabola through it and its neighbours.
    size_t coarse = 0;
    for (size_t lag = minLag; lag <= maxLag && coarse == 0; ++lag)
    {
        const double a = normalised[lag - 1], b = normalised[lag], c = normalised[lag + 1];
        // Only local minima pass; a flat stretch, where b equals a neighbour, still counts.
        if (b > a || b > c)
            continue;
        const double curvature = a - 2.0 * b + c;
        // Value at the parabola's vertex. With a=0.5, b=0.2, c=0.3 the curvature is 0.4 and the
        // depth is 0.2 - 0.04/3.2 = 0.1875.
        const double depth = curvature > 0.0 ? b - (a - c) * (a - c) / (8.0 * curvature) : b;
        if (depth <= threshold)
            coarse = lag;
    }
    // No dip under the threshold; the caller then sees 0 Hz and fails the sample.
    if (coarse == 0)
        return 0.0;
    // Interpolates over the dip and its neighbours. from stays at minLag when the dip is at
    // minLag, and index coarse+1 is at most maxLag+1, still inside normalised.
    const double coarsePeriod = refinedMinimum (normalised, coarse > minLag ? coarse - 1 : coarse, coarse + 1);

    // Refined period: follow the dip over a doubling number of cycles, up to some 2000 frames, so
    // that each step predicts the next dip to well within half a period.
    double period = coarsePeriod;
    // period is updated on each pass. For a period of 100.2 the cycles are 2, 4, 8 and 16 (about
    // 1603 frames), and 32 would exceed 2000.
    for (int cycles = 2; cycles * period <= 2000.0; cycles *= 2)
    {
        const double around = cycles * period;
        // The next dip is searched within a third of a period either side of its predicted lag,
        // and from never goes below 2.
        const size_t from = (size_t) std::max (2.0, around - period / 3.0);
        const size_t to = (size_t) (around + period / 3.0) + 1;
        // When the signal is too short for this lag, the last refined period is kept.
        if (mono.size() < window + to + 2)
            break;

        std::vector<double> far (to + 2, 0.0);
        // Also fills from-1 and to+1 so that refinedMinimum has neighbours for a minimum at either
        // end of the range.
        for (size_t lag = from - 1; lag <= to + 1; ++lag)
            far[lag] = difference (mono, window, lag);
        // Dividing the fractional lag by the cycle count shrinks the interpolation error by the
        // same factor.
        period = refinedMinimum (far, from, to) / cycles;
    }
    return sampleRate / period;
}

SampleCheckResult checkPianoSamples (const juce::File& sampleDir)
{
    SampleCheckResult result;
    juce::FlacAudioFormat flac;
    int failures = 0;
    // Tracks the largest |cents| minus tolerance. A sample with no pitch found pushes it to about
    // 1e9.
    double worstExcess = -1.0e9;   // cents by which the worst sample stays inside (negative) its tolerance
    auto fail = [&] (const juce::String& text) { result.report.add ("FAIL " + text); ++failures; };

    for (int note : pianoRootNotes)
    {
        // Reset for each note, so the layer comparisons never cross from one note to the next.
        LayerLoudness previous;
        juce::String previousName;
        juce::String loudnessLine = "note " + juce::String (note).paddedLeft ('0', 3) + " | rmsDb";
        juce::String brightnessLine = " | rmsFrequencyHz";

        for (const auto& layer : pianoLayers)
        {
            const auto name = pianoSampleFileName (layer.layer, note);
            const auto file = sampleDir.getChildFile (name);
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (file.existsAsFile())
                reader.reset (flac.createReaderFor (file.createInputStream().release(), true));
            if (reader == nullptr)
            {
                fail (name + " | cannot be opened");
                continue;
            }
            // A wrong format is reported, but the file is still measured.
            if (reader->numChannels != 2 || reader->sampleRate != 44100.0 || reader->bitsPerSample != 16)
                fail (name + " | format " + juce::String ((int) reader->numChannels) + " ch, "
                      + juce::String (reader->sampleRate) + " Hz, " + juce::String ((int) reader->bitsPerSample) + " bit");

            const int length = (int) reader->lengthInSamples;
            // At least one frame, so an empty file still gives a valid buffer, and every loop
            // below then runs zero times.
            juce::AudioBuffer<float> audio (2, std::max (length, 1));
            audio.clear();
            reader->read (&audio, 0, length, 0, true, true);

            // Peak and clipping on the 16-bit values (the reader scales by 1/32768).
            float peak = 0.0f;
            int clipped = 0, onset = -1;
            for (int ch = 0; ch < 2; ++ch)
                peak = std::max (peak, audio.getMagnitude (ch, 0, length));
            for (int i = 0; i < length; ++i)
            {
                const float level = std::max (std::abs (audio.getSample (0, i)), std::abs (audio.getSample (1, i)));
                // 32766.5 counts samples at +32767 and at -32768 as clipped.
                if (level * 32768.0f >= 32766.5f)
                    ++clipped;
                // Onset is the first frame above -60 dB of the peak. It stays -1 when no frame is
                // above it, and from then falls back to 0.
                if (onset < 0 && level > peak * 1.0e-3f)
                    onset = i;
            }
            // The 1e-10 floor turns a silent file into -200 dBFS instead of taking the log of
            // zero.
            const double peakDb = 20.0 * std::log10 (std::max (1.0e-10, (double) peak));
            if (peakDb < quietestPeakDbfs)
                fail (name + " | silent, peak " + juce::String (peakDb, 1) + " dBFS");
            if (clipped > 0)
                fail (name + " | " + juce::String (clipped) + " clipped frames");

            // Loudness: RMS over the first half second from the onset.
            const int from = std::max (onset, 0);
            // 22050 frames is half a second at 44.1 kHz; the span is shorter when the file ends
            // sooner.
            const int span = std::min (length - from, 22050);
            // Brightness over the same span: the RMS frequency, from the energy of the first difference.
            double energy = 0.0, slopeEnergy = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < from + span; ++i)
                {
                    const double x = audio.getSample (ch, i);
                    // Frame 0 of the file has no predecessor, so its slope counts as 0.
                    const double slope = i > 0 ? x - audio.getSample (ch, i - 1) : 0.0;
                    energy += x * x;
                    slopeEnergy += slope * slope;
                }
            const LayerLoudness loudness {
                10.0 * std::log10 (std::max (1.0e-20, energy / std::max (1, 2 * span))),
                energy > 0.0 ? std::sqrt (slopeEnergy / energy) * 44100.0 / juce::MathConstants<double>::twoPi : 0.0,
                true
            };
            loudnessLine << " V" << layer.layer << "=" << juce::String (loudness.rmsDb, 1);
            brightnessLine << " V" << layer.layer << "=" << juce::String (juce::roundToInt (loudness.brightnessHz));
            // Written as !(a > b), so equal values, and NaN, also fail.
            if (previous.present && ! (loudness.rmsDb > previous.rmsDb))
                fail (name + " | not louder than " + previousName);
            if (previous.present && ! (loudness.brightnessHz > previous.brightnessHz))
                fail (name + " | not brighter than " + previousName);
            previous = loudness;
            previousName = name;

            // Tuning: the mono mix from 0.1 s after the onset.
            const double expectedHz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            std::vector<float> mono;
            // Skips 4410 frames (0.1 s) after the onset before building the mono mix for the pitch
            // search.
            for (int i = from + 4410; i < length; ++i)
                mono.push_back (0.5f * (audio.getSample (0, i) + audio.getSample (1, i)));
            const double hz = estimateFundamentalHz (mono, 44100.0, expectedHz);
            // The 1e9 sentinel makes a sample with no pitch found fail any tolerance.
            const double cents = hz > 0.0 ? 1200.0 * std::log2 (hz / expectedHz) : 1.0e9;
            if (std::abs (cents) > tuningToleranceCents (note))
                fail (name + " | out of tune: " + juce::String (hz, 2) + " Hz for " + juce::String (expectedHz, 2) + " Hz");
            worstExcess = std::max (worstExcess, std::abs (cents) - tuningToleranceCents (note));

            result.report.add (name + " | seconds=" + juce::String (length / 44100.0, 3)
                               + " | peakDbfs=" + juce::String (peakDb, 1)
                               + " | hz=" + juce::String (hz, 2) + " | cents=" + juce::String (cents, 1));
        }
        result.report.add (loudnessLine + brightnessLine);
    }

    // The file count is the full set, including files that could not be opened. A negative margin
    // means at least one sample was out of tune.
    result.report.add ("check: " + juce::String (failures) + " failures in " + juce::String ((int) (pianoLayers.size() * pianoRootNotes.size()))
                       + " files | closest tuning margin " + juce::String (-worstExcess, 1) + " cents");
    result.ok = failures == 0;
    return result;
}

} // namespace corvato::tools
