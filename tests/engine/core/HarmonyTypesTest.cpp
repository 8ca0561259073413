/*
 * Checks the harmony records. It covers the defaults of the settings and result records, the label
 * for each setting value including out-of-range values, the joining of chord symbols, and that
 * copying a variant gives vectors independent of the source.
 */
#include "engine/core/HarmonyTypes.h"

#include <gtest/gtest.h>

using namespace corvato;

TEST (HarmonySettings, DefaultsAreTheDocumentedOnes)
{
    // A default-constructed settings object must hold these values, so any change to a default
    // must be matched here.
    const HarmonySettings s;
    EXPECT_EQ (s.mode, 1);
    EXPECT_EQ (s.style, "Pop");
    EXPECT_EQ (s.complexity, 1);
    EXPECT_EQ (s.outputPattern, 0);
    EXPECT_EQ (s.harmonicRhythm, 0);
    EXPECT_EQ (s.key, "Auto (Detected)");
    EXPECT_EQ (s.manualBpm, 120.0);
    EXPECT_FALSE (s.includeMelody);
    EXPECT_TRUE (s.includeGeneratedChords);
    EXPECT_TRUE (s.includeBass);
    EXPECT_TRUE (s.separateTracks);
    EXPECT_EQ (s.strumMs, 12);
    EXPECT_EQ (s.accoVariantCount, 4);
    EXPECT_EQ (s.pianoReverbMix, 0.22f);
    EXPECT_EQ (s.accoSegmentationPreset, "Auto (Repeat-aware)");
    EXPECT_EQ (s.accoOutputStyle, "Auto map");
    EXPECT_EQ (s.accoRenderMode, "Chord only");
    EXPECT_EQ (s.variationSeed, 0u);
    EXPECT_TRUE (s.avoidedPathSignatures.isEmpty());
    EXPECT_EQ (s.humanizeTimingMs, 0);
    EXPECT_EQ (s.humanizeVelocityRange, 0);
    EXPECT_FALSE (s.humanizeVelocity);
    EXPECT_EQ (s.structuredRenderMode, "Chord only");
    EXPECT_FALSE (s.captureArmed);
}

TEST (HarmonyRecords, DefaultsOfMelodyAnalysisAndResults)
{
    // Default melody, analysis, variant and result records; the analysis inside a default variant
    // carries the same style default as a standalone analysis.
    const ImportedMelody melody;
    EXPECT_FALSE (melody.loaded);
    EXPECT_EQ (melody.chosenTrack, -1);
    EXPECT_EQ (melody.bpm, 120.0);
    EXPECT_EQ (melody.tempoSource, "manual");
    EXPECT_EQ (melody.numerator, 4);
    EXPECT_EQ (melody.denominator, 4);
    EXPECT_EQ (melody.ticksPerQuarter, 960);
    EXPECT_EQ (melody.bars, 0);

    const MelodyAnalysis analysis;
    EXPECT_EQ (analysis.bpm, 120.0);
    EXPECT_EQ (analysis.tempoSource, "manual");
    EXPECT_EQ (analysis.key.tonic, "C");
    EXPECT_EQ (analysis.key.mode, "major");
    EXPECT_EQ (analysis.key.confidence, 0.0);
    EXPECT_TRUE (analysis.keyOverride.isEmpty());
    EXPECT_EQ (analysis.bars, 0);
    EXPECT_EQ (analysis.style, "Pop");
    EXPECT_EQ (analysis.complexity, 1);

    const HarmonyVariant variant;
    EXPECT_FALSE (variant.ok);
    EXPECT_EQ (variant.source, "offline");
    EXPECT_EQ (variant.name, "Main");
    EXPECT_TRUE (variant.renderMode.isEmpty());
    EXPECT_EQ (variant.analysis.style, "Pop");
    EXPECT_TRUE (variant.chords.empty());

    const AccoGenerationResult result;
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_TRUE (result.variants.empty());
}

TEST (HarmonySettings, LabelsIncludingOutOfRangeValues)
{
    // Each case pairs a label function with a value, so one table covers all four functions.
    struct Case { juce::String (*label) (int); int value; const char* expected; };
    // Out-of-range values fall back to a fixed label: mode 7 and mode -1 give the label of mode 1,
    // complexity 5 gives Medium, output pattern 9 gives Block chords and harmonic rhythm 4 gives
    // Auto.
    const Case cases[] = {
        { modeLabel, 0, "Offline" }, { modeLabel, 1, "AccoMontage2" }, { modeLabel, 2, "Structured Arrangement" },
        { modeLabel, 3, "MMA" }, { modeLabel, 4, "OpenAI" }, { modeLabel, 5, "Hybrid" },
        { modeLabel, 7, "AccoMontage2" }, { modeLabel, -1, "AccoMontage2" },
        { complexityLabel, 0, "Simple" }, { complexityLabel, 2, "Rich" }, { complexityLabel, 5, "Medium" },
        { outputPatternLabel, 1, "Broken piano" }, { outputPatternLabel, 2, "Arpeggio" },
        { outputPatternLabel, 3, "Pad chords" }, { outputPatternLabel, 4, "Bass + chords" },
        { outputPatternLabel, 9, "Block chords" },
        { harmonicRhythmLabel, 1, "1 chord / bar" }, { harmonicRhythmLabel, 2, "2 chords / bar" },
        { harmonicRhythmLabel, 3, "1 chord / 2 bars" }, { harmonicRhythmLabel, 4, "Auto" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.label (c.value), c.expected) << c.value;
}

TEST (JoinChordSymbols, JoinsWithSpacedBars)
{
    std::vector<ChordEvent> chords (3);
    chords[0].symbol = "C";
    chords[1].symbol = "G";
    chords[2].symbol = "Am";
    // Symbols are joined by a space, a bar and a space; a single chord gives just its symbol, and
    // no chords give an empty text.
    EXPECT_EQ (joinChordSymbols (chords), "C | G | Am");
    EXPECT_EQ (joinChordSymbols ({ chords[0] }), "C");
    EXPECT_EQ (joinChordSymbols ({}), "");
}

TEST (HarmonyVariant, CopyDoesNotShareState)
{
    // The source holds one chord and one chord note, so the copy's vectors are not empty and
    // shared storage would show.
    HarmonyVariant source;
    source.chords.resize (1);
    source.chords[0].symbol = "C";
    source.chordNotes.push_back ({ 60, 0.0, 1.0, 90, 2 });

    auto copy = source;
    copy.chords[0].symbol = "G";
    copy.chords[0].pitchClasses.push_back (7);
    copy.chordNotes[0].pitch = 67;
    // Adding to the copy's analysis notes checks that the nested analysis record is copied as
    // well.
    copy.analysis.notes.push_back ({});

    // Every change was made on the copy, so the source must still hold its first values.
    EXPECT_EQ (source.chords[0].symbol, "C");
    EXPECT_TRUE (source.chords[0].pitchClasses.empty());
    EXPECT_EQ (source.chordNotes[0].pitch, 60);
    EXPECT_TRUE (source.analysis.notes.empty());
}
