#pragma once

// The chord vocabulary that the progression draw and the bundle builder share, so that the lists the
// builder offers and the choices the engine makes rest on one reading of a chord list:
//   - when two chords are the same chord to a listener choosing between variants: the same root and
//     the same triad (major, minor, diminished, augmented or suspended); a seventh, an added tone or
//     a slash bass does not make a chord different. One reading for the bundle's chord tokens and
//     the builder's slots (before they become chords) and one for finished chords (the variants the
//     user meets), so the engine and the quality tool judge difference alike;
//   - the tones of each of the bundle's chord qualities;
//   - the share of slots on which two chord lists differ, and the share that makes them two
//     progressions;
//   - a chord list's fit to a melody: how much of the melody sounds on the tones of its chords.
//
// Units: pitch classes 0..11; slots are eighth notes (8 a bar), melody cells sixteenth notes (two a
// slot); chord times in beats, compared every quarter beat.
//
// Threads: pure functions; any thread but the audio thread (the token reading allocates).

#include "engine/core/HarmonyTypes.h"

#include <cstdint>
#include <vector>

namespace corvato
{

enum class TriadClass : std::uint8_t
{
    none,         // no chord, or tones that make no triad
    major,
    minor,
    diminished,
    augmented,
    suspended
};

struct ChordIdentity
{
    int root = 0;                    // 0..11; 0 when `triad` is none
    TriadClass triad = TriadClass::none;

    bool operator== (const ChordIdentity& other) const noexcept { return root == other.root && triad == other.triad; }
    bool operator!= (const ChordIdentity& other) const noexcept { return ! (*this == other); }
};

// Two chord lists are two progressions when they differ (root or triad) in at least this share of
// their slots: the draw's later plans and the builder's fill ask it alike.
inline constexpr double distinctSlotShare = 0.25;

// A quality number of the bundle's tokens (ChordTokens.h), clamped into 0..10, as a triad.
TriadClass triadOfQuality (int quality) noexcept;

// The chord tones of a quality number (clamped into 0..10) above its root, as a 12-bit mask with bit
// i for the interval of i half steps.
std::uint16_t qualityToneMask (int quality) noexcept;

// The chord tones of a quality on a root (any integer, taken mod 12), as a 12-bit pitch-class mask
// with bit p for pitch class p.
std::uint16_t chordToneMask (int root, int quality) noexcept;

// A bundle token "ROOT QUALITY" (lenient reading, as the engine's): the root "N", an unknown root or
// an empty token give no chord.
ChordIdentity identityOfToken (const juce::String& token);

// A finished chord, from its root and its tones: a major or minor third with a fifth (perfect, or
// diminished / augmented for those triads), else a fourth or second with a fifth and no third, else a
// bare third. A chord without tones is no chord.
ChordIdentity identityOfChord (const ChordEvent& chord);

// The share of slots in which two slot lists (one identity per eighth note) differ, over the longer
// list's slots (a slot only one list has differs); 0 for two empty lists.
double differentSlotShare (const std::vector<ChordIdentity>& a, const std::vector<ChordIdentity>& b);

// The same over two runs of slots, so that a caller can hold a stretch of a longer list against
// another without copying it.
double differentSlotShare (const ChordIdentity* a, size_t aCount, const ChordIdentity* b, size_t bCount) noexcept;

// How much of a melody sounds on chord tones: the sounding cells, and those on a tone of the chord
// of their slot.
struct ChordToneCount
{
    int sounding = 0;
    int onTone = 0;
};

// A melody's cells (sixteenth notes, each a pitch class 0..11 or negative for silence) against a
// chord list's slots (eighth notes, each the 12-bit pitch-class mask of its chord's tones, 0 for no
// chord), the first two cells on the first slot and so on; cells past the last slot do not count.
// The pitch classes of both are taken in the same frame (above one tonic).
ChordToneCount countMelodyOnChordTones (const int* cells, size_t cellCount, const std::uint16_t* slotTones,
                                        size_t slotCount) noexcept;

// The share of the time from 0 to `lengthBeats` on which two chord lists sound different chords,
// looked at in the middle of every quarter beat (where neither sounds a chord they agree). At each
// moment a list sounds the chord that started last, while it lasts. 0 for a length under a quarter
// beat.
double differentChordShare (const std::vector<ChordEvent>& a, const std::vector<ChordEvent>& b, double lengthBeats);

} // namespace corvato
