/*
 * Provides the fixture bundle data and the helpers that serialise it. payloadOf writes the
 * uncompressed payload and gzipOf compresses it, so tests can damage the bytes between the two
 * steps. Every bar holds eight slots, for root degrees and tokens alike, filled with one repeated
 * value.
 */
#pragma once

// A small bundle that meets every contract the bundle check tests: two major representatives and
// one minor one, their groups (each with the two required style pairs), templates, two transition
// scores and a three-entry source library.

#include "engine/bundle/AccoBundle.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/BundleWriter.h"

#include <gtest/gtest.h>

namespace corvato::bundlefixtures
{

// Each listed token fills all 8 slots of one bar, so { "C 0", "G 6" } gives two bars of eight
// identical tokens.
inline std::vector<juce::StringArray> tokenBars (std::initializer_list<const char*> perBar)
{
    std::vector<juce::StringArray> bars;
    for (auto* token : perBar)
    {
        juce::StringArray bar;
        for (int i = 0; i < 8; ++i)
            bar.add (token);
        bars.push_back (bar);
    }
    return bars;
}

// Mirrors tokenBars: one 8-slot bar per listed degree.
inline std::vector<std::vector<double>> degreeBars (std::initializer_list<double> perBar)
{
    std::vector<std::vector<double>> bars;
    for (auto d : perBar)
        bars.push_back (std::vector<double> (8, d));
    return bars;
}

inline AccoRepresentative makeRepresentative (std::int32_t id, const char* mode, const char* source,
                                              std::initializer_list<double> degrees,
                                              std::initializer_list<const char*> tokens)
{
    AccoRepresentative r;
    r.id = id;
    r.source = source;
    // Mode "M" gets tonic C; any other mode gets A.
    r.tonic = juce::String (mode) == "M" ? "C" : "A";
    r.metre = "4/4";
    r.mode = mode;
    r.reliability = 0.9;
    r.chordStyle = "standard";
    r.newLabel = "standard";
    r.progressionStyle = "pop";
    r.pattern = "I-V";
    r.rhythm = "1";
    r.scoreText = "3";
    r.cycle = 8;
    // Degrees and tokens are passed separately, and the checker reports a shape problem when their
    // bar counts differ, so callers list the same number of each.
    r.barsRootDegrees = degreeBars (degrees);
    r.barsTokens = tokenBars (tokens);
    return r;
}

inline AccoVariant makeVariant (const AccoRepresentative& r, const char* newLabel, const char* progressionStyle,
                                double reliability)
{
    // Starts from the representative's bars and metadata, then overrides only the reliability and
    // the three style fields.
    auto v = variantFromRepresentative (r);
    v.reliability = reliability;
    v.chordStyle = newLabel;
    v.newLabel = newLabel;
    v.progressionStyle = progressionStyle;
    return v;
}

inline AccoBundleData makeFixtureBundle()
{
    AccoBundleData d;
    d.representatives.push_back (makeRepresentative (1, "M", "song-a", { 1.0, 5.0 }, { "C 0", "G 6" }));
    d.representatives.push_back (makeRepresentative (2, "M", "song-b", { 4.0, 1.0, 5.0, 1.0 }, { "F 0", "C 0", "G 0", "C 4" }));
    d.representatives.push_back (makeRepresentative (40, "m", "song-c", { 1.0, 6.0 }, { "A 1", "F 0" }));

    for (const auto& r : d.representatives)
    {
        AccoProgressionGroup g;
        g.id = r.id;
        // Each group takes its representative's id and gets three variants; the checker's "styles"
        // case shows the pop variant's 0.9 matters, since 0.79 fails.
        g.variants.push_back (makeVariant (r, "standard", "pop", 0.9));
        g.variants.push_back (makeVariant (r, "power-octave", "dark", 0.85));
        g.variants.push_back (makeVariant (r, "sus2", "emotional", 0.5));
        d.groups.push_back (g);
    }

    // Template ids 1 and 2 are major and 40 is minor, matching each representative's mode.
    d.majorTemplates.push_back ({ 1.0, { 1 } });
    d.majorTemplates.push_back ({ 0.9, { 1, 2 } });
    d.minorTemplates.push_back ({ 1.0, { 40 } });

    AccoTransitionScore s;
    // Each transition key has 16 degrees: eight 5.0 followed by eight 1.0, and then sixteen 6.5.
    s.rootDegrees = std::vector<double> (8, 5.0);
    s.rootDegrees.insert (s.rootDegrees.end(), 8, 1.0);
    s.score = 0.75;
    d.transitionScores.push_back (s);
    s.rootDegrees.assign (16, 6.5);
    s.score = 0.0;
    d.transitionScores.push_back (s);

    // Entries give the name, first note and note count: song-a holds notes 0-1, song-b note 2 and
    // song-c notes 3-4, covering all five notes.
    d.sourceEntries.push_back ({ "song-a", 0, 2 });
    d.sourceEntries.push_back ({ "song-b", 2, 1 });
    d.sourceEntries.push_back ({ "song-c", 3, 2 });
    d.sourceNotes = { { 0, 4, 60, 90 }, { 4, 8, 64, 80 }, { 0, 16, 48, 100 }, { 2, 1, 69, 1 }, { 300, 392, 107, 127 } };
    return d;
}

// The uncompressed payload of `data`, failing the test when it cannot be written.
inline juce::MemoryBlock payloadOf (const AccoBundleData& data)
{
    auto written = writeAccoPayload (data);
    EXPECT_TRUE (written.ok) << written.error;
    return written.bytes;
}

inline juce::MemoryBlock gzipOf (const juce::MemoryBlock& payload)
{
    auto zipped = gzipAccoPayload (payload.getData(), payload.getSize());
    EXPECT_TRUE (zipped.ok) << zipped.error;
    return zipped.bytes;
}

} // namespace corvato::bundlefixtures
