/*
 * Maps pitch classes to note names through two fixed tables, and reads note names back through a
 * table of upper-case spellings. Key texts are split, and mode texts tested, with plain trimming
 * and case folding.
 */
#include "engine/core/NoteNames.h"

#include <array>

namespace corvato
{
namespace
{
constexpr std::array<const char*, 12> pitchClassNames { "C", "C#", "D", "Eb", "E", "F",
                                                        "F#", "G", "Ab", "A", "Bb", "B" };
constexpr std::array<const char*, 12> sharpNames { "C", "C#", "D", "D#", "E", "F",
                                                   "F#", "G", "G#", "A", "A#", "B" };

struct AcceptedName
{
    const char* name;
    int pitchClass;
};

// Upper-case spellings accepted by the note-name reader.
constexpr std::array<AcceptedName, 21> acceptedNames { {
    { "C", 0 }, { "B#", 0 }, { "C#", 1 }, { "DB", 1 }, { "D", 2 }, { "D#", 3 }, { "EB", 3 },
    { "E", 4 }, { "FB", 4 }, { "F", 5 }, { "E#", 5 }, { "F#", 6 }, { "GB", 6 }, { "G", 7 },
    { "G#", 8 }, { "AB", 8 }, { "A", 9 }, { "A#", 10 }, { "BB", 10 }, { "B", 11 }, { "CB", 11 },
} };
} // namespace

int reducePitchClass (int n) noexcept
{
    // The % operator truncates toward zero, so a negative n leaves a negative remainder: -13 % 12
    // is -1, lifted to 11.
    const auto r = n % 12;
    return r < 0 ? r + 12 : r;
}

juce::String pitchClassName (int n)
{
    return pitchClassNames[static_cast<std::size_t> (reducePitchClass (n))];
}

juce::String sharpNoteName (int n)
{
    return sharpNames[static_cast<std::size_t> (reducePitchClass (n))];
}

int noteNameToPitchClass (juce::String name)
{
    // Names are upper-cased before matching, which is why the table holds "DB" rather than "Db":
    // "db", " Db " and "DB" all give 1.
    const auto upper = name.trim().toUpperCase();
    for (const auto& accepted : acceptedNames)
        if (upper == accepted.name)
            return accepted.pitchClass;
    // This fallback equals C's pitch class, so callers that must tell the two apart use
    // isNoteName.
    return 0;
}

bool isNoteName (const juce::String& name)
{
    const auto upper = name.trim().toUpperCase();
    for (const auto& accepted : acceptedNames)
        if (upper == accepted.name)
            return true;
    return false;
}

int pitchClassOfName (const juce::String& name)
{
    return noteNameToPitchClass (name);
}

std::pair<juce::String, juce::String> splitKeyText (const juce::String& keyText)
{
    const auto t = keyText.trim();
    const auto space = t.indexOfChar (' ');
    if (space < 0)
        return { t, "major" };
    // Only the first space splits the text, and the rest is trimmed, so "A  minor" gives ("A",
    // "minor").
    return { t.substring (0, space), t.substring (space + 1).trim() };
}

bool isMinorMode (const juce::String& mode)
{
    const auto m = mode.trim().toLowerCase();
    return m == "m" || m == "min" || m == "minor";
}

} // namespace corvato
