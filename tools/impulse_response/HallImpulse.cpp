/*
 * Synthesises a stereo hall impulse response and offers two measures for checking one.
 * makeHallImpulse fills each channel with a direct sound, random early reflections and a
 * band-split noise tail whose bands decay at different rates. It then fades the end and scales
 * both channels by their shared peak. Each channel and part draws from its own NoiseGenerator
 * derived from the one seed. estimateReverbTimeSeconds and channelCorrelation work on any channel
 * data.
 */
#include "tools/impulse_response/HallImpulse.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvato::tools
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Second-order Butterworth low-pass (bilinear transform), direct form I.
class LowPass
{
public:
    LowPass (double cutoffHz, double sampleRate)
    {
        // Prewarped bilinear design with k = tan(pi fc / fs). With q = 1/sqrt(2) the response is
        // maximally flat and 3 dB down at the cutoff.
        const double k = std::tan (pi * cutoffHz / sampleRate);
        const double q = 1.0 / std::sqrt (2.0);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        b0 = k * k * norm;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    double process (double x)
    {
        // Keeps the last two inputs and outputs, starting from zero, so each filter must see its
        // samples in order from the first frame.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

private:
    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Band edges of the late tail and each band's reverberation time: the low end rings longest,
// the air and the seats absorb the highs.
constexpr std::array<double, 4> crossoverHz { 250.0, 1000.0, 4000.0, 10000.0 };
constexpr std::array<double, 5> bandReverbSeconds { 3.4, 3.2, 2.9, 2.1, 1.4 };

constexpr double tailLevel = 0.12;
constexpr double tailStartSeconds = 0.010;    // the diffuse tail builds up over the early reflections
constexpr double tailRiseSeconds = 0.060;
constexpr double endFadeSeconds = 0.25;
constexpr int reflectionsPerChannel = 18;
constexpr double firstReflectionSeconds = 0.007;
constexpr double lastReflectionSeconds = 0.085;

void addLateTail (std::vector<double>& out, NoiseGenerator& random)
{
    std::vector<LowPass> splits;
    for (double hz : crossoverHz)
        splits.emplace_back (hz, (double) hallSampleRate);

    std::array<double, bandReverbSeconds.size()> decayPerFrame {};
    for (size_t b = 0; b < bandReverbSeconds.size(); ++b)
        decayPerFrame[b] = std::exp (-std::log (1000.0) / (bandReverbSeconds[b] * hallSampleRate));

    std::array<double, bandReverbSeconds.size()> envelope {};
    envelope.fill (1.0);
    for (size_t n = 0; n < out.size(); ++n)
    {
        // Split the noise into bands that sum back to it, and let each band decay at its own rate.
        double rest = random.noise();
        // Each low-pass takes what the previous ones left: band 0 is under 250 Hz and band 1 the
        // rest under 1000 Hz. The last band is whatever passes none of them. Subtracting each band
        // from rest makes the bands sum exactly to the noise.
        double sample = 0.0;
        for (size_t b = 0; b < bandReverbSeconds.size(); ++b)
        {
            const double band = b < splits.size() ? splits[b].process (rest) : rest;
            rest -= band;
            sample += band * envelope[b];
            envelope[b] *= decayPerFrame[b];
        }

        const double t = (double) n / hallSampleRate;
        // Raised-cosine rise: zero up to 10 ms, half at 40 ms and one from 70 ms on.
        double rise = 0.0;
        if (t >= tailStartSeconds + tailRiseSeconds)
            rise = 1.0;
        else if (t > tailStartSeconds)
            rise = 0.5 - 0.5 * std::cos (pi * (t - tailStartSeconds) / tailRiseSeconds);
        out[n] += tailLevel * rise * sample;
    }
}

void addEarlyReflections (std::vector<double>& out, NoiseGenerator& random)
{
    for (int r = 0; r < reflectionsPerChannel; ++r)
    {
        // Times spread uniformly over 7 to 85 ms, and the sign comes from the low bit of a draw.
        const double t = firstReflectionSeconds + random.uniform() * (lastReflectionSeconds - firstReflectionSeconds);
        const double sign = (random.next() & 1u) != 0 ? 1.0 : -1.0;
        // Drawn gain is 0.35 to 0.7, scaled by exp(-t/0.08); a reflection at 80 ms keeps about 37%
        // of it.
        const double gain = sign * (0.35 + 0.35 * random.uniform()) * std::exp (-t / 0.08);
        const auto at = (size_t) std::lround (t * hallSampleRate);
        // Each wall dulls its reflection a little: a three-tap smear.
        out[at - 1] += 0.25 * gain;
        out[at] += 0.5 * gain;
        out[at + 1] += 0.25 * gain;
    }
}

} // namespace

StereoImpulse makeHallImpulse (std::uint64_t seed)
{
    StereoImpulse impulse;
    impulse.left.assign (hallFrames, 0.0);
    impulse.right.assign (hallFrames, 0.0);

    // One generator stream per channel and per part, so the channels share nothing.
    NoiseGenerator leftEarly (seed), rightEarly (seed ^ 0x1111111111111111ull);
    NoiseGenerator leftTail (seed ^ 0x2222222222222222ull), rightTail (seed ^ 0x3333333333333333ull);

    for (auto* channel : { &impulse.left, &impulse.right })
        (*channel)[0] = 0.6;   // the direct sound
    addEarlyReflections (impulse.left, leftEarly);
    addEarlyReflections (impulse.right, rightEarly);
    addLateTail (impulse.left, leftTail);
    addLateTail (impulse.right, rightTail);

    // Fade the last quarter second to silence and put the peak at -1 dBFS.
    const auto fadeFrames = (size_t) (endFadeSeconds * hallSampleRate);
    double peak = 0.0;
    for (auto* channel : { &impulse.left, &impulse.right })
        for (size_t n = 0; n < channel->size(); ++n)
        {
            // fromEnd counts back from the last frame, so the fade factor is 0 on the last frame
            // and rises toward 1 at fadeFrames from the end.
            const size_t fromEnd = channel->size() - 1 - n;
            if (fromEnd < fadeFrames)
                (*channel)[n] *= 0.5 - 0.5 * std::cos (pi * (double) fromEnd / (double) fadeFrames);
            // The peak is taken over both channels after the fade, so a single gain scales both
            // and keeps their balance.
            peak = std::max (peak, std::abs ((*channel)[n]));
        }

    // 10^(-1/20) is about 0.891 of full scale.
    const double gain = std::pow (10.0, -1.0 / 20.0) / peak;
    for (auto* channel : { &impulse.left, &impulse.right })
        for (auto& x : *channel)
            x *= gain;
    return impulse;
}

double estimateReverbTimeSeconds (const std::vector<double>& channel, double sampleRate)
{
    std::vector<double> remaining (channel.size() + 1, 0.0);
    // Backward running sum: remaining[n] holds the energy from frame n to the end, and
    // remaining[size] stays zero.
    for (size_t n = channel.size(); n-- > 0;)
        remaining[n] = remaining[n + 1] + channel[n] * channel[n];
    // The negated comparison returns 0 for a zero or a NaN total.
    if (! (remaining[0] > 0.0))
        return 0.0;

    // Gives the time of the first frame whose remaining energy lies the given dB below the total,
    // or the full length when none does.
    auto timeAtDb = [&] (double db)
    {
        const double level = remaining[0] * std::pow (10.0, db / 10.0);
        for (size_t n = 0; n < channel.size(); ++n)
            if (remaining[n] < level)
                return (double) n / sampleRate;
        return (double) channel.size() / sampleRate;
    };
    // The fall from -5 to -25 dB spans 20 dB, and tripling extrapolates it to 60 dB. For example,
    // -5 dB at 0.2 s and -25 dB at 1.2 s give 3.0 s.
    return 3.0 * (timeAtDb (-25.0) - timeAtDb (-5.0));
}

// Normalised correlation from fromFrame over the shorter length. It is 1 for identical shapes, -1
// for inverted ones, and 0 when either part has no energy.
double channelCorrelation (const std::vector<double>& a, const std::vector<double>& b, size_t fromFrame)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t n = fromFrame; n < std::min (a.size(), b.size()); ++n)
    {
        ab += a[n] * b[n];
        aa += a[n] * a[n];
        bb += b[n] * b[n];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

} // namespace corvato::tools
