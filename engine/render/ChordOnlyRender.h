#pragma once

// Chord-only rendering: the last step every native-engine variant passes before the processor
// installs it. The chords are snapped to a quarter-beat grid; then either
//  - the source-library road keeps the variant's own chord notes (snapped too) and renames every
//    chord that did not receive source-library notes from the notes that sound in it, or
//  - the chord-maker road voices the chords afresh with the chord renderer, after a guard against
//    implausibly dense chord plans.
// The source-library road is taken when the style is not "Pop" (trimmed, any case), the variant
// carries chord notes and at least one chord is tagged "source_library".
//
// Units: starts and lengths in quarter-note beats (grid step 0.25); bars from 1, beat in bar from
// 1.0 at the analysis' meter; pitches are MIDI notes.
//
// Threads: pure functions of their arguments; the generation worker thread, after the engine has
// answered. No cancel check. Failures are values: the result's ok flag and error text.

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato
{

// round (x / step) x step, halves away from zero.
double roundToStep (double x, double step) noexcept;

// A copy of the chords on the quarter-beat grid; starts never go backwards, lengths are at least
// a quarter beat, bar and beat in bar follow the analysis' meter.
std::vector<ChordEvent> quantizeChordEvents (const MelodyAnalysis& analysis, const std::vector<ChordEvent>& chords);

// Chords without pitch classes whose symbol parses take the symbol's tones, root and bass (and its
// function text when they have none). Other chords stay as they are.
void fillChordTonesFromSymbols (std::vector<ChordEvent>& chords);

// Notes on the quarter-beat grid: start at least 0, length at least a quarter beat, pitch 0..127.
void quantizeNotes (std::vector<VariantNote>& notes);

// The variant as the processor installs it (see the header comment); `analysis` is the one the
// variant was built from, `settings` those of the request.
HarmonyVariant renderChordOnlyVariant (const MelodyAnalysis& analysis, const HarmonyVariant& variant,
                                       const HarmonySettings& settings);

} // namespace corvato
