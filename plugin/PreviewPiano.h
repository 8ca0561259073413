#pragma once

// The preview piano: a sampled piano with four velocity layers and a convolution reverb that plays
// whatever MIDI the host sends to the plug-in. It loads everything at construction from the
// embedded resources: the sampler preset (envelope, reverb mix, zones), one sample per zone and the
// reverb's impulse response.
//
// Decoded samples (16-bit) are read-only and shared by the pianos that live at the same time (a
// process-wide cache keyed by the embedded bytes), so a second plug-in instance costs only its
// voices, its reverb and its scratch buffer; the last piano to go frees them.
//
// Threads:
// - Construction, preparePreview, release and the test accessors: while the host is not processing
//   (the thread that constructs the processor, prepareToPlay, the destructor).
// - renderPreview: the audio thread. It never allocates and never waits: the scratch buffer, the
//   reverb and the mixer are sized in preparePreview, a block larger than the prepared size is
//   rendered in prepared-size pieces, events longer than a channel message (system exclusive) are
//   left out rather than copied to the heap, and the impulse response is loaded on the reverb's
//   own background thread (and installed by preparePreview).
// - allNotesOff: any thread. It only raises a flag; the next rendered block releases the notes, so
//   the message thread never contends with the audio thread for the synthesiser.
//
// Failures never throw and never stop the processor: a missing or broken preset or sample leaves the
// piano not ready and silent (see getStatus); a missing impulse response leaves it ready, dry only.
//
// Units: sample rate in Hz, block sizes in samples, envelope times in seconds, levels 0..1,
// velocities as the framework passes them (0..1) or as MIDI numbers (1..127).

#include "engine/core/ResourceTable.h"
#include "plugin/PianoSampler.h"
#include "plugin/SamplerPreset.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace corvato
{

// File name of the reverb's impulse response among the embedded resources.
inline constexpr const char* pianoImpulseResponseFileName = "Hamburg_Cathedral.wav";

// Where a piano finds its files: by default the embedded resource table, with decoded samples shared
// process-wide and the pages of a sample's compressed bytes handed back to the system once decoded.
// Tests hand in their own lookup (their bytes are not cached, and nothing is done with them).
struct PianoResources
{
    std::function<EmbeddedResource (const juce::String& fileName)> find;
    bool shareDecodedSamples = false;
    std::function<void (const EmbeddedResource&)> decoded;   // told of a sample's bytes once they have been read

    static PianoResources embedded();
};

class PianoPreview
{
public:
    static constexpr int numVoices = 64;

    PianoPreview();                                   // the embedded resources
    explicit PianoPreview (PianoResources resources);
    ~PianoPreview();

    // Loading, called by the constructor (see the header comment for the threads).
    bool loadPreset();
    bool loadSampleZones();
    void loadImpulseResponse();

    // From prepareToPlay: the host's sample rate, its largest block and max(output channels, 1).
    void preparePreview (double newSampleRate, int newBlockSize, int numChannels);

    // Audio thread: plays midi into scratch, through the reverb and the dry/wet mixer, and adds the
    // result into every channel of output. Silent until ready and prepared, and after release.
    void renderPreview (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi) noexcept;

    // Sizes the scratch buffer (not from the audio thread).
    void ensureScratchBuffer (int numChannels, int numSamples);

    // Releases every sounding note on all channels (with tail-off unless allowTailOff is false) at the
    // start of the next rendered block; any thread.
    void allNotesOff (bool allowTailOff = true) noexcept;

    // Called once by the processor's destructor: notes off, reverb and mixer reset, voices, sounds,
    // scratch and zones freed. Later blocks are silent.
    void release();

    // The processor's tail: 0 when not ready; max(mix + 2.5, release) when the mix is above 0.01,
    // else max(0.5, release).
    double getTailLengthSeconds() const noexcept;

    bool isReady() const noexcept                          { return ready.load(); }
    const juce::String& getStatus() const noexcept         { return status; }
    float getReverbMix() const noexcept                    { return reverbMix; }
    juce::ADSR::Parameters getEnvelope() const noexcept    { return { envAttack, envDecay, envSustain, envRelease }; }
    const std::vector<SampleZone>& getZones() const noexcept { return zones; }
    double getSampleRate() const noexcept                  { return sampleRate; }

    // For tests, while not rendering: the names of the sounds that voices are playing, and the
    // number of sounds and voices the synthesiser holds.
    juce::StringArray getSoundingSampleNames() const;
    int getNumSounds() const;
    int getNumVoices() const;
    const PianoSampleData* getSampleData (int soundIndex) const;

private:
    void applyPendingNotesOff() noexcept;
    void renderPiece (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                      int outputOffset, int numSamples) noexcept;

    PianoResources resources;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<VelocityLayerSynthesiser> synth;
    // A 4096-sample head in block-size partitions and the tail in larger ones: the same zero-latency
    // result as one uniform partitioning of the long response, at about a fifth of the cost.
    juce::dsp::Convolution reverb { juce::dsp::Convolution::NonUniform { 4096 } };
    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer pieceMidi;       // events of one piece of an oversized block (pre-sized)
    std::vector<SampleZone> zones;
    float envAttack = 0.1f, envDecay = 0.1f, envSustain = 1.0f, envRelease = 0.1f;
    float reverbMix = 0.22f;
    double sampleRate = 0.0;
    int blockSize = 0;
    int channels = 2;
    int preparedBlockSize = 0;        // samples the scratch, reverb and mixer take per piece
    std::atomic<bool> ready { false };
    bool released = false;
    std::atomic<int> pendingNotesOff { 0 };   // 0 none, 1 with tail-off, 2 at once
    juce::String status { "Loading Steinway piano..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoPreview)
};

} // namespace corvato
