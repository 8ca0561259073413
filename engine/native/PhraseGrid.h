#pragma once

// The melody side of the native engine: the melody quantised into sixteenth-note cells, cut into
// phrases at the bar starts of a phrase form, and the fit of a phrase to a template's root degrees.
//
// Units: a cell is a sixteenth note (a quarter beat); a bar is always four beats (16 cells, 8
// eighth-note template slots) whatever the melody's meter. A cell holds -1 for a rest, otherwise
// the pitch class of the sounding note relative to the tonic (0..11). Bar numbers of phrase starts
// count from 1.
//
// Threads: pure functions; the generation worker thread (they allocate). The bundle records they
// read are immutable.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/HarmonyTypes.h"

#include <cstdint>
#include <vector>

namespace corvato
{

// Cells of a melody or of one phrase.
using PhraseGrid = std::vector<std::int32_t>;

inline constexpr int cellsPerBar = 16;
inline constexpr std::int32_t restCell = -1;

// The melody over `bars` bars of four beats: max (16 x bars, 64) cells, all rests but where a note
// sounds. A note's cells run from round (start x 4) to round ((start + length) x 4) (halves to
// even), at least one cell, clipped to the grid; a later note overwrites an earlier one. A note
// whose start is not a finite number, or lies at or after the grid's end, writes nothing.
PhraseGrid quantizeMelodyToGrid (const ImportedMelody& melody, const juce::String& tonicName, int bars);

// The phrases of a grid cut at 1-based bar starts: phrase i runs from the start of bar s[i] up to the
// start of bar s[i+1], the last to the grid's end; fewer than two starts give the whole grid. Cut
// points are clipped into the grid, so a start outside it (or one not above the previous start)
// gives an empty phrase rather than a read past the end.
std::vector<PhraseGrid> slicePhrases (const PhraseGrid& grid, const std::vector<int>& barStarts);

// 4, 8, 12, 16, 24 or 32 bars.
bool isAllowedPhraseLength (int bars) noexcept;

// Grid and cut in one: the phrases, or none when a phrase's length in bars (cells / 16) is not an
// allowed length; then `error` reads "Acco native preprocessing rejected phrase length <n> bars.".
// On success `error` is cleared.
std::vector<PhraseGrid> preprocessPhrases (const ImportedMelody& melody, const juce::String& tonicName,
                                           int bars, const std::vector<int>& barStarts, juce::String& error);

// How well a melody pitch class (0..11 above the tonic) fits a chord on a scale degree, given as
// its table row 0..6 (degrees 1..7); a row or pitch class outside the table scores 0.5 like a rest.
double rootFitValue (int degreeRow, int pitchClass, bool minor) noexcept;

// The mean fit of the phrase's cells to the root degrees (one degree per two cells): a rest, a cell
// beyond the phrase, or a cell that is no pitch class scores 0.5; the sum is divided by the phrase's
// cell count (0 for an empty phrase). A degree's table row is its integer part, clamped to 1..7; a
// degree that is not a number uses row 1.
double phraseRootFit (const PhraseGrid& phrase, const std::vector<double>& rootDegrees, bool minor);

// The node score of a template for a phrase: 0.5 x its penalised weight + 0.5 x the root fit.
double phraseTemplateScore (const PhraseGrid& phrase, const AccoTemplateIndexEntry& entry, bool minor);

// True when a root degree is not (within one epsilon of) a whole number; NaN and infinities count as
// fractional.
bool isFractionalDegree (double degree) noexcept;

} // namespace corvato
