/*
 * Writes a one-track MIDI file that holds a single note on channel 1 for renderedHoldSeconds, then
 * stops it and silences every voice.
 */
#include "tools/piano_samples/NoteMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvato::tools
{

bool writeSingleNoteMidiFile (const juce::File& file, int note, int velocity, juce::String& errorText)
{
    constexpr int ticksPerQuarter = 960;
    constexpr double microsecondsPerQuarter = 500000.0;   // 120 bpm: 1920 ticks a second
    const double ticksPerSecond = ticksPerQuarter * 1.0e6 / microsecondsPerQuarter;
    // 8.25 s at 1920 ticks a second places the note-off at tick 15840.
    const double endTick = std::round (renderedHoldSeconds * ticksPerSecond);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) microsecondsPerQuarter), 0.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 0, 0), 0.0);       // bank select: bank 0
    track.addEvent (juce::MidiMessage::programChange (1, 0), 0.0);            // the grand piano
    track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, note), endTick);
    track.addEvent (juce::MidiMessage::allSoundOff (1), endTick);             // no release tail to render
    track.addEvent (juce::MidiMessage::endOfTrack(), endTick);
    // Pairs each note-on with its note-off in the sequence before writing.
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    // Any old file is removed first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // File type 0 stores the single track as a format-0 file.
    if (! out.openedOk() || ! midi.writeTo (out, 0))
    {
        errorText = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace corvato::tools
