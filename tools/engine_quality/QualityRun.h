#pragma once

// One request of the engine quality check, run the way the generation job runs it (the engine,
// then chord-only rendering of every variant, the offline harmoniser when that road yields
// nothing), and what is measured on it against the song's own chords and key. The totals over a
// list of songs print as the tool's report lines.
//
// Units: beats; pitch classes 0..11.
//
// Threads: the tool's (or test's) single thread; the bundle source is asked on that thread.

#include "engine/native/NativeEngine.h"
#include "tools/engine_quality/QualityCorpus.h"
#include "tools/engine_quality/QualityMeasures.h"

#include <map>

namespace corvato::quality
{

// Where the key of a request comes from: the engine's own choice, the key detector's best key or
// the song's first annotated key (the last two set as the user's key would be).
enum class KeySource
{
    engine,
    detector,
    annotated
};

struct RequestOutcome
{
    bool native = false;
    std::vector<HarmonyVariant> variants;   // rendered (native) or the fallback's one
    KeyEstimate key;                        // the key the variants were built in
    double millis = 0.0;                    // engine plus chord-only rendering
};

RequestOutcome runRequest (const AccoBundleSource& source, const ImportedMelody& melody,
                           const MelodyAnalysis& analysis, const HarmonySettings& settings);

// What one song gives. Shares add hit and total time over songs; `variantCount` weighs the
// per-variant sums.
struct SongMeasures
{
    RequestOutcome outcome;
    bool hasAnnotatedKey = false;
    bool keyAgrees = false;                 // key used equals the annotated key (tonic and mode)
    bool detectorAgrees = false;            // the detector's best key equals the annotated key
    int distinctVariants = 0;               // distinct chord lists among the variants
    // Over the pairs of variants, the share of the melody's time on which the two sound different
    // chords (root and triad, every quarter beat): the mean pair and the nearest pair (both 0 with
    // fewer than two variants).
    double meanPairDifference = 0.0, nearestPairDifference = 0.0;

    Share firstTone, allTone, ownTone;      // melody time on a chord tone (own: once per variant)
    Share tonicTone, usedTonicTone;         // the annotated key's, and the used key's, tonic triad held
    Share firstAgreement, allAgreement, tonicAgreement;   // pitch-class agreement with the own chords
    Share engineKey, ownKey;                // chord time in the key used (own: once per variant)

    double distinctChords = 0.0, chordChanges = 0.0;        // sums over the variants
    double ownDistinctChords = 0.0, ownChordChanges = 0.0;  // the song's own, once
};

SongMeasures measureSong (const AccoBundleSource& source, const QualitySong& song,
                          const HarmonySettings& settings, KeySource keySource);

// The variants the engine draws from for a style (reliable ones of the style's labels, as the
// progression draw filters them) in every template of the bundle, and how far they keep their
// representative's root degrees: the mean count per representative, and the share of slots whose
// chord root has the representative's degree, averaged over the variants. The same for every
// distinct chord list a draw can reach, the group's reserve included.
struct DrawnVariants
{
    double perRepresentative = 0.0;
    double rootAgreement = 0.0;
    double reachablePerRepresentative = 0.0;
    double reachableRootAgreement = 0.0;
};

DrawnVariants measureDrawnVariants (const AccoBundle& bundle, const juce::String& style);

// The settings the plug-in pins for every request, with the given style (the user's one choice).
HarmonySettings pinnedQualitySettings (const juce::String& style);

struct QualityTotals
{
    int requests = 0, fourFour = 0, nativeAll = 0, nativeFourFour = 0, fourDistinct = 0;
    int annotatedKeys = 0, keysAgree = 0, detectorAgrees = 0, variants = 0, nativeSongs = 0;
    int nearPairs = 0;                      // native requests whose nearest pair differs on under 1/8
    double meanPairDifference = 0.0, nearestPairDifference = 0.0;   // sums over native requests
    std::map<int, int> variantCounts, distinctCounts;
    Share firstTone, allTone, ownTone, tonicTone, usedTonicTone;
    Share firstAgreement, allAgreement, tonicAgreement, engineKey, ownKey;
    double distinctChords = 0.0, chordChanges = 0.0, ownDistinctChords = 0.0, ownChordChanges = 0.0;
    std::vector<double> times;
    juce::StringArray unreadable, fallbacks, fewDistinct;

    void add (const QualitySong& song, const SongMeasures& measures);
    void addUnreadable (const QualitySong& song);

    // The report lines, in print order.
    juce::StringArray reportLines() const;
};

} // namespace corvato::quality
