/*
 * Turns the corpus's text files into plain records: readCorpus lists the song folders, drops
 * held-back numbers and hands each folder to readSong, which runs the annotation, chord, key and
 * melody parsers in that order and stops at the first step that leaves the song unusable. A failed
 * song becomes a problem entry, not a corpus failure. The parsers keep no state between calls;
 * only readSong threads the running chord beat into parseChordLine.
 */
#include "tools/bundle_builder/CorpusReader.h"

namespace corvato::builder
{

// Each section is one ASCII letter then one to six digits, so "i4A4B8o3" gives (i,4) (A,4) (B,8)
// (o,3); a letter without digits, a seventh digit, inner whitespace or any other character rejects
// the whole text as empty.
std::vector<CorpusSection> parseAnnotation (const juce::String& text)
{
    std::vector<CorpusSection> sections;
    auto t = text.trim();
    int i = 0;
    const int n = t.length();

    while (i < n)
    {
        const auto letter = t[i];
        if (! juce::CharacterFunctions::isLetter (letter) || letter > 127)
            return {};
        ++i;

        int bars = 0, digits = 0;
        // The six-digit cap keeps `bars` inside int; the check below then rejects a seventh digit
        // instead of letting it start a bogus section.
        while (i < n && juce::CharacterFunctions::isDigit (t[i]) && digits < 6)
        {
            bars = bars * 10 + (int) (t[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || (i < n && juce::CharacterFunctions::isDigit (t[i])))
            return {};
        sections.push_back ({ letter, bars });
    }
    return sections;
}

int corpusRootPitchClass (const juce::String& name)
{
    // Indexed by letter - 'A', so the table runs A B C D E F G.
    static const int naturals[] { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G
    if (name.isEmpty() || name.length() > 2)
        return -1;
    const auto letter = name[0];
    if (letter < 'A' || letter > 'G')
        return -1;
    int pc = naturals[letter - 'A'];
    if (name.length() == 2)
    {
        if (name[1] == '#')
            ++pc;
        else if (name[1] == 'b')
            --pc;
        else
            return -1;
    }
    // Wraps accidentals off either end: "Cb" gives -1, hence 11, and "B#" gives 12, hence 0.
    return (pc % 12 + 12) % 12;
}

std::optional<CorpusChord> parseChordLine (const juce::String& line, int startBeat)
{
    juce::StringArray fields;
    // Only the first field (symbol) and the last (length) are read; the bracketed tone list in
    // between is ignored, whatever its token count.
    fields.addTokens (line.trim(), " \t", {});
    fields.removeEmptyStrings();
    if (fields.size() < 2)
        return {};

    const auto lengthText = fields[fields.size() - 1];
    if (! lengthText.containsOnly ("0123456789"))
        return {};

    CorpusChord chord;
    chord.startBeat = startBeat;
    chord.lengthBeats = lengthText.getIntValue();
    // Digits only rules out signs, and this check rules out a zero length.
    if (chord.lengthBeats <= 0)
        return {};

    const auto symbol = fields[0];
    // "N" keeps rootPc -1 and an empty quality text.
    if (symbol == "N")
        return chord;   // no chord: root -1

    const int colon = symbol.indexOfChar (':');
    // A missing colon or one at position 0 means no root name, so the line is rejected.
    if (colon <= 0)
        return {};
    chord.rootPc = corpusRootPitchClass (symbol.substring (0, colon));
    if (chord.rootPc < 0)
        return {};

    // Some quality texts carry stray control bytes; keep the printable part.
    juce::String quality;
    // Keeps only characters 33..126.
    for (auto c : symbol.substring (colon + 1))
        if (c > 32 && c < 127)
            quality += juce::String::charToString (c);
    chord.quality = quality;
    return chord;
}

std::optional<CorpusKey> parseKeyLine (const juce::String& line)
{
    const auto t = line.trim();
    const int colon = t.indexOfChar (':');
    if (colon <= 0)
        return {};
    const int pc = corpusRootPitchClass (t.substring (0, colon));
    const auto mode = t.substring (colon + 1);
    // The mode must be exactly "maj" or "min", so "Gb:maj" gives tonic 6, major, and "Gb:dorian"
    // gives nothing.
    if (pc < 0 || (mode != "maj" && mode != "min"))
        return {};
    return CorpusKey { pc, mode == "min" };
}

std::vector<CorpusNote> parseMelody (const juce::String& text, int& lengthSixteenths)
{
    std::vector<CorpusNote> notes;
    juce::StringArray lines;
    lines.addLines (text);
    // Rests and pitches outside 1..127 still advance `position`, so later notes keep their real
    // start; they are just not kept.
    int position = 0;
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " \t", {});
        fields.removeEmptyStrings();
        if (fields.size() < 2)
            continue;
        const int pitch = fields[0].getIntValue();
        const int length = fields[1].getIntValue();
        // A line with no positive length neither adds a note nor moves time.
        if (length <= 0)
            continue;
        if (pitch > 0 && pitch < 128)
            notes.push_back ({ pitch, position, length });
        position += length;
    }
    lengthSixteenths = position;
    return notes;
}

std::optional<std::set<int>> parseSongList (const juce::String& text, juce::String& error)
{
    std::set<int> songs;
    juce::StringArray parts;
    parts.addTokens (text, ",", {});
    for (auto part : parts)
    {
        part = part.trim();
        if (part.isEmpty())
            continue;
        const int dash = part.indexOfChar ('-');
        // A part without a dash is its own range: "5" gives first = last = 5, and "12-14" gives
        // 12, 13, 14; the set merges repeats across parts.
        const auto first = dash < 0 ? part : part.substring (0, dash).trim();
        const auto last = dash < 0 ? part : part.substring (dash + 1).trim();
        if (first.isEmpty() || last.isEmpty() || ! first.containsOnly ("0123456789")
            || ! last.containsOnly ("0123456789") || first.length() > 6 || last.length() > 6)
        {
            error = "not a song number or range: \"" + part + "\"";
            return {};
        }
        const int a = first.getIntValue(), b = last.getIntValue();
        if (b < a)
        {
            error = "range runs backwards: \"" + part + "\"";
            return {};
        }
        for (int s = a; s <= b; ++s)
            songs.insert (s);
    }
    return songs;
}

SongReadResult readSong (const juce::File& folder, int number)
{
    SongReadResult result;
    auto& song = result.song;
    song.number = number;

    // The two annotator files are read independently; a missing or malformed one simply adds no
    // list, and the song needs only one.
    for (auto name : { "human_label1.txt", "human_label2.txt" })
    {
        auto sections = parseAnnotation (folder.getChildFile (name).loadFileAsString());
        if (! sections.empty())
            song.annotations.push_back (std::move (sections));
    }
    if (song.annotations.empty())
    {
        result.error = "no readable phrase annotation";
        return result;
    }

    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("finalized_chord.txt").loadFileAsString());
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        // The start beat is the sum of the earlier lengths, so chords lie end to end from beat 0;
        // one unreadable non-blank line fails the whole song.
        auto chord = parseChordLine (line, song.chordBeats);
        if (! chord)
        {
            result.error = "unreadable chord line \"" + line.trim() + "\"";
            return result;
        }
        song.chordBeats += chord->lengthBeats;
        song.chords.push_back (std::move (*chord));
    }
    if (song.chords.empty())
    {
        result.error = "no chords";
        return result;
    }

    lines.clear();
    lines.addLines (folder.getChildFile ("analyzed_key.txt").loadFileAsString());
    // Unreadable key lines are skipped rather than fatal.
    for (const auto& line : lines)
        if (auto key = parseKeyLine (line))
            song.keys.push_back (*key);
    if (song.keys.empty())
    {
        result.error = "no readable key";
        return result;
    }

    int melodyLength = 0;
    // The melody's total length is not kept, and an empty melody does not fail the song.
    song.melody = parseMelody (folder.getChildFile ("melody.txt").loadFileAsString(), melodyLength);

    result.ok = true;
    return result;
}

CorpusReadResult readCorpus (const juce::File& root, const std::set<int>& holdBack)
{
    CorpusReadResult result;
    if (! root.isDirectory())
    {
        result.error = "corpus folder not found: " + root.getFullPathName();
        return result;
    }

    std::vector<std::pair<int, juce::File>> folders;
    // Only direct subfolders named by exactly three digits count as songs.
    for (const auto& child : root.findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = child.getFileName();
        if (name.length() == 3 && name.containsOnly ("0123456789"))
            folders.emplace_back (name.getIntValue(), child);
    }
    // Sorting by number makes songs and problems come out in ascending order whatever order the
    // folder listing returns.
    std::sort (folders.begin(), folders.end(),
               [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [number, folder] : folders)
    {
        if (holdBack.count (number) != 0)
        {
            ++result.heldBack;
            continue;
        }
        auto song = readSong (folder, number);
        if (song.ok)
            result.corpus.songs.push_back (std::move (song.song));
        else
            result.corpus.problems.push_back ({ number, song.error });
    }

    // Problems are still reported even when this fails.
    if (result.corpus.songs.empty())
    {
        result.error = "no readable song folder in " + root.getFullPathName();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace corvato::builder
