// Times one generation request end to end as the generation job runs it: AccoMontage2Client::
// generate on the embedded bundle, then renderChordOnlyVariant for every variant. Reports:
//   - the first request's bundle load (inflate, parse, index) on its own;
//   - per melody length (32 and 128 bars, 4/4) and style (Pop, Epic / Trailer): the median and the
//     slowest of the repetitions, once with a clear key and once with an unclear one (the key
//     trials match the melody in up to five keys);
//   - the longest time between two cancel checks (and from the call's start to the first, and from
//     the last to the return) on melodies up to 1,024 bars: the job must see a cancel well within
//     the 4 s the processor waits at shutdown.
// Goals: 32 bars under 100 ms, 128 bars under 400 ms, on one core.
//
// Usage: native_engine_bench [repetitions]

#include "engine/native/AccoMontage2Client.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/theory/MelodyAnalysis.h"
#include "plugin/PinnedSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace corvato;

namespace
{
using Clock = std::chrono::steady_clock;

double millisSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// A diatonic melody in D major: bars of a few rhythms, a seeded walk over the scale within an
// octave and a half, a long tonic every eighth bar. `clearKey` puts the tonic triad on the strong
// beats; otherwise the walk alone decides, which leaves the detector less sure.
ImportedMelody makeMelody (int bars, bool clearKey, unsigned seed)
{
    static const int scale[] { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19 };
    static const std::vector<std::vector<double>> rhythms {
        { 1, 1, 1, 1 }, { 0.5, 0.5, 1, 1, 1 }, { 2, 1, 1 }, { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 1 }, { 1.5, 0.5, 2 },
    };
    std::mt19937 rng (seed);
    ImportedMelody melody;
    melody.loaded = true;
    melody.name = "bench";
    int degree = 4;
    for (int bar = 0; bar < bars; ++bar)
    {
        const auto& rhythm = bar % 8 == 7 ? std::vector<double> { 4 } : rhythms[rng() % rhythms.size()];
        double t = bar * 4.0;
        for (size_t i = 0; i < rhythm.size(); ++i)
        {
            degree = std::clamp (degree + static_cast<int> (rng() % 5) - 2, 0, 11);
            int step = scale[degree];
            if (clearKey && i == 0)
                step = (bar % 2 == 0) ? 0 : 7;
            if (bar % 8 == 7)
                step = 0;
            melody.notes.push_back ({ 62 + step, t, rhythm[i] * 0.95, 90, bar, 1.0 });
            t += rhythm[i];
        }
    }
    melody.lengthBeats = bars * 4.0;
    melody.bars = bars;
    return melody;
}

// The settings the plug-in pins for every request; the user chooses only the style.
HarmonySettings productSettings (const char* style)
{
    HarmonySettings settings;
    settings.style = style;
    pinGenerationSettings (settings);
    return settings;
}

struct RequestTiming
{
    double millis = 0.0;
    size_t variants = 0;
    bool ok = false;
};

RequestTiming runRequest (const ImportedMelody& melody, const MelodyAnalysis& analysis, const HarmonySettings& settings,
                          CancelCheck cancel = {})
{
    RequestTiming timing;
    const auto start = Clock::now();
    const auto result = AccoMontage2Client::generate (melody, analysis, settings, std::move (cancel));
    for (const auto& v : result.variants)
        if (! v.chords.empty() && renderChordOnlyVariant (v.analysis, v, settings).ok)
            ++timing.variants;
    timing.millis = millisSince (start);
    timing.ok = result.ok;
    return timing;
}

// The longest stretch without a cancel check during one request, in milliseconds.
double longestCancelGap (const ImportedMelody& melody, const MelodyAnalysis& analysis, const HarmonySettings& settings,
                         long& checks)
{
    auto last = Clock::now();
    double longest = 0.0;
    checks = 0;
    const CancelCheck check = [&]
    {
        const auto now = Clock::now();
        longest = std::max (longest, std::chrono::duration<double, std::milli> (now - last).count());
        last = now;
        ++checks;
        return false;
    };
    AccoMontage2Client::generate (melody, analysis, settings, check);
    longest = std::max (longest, millisSince (last));
    return longest;
}
} // namespace

int main (int argc, char* argv[])
{
    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    const auto loadStart = Clock::now();
    juce::String error;
    const auto* bundle = loadAccoBundle (error);
    const auto loadMillis = millisSince (loadStart);
    if (bundle == nullptr)
    {
        std::printf ("bundle did not load: %s\n", error.toRawUTF8());
        return 1;
    }
    std::printf ("first request's bundle load: %.1f ms (embedded bundle, once per process)\n\n", loadMillis);

    std::printf ("generate + chord-only rendering, %d repetitions each, one thread\n", repetitions);
    std::printf ("%6s  %-15s  %-7s  %9s  %9s  %8s  %s\n", "bars", "style", "key", "median", "slowest", "variants", "goal");
    bool allMet = true;
    for (int bars : { 32, 128 })
    {
        const double goal = bars == 32 ? 100.0 : 400.0;
        for (const char* style : { "Pop", "Epic / Trailer" })
        {
            for (bool clearKey : { true, false })
            {
                const auto settings = productSettings (style);
                const auto melody = makeMelody (bars, clearKey, clearKey ? 7u : 11u);
                const auto analysis = buildMelodyAnalysis (melody, settings);
                const bool trials = detectKeys (melody.notes, 8).front().confidence < 0.12;
                std::vector<double> times;
                size_t variants = 0;
                for (int r = 0; r < repetitions; ++r)
                {
                    const auto t = runRequest (melody, analysis, settings);
                    times.push_back (t.millis);
                    variants = t.variants;
                }
                std::sort (times.begin(), times.end());
                const auto median = times[times.size() / 2];
                const bool met = median < goal;
                allMet = allMet && met;
                std::printf ("%6d  %-15s  %-7s  %6.1f ms  %6.1f ms  %8zu  < %.0f ms %s\n", bars, style,
                             trials ? "trials" : "clear", median, times.back(), variants, goal, met ? "met" : "MISSED");
            }
        }
    }
    std::printf ("goals %s\n\n", allMet ? "met" : "MISSED");

    std::printf ("longest time between two cancel checks (Pop, unclear key)\n");
    std::printf ("%6s  %10s  %10s  %12s\n", "bars", "request", "checks", "longest gap");
    for (int bars : { 32, 128, 512, 1024 })
    {
        const auto settings = productSettings ("Pop");
        const auto melody = makeMelody (bars, false, 11u);
        const auto analysis = buildMelodyAnalysis (melody, settings);
        const auto start = Clock::now();
        long checks = 0;
        const auto gap = longestCancelGap (melody, analysis, settings, checks);
        std::printf ("%6d  %7.1f ms  %10ld  %9.2f ms\n", bars, millisSince (start), checks, gap);
    }
    return allMet ? 0 : 1;
}
