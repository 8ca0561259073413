/*
 * Checks the chord-token helpers: splitting a token at spaces, reading a quality number leniently,
 * mapping a quality to its suffix, and a strict parse that accepts only a root name, one space and
 * a quality in range.
 */
#include "engine/bundle/ChordTokens.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvato;

TEST (ChordTokens, SplitsAtEveryBlank)
{
    // Splitting happens at each single space, so doubled, leading and trailing spaces give empty
    // fields; only the empty string gives no fields at all.
    EXPECT_EQ (splitChordToken ("C 0"), juce::StringArray ({ "C", "0" }));
    EXPECT_EQ (splitChordToken ("C  0"), juce::StringArray ({ "C", "", "0" }));
    EXPECT_EQ (splitChordToken ("F# 9 extra"), juce::StringArray ({ "F#", "9", "extra" }));
    EXPECT_EQ (splitChordToken ("E"), juce::StringArray ({ "E" }));
    EXPECT_EQ (splitChordToken (" C"), juce::StringArray ({ "", "C" }));
    EXPECT_EQ (splitChordToken ("C "), juce::StringArray ({ "C", "" }));
    EXPECT_TRUE (splitChordToken ("").isEmpty());
}

TEST (ChordTokens, QualityNumbersReadLikeTheEngine)
{
    // The lenient read skips leading blanks, takes an optional sign and stops at the first
    // non-digit. It gives 0 when no digit follows and clamps values beyond int to its limits.
    const struct
    {
        const char* text;
        int value;
    } cases[] {
        { "5", 5 }, { "10", 10 }, { "12", 12 }, { "-2", -2 }, { "+3", 3 }, { "  7", 7 }, { "7abc", 7 },
        { "", 0 }, { "x", 0 }, { "-", 0 }, { "06", 6 },
        { "99999999999", std::numeric_limits<int>::max() }, { "-99999999999", std::numeric_limits<int>::min() },
        { "2147483647", std::numeric_limits<int>::max() }, { "-2147483648", std::numeric_limits<int>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readChordQuality (c.text), c.value) << "\"" << c.text << "\"";
}

TEST (ChordTokens, SuffixesFollowTheQualityTableAndClamp)
{
    // expected is indexed from 0 to maxChordQuality, so it needs one entry per quality; values
    // outside that range also give an empty suffix.
    const char* expected[] { "", "m", "aug", "dim", "maj7", "m7", "7", "m7b5", "dim7", "sus4", "" };
    for (int q = 0; q <= maxChordQuality; ++q)
        EXPECT_EQ (chordQualitySuffix (q), expected[q]) << q;
    EXPECT_EQ (chordQualitySuffix (-2), "");
    EXPECT_EQ (chordQualitySuffix (11), "");
}

TEST (ChordTokens, StrictParseAcceptsExactlyWhatABundleShouldHold)
{
    // Accepted roots are uppercase A to G with at most one # or b, wrapping around 12, so B# is 0
    // and Cb is 11; N is the no-chord root and reads as 0. The quality must be plain digits from 0
    // to 10, with no sign or leading zero, after exactly one space.
    const struct
    {
        const char* token;
        bool ok;
        int root;
        int quality;
    } cases[] {
        { "C 0", true, 0, 0 }, { "F# 9", true, 6, 9 }, { "Bb 5", true, 10, 5 }, { "Cb 1", true, 11, 1 },
        { "B# 10", true, 0, 10 }, { "E# 4", true, 5, 4 }, { "N 0", true, 0, 0 },
        { "", false, 0, 0 }, { "C", false, 0, 0 }, { "C  0", false, 0, 0 }, { "C 0 x", false, 0, 0 },
        { "H 0", false, 0, 0 }, { "c 0", false, 0, 0 }, { "C## 0", false, 0, 0 }, { "Do 0", false, 0, 0 },
        { "C 11", false, 0, 0 }, { "C -1", false, 0, 0 }, { "C 06", false, 0, 0 }, { "C +1", false, 0, 0 },
        { "C 1a", false, 0, 0 }, { "C ", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseChordToken (c.token);
        EXPECT_EQ (parsed.ok, c.ok) << "\"" << c.token << "\"";
        if (c.ok)
        {
            EXPECT_EQ (parsed.rootPitchClass, c.root) << c.token;
            EXPECT_EQ (parsed.quality, c.quality) << c.token;
            EXPECT_TRUE (parsed.error.isEmpty());
        }
        else
        {
            // A failed parse must quote the whole token in its error text.
            EXPECT_TRUE (parsed.error.contains (juce::String ("\"") + c.token + "\"")) << parsed.error;
        }
    }
    EXPECT_TRUE (parseChordToken ("N 3").noChord);
    EXPECT_FALSE (parseChordToken ("A 3").noChord);
}
