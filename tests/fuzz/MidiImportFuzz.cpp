// libFuzzer entry point for the MIDI file import: every input must import or be refused with a
// text, within the limits, without a crash, a hang or unbounded memory. A broken promise traps, so
// libFuzzer keeps the input as a crash artifact.

#include "plugin/MidiImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    void require (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const corvato::MidiImportLimits limits;
    const auto melody = corvato::importMidiMelodyFromData (data, size, juce::File ("/fuzz/input.mid"), limits);

    require (melody.loaded != melody.error.isNotEmpty());
    require (melody.name == "input.mid");

    if (! melody.loaded)
    {
        require (melody.notes.empty() && melody.chosenTrack == -1);
        return 0;
    }

    require (! melody.notes.empty());
    require (melody.chosenTrack >= 0 && melody.chosenTrack < melody.trackCount);
    require (melody.ticksPerQuarter > 0);
    require (melody.bars >= 1 && melody.bars <= limits.maxBars);
    require (melody.numerator >= 1 && melody.numerator <= 32);
    require (melody.denominator >= 1 && melody.denominator <= 64);
    require (std::isfinite (melody.bpm) && melody.bpm > 0.0);
    require (std::isfinite (melody.lengthBeats) && melody.lengthBeats <= limits.maxBeats);

    const auto barLength = 4.0 / melody.denominator * melody.numerator;
    const corvato::MelodyNote* previous = nullptr;

    for (const auto& note : melody.notes)
    {
        require (note.pitch >= 0 && note.pitch <= 127);
        require (note.velocity >= 1 && note.velocity <= 127);
        require (std::isfinite (note.start) && note.start >= 0.0);
        require (std::isfinite (note.length) && note.length >= 0.125);
        require (note.start + note.length <= melody.lengthBeats);
        require (note.bar >= 0 && note.bar < melody.bars);
        require (note.beatInBar >= 1.0 && note.beatInBar < barLength + 1.0);
        require (previous == nullptr || ! corvato::compareNotesByStart (note, *previous));
        previous = &note;
    }

    return 0;
}
