#pragma once

// Reads the phrase-annotated corpus: one folder per song (001, 002, ...) holding the phrase
// annotations, the chord list, the key list and the melody. The reader keeps what the files say;
// interpreting it (meter, phrases, keys) is the phrase cutter's job.
//
// Threads: the builder's single thread; no state between calls.

#include "tools/bundle_builder/CorpusTypes.h"

#include <optional>
#include <set>

namespace corvato::builder
{

// "i4A4B8o3" -> sections. Empty when the text is empty or holds anything but letter-number pairs.
std::vector<CorpusSection> parseAnnotation (const juce::String& text);

// Pitch class of a corpus root name ("C", "F#", "Gb", "Cb", "E#"), or -1 when it is not one.
int corpusRootPitchClass (const juce::String& name);

// One chord line "B:maj [3, 6, 11] 11 2" (or "N [] 7"): symbol first, length in beats last.
// Empty when the line has no symbol or no positive length. The start beat is the caller's.
std::optional<CorpusChord> parseChordLine (const juce::String& line, int startBeat);

// "Gb:maj" -> key; empty for anything else.
std::optional<CorpusKey> parseKeyLine (const juce::String& line);

// The lines of a melody.txt ("PITCH LENGTH", lengths in sixteenth notes, pitch 0 = rest) -> the
// sounding notes; `lengthSixteenths` gets the melody's whole length, rests included. Lines with
// fewer than two fields or no positive length are skipped.
std::vector<CorpusNote> parseMelody (const juce::String& text, int& lengthSixteenths);

// "701-800,5,12-14" -> the song numbers. An empty text gives an empty set; a malformed text gives
// no value and the reason in `error`.
std::optional<std::set<int>> parseSongList (const juce::String& text, juce::String& error);

struct SongReadResult
{
    bool ok = false;
    juce::String error;
    CorpusSong song;
};

// Reads one song folder; `number` is the folder's number.
SongReadResult readSong (const juce::File& folder, int number);

struct CorpusReadResult
{
    bool ok = false;
    juce::String error;
    Corpus corpus;
    int heldBack = 0;                 // song folders left out on request
};

// Reads every song folder (three-digit names) under `root`, in ascending number, leaving out the
// numbers in `holdBack`. Fails only when the folder is missing or holds no song at all; songs that
// cannot be read are listed as problems.
CorpusReadResult readCorpus (const juce::File& root, const std::set<int>& holdBack);

} // namespace corvato::builder
