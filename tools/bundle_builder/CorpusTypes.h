#pragma once

// What the bundle builder reads from one song folder of the phrase-annotated corpus, before any
// musical interpretation: the phrase annotations, the chord list, the listed keys and the melody.
//
// Units: chord times are quarter-note beats from the first bar line of the annotation; melody times
// are sixteenth notes from the same bar line; pitch classes are 0..11 with C = 0.
//
// Threads: plain data, filled and read by the builder's single thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace corvato::builder
{

// One section of a phrase annotation such as "A4": its letter and its length in the song's bars.
// Capital letters are melodic phrases; lower-case letters are intros, outros, bridges and fills.
struct CorpusSection
{
    juce::juce_wchar letter = 0;
    int bars = 0;
};

// One line of the chord list. `rootPc` is -1 for "no chord".
struct CorpusChord
{
    int startBeat = 0;
    int lengthBeats = 0;
    int rootPc = -1;
    juce::String quality;   // the text after "ROOT:", e.g. "maj", "min7/b7", "sus4(b7)"
};

struct CorpusKey
{
    int tonicPc = 0;
    bool minor = false;
};

// One sounding melody note (rests are not kept).
struct CorpusNote
{
    int pitch = 60;
    int start = 0;          // sixteenth notes
    int length = 1;         // sixteenth notes
};

struct CorpusSong
{
    int number = 0;                                        // the folder's number, 1..800
    std::vector<std::vector<CorpusSection>> annotations;   // one list per annotator that parsed
    std::vector<CorpusChord> chords;
    int chordBeats = 0;                                    // sum of all chord lengths
    std::vector<CorpusKey> keys;                           // in listed order
    std::vector<CorpusNote> melody;
};

// A song that could not be read, with the reason (reported, never fatal for the whole corpus).
struct CorpusProblem
{
    int number = 0;
    juce::String reason;
};

struct Corpus
{
    std::vector<CorpusSong> songs;                         // ascending song number
    std::vector<CorpusProblem> problems;
};

} // namespace corvato::builder
