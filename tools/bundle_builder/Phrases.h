#pragma once

// Cutting the corpus into melodic phrases: the capital-letter sections of each phrase annotation,
// in songs whose bars last four beats (or two, whose pairs of bars make one four-beat bar), cut at
// the annotated bar lines, moved to C major or A minor, and read as chords per eighth-note slot.
//
// Units: every phrase bar is four beats with 8 eighth-note slots; `startBeat` counts quarter-note
// beats from the song's first annotated bar line; reliabilities are in thousandths (400..1000).
//
// Threads: the builder's single thread; pure functions of the corpus.

#include "tools/bundle_builder/CorpusTypes.h"

#include <cstdint>
#include <optional>

namespace corvato::builder
{

// One eighth-note slot's chord in the frame (C major or A minor).
struct PhraseSlot
{
    int rootPc = 0;
    int quality = 0;

    bool operator== (const PhraseSlot& o) const noexcept { return rootPc == o.rootPc && quality == o.quality; }
    bool operator!= (const PhraseSlot& o) const noexcept { return ! (*this == o); }
    bool operator< (const PhraseSlot& o) const noexcept
    {
        return rootPc != o.rootPc ? rootPc < o.rootPc : quality < o.quality;
    }
};

struct Phrase
{
    int song = 0;
    int startBeat = 0;
    int bars = 0;                      // four-beat bars
    bool minor = false;
    int tonicPc = 0;                   // the song key the phrase was read in, before the move
    std::vector<PhraseSlot> slots;     // 8 per bar, in the frame
    std::vector<int> degrees;          // per slot, twice the root's scale degree (see ChordRules.h)
    std::vector<int> melodyCells;      // per sixteenth note (16 a bar): the sounding melody pitch
                                       // class in the frame, or -1 for none
    int chordTonePermille = 0;         // share of melody time on chord tones
    int reliability = 400;             // thousandths, 400..1000
};

// Two phrases that follow each other directly in one annotation of one song, in one key.
struct PhraseJoin
{
    int first = 0;                     // index into PhraseSet::phrases
    int second = 0;
};

struct PhraseSet
{
    std::vector<Phrase> phrases;       // by song, then start beat
    std::vector<PhraseJoin> joins;     // sorted, each once
    int songsUsed = 0;                 // songs that gave at least one phrase
    int songsOtherMeter = 0;           // songs left out for their meter
    int sectionsSkipped = 0;           // melodic sections of an unusable length or without chords
};

// Beats per bar of a song under one annotation: 4, 2, or 0 when the chord time does not fit
// either (triple and compound meters, broken annotations).
int beatsPerBar (const CorpusSong& song, const std::vector<CorpusSection>& annotation);

// Index into song.keys of the listed key that keeps most chord time of the span inside its scale
// (all chord tones diatonic); the first listed key wins ties.
int chooseKey (const CorpusSong& song, int startBeat, int endBeat);

// Maps a corpus chord, moved by `shift` semitones, to a frame slot (sus2 becomes the frame triad).
PhraseSlot frameSlot (const CorpusChord& chord, int shift);

// Reads the span [startBeat, startBeat + 4 x bars) of a song as one phrase in the key
// song.keys[keyIndex]. Slots without a chord take the chord before them (at the start, the first
// chord after). Empty when the span holds no chord at all.
std::optional<Phrase> cutPhrase (const CorpusSong& song, int startBeat, int bars, int keyIndex);

// The chord tones of each slot as 12-bit pitch-class masks in the frame (chordToneMask).
std::vector<std::uint16_t> chordTonesOf (const std::vector<PhraseSlot>& slots);

// Share of the sounding cells of a melody (Phrase::melodyCells) that lie on a tone of the slot's
// chord (two cells a slot: the engine's countMelodyOnChordTones), in thousandths, rounded; -1 when
// no cell sounds. Phrases of the same length can be measured against each other's melodies this
// way. The second form takes the slots' chord tones worked out once (chordTonesOf).
int melodyChordTonePermille (const std::vector<int>& melodyCells, const std::vector<PhraseSlot>& slots);
int melodyChordTonePermille (const std::vector<int>& melodyCells, const std::vector<std::uint16_t>& chordTones);

// Reliability in thousandths from a chord-tone share in thousandths: 350 or less gives 400,
// 850 or more gives 1000, linear between.
int reliabilityFromShare (int sharePermille);

// Phrase lengths the builder keeps, in four-beat bars.
bool isKeptPhraseLength (int bars);

// All melodic phrases of the corpus (both annotations, each span once) and their joins.
PhraseSet cutCorpusPhrases (const Corpus& corpus);

} // namespace corvato::builder
