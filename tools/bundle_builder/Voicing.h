#pragma once

// The builder's own voicing rules: each texture label turns a phrase's chords (8 slots a bar) into
// the voiced notes of one source-library piece. Every chord run (consecutive equal slots) gets one
// block of notes that starts at the run's first step and ends at its end, so the engine finds the
// notes of every chord at its onset. Notes stay between MIDI 36 and 74 (a root bass in the octave
// from C2, upper voices from E3 up), in the frame of C major or A minor.
//
// Units: steps are eighth notes from the phrase start; pitches MIDI notes; velocities 1..127.
//
// Threads: pure functions; the builder's single thread.

#include "tools/bundle_builder/Phrases.h"

namespace corvato::builder
{

enum class Texture
{
    standard,       // root bass and a close triad (or the chord's seventh chord), voice-led
    sus2,           // the third replaced by the scale's major second where it lies in the scale
    powerOctave,    // root bass doubled at the octave, then fifth and root above: no third
    powerChord,     // root bass with root and fifth an octave up
    classy,         // spread: root, fifth, tenth, then the seventh or the ninth
    seventh,        // root bass and a close four-note seventh chord (the tokens carry sevenths too)
    cluster         // root bass and a close cluster of root, second, third and fifth
};

// The texture's label text as the bundle writes it in `newLabel`.
juce::String textureLabel (Texture texture);

// One style pair the generation plans filter on, the chord-style label that goes with it, and the
// texture that voices it.
struct StylePair
{
    const char* newLabel;
    const char* progressionStyle;
    const char* chordStyle;
    Texture texture;
};

// The eight pairs, in the order the builder writes their variants.
const std::vector<StylePair>& stylePairs();

struct VoicedNote
{
    int startStep = 0;
    int endStep = 1;
    int pitch = 60;
    int velocity = 80;
};

// The chords a texture plays: the seventh texture turns triads into their diatonic seventh chords
// (seventhOf); every other texture keeps the slots.
std::vector<PhraseSlot> textureSlots (const std::vector<PhraseSlot>& slots, Texture texture, bool minor);

// Pitch classes above the bass that a texture sounds for one chord, as intervals above the root.
std::vector<int> textureIntervals (const PhraseSlot& chord, Texture texture);

// Voices the slots (already passed through textureSlots) with a texture; notes sorted by start step,
// then pitch; every note ends after it starts.
std::vector<VoicedNote> voicePhrase (const std::vector<PhraseSlot>& slots, Texture texture);

} // namespace corvato::builder
