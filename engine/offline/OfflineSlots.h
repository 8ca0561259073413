#pragma once

// Offline harmoniser, first half: cuts an analysed melody into harmonic slots (one chord each),
// scores the chord palette of the melody's key against the notes of every slot, and scores the move
// from one chord candidate to the next. The path search (OfflineHarmoniser.h) drives these.
//
// Units: starts and lengths in quarter-note beats; a bar lasts 4 / denominator x numerator beats
// (a meter with a part below 1 counts as 4/4); pitch classes 0..11 with C = 0; beatInBar from 1.0.
//
// Threads: pure functions without state; called on the generation worker thread. Not for the audio
// thread (they allocate).

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato
{

// One harmonic slot of the melody; the offline harmoniser gives each slot exactly one chord.
struct ChordSlot
{
    int index = 0;                   // position in the slot list, from 0
    int barIndex = 0;                // bar in which the slot starts, from 0
    double start = 0.0;              // beats from the start of the melody
    double length = 0.0;             // beats; the last slot may be shorter
    std::vector<MelodyNote> notes;   // copies of the notes that belong to the slot, in analysis order
};

// Harmonic rhythm values: 0 "Auto", 1 one chord a bar, 2 two chords a bar, 3 one chord every two
// bars. A value other than 0 is returned unchanged; 0 picks 1, 2 or 3 from note density and length.
int autoHarmonicRhythm (const MelodyAnalysis& analysis, int harmonicRhythm);

// Bar length of the analysis' meter used by the slots (4/4 for a meter with a part below 1).
double offlineBarLength (const MelodyAnalysis& analysis) noexcept;

// The slots of the melody, walked from 0 to its length in steps of the rhythm's slot length. Each
// slot holds every note that overlaps it, or else the one note whose start is nearest to its start.
// No notes, a length that is not finite, or no length beyond 0.001 beat give no slots.
std::vector<ChordSlot> buildChordSlots (const MelodyAnalysis& analysis, int harmonicRhythm);

// Weight of a note in a slot: its length (at least 1/4 beat) plus accents for the downbeat, long
// notes and loud notes.
double fallbackNoteWeight (const MelodyNote& note) noexcept;

// True when a pitch class that is no chord tone counts as an accepted colour (ninth, sixth, the
// fourth of a sus or add9 chord, the major seventh of a maj7 chord).
bool isColourTone (int pitchClass, const ChordCandidate& candidate);

// Palette weight plus the melody fit of the slot's notes (and a tonic bonus on the first slot).
double scoreCandidateForSlot (const ChordCandidate& candidate, const ChordSlot& slot);

// The palette of the analysis' key scored for the slot (weight = score), best first with equal
// scores in palette order, cut to 14, 20 or 28 candidates by complexity 0, 1 or other.
std::vector<ChordCandidate> fallbackCandidatesForSlot (const ChordSlot& slot, const MelodyAnalysis& analysis,
                                                       const HarmonySettings& settings);

// The same from a palette built once for the whole melody.
std::vector<ChordCandidate> fallbackCandidatesForSlot (const ChordSlot& slot, const std::vector<ChordCandidate>& palette,
                                                       int complexity);

// A slot's candidate as a palette entry and its score for the slot.
struct RankedCandidate
{
    int paletteIndex = 0;
    double score = 0.0;
};

// Scores a palette for slot after slot, reading each candidate's texts only once.
class SlotCandidateScorer
{
public:
    SlotCandidateScorer (std::vector<ChordCandidate> palette, int complexity);

    // The slot's candidates, best first, cut to the complexity's limit (fallbackCandidatesForSlot).
    std::vector<ChordCandidate> candidatesFor (const ChordSlot& slot) const;

    // The same ranking as palette indices and scores, without copying candidates.
    std::vector<RankedCandidate> rank (const ChordSlot& slot) const;

    // The palette entry of a ranked candidate with its slot score as weight.
    ChordCandidate candidateOf (const RankedCandidate& ranked) const;

    const std::vector<ChordCandidate>& getPalette() const noexcept { return palette; }

    struct Traits
    {
        bool susOrAdd9 = false;     // lower-cased symbol contains "sus" or "add9"
        bool majorSeventh = false;  // lower-cased symbol contains "maj7"
        bool tonicFunction = false; // lower-cased function contains "tonic"
    };

private:
    std::vector<ChordCandidate> palette;
    std::vector<Traits> traits;
    int limit;
};

// Number of candidates kept per slot: 14, 20 or 28.
int fallbackCandidateLimit (int complexity) noexcept;

// 0 tonic, 1 predominant, 2 dominant (by the words in the lower-cased function text; 1 otherwise).
int functionRole (const juce::String& function);

bool compareCandidateWeightDesc (const ChordCandidate& a, const ChordCandidate& b) noexcept;

// Score of the move prev -> next (prev null for none) into slot slotIndex of slotCount: root motion,
// function roles, a repeated symbol, the style's favourite moves and the cadence bonuses.
double transitionScore (const ChordCandidate* previous, const ChordCandidate& next, int slotIndex,
                        int slotCount, const juce::String& style);

// The style's bonus for a move between two roman numerals (compared exactly); 0 when none.
double styleTransitionBonus (const juce::String& style, const juce::String& previousRoman,
                             const juce::String& nextRoman);

//==============================================================================
// What the transition score reads of a candidate and of the style, taken once so that a search can
// score many moves without text work. transitionScore above is these applied to its arguments.
struct TransitionStyle
{
    bool pop = false;               // lower-cased style contains "pop"
    bool cinematicOrEpic = false;   // ... "cinematic" or "epic"
    bool ballad = false;            // ... "ballad"

    static TransitionStyle fromStyle (const juce::String& style);
};

struct CandidateTraits
{
    int root = 0;
    int role = 1;                   // functionRole
    bool tonicFunction = false;     // function contains "tonic", any case
    bool dominantFunction = false;  // function contains "dominant", any case
    int romanCode = -1;             // one of the numerals the style moves name, -1 for others
    juce::String symbol;

    static CandidateTraits of (const ChordCandidate& candidate);
};

double transitionScore (const CandidateTraits* previous, const CandidateTraits& next, int slotIndex,
                        int slotCount, const TransitionStyle& style) noexcept;

} // namespace corvato
