#pragma once

// The sampler preset reader: the piano's envelope, its reverb mix and its sample zones come from one
// XML document (root element "VestarelSampler") that travels inside the plug-in as an embedded
// resource. Only a small part of that document is read:
// - knobs ("labeled-knob" elements anywhere below the root) whose "binding" child names a setting
//   ("ENV_ATTACK", "ENV_DECAY", "ENV_SUSTAIN", "ENV_RELEASE", "FX_MIX") and whose "value" holds it;
// - the zones: "sample" elements inside "group" elements of the root's first "groups" child.
// Element names are compared without regard to letter case; attribute names and binding parameter
// texts exactly. Everything else in the document is ignored.
//
// Units: envelope times in seconds, sustain level and reverb mix as proportions 0..1, notes and
// velocities as MIDI numbers (not clamped here; the piano clamps the velocities).
//
// Threads: pure functions without state; called once while the piano is constructed, on the thread
// that constructs the processor. Never from the audio thread (they allocate).
//
// Bad values never fail: an unreadable number becomes 0 and then follows the rules below.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace corvato
{

// File name of the preset among the embedded resources.
inline constexpr const char* pianoPresetFileName = "steinway_piano_preset.vtpreset";

// One "sample" element of the preset.
struct SampleZone
{
    juce::String path;      // sample file path; the piano uses only its last path component
    int loNote = 0;         // lowest MIDI note of the zone
    int hiNote = 127;       // highest MIDI note of the zone
    int rootNote = 60;      // the note at which the sample plays unpitched
    int loVel = 0;          // lowest velocity of the zone
    int hiVel = 127;        // highest velocity of the zone
};

// What the piano takes from the preset, with the values used when no knob carries a binding.
struct SamplerPresetValues
{
    float envAttack = 0.0f;    // seconds, "ENV_ATTACK"
    float envDecay = 0.6f;     // seconds, "ENV_DECAY"
    float envSustain = 1.0f;   // level 0..1, "ENV_SUSTAIN"
    float envRelease = 1.0f;   // seconds, "ENV_RELEASE"
    float reverbMix = 0.22f;   // wet proportion 0..1, "FX_MIX"
    std::vector<SampleZone> zones;   // in document order
};

// The outcome of reading one preset document.
struct SamplerPresetReadResult
{
    bool ok = false;              // true when at least one zone was read
    bool valuesRead = false;      // the five bound settings were read (the root element was accepted)
    juce::String error;           // one of the texts below when ok is false
    SamplerPresetValues values;   // the settings as read; zones empty unless ok
};

// Failure texts of the reader (the piano keeps them as its status).
inline constexpr const char* presetMissingText = "Steinway preset resource is missing from the bundled data.";
inline constexpr const char* presetUnparsableText = "Steinway preset XML could not be parsed.";
inline constexpr const char* presetNoZonesText = "No Steinway sample zones were found in the preset.";

// Reads a preset from its bytes (UTF-8 XML). No data or a size of 0 gives presetMissingText; XML
// that does not parse or has another root element presetUnparsableText; no zone presetNoZonesText
// (with the five settings as read).
SamplerPresetReadResult readSamplerPreset (const void* data, std::size_t numBytes);

// The "value" text of the first knob in document order (depth-first from root) that has a "binding"
// child whose "parameter" equals parameter exactly; a matching knob without a "value" attribute gives
// defaultText, one whose value is empty is passed over. No match gives defaultText.
juce::String getTextForBinding (const juce::XmlElement& root,
                                const juce::String& parameter,
                                const juce::String& defaultText);

// The text's number (read as the framework reads a double) in single precision; fallback when that
// is not finite; 0 when it is negative; at most 1.
float parseUnitFloat (const juce::String& text, float fallback);

// The text's number when it is above 0 and finite, else fallback.
double parsePositiveDouble (const juce::String& text, double fallback);

// The leading decimal integer of a text: leading blanks and a sign allowed, reading stops at the
// first other character, 0 when there is no number; values beyond the 32-bit range saturate.
int parseLeadingInteger (const juce::String& text) noexcept;

// One zone from a "sample" element: absent attributes take the SampleZone defaults.
SampleZone readSampleZone (const juce::XmlElement& sample);

} // namespace corvato
