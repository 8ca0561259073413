#pragma once

// A synthetic stereo concert-hall impulse response for the preview piano's convolution reverb:
// a direct impulse, early reflections that differ between the channels, and a late tail of
// decorrelated noise whose decay time falls with frequency (3.4 s in the bass to 1.4 s in the air
// band, about 2.7 s over the whole band). The same seed always gives the same samples: the noise
// comes from the generator below, not from the standard library's distributions.
//
// Units: seconds, Hz, linear amplitude (full scale 1.0).
// Threads: no shared state; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvato::tools
{

inline constexpr int hallSampleRate = 48000;
inline constexpr int hallFrames = 179713;   // 3.744 s
inline constexpr std::uint64_t hallSeed = 0x43616e7469766f31ull;

// splitmix64: a small, well-mixed 64-bit generator with a fixed output for a fixed seed.
class NoiseGenerator
{
public:
    explicit NoiseGenerator (std::uint64_t seed) : state (seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1) with 53 random bits.
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }

    // Roughly Gaussian, zero mean, unit variance (sum of four uniforms).
    double noise()
    {
        const double sum = uniform() + uniform() + uniform() + uniform();
        return (sum - 2.0) * 1.7320508075688772;
    }

private:
    std::uint64_t state;
};

struct StereoImpulse
{
    std::vector<double> left, right;   // hallFrames each, peak at -1 dBFS
};

StereoImpulse makeHallImpulse (std::uint64_t seed);

// Reverberation time (s) from the Schroeder backward integral of one channel's energy, over the
// decay from -5 dB to -25 dB, extrapolated to 60 dB.
double estimateReverbTimeSeconds (const std::vector<double>& channel, double sampleRate);

// Normalised correlation of two channels from `fromFrame` to the end (1 = identical).
double channelCorrelation (const std::vector<double>& a, const std::vector<double>& b, std::size_t fromFrame);

} // namespace corvato::tools
