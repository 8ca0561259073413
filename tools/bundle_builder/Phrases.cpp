/*
 * Cuts every song of the corpus into melodic phrases in the C major or A minor frame and records
 * which phrases follow each other. cutCorpusPhrases walks each annotation of each song and
 * converts section bars to beats with beatsPerBar. It picks a key per span with chooseKey and
 * reads the span with cutPhrase, which takes one chord per eighth-note slot and one melody pitch
 * per sixteenth cell, both shifted into the frame. A per-song span map lets two annotations that
 * name the same span share one phrase while still adding joins. At the end phrases are sorted by
 * song, start and bars, and the join indices are remapped to the new order.
 */
#include "tools/bundle_builder/Phrases.h"

#include "tools/bundle_builder/ChordRules.h"

#include "engine/render/ChordIdentity.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace corvato::builder
{

namespace
{
// Keeps the result in 0..11 for negative input too, e.g. -3 gives 9.
int mod12 (int n) { return ((n % 12) + 12) % 12; }

// Index of the chord sounding at a time given in half beats, or -1.
int chordAtHalfBeat (const CorpusSong& song, int halfBeat)
{
    // Needs song.chords sorted by startBeat: upper_bound finds the first chord starting after the
    // half beat, so the one before it is the last to start at or before it. With chords at beats 0
    // and 4 (half beats 0 and 8), half beat 5 lands on chord 0.
    auto after = std::upper_bound (song.chords.begin(), song.chords.end(), halfBeat,
                                   [] (int h, const CorpusChord& c) { return h < 2 * c.startBeat; });
    if (after == song.chords.begin())
        return -1;
    const auto index = (int) (after - song.chords.begin()) - 1;
    const auto& chord = song.chords[(size_t) index];
    // A half beat past the end of that chord falls in a gap and gives -1.
    return halfBeat < 2 * (chord.startBeat + chord.lengthBeats) ? index : -1;
}

// Diatonic when every tone of the quality, stacked on the shifted root, lies in the frame scale.
bool chordIsDiatonic (const CorpusChord& chord, int shift)
{
    const auto slot = frameSlot (chord, shift);
    for (int interval : qualityIntervals (slot.quality))
        if (! inFrameScale (slot.rootPc + interval))
            return false;
    return true;
}

// The melody of the span [first, end) in sixteenth cells, moved into the frame; a later note
// overwrites an earlier one.
std::vector<int> melodyCellsOf (const CorpusSong& song, int first, int end, int shift)
{
    // One cell per sixteenth of the span, -1 for silence; a reversed span gives an empty vector.
    std::vector<int> cells ((size_t) std::max (0, end - first), -1);
    for (const auto& note : song.melody)
    {
        // Clips the note to the span; a note wholly outside leaves a >= b and writes nothing.
        const int a = std::max (note.start, first), b = std::min (note.start + note.length, end);
        for (int cell = a; cell < b; ++cell)
            cells[(size_t) (cell - first)] = mod12 (note.pitch + shift);
    }
    return cells;
}
} // namespace

// Integer ratio example: 64 annotated bars over 256 chord beats give 400, so 4 beats a bar; over
// 128 beats they give 200, so 2. No bars gives 0.
int beatsPerBar (const CorpusSong& song, const std::vector<CorpusSection>& annotation)
{
    long bars = 0;
    for (const auto& s : annotation)
        bars += s.bars;
    if (bars <= 0)
        return 0;
    // Ratio of chord time to annotated bars, in hundredths of a beat per bar.
    const long ratio = (100L * song.chordBeats) / bars;
    if (ratio >= 360 && ratio <= 460)
        return 4;
    if (ratio >= 180 && ratio <= 230)
        return 2;
    return 0;
}

// bestBeats starts at -1 so the first key wins even with no diatonic time, and strict > keeps the
// earlier key on ties. With no keys this returns 0, which cutPhrase then rejects as out of range.
int chooseKey (const CorpusSong& song, int startBeat, int endBeat)
{
    int best = 0;
    long bestBeats = -1;
    for (size_t k = 0; k < song.keys.size(); ++k)
    {
        const int shift = frameShift (song.keys[k].tonicPc, song.keys[k].minor);
        long beats = 0;
        for (const auto& chord : song.chords)
        {
            const int a = std::max (chord.startBeat, startBeat);
            const int b = std::min (chord.startBeat + chord.lengthBeats, endBeat);
            // Only the overlap with the span counts, and chords without a root (rootPc < 0) never
            // count.
            if (b > a && chord.rootPc >= 0 && chordIsDiatonic (chord, shift))
                beats += b - a;
        }
        if (beats > bestBeats)
        {
            bestBeats = beats;
            best = (int) k;
        }
    }
    return best;
}

PhraseSlot frameSlot (const CorpusChord& chord, int shift)
{
    PhraseSlot slot;
    slot.rootPc = mod12 (chord.rootPc + shift);
    const int quality = qualityFromCorpusText (chord.quality);
    // The sus2 marker is replaced by whatever triad sus2TriadQuality gives for the frame root.
    slot.quality = quality == qualitySus2Marker ? sus2TriadQuality (slot.rootPc) : quality;
    return slot;
}

std::vector<std::uint16_t> chordTonesOf (const std::vector<PhraseSlot>& slots)
{
    std::vector<std::uint16_t> tones;
    tones.reserve (slots.size());
    for (const auto& slot : slots)
        tones.push_back (chordToneMask (slot.rootPc, slot.quality));
    return tones;
}

int melodyChordTonePermille (const std::vector<int>& melodyCells, const std::vector<std::uint16_t>& chordTones)
{
    const auto count = countMelodyOnChordTones (melodyCells.data(), melodyCells.size(), chordTones.data(), chordTones.size());
    // Adding half the divisor rounds to nearest: 2 of 3 sounding cells give (2000 + 1) / 3 = 667.
    return count.sounding == 0 ? -1 : (int) (((long) count.onTone * 1000 + count.sounding / 2) / count.sounding);
}

int melodyChordTonePermille (const std::vector<int>& melodyCells, const std::vector<PhraseSlot>& slots)
{
    return melodyChordTonePermille (melodyCells, chordTonesOf (slots));
}

int reliabilityFromShare (int sharePermille)
{
    // Example: share 600 gives x = 250 and 400 + 150250 / 500 = 700.
    const int x = std::clamp (sharePermille, 350, 850) - 350;
    return 400 + (x * 600 + 250) / 500;
}

bool isKeptPhraseLength (int bars)
{
    return bars >= 2 && bars <= 16 && bars % 2 == 0;
}

std::optional<Phrase> cutPhrase (const CorpusSong& song, int startBeat, int bars, int keyIndex)
{
    // An out-of-range key index or a non-positive length gives no phrase.
    if (bars <= 0 || keyIndex < 0 || keyIndex >= (int) song.keys.size())
        return {};

    const auto& key = song.keys[(size_t) keyIndex];
    const int shift = frameShift (key.tonicPc, key.minor);

    Phrase phrase;
    phrase.song = song.number;
    phrase.startBeat = startBeat;
    phrase.bars = bars;
    phrase.minor = key.minor;
    phrase.tonicPc = key.tonicPc;

    std::vector<int> chordOfSlot;
    // Slot i is half beat 2 × startBeat + i, so 8 slots a four-beat bar; a chord without a root
    // counts as no chord.
    for (int i = 0; i < 8 * bars; ++i)
    {
        const int c = chordAtHalfBeat (song, 2 * startBeat + i);
        chordOfSlot.push_back (c >= 0 && song.chords[(size_t) c].rootPc >= 0 ? c : -1);
    }

    const auto firstChord = std::find_if (chordOfSlot.begin(), chordOfSlot.end(), [] (int c) { return c >= 0; });
    if (firstChord == chordOfSlot.end())
        return {};

    // No-chord slots take the chord before them (the first chord for a leading gap).
    int previous = *firstChord;
    for (int c : chordOfSlot)
    {
        if (c >= 0)
            previous = c;
        const auto slot = frameSlot (song.chords[(size_t) previous], shift);
        phrase.slots.push_back (slot);
        phrase.degrees.push_back (degreeCode (slot.rootPc, key.minor));
    }

    // Four cells a beat, so the span is [4 × startBeat, 4 × startBeat + 16 × bars).
    phrase.melodyCells = melodyCellsOf (song, 4 * startBeat, 4 * startBeat + 16 * bars, shift);
    // -1 here, when no melody sounds, makes cutCorpusPhrases drop the phrase.
    phrase.chordTonePermille = melodyChordTonePermille (phrase.melodyCells, phrase.slots);
    phrase.reliability = reliabilityFromShare (phrase.chordTonePermille);
    return phrase;
}

PhraseSet cutCorpusPhrases (const Corpus& corpus)
{
    PhraseSet set;
    // A set, so a join found through two annotations is stored once.
    std::set<std::pair<int, int>> joins;

    for (const auto& song : corpus.songs)
    {
        // Each span (start beat, bars) once, whichever annotation names it first.
        std::map<std::pair<int, int>, int> spanIndex;
        bool anyMeter = false;

        for (const auto& annotation : song.annotations)
        {
            // An annotation whose meter does not fit is skipped whole. The song counts as
            // other-meter only when none of its annotations fit.
            const int unit = beatsPerBar (song, annotation);
            if (unit == 0)
                continue;
            anyMeter = true;

            int beat = 0;
            int previous = -1;   // phrase index of the melodic section just before, or -1
            for (const auto& section : annotation)
            {
                const int start = beat;
                const int beats = section.bars * unit;
                // beat advances in song beats; with a two-beat unit a section of 6 bars spans 12
                // beats.
                beat += beats;

                // Lowercase sections are not melodic and break the chain, so no join crosses them.
                const bool melodic = juce::CharacterFunctions::isUpperCase (section.letter);
                if (! melodic)
                {
                    previous = -1;
                    continue;
                }
                // Needs whole four-beat bars of a kept length; e.g. 3 two-beat bars give 6 beats
                // and are skipped.
                if (beats % 4 != 0 || ! isKeptPhraseLength (beats / 4))
                {
                    ++set.sectionsSkipped;
                    previous = -1;
                    continue;
                }

                int index = -1;
                const auto span = std::make_pair (start, beats / 4);
                // A span already cut reuses its phrase, so this annotation can still add joins to
                // it.
                if (auto known = spanIndex.find (span); known != spanIndex.end())
                {
                    index = known->second;
                }
                else
                {
                    const int keyIndex = chooseKey (song, start, start + beats);
                    auto phrase = cutPhrase (song, start, beats / 4, keyIndex);
                    // Drops spans without chords and spans whose melody never sounds.
                    if (phrase && phrase->chordTonePermille >= 0)
                    {
                        index = (int) set.phrases.size();
                        set.phrases.push_back (std::move (*phrase));
                        spanIndex[span] = index;
                    }
                    else
                    {
                        ++set.sectionsSkipped;
                    }
                }

                // Joins only directly consecutive melodic sections that were both kept and read in
                // the same key (mode and tonic).
                if (index >= 0 && previous >= 0)
                {
                    const auto& a = set.phrases[(size_t) previous];
                    const auto& b = set.phrases[(size_t) index];
                    if (a.minor == b.minor && a.tonicPc == b.tonicPc)
                        joins.insert ({ previous, index });
                }
                // A skipped section leaves index at -1, so the next section does not join across
                // it.
                previous = index;
            }
        }

        if (! anyMeter)
            ++set.songsOtherMeter;
        if (! spanIndex.empty())
            ++set.songsUsed;
    }

    // Phrases were appended song by song; within a song sort by start so the order is the song's.
    // (Indices in `joins` refer to the appended order, which the sort below keeps by remapping.)
    std::vector<int> order (set.phrases.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;
    // stable_sort keeps append order among phrases with equal song, start and bars.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
        const auto& pa = set.phrases[(size_t) a];
        const auto& pb = set.phrases[(size_t) b];
        return std::tie (pa.song, pa.startBeat, pa.bars) < std::tie (pb.song, pb.startBeat, pb.bars);
    });
    std::vector<int> newIndex (order.size());
    std::vector<Phrase> sorted;
    sorted.reserve (order.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        // newIndex maps each appended index to its sorted position.
        newIndex[(size_t) order[i]] = (int) i;
        sorted.push_back (std::move (set.phrases[(size_t) order[i]]));
    }
    set.phrases = std::move (sorted);

    // Rebuilding a set sorts the joins by their new indices, which gives the sorted, once-each
    // order of PhraseSet::joins.
    std::set<std::pair<int, int>> remapped;
    for (const auto& [a, b] : joins)
        remapped.insert ({ newIndex[(size_t) a], newIndex[(size_t) b] });
    for (const auto& [a, b] : remapped)
        set.joins.push_back ({ a, b });
    return set;
}

} // namespace corvato::builder
