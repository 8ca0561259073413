#pragma once

// The one door through which the plug-in processor reaches the chord-progression engine.
// AccoMontage2Client::generate hands one request to the native engine and returns its answer
// unchanged:
//  - success: ok, empty error, status "Chord only | variants: <kept>/<target>", one to four
//    variants in plan order (chords, plus source-library chord notes for styles other than "Pop");
//    the caller renders their notes with renderChordOnlyVariant (ChordOnlyRender.h);
//  - failure: not ok, the reason in `error` (the bundle loader's text, or "Native Acco could not
//    produce any usable variant." with the plans' failures), empty status, no variants.
//
// Units: beats for times; the variant count is the settings' accoVariantCount clamped to 1..4.
//
// Threads: the generation worker thread only (the first call loads the bundle, which takes a
// while). No state; the bundle cache is process-wide. The cancel check (an empty one counts as not
// cancelled) is handed to the engine, which asks it between plans and phrase forms and inside
// every step whose work grows with the melody. Nothing is caught here: an exception from below
// (memory) reaches the caller.

#include "engine/core/CancelCheck.h"
#include "engine/render/ChordOnlyRender.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/native/NativeEngine.h"

namespace corvato
{

class AccoMontage2Client
{
public:
    AccoMontage2Client() = delete;

    // One request on the process-wide bundle.
    static AccoGenerationResult generate (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                          const HarmonySettings& settings, CancelCheck cancel);

    // The same request on the bundle `bundleSource` answers (for tools and tests with their own
    // AccoBundleCache).
    static AccoGenerationResult generate (const AccoBundleSource& bundleSource, const ImportedMelody& melody,
                                          const MelodyAnalysis& analysis, const HarmonySettings& settings,
                                          CancelCheck cancel);
};

} // namespace corvato
