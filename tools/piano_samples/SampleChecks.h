#pragma once

// Checks the embedded piano samples as the plug-in will read them (through the framework's FLAC
// reader): every file is stereo 44.1 kHz 16-bit, not silent, not clipped, in tune with its root
// note, and for every root note each velocity layer is louder and brighter (a higher RMS frequency)
// than the layer below it.
//
// Units: dBFS, cents (1/100 semitone), Hz.
// Threads: no shared state; any thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace corvato::tools
{

inline constexpr double quietestPeakDbfs = -40.0;   // a sample whose peak stays below this is silent

// How far (in cents) a sample's measured pitch may lie from equal temperament: 15 cents from C3 to
// C6, widening by 1.5 cents a semitone beyond, since a piano is stretch-tuned (sharp treble) and the
// inharmonic partials of its bass strings lengthen the apparent period less than the fundamental's.
double tuningToleranceCents (int note);

// Fundamental frequency of a mono signal near expectedHz, or 0 when no period is found. The search
// spans a wide range around the expectation (more than an octave each way) and then refines the
// period over many cycles.
double estimateFundamentalHz (const std::vector<float>& mono, double sampleRate, double expectedHz);

struct SampleCheckResult
{
    bool ok = false;
    juce::StringArray report;   // one line per file, one per root note, failures, a summary
};

SampleCheckResult checkPianoSamples (const juce::File& sampleDir);

} // namespace corvato::tools
