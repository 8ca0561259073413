/*
 * Reads chord tokens of the form "ROOT QUALITY" in two ways. splitChordToken and readChordQuality
 * give a lenient reading that never fails. parseChordToken builds on splitChordToken and the
 * note-name table to accept only two blank-separated parts, a spelt root or "N", and a quality
 * 0..10, and gives a text error for anything else. chordQualitySuffix maps a quality number to its
 * chord-symbol suffix.
 */
#include "engine/bundle/ChordTokens.h"

#include "engine/core/NoteNames.h"

#include <array>
#include <limits>

namespace corvato
{

juce::StringArray splitChordToken (const juce::String& token)
{
    juce::StringArray parts;
    if (token.isEmpty())
        return parts;

    auto p = token.getCharPointer();
    auto partStart = p;
    for (;;)
    {
        const auto c = *p;
        // The terminating NUL closes the last part, so a trailing blank yields a final empty part:
        // "C 5 " splits into "C", "5" and "".
        if (c == 0 || c == ' ')
        {
            parts.add (juce::String (partStart, p));
            if (c == 0)
                break;
            ++p;
            partStart = p;
            continue;
        }
        ++p;
    }
    return parts;
}

int readChordQuality (const juce::String& part)
{
    auto p = part.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    // Accumulate in 64 bits and stop growing once beyond the 32-bit range: the result saturates.
    constexpr std::int64_t limit = static_cast<std::int64_t> (std::numeric_limits<int>::max()) + 1;
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Once value passes limit it stops growing, so it stays below limit * 10 + 10 and cannot
        // overflow 64 bits; the sign handling below then saturates.
        if (value <= limit)
            value = value * 10 + (*p - '0');
        ++p;
    }

    if (negative)
        return value >= limit ? std::numeric_limits<int>::min() : static_cast<int> (-value);
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int> (value);
}

juce::String chordQualitySuffix (int quality)
{
    static constexpr std::array<const char*, maxChordQuality + 1> suffixes {
        "", "m", "aug", "dim", "maj7", "m7", "7", "m7b5", "dim7", "sus4", ""
    };
    // Out-of-range qualities are clamped rather than rejected: -3 gives "" (major) and 42 gives
    // the entry for 10.
    return suffixes[static_cast<size_t> (juce::jlimit (0, maxChordQuality, quality))];
}

ParsedChordToken parseChordToken (const juce::String& token)
{
    ParsedChordToken parsed;
    const auto quoted = "\"" + token + "\"";
    const auto parts = splitChordToken (token);
    if (parts.size() != 2)
    {
        parsed.error = "token " + quoted + " does not have a root and a quality separated by one blank";
        return parsed;
    }

    const auto& root = parts[0];
    if (root == "N")
    {
        parsed.noChord = true;
    }
    else
    {
        const auto letter = root[0];
        // The spelling test comes first because isNoteName alone ignores case and surrounding
        // blanks, so "c" or "db" would otherwise pass.
        const bool spelt = letter >= 'A' && letter <= 'G'
                           && (root.length() == 1 || (root.length() == 2 && (root[1] == '#' || root[1] == 'b')));
        if (! spelt || ! isNoteName (root))
        {
            parsed.error = "token " + quoted + " has a root that is not a note name";
            return parsed;
        }
        parsed.rootPitchClass = pitchClassOfName (root);
    }

    const auto& quality = parts[1];
    // At most two digits and no leading zero: "7" and "10" pass, while "07", "+3" and "123" fail;
    // "11" passes this test but is rejected by the range check below.
    const bool plainDecimal = quality.isNotEmpty() && quality.containsOnly ("0123456789")
                              && (quality.length() == 1 || quality[0] != '0') && quality.length() <= 2;
    const int value = plainDecimal ? quality.getIntValue() : -1;
    if (value < 0 || value > maxChordQuality)
    {
        parsed.error = "token " + quoted + " has a quality that is not a number from 0 to 10";
        return parsed;
    }

    parsed.quality = value;
    parsed.ok = true;
    return parsed;
}

} // namespace corvato
