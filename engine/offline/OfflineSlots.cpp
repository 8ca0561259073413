/*
 * Splits a melody into chord slots and scores chord candidates against slots and against each
 * other. buildChordSlots steps through the melody length by the harmonic rhythm. It gives each
 * slot every overlapping note, or else the note starting nearest to it. SlotCandidateScorer ranks
 * a palette against a slot by chord, colour and clashing tones, reusing symbol traits computed
 * once per candidate. transitionScore rates a move by root interval, function roles, repeated
 * symbol, style and nearness to the end, using precomputed CandidateTraits. The overloads taking
 * candidates or strings derive those traits on each call.
 */
#include "engine/offline/OfflineSlots.h"

#include "engine/theory/ChordPalette.h"
#include "engine/theory/MelodyAnalysis.h"
#include "engine/core/NoteNames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvato
{
namespace
{
// The roman numerals that the style moves name; every other numeral is -1.
enum RomanCode { romanI, romanV, romanVi, romanIV, romanFlatVI, romanFlatVII, romanMinorI, romanMinorIv, romanVI };

// The array order must match RomanCode, because the index found is returned as the code. Matching
// is exact and case-sensitive, so "vi" and "VI" differ, and -1 matches no pair below.
int romanCodeOf (const juce::String& roman)
{
    static const char* const numerals[] = { "I", "V", "vi", "IV", "bVI", "bVII", "i", "iv", "VI" };
    for (int code = 0; code < (int) std::size (numerals); ++code)
        if (roman == numerals[code])
            return code;
    return -1;
}

double styleBonusForCodes (const TransitionStyle& style, int previous, int next) noexcept
{
    if (style.pop)
    {
        if (previous == romanI && next == romanV) return 1.1;
        if (previous == romanV && next == romanVi) return 1.1;
        if (previous == romanVi && next == romanIV) return 1.0;
        if (previous == romanIV && next == romanI) return 0.8;
    }
    if (style.cinematicOrEpic)
    {
        if (previous == romanFlatVI && next == romanFlatVII) return 1.8;
        if (previous == romanFlatVII && (next == romanMinorI || next == romanI)) return 1.8;
        if (previous == romanMinorIv && (next == romanMinorI || next == romanI)) return 1.1;
    }
    if (style.ballad)
    {
        if ((previous == romanVi || previous == romanVI) && next == romanIV) return 0.9;
        if (previous == romanIV && next == romanI) return 0.9;
    }
    return 0.0;
}

bool holdsPitchClass (const std::vector<int>& pitchClasses, int pc)
{
    return std::find (pitchClasses.begin(), pitchClasses.end(), pc) != pitchClasses.end();
}

SlotCandidateScorer::Traits traitsOf (const ChordCandidate& candidate)
{
    // Matching uses lowercase substrings, so "Csus4" and "Dsus2" both set susOrAdd9.
    const auto symbol = candidate.symbol.toLowerCase();
    SlotCandidateScorer::Traits traits;
    traits.susOrAdd9 = symbol.contains ("sus") || symbol.contains ("add9");
    traits.majorSeventh = symbol.contains ("maj7");
    traits.tonicFunction = candidate.function.toLowerCase().contains ("tonic");
    return traits;
}

bool isColourInterval (int pitchClass, int root, const SlotCandidateScorer::Traits& traits) noexcept
{
    // 2 and 9 count as colour for every chord, 5 only for sus or add9 symbols, and 11 only for
    // maj7 symbols. For example, pitch class 11 over root 0 counts only with majorSeventh.
    switch (reducePitchClass (pitchClass - root))
    {
        case 2:
        case 9: return true;
        case 5: return traits.susOrAdd9;
        case 11: return traits.majorSeventh;
        default: return false;
    }
}

double scoreWithTraits (const ChordCandidate& candidate, const SlotCandidateScorer::Traits& traits, const ChordSlot& slot)
{
    double score = candidate.weight;
    // With no notes, the slot score is the palette weight alone.
    if (slot.notes.empty())
        return score;

    for (const auto& note : slot.notes)
    {
        const auto w = fallbackNoteWeight (note);
        const auto pc = reducePitchClass (note.pitch);
        if (holdsPitchClass (candidate.pitchClasses, pc))
        {
            // Example: a note of length 1.0 on beat 1 at velocity 90 weighs 1.9. As a chord tone
            // it adds 4.56, plus 0.6 if it is the root. As a clash it subtracts 3.04.
            score += 2.4 * w;
            if (pc == candidate.root && std::abs (note.beatInBar - 1.0) < 0.05)
                score += 0.6;
        }
        else if (isColourInterval (pc, candidate.root, traits))
        {
            score += w;
        }
        else
        {
            score -= 1.6 * w;
        }
    }

    // Favours tonic-function chords in the first slot.
    if (slot.index == 0 && traits.tonicFunction)
        score += 1.2;
    // A score that is not a number (from notes of unbounded length) ranks lowest.
    return std::isnan (score) ? std::numeric_limits<double>::lowest() : score;
}

// A floored position as an int, clamped to the int range (0 for a value that is not a number).
int toIndex (double value) noexcept
{
    // Both tests are negated, so NaN fails them and reaches the first branch, where value != value
    // returns 0. Minus infinity gives INT_MIN and plus infinity gives INT_MAX.
    if (! (value > (double) INT_MIN))
        return value != value ? 0 : INT_MIN;
    if (! (value < (double) INT_MAX))
        return INT_MAX;
    return static_cast<int> (value);
}

// Notes of each slot by the plain definition: every overlapping note, else the nearest start.
void assignNotesPlainly (std::vector<ChordSlot>& slots, const std::vector<MelodyNote>& notes)
{
    // Overlap is half-open, so a note ending exactly at a slot's start is not taken. The cost is
    // slots × notes.
    for (auto& slot : slots)
    {
        const auto slotEnd = slot.start + slot.length;
        for (const auto& note : notes)
            if (note.start < slotEnd && slot.start < note.start + note.length)
                slot.notes.push_back (note);
    }
}

// The note whose start is nearest to time (earliest in analysis order on a tie), given the notes'
// indices sorted by (start, index). Distances grow monotonically away from time on either side, so
// only the run of equally distant notes next to time on each side can hold the nearest one.
std::size_t nearestNote (const std::vector<MelodyNote>& notes, const std::vector<std::size_t>& byStart, double time)
{
    // first is the earliest note, in (start, index) order, whose start is not before time.
    const auto first = std::lower_bound (byStart.begin(), byStart.end(), time,
                                         [&notes] (std::size_t i, double t) { return notes[i].start < t; });
    const auto distance = [&notes, time] (std::size_t i) { return std::abs (notes[i].start - time); };

    bool found = false;
    double bestDistance = 0.0;
    std::size_t best = 0;
    const auto consider = [&] (std::size_t i)
    {
        const auto d = distance (i);
        // A tie on distance goes to the lower analysis index.
        if (! found || d < bestDistance || (d == bestDistance && i < best))
        {
            found = true;
            bestDistance = d;
            best = i;
        }
    };

    if (first != byStart.end())
    {
        const auto nearest = distance (*first);
        // Scans forward through notes as far from time as the first one, which covers duplicate
        // starts.
        for (auto it = first; it != byStart.end() && distance (*it) == nearest; ++it)
            consider (*it);
    }
    if (first != byStart.begin())
    {
        const auto nearest = distance (*(first - 1));
        // Scans backward from just before first through the equally distant run on the earlier
        // side.
        for (auto it = first; it != byStart.begin() && distance (*(it - 1)) == nearest; --it)
            consider (*(it - 1));
    }
    // Returns 0 when no start can be compared. buildChordSlots only calls this with a non-empty
    // note list.
    return found ? best : 0;
}
} // namespace

//==============================================================================
int autoHarmonicRhythm (const MelodyAnalysis& analysis, int harmonicRhythm)
{
    // A non-zero rhythm is returned unchanged, whatever its value.
    if (harmonicRhythm != 0)
        return harmonicRhythm;

    const auto count = analysis.notes.size();
    if (count == 0)
        return 1;

    // With zero or negative bars, notesPerBar is 0, which can only lead to 3 or 1.
    const double notesPerBar = analysis.bars > 0 ? static_cast<double> (count) / analysis.bars : 0.0;
    double totalLength = 0.0;
    for (const auto& note : analysis.notes)
        totalLength += note.length;
    const double averageLength = totalLength / static_cast<double> (count);

    // Example: 6 notes totalling 18 beats over 4 bars average 3.0 beats at 1.5 per bar, giving 3.
    // Twenty-four notes over 4 bars give 6 per bar, giving 2.
    if (averageLength > 2.0 && notesPerBar < 3.0)
        return 3;
    if (notesPerBar >= 5.5)
        return 2;
    return 1;
}

double offlineBarLength (const MelodyAnalysis& analysis) noexcept
{
    return barLengthBeats (analysis.numerator, analysis.denominator);
}

std::vector<ChordSlot> buildChordSlots (const MelodyAnalysis& analysis, int harmonicRhythm)
{
    std::vector<ChordSlot> slots;
    const auto& notes = analysis.notes;
    // An empty melody or a non-finite length gives no slots.
    if (notes.empty() || ! std::isfinite (analysis.lengthBeats))
        return slots;

    auto barLength = offlineBarLength (analysis);
    // The negated test also replaces a NaN bar length with 4.
    if (! (barLength > 0.0) || ! std::isfinite (barLength))
        barLength = 4.0;

    const auto rhythm = autoHarmonicRhythm (analysis, harmonicRhythm);
    // Rhythm 2 gives half-bar slots, 3 gives two-bar slots, and any other value gives one bar. In
    // 4/4 that is 2, 8 or 4 beats.
    const auto slotLength = barLength * (rhythm == 2 ? 0.5 : rhythm == 3 ? 2.0 : 1.0);

    // The walk stops as soon as a step would not move forward, so it always ends.
    for (double s = 0.0; s < analysis.lengthBeats - 0.001;)
    {
        ChordSlot slot;
        slot.index = static_cast<int> (slots.size());
        slot.start = s;
        // The last slot is cut to the remaining length, and the loop's 0.001 margin drops a tinier
        // remainder. Example: length 10 with 4-beat slots gives starts 0, 4, 8 with lengths 4, 4,
        // 2.
        slot.length = std::min (analysis.lengthBeats - s, slotLength);
        slot.barIndex = toIndex (std::floor (s / barLength));
        slots.push_back (std::move (slot));

        const auto next = s + slotLength;
        if (! (next > s))
            break;
        s = next;
    }

    // Overlapping notes: slot starts rise and (normally) so do slot ends, so each note's slots form
    // one range found by binary search. Anything unusual takes the plain walk.
    std::vector<double> starts, ends;
    starts.reserve (slots.size());
    ends.reserve (slots.size());
    bool ordered = true;
    for (const auto& slot : slots)
    {
        const auto end = slot.start + slot.length;
        // Binary search needs strictly rising starts and non-decreasing ends. Any breach,
        // including NaN, switches to the plain walk.
        if (! ends.empty() && ! (end >= ends.back() && slot.start > starts.back()))
            ordered = false;
        starts.push_back (slot.start);
        ends.push_back (end);
    }

    if (! ordered)
    {
        assignNotesPlainly (slots, notes);
    }
    else
    {
        for (const auto& note : notes)
        {
            const auto noteEnd = note.start + note.length;
            // A note with a NaN start or end overlaps nothing, and it could not be searched for.
            if (std::isnan (note.start) || std::isnan (noteEnd))
                continue;
            // Slots from the first one ending after the note start up to the first one starting at
            // or after the note end overlap it, under the same half-open rule. Example: 4-beat
            // slots and a note from 3 to 5 give slots 0 and 1.
            const auto from = std::upper_bound (ends.begin(), ends.end(), note.start) - ends.begin();
            const auto to = std::lower_bound (starts.begin(), starts.end(), noteEnd) - starts.begin();
            for (auto k = from; k < to; ++k)
                slots[(size_t) k].notes.push_back (note);
        }
    }

    // A slot that no note overlaps takes the note whose start is nearest to its own.
    std::vector<std::size_t> byStart;
    // NaN starts are left out so that the sort's comparison stays a strict ordering.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (! std::isnan (notes[i].start))
            byStart.push_back (i);
    std::sort (byStart.begin(), byStart.end(), [&notes] (std::size_t a, std::size_t b)
               { return notes[a].start < notes[b].start || (notes[a].start == notes[b].start && a < b); });

    for (auto& slot : slots)
        if (slot.notes.empty())
            slot.notes.push_back (notes[nearestNote (notes, byStart, slot.start)]);

    return slots;
}

double fallbackNoteWeight (const MelodyNote& note) noexcept
{
    // A floor of 0.25 beats keeps very short notes from vanishing. The downbeat, long-note and
    // loud-note bonuses add on top.
    double w = note.length > 0.25 ? note.length : 0.25;
    if (std::abs (note.beatInBar - 1.0) < 0.05)
        w += 0.9;
    if (note.length >= 1.5)
        w += 0.6;
    if (note.velocity >= 105)
        w += 0.3;
    return w;
}

bool isColourTone (int pitchClass, const ChordCandidate& candidate)
{
    return isColourInterval (pitchClass, candidate.root, traitsOf (candidate));
}

double scoreCandidateForSlot (const ChordCandidate& candidate, const ChordSlot& slot)
{
    return scoreWithTraits (candidate, traitsOf (candidate), slot);
}

int fallbackCandidateLimit (int complexity) noexcept
{
    return complexity == 0 ? 14 : complexity == 1 ? 20 : 28;
}

SlotCandidateScorer::SlotCandidateScorer (std::vector<ChordCandidate> paletteToScore, int complexity)
    : palette (std::move (paletteToScore)), limit (fallbackCandidateLimit (complexity))
{
    // Traits are parsed once per palette entry, so rank does not reparse symbols for every slot.
    traits.reserve (palette.size());
    for (const auto& candidate : palette)
        traits.push_back (traitsOf (candidate));
}

std::vector<RankedCandidate> SlotCandidateScorer::rank (const ChordSlot& slot) const
{
    std::vector<RankedCandidate> ranked;
    ranked.reserve (palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        ranked.push_back ({ (int) i, scoreWithTraits (palette[i], traits[i], slot) });

    // Greatest score first; equal scores keep palette order.
    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const RankedCandidate& a, const RankedCandidate& b) { return a.score > b.score; });
    // Only the best limit entries are kept: 14, 20 or 28 by complexity.
    if (ranked.size() > static_cast<std::size_t> (limit))
        ranked.resize (static_cast<std::size_t> (limit));
    return ranked;
}

ChordCandidate SlotCandidateScorer::candidateOf (const RankedCandidate& ranked) const
{
    auto candidate = palette[(size_t) ranked.paletteIndex];
    candidate.weight = ranked.score;
    return candidate;
}

std::vector<ChordCandidate> SlotCandidateScorer::candidatesFor (const ChordSlot& slot) const
{
    std::vector<ChordCandidate> candidates;
    for (const auto& ranked : rank (slot))
        candidates.push_back (candidateOf (ranked));
    return candidates;
}

std::vector<ChordCandidate> fallbackCandidatesForSlot (const ChordSlot& slot, const std::vector<ChordCandidate>& palette,
                                                       int complexity)
{
    // Builds a scorer per call, which copies the palette and recomputes its traits.
    return SlotCandidateScorer (palette, complexity).candidatesFor (slot);
}

std::vector<ChordCandidate> fallbackCandidatesForSlot (const ChordSlot& slot, const MelodyAnalysis& analysis,
                                                       const HarmonySettings& settings)
{
    return fallbackCandidatesForSlot (slot, buildChordPalette (analysis, settings), settings.complexity);
}

int functionRole (const juce::String& function)
{
    const auto f = function.toLowerCase();
    // The tonic test comes first. "predominant" and "subdominant" contain "dominant", so they are
    // tested before dominant. Any other text counts as role 1.
    if (f.contains ("tonic"))
        return 0;
    if (f.contains ("predominant") || f.contains ("subdominant"))
        return 1;
    if (f.contains ("dominant"))
        return 2;
    return 1;
}

bool compareCandidateWeightDesc (const ChordCandidate& a, const ChordCandidate& b) noexcept
{
    return a.weight > b.weight;
}

//==============================================================================
TransitionStyle TransitionStyle::fromStyle (const juce::String& style)
{
    const auto s = style.toLowerCase();
    TransitionStyle result;
    result.pop = s.contains ("pop");
    result.cinematicOrEpic = s.contains ("cinematic") || s.contains ("epic");
    result.ballad = s.contains ("ballad");
    return result;
}

CandidateTraits CandidateTraits::of (const ChordCandidate& candidate)
{
    const auto function = candidate.function.toLowerCase();
    CandidateTraits traits;
    traits.root = candidate.root;
    traits.role = functionRole (candidate.function);
    traits.tonicFunction = function.contains ("tonic");
    traits.dominantFunction = function.contains ("dominant");
    traits.romanCode = romanCodeOf (candidate.roman);
    traits.symbol = candidate.symbol;
    return traits;
}

double transitionScore (const CandidateTraits* previous, const CandidateTraits& next, int slotIndex,
                        int slotCount, const TransitionStyle& style) noexcept
{
    // The first slot has no move, and a tonic there scores 1.4.
    if (previous == nullptr)
        return next.tonicFunction ? 1.4 : 0.0;

    double score = 0.0;
    // Example: root 0 to root 5 gives +1.2. If the first is a tonic and the second a subdominant
    // with different symbols, the role chain adds 1.0, for 2.2 before style and end bonuses.
    switch (reducePitchClass (next.root - previous->root))
    {
        case 5:
        case 7: score += 1.2; break;
        case 2:
        case 10: score += 0.6; break;
        case 0: score -= 0.5; break;
        case 6: score -= 0.9; break;
        default: break;
    }

    // Rewards the role chain tonic → predominant → dominant → tonic. Only these three steps score.
    if (previous->role == 0 && next.role == 1)
        score += 1.0;
    else if (previous->role == 1 && next.role == 2)
        score += 1.3;
    else if (previous->role == 2 && next.role == 0)
        score += 1.7;

    if (previous->symbol == next.symbol)
        score -= 0.8;

    score += styleBonusForCodes (style, previous->romanCode, next.romanCode);

    // The last slot favours a tonic and the one before it a dominant. With 8 slots, those are
    // slots 7 and 6.
    if (slotIndex == slotCount - 1 && next.tonicFunction)
        score += 1.4;
    if (slotIndex == slotCount - 2 && next.dominantFunction)
        score += 0.6;
    return score;
}

double transitionScore (const ChordCandidate* previous, const ChordCandidate& next, int slotIndex,
                        int slotCount, const juce::String& style)
{
    // Derives traits on each call. Hot loops should call the traits overload with cached traits
    // instead.
    const auto nextTraits = CandidateTraits::of (next);
    if (previous == nullptr)
        return transitionScore (nullptr, nextTraits, slotIndex, slotCount, TransitionStyle::fromStyle (style));
    const auto previousTraits = CandidateTraits::of (*previous);
    return transitionScore (&previousTraits, nextTraits, slotIndex, slotCount, TransitionStyle::fromStyle (style));
}

double styleTransitionBonus (const juce::String& style, const juce::String& previousRoman,
                             const juce::String& nextRoman)
{
    return styleBonusForCodes (TransitionStyle::fromStyle (style), romanCodeOf (previousRoman), romanCodeOf (nextRoman));
}

} // namespace corvato
