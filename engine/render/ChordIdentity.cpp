/*
 * Backs the shared chord vocabulary with a table that gives each quality number a triad class and
 * a tone mask, which the quality, token and mask readings use. identityOfChord classifies finished
 * chords from their tones. The share functions compare chord lists slot by slot, or in time
 * through ChordWalk, whose cursor only moves forward, so differentChordShare must ask it for
 * moments in rising order.
 */
#include "engine/render/ChordIdentity.h"

#include "engine/bundle/ChordTokens.h"
#include "engine/core/NoteNames.h"

#include <algorithm>
#include <cmath>

namespace corvato
{
namespace
{
constexpr std::uint16_t bits (std::initializer_list<int> intervals)
{
    std::uint16_t mask = 0;
    for (auto i : intervals)
        mask = static_cast<std::uint16_t> (mask | (1u << i));
    return mask;
}

struct QualityShape
{
    TriadClass triad;
    std::uint16_t tones;
};

//                                     0 ""        1 "m"       2 "aug"     3 "dim"     4 "maj7"
constexpr QualityShape shapes[] { { TriadClass::major, bits ({ 0, 4, 7 }) },
                                  { TriadClass::minor, bits ({ 0, 3, 7 }) },
                                  { TriadClass::augmented, bits ({ 0, 4, 8 }) },
                                  { TriadClass::diminished, bits ({ 0, 3, 6 }) },
                                  { TriadClass::major, bits ({ 0, 4, 7, 11 }) },
                                  // 5 "m7", 6 "7", 7 "m7b5", 8 "dim7", 9 "sus4", 10 ""
                                  { TriadClass::minor, bits ({ 0, 3, 7, 10 }) },
                                  { TriadClass::major, bits ({ 0, 4, 7, 10 }) },
                                  { TriadClass::diminished, bits ({ 0, 3, 6, 10 }) },
                                  { TriadClass::diminished, bits ({ 0, 3, 6, 9 }) },
                                  { TriadClass::suspended, bits ({ 0, 5, 7 }) },
                                  { TriadClass::major, bits ({ 0, 4, 7 }) } };

// The clamp keeps any quality number on a table entry: a negative number reads as entry 0, one
// past the end as the last entry.
const QualityShape& shapeOf (int quality) noexcept
{
    return shapes[std::clamp (quality, 0, maxChordQuality)];
}

// A chord list read forward in time: at each moment the chord that started last, while it sounds.
class ChordWalk
{
public:
    explicit ChordWalk (const std::vector<ChordEvent>& chords)
    {
        for (const auto& c : chords)
            spans.push_back ({ c.start, c.start + c.length, identityOfChord (c) });
        // The stable sort keeps list order among equal starts, so at() picks the later listed of
        // two chords that start together.
        std::stable_sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b) { return a.start < b.start; });
    }

    // Moments must not go back.
    ChordIdentity at (double t)
    {
        while (next < spans.size() && spans[next].start <= t)
            ++next;
        // Only the span that started last counts: once it has ended, t gets no chord even if an
        // earlier, longer span still sounds.
        return next > 0 && t < spans[next - 1].end ? spans[next - 1].chord : ChordIdentity {};
    }

private:
    struct Span
    {
        double start, end;
        ChordIdentity chord;
    };
    std::vector<Span> spans;
    size_t next = 0;
};
} // namespace

TriadClass triadOfQuality (int quality) noexcept
{
    return shapeOf (quality).triad;
}

std::uint16_t qualityToneMask (int quality) noexcept
{
    return shapeOf (quality).tones;
}

ChordIdentity identityOfToken (const juce::String& token)
{
    const auto parts = splitChordToken (token);
    if (parts.isEmpty() || parts[0] == "N")
        return {};
    if (! isNoteName (parts[0]))
        return {};
    // A token without a quality part reads as quality 0, a major triad.
    return { pitchClassOfName (parts[0]), triadOfQuality (parts.size() < 2 ? 0 : readChordQuality (parts[1])) };
}

ChordIdentity identityOfChord (const ChordEvent& chord)
{
    if (chord.pitchClasses.empty())
        return {};
    // Root and tones are reduced into 0..11 even when negative, so each tone becomes an interval
    // above the root.
    const int root = ((chord.root % 12) + 12) % 12;
    bool has[12] {};
    for (auto pc : chord.pitchClasses)
        has[(((pc - root) % 12) + 12) % 12] = true;

    auto triad = TriadClass::none;
    // Checks run from full triads down to bare thirds and the first match wins, so intervals 0, 3,
    // 4 and 7 read as major. Example: root 2 with tones 2, 5, 9 gives intervals 0, 3, 7, a minor
    // triad.
    if (has[4] && has[7])
        triad = TriadClass::major;
    else if (has[3] && has[7])
        triad = TriadClass::minor;
    else if (has[3] && has[6])
        triad = TriadClass::diminished;
    else if (has[4] && has[8])
        triad = TriadClass::augmented;
    else if ((has[5] || has[2]) && has[7])
        triad = TriadClass::suspended;
    else if (has[4])
        triad = TriadClass::major;
    else if (has[3])
        triad = TriadClass::minor;
    return triad == TriadClass::none ? ChordIdentity {} : ChordIdentity { root, triad };
}

std::uint16_t chordToneMask (int root, int quality) noexcept
{
    const auto mask = static_cast<unsigned> (qualityToneMask (quality));
    const auto r = static_cast<unsigned> (((root % 12) + 12) % 12);
    // Rotates the interval mask left by the root within 12 bits. Example: quality 0 (bits 0, 4, 7)
    // on root 7 gives bits 7 and 11 from the left shift and bit 2 from the right shift. For root 0
    // the right shift by 12 drops every bit.
    return static_cast<std::uint16_t> (((mask << r) | (mask >> (12u - r))) & 0xfffu);
}

double differentSlotShare (const ChordIdentity* a, size_t aCount, const ChordIdentity* b, size_t bCount) noexcept
{
    const auto longer = std::max (aCount, bCount);
    if (longer == 0)
        return 0.0;
    const auto shorter = std::min (aCount, bCount);
    // Slots past the shorter run count as differing. Example: runs of 4 and 2 slots with one
    // difference among the shared 2 give (2 + 1) / 4 = 0.75.
    size_t differing = longer - shorter;
    for (size_t i = 0; i < shorter; ++i)
        differing += a[i] != b[i] ? 1u : 0u;
    return static_cast<double> (differing) / static_cast<double> (longer);
}

double differentSlotShare (const std::vector<ChordIdentity>& a, const std::vector<ChordIdentity>& b)
{
    return differentSlotShare (a.data(), a.size(), b.data(), b.size());
}

ChordToneCount countMelodyOnChordTones (const int* cells, size_t cellCount, const std::uint16_t* slotTones,
                                        size_t slotCount) noexcept
{
    ChordToneCount count;
    // Cell c belongs to slot c / 2; the loop stops at the first cell that has no slot.
    for (size_t cell = 0; cell < cellCount && cell / 2 < slotCount; ++cell)
        if (cells[cell] >= 0)
        {
            ++count.sounding;
            count.onTone += ((slotTones[cell / 2] >> (cells[cell] % 12)) & 1u) != 0 ? 1 : 0;
        }
    return count;
}

double differentChordShare (const std::vector<ChordEvent>& a, const std::vector<ChordEvent>& b, double lengthBeats)
{
    if (! std::isfinite (lengthBeats))
        return 0.0;
    // The 1e-9 keeps a length stored a hair under a whole quarter from losing that quarter; 4
    // beats give 16 samples.
    const auto quarters = static_cast<long> (std::floor (lengthBeats * 4.0 + 1e-9));
    if (quarters <= 0)
        return 0.0;
    ChordWalk x (a), y (b);
    long differing = 0;
    for (long q = 0; q < quarters; ++q)
    {
        // Samples are 0.125, 0.375 and so on, rising as ChordWalk needs; two lists that both sound
        // no chord agree there.
        const double t = (static_cast<double> (q) + 0.5) * 0.25;
        differing += x.at (t) != y.at (t) ? 1 : 0;
    }
    return static_cast<double> (differing) / static_cast<double> (quarters);
}

} // namespace corvato
