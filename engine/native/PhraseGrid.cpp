/*
 * Turns a melody into a grid of sixteenth-note cells holding tonic-relative pitch classes, cuts it
 * into phrases at bar starts, and scores a phrase against a template's root degrees.
 * quantizeMelodyToGrid feeds slicePhrases; preprocessPhrases runs both and rejects the whole cut
 * when any phrase has a bar count that is not allowed. phraseTemplateScore averages a template's
 * weight, lowered by 0.1 when a root degree is fractional, with phraseRootFit. phraseRootFit looks
 * up each two-cell slot in one of two fixed 7 x 12 tables, chosen by mode.
 */
#include "engine/native/PhraseGrid.h"

#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace corvato
{
namespace
{
// Rows are degree rows 0..6 and columns are tonic-relative pitch classes 0..11; rootFitValue reads
// this table when `minor` is set and majorFit otherwise.
constexpr double minorFit[7][12] {
    { 1.0, 0.1, 0.4, 0.75, 0.15, 0.7, 0.1, 0.9, 0.7, 0.1, 0.2, 0.15 },
    { 0.4, 0.1, 1.0, 0.4, 0.1, 0.75, 0.4, 0.5, 0.9, 0.1, 0.4, 0.15 },
    { 0.5, 0.1, 0.4, 1.0, 0.15, 0.3, 0.2, 0.75, 0.6, 0.2, 0.9, 0.15 },
    { 0.9, 0.1, 0.6, 0.5, 0.2, 1.0, 0.1, 0.4, 0.75, 0.4, 0.2, 0.2 },
    { 0.5, 0.1, 0.9, 0.5, 0.1, 0.5, 0.1, 1.0, 0.5, 0.1, 0.75, 0.15 },
    { 0.75, 0.1, 0.6, 0.9, 0.15, 0.5, 0.1, 0.4, 1.0, 0.1, 0.4, 0.15 },
    { 0.4, 0.1, 0.8, 0.6, 0.15, 0.8, 0.1, 0.6, 0.4, 0.1, 1.0, 0.15 },
};

constexpr double majorFit[7][12] {
    { 1.0, 0.1, 0.4, 0.15, 0.75, 0.7, 0.1, 0.9, 0.1, 0.7, 0.15, 0.2 },
    { 0.4, 0.1, 1.0, 0.1, 0.4, 0.75, 0.4, 0.5, 0.1, 0.9, 0.15, 0.4 },
    { 0.5, 0.1, 0.4, 0.15, 1.0, 0.3, 0.2, 0.75, 0.2, 0.6, 0.15, 0.9 },
    { 0.9, 0.1, 0.6, 0.2, 0.5, 1.0, 0.1, 0.4, 0.4, 0.75, 0.2, 0.2 },
    { 0.5, 0.1, 0.9, 0.1, 0.5, 0.5, 0.1, 1.0, 0.1, 0.5, 0.75, 0.15 },
    { 0.75, 0.1, 0.6, 0.15, 0.9, 0.5, 0.1, 0.4, 0.1, 1.0, 0.15, 0.4 },
    { 0.4, 0.1, 0.8, 0.15, 0.6, 0.8, 0.1, 0.6, 0.1, 0.4, 0.15, 1.0 },
};

// The score for a rest, and for any row or pitch class outside the tables.
constexpr double restFit = 0.5;

// Nearest integer, halves to the even neighbour.
double roundHalfEven (double x) noexcept
{
    const auto r = std::round (x);
    // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (std::abs (x - std::trunc (x)) == 0.5)
        return 2.0 * std::round (x * 0.5);
    return r;
}

// The table row of a root degree: its integer part minus 1, clamped into 0..6; NaN uses row 0.
int degreeRow (double degree) noexcept
{
    if (std::isnan (degree))
        return 0;
    // Degree 3.7 gives row 2; 0.5 gives -1, clamped to 0; 9 and infinity give 6.
    const auto row = std::trunc (degree) - 1.0;
    return static_cast<int> (std::clamp (row, 0.0, 6.0));
}

// Cell offset of a 1-based bar start, clipped into [0, cellCount].
size_t cellOfBarStart (int barStart, size_t cellCount) noexcept
{
    // Bar 1 maps to cell 0 and bar 9 to cell 128. Long long arithmetic keeps a large bar start
    // from overflowing.
    const auto cell = (static_cast<long long> (barStart) - 1) * cellsPerBar;
    if (cell <= 0)
        return 0;
    return std::min (static_cast<size_t> (cell), cellCount);
}
} // namespace

//==============================================================================
PhraseGrid quantizeMelodyToGrid (const ImportedMelody& melody, const juce::String& tonicName, int bars)
{
    // At least 64 cells (four bars) even for shorter melodies. Every count is a multiple of 16, so
    // phrases cut at bar starts are always whole bars.
    const auto cellCount = static_cast<size_t> (std::max<long long> (static_cast<long long> (bars) * cellsPerBar, 64));
    PhraseGrid grid (cellCount, restCell);
    const auto tonic = noteNameToPitchClass (tonicName);
    const auto cells = static_cast<double> (cellCount);

    for (const auto& note : melody.notes)
    {
        if (! std::isfinite (note.start))
            continue;

        // Decided in doubles, converted only once inside the grid.
        auto s = roundHalfEven (note.start * 4.0);
        if (s < 0.0)
            s = 0.0;
        if (s >= cells)
            continue;

        auto e = roundHalfEven ((note.start + note.length) * 4.0);
        // A zero or negative length, or an end that is not a number (every comparison with NaN is
        // false), still fills one cell.
        if (! (e > s))
            e = s + 1.0;
        if (e > cells)
            e = cells;

        // The double modulo keeps pitches below the tonic in 0..11: pitch 1 against tonic 2 gives
        // -1, which becomes 11.
        const auto pitchClass = static_cast<std::int32_t> (((static_cast<long long> (note.pitch) - tonic) % 12 + 12) % 12);
        std::fill (grid.begin() + static_cast<std::ptrdiff_t> (s), grid.begin() + static_cast<std::ptrdiff_t> (e), pitchClass);
    }
    return grid;
}

std::vector<PhraseGrid> slicePhrases (const PhraseGrid& grid, const std::vector<int>& barStarts)
{
    std::vector<PhraseGrid> phrases;
    if (barStarts.size() < 2)
    {
        phrases.push_back (grid);
        return phrases;
    }

    phrases.reserve (barStarts.size());
    for (size_t i = 0; i < barStarts.size(); ++i)
    {
        const auto from = cellOfBarStart (barStarts[i], grid.size());
        auto to = i + 1 < barStarts.size() ? cellOfBarStart (barStarts[i + 1], grid.size()) : grid.size();
        // A start that is not above the previous one gives an empty phrase instead of a reversed
        // range.
        to = std::max (to, from);
        phrases.emplace_back (grid.begin() + static_cast<std::ptrdiff_t> (from), grid.begin() + static_cast<std::ptrdiff_t> (to));
    }
    return phrases;
}

bool isAllowedPhraseLength (int bars) noexcept
{
    return bars == 4 || bars == 8 || bars == 12 || bars == 16 || bars == 24 || bars == 32;
}

std::vector<PhraseGrid> preprocessPhrases (const ImportedMelody& melody, const juce::String& tonicName,
                                           int bars, const std::vector<int>& barStarts, juce::String& error)
{
    auto phrases = slicePhrases (quantizeMelodyToGrid (melody, tonicName, bars), barStarts);
    for (const auto& phrase : phrases)
    {
        // An empty phrase counts as 0 bars and is rejected.
        const auto phraseBars = static_cast<long long> (phrase.size() / cellsPerBar);
        // The count is capped at 2^30 before narrowing to int, so a huge count stays a rejected
        // length.
        if (! isAllowedPhraseLength (static_cast<int> (std::min<long long> (phraseBars, 1 << 30))))
        {
            error = "Acco native preprocessing rejected phrase length " + juce::String (phraseBars) + " bars.";
            return {};
        }
    }
    error = {};
    return phrases;
}

double rootFitValue (int row, int pitchClass, bool minor) noexcept
{
    if (row < 0 || row > 6 || pitchClass < 0 || pitchClass > 11)
        return restFit;
    return minor ? minorFit[row][pitchClass] : majorFit[row][pitchClass];
}

double phraseRootFit (const PhraseGrid& phrase, const std::vector<double>& rootDegrees, bool minor)
{
    if (phrase.empty())
        return 0.0;

    double sum = 0.0;
    for (size_t i = 0; i < rootDegrees.size(); ++i)
    {
        const auto row = degreeRow (rootDegrees[i]);
        // Degree i covers cells 2i and 2i+1, one eighth-note slot. Cells past the last degree add
        // nothing but still count in the divisor.
        for (size_t cell = 2 * i; cell <= 2 * i + 1; ++cell)
            sum += cell < phrase.size() ? rootFitValue (row, phrase[cell], minor) : restFit;
    }
    return sum / static_cast<double> (phrase.size());
}

bool isFractionalDegree (double degree) noexcept
{
    if (! std::isfinite (degree))
        return true;
    const auto nearest = std::round (degree);
    const auto difference = std::abs (degree - nearest);
    // A difference at or below the smallest normal double counts as whole. This covers exact
    // integers and values near 0, where the relative test below would fail.
    if (difference <= DBL_MIN)
        return false;
    // The tolerance is one epsilon relative to the larger magnitude, so 3.0000001 is fractional
    // while an integer that is off only by rounding error is not.
    return difference > DBL_EPSILON * std::max (std::abs (degree), std::abs (nearest));
}

double phraseTemplateScore (const PhraseGrid& phrase, const AccoTemplateIndexEntry& entry, bool minor)
{
    return 0.5 * entry.penalizedWeight() + 0.5 * phraseRootFit (phrase, entry.rootDegrees, minor);
}

double AccoTemplateIndexEntry::penalizedWeight() const
{
    // One fractional degree anywhere in the template is enough to lower its weight by 0.1.
    const bool fractional = std::any_of (rootDegrees.begin(), rootDegrees.end(), isFractionalDegree);
    return fractional ? weight - 0.1 : weight;
}

} // namespace corvato
