#pragma once

// Small bundles and melodies for the native engine's tests: representatives whose bars hold one
// root degree and one chord token each, in C major (or A minor), so a test controls exactly which
// template fits which melody.

#include "engine/bundle/AccoBundle.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/core/HarmonyTypes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace corvato::nativefixtures
{

struct Bar
{
    double degree;
    const char* token;
};

inline AccoRepresentative representative (std::int32_t id, std::initializer_list<Bar> bars, int cycle = 8,
                                          const char* tonic = "C")
{
    AccoRepresentative r;
    r.id = id;
    r.source = "song-" + juce::String (id);
    r.tonic = tonic;
    r.metre = "4/4";
    r.mode = "M";
    r.reliability = 0.9;
    r.chordStyle = "standard";
    r.newLabel = "standard";
    r.progressionStyle = "pop";
    r.cycle = cycle;
    for (const auto& bar : bars)
    {
        r.barsRootDegrees.push_back (std::vector<double> (8, bar.degree));
        juce::StringArray tokens;
        for (int i = 0; i < 8; ++i)
            tokens.add (bar.token);
        r.barsTokens.push_back (tokens);
    }
    return r;
}

inline AccoVariant variantOf (const AccoRepresentative& r, const char* newLabel, const char* progressionStyle,
                              double reliability, const char* chordStyle = nullptr)
{
    auto v = variantFromRepresentative (r);
    v.reliability = reliability;
    v.chordStyle = chordStyle != nullptr ? chordStyle : newLabel;
    v.newLabel = newLabel;
    v.progressionStyle = progressionStyle;
    return v;
}

// A group holding one (standard, pop) variant made from the representative itself.
inline AccoProgressionGroup popGroup (const AccoRepresentative& r)
{
    AccoProgressionGroup g;
    g.id = r.id;
    g.variants.push_back (variantOf (r, "standard", "pop", 0.9));
    return g;
}

// Writes the data as a bundle file's bytes and reads it back the way the engine loads it.
inline std::unique_ptr<AccoBundle> loadThroughWriter (const AccoBundleData& data)
{
    const auto written = writeAccoBundle (data);
    EXPECT_TRUE (written.ok) << written.error;
    juce::String error;
    auto bundle = readAccoBundleBuffer (written.bytes.getData(), written.bytes.getSize(), error);
    EXPECT_NE (bundle, nullptr) << error;
    return bundle;
}

// A melody of quarter notes, one list of pitches per bar of `beatsPerBar` beats.
inline ImportedMelody quarterNoteMelody (std::initializer_list<std::initializer_list<int>> bars,
                                         int numerator = 4, int denominator = 4)
{
    ImportedMelody melody;
    melody.loaded = true;
    melody.numerator = numerator;
    melody.denominator = denominator;
    const double barBeats = 4.0 / denominator * numerator;
    double barStart = 0.0;
    for (const auto& bar : bars)
    {
        double beat = 0.0;
        for (auto pitch : bar)
        {
            MelodyNote n;
            n.pitch = pitch;
            n.start = barStart + beat;
            n.length = 1.0;
            melody.notes.push_back (n);
            beat += 1.0;
        }
        barStart += barBeats;
    }
    melody.lengthBeats = barStart;
    melody.bars = static_cast<int> (bars.size());
    return melody;
}

} // namespace corvato::nativefixtures
