/*
 * Chord helpers for the builder, working in a fixed frame key with tonic pitch class 0 for major
 * and 9 for minor. They read the corpus's quality text, test scale membership, name roots and
 * tokens, spell Roman numerals and choose sevenths. Each pitch class goes through mod12 before it
 * indexes a 12-entry table, so negative or out-of-octave values are accepted.
 */
#include "tools/bundle_builder/ChordRules.h"

#include "engine/bundle/ChordTokens.h"
#include "engine/render/ChordIdentity.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace corvato::builder
{

namespace
{
// Wraps negative input too: -3 gives 9 and 14 gives 2.
int mod12 (int n) { return ((n % 12) + 12) % 12; }
}

int qualityFromCorpusText (const juce::String& text)
{
    static const std::map<std::string, int> exact {
        { "maj", qualityMajor }, { "maj6", qualityMajor }, { "5", qualityMajor },
        { "min", qualityMinor }, { "min6", qualityMinor }, { "minmaj7", qualityMinor },
        { "aug", qualityAugmented },
        { "dim", qualityDiminished },
        { "maj7", qualityMajorSeventh }, { "maj9", qualityMajorSeventh }, { "maj11", qualityMajorSeventh },
        { "maj13", qualityMajorSeventh },
        { "min7", qualityMinorSeventh }, { "min9", qualityMinorSeventh }, { "min11", qualityMinorSeventh },
        { "min13", qualityMinorSeventh },
        { "7", qualityDominantSeventh }, { "9", qualityDominantSeventh }, { "11", qualityDominantSeventh },
        { "13", qualityDominantSeventh },
        { "hdim7", qualityHalfDiminished },
        { "dim7", qualityDiminishedSeventh },
        { "sus4", qualitySus4 },
        { "sus2", qualitySus2Marker },
    };

    // Drops a bass after "/" and everything from "(" on, so "min7(b9)/G" becomes "min7" and
    // matches exactly.
    auto core = text.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("(", false, false).trim();
    auto found = exact.find (core.toStdString());
    if (found != exact.end())
        return found->second;

    // Prefixes are tested longer before shorter, so "dim7…" and "min7…" don't fall to the plain
    // triad. A leading digit means a dominant seventh, and anything else, including empty text,
    // reads as major.
    if (core.startsWith ("hdim")) return qualityHalfDiminished;
    if (core.startsWith ("dim7")) return qualityDiminishedSeventh;
    if (core.startsWith ("dim")) return qualityDiminished;
    if (core.startsWith ("aug")) return qualityAugmented;
    if (core.startsWith ("sus2")) return qualitySus2Marker;
    if (core.startsWith ("sus")) return qualitySus4;
    if (core.startsWith ("minmaj")) return qualityMinor;
    if (core.startsWith ("min7")) return qualityMinorSeventh;
    if (core.startsWith ("min")) return qualityMinor;
    if (core.startsWith ("maj7")) return qualityMajorSeventh;
    if (core.isNotEmpty() && juce::CharacterFunctions::isDigit (core[0])) return qualityDominantSeventh;
    return qualityMajor;
}

bool inFrameScale (int pitchClass)
{
    static const bool scale[12] { true, false, true, false, true, true, false, true, false, true, false, true };
    return scale[mod12 (pitchClass)];
}

// Roots 2, 4 and 9 give minor, 11 gives diminished, and every other root, whether in the scale or
// not, gives major.
int sus2TriadQuality (int rootPc)
{
    switch (mod12 (rootPc))
    {
        case 2: case 4: case 9: return qualityMinor;
        case 11: return qualityDiminished;
        default: return qualityMajor;
    }
}

const std::vector<int>& qualityIntervals (int quality)
{
    // The engine's tones of each quality, spelt out once.
    static const auto table = [] {
        std::array<std::vector<int>, maxChordQuality + 1> intervals;
        for (int q = 0; q <= maxChordQuality; ++q)
            for (int i = 0; i < 12; ++i)
                if (((qualityToneMask (q) >> i) & 1u) != 0)
                    intervals[(size_t) q].push_back (i);
        return intervals;
    }();
    return table[(size_t) std::clamp (quality, 0, maxChordQuality)];
}

int frameTonic (bool minor) { return minor ? 9 : 0; }

// Gives the semitones to add to bring tonicPc onto the frame tonic: D major gives mod12(0 - 2) =
// 10, and E minor gives 9 - 4 = 5.
int frameShift (int tonicPc, bool minor) { return mod12 (frameTonic (minor) - tonicPc); }

int degreeCode (int rootPc, bool minor)
{
    static const int majorCodes[12] { 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14 };
    static const int minorCodes[12] { 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15 };
    // Indexed by the root's interval above the frame tonic, so the same root can give different
    // codes in major and minor.
    const int interval = mod12 (rootPc - frameTonic (minor));
    return minor ? minorCodes[interval] : majorCodes[interval];
}

juce::String sharpName (int pitchClass)
{
    static const char* names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[mod12 (pitchClass)];
}

juce::String chordToken (int rootPc, int quality)
{
    return sharpName (rootPc) + " " + juce::String (quality);
}

juce::String romanNumeral (int rootPc, int quality, bool minor)
{
    // Numeral and accidental by interval above the tonic; minor keys count from the natural minor.
    static const char* majorNames[12] { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };
    static const char* minorNames[12] { "I", "bII", "II", "III", "#III", "IV", "#IV", "V", "VI", "#VI", "VII", "#VII" };
    static const char* suffixes[11] { "", "", "+", "o", "maj7", "7", "7", "m7b5", "o7", "sus4", "" };

    // C in the minor frame lies mod12(0 - 9) = 3 above A, which gives "III". Minor-family
    // qualities lowercase the numeral, and a quality outside 0..10 takes the first suffix.
    const int interval = mod12 (rootPc - frameTonic (minor));
    juce::String numeral = minor ? minorNames[interval] : majorNames[interval];
    const bool lower = quality == qualityMinor || quality == qualityDiminished || quality == qualityMinorSeventh
                    || quality == qualityHalfDiminished || quality == qualityDiminishedSeventh;
    if (lower)
        numeral = numeral.toLowerCase();
    return numeral + suffixes[quality >= 0 && quality <= 10 ? quality : 0];
}

int seventhOf (int rootPc, int quality, bool minor)
{
    const int interval = mod12 (rootPc - frameTonic (minor));
    switch (quality)
    {
        case qualityMajor:
        {
            // A major triad on the tonic or subdominant position gets a major seventh and any
            // other gets a dominant seventh; in minor those positions are intervals 3 and 8. So C
            // or F in A minor gets a major seventh, and G in C major gets a dominant seventh.
            // Qualities other than major, minor and diminished come back unchanged.
            const bool tonicOrSubdominant = minor ? (interval == 3 || interval == 8) : (interval == 0 || interval == 5);
            return tonicOrSubdominant ? qualityMajorSeventh : qualityDominantSeventh;
        }
        case qualityMinor: return qualityMinorSeventh;
        case qualityDiminished: return qualityHalfDiminished;
        default: return quality;
    }
}

} // namespace corvato::builder
