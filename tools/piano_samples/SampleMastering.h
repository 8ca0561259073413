#pragma once

// Turns the soundfont renders of the 120 piano notes (raw 32-bit float, little-endian, interleaved
// stereo, 44.1 kHz) into the embedded FLAC samples: each note starts at its onset and ends where it
// has decayed 60 dB below its peak, or after 8 s, with a short fade; one gain for all files puts the
// loudest peak of the set at -1 dBFS, so the layers keep their loudness order and nothing clips.
//
// Units: frames at 44.1 kHz, linear amplitude (full scale 1.0), dB.
// Threads: no shared state; call from one thread.

#include <juce_core/juce_core.h>

namespace corvato::tools
{

inline constexpr double pianoSampleRate = 44100.0;
inline constexpr double longestSampleSeconds = 8.0;
inline constexpr double setPeakDbfs = -1.0;

struct MasteringResult
{
    bool ok = false;
    juce::String errorText;
    juce::StringArray report;   // one line per file, then a summary line
};

// Reads "<stem>.raw" for every sample from renderDir and writes the FLAC files into outputDir.
MasteringResult masterPianoSamples (const juce::File& renderDir, const juce::File& outputDir);

} // namespace corvato::tools
