#pragma once

// Reading one song of a corpus laid out like pop909-structure for the engine quality check:
//   NNN/melody.txt           PITCH DURATION per line, durations in sixteenth notes, pitch 0 = rest
//   NNN/tempo.txt            beats per minute
//   NNN/finalized_chord.txt  ROOT:QUALITY [PC, PC, ...] ROOT_PC LENGTH_BEATS per line ("N [] n" = no chord)
//   NNN/human_label1.txt     phrase annotation such as i4A4B8o3 (used for the meter only)
//   NNN/analyzed_key.txt     keys such as Gb:maj, one a line (the first is used on request)
// Times start at the first line of melody.txt and of the chord list, which share their bar line.
//
// Threads: the tool's single thread.

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato::quality
{

struct SongChord
{
    double start = 0.0;           // beats
    double length = 0.0;          // beats
    juce::String symbol;          // as the file writes it, "B:maj"
    std::vector<int> pitchClasses; // empty for no chord
};

struct QualitySong
{
    bool ok = false;
    juce::String error;
    int number = 0;
    ImportedMelody melody;          // notes in beats, tempo and meter filled
    std::vector<SongChord> chords;  // the song's own chords
    juce::String annotatedKey;      // first key of analyzed_key.txt as a key text ("Gb major"), or empty
};

// Beats per bar guessed from the chord list's length against the annotated bars: 3 when the
// ratio is below 3.5, else 4.
int guessBeatsPerBar (double chordBeats, int annotatedBars);

QualitySong readQualitySong (const juce::File& dataFolder, int number);

// An excerpt as a user would bring it: `bars` bars of four beats from the start of the four-beat
// bar that holds the song's first note, the notes and the song's own chords cut at its end and
// moved to start at beat 0. The song's meter and tempo stay. A song shorter than that gives the
// rest of the song.
QualitySong songExcerpt (const QualitySong& song, int bars);

// "701-800" or "5,12-14": the song numbers in ascending order; empty with `error` set when the
// text is not such a list.
std::vector<int> parseSongNumbers (const juce::String& text, juce::String& error);

} // namespace corvato::quality
