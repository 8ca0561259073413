#pragma once

// Chord rendering: turns a chord plan into the notes of a HarmonyVariant (the melody copied from the
// analysis on channel 1, chord notes on channel 2, bass notes on channel 3). Each chord is voiced in
// the middle register with smooth motion from the previous voicing (a repeated passage reuses the
// voicings of its first occurrence) and written in the settings' output pattern: block chords,
// broken piano, arpeggio, pad chords or bass plus chords. Timing and velocity are humanised by a
// seeded 48-bit linear congruential generator, so the same plan and settings give the same notes.
//
// Units: starts and lengths in quarter-note beats; tempo in beats per minute; strum and timing
// humanisation in milliseconds; velocities 1..127; pitches are MIDI notes.
//
// Threads: pure functions of their arguments; called on the generation worker thread. Not for the
// audio thread (they allocate). Failures are values: the variant's ok flag and error text.

#include "engine/render/ChordVoicing.h"
#include "engine/core/HarmonyTypes.h"

#include <cstdint>
#include <vector>

namespace corvato
{

// 48-bit linear congruential generator: state = (state x 25214903917 + 11) mod 2^48; each step
// yields bits 16..47 of the new state as a 32-bit output.
class RenderRandom
{
public:
    explicit RenderRandom (std::uint64_t initialState) noexcept : state (initialState & mask) {}

    std::uint32_t next() noexcept
    {
        state = (state * multiplier + increment) & mask;
        return static_cast<std::uint32_t> (state >> 16);
    }

    std::uint64_t getState() const noexcept { return state; }

private:
    static constexpr std::uint64_t multiplier = 25214903917ull;
    static constexpr std::uint64_t increment = 11ull;
    static constexpr std::uint64_t mask = (std::uint64_t { 1 } << 48) - 1;
    std::uint64_t state;
};

// Initial generator state for a plan: 31 x chordCount + 659921 + noteCount + (seed mod 2^31) in
// wrapping 32-bit signed arithmetic, sign-extended to 64 bits.
std::uint64_t renderSeed (std::size_t chordCount, std::size_t noteCount, std::uint64_t variationSeed) noexcept;

// Timing (+-humanizeTimingMs) and velocity (+-humanizeVelocityRange) variation of one note, each
// stepping the generator only when its range is above 0; then start >= 0 and length >= 1/16 beat.
void applyHumanize (VariantNote& note, RenderRandom& random, const HarmonySettings& settings, double tempoBpm);

// Bass pitch of a chord: 36 + its bass pitch class, brought by octaves into 36..52.
int bassPitchForChord (const ChordEvent& chord) noexcept;

// Note writers for one voiced chord, appending to the variant's chord or bass notes.
void appendBlockChord (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                       const HarmonySettings& settings, RenderRandom& random, bool pad);
void appendBrokenPiano (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                        const HarmonySettings& settings, RenderRandom& random);
void appendArpeggio (HarmonyVariant& variant, const ChordEvent& chord, const Voicing& voicing,
                     const HarmonySettings& settings, RenderRandom& random);
void appendBassNote (HarmonyVariant& variant, const ChordEvent& chord, const HarmonySettings& settings,
                     RenderRandom& random);

// Replaces the variant's melody, chord and bass notes with those rendered from its analysis and
// chords. Does not touch ok, error or the chords.
void renderChordPlan (HarmonyVariant& variant, const HarmonySettings& settings);

// A new variant with the analysis, the plan, the source tag and the progression text, rendered.
// An empty plan gives ok false and "The harmony plan is empty."; a plan that renders no chord or
// bass note gives ok false and "No MIDI notes were generated for the harmony progression.".
HarmonyVariant renderHarmonyPlan (const MelodyAnalysis& analysis, const std::vector<ChordEvent>& plan,
                                  const HarmonySettings& settings, const juce::String& sourceTag);

} // namespace corvato
