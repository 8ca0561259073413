// Times the offline harmoniser on generated melodies of 16, 64, 256 and 1,024 bars at complexity 2
// ("Rich"), on one thread, and prints each length's time per bar against the 16-bar one. The whole
// road (slots, search, rendering) is timed on wandering and on phrase-repeating melodies (the
// latter exercise the reuse of repeated voicings), and the path search alone separately.
//
// Goal: the 1,024-bar time per bar within 2x of the 16-bar one; a 64-bar melody under 20 ms.

#include "engine/theory/MelodyAnalysis.h"
#include "engine/offline/OfflineHarmoniser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{
// A diatonic melody in C major: each bar takes one of a few rhythms, the pitch wanders by steps
// and leaps within 60..79, and every eighth bar ends a phrase on a long tonic. With repeatPhrases
// every eight-bar phrase is the same one, as in a song that repeats its verse.
corvato::MelodyAnalysis generatedMelody (int bars, unsigned seed, bool repeatPhrases = false)
{
    static const int scale[] = { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19 };
    static const std::vector<std::vector<double>> rhythms {
        { 1, 1, 1, 1 }, { 0.5, 0.5, 1, 1, 1 }, { 2, 1, 1 }, { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 }, { 1.5, 0.5, 2 },
    };
    std::mt19937 rng (seed);
    corvato::ImportedMelody melody;
    int degree = 4;
    for (int bar = 0; bar < bars; ++bar)
    {
        if (repeatPhrases && bar % 8 == 0)
        {
            rng.seed (seed);
            degree = 4;
        }
        const auto& rhythm = bar % 8 == 7 ? std::vector<double> { 4 } : rhythms[rng() % rhythms.size()];
        double t = bar * 4.0;
        for (auto length : rhythm)
        {
            degree = std::clamp (degree + (int) (rng() % 5) - 2, 0, 11);
            const auto pitch = 60 + (bar % 8 == 7 ? 0 : scale[degree]);
            melody.notes.push_back ({ pitch, t, length * 0.95, 80 + (int) (rng() % 30), 0, 1.0 });
            t += length;
        }
    }
    melody.loaded = true;
    return corvato::buildMelodyAnalysis (melody, corvato::HarmonySettings {});
}

corvato::HarmonySettings richSettings()
{
    corvato::HarmonySettings s;
    s.complexity = 2;
    s.style = "Pop";
    s.outputPattern = 3;
    s.strumMs = 0;
    s.humanizeVelocityRange = 12;
    return s;
}

// The whole offline road over a generated melody of state.range (0) bars.
void harmonise (benchmark::State& state, bool repeatedPhrases)
{
    const auto bars = (int) state.range (0);
    const auto analysis = generatedMelody (bars, 2026, repeatedPhrases);
    const auto settings = richSettings();
    for (auto _ : state)
    {
        auto variant = corvato::generateOfflineFallback (analysis, settings);
        if (! variant.ok)
            state.SkipWithError ("no harmony");
        benchmark::DoNotOptimize (variant);
    }
    state.counters["bars"] = bars;
}

void harmoniseWholeRoad (benchmark::State& state) { harmonise (state, false); }
void harmoniseRepeatedPhrases (benchmark::State& state) { harmonise (state, true); }

void searchPathOnly (benchmark::State& state)
{
    const auto bars = (int) state.range (0);
    const auto analysis = generatedMelody (bars, 2026);
    const auto settings = richSettings();
    for (auto _ : state)
    {
        const auto slots = corvato::buildChordSlots (analysis, settings.harmonicRhythm);
        auto path = corvato::chooseFallbackPath (slots, analysis, settings);
        benchmark::DoNotOptimize (path);
    }
    state.counters["bars"] = bars;
}

BENCHMARK (harmoniseWholeRoad)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (harmoniseRepeatedPhrases)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (searchPathOnly)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);

// Keeps each run's mean time per iteration so that the ratios can be printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
                continue;
            const auto family = run.benchmark_name().substr (0, run.benchmark_name().find ('/'));
            const auto bars = (int) run.counters.at ("bars").value;
            seconds[family][bars] = run.real_accumulated_time / (double) run.iterations;
        }
    }

    std::map<std::string, std::map<int, double>> seconds;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nTime per bar against the 16-bar melody (complexity 2, one thread):\n");
    for (const auto& [family, byBars] : reporter.seconds)
    {
        const auto base = byBars.find (16);
        for (const auto& [bars, seconds] : byBars)
        {
            const auto perBar = seconds / bars;
            std::printf ("  %-20s %5d bars: %9.3f ms total, %7.2f us/bar", family.c_str(), bars, seconds * 1e3, perBar * 1e6);
            if (base != byBars.end())
                std::printf (", ratio %.2f", perBar / (base->second / 16.0));
            std::printf ("\n");
        }
    }
    benchmark::Shutdown();
    return 0;
}
