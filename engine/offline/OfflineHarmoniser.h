#pragma once

// Offline harmoniser: the rule-based road from an analysed melody to one rendered chord
// progression, needing no data bundle. It cuts the melody into slots and scores each slot's
// candidates (OfflineSlots.h), finds the best chord path with a beam search, optionally varies the
// result by a seeded score jitter and a seeded choice among the best distinct paths, and renders the
// chosen path (ChordRenderer.h) as a variant with the source tag "offline".
//
// The search shares path prefixes between beam entries (each entry points at its parent), so its
// cost grows linearly with the number of slots; path signatures are built only where paths are
// compared or checked against the avoided list.
//
// Units: starts and lengths in quarter-note beats; bars counted from 1 and beats in the bar from 1.0
// in the chord events.
//
// Threads: pure functions without state; called on the generation worker thread, without a cancel
// check (it runs to the end). Not for the audio thread (they allocate). Nothing throws: a melody
// that cannot be harmonised gives a variant with ok false and an error text.

#include "engine/core/HarmonyTypes.h"
#include "engine/offline/OfflineSlots.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace corvato
{

// One partial or complete chord path of the search.
struct FallbackPath
{
    double score = std::numeric_limits<double>::lowest();
    std::vector<int> choices;   // per slot from 0: index into that slot's candidate list
    juce::String signature;     // "C#I|G#V": symbol "#" roman per slot, joined with "|"
};

// Search sizes by complexity (0; 2; any other value).
int fallbackBeamWidth (const HarmonySettings& settings) noexcept;        // 36; 120; 72
int fallbackPathPoolSize (const HarmonySettings& settings) noexcept;     // 6; 14; 10
double fallbackJitterAmount (const HarmonySettings& settings) noexcept;  // 0.22; 0.72; 0.42

// 64-bit FNV-1a hash of the text's UTF-8 bytes.
std::uint64_t fnv1aHash (const juce::String& text) noexcept;

// The seeded score jitter of a candidate in a slot, within +-fallbackJitterAmount (less for tonic
// and dominant functions); 0 when the settings' variation seed is 0.
double fallbackJitter (const ChordCandidate& candidate, int slotIndex, const HarmonySettings& settings);

// Signature of a path: for each slot with a valid choice, its candidate's symbol, "#" and roman
// numeral; the parts joined with "|".
juce::String fallbackPathSignature (const std::vector<int>& choices,
                                    const std::vector<std::vector<ChordCandidate>>& candidateLists);

// Orders paths by score, greatest first. Paths of equal score keep their order.
void sortFallbackPaths (std::vector<FallbackPath>& paths);

// Picks from a final beam (best first, signatures filled): among its first 6, 10 or 14 distinct
// signatures, those not avoided (all of them when every one is avoided); the first of these for the
// seed 0 or a single path, else the one at seed mod their count. The default path for an empty beam.
FallbackPath pickFallbackPath (const std::vector<FallbackPath>& beam, const HarmonySettings& settings);

// One candidate per slot (with its slot score as weight) along the chosen path, or an empty list
// when there are no slots or a slot has no candidates.
std::vector<ChordCandidate> chooseFallbackPath (const std::vector<ChordSlot>& slots, const MelodyAnalysis& analysis,
                                                const HarmonySettings& settings);

// The offline road: slots, path and rendering. Without slots or a path the variant carries
// "No harmony path could be generated from the imported melody." with ok false.
HarmonyVariant generateOfflineFallback (const MelodyAnalysis& analysis, const HarmonySettings& settings);

} // namespace corvato
