/*
 * Turns one pop909-style song folder into a QualitySong. Chord lines become back-to-back chords
 * measured in beats, and the first "tonic:mode" line of analyzed_key.txt becomes the annotated
 * key. melody.txt is parsed in sixteenths by the bundle builder's reader and becomes an
 * ImportedMelody in beats. The meter comes from guessBeatsPerBar and must be known before each
 * note's bar and beat are set. songExcerpt cuts an already read song down to whole four-beat bars,
 * and parseSongNumbers wraps the builder's song-list parser.
 */
#include "tools/engine_quality/QualityCorpus.h"

#include "tools/bundle_builder/CorpusReader.h"

#include <algorithm>
#include <cmath>

namespace corvato::quality
{
namespace
{
// Adds up every run of digits, so "i4A4B8o3" gives 4+4+8+3 = 19; the appended space flushes a
// number that ends the text.
int annotatedBars (const juce::String& text)
{
    int bars = 0;
    juce::String digits;
    for (auto c : text.trim() + " ")
    {
        if (juce::CharacterFunctions::isDigit (c))
            digits += juce::String::charToString (c);
        else if (digits.isNotEmpty())
        {
            bars += digits.getIntValue();
            digits.clear();
        }
    }
    return bars;
}

// Takes the comma-separated values between the first '[' and the first ']' and folds each into
// 0..11, e.g. -1 → 11 and 14 → 2; with no brackets or "[]" the list is empty.
std::vector<int> bracketPitchClasses (const juce::String& line)
{
    std::vector<int> pcs;
    const auto open = line.indexOfChar ('['), close = line.indexOfChar (']');
    if (open < 0 || close < open)
        return pcs;
    juce::StringArray parts;
    parts.addTokens (line.substring (open + 1, close), ",", {});
    for (const auto& p : parts)
        if (p.trim().isNotEmpty())
            pcs.push_back (((p.trim().getIntValue() % 12) + 12) % 12);
    return pcs;
}
} // namespace

// For example, 96 chord beats over 32 bars is 3.0 a bar → 3, while 128 over 32 is 4.0 → 4; with no
// bars or no chord time the result falls back to 4.
int guessBeatsPerBar (double chordBeats, int bars)
{
    if (bars <= 0 || chordBeats <= 0.0)
        return 4;
    return chordBeats / bars < 3.5 ? 3 : 4;
}

QualitySong readQualitySong (const juce::File& dataFolder, int number)
{
    QualitySong song;
    song.number = number;
    const auto folder = dataFolder.getChildFile (juce::String (number).paddedLeft ('0', 3));
    const auto melodyFile = folder.getChildFile ("melody.txt");
    // Only a missing melody file stops the read with ok false; missing chord, key, label or tempo
    // files load as empty text and leave their fields at defaults.
    if (! melodyFile.existsAsFile())
    {
        song.error = "no melody.txt in " + folder.getFullPathName();
        return song;
    }

    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("finalized_chord.txt").loadFileAsString());
    double chordBeats = 0.0;
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " ", {});
        fields.removeEmptyStrings();
        if (fields.size() < 2)
            continue;
        SongChord chord;
        // The file gives lengths only, so each chord starts where the last kept chord ended; a
        // dropped line does not move the running total.
        chord.start = chordBeats;
        chord.length = fields[fields.size() - 1].getDoubleValue();
        chord.symbol = fields[0];
        chord.pitchClasses = bracketPitchClasses (line);
        if (chord.length <= 0.0)
            continue;
        chordBeats += chord.length;
        song.chords.push_back (chord);
    }

    juce::StringArray keyLines;
    keyLines.addLines (folder.getChildFile ("analyzed_key.txt").loadFileAsString());
    for (const auto& line : keyLines)
    {
        const auto t = line.trim();
        if (t.containsChar (':'))
        {
            // "Gb:maj" becomes "Gb major"; only the exact mode "min" gives minor, any other mode
            // gives major, and the first line with a colon wins.
            song.annotatedKey = t.upToFirstOccurrenceOf (":", false, false) + " "
                                + (t.fromFirstOccurrenceOf (":", false, false) == "min" ? "minor" : "major");
            break;
        }
    }

    // The meter has to be set before the melody, because each note's bar and beat depend on it.
    const int beatsPerBar = guessBeatsPerBar (chordBeats, annotatedBars (folder.getChildFile ("human_label1.txt").loadFileAsString()));

    auto& melody = song.melody;
    melody.loaded = true;
    melody.name = juce::String (number).paddedLeft ('0', 3);
    melody.file = melodyFile;
    melody.numerator = beatsPerBar;
    melody.denominator = 4;
    const auto tempo = folder.getChildFile ("tempo.txt").loadFileAsString().trim().getDoubleValue();
    if (tempo > 0.0)
    {
        melody.bpm = tempo;
        melody.tempoSource = "midi_file";
    }

    // Corpus times are in sixteenths, so dividing by 4 gives beats, e.g. a start of 10 → 2.5;
    // velocity is a fixed 100 because the file carries none.
    int lengthSixteenths = 0;
    for (const auto& corpusNote : builder::parseMelody (melodyFile.loadFileAsString(), lengthSixteenths))
    {
        MelodyNote note;
        note.pitch = corpusNote.pitch;
        note.start = corpusNote.start / 4.0;
        note.length = corpusNote.length / 4.0;
        note.velocity = 100;
        melody.notes.push_back (note);
    }
    if (melody.notes.empty())
    {
        song.error = "no notes in " + melodyFile.getFullPathName();
        return song;
    }
    // The length counts the parser's total sixteenths, rests included; bars round up, e.g. 50
    // beats at 4 a bar → 13.
    melody.lengthBeats = lengthSixteenths / 4.0;
    melody.bars = (int) std::ceil (melody.lengthBeats / beatsPerBar);
    for (auto& n : melody.notes)
    {
        // Bars count from 0 and beats from 1: a start of 5.5 with 4 beats a bar gives bar 1, beat
        // 2.5.
        n.bar = (int) std::floor (n.start / beatsPerBar);
        n.beatInBar = std::fmod (n.start, (double) beatsPerBar) + 1.0;
    }
    song.ok = true;
    return song;
}

QualitySong songExcerpt (const QualitySong& song, int bars)
{
    auto excerpt = song;
    auto& melody = excerpt.melody;
    if (! song.ok || song.melody.notes.empty() || bars <= 0)
        return excerpt;

    // Uses four-beat bars whatever the meter: a first note at 9.5 gives from = 8; the end is
    // capped at the song's length, but never before from, e.g. 2 bars with length 14 gives to =
    // 14.
    const double from = std::floor (song.melody.notes.front().start / 4.0) * 4.0;
    const double to = std::min (from + 4.0 * bars, std::max (song.melody.lengthBeats, from));

    melody.notes.clear();
    // A note is kept by its start alone; one that runs past the end is shortened to stop there,
    // then it is shifted and its bar and beat are recomputed with the song's numerator.
    for (auto note : song.melody.notes)
        if (note.start >= from && note.start < to)
        {
            note.start -= from;
            note.length = std::min (note.length, to - from - note.start);
            note.bar = (int) std::floor (note.start / melody.numerator);
            note.beatInBar = std::fmod (note.start, (double) melody.numerator) + 1.0;
            melody.notes.push_back (note);
        }
    melody.lengthBeats = to - from;
    melody.bars = (int) std::ceil (melody.lengthBeats / melody.numerator);

    excerpt.chords.clear();
    for (auto chord : song.chords)
    {
        // Chords are clipped to their overlap with the excerpt, e.g. a chord at 6..10 with from =
        // 8 becomes start 0, length 2; chords with no overlap are dropped.
        const double start = std::max (chord.start, from), end = std::min (chord.start + chord.length, to);
        if (end <= start)
            continue;
        chord.start = start - from;
        chord.length = end - start;
        excerpt.chords.push_back (chord);
    }
    return excerpt;
}

// An empty result always means failure: either the parser's error, or "no songs given" for a valid
// but empty list.
std::vector<int> parseSongNumbers (const juce::String& text, juce::String& error)
{
    const auto songs = builder::parseSongList (text, error);
    if (! songs)
        return {};
    if (songs->empty())
        error = "no songs given";
    return { songs->begin(), songs->end() };
}

} // namespace corvato::quality
