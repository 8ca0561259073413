#pragma once

// The harmony records that every part of Cantivo exchanges: settings, a loaded melody, its analysis,
// chord progressions, palette entries, generated variants and the engine's answer to one request.
//
// Units: times and lengths are quarter-note beats (double); pitch classes are 0..11 with C = 0;
// MIDI pitches 0..127; velocities 1..127.
//
// Threads: the records carry no synchronisation. Each copy belongs to one thread at a time (the
// processor's copies under its lock, the job's copies on the worker thread, the editor's on the
// message thread); records cross threads only by being copied or moved. Every function here is pure
// and may be called from any thread except the audio thread (they allocate).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace corvato
{

// Settings text for "detect the key from the melody".
inline constexpr const char* autoKeyText = "Auto (Detected)";

struct HarmonySettings
{
    int mode = 1;                                  // see modeLabel
    juce::String style { "Pop" };                  // free text, tested by lower-cased substrings
    int complexity = 1;                            // see complexityLabel
    int outputPattern = 0;                         // see outputPatternLabel
    int harmonicRhythm = 0;                        // see harmonicRhythmLabel
    juce::String key { autoKeyText };              // "Auto (Detected)" or "<tonic> <mode>"
    double manualBpm = 120.0;                      // used when neither host nor file gives a tempo
    bool includeMelody = false;
    bool includeGeneratedChords = true;
    bool includeBass = true;
    bool separateTracks = true;
    int humanizeTimingMs = 0;                      // 0 = off
    int humanizeVelocityRange = 0;                 // 0 = off
    bool humanizeVelocity = false;                 // saved with the state; the renderer reads the ranges
    int strumMs = 12;                              // delay between successive notes of a block chord
    juce::String accoSegmentationPreset { "Auto (Repeat-aware)" };
    juce::String accoOutputStyle { "Auto map" };
    juce::String accoRenderMode { "Chord only" };
    int accoVariantCount = 4;                      // clamped to 1..4 by the engine
    juce::String structuredRenderMode { "Chord only" };
    float pianoReverbMix = 0.22f;
    std::uint64_t variationSeed = 0;               // 0 = no jitter, best offline path
    juce::StringArray avoidedPathSignatures;
    bool captureArmed = false;
};

// Label texts of the enumerated settings, as the plug-in state stores them. A value outside the
// listed numbers gets the default row's label.
juce::String modeLabel (int mode);                      // "Offline", "AccoMontage2", ...
juce::String complexityLabel (int complexity);          // "Simple", "Medium", "Rich"
juce::String outputPatternLabel (int outputPattern);    // "Block chords", ... "Bass + chords"
juce::String harmonicRhythmLabel (int harmonicRhythm);  // "Auto", "1 chord / bar", ...

struct MelodyNote
{
    int pitch = 60;          // MIDI pitch
    double start = 0.0;      // beats from the start of the melody
    double length = 0.0;     // beats
    int velocity = 100;      // 1..127
    int bar = 0;             // from 0: floor (start / bar length)
    double beatInBar = 1.0;  // from 1.0
};

struct ImportedMelody
{
    bool loaded = false;
    juce::String error;
    juce::File file;
    juce::String name;                 // file name, or "Captured MIDI Input"
    int trackCount = 0;
    int chosenTrack = -1;              // -1 none
    double bpm = 120.0;
    juce::String tempoSource { "manual" };   // "midi_file" or "manual"
    int numerator = 4;
    int denominator = 4;
    int ticksPerQuarter = 960;
    std::vector<MelodyNote> notes;     // in start order
    int bars = 0;
    double lengthBeats = 0.0;
};

struct KeyEstimate
{
    juce::String tonic { "C" };
    juce::String mode { "major" };     // "major"/"minor" when detected; the settings' text when chosen
    double confidence = 0.0;           // 0..0.99 detected, 1.0 chosen
};

struct MelodyAnalysis
{
    double bpm = 120.0;
    juce::String tempoSource { "manual" };   // "manual", "host" or "midi_file"
    int numerator = 4;
    int denominator = 4;
    KeyEstimate key;
    juce::String keyOverride;          // the settings' key unless empty or "Auto (Detected)"
    std::vector<MelodyNote> notes;     // with bar and beatInBar set
    int bars = 0;                      // at least 1 once built
    double lengthBeats = 0.0;
    juce::String style { "Pop" };
    int complexity = 1;
    int outputPattern = 0;
    int harmonicRhythm = 0;
};

struct ChordEvent
{
    int bar = 1;                       // from 1
    double beatInBar = 1.0;            // from 1.0
    double start = 0.0;                // beats
    double length = 0.0;               // beats
    juce::String symbol;               // "Am7", "F/G", "N.C."
    juce::String roman;                // "vi", "bVII"; may be empty
    juce::String function;             // "tonic", "dominant_color", ...
    juce::String tag;                  // voicing tag, "source_library" or "progression_plan"
    std::vector<int> pitchClasses;     // 0..11; may be empty
    int root = 0;                      // pitch class
    int bass = 0;                      // pitch class; equals root unless a slash bass is given
    double score = 0.0;
};

struct ChordCandidate
{
    juce::String symbol;
    std::vector<int> pitchClasses;     // in the order their intervals were listed
    juce::String function;
    juce::String roman;                // empty for a parsed symbol
    juce::String voicing;              // "open", "wide", "balanced" or "smooth"
    double weight = 0.0;               // 0.0 for a parsed symbol
    int root = 0;
    int bass = 0;
};

struct VariantNote
{
    int pitch = 60;
    double start = 0.0;                // beats
    double length = 0.0;               // beats
    int velocity = 100;
    int channel = 2;                   // 1 melody, 2 chords, 3 bass
};

struct NoteTrack
{
    juce::String name;
    int program = 0;
    int channel = 1;
    std::vector<VariantNote> notes;
};

struct HarmonyVariant
{
    bool ok = false;
    juce::String error;
    juce::String source { "offline" };
    juce::String name { "Main" };
    juce::String summary;
    juce::String detailA;              // Acco style of the plan that produced it
    juce::String detailB;              // phrase-form pattern used
    juce::String renderMode;
    MelodyAnalysis analysis;
    std::vector<ChordEvent> chords;
    std::vector<VariantNote> melodyNotes;
    std::vector<VariantNote> chordNotes;
    std::vector<VariantNote> bassNotes;
    std::vector<NoteTrack> extraTracks;
    juce::String progressionText;      // joinChordSymbols (chords)
};

struct AccoGenerationResult
{
    bool ok = false;
    juce::String error;
    juce::String status;
    std::vector<HarmonyVariant> variants;
};

// The chord symbols in list order joined with " | "; empty for an empty list.
juce::String joinChordSymbols (const std::vector<ChordEvent>& chords);

} // namespace corvato
