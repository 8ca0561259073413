#pragma once

// The sampler parts of the preview piano: decoded samples (read-only, shared between pianos), the
// zone sound with its velocity range, the voice that plays it and the synthesiser whose note-on
// honours the velocity ranges.
//
// Threads: samples are decoded and sounds made while the piano is constructed; voices render and the
// synthesiser takes note-ons on the audio thread, under the synthesiser's own lock, without
// allocating.
//
// Units: sample rates in Hz, frames, envelope times in seconds, velocities as the framework passes
// them (0..1) or as MIDI numbers (1..127), notes as MIDI numbers.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvato
{

// Longest stretch of a sample that is kept, in seconds.
inline constexpr double maxPianoSampleSeconds = 30.0;

// One decoded sample: one or two channels of length + 4 frames each (the interpolation reads one
// frame past the end), held as 16-bit integers; a frame's value is the integer x gain. The shipped
// samples are 16-bit files, so this holds them exactly, in half the memory of floats. Read-only
// once made; shared between pianos.
struct PianoSampleData
{
    static constexpr float gain = 1.0f / 32768.0f;   // full scale: -32768 .. 32767 -> -1 .. 1

    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;  // empty for a mono sample
    int length = 0;                   // frames that play
    double sourceSampleRate = 0.0;    // Hz
};

using SharedPianoSample = std::shared_ptr<const PianoSampleData>;

// Decodes a sample from a reader the way the framework's sampler sound does: min(30 s, the file's
// length) frames, at most two channels. A reader without frames or sample rate gives length 0.
// Samples of 16 bits or fewer are kept exactly; deeper or floating-point ones are rounded to 16 bits.
SharedPianoSample decodePianoSample (juce::AudioFormatReader& reader);

// One zone of the piano: a sample played over a key range, limited to a velocity range.
class VelocityLayerSamplerSound : public juce::SynthesiserSound
{
public:
    VelocityLayerSamplerSound (const juce::String& soundName,
                               SharedPianoSample sampleData,
                               const juce::BigInteger& notes,
                               int midiNoteForNormalPitch,
                               int lowestVelocity,
                               int highestVelocity,
                               double attackTimeSecs,
                               double releaseTimeSecs);
    ~VelocityLayerSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int midiChannel) override;   // every channel

    const juce::String& getName() const noexcept                  { return name; }
    const PianoSampleData* getAudioData() const noexcept          { return data.get(); }
    int getRootNote() const noexcept                              { return midiRootNote; }
    void setEnvelopeParameters (juce::ADSR::Parameters parameters) { params = parameters; }
    const juce::ADSR::Parameters& getEnvelopeParameters() const noexcept { return params; }

    const int loVel;   // 0..127
    const int hiVel;   // 0..127

private:
    juce::String name;
    SharedPianoSample data;
    juce::BigInteger midiNotes;
    int midiRootNote = 60;
    juce::ADSR::Parameters params;
};

// Plays a VelocityLayerSamplerSound: linear interpolation, pitched by the distance to the root note,
// velocity as gain, the sound's envelope. The voice ends at the end of the sample or once its
// release has faded out.
class VelocityLayerSamplerVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int controllerNumber, int newValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

private:
    const PianoSampleData* playing = nullptr;   // kept alive by the sound the synthesiser holds
    double pitchRatio = 0.0;
    double sourceSamplePosition = 0.0;
    float lgain = 0.0f, rgain = 0.0f;
    juce::ADSR adsr;
};

// The framework's synthesiser with a note-on that honours the zones' velocity ranges, and the
// framework's voice stealing without its heap traffic (this framework version frees and regrows its
// list of steal candidates on every steal, on the audio thread).
class VelocityLayerSynthesiser : public juce::Synthesiser
{
public:
    // maxVoices: the most voices that will be added (room for the steal candidates is made now).
    explicit VelocityLayerSynthesiser (int maxVoices);

    // v = round(velocity x 127) kept within 1..127; every sound that applies to the note and channel
    // and whose velocity range holds v is started, as the framework's own note-on starts a sound.
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    // The lock the synthesiser holds while it renders or changes its voices.
    const juce::CriticalSection& getVoiceLock() const noexcept { return lock; }

protected:
    // The framework's rule: the oldest voice on the same note, else the oldest released voice, else
    // the oldest voice without a key down, else the oldest voice, each sparing the lowest and the
    // highest held notes where it can.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                              int midiChannel, int midiNoteNumber) const override;

private:
    mutable std::vector<juce::SynthesiserVoice*> stealCandidates;   // capacity made at construction
};

} // namespace corvato
