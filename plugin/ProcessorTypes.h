#pragma once

// Records the processor hands between its threads and to the editor: the host transport as one
// value, the editor's snapshot, a finished generation request parked for the message thread, and
// one captured MIDI event.
//
// Units: tempo in quarter notes per minute; positions and times in quarter-note beats.
//
// Threads: plain values without synchronisation, copied or moved between threads (see the
// processor's header for who fills each one).

#include "engine/core/HarmonyTypes.h"

#include <cstdint>
#include <vector>

namespace corvato
{

// The host transport of one block. A field is meaningful only when its flag is set.
struct HostTransportSnapshot
{
    double bpm = 0.0;
    bool hasBpm = false;
    int numerator = 0;
    int denominator = 0;
    bool hasTimeSignature = false;
    double ppqPosition = -1.0;          // position of the block's first sample, quarter notes
    bool hasPpqPosition = false;
    bool isPlaying = false;
};

// Everything the editor shows, copied under the processor's lock in one piece.
struct UiSnapshot
{
    bool melodyLoaded = false;
    bool hasResult = false;
    bool generating = false;
    juce::String loadedText;            // "Loaded: <name>", "Loaded: none", ...
    juce::String statusText;
    juce::StringArray variantLabels;    // "MIDI-1", "MIDI-2", ...
    int selectedVariant = -1;           // -1 none
    std::vector<ChordEvent> chords;     // the current result's chords
    int currentChordIndex = -1;         // -1 none; may lie outside `chords` for a moment
    bool captureArmed = false;
    HarmonySettings settings;
};

// A finished generation request waiting for the message thread to install it.
struct PendingCompletion
{
    std::uint64_t requestId = 0;
    std::vector<HarmonyVariant> variants;
    MelodyAnalysis analysis;
    juce::String summary;               // the status to show; empty for a plain success
};

// One slot of the capture ring.
struct CapturedMidiEvent
{
    bool isNoteOn = false;
    int note = 60;                      // 0..127
    int velocity = 100;                 // 1..127
    int channel = 1;                    // 1..16
    double time = 0.0;                  // beats since the take's first event
};

} // namespace corvato
