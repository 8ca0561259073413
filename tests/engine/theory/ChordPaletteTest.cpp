/*
 * Tests the chord palettes that harmony choices are drawn from. buildMajorPalette and
 * buildMinorPalette list diatonic triads first, then add colour, slash and borrowed rows as
 * complexity and style allow. Each row carries a symbol, roman degree, function, weight, voicing,
 * tones, root and bass. buildChordPalette picks the major or minor builder from the key override
 * text or the detected key. Row weights come from styleWeightForRoman, and tones from
 * transposeIntervals, which reduces every sum to a pitch class.
 */
#include "engine/theory/ChordPalette.h"
#include "engine/theory/ChordSymbols.h"
#include "engine/theory/MelodyAnalysis.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace corvato;

namespace
{
// One expected palette row, matched field by field against a ChordCandidate.
struct Row
{
    const char* symbol;
    const char* roman;     // UTF-8
    const char* function;
    double weight;
    const char* voicing;
    std::vector<int> pitchClasses;
    int root;
    int bass;
};

// Rows must match in count and in order, with weights compared to within 1e-12.
void expectPalette (const std::vector<ChordCandidate>& palette, const std::vector<Row>& rows, const char* label)
{
    ASSERT_EQ (palette.size(), rows.size()) << label;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& c = palette[i];
        const auto& r = rows[i];
        EXPECT_EQ (c.symbol, r.symbol) << label << " row " << i;
        // The roman is decoded from UTF-8, so the two-byte degree sign compares as one character.
        EXPECT_EQ (c.roman, juce::String::fromUTF8 (r.roman)) << label << " row " << i;
        EXPECT_EQ (c.function, r.function) << label << " row " << i;
        EXPECT_NEAR (c.weight, r.weight, 1e-12) << label << " row " << i;
        EXPECT_EQ (c.voicing, r.voicing) << label << " row " << i;
        EXPECT_EQ (c.pitchClasses, r.pitchClasses) << label << " row " << i;
        EXPECT_EQ (c.root, r.root) << label << " row " << i;
        EXPECT_EQ (c.bass, r.bass) << label << " row " << i;
    }
}

std::vector<juce::String> symbolsOf (const std::vector<ChordCandidate>& palette)
{
    std::vector<juce::String> symbols;
    for (const auto& c : palette)
        symbols.push_back (c.symbol);
    return symbols;
}

bool hasSymbol (const std::vector<ChordCandidate>& palette, const char* symbol)
{
    for (const auto& c : palette)
        if (c.symbol == symbol)
            return true;
    return false;
}

// The seven triads carry their Pop degree weights, and each colour row sits a fixed step above its
// triad: Cmaj7 2.4 + 0.8, Dm7 0.8 + 0.5, Fadd9 1.7 + 0.6, G7 2.0 + 0.9, Am7 2.0 + 0.7, and Gsus4
// 2.0 + 0.5.
const std::vector<Row> cMajorPopRows {
    { "C", "I", "tonic", 2.4, "balanced", { 0, 4, 7 }, 0, 0 },
    { "Dm", "ii", "predominant", 0.8, "balanced", { 2, 5, 9 }, 2, 2 },
    { "Em", "iii", "tonic_color", 0.8, "balanced", { 4, 7, 11 }, 4, 4 },
    { "F", "IV", "subdominant", 1.7, "balanced", { 5, 9, 0 }, 5, 5 },
    { "G", "V", "dominant", 2.0, "balanced", { 7, 11, 2 }, 7, 7 },
    { "Am", "vi", "tonic_relative", 2.0, "balanced", { 9, 0, 4 }, 9, 9 },
    { "Bdim", "vii\xc2\xb0", "dominant_color", 0.8, "balanced", { 11, 2, 5 }, 11, 11 },
    { "Cmaj7", "I", "tonic", 3.2, "wide", { 0, 4, 7, 11 }, 0, 0 },
    { "Dm7", "ii", "predominant", 1.3, "balanced", { 2, 5, 9, 0 }, 2, 2 },
    { "Fadd9", "IV", "subdominant", 2.3, "open", { 5, 9, 0, 7 }, 5, 5 },
    { "G7", "V", "dominant", 2.9, "balanced", { 7, 11, 2, 5 }, 7, 7 },
    { "Am7", "vi", "tonic_relative", 2.7, "balanced", { 9, 0, 4, 7 }, 9, 9 },
    { "Gsus4", "V", "dominant", 2.5, "open", { 7, 0, 2 }, 7, 7 },
};
} // namespace

TEST (ChordPalette, CMajorPopMedium)
{
    expectPalette (buildMajorPalette (0, 1, "Pop"), cMajorPopRows, "C major Pop");
}

TEST (ChordPalette, CMajorBalladRich)
{
    // The same steps above ballad degree weights hold here (for example Cmaj7 = 2.0 + 0.8).
    // Complexity 2 then adds C/E, with root 0 and bass 4, followed by three borrowed rows.
    std::vector<Row> rows {
        { "C", "I", "tonic", 2.0, "balanced", { 0, 4, 7 }, 0, 0 },
        { "Dm", "ii", "predominant", 0.8, "balanced", { 2, 5, 9 }, 2, 2 },
        { "Em", "iii", "tonic_color", 0.8, "balanced", { 4, 7, 11 }, 4, 4 },
        { "F", "IV", "subdominant", 1.8, "balanced", { 5, 9, 0 }, 5, 5 },
        { "G", "V", "dominant", 1.6, "balanced", { 7, 11, 2 }, 7, 7 },
        { "Am", "vi", "tonic_relative", 1.8, "balanced", { 9, 0, 4 }, 9, 9 },
        { "Bdim", "vii\xc2\xb0", "dominant_color", 0.8, "balanced", { 11, 2, 5 }, 11, 11 },
        { "Cmaj7", "I", "tonic", 2.8, "wide", { 0, 4, 7, 11 }, 0, 0 },
        { "Dm7", "ii", "predominant", 1.3, "balanced", { 2, 5, 9, 0 }, 2, 2 },
        { "Fadd9", "IV", "subdominant", 2.4, "open", { 5, 9, 0, 7 }, 5, 5 },
        { "G7", "V", "dominant", 2.5, "balanced", { 7, 11, 2, 5 }, 7, 7 },
        { "Am7", "vi", "tonic_relative", 2.5, "balanced", { 9, 0, 4, 7 }, 9, 9 },
        { "Gsus4", "V", "dominant", 2.1, "open", { 7, 0, 2 }, 7, 7 },
        { "C/E", "I", "tonic", 2.6, "smooth", { 0, 4, 7 }, 0, 4 },
        { "Fm", "iv", "subdominant_color", 2.5, "open", { 5, 8, 0 }, 5, 5 },
        { "Abmaj7", "bVI", "subdominant_color", 1.8, "wide", { 8, 0, 3, 7 }, 8, 8 },
        { "Bbadd9", "bVII", "dominant_color", 1.8, "wide", { 10, 2, 5, 0 }, 10, 10 },
    };
    expectPalette (buildMajorPalette (0, 2, "Soft Ballad"), rows, "C major ballad");
}

TEST (ChordPalette, AMinorEpicMedium)
{
    // The minor triads come from the natural minor scale, but E7 takes the raised 8, and Am(add9)
    // adds 11.
    std::vector<Row> rows {
        { "Am", "i", "tonic", 2.3, "wide", { 9, 0, 4 }, 9, 9 },
        { "Bdim", "ii\xc2\xb0", "predominant", 0.8, "wide", { 11, 2, 5 }, 11, 11 },
        { "C", "III", "tonic_color", 0.8, "wide", { 0, 4, 7 }, 0, 0 },
        { "Dm", "iv", "subdominant", 0.8, "wide", { 2, 5, 9 }, 2, 2 },
        { "Em", "v", "dominant", 0.8, "wide", { 4, 7, 11 }, 4, 4 },
        { "F", "VI", "subdominant_color", 0.8, "wide", { 5, 9, 0 }, 5, 5 },
        { "G", "VII", "dominant_color", 1.8, "wide", { 7, 11, 2 }, 7, 7 },
        { "Am(add9)", "i", "tonic", 3.2, "open", { 9, 0, 4, 11 }, 9, 9 },
        { "Cmaj7", "III", "tonic_color", 1.2, "wide", { 0, 4, 7, 11 }, 0, 0 },
        { "Dm7", "iv", "subdominant", 1.4, "balanced", { 2, 5, 9, 0 }, 2, 2 },
        { "E7", "V", "dominant", 1.9, "balanced", { 4, 8, 11, 2 }, 4, 4 },
        { "Fmaj7", "bVI", "subdominant_color", 2.9, "wide", { 5, 9, 0, 4 }, 5, 5 },
        { "Gadd9", "bVII", "dominant_color", 3.2, "wide", { 7, 11, 2, 9 }, 7, 7 },
    };
    expectPalette (buildMinorPalette (9, 1, "Epic / Trailer"), rows, "A minor epic");
}

TEST (ChordPalette, SizesPerStyleAndComplexity)
{
    struct Case { bool minor; int complexity; const char* style; std::size_t size; const char* last; };
    // Complexity 0 always gives the seven triads. Any other complexity adds six colours, making
    // 13. The borrowed rows (3 more) come at complexity 2, or at any non-zero complexity for dark
    // and cinematic styles. Ballad adds one slash row, and minor palettes never borrow.
    const Case cases[] = {
        { false, 0, "Pop", 7, "Bdim" },
        { false, 0, "Dark Cinematic Ballad", 7, "Bdim" },
        { false, 1, "Pop", 13, "Gsus4" },
        { false, 2, "Pop", 16, "Bbadd9" },
        { false, 1, "Dark", 16, "Bbadd9" },
        { false, 1, "Cinematic", 16, "Bbadd9" },
        { false, 1, "Ballad", 14, "C/E" },
        { false, 2, "Ballad", 17, "Bbadd9" },
        { false, -1, "Pop", 13, "Gsus4" },     // any complexity but 0 adds colours
        { true, 0, "Epic / Trailer", 7, "G" },
        { true, 1, "Epic / Trailer", 13, "Gadd9" },
        { true, 2, "Dark", 13, "Gadd9" },     // no borrowed rows in minor
        { true, 1, "Ballad", 14, "F/G" },
    };
    for (const auto& c : cases)
    {
        const auto palette = c.minor ? buildMinorPalette (9, c.complexity, c.style)
                                     : buildMajorPalette (0, c.complexity, c.style);
        ASSERT_EQ (palette.size(), c.size) << c.style << " " << c.complexity;
        EXPECT_EQ (palette.back().symbol, c.last) << c.style << " " << c.complexity;
        const auto borrowed = hasSymbol (palette, "Fm") && hasSymbol (palette, "Abmaj7");
        // Fm and Abmaj7 together appear exactly in major palettes of sixteen rows or more.
        EXPECT_EQ (borrowed, ! c.minor && c.size >= 16) << c.style << " " << c.complexity;
    }
}

TEST (ChordPalette, BalladSlashRowsAndBaseVoicings)
{
    const auto minorBallad = buildMinorPalette (9, 1, "ballad");
    const auto& slash = minorBallad.back();
    EXPECT_EQ (slash.symbol, "F/G");
    EXPECT_EQ (slash.root, 5);
    EXPECT_EQ (slash.bass, 7);
    EXPECT_EQ (slash.pitchClasses, (std::vector<int> { 5, 9, 0 }));
    EXPECT_EQ (slash.voicing, "smooth");
    // Ballad VI weighs 1.8, and the slash row sits 0.4 above it.
    EXPECT_NEAR (slash.weight, 1.8 + 0.4, 1e-12);

    // The tonic row's voicing depends on mode and style, with style matched regardless of letter
    // case.
    EXPECT_EQ (buildMajorPalette (0, 0, "Cinematic")[0].voicing, "open");
    EXPECT_EQ (buildMajorPalette (0, 0, "Epic")[0].voicing, "balanced");
    EXPECT_EQ (buildMinorPalette (0, 0, "EPIC")[0].voicing, "wide");
    EXPECT_EQ (buildMinorPalette (0, 0, "Cinematic")[0].voicing, "balanced");

    // Row 6 of a major palette is "vii°": four characters, counting the degree sign as one.
    const auto degree = buildMajorPalette (0, 0, "Pop")[6].roman;
    EXPECT_EQ (degree.length(), 4);
    EXPECT_EQ (degree.getLastCharacter(), static_cast<juce::juce_wchar> (0x00B0));
}

TEST (ChordPalette, EveryPaletteSymbolReadsBackToItsTones)
{
    // The empty string covers a style that matches no family.
    const char* styles[] = { "Pop", "Cinematic", "Ballad", "Epic / Trailer", "Dark", "" };
    for (int tonic = 0; tonic < 12; ++tonic)
        for (int complexity = 0; complexity <= 2; ++complexity)
            for (const auto* style : styles)
                for (const auto minor : { false, true })
                {
                    // A tonic given out of range (+24 or -36) must still reduce to its pitch class
                    // in the first row.
                    const auto palette = minor ? buildMinorPalette (tonic + 24, complexity, style)
                                               : buildMajorPalette (tonic - 36, complexity, style);
                    ASSERT_EQ (palette[0].root, tonic);
                    for (const auto& c : palette)
                    {
                        // Reading each symbol back must give the row's root and bass, and the same
                        // tones as a set, so tone order and duplicates do not matter.
                        const auto parsed = chordCandidateFromSymbol (c.symbol, {});
                        ASSERT_TRUE (parsed.has_value()) << c.symbol;
                        EXPECT_EQ (parsed->root, c.root) << c.symbol;
                        EXPECT_EQ (parsed->bass, c.bass) << c.symbol;
                        EXPECT_EQ (std::set<int> (parsed->pitchClasses.begin(), parsed->pitchClasses.end()),
                                   std::set<int> (c.pitchClasses.begin(), c.pitchClasses.end()))
                            << c.symbol;
                        EXPECT_GT (c.weight, 0.0) << c.symbol;
                    }
                }
}

TEST (ChordPalette, KeyModeTextChoosesThePalette)
{
    struct Case { const char* key; const char* first; };
    // Case is ignored for "minor", and the rest of the mode text does not matter once "minor" is
    // found.
    const Case cases[] = {
        { "A m", "A" },             // only the substring "minor" selects the minor palette
        { "A min", "A" },
        { "A Minor", "Am" },
        { "a MINOR", "Am" },
        { "F# major", "F#" },
        { "Eb harmonic minor", "Ebm" },
        { "H", "C" },               // an unknown tonic falls back to C
    };
    for (const auto& c : cases)
    {
        MelodyAnalysis analysis;
        analysis.keyOverride = c.key;
        EXPECT_EQ (buildChordPalette (analysis, {})[0].symbol, c.first) << c.key;
    }

    MelodyAnalysis detected;
    detected.key.tonic = "D";
    detected.key.mode = "minor";
    HarmonySettings settings;
    settings.complexity = 0;
    // With no override the detected key decides; D minor at complexity 0 gives the seven
    // natural-minor triads.
    EXPECT_EQ (symbolsOf (buildChordPalette (detected, settings)),
               (std::vector<juce::String> { "Dm", "Edim", "F", "Gm", "Am", "Bb", "C" }));
}

TEST (ChordPalette, StyleWeights)
{
    struct Case { const char* style; const char* roman; double weight; };
    // Letter case of the style and the roman is ignored for these lookups. A style that names
    // several families still gets a value, and any unmatched style or empty roman falls to 0.8.
    const Case cases[] = {
        { "Pop", "I", 2.4 }, { "pop", "i", 2.4 }, { "Pop", "V", 2.0 }, { "Pop", "vi", 2.0 },
        { "Pop", "IV", 1.7 }, { "Pop", "ii", 0.8 }, { "Pop", "bVI", 0.8 },
        { "Pop Cinematic", "bVI", 2.1 }, { "Cinematic", "I", 1.8 }, { "Cinematic", "VII", 2.0 },
        { "Cinematic", "iv", 1.6 }, { "Cinematic", "V", 0.8 },
        { "Pop Ballad", "vi", 2.0 }, { "Ballad", "VI", 1.8 }, { "Ballad", "V", 1.6 }, { "Ballad", "ii", 0.8 },
        { "Epic / Trailer", "i", 2.3 }, { "Epic / Trailer", "I", 0.8 }, { "Epic / Trailer", "VII", 1.8 },
        { "Epic / Trailer", "bVI", 1.8 }, { "trailer", "bVII", 2.0 }, { "Ballad Epic", "I", 2.0 },
        { "", "I", 0.8 }, { "", "vi", 0.8 }, { "Jazz", "V", 0.8 }, { "Pop", "", 0.8 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (styleWeightForRoman (c.style, c.roman), c.weight) << c.style << " " << c.roman;
}

TEST (ChordPalette, TransposeIntervals)
{
    // Sums reduce to 0..11: 9 + 7 = 16 gives 4, and -3 + 0 gives 9.
    EXPECT_EQ (transposeIntervals (9, { 0, 3, 7, 2 }), (std::vector<int> { 9, 0, 4, 11 }));
    EXPECT_EQ (transposeIntervals (-3, { 0, 4, 7 }), (std::vector<int> { 9, 1, 4 }));
    EXPECT_TRUE (transposeIntervals (5, {}).empty());

    // Any int root or interval: the sum is reduced as if taken without overflow.
    constexpr auto maxInt = std::numeric_limits<int>::max();
    constexpr auto minInt = std::numeric_limits<int>::min();
    // INT_MAX is 7 mod 12, so 7 + 4 = 11. INT_MIN is 4 mod 12, so 4 - 1 = 3. 1 + INT_MAX is 2^31,
    // which is 8 mod 12.
    EXPECT_EQ (transposeIntervals (maxInt, { 0, 4 }), (std::vector<int> { 7, 11 }));
    EXPECT_EQ (transposeIntervals (minInt, { -1, 0 }), (std::vector<int> { 3, 4 }));
    EXPECT_EQ (transposeIntervals (1, { maxInt }), (std::vector<int> { 8 }));
}
