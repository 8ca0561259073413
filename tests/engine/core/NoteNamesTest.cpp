/*
 * Checks the note-name helpers against fixed tables. Integers of any sign must reduce to a pitch
 * class in 0..11 with two spellings. Accepted spellings must read back to pitch classes in any
 * case and with surrounding whitespace. Key texts must split at a space into tonic and mode, and
 * only a few mode words may count as minor. Each table is walked in a loop, with the input
 * streamed into the failure message so a failing row names itself.
 */
#include "engine/core/NoteNames.h"

#include <gtest/gtest.h>

using namespace corvato;

TEST (NoteNames, PitchClassAndSharpNamesReduceAnyInteger)
{
    // Each row pairs an integer with its default name and its all-sharp name; the default spells
    // C# and F# with sharps and the other black keys with flats.
    struct Case { int n; const char* name; const char* sharp; };
    // Negative rows check that reduction wraps upward: -1 and -13 both give 11 (B). For the most
    // negative int the remainder by 12 is -8, which must still land on 4 (E) without overflow.
    const Case cases[] = {
        { 0, "C", "C" }, { 1, "C#", "C#" }, { 2, "D", "D" }, { 3, "Eb", "D#" }, { 4, "E", "E" },
        { 5, "F", "F" }, { 6, "F#", "F#" }, { 7, "G", "G" }, { 8, "Ab", "G#" }, { 9, "A", "A" },
        { 10, "Bb", "A#" }, { 11, "B", "B" }, { 12, "C", "C" }, { 13, "C#", "C#" }, { -1, "B", "B" },
        { -2, "Bb", "A#" }, { -13, "B", "B" }, { 127, "G", "G" }, { -2147483647 - 1, "E", "E" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (pitchClassName (c.n), c.name) << c.n;
        EXPECT_EQ (sharpNoteName (c.n), c.sharp) << c.n;
        const auto reduced = reducePitchClass (c.n);
        // The range check covers every row, so a negative remainder can never escape reduction,
        // not even for the most negative int.
        EXPECT_TRUE (reduced >= 0 && reduced < 12) << c.n;
    }
}

TEST (NoteNames, ReadsEveryAcceptedSpellingInAnyCase)
{
    struct Case { const char* name; int pitchClass; bool known; };
    // B# and E# wrap to C and F, and Cb and Fb wrap to B and E. Doubled accidentals, other
    // letters, blank text and extra words are rejected and read as 0.
    const Case cases[] = {
        { "C", 0, true }, { "b#", 0, true }, { "C#", 1, true }, { "Db", 1, true }, { "DB", 1, true },
        { "d", 2, true }, { "D#", 3, true }, { " eb ", 3, true }, { "EB", 3, true }, { "E", 4, true },
        { "Fb", 4, true }, { "F", 5, true }, { "E#", 5, true }, { "f#", 6, true }, { "Gb", 6, true },
        { "G", 7, true }, { "G#", 8, true }, { "Ab", 8, true }, { "A", 9, true }, { "A#", 10, true },
        { "bb", 10, true }, { "B", 11, true }, { "Cb", 11, true }, { "\tcb\n", 11, true },
        // Unknown names fall back to C.
        { "H", 0, false }, { "C##", 0, false }, { "Do", 0, false }, { "", 0, false }, { "   ", 0, false },
        { "Bbb", 0, false }, { "A minor", 0, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (noteNameToPitchClass (c.name), c.pitchClass) << c.name;
        // The juce::String overload must agree with the C-string reader on every row, including
        // the fallback to 0.
        EXPECT_EQ (pitchClassOfName (juce::String (c.name)), c.pitchClass) << c.name;
        // isNoteName is the only way to tell a real C from the fallback, since both readers give 0
        // for either.
        EXPECT_EQ (isNoteName (c.name), c.known) << c.name;
    }
}

TEST (NoteNames, EveryPitchClassNameReadsBack)
{
    for (int pc = 0; pc < 12; ++pc)
    {
        // Round trip: every name produced by either spelling must be accepted by the reader and
        // give back the same class.
        EXPECT_EQ (noteNameToPitchClass (pitchClassName (pc)), pc);
        EXPECT_EQ (noteNameToPitchClass (sharpNoteName (pc)), pc);
    }
}

TEST (NoteNames, SplitsKeyTextsKeepingCase)
{
    struct Case { const char* text; const char* tonic; const char* mode; };
    // Only surrounding spaces are trimmed. The mode keeps its case and inner spaces and defaults
    // to major when absent, even for empty text.
    const Case cases[] = {
        { "A minor", "A", "minor" },
        { "  F#  ", "F#", "major" },
        { "D   Dorian ", "D", "Dorian" },
        { "Bb Major", "Bb", "Major" },
        { "C# minor pentatonic", "C#", "minor pentatonic" },
        { "A m", "A", "m" },
        { "", "", "major" },
        { "Eb\tminor", "Eb\tminor", "major" },   // only a space separates tonic and mode
    };
    for (const auto& c : cases)
    {
        const auto [tonic, mode] = splitKeyText (c.text);
        EXPECT_EQ (tonic, c.tonic) << c.text;
        EXPECT_EQ (mode, c.mode) << c.text;
    }
}

TEST (NoteNames, MinorModeIsExactlyMMinOrMinor)
{
    struct Case { const char* mode; bool minor; };
    // Matching ignores case and surrounding spaces but must cover the whole word (m, min or
    // minor), so M counts as minor while mi and longer modes do not.
    const Case cases[] = {
        { " Minor ", true }, { "MIN", true }, { "m", true }, { "minor", true }, { "M", true },
        { "minor pentatonic", false }, { "aeolian", false }, { "major", false }, { "", false },
        { "mi", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isMinorMode (c.mode), c.minor) << c.mode;
}
