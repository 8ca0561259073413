/*
 * Builds the candidate phrase forms a plan tries and turns a chosen form back into phrase start
 * bars. segmentPhraseForm picks a list of forms by form name: block forms from makeBlockForm,
 * makeEightBarBlocksForm and makeSingleSectionForm, or the repeat-aware list, which quantises the
 * melody with quantizeMelodyToGrid and letters equal-length blocks by blockSimilarity. The list is
 * then deduplicated and rotated by the plan index, so plans that share a form name start on
 * different forms. Every builder covers roundUpToFourBars (fourBeatBarCount) bars and writes its
 * text through PatternText. parsePhraseBarStarts reads only the digits back, as 1-based bar
 * starts.
 */
#include "engine/native/PhraseForms.h"

#include "engine/theory/MelodyAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace corvato
{
namespace
{
// With the 0.2/0.8 weighting of blockSimilarity, two 4-bar blocks (64 cells) that agree on rest or
// note everywhere need 58 equal cells: 0.2 + 0.8 x 58 / 64 = 0.925, while 57 gives 0.9125.
constexpr double repeatSimilarity = 0.92;
// The cap for roundUpToFourBars, so that a rounded count near INT_MAX still fits an int and stays
// a multiple of four.
constexpr int largestFourBarCount = INT_MAX - INT_MAX % 4;

// A pattern text built piece by piece: the stream grows its buffer geometrically, where appending
// to a juce::String copies the whole text at every piece (quadratic in the piece count).
class PatternText
{
public:
    // A piece: the letter with character code `letterCode` (A = 65; codes past Z continue through
    // Unicode) and the length in bars.
    void add (int letterCode, long long pieceBars)
    {
        // The letter is written as its UTF-8 bytes, and the length follows as decimal digits, so
        // "A" and 8 give "A8".
        text.appendUTF8Char (static_cast<juce::juce_wchar> (letterCode));
        text << juce::String (static_cast<juce::int64> (pieceBars));
    }

    // The stream holds UTF-8 bytes, which are read back as one juce::String.
    juce::String toString() const { return text.toUTF8(); }

private:
    juce::MemoryOutputStream text;
};
} // namespace

//==============================================================================
int fourBeatBarCount (const MelodyAnalysis& analysis) noexcept
{
    auto beats = analysis.lengthBeats;
    if (! (std::isfinite (beats) && beats > 0.0))
        beats = static_cast<double> (analysis.bars) * barLengthBeats (analysis.numerator, analysis.denominator);
    if (! (std::isfinite (beats) && beats > 0.0))
        return 1;

    // A melody that ends within a hair of a bar line does not start another bar.
    const auto bars = std::ceil (beats / 4.0 - 1e-6);
    if (bars < 1.0)
        return 1;
    // Saturates rather than converting a double beyond the int range.
    if (bars >= static_cast<double> (INT_MAX))
        return INT_MAX;
    return static_cast<int> (bars);
}

int roundUpToFourBars (int bars) noexcept
{
    // Long long arithmetic keeps n + 3 from overflowing at INT_MAX. For example 5 gives 8, and 0
    // or a negative count gives 4.
    const auto n = std::max<long long> (bars, 1);
    const auto rounded = std::max<long long> (4, 4 * ((n + 3) / 4));
    return static_cast<int> (std::min<long long> (rounded, largestFourBarCount));
}

PhraseFormEntry makeBlockForm (int bars, int blockBars, bool alternating, const CancelCheck& cancel)
{
    const auto total = roundUpToFourBars (bars);
    // A block of 0 or fewer bars would never reduce `remaining`, so it is replaced by 4.
    const auto block = blockBars < 1 ? 4 : blockBars;

    PatternText pattern;
    long long remaining = total;
    int k = 0;
    while (remaining > 0)
    {
        if (isCancelled (cancel))
            return {};
        // A tail shorter than the block becomes a 4-bar piece: 12 bars with 8-bar blocks give
        // "A8B4".
        const auto piece = remaining >= block ? block : 4;
        pattern.add (alternating ? (k % 2 == 0 ? 'A' : 'B') : 65 + k % 26, piece);
        remaining -= piece;
        // k wraps at 26, an even number, so the A/B alternation continues across the wrap
        // unbroken.
        k = (k + 1) % 26;
    }
    return { pattern.toString(), total };
}

PhraseFormEntry makeEightBarBlocksForm (int bars, const CancelCheck& cancel)
{
    const auto total = roundUpToFourBars (bars);
    PatternText pattern;
    long long remaining = total;
    int k = 0;
    while (remaining > 0)
    {
        if (isCancelled (cancel))
            return {};
        // The total is a multiple of four, so more than 4 remaining means at least 8. For example
        // 20 bars give "A8B8C4".
        const auto piece = remaining > 4 ? 8 : 4;
        pattern.add (65 + k, piece);
        remaining -= piece;
        k = (k + 1) % 26;
    }
    return { pattern.toString(), total };
}

std::optional<PhraseFormEntry> makeSingleSectionForm (int bars)
{
    const auto total = roundUpToFourBars (bars);
    // A count such as 20 bars gives no single-section form, and "Single section" then falls back
    // to the eight-bar blocks alone.
    if (! isAllowedPhraseLength (total))
        return std::nullopt;
    return PhraseFormEntry { "A" + juce::String (total), total };
}

std::vector<PhraseFormEntry> uniqueFormEntries (const std::vector<PhraseFormEntry>& entries)
{
    std::vector<PhraseFormEntry> kept;
    std::set<std::string> seen;
    for (const auto& e : entries)
        if (seen.insert ((e.pattern + "|" + juce::String (e.bars)).toStdString()).second)
            kept.push_back (e);
    return kept;
}

std::vector<PhraseFormEntry> rotatedFormEntries (const std::vector<PhraseFormEntry>& entries, int planIndex)
{
    if (entries.empty())
        return {};
    const auto n = static_cast<long long> (entries.size());
    // The double modulo maps negative indices into range: with 5 entries, -1 starts at the last
    // entry and 7 starts at the third.
    const auto s = static_cast<size_t> (((planIndex % n) + n) % n);
    std::vector<PhraseFormEntry> rotated;
    rotated.reserve (entries.size());
    rotated.insert (rotated.end(), entries.begin() + static_cast<std::ptrdiff_t> (s), entries.end());
    rotated.insert (rotated.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (s));
    return rotated;
}

double blockSimilarity (const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    // Blocks of different sizes score 0, so they never share a letter.
    if (a.size() != b.size() || a.empty())
        return 0.0;
    size_t equal = 0, alike = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] == b[i])
            ++equal;
        // Counts cells where both sides are rests or both are notes, whatever the pitch.
        if ((a[i] == restCell) == (b[i] == restCell))
            ++alike;
    }
    return (0.2 * static_cast<double> (alike) + 0.8 * static_cast<double> (equal)) / static_cast<double> (a.size());
}

std::optional<PhraseFormEntry> repeatAwareForm (const ImportedMelody& melody, const juce::String& tonicName,
                                                int bars, int blockBars, const CancelCheck& cancel)
{
    const auto total = roundUpToFourBars (bars);
    // An 8-bar form needs the total to be a multiple of 8: 12 bars give no 8-bar form but a 4-bar
    // form of three blocks.
    if (blockBars < 1 || total < blockBars || total % blockBars != 0)
        return std::nullopt;

    // The grid has at least total x 16 cells (the total is at least 4), so every block read below
    // stays inside it.
    const auto grid = quantizeMelodyToGrid (melody, tonicName, total);
    const auto blockCells = static_cast<size_t> (blockBars) * cellsPerBar;
    const auto blockCount = static_cast<size_t> (total / blockBars);

    std::vector<std::vector<std::int32_t>> distinct;
    PatternText pattern;
    for (size_t k = 0; k < blockCount; ++k)
    {
        if (isCancelled (cancel))
            return std::nullopt;

        const auto first = grid.begin() + static_cast<std::ptrdiff_t> (k * blockCells);
        std::vector<std::int32_t> block (first, first + static_cast<std::ptrdiff_t> (blockCells));

        auto letter = -1;
        // Each block is compared only with the first block of each letter, and the earliest letter
        // that reaches the threshold wins.
        for (size_t d = 0; d < distinct.size() && letter < 0; ++d)
            if (blockSimilarity (distinct[d], block) >= repeatSimilarity)
                letter = static_cast<int> (d);
        if (letter < 0)
        {
            // Letters are not wrapped here, so more than 26 distinct blocks continue past Z.
            letter = static_cast<int> (distinct.size());
            distinct.push_back (std::move (block));
        }
        pattern.add (65 + letter, blockBars);
    }
    return PhraseFormEntry { pattern.toString(), total };
}

std::vector<PhraseFormEntry> segmentRepeatAware (const ImportedMelody& melody, const juce::String& tonicName, int bars,
                                                 const CancelCheck& cancel)
{
    std::vector<PhraseFormEntry> entries;
    // The order is the 8-bar repeat-aware form, then the 4-bar one, then the eight-bar blocks, the
    // 4-bar blocks and the 8-bar blocks. For 8 bars the last three all read "A8", and only the
    // first of them survives deduplication.
    if (auto eight = repeatAwareForm (melody, tonicName, bars, 8, cancel))
        entries.push_back (*eight);
    if (auto four = repeatAwareForm (melody, tonicName, bars, 4, cancel))
        entries.push_back (*four);
    entries.push_back (makeEightBarBlocksForm (bars, cancel));
    entries.push_back (makeBlockForm (bars, 4, false, cancel));
    entries.push_back (makeBlockForm (bars, 8, false, cancel));
    // A cancelled builder returns an empty entry rather than stopping the list, so this check
    // keeps those entries from being returned.
    if (isCancelled (cancel))
        return {};
    return uniqueFormEntries (entries);
}

std::vector<PhraseFormEntry> segmentPhraseForm (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                const juce::String& formName, int planIndex,
                                                const CancelCheck& cancel)
{
    const auto bars = fourBeatBarCount (analysis);
    const auto& tonic = analysis.key.tonic;
    // The name is matched exactly after trimming, so any other spelling takes the repeat-aware
    // branch.
    const auto name = formName.trim();

    std::vector<PhraseFormEntry> entries;
    if (name == "A8 blocks")
    {
        entries = { makeBlockForm (bars, 8, false, cancel), makeBlockForm (bars, 8, true, cancel), makeEightBarBlocksForm (bars, cancel) };
    }
    else if (name == "A4 blocks")
    {
        entries = { makeBlockForm (bars, 4, false, cancel), makeBlockForm (bars, 4, true, cancel), makeEightBarBlocksForm (bars, cancel) };
    }
    else if (name == "Alternating A/B")
    {
        entries = { makeBlockForm (bars, 8, true, cancel), makeBlockForm (bars, 4, true, cancel), makeEightBarBlocksForm (bars, cancel) };
    }
    else if (name == "Single section")
    {
        if (auto single = makeSingleSectionForm (bars))
            entries.push_back (*single);
        entries.push_back (makeEightBarBlocksForm (bars, cancel));
    }
    else if (name == "Through-composed 4")
    {
        entries = { makeBlockForm (bars, 4, false, cancel), makeEightBarBlocksForm (bars, cancel) };
    }
    else
    {
        entries = segmentRepeatAware (melody, tonic, bars, cancel);
    }
    if (isCancelled (cancel))
        return {};
    // Deduplicating before rotating makes the plan index count distinct forms only.
    return rotatedFormEntries (uniqueFormEntries (entries), planIndex);
}

std::vector<int> parsePhraseBarStarts (const PhraseFormEntry& entry, const CancelCheck& cancel)
{
    // Each closed piece pushes the start of the next one; the start after the last piece is popped
    // at the end. For "A8B8" the pushes give 1, 9, 17, and 1, 9 is returned.
    std::vector<int> starts { 1 };
    long long start = 1;
    long long digits = 0;
    bool haveDigits = false;

    const auto closePiece = [&]
    {
        start = std::min<long long> (start + digits, INT_MAX);
        starts.push_back (static_cast<int> (start));
        digits = 0;
        haveDigits = false;
    };

    for (auto p = entry.pattern.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (isCancelled (cancel))
            return {};
        const auto c = *p;
        if (c >= '0' && c <= '9')
        {
            // Clamping while reading keeps a long run of digits from overflowing.
            digits = std::min<long long> (digits * 10 + (c - '0'), INT_MAX);
            haveDigits = true;
        }
        else if (haveDigits)
        {
            closePiece();
        }
    }
    if (haveDigits)
        closePiece();

    // A pattern without digits holds only bar 1, and nothing is popped.
    if (starts.size() > 1)
        starts.pop_back();
    return starts;
}

} // namespace corvato
