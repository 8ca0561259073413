#pragma once

// One-note standard MIDI files that the soundfont renderer plays: program 0 on channel 1, one key
// held from time 0 and silenced at once after a fixed hold time.
//
// Units: seconds, MIDI note numbers and velocities.
// Threads: no shared state; any thread.

#include <juce_core/juce_core.h>

namespace corvato::tools
{

// Seconds that the key is held before every voice is silenced (a little over the longest sample).
inline constexpr double renderedHoldSeconds = 8.25;

// Writes the file; false with an error text in errorText when it cannot be written.
bool writeSingleNoteMidiFile (const juce::File& file, int note, int velocity, juce::String& errorText);

} // namespace corvato::tools
