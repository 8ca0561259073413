#pragma once

// Phrase forms: how the native engine cuts a melody into phrases. A form is a pattern text of
// section letters and phrase lengths in bars ("A8B8", "A4B4A4B4") over the melody's length in bars
// of four beats, rounded up to a multiple of four. The letters mark repeated (equal letters) or
// alternating blocks and enter the seed of the progression draw; only the digits decide where
// phrases start.
//
// Phrase-form names: "Auto (Repeat-aware)", "A8 blocks", "A4 blocks", "Alternating A/B",
// "Single section", "Through-composed 4"; any other text counts as "Auto (Repeat-aware)".
//
// Units: bars of four beats whatever the melody's meter (the grid, the matching and the chord walk
// all use them); bar starts count from 1.
//
// Work grows with the bar count: pattern texts are built in time linear in their length, and every
// loop over bars or pieces asks the cancel check (an empty one counts as not cancelled) once per
// step. A cancelled call returns at once with an empty result: no entries, an entry without pattern
// and with 0 bars, or no bar starts.
//
// Threads: pure functions; the generation worker thread (they allocate).

#include "engine/core/CancelCheck.h"
#include "engine/core/HarmonyTypes.h"
#include "engine/native/PhraseGrid.h"

#include <optional>
#include <vector>

namespace corvato
{

struct PhraseFormEntry
{
    juce::String pattern;   // pieces of a section letter and a length in bars: "A8B8"
    int bars = 0;           // the bar count the pattern covers (a multiple of four, at least 4)
};

// The melody's length in bars of four beats: ceil (lengthBeats / 4), at least 1. An analysis
// without a usable length (not finite, or 0 and below) counts its bars at the analysis's meter.
int fourBeatBarCount (const MelodyAnalysis& analysis) noexcept;

// max (4, 4 x ceil (max (n, 1) / 4)); never above the largest multiple of four of an int.
int roundUpToFourBars (int bars) noexcept;

// The forms a plan tries for a form name, duplicates dropped, rotated to start at the plan index.
// Covers fourBeatBarCount (analysis) bars; repeat-aware forms read the melody's notes relative to
// the analysis's tonic.
std::vector<PhraseFormEntry> segmentPhraseForm (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                const juce::String& formName, int planIndex,
                                                const CancelCheck& cancel = {});

// The 8-bar and 4-bar repeat-aware forms (when valid), then the eight-bar blocks and the 4-bar
// blocks, duplicates dropped.
std::vector<PhraseFormEntry> segmentRepeatAware (const ImportedMelody& melody, const juce::String& tonicName, int bars,
                                                 const CancelCheck& cancel = {});

// Blocks of `blockBars` bars lettered by similarity (a block at least 0.92 similar to the first
// block of a letter takes that letter). None when the rounded bar count is not a multiple of
// `blockBars` or is smaller, or when `blockBars` is below 1.
std::optional<PhraseFormEntry> repeatAwareForm (const ImportedMelody& melody, const juce::String& tonicName,
                                                int bars, int blockBars, const CancelCheck& cancel = {});

// (0.2 x cells alike in being rest or note + 0.8 x equal cells) / cell count; 0 for lists of
// different lengths or empty ones.
double blockSimilarity (const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b);

// Pieces of `blockBars` bars while that many remain, else a 4-bar piece; letters A, B, A, B when
// alternating, else A, B, C, ... (wrapping after Z). A block size below 1 counts as 4.
PhraseFormEntry makeBlockForm (int bars, int blockBars, bool alternating, const CancelCheck& cancel = {});

// Pieces of 8 bars while more than 4 remain, else 4; letters A, B, C, ...
PhraseFormEntry makeEightBarBlocksForm (int bars, const CancelCheck& cancel = {});

// "A" + the rounded bar count, when that is 4, 8, 12, 16, 24 or 32.
std::optional<PhraseFormEntry> makeSingleSectionForm (int bars);

// The list in order without entries whose pattern and bar count were seen before.
std::vector<PhraseFormEntry> uniqueFormEntries (const std::vector<PhraseFormEntry>& entries);

// The list started at entry (planIndex mod size), wrapping around; a negative index counts from the
// end.
std::vector<PhraseFormEntry> rotatedFormEntries (const std::vector<PhraseFormEntry>& entries, int planIndex);

// The 1-based first bar of each phrase: "A8B8" gives 1, 9; a pattern without digits gives 1.
// Lengths too large for an int saturate.
std::vector<int> parsePhraseBarStarts (const PhraseFormEntry& entry, const CancelCheck& cancel = {});

} // namespace corvato
