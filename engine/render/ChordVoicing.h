#pragma once

// Chord voicing for rendering: which pitch classes of a chord are sounded (by complexity, style and
// tag), the candidate voicings in the middle register, their cost against the previous voicing, and
// the search for an earlier passage of chords that a later passage repeats (whose voicings are
// then reused).
//
// Units: pitch classes 0..11 with C = 0; voicings are MIDI pitches, strictly ascending (lowest
// first); chord starts and lengths in quarter-note beats.
//
// Threads: pure functions without state; called on the generation worker thread. Not for the audio
// thread (they allocate).

#include "engine/core/HarmonyTypes.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace corvato
{

using Voicing = std::vector<int>;

// Style words the renderer looks for in the lower-cased style text.
struct RenderStyleFlags
{
    bool atmospheric = false;   // "cinematic", "ambient", "epic", "trailer" or "dark"
    bool ballad = false;        // "ballad"
    bool jazz = false;          // "jazz" or "gospel"
    bool plainPop = false;      // the trimmed style is "Pop", letter case ignored

    static RenderStyleFlags fromStyle (const juce::String& style);
};

// True when the lower-cased text contains any of the words.
bool containsAnyWord (const juce::String& text, std::initializer_list<const char*> words);

// True when the list holds n reduced into 0..11.
bool containsPitchClass (const std::vector<int>& pitchClasses, int n);

// The pitches as decimal integers joined with "," ("60,64,67"); identifies a voicing.
juce::String joinIntsWithCommas (const std::vector<int>& values);

// Stacks pitch classes upward from base: each tone lands at base + its interval above root, raised
// by octaves until it lies above the previous one. The result is strictly ascending.
Voicing stackPitchClasses (const std::vector<int>& tones, int root, int base);

// The pitch classes of (interval above the root, pitch class) pairs, ordered by interval, ascending.
std::vector<int> sortTonesByInterval (std::vector<std::pair<int, int>> intervalsAndTones);

// The chord's pitch classes ordered by interval above its root (duplicates kept).
std::vector<int> chordTonesFromRoot (const ChordEvent& chord);

// The pitch classes to voice: the chord's tones plus the sevenths, ninths and doublings that the
// complexity, style and tag ask for, ordered by interval above the root. Empty for a chord without
// pitch classes.
std::vector<int> chordTonesForRendering (const ChordEvent& chord, const HarmonySettings& settings);
std::vector<int> chordTonesForRendering (const ChordEvent& chord, int complexity, const RenderStyleFlags& style);

// Candidate voicings from four bases and five octave shifts that keep every pitch within 48..79 and
// the mean within 55..67, without duplicates; when none qualifies, one fallback stacked from
// root + 48. Empty only for a chord without tones.
std::vector<Voicing> buildVoicingCandidates (const ChordEvent& chord, const HarmonySettings& settings);
std::vector<Voicing> buildVoicingCandidates (const ChordEvent& chord, int complexity, const RenderStyleFlags& style);

// Average pitch; 0 for an empty voicing.
double meanPitch (const Voicing& voicing) noexcept;

// Cost of a candidate: distance of its mean from the target, plus, after a previous voicing
// (null or empty for none), the motion of each voice, of the lowest and the highest voice, and a
// penalty for dropping more than 3 semitones in mean.
double voicingCost (const Voicing& candidate, const Voicing* previous, double targetMean) noexcept;

// Two chords count as the same harmony for voicing reuse: equal symbol, root and bass, and lengths
// within 0.001 beat.
bool sameHarmony (const ChordEvent& a, const ChordEvent& b);

struct ChordRun
{
    int start = 0;    // index of the first chord of the earlier passage
    int length = 0;   // number of chords repeated (at least 2)
};

// The longest passage lying wholly before chord index that the chords from index repeat (at least
// two chords, the earliest start on equal lengths), or none.
std::optional<ChordRun> findRepeatedChordRun (const std::vector<ChordEvent>& chords, int index);

// The same search as findRepeatedChordRun, indexed once for a whole plan so that each query only
// visits earlier chords of the same symbol, root and bass.
class RepeatedRunFinder
{
public:
    explicit RepeatedRunFinder (const std::vector<ChordEvent>& chords);
    std::optional<ChordRun> find (int index) const;

private:
    bool same (int a, int b) const noexcept;

    const std::vector<ChordEvent>& chords;
    std::vector<int> harmonyClass;                 // per chord: id of its (symbol, root, bass)
    std::vector<std::vector<int>> chordsOfClass;   // per id: chord indices, ascending
};

} // namespace corvato
