/*
 * Turns a chord plan into MIDI notes for a variant. renderHarmonyPlan builds the variant and calls
 * renderChordPlan, which walks the chords in order. Each chord gets a voicing, either copied from
 * an earlier passage the chords repeat or chosen as the cheapest candidate relative to the last
 * voiced chord, and is then written by the note writer for the output pattern. Every writer passes
 * its notes through applyHumanize with one generator seeded from the plan's size and the variation
 * seed, so the number and order of notes written decide every later random draw.
 */
#include "engine/render/ChordRenderer.h"

#include <algorithm>
#include <cmath>

namespace corvato
{
namespace
{
constexpr int chordChannel = 2;
constexpr int bassChannel = 3;
// This is the register the voicing cost pulls toward; MIDI 60 is middle C.
constexpr double voicingTargetMean = 60.0;

// The tempo the writers divide by: at least 1 bpm (and 1 for a tempo that is not a number).
double usableTempo (double tempoBpm) noexcept
{
    return tempoBpm > 1.0 ? tempoBpm : 1.0;
}

std::int64_t reduceInto12 (std::int64_t n) noexcept
{
    // % truncates toward zero, so a negative remainder is lifted by 12: -5 gives 7.
    const auto r = n % 12;
    return r < 0 ? r + 12 : r;
}

void appendChordNote (HarmonyVariant& variant, VariantNote note, const HarmonySettings& settings,
                      RenderRandom& random, std::vector<VariantNote>& target)
{
    applyHumanize (note, random, settings, variant.analysis.bpm);
    target.push_back (note);
}

Voicing cheapestVoicing (const ChordEvent& chord, int complexity, const RenderStyleFlags& style, const Voicing* previous)
{
    const auto candidates = buildVoicingCandidates (chord, complexity, style);
    const Voicing* best = nullptr;
    double bestCost = 0.0;
    for (const auto& candidate : candidates)
    {
        // Only a strictly lower cost replaces the best, so ties keep the earlier candidate; no
        // candidates gives an empty voicing and no notes for that chord.
        const auto cost = voicingCost (candidate, previous, voicingTargetMean);
        if (best == nullptr || cost < bestCost)
        {
            best = &candidate;
            bestCost = cost;
        }
    }
    return best != nullptr ? *best : Voicing {};
}
} // namespace

std::uint64_t renderSeed (std::size_t chordCount, std::size_t noteCount, std::uint64_t variationSeed) noexcept
{
    // All sums wrap in 32 bits; the result is read as a signed 32-bit value and sign-extended.
    const auto c = static_cast<std::uint32_t> (chordCount);
    const auto n = static_cast<std::uint32_t> (noteCount);
    // With 4 chords, 10 notes and seed 5 the sum is 124 + 659921 + 10 + 5 = 660060, whose top bit
    // is clear, so it is returned unchanged; seeds 5 and 2^31 + 5 give the same state.
    const auto s = static_cast<std::uint32_t> (variationSeed % (std::uint64_t { 1 } << 31));
    const std::uint32_t sum = 31u * c + 659921u + n + s;
    const std::uint64_t widened = sum;
    return (sum & 0x80000000u) != 0 ? (widened | 0xffffffff00000000ull) : widened;
}

void applyHumanize (VariantNote& note, RenderRandom& random, const HarmonySettings& settings, double tempoBpm)
{
    if (settings.humanizeTimingMs > 0)
    {
        const double t = settings.humanizeTimingMs;
        // u lies in [0, 1), so the offset is in [-t, t) ms, divided by the beat length in ms: t 20
        // at 120 bpm with u 0.75 moves the note 10 ms, or 0.02 beats, later.
        const double u = random.next() / 4294967296.0;
        note.start += (2.0 * u * t - t) / (60000.0 / usableTempo (tempoBpm));
    }

    if (settings.humanizeVelocityRange > 0)
    {
        const auto range = static_cast<std::uint64_t> (settings.humanizeVelocityRange);
        // Range 10 gives 21 equal slots, so velocity 92 ends in 82..102; the timing draw, when
        // enabled, comes first.
        const auto r = (static_cast<std::uint64_t> (random.next()) * (2 * range + 1)) >> 32;   // 0 .. 2 x range
        const auto velocity = static_cast<std::int64_t> (note.velocity) + static_cast<std::int64_t> (r)
                              - static_cast<std::int64_t> (range);
        note.velocity = static_cast<int> (std::clamp<std::int64_t> (velocity, 1, 127));
    }

    // The negated tests also replace a NaN start or length; timing jitter can push a note at beat
    // 0 below zero.
    if (! (note.start >= 0.0))
        note.start = 0.0;
    if (! (note.length >= 0.0625))
        note.length = 0.0625;
}

int bassPitchForChord (const ChordEvent& chord) noexcept
{
    // Bass pitch classes 0..16 pass unchanged; -3 gives 33, raised to 45, and 20 gives 56, lowered
    // to 44.
    const auto pitch = 36 + static_cast<std::int64_t> (chord.bass);
    if (pitch < 36)
        return static_cast<int> (36 + reduceInto12 (pitch - 36));
    if (pitch > 52)
        return static_cast<int> (52 - reduceInto12 (52 - pitch));
    return static_cast<int> (pitch);
}

void appendBlockChord (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                       const HarmonySettings& settings, RenderRandom& random, bool pad)
{
    const auto beatLengthMs = 60000.0 / usableTempo (variant.analysis.bpm);
    for (std::size_t i = 0; i < voicing.size(); ++i)
    {
        VariantNote note;
        note.pitch = voicing[i];
        // Each later voice is delayed by strumMs more: 15 ms at 120 bpm puts the third voice 0.06
        // beats late.
        note.start = chord.start + static_cast<double> (i) * settings.strumMs / beatLengthMs;
        note.length = (pad ? 0.98 : 0.92) * chord.length;
        note.velocity = pad ? 72 : 92;
        note.channel = chordChannel;
        appendChordNote (variant, note, settings, random, variant.chordNotes);
    }
}

void appendBrokenPiano (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                        const HarmonySettings& settings, RenderRandom& random)
{
    appendBassNote (variant, chord, settings, random);

    const auto end = chord.start + chord.length;
    for (std::size_t i = 0; i < voicing.size(); ++i)
    {
        const auto t = chord.start + 0.5 + 0.5 * static_cast<double> (i);
        // Tones starting at or after the chord end are dropped: a 2-beat chord with four tones
        // writes only the first three, at 0.5, 1.0 and 1.5.
        if (! (t < end))
            break;
        VariantNote note;
        note.pitch = voicing[i];
        note.start = t;
        note.length = std::min (0.45, end - t);
        note.velocity = 86;
        note.channel = chordChannel;
        appendChordNote (variant, note, settings, random, variant.chordNotes);
    }
}

void appendArpeggio (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                     const HarmonySettings& settings, RenderRandom& random)
{
    // An empty voicing has no last index, and an infinite length would keep the loop below from
    // ending.
    if (voicing.empty() || ! std::isfinite (chord.start) || ! std::isfinite (chord.length))
        return;

    const auto step = variant.analysis.bpm >= 110.0 ? 0.5 : 1.0;
    const auto end = chord.start + chord.length;
    const auto last = voicing.size() - 1;
    bool up = true;
    std::size_t d = 0;

    // Each start is computed from the chord start, so the walk always moves forward.
    for (std::int64_t m = 0;; ++m)
    {
        const auto t = chord.start + static_cast<double> (m) * step;
        // The tolerance keeps rounding error from adding a sliver note at the chord end.
        if (! (t < end - 0.001))
            break;

        VariantNote note;
        note.pitch = up ? voicing[d] : voicing[last - d];
        note.start = t;
        note.length = std::min (end - t, 0.95 * step);
        note.velocity = 84;
        note.channel = chordChannel;
        appendChordNote (variant, note, settings, random, variant.chordNotes);

        // The walk goes up and down the voicing, repeating each end tone at the turn: a b c gives
        // a b c c b a a b c and so on.
        if (d == last)
        {
            up = ! up;
            d = 0;
        }
        else
        {
            ++d;
        }
    }
}

void appendBassNote (HarmonyVariant& variant, const ChordEvent& chord, const HarmonySettings& settings,
                     RenderRandom& random)
{
    VariantNote note;
    note.pitch = bassPitchForChord (chord);
    note.start = chord.start;
    note.length = 0.95 * chord.length;
    note.velocity = 88;
    note.channel = bassChannel;
    appendChordNote (variant, note, settings, random, variant.bassNotes);
}

void renderChordPlan (HarmonyVariant& variant, const HarmonySettings& settings)
{
    // The lists are rebuilt from scratch, so a second call replaces the notes rather than adding
    // to them.
    variant.melodyNotes.clear();
    variant.chordNotes.clear();
    variant.bassNotes.clear();

    for (const auto& n : variant.analysis.notes)
        variant.melodyNotes.push_back ({ n.pitch, n.start, n.length, n.velocity, 1 });

    const auto& chords = variant.chords;
    // The seed depends only on these counts and the variation seed, so equal inputs give equal
    // notes.
    RenderRandom random (renderSeed (chords.size(), variant.analysis.notes.size(), settings.variationSeed));
    const auto style = RenderStyleFlags::fromStyle (settings.style);
    const RepeatedRunFinder runs (chords);

    // One voicing per chord rendered so far, and the cursor of a passage whose voicings are reused.
    std::vector<Voicing> memory;
    // There is one entry per chord, even for an empty voicing, so chord i is memory entry i and
    // run starts can index memory directly.
    memory.reserve (chords.size());
    int latestVoiced = -1;
    std::size_t runStart = 0, runOffset = 0, runRemaining = 0;

    for (std::size_t i = 0; i < chords.size(); ++i)
    {
        const auto& chord = chords[i];
        Voicing voicing;

        if (runRemaining > 0)
        {
            // The run's source ends before the chord that started the repeat, so these entries
            // already exist.
            voicing = memory[runStart + runOffset];
            ++runOffset;
            --runRemaining;
        }
        else if (const auto run = (i > 0 ? runs.find (static_cast<int> (i)) : std::nullopt))
        {
            runStart = static_cast<std::size_t> (run->start);
            voicing = memory[runStart];
            runOffset = 1;
            runRemaining = static_cast<std::size_t> (run->length - 1);
        }
        else
        {
            // Motion is measured from the last chord that produced notes, skipping chords with
            // empty voicings.
            const Voicing* previous = latestVoiced >= 0 ? &memory[(size_t) latestVoiced] : nullptr;
            voicing = cheapestVoicing (chord, settings.complexity, style, previous);
        }

        memory.push_back (voicing);
        if (voicing.empty())
            continue;
        latestVoiced = static_cast<int> (i);

        // Any pattern outside 0..4 writes no notes, which renderHarmonyPlan reports as a failure.
        switch (settings.outputPattern)
        {
            case 0: appendBlockChord (variant, chord, voicing, settings, random, false); break;
            case 1: appendBrokenPiano (variant, chord, voicing, settings, random); break;
            case 2: appendArpeggio (variant, chord, voicing, settings, random); break;
            case 3: appendBlockChord (variant, chord, voicing, settings, random, true); break;
            case 4:
                appendBlockChord (variant, chord, voicing, settings, random, false);
                appendBassNote (variant, chord, settings, random);
                break;
            default: break;
        }
    }
}

HarmonyVariant renderHarmonyPlan (const MelodyAnalysis& analysis, const std::vector<ChordEvent>& plan,
                                  const HarmonySettings& settings, const juce::String& sourceTag)
{
    HarmonyVariant variant;
    variant.analysis = analysis;
    variant.chords = plan;
    variant.source = sourceTag;
    variant.progressionText = joinChordSymbols (plan);

    if (plan.empty())
    {
        variant.error = "The harmony plan is empty.";
        return variant;
    }

    renderChordPlan (variant, settings);

    // Melody notes do not count; success needs a chord or bass note.
    if (! variant.chordNotes.empty() || ! variant.bassNotes.empty())
    {
        variant.ok = true;
    }
    else
    {
        variant.ok = false;
        variant.error = "No MIDI notes were generated for the harmony progression.";
    }
    return variant;
}

} // namespace corvato
