/*
 * Prepares a generated harmony variant for installation. Its chord events are snapped to the
 * quarter-beat grid and given tones from their symbols, and then one of two roads makes the notes.
 * The source-library road keeps the variant's own chord and bass notes, snaps them, renames the
 * chords from them and takes the melody from the analysis. The chord-maker road renders the chords
 * afresh through renderHarmonyPlan and then restores the variant's plan texts. Failures come back
 * in the result's ok flag and error text.
 */
#include "engine/render/ChordOnlyRender.h"

#include "engine/render/ChordNaming.h"
#include "engine/render/ChordRenderer.h"
#include "engine/theory/ChordSymbols.h"
#include "engine/theory/MelodyAnalysis.h"

#include <algorithm>
#include <cmath>

namespace corvato
{
namespace
{
constexpr double gridStep = 0.25;
constexpr int melodyChannel = 1;

bool isPopStyle (const juce::String& style)
{
    return style.trim().equalsIgnoreCase ("Pop");
}

bool hasSourceLibraryChord (const std::vector<ChordEvent>& chords)
{
    return std::any_of (chords.begin(), chords.end(), [] (const ChordEvent& c) { return c.tag == "source_library"; });
}

std::vector<VariantNote> melodyAsVariantNotes (const MelodyAnalysis& analysis)
{
    std::vector<VariantNote> notes;
    notes.reserve (analysis.notes.size());
    for (const auto& n : analysis.notes)
        notes.push_back ({ n.pitch, n.start, n.length, n.velocity, melodyChannel });
    return notes;
}

HarmonyVariant renderSourceLibraryRoad (const MelodyAnalysis& analysis, const HarmonyVariant& variant,
                                        std::vector<ChordEvent> chords)
{
    // Starting from a copy keeps the variant's texts, render mode and existing chord and bass
    // notes.
    HarmonyVariant result = variant;
    result.analysis = analysis;
    result.chords = std::move (chords);
    result.progressionText = joinChordSymbols (result.chords);
    result.source = "accomontage2_source_library";
    result.melodyNotes = melodyAsVariantNotes (analysis);

    quantizeNotes (result.chordNotes);
    quantizeNotes (result.bassNotes);

    if (! result.chords.empty() && ! result.chordNotes.empty())
        renameChordsFromNotes (result.chords, result.chordNotes);
    result.progressionText = joinChordSymbols (result.chords);

    if (! result.chordNotes.empty() || ! result.bassNotes.empty())
    {
        result.ok = true;
    }
    else
    {
        result.ok = false;
        result.error = "Source-library chord rendering produced no MIDI notes.";
    }
    return result;
}

void copyPlanTexts (HarmonyVariant& target, const HarmonyVariant& from)
{
    target.name = from.name;
    target.summary = from.summary;
    target.detailA = from.detailA;
    target.detailB = from.detailB;
    target.renderMode = "Chord only";
    target.source = "accomontage2_chord_maker";
}

HarmonyVariant renderChordMakerRoad (const MelodyAnalysis& analysis, const HarmonyVariant& variant,
                                     std::vector<ChordEvent> chords, const HarmonySettings& settings)
{
    // The cap is 16 chords per bar and never below 64: 8 bars allow 128 chords, while 2 bars or a
    // negative bar count allow 64.
    const auto limit = static_cast<size_t> (std::max (64, 16 * std::max (analysis.bars, 0)));
    if (chords.size() > limit)
    {
        HarmonyVariant dense;
        dense.analysis = analysis;
        dense.ok = false;
        copyPlanTexts (dense, variant);
        dense.chords = std::move (chords);
        dense.progressionText = joinChordSymbols (dense.chords);
        dense.error = "Acco produced an implausibly dense chord plan for rendering.";
        return dense;
    }

    // renderHarmonyPlan copies the plan, so the chords can be moved into the result only
    // afterwards, and copyPlanTexts then overrides the source tag it set.
    auto result = renderHarmonyPlan (analysis, chords, settings, "accomontage2");
    result.chords = std::move (chords);
    result.progressionText = joinChordSymbols (result.chords);
    copyPlanTexts (result, variant);
    // Renderer starts, including strum and timing jitter, are snapped back to the grid, so offsets
    // under an eighth of a beat vanish, while velocity variation stays.
    quantizeNotes (result.chordNotes);
    quantizeNotes (result.bassNotes);
    return result;
}
} // namespace

double roundToStep (double x, double step) noexcept
{
    return std::round (x / step) * step;
}

std::vector<ChordEvent> quantizeChordEvents (const MelodyAnalysis& analysis, const std::vector<ChordEvent>& chords)
{
    auto out = chords;
    const double barLen = barLengthBeats (analysis.numerator, analysis.denominator);
    double prev = -1000.0;
    for (auto& c : out)
    {
        double start = std::max (roundToStep (c.start, gridStep), 0.0);
        // A chord that snaps before its predecessor takes the predecessor's start: 2.3 then 2.1
        // both become 2.25.
        if (prev > start)
            start = prev;
        // The end uses the snapped start plus the raw length: start 4.1 and length 1.9 in a 4-beat
        // bar give start 4.0, end 6.0, length 2.0, bar 2 and beat 1.0.
        const double end = roundToStep (start + c.length, gridStep);
        c.start = start;
        c.length = std::max (std::max (end, start + gridStep) - start, gridStep);
        c.bar = static_cast<int> (std::floor (start / barLen)) + 1;
        c.beatInBar = std::fmod (start, barLen) + 1.0;
        prev = start;
    }
    return out;
}

void fillChordTonesFromSymbols (std::vector<ChordEvent>& chords)
{
    for (auto& c : chords)
    {
        // Explicit tones win over the symbol; a chord whose symbol does not parse stays toneless
        // and gets no voicing on the chord-maker road.
        if (! c.pitchClasses.empty())
            continue;
        const auto candidate = chordCandidateFromSymbol (c.symbol, c.function);
        if (! candidate)
            continue;
        c.pitchClasses = candidate->pitchClasses;
        c.root = candidate->root;
        c.bass = candidate->bass;
        if (c.function.isEmpty())
            c.function = candidate->function;
    }
}

void quantizeNotes (std::vector<VariantNote>& notes)
{
    for (auto& n : notes)
    {
        const double a = roundToStep (n.start, gridStep);
        // Unlike chord events, the end comes from the raw start: start 1.1 and length 0.05 give
        // start 1.0, end 1.25 and length 0.25.
        const double end = roundToStep (n.start + n.length, gridStep);
        // A note starting before 0 keeps its snapped end: start -0.3 and length 1 give start 0 and
        // length 0.75.
        n.start = std::max (a, 0.0);
        n.length = std::max (std::max (end, a + gridStep) - n.start, gridStep);
        n.pitch = std::clamp (n.pitch, 0, 127);
    }
}

HarmonyVariant renderChordOnlyVariant (const MelodyAnalysis& analysis, const HarmonyVariant& variant,
                                       const HarmonySettings& settings)
{
    // Snapped lengths let the renderer's repeat detection, which compares lengths within 0.001,
    // match repeated chords; tones are filled next because voicing needs pitch classes.
    auto chords = quantizeChordEvents (analysis, variant.chords);
    fillChordTonesFromSymbols (chords);

    const bool sourceLibraryRoad = ! isPopStyle (settings.style)
                                   && ! variant.chordNotes.empty()
                                   && hasSourceLibraryChord (chords);
    if (sourceLibraryRoad)
        return renderSourceLibraryRoad (analysis, variant, std::move (chords));
    return renderChordMakerRoad (analysis, variant, std::move (chords), settings);
}

} // namespace corvato
