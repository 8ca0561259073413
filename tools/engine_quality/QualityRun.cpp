/*
 * Runs one harmonisation request the way generation does and turns the result into per-song
 * measures, which QualityTotals sums and prints. runRequest calls the engine and renders each
 * non-empty variant chord-only. When no variant survives, it falls back to the offline harmoniser.
 * measureSong picks the request key, runs runRequest and compares the variants with the song's own
 * chords, melody and annotated key through the QualityMeasures functions. QualityTotals::add takes
 * each readable song before reportLines reads the sums. measureDrawnVariants stands apart: it
 * inspects the bundle's template variants for a style without running a request.
 */
#include "tools/engine_quality/QualityRun.h"

#include "engine/native/AccoMontage2Client.h"
#include "engine/native/GenerationPlans.h"
#include "engine/native/ProgressionPath.h"
#include "engine/render/ChordIdentity.h"
#include "engine/render/ChordOnlyRender.h"
#include "engine/theory/MelodyAnalysis.h"
#include "engine/core/NoteNames.h"
#include "engine/offline/OfflineHarmoniser.h"
#include "plugin/PinnedSettings.h"
#include "tools/bundle_builder/ChordRules.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace corvato::quality
{
namespace
{
// Compares only pitch class and minor-ness, so enharmonic spellings of the same tonic agree.
bool sameKey (const juce::String& tonicA, const juce::String& modeA, const juce::String& tonicB, const juce::String& modeB)
{
    return noteNameToPitchClass (tonicA) == noteNameToPitchClass (tonicB) && isMinorMode (modeA) == isMinorMode (modeB);
}

// Three decimals, the precision of every share in the report.
juce::String ratio (double x) { return juce::String (x, 3); }

juce::String histogram (const std::map<int, int>& counts)
{
    juce::StringArray parts;
    // Walks the map backwards so the largest counts come first, as in "4: 30, 3: 2".
    for (auto it = counts.rbegin(); it != counts.rend(); ++it)
        parts.add (juce::String (it->first) + ": " + juce::String (it->second));
    return parts.joinIntoString (", ");
}

// Two decimals, and zero when the count is zero, so an empty run never divides by zero.
juce::String mean (double sum, int count) { return juce::String (count > 0 ? sum / count : 0.0, 2); }
} // namespace

RequestOutcome runRequest (const AccoBundleSource& source, const ImportedMelody& melody,
                           const MelodyAnalysis& analysis, const HarmonySettings& settings)
{
    RequestOutcome outcome;
    // The clock covers generation and rendering only; the fallback below is outside it.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = AccoMontage2Client::generate (source, melody, analysis, settings, {});
    if (result.ok)
        for (const auto& v : result.variants)
            if (! v.chords.empty())
            {
                // A variant is kept only when it has chords and renders successfully.
                auto rendered = renderChordOnlyVariant (v.analysis, v, settings);
                if (rendered.ok)
                    outcome.variants.push_back (std::move (rendered));
            }
    outcome.millis = juce::Time::getMillisecondCounterHiRes() - started;

    // A request counts as native only when at least one variant rendered. Otherwise the single
    // fallback variant is pushed, so front() below always has an element.
    outcome.native = ! outcome.variants.empty();
    if (! outcome.native)
        outcome.variants.push_back (generateOfflineFallback (analysis, settings));
    // The key the variants were built in: the user's key when one is set, else the engine's choice.
    const auto& built = outcome.variants.front().analysis;
    outcome.key = built.key;
    // An override equal to autoKeyText is treated like an empty one, and the engine's key stays.
    if (built.keyOverride.isNotEmpty() && built.keyOverride != autoKeyText)
        std::tie (outcome.key.tonic, outcome.key.mode) = splitKeyText (built.keyOverride);
    return outcome;
}

DrawnVariants measureDrawnVariants (const AccoBundle& bundle, const juce::String& style)
{
    DrawnVariants result;
    // Candidates count every variant of the first filtered list, repeats included. Reachable
    // counts each distinct chord list once, across that list and the reserve together.
    double candidates = 0.0, candidateAgreement = 0.0, reachable = 0.0, reachableAgreement = 0.0;
    int representatives = 0;
    for (const auto* index : { &bundle.majorTemplateIndex, &bundle.minorTemplateIndex })
    {
        // The index being walked decides the mode for both the style filter and the degree codes.
        const bool minor = index == &bundle.minorTemplateIndex;
        const auto filter = styleFilterForUiStyle (style, minor ? "minor" : "major", "medium", "pop_standard");
        for (const auto& entry : *index)
        {
            if (entry.representatives.size() != 1 || entry.representatives.front() == nullptr)
                continue;   // each representative once, through its single template
            const auto& rep = *entry.representatives.front();
            // Only the first filtered list is drawn from, and an entry with no list adds no
            // representative.
            const auto lists = filterGroupVariants (bundle, entry, filter);
            if (lists.empty())
                continue;
            ++representatives;
            // Compares each slot's chord root, as a degree of the mode, with the representative's
            // degree for that slot. Slots beyond the shorter side in bars or tokens are not
            // compared; for example, 8 matches in 10 compared slots give 0.8.
            const auto agreementOf = [&rep, minor] (const AccoVariant& v) {
                double same = 0.0, slots = 0.0;
                for (size_t bar = 0; bar < v.barsTokens.size() && bar < rep.barsRootDegrees.size(); ++bar)
                    for (int k = 0; k < v.barsTokens[bar].size() && k < (int) rep.barsRootDegrees[bar].size(); ++k)
                    {
                        const auto root = noteNameToPitchClass (v.barsTokens[bar][k].upToFirstOccurrenceOf (" ", false, false));
                        const double degree = builder::degreeCode (root, minor) / 2.0;
                        // Only a match within 1e-6 of the stored degree counts; any other value
                        // scores zero for the slot.
                        same += std::abs (degree - rep.barsRootDegrees[bar][(size_t) k]) < 1e-6 ? 1.0 : 0.0;
                        slots += 1.0;
                    }
                return slots > 0.0 ? same / slots : 0.0;
            };
            std::vector<const AccoVariant*> seen;
            // Identity is the token lists, not the pointer, so equal chord lists count once.
            // `seen` persists across the main and reserve loops, so the reserve adds only lists
            // not already seen.
            const auto isNew = [&seen] (const AccoVariant* v) {
                const bool fresh = std::none_of (seen.begin(), seen.end(), [v] (const AccoVariant* s) { return s->barsTokens == v->barsTokens; });
                if (fresh)
                    seen.push_back (v);
                return fresh;
            };
            for (const auto* v : lists.front())
            {
                const auto agreement = agreementOf (*v);
                candidates += 1.0;
                candidateAgreement += agreement;
                if (isNew (v))
                {
                    reachable += 1.0;
                    reachableAgreement += agreement;
                }
            }
            const auto reserves = reserveGroupVariants (bundle, entry, filter);
            // Reserve variants add only to the reachable sums, never to the candidate ones.
            for (const auto* v : reserves.front())
                if (isNew (v))
                {
                    reachable += 1.0;
                    reachableAgreement += agreementOf (*v);
                }
        }
    }
    // Each mean guards its divisor, so a style with no matching template reports zeros.
    result.perRepresentative = representatives > 0 ? candidates / representatives : 0.0;
    result.rootAgreement = candidates > 0.0 ? candidateAgreement / candidates : 0.0;
    result.reachablePerRepresentative = representatives > 0 ? reachable / representatives : 0.0;
    result.reachableRootAgreement = reachable > 0.0 ? reachableAgreement / reachable : 0.0;
    return result;
}

HarmonySettings pinnedQualitySettings (const juce::String& style)
{
    HarmonySettings settings;
    settings.style = style;
    pinGenerationSettings (settings);
    return settings;
}

SongMeasures measureSong (const AccoBundleSource& source, const QualitySong& song,
                          const HarmonySettings& settings, KeySource keySource)
{
    SongMeasures m;
    // The detector runs for every key source, because detectorAgrees compares its key with the
    // annotated one.
    const auto detected = detectBestKey (song.melody.notes);
    auto songSettings = settings;
    // With KeySource::engine, or annotated with no annotated key, the key from `settings` stays as
    // given.
    if (keySource == KeySource::annotated && song.annotatedKey.isNotEmpty())
        songSettings.key = song.annotatedKey;
    if (keySource == KeySource::detector)
        songSettings.key = detected.tonic + " " + detected.mode;

    const auto analysis = buildMelodyAnalysis (song.melody, songSettings);
    m.outcome = runRequest (source, song.melody, analysis, songSettings);
    const auto& outcome = m.outcome;

    std::vector<ChordSpan> own;
    for (const auto& c : song.chords)
        own.push_back ({ c.start, c.length, c.pitchClasses });
    m.ownDistinctChords = distinctChordCount (own);
    m.ownChordChanges = chordChangeCount (own);

    // The triads span the longer of the melody and the own chords, with the chords measured to the
    // end of the last one in list order.
    const double length = std::max (song.melody.lengthBeats, own.empty() ? 0.0 : own.back().start + own.back().length);
    if (song.annotatedKey.isNotEmpty())
    {
        m.hasAnnotatedKey = true;
        const auto [tonic, mode] = splitKeyText (song.annotatedKey);
        // sameKey compares pitch classes, so a differently spelled tonic still agrees.
        m.keyAgrees = sameKey (tonic, mode, outcome.key.tonic, outcome.key.mode);
        m.detectorAgrees = sameKey (tonic, mode, detected.tonic, detected.mode);
        const auto triad = tonicTriadSpan (noteNameToPitchClass (tonic), isMinorMode (mode), length);
        m.tonicTone = chordToneShare (song.melody.notes, triad);
        m.tonicAgreement = pitchClassAgreement (triad, own);
    }
    // Measured even for a fallback request, against the key the variants were built in.
    m.usedTonicTone = chordToneShare (song.melody.notes,
                                      tonicTriadSpan (noteNameToPitchClass (outcome.key.tonic), isMinorMode (outcome.key.mode), length));
    // Fallback requests stop here, so the variant, pair and chord measures below describe native
    // variants only.
    if (! outcome.native)
        return m;

    std::set<juce::String> distinct;
    for (const auto& v : outcome.variants)
        distinct.insert (nativeChordListText (v));
    m.distinctVariants = (int) distinct.size();

    int pairs = 0;
    // Starting at 1.0 lets std::min take the first pair's value, and with fewer than two variants
    // it stays 0.0. Four variants give six pairs.
    m.nearestPairDifference = outcome.variants.size() < 2 ? 0.0 : 1.0;
    for (size_t a = 0; a < outcome.variants.size(); ++a)
        for (size_t b = a + 1; b < outcome.variants.size(); ++b)
        {
            const auto d = differentChordShare (outcome.variants[a].chords, outcome.variants[b].chords, song.melody.lengthBeats);
            m.meanPairDifference += d;
            m.nearestPairDifference = std::min (m.nearestPairDifference, d);
            ++pairs;
        }
    m.meanPairDifference = pairs > 0 ? m.meanPairDifference / pairs : 0.0;

    // The key the variants were built in, not the annotated one, judges in-key time for both the
    // engine's and the song's own chords.
    const int tonic = noteNameToPitchClass (outcome.key.tonic);
    const bool minor = isMinorMode (outcome.key.mode);
    for (size_t i = 0; i < outcome.variants.size(); ++i)
    {
        const auto spans = spansOf (outcome.variants[i].chords);
        const auto tone = chordToneShare (song.melody.notes, spans);
        const auto agreement = pitchClassAgreement (spans, own);
        if (i == 0)
        {
            m.firstTone = tone;
            m.firstAgreement = agreement;
        }
        m.allTone.add (tone);
        m.allAgreement.add (agreement);
        m.engineKey.add (inKeyShare (spans, tonic, minor));
        // These are sums over variants, divided later by the variant count in reportLines.
        m.distinctChords += distinctChordCount (spans);
        m.chordChanges += chordChangeCount (spans);
        // The songs' own chords count once per variant, so both sides weigh each song alike.
        m.ownTone.add (chordToneShare (song.melody.notes, own));
        m.ownKey.add (inKeyShare (own, tonic, minor));
    }
    return m;
}

void QualityTotals::addUnreadable (const QualitySong& song)
{
    unreadable.add (juce::String (song.number) + " (" + song.error + ")");
}

void QualityTotals::add (const QualitySong& song, const SongMeasures& m)
{
    // Every readable song counts here, native or not: requests, metre, time, key agreement and the
    // tonic-triad shares.
    ++requests;
    const bool isFourFour = song.melody.numerator == 4;
    fourFour += isFourFour ? 1 : 0;
    times.push_back (m.outcome.millis);

    if (m.hasAnnotatedKey)
    {
        ++annotatedKeys;
        keysAgree += m.keyAgrees ? 1 : 0;
        detectorAgrees += m.detectorAgrees ? 1 : 0;
        tonicTone.add (m.tonicTone);
        tonicAgreement.add (m.tonicAgreement);
    }
    usedTonicTone.add (m.usedTonicTone);

    if (! m.outcome.native)
    {
        // Fallback songs are listed by number, marked when not in 4/4, and add nothing to the
        // native measures below.
        fallbacks.add (juce::String (song.number) + (isFourFour ? "" : " (3/4)"));
        return;
    }
    ++nativeAll;
    nativeFourFour += isFourFour ? 1 : 0;
    // Histograms keyed by count: a request with four variants, three of them distinct, adds one to
    // variantCounts[4] and one to distinctCounts[3].
    ++variantCounts[(int) m.outcome.variants.size()];
    ++distinctCounts[m.distinctVariants];
    // A song with fewer than four distinct lists is recorded in fewDistinct as "number:count".
    if (m.distinctVariants >= 4)
        ++fourDistinct;
    else
        fewDistinct.add (juce::String (song.number) + ":" + juce::String (m.distinctVariants));

    meanPairDifference += m.meanPairDifference;
    nearestPairDifference += m.nearestPairDifference;
    // A native request counts as near when its closest pair differs on less than
    // nearProgressionShare of the melody's time.
    nearPairs += m.nearestPairDifference < nearProgressionShare ? 1 : 0;

    firstTone.add (m.firstTone);
    allTone.add (m.allTone);
    ownTone.add (m.ownTone);
    firstAgreement.add (m.firstAgreement);
    allAgreement.add (m.allAgreement);
    engineKey.add (m.engineKey);
    ownKey.add (m.ownKey);
    // variants and nativeSongs later divide the per-variant and per-song chord-variety sums.
    variants += (int) m.outcome.variants.size();
    ++nativeSongs;
    distinctChords += m.distinctChords;
    chordChanges += m.chordChanges;
    ownDistinctChords += m.ownDistinctChords;
    ownChordChanges += m.ownChordChanges;
}

juce::StringArray QualityTotals::reportLines() const
{
    // Sorts a copy so the method stays const and the quantiles can index directly.
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    double sum = 0.0;
    for (auto t : sorted)
        sum += t;
    // The index is q times the count, truncated and capped at the last element. With 10 times, the
    // median takes index 5 and the 90% value index 9, the largest.
    const auto at = [&sorted] (double q) { return sorted.empty() ? 0.0 : sorted[(size_t) std::min<double> ((double) sorted.size() - 1, q * (double) sorted.size())]; };

    juce::StringArray lines;
    lines.add ("requests: " + juce::String (requests) + " (4/4: " + juce::String (fourFour) + ", other: "
               + juce::String (requests - fourFour) + ")" + (unreadable.isEmpty() ? juce::String() : " | unreadable: " + unreadable.joinIntoString (", ")));
    lines.add ("native road answered: " + juce::String (nativeAll) + "/" + juce::String (requests) + " (4/4: "
               + juce::String (nativeFourFour) + "/" + juce::String (fourFour) + ")"
               + (fallbacks.isEmpty() ? juce::String() : " | fallback: " + fallbacks.joinIntoString (", ")));
    lines.add ("variants per native request: " + histogram (variantCounts));
    lines.add ("distinct variants per native request: " + histogram (distinctCounts) + " | four distinct: "
               + juce::String (fourDistinct) + "/" + juce::String (nativeAll) + " = "
               + ratio (nativeAll > 0 ? (double) fourDistinct / nativeAll : 0.0)
               + (fewDistinct.isEmpty() ? juce::String() : " | fewer: " + fewDistinct.joinIntoString (" ")));
    lines.add ("different chords between variants (root and triad, every quarter beat), share of the melody's time: mean pair "
               + ratio (nativeAll > 0 ? meanPairDifference / nativeAll : 0.0) + " | nearest pair "
               + ratio (nativeAll > 0 ? nearestPairDifference / nativeAll : 0.0) + " | nearest pair under 1/8: "
               + juce::String (nearPairs) + "/" + juce::String (nativeAll));
    // A positive difference means the engine's chords put more melody time on a chord tone than
    // the songs' own chords.
    lines.add ("melody time on a chord tone: engine " + ratio (allTone.ratio()) + " | songs' own chords "
               + ratio (ownTone.ratio()) + " | difference " + ratio (allTone.ratio() - ownTone.ratio()));
    lines.add ("melody time on a chord tone, first variant: engine " + ratio (firstTone.ratio())
               + " | tonic triad held throughout: annotated key " + ratio (tonicTone.ratio()) + ", key used "
               + ratio (usedTonicTone.ratio()) + " | engine minus annotated tonic triad " + ratio (firstTone.ratio() - tonicTone.ratio()));
    lines.add ("key used equals the song's first annotated key: " + juce::String (keysAgree) + "/" + juce::String (annotatedKeys));
    lines.add ("key detector's best key equals the song's first annotated key: " + juce::String (detectorAgrees) + "/"
               + juce::String (annotatedKeys));
    lines.add ("chord time in the key used: engine " + ratio (engineKey.ratio()) + " | songs' own chords "
               + ratio (ownKey.ratio()));
    lines.add ("pitch-class agreement with the songs' own chords (time-weighted |A and B| / |A or B|): engine first variant "
               + ratio (firstAgreement.ratio()) + ", all variants " + ratio (allAgreement.ratio())
               + " | tonic triad of the annotated key " + ratio (tonicAgreement.ratio()));
    // Engine variety divides by the variant count, while own variety divides by native songs,
    // since the own chords were summed once per song.
    lines.add ("chord variety, mean per variant: distinct chords engine " + mean (distinctChords, variants)
               + ", songs' own " + mean (ownDistinctChords, nativeSongs) + " | chord changes engine "
               + mean (chordChanges, variants) + ", songs' own " + mean (ownChordChanges, nativeSongs));
    // Every timing figure prints 0 when no request was timed.
    lines.add ("time per request (engine + chord-only rendering): mean " + juce::String (sorted.empty() ? 0.0 : sum / (double) sorted.size(), 1)
               + " ms | median " + juce::String (at (0.5), 1) + " ms | 90% " + juce::String (at (0.9), 1)
               + " ms | max " + juce::String (sorted.empty() ? 0.0 : sorted.back(), 1) + " ms");
    return lines;
}

} // namespace corvato::quality
