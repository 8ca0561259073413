// Times the first half of the native engine on the committed bundle: for melodies of 8, 32 and 128
// bars, the six generation plans are built and, for each plan, phrase forms are tried in order
// (grid, template matching, progression draw, chord walk) until one yields chords, as the engine's
// driver does. Prints the time per melody and the ratios between lengths.
//
// Usage: matching_bench [bundle file] [repetitions]

#include "engine/bundle/BundleLoader.h"
#include "engine/native/GenerationPlans.h"
#include "engine/core/NoteNames.h"
#include "engine/native/ProgressionChords.h"
#include "engine/native/ProgressionPath.h"
#include "engine/native/TemplateMatching.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

using namespace corvato;

namespace
{
// A melody in D major: a four-bar I-IV-V-I or I-vi-ii-V figure per phrase, varied by a fixed
// pseudo-random walk over the chord tones, so repeat-aware forms see both repeats and changes.
ImportedMelody makeMelody (int bars)
{
    // Each row is one four-bar figure and each entry the three chord tones that one bar's notes
    // are drawn from; rows 0 and 3 are the same, so the melody repeats a figure exactly as well as
    // changing it.
    static const int chordTones[4][4][3] {
        { { 62, 66, 69 }, { 67, 71, 74 }, { 69, 73, 76 }, { 62, 66, 69 } },
        { { 62, 66, 69 }, { 71, 74, 78 }, { 64, 67, 71 }, { 69, 73, 76 } },
        { { 66, 69, 73 }, { 67, 71, 74 }, { 62, 66, 69 }, { 69, 73, 76 } },
        { { 62, 66, 69 }, { 67, 71, 74 }, { 69, 73, 76 }, { 62, 66, 69 } },
    };
    ImportedMelody melody;
    melody.loaded = true;
    // The seed is fixed, so every run and every length draws the same notes, and a longer melody
    // starts with the same notes as a shorter one; the update wraps modulo 2^32 through unsigned
    // overflow.
    std::uint32_t state = 12345u;
    for (int bar = 0; bar < bars; ++bar)
    {
        // The figure changes every four bars and cycles every sixteen: bars 0-3 use figure 0, bars
        // 4-7 figure 1, and bars 16-19 figure 0 again.
        const auto figure = (bar / 4) % 4;
        for (int beat = 0; beat < 4; ++beat)
        {
            state = state * 1664525u + 1013904223u;
            MelodyNote n;
            // Bits 16 and up choose one of the three tones of the bar's chord.
            n.pitch = chordTones[figure][bar % 4][(state >> 16) % 3];
            n.start = bar * 4.0 + beat;
            // When bits 20-21 are zero, which happens about one time in four, the note lasts half
            // a beat and leaves the rest of its beat silent; every note starts on a beat.
            n.length = (state >> 20) % 4 == 0 ? 0.5 : 1.0;
            melody.notes.push_back (n);
        }
    }
    // Four beats per bar throughout, so 8 bars give 32 beats.
    melody.bars = bars;
    melody.lengthBeats = bars * 4.0;
    return melody;
}

// The key is set to D major, not detected, so the timings cover only the matching stages.
MelodyAnalysis analysisOf (const ImportedMelody& melody)
{
    MelodyAnalysis a;
    a.key.tonic = "D";
    a.key.mode = "major";
    a.bars = melody.bars;
    a.lengthBeats = melody.lengthBeats;
    a.notes = melody.notes;
    return a;
}

// Counts from one call of harmoniseAllPlans; the printed counts come from the last repetition.
struct RunResult
{
    int plansWithChords = 0;
    int formsTried = 0;
    size_t chords = 0;
};

// For each plan, phrase forms are tried in order. A form that fails any stage (no phrases, no
// template match, an empty path or no chords) moves on to the next one. The first form that yields
// chords ends the plan's search. formsTried counts every form entered, the successful one
// included.
RunResult harmoniseAllPlans (const AccoBundle& bundle, const ImportedMelody& melody, const MelodyAnalysis& analysis,
                             const HarmonySettings& settings, bool shareTransitions)
{
    RunResult result;
    const bool minor = isMinorMode (analysis.key.mode);
    // The check never asks to stop, so no search ends early.
    const CancelCheck neverCancelled = [] { return false; };
    // The cache is built even when it is not passed on, so its construction cost is in both
    // timings and only the sharing differs.
    TemplateTransitionCache transitions (bundle, minor);
    for (const auto& plan : buildGenerationPlans (melody, analysis, settings))
    {
        for (const auto& entry : plan.phraseForms)
        {
            ++result.formsTried;
            juce::String error;
            const auto phrases = preprocessPhrases (melody, analysis.key.tonic, entry.bars, parsePhraseBarStarts (entry), error);
            if (phrases.empty())
                continue;
            const auto match = shareTransitions ? matchPhrasesToTemplates (bundle, phrases, minor, neverCancelled, transitions)
                                                : matchPhrasesToTemplates (bundle, phrases, minor, neverCancelled);
            if (! match)
                continue;
            const auto path = drawProgressionPath (bundle, *match, plan.filter, settings.variationSeed, plan, entry, neverCancelled);
            if (path.empty())
                continue;
            const auto chords = buildProgressionPlanChords (path, analysis.key.tonic, minor);
            if (chords.empty())
                continue;
            ++result.plansWithChords;
            result.chords += chords.size();
            break;
        }
    }
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::File file (argc > 1 ? juce::String (argv[1]) : juce::String (CANTIVO_COMMITTED_BUNDLE));
    // The count is at least 1; an argument that is not a number reads as 0 and becomes 1.
    const int repetitions = argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 20;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        std::printf ("cannot read %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    juce::String error;
    // On failure this returns null and fills error.
    const auto bundle = readAccoBundleBuffer (bytes.getData(), bytes.getSize(), error);
    if (bundle == nullptr)
    {
        std::printf ("cannot load %s: %s\n", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }
    std::printf ("bundle %s: major index %d entries, minor index %d, %d transition keys\n",
                 file.getFileName().toRawUTF8(), (int) bundle->majorTemplateIndex.size(),
                 (int) bundle->minorTemplateIndex.size(), (int) bundle->transitionScoresByKey.size());

    for (const auto* name : { "major", "minor" })
    {
        std::map<int, int> bySlots;
        // Integer division, so an entry with 12 slots is counted under 1.
        for (const auto& e : juce::String (name) == "major" ? bundle->majorTemplateIndex : bundle->minorTemplateIndex)
            ++bySlots[e.slotCount / 8];
        std::printf ("  %s entries by bars:", name);
        for (const auto& [bars, count] : bySlots)
            std::printf (" %d:%d", bars, count);
        std::printf ("\n");
    }

    // Every style and length runs once with transition scores computed per search and once with
    // them shared, so the two timings can be compared.
    for (const bool share : { false, true })
    {
        for (const char* style : { "Pop", "Epic / Trailer" })
        {
            HarmonySettings settings;
            settings.style = style;
            std::printf ("\nstyle %s, transition scores %s, median of %d runs over all six plans:\n", style,
                         share ? "shared by the six plans" : "computed per search", repetitions);

            double medians[3] {};
            const int lengths[3] { 8, 32, 128 };
            for (int i = 0; i < 3; ++i)
            {
                const auto melody = makeMelody (lengths[i]);
                const auto analysis = analysisOf (melody);
                RunResult result;
                std::vector<double> times;
                for (int r = 0; r < repetitions; ++r)
                {
                    const auto t0 = std::chrono::steady_clock::now();
                    result = harmoniseAllPlans (*bundle, melody, analysis, settings, share);
                    const auto t1 = std::chrono::steady_clock::now();
                    times.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());
                }
                // After sorting, the middle element is the median; with 20 runs it is the 11th
                // fastest, and front() is the fastest.
                std::sort (times.begin(), times.end());
                medians[i] = times[times.size() / 2];
                std::printf ("  %3d bars: %8.3f ms (min %8.3f)  plans with chords %d/6, forms tried %d, chords %zu\n",
                             lengths[i], medians[i], times.front(), result.plansWithChords, result.formsTried, result.chords);
            }
            // Each length is four times the one before, so time that grows linearly with bars
            // gives ratios near 4, and time that grows with the square of the bars gives ratios
            // near 16.
            std::printf ("  ratio 32/8 bars: %.2f   ratio 128/32 bars: %.2f   (linear growth: 4.00)\n",
                         medians[1] / medians[0], medians[2] / medians[1]);
            // Only the 32-bar median is checked against the goal.
            std::printf ("  32 bars, all six plans: %s the 50 ms goal\n", medians[1] < 50.0 ? "within" : "OVER");
        }
    }
    return 0;
}
