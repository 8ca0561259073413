#pragma once

// Source-library notes: for harmony styles other than "Pop" the native engine voices its chords
// from the notes of the pieces its progression variants were taken from. The notes of the path's
// variants, moved into the target key, are laid end to end as one timeline (each variant covering
// its own bars only); every chord takes the distinct pitches that start at its onset (or, failing
// that, sound inside it), moved by whole octaves close to the chord before, as one block at the
// chord's start. Chords that received notes are then tagged "source_library".
//
// Units: source steps are eighth notes (0.5 beat) from the start of the source phrase; every
// variant bar lasts four beats; starts and lengths in beats from the start of the path; pitches
// are MIDI notes; velocities 1..127.
//
// Threads: the generation worker thread. The bundle is read without a lock (it is immutable); the
// cancel check is called before each variant of the path and before each chord.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/native/ProgressionPath.h"

#include <utility>
#include <vector>

namespace corvato
{

inline constexpr double beatsPerSourceStep = 0.5;
inline constexpr double shortestSourceNote = 0.0625;

// The chord notes of a path, or the raw (sorted, re-registered) timeline when no chord finds a note;
// empty when cancelled, when a variant is null or names no source entry, or when an entry's note
// range runs past the bundle's note list.
std::vector<VariantNote> buildSourceLibraryNotes (const AccoBundle& bundle, const ProgressionPath& path,
                                                  const std::vector<ChordEvent>& chords,
                                                  const juce::String& targetTonic, bool minor,
                                                  CancelCheck cancel);

// Tags "source_library" on every chord with a note starting in its onset window; nothing when
// either list is empty.
void tagSourceLibraryChords (std::vector<ChordEvent>& chords, const std::vector<VariantNote>& notes);

// Semitones from C (major) or A (minor) up to the tonic, 0..11.
int keyTransposition (const juce::String& tonic, bool minor);

// v / 128 x 60 + 30, rounded to nearest with halves to even, limited to 1..127.
int compressVelocity (int velocity);

// Cost of moving the notes by `shift` semitones, given the previous chord's pitches: register
// limits, the distance moved and the distance from the previous chord. The largest finite double
// for no notes.
double registerShiftCost (const std::vector<int>& previousPitches, const std::vector<VariantNote>& notes, int shift);

// The onset window of a chord at `start` with `length`: max (start - 0.0625, 0) to
// start + max (min (0.35 x length, 0.75), 0.2), both ends included.
std::pair<double, double> sourceOnsetWindow (double start, double length) noexcept;

// By start (starts within 1e-6 count as equal), then pitch.
void sortSourceNotesByStart (std::vector<VariantNote>& notes);

// By pitch, then start (within 1e-6 equal), then velocity.
void sortSourceNotesByPitch (std::vector<VariantNote>& notes);

} // namespace corvato
