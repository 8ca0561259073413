#pragma once

// The generation settings the plug-in holds fixed, whatever a window, a restored state or a caller
// hands over: the processor pins them on every update and restore, and the style panel on what it
// shows and sends. Any thread: it touches only its argument.

#include "engine/core/HarmonyTypes.h"

namespace corvato
{

inline void pinGenerationSettings (HarmonySettings& s)
{
    s.mode = 1;                // "AccoMontage2"
    s.complexity = 1;          // "Medium"
    s.outputPattern = 3;       // "Pad chords"
    s.harmonicRhythm = 0;      // "Auto"
    s.key = autoKeyText;
    s.includeMelody = false;
    s.includeGeneratedChords = true;
    s.includeBass = true;
    s.separateTracks = true;
    s.humanizeVelocity = true;
    s.accoRenderMode = "Chord only";
    s.accoSegmentationPreset = "Auto (Repeat-aware)";
    s.accoOutputStyle = "Auto map";
    s.accoVariantCount = 4;
    s.humanizeVelocityRange = 12;
    s.strumMs = 0;
    s.humanizeTimingMs = 0;
}

} // namespace corvato
