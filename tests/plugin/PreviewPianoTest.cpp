/*
 * Checks the preview piano built from in-memory resources. PianoFiles puts a preset XML, four
 * velocity-layer WAVs and an impulse response into a name-keyed map, and its resources() hands the
 * piano a lookup into that map. Each test builds a PianoPreview from those resources, calls
 * preparePreview before renderPreview, and then inspects the status, the sounding sample names and
 * the output peaks. The allocation tests wrap render calls in ScopedAllocationCounter to show that
 * rendering neither allocates nor frees. The later tests cover the embedded resources, sharing
 * decoded samples between pianos across threads and lifetimes, and the exact 16-bit decode of
 * sample data.
 */
#include "plugin/PreviewPiano.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace corvato;
using cantivo_test::peakOrInvalid;

namespace
{

// Keeps a probe allocation observable, so that the compiler cannot leave it out.
std::vector<int>* volatile allocationSink = nullptr;

// A stereo WAV in memory: a sine of the given frequency and level.
juce::MemoryBlock makeWav (double frequency, float level, int numFrames, double sampleRate = 44100.0)
{
    // Two channels, numFrames long; with the default rate, 44100 frames is one second.
    juce::AudioBuffer<float> audio (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        // Sample i is level * sin(2π·f·i/sr). At 220 Hz and 44100 Hz one cycle spans about 200.45
        // samples, and sample 0 is exactly 0. Both channels get the same value.
        const auto x = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        audio.setSample (0, i, x);
        audio.setSample (1, i, x);
    }

    // The stream appends into block. The inner scope destroys the writer before the return, so the
    // finished WAV data is in block when it is handed back.
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        // Stereo, 16 bits, no metadata, quality index 0; the writer takes the stream it is given.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                              sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, numFrames);
    }
    return block;
}

// A decaying impulse response.
juce::MemoryBlock makeImpulseResponse()
{
    // 2400 frames, which is 50 ms at the 48 kHz it is written at.
    juce::AudioBuffer<float> ir (2, 2400);
    // A fixed seed gives the same impulse response on every run.
    juce::Random random (7);

    // Noise in [-1, 1) times exp(-i/400). At i = 400 the envelope is 1/e ≈ 0.37, and at the last
    // frame, 2399, it is about e^-6 ≈ 0.0025.
    for (int i = 0; i < ir.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ir.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-i / 400.0f));

    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        // Written at 48 kHz and 24 bits, unlike the 44.1 kHz, 16-bit layer samples.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                              48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    }
    return block;
}

// One knob element of the preset's ui section. The piano takes a setting from the value bound to
// the named parameter, as ReadyPianoTakesItsSettingsFromThePreset shows for FX_MIX and
// ENV_RELEASE.
juce::String knob (const char* parameter, const juce::String& value)
{
    return "<labeled-knob value=\"" + value + "\"><binding parameter=\"" + parameter + "\"/></labeled-knob>";
}

// In-memory files for a piano: one zone over every key per velocity layer, L1 .. L4.
struct PianoFiles
{
    // Bytes by file name. Lookups use the bare name ("L1.wav") even though the preset's paths
    // carry a folder.
    std::map<juce::String, juce::MemoryBlock> files;

    explicit PianoFiles (const juce::String& mix = "0.5", const juce::String& release = "0.1")
    {
        juce::String zones;
        // Inclusive velocity ranges 0–39, 40–59, 60–105 and 106–127. Together they cover 0..127
        // without overlap, and EachVelocityLayerSoundsOnlyItsOwnZone plays both edges of each.
        const int layers[4][2] { { 0, 39 }, { 40, 59 }, { 60, 105 }, { 106, 127 } };

        for (int i = 0; i < 4; ++i)
        {
            const auto name = "L" + juce::String (i + 1) + ".wav";
            // Layer n has frequency 220·n Hz and level 0.2·n, so L1 is 220 Hz at 0.2 and L4 is 880
            // Hz at 0.8. Each is one second at 44100.
            files[name] = makeWav (220.0 * (i + 1), 0.2f * (float) (i + 1), 44100);
            // Every zone spans all keys with root note 60, so only the velocity chooses the layer.
            zones << "<sample path=\"samples/piano/" << name << "\" loNote=\"0\" hiNote=\"127\" rootNote=\"60\""
                  << " loVel=\"" << layers[i][0] << "\" hiVel=\"" << layers[i][1] << "\"/>";
        }

        // Attack 0, decay 1 and sustain 1 hold a note at full level. Only the release and the
        // reverb mix vary with the constructor's arguments.
        setPreset ("<VestarelSampler><ui>" + knob ("ENV_ATTACK", "0.0") + knob ("ENV_DECAY", "1.0")
                   + knob ("ENV_SUSTAIN", "1.0") + knob ("ENV_RELEASE", release) + knob ("FX_MIX", mix)
                   + "</ui><groups><group>" + zones + "</group></groups></VestarelSampler>");
        // Tests can erase this entry to check that the piano still plays dry.
        files[pianoImpulseResponseFileName] = makeImpulseResponse();
    }

    void setPreset (const juce::String& xml)
    {
        // The UTF-8 text without its terminator becomes the preset's bytes, so overwriting the
        // entry replaces the whole preset.
        const auto utf8 = xml.toStdString();
        files[pianoPresetFileName] = juce::MemoryBlock (utf8.data(), utf8.size());
    }

    PianoResources resources() const
    {
        PianoResources r;
        // The lambda captures this, so the resources must not outlive this PianoFiles. The sharing
        // tests make theirs static for that reason.
        r.find = [this] (const juce::String& fileName) -> EmbeddedResource
        {
            const auto it = files.find (fileName);

            // An unknown name gives an empty resource. The failure tests erase entries to reach
            // this case.
            if (it == files.end())
                return {};

            // Points into the map's block rather than copying it, with the size narrowed to 32
            // bits.
            return { static_cast<const char*> (it->second.getData()), (std::int32_t) it->second.getSize() };
        };
        return r;
    }
};

// A buffer holding one note-on on channel 1 at the given sample offset.
juce::MidiBuffer noteOnAt (int sample, int note, juce::uint8 velocity)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), sample);
    return midi;
}

// Renders one block of a fresh buffer and returns it.
juce::AudioBuffer<float> renderBlock (PianoPreview& piano, const juce::MidiBuffer& midi, int numSamples, int numChannels = 2)
{
    // Starts from silence, so exact-zero checks see only what renderPreview leaves in the buffer.
    juce::AudioBuffer<float> out (numChannels, numSamples);
    out.clear();
    piano.renderPreview (out, midi);
    return out;
}

// The largest absolute sample over all channels in frames [start, end). An empty range gives 0.
float peakOfRange (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (buffer.getSample (ch, i)));

    return peak;
}

} // namespace

//==================================================================================================

TEST (PreviewPiano, EachVelocityLayerSoundsOnlyItsOwnZone)
{
    PianoFiles files;
    // Both edges of each velocity range, each paired with the layer expected to sound.
    const struct { juce::uint8 velocity; const char* sample; } cases[] {
        { 1, "L1" }, { 39, "L1" }, { 40, "L2" }, { 59, "L2" }, { 60, "L3" }, { 105, "L3" }, { 106, "L4" }, { 127, "L4" },
    };

    for (const auto& c : cases)
    {
        // A fresh piano per case, so the previous case's note cannot still be sounding.
        PianoPreview piano (files.resources());
        ASSERT_TRUE (piano.isReady()) << piano.getStatus();
        piano.preparePreview (48000.0, 512, 2);

        // Note 60 is every zone's root note, so the layer plays at its recorded pitch.
        const auto out = renderBlock (piano, noteOnAt (0, 60, c.velocity), 512);

        // Exactly one name, and it must be the layer the velocity falls in.
        EXPECT_EQ (piano.getSoundingSampleNames(), juce::StringArray (c.sample)) << (int) c.velocity;
        const auto peak = peakOrInvalid (out);
        EXPECT_GT (peak, 0.0001f) << (int) c.velocity;
    }
}

TEST (PreviewPiano, ReadyPianoTakesItsSettingsFromThePreset)
{
    PianoFiles files ("0.5", "0.1");
    PianoPreview piano (files.resources());

    EXPECT_TRUE (piano.isReady());
    EXPECT_EQ (piano.getStatus(), "Steinway piano ready");
    // Four zones make four sounds. Sixty-four is the voice count, PianoPreview::numVoices.
    EXPECT_EQ (piano.getZones().size(), 4u);
    EXPECT_EQ (piano.getNumSounds(), 4);
    EXPECT_EQ (piano.getNumVoices(), 64);
    EXPECT_FLOAT_EQ (piano.getReverbMix(), 0.5f);
    EXPECT_FLOAT_EQ (piano.getEnvelope().release, 0.1f);
}

TEST (PreviewPiano, TailFollowsTheMixAndTheRelease)
{
    // A wet piano rings for the mix + 2.5 s, a dry one (mix up to and including 0.01) for 0.5 s;
    // a longer release wins in both.
    struct Case { const char* mix; const char* release; double tail; };
    // Traced against the rule above: mix 0.5 gives 0.5 + 2.5 = 3.0; a 4.0 s release beats that;
    // mix 0 or 0.01 is dry and gives 0.5; mix 0.02 is wet. Its expected value uses the float
    // 0.02f, so the tail is computed from the mix as a float.
    const Case cases[] {
        { "0.5", "0.1", 3.0 },
        { "0.5", "4.0", 4.0 },
        { "0.0", "0.1", 0.5 },
        { "0.01", "0.1", 0.5 },
        { "0.02", "0.1", (double) 0.02f + 2.5 },
        { "0.0", "4.0", 4.0 },
    };

    for (const auto& c : cases)
    {
        PianoFiles files (c.mix, c.release);
        // The tail is known straight after construction, without preparePreview.
        EXPECT_DOUBLE_EQ (PianoPreview (files.resources()).getTailLengthSeconds(), c.tail) << c.mix << " " << c.release;
    }
}

TEST (PreviewPiano, LoadingFailuresLeaveASilentPianoWithTheirStatus)
{
    // Each case damages one resource of an otherwise complete set and names the status it expects.
    struct Case { const char* name; std::function<void (PianoFiles&)> damage; juce::String status; };
    const std::vector<Case> cases {
        { "no preset", [] (PianoFiles& f) { f.files.erase (pianoPresetFileName); },
          "Steinway preset resource is missing from the bundled data." },
        { "preset not xml", [] (PianoFiles& f) { f.setPreset ("<<<"); }, "Steinway preset XML could not be parsed." },
        { "preset without zones", [] (PianoFiles& f) { f.setPreset ("<VestarelSampler><groups/></VestarelSampler>"); },
          "No Steinway sample zones were found in the preset." },
        { "sample missing", [] (PianoFiles& f) { f.files.erase ("L3.wav"); }, "Steinway sample resource is missing: L3.wav" },
        { "sample unreadable", [] (PianoFiles& f) { f.files["L2.wav"] = juce::MemoryBlock ("not audio", 9); },
          "Steinway sample could not be opened: L2.wav" },
    };

    for (const auto& c : cases)
    {
        PianoFiles files;
        c.damage (files);
        PianoPreview piano (files.resources());

        EXPECT_FALSE (piano.isReady()) << c.name;
        EXPECT_EQ (piano.getStatus(), c.status) << c.name;
        // A piano that failed to load reports no tail.
        EXPECT_DOUBLE_EQ (piano.getTailLengthSeconds(), 0.0) << c.name;

        // Prepare and render still run on a failed piano, and they give exact silence.
        piano.preparePreview (44100.0, 256, 2);
        const auto out = renderBlock (piano, noteOnAt (0, 60, 100), 256);
        EXPECT_EQ (peakOrInvalid (out), 0.0f) << c.name;
    }
}

TEST (PreviewPiano, MissingImpulseResponseLeavesTheDryPianoReady)
{
    PianoFiles files;
    // Without the impulse response the piano still reports itself ready and plays dry.
    files.files.erase (pianoImpulseResponseFileName);
    PianoPreview piano (files.resources());

    EXPECT_TRUE (piano.isReady());
    EXPECT_EQ (piano.getStatus(), "Steinway piano ready");

    piano.preparePreview (44100.0, 256, 2);
    // Note 72 is an octave above the root, so the layer plays transposed.
    EXPECT_GT (peakOrInvalid (renderBlock (piano, noteOnAt (0, 72, 100), 256)), 0.001f);
}

TEST (PreviewPiano, NothingSoundsBeforePrepareOrAfterRelease)
{
    PianoFiles files;
    PianoPreview piano (files.resources());

    // Before preparePreview, a note-on produces exact silence.
    EXPECT_EQ (peakOrInvalid (renderBlock (piano, noteOnAt (0, 60, 100), 256)), 0.0f);

    piano.preparePreview (44100.0, 256, 2);
    EXPECT_GT (peakOrInvalid (renderBlock (piano, noteOnAt (0, 60, 100), 256)), 0.0f);

    // release() empties the sounds, voices and zones, yet isReady() stays true. The render after
    // it is silent.
    piano.allNotesOff (true);
    piano.release();
    EXPECT_TRUE (piano.isReady());
    EXPECT_EQ (piano.getNumSounds(), 0);
    EXPECT_EQ (piano.getNumVoices(), 0);
    EXPECT_TRUE (piano.getZones().empty());
    EXPECT_EQ (peakOrInvalid (renderBlock (piano, noteOnAt (0, 60, 100), 256)), 0.0f);
}

TEST (PreviewPiano, RenderingAllocatesNothingEvenForOversizedBlocks)
{
    PianoFiles files;
    PianoPreview piano (files.resources());
    piano.preparePreview (48000.0, 128, 2);

    // Prepared for 128 samples, this 1000-frame buffer is larger than prepared, and the 100-frame
    // one below is smaller.
    juce::AudioBuffer<float> out (2, 1000);
    const auto first = noteOnAt (0, 60, 100);
    auto chord = noteOnAt (700, 64, 100);
    // Velocity 30 falls in L1. Frame 999 is the last frame of the large block.
    chord.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 30), 999);
    juce::AudioBuffer<float> small (2, 100);

    // The buffers and MIDI are built and cleared before counting starts, so their own allocations
    // are not counted.
    out.clear();
    small.clear();
    cantivo_test::AllocationCounts counts;
    {
        cantivo_test::ScopedAllocationCounter counter;
        piano.renderPreview (small, first);                // a block smaller than prepared
        piano.renderPreview (out, chord);                  // a block larger than prepared
        piano.allNotesOff (true);
        piano.renderPreview (small, juce::MidiBuffer());
        // Counts are read while the counter is still in scope.
        counts = counter.counts();
    }

    // No allocation or free across both block sizes and the note-off.
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_GT (peakOrInvalid (out), 0.0f);
    // allNotesOff(true) lets notes fade rather than cutting them, so the three notes are still
    // listed.
    EXPECT_EQ (piano.getSoundingSampleNames().size(), 3);   // released, still fading
}

TEST (PreviewPiano, LongSystemExclusiveEventsFromTheHostAllocateNothing)
{
    PianoFiles files;
    PianoPreview piano (files.resources());
    piano.preparePreview (48000.0, 256, 2);

    // A 20-byte system-exclusive message (longer than a message keeps inline) among note-ons, in a
    // block that fits and in one larger than prepared.
    juce::uint8 sysex[18] {};
    // Eighteen data bytes plus the F0 and F7 framing bytes make the 20-byte message.
    const auto longEvent = juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex));
    ASSERT_GT (longEvent.getRawDataSize(), 16);

    // Note 60 at 0, the sysex at 10 and note 64 at 20. The piano must pass over the sysex while
    // playing both notes.
    auto midi = noteOnAt (0, 60, 100);
    midi.addEvent (longEvent, 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 20);
    // out matches the prepared 256 samples; large, at 600, exceeds it.
    juce::AudioBuffer<float> out (2, 256), large (2, 600);
    out.clear();
    large.clear();

    cantivo_test::AllocationCounts counts;
    {
        cantivo_test::ScopedAllocationCounter counter;
        piano.renderPreview (out, midi);
        piano.renderPreview (large, midi);
        counts = counter.counts();
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_GT (peakOrInvalid (out), 0.0f);
    EXPECT_GT (peakOrInvalid (large), 0.0f);

    // Both note-ons played in both blocks (the second block's pair releases the first, which fades).
    EXPECT_EQ (piano.getSoundingSampleNames().size(), 4);
}

TEST (PreviewPiano, OutputDoesNotDependOnHowTheHostCutsTheBlocks)
{
    // The reverb and the mixer advance by exactly the samples of each block: the same 1024 samples
    // rendered as one block, as blocks smaller than prepared and as one block larger than prepared
    // come out alike.
    PianoFiles files ("0.5");
    // Each run builds a fresh piano, so every split starts from the same state. Each note-on at 0,
    // 300 and 700 goes to the block covering it, at offset at − position.
    const auto render = [&] (int preparedSize, std::initializer_list<int> blockSizes)
    {
        PianoPreview piano (files.resources());
        piano.preparePreview (48000.0, preparedSize, 2);
        juce::AudioBuffer<float> all (2, 1024);
        all.clear();
        int position = 0;

        for (const auto size : blockSizes)
        {
            juce::AudioBuffer<float> block (2, size);
            block.clear();
            juce::MidiBuffer midi;

            // With blocks {256, 256, 100, 412}, note 67 at 300 lands in the second block
            // (256..511) at offset 44, and note 72 at 700 in the fourth (612..1023) at offset 88.
            for (const auto& [at, note] : { std::pair { 0, 60 }, std::pair { 300, 67 }, std::pair { 700, 72 } })
                if (at >= position && at < position + size)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), at - position);

            piano.renderPreview (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, position, block, ch, 0, size);

            position += size;
        }

        return all;
    };

    // The reference is one block exactly the prepared size.
    const auto reference = render (1024, { 1024 });
    ASSERT_GT (peakOrInvalid (reference), 0.001f);

    // The first variant splits the same run into blocks smaller than prepared; the second hands
    // one 1024-sample block to a piano prepared for 256.
    const std::vector<juce::AudioBuffer<float>> others { render (1024, { 256, 256, 100, 412 }),
                                                         render (256, { 1024 }) };

    for (size_t k = 0; k < others.size(); ++k)
    {
        float largestDifference = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                largestDifference = juce::jmax (largestDifference,
                                                std::abs (others[k].getSample (ch, i) - reference.getSample (ch, i)));

        // The tolerance of 1e-4 allows rounding differences but not a shift of the reverb or the
        // notes.
        EXPECT_LT (largestDifference, 1.0e-4f) << "case " << k;
    }
}

TEST (PreviewPiano, StealingVoicesAllocatesNothing)
{
    // Mix 0 keeps this test on the voices alone.
    PianoFiles files ("0.0");
    PianoPreview piano (files.resources());
    piano.preparePreview (48000.0, 256, 2);

    // The counter sees this thread's allocations.
    long probeAllocations = 0;
    {
        // Without this probe, zero counts below could just mean the counter sees nothing on this
        // thread. The volatile sink keeps the allocation from being optimised away.
        cantivo_test::ScopedAllocationCounter probe;
        auto probeBlock = std::make_unique<std::vector<int>> (64);
        allocationSink = probeBlock.get();
        probeAllocations = probe.counts().allocations;
        allocationSink = nullptr;
    }

    // 100 held notes on 64 voices: the later note-ons steal, again and again.
    std::vector<juce::MidiBuffer> blocks (25);

    // Block b holds notes 20 + 4b .. 23 + 4b at offsets 0..3, so blocks 0..24 play 100 distinct
    // notes, from 20 to 119.
    for (int block = 0; block < 25; ++block)
        for (int n = 0; n < 4; ++n)
            blocks[(size_t) block].addEvent (juce::MidiMessage::noteOn (1, 20 + block * 4 + n, (juce::uint8) 100), n);

    // Created before counting so its allocation stays out of the counts.
    juce::AudioBuffer<float> out (2, 256);
    cantivo_test::AllocationCounts counts;
    {
        cantivo_test::ScopedAllocationCounter counter;

        for (const auto& midi : blocks)
            piano.renderPreview (out, midi);

        counts = counter.counts();
    }

    EXPECT_GT (probeAllocations, 0);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    // Every voice is still busy with a held note after all the stealing.
    EXPECT_EQ (piano.getSoundingSampleNames().size(), PianoPreview::numVoices);
}

TEST (PreviewPiano, OversizedBlocksPlayEachEventAtItsOwnSample)
{
    // With the mix at 0 the output is the voices alone.
    PianoFiles files ("0.0");
    PianoPreview piano (files.resources());
    piano.preparePreview (44100.0, 128, 2);

    const auto out = renderBlock (piano, noteOnAt (700, 60, 100), 1000);

    // Frames before the note-on must be exactly zero.
    EXPECT_EQ (peakOfRange (out, 0, 700), 0.0f);
    // Starts at 701, not 700, because the sine's first sample is sin 0 = 0.
    EXPECT_GT (peakOfRange (out, 701, 1000), 0.001f);
    // Passes for any valid output but fails on the −1 that peakOrInvalid gives for invalid values.
    EXPECT_GE (peakOrInvalid (out), 0.0f);
}

TEST (PreviewPiano, AllNotesOffAtOnceSilencesTheNextBlock)
{
    PianoFiles files ("0.0");
    PianoPreview piano (files.resources());
    piano.preparePreview (44100.0, 256, 2);

    renderBlock (piano, noteOnAt (0, 60, 100), 256);
    EXPECT_EQ (piano.getSoundingSampleNames().size(), 1);

    // allNotesOff(false) cuts the notes outright, unlike true, which lets them fade.
    piano.allNotesOff (false);
    const auto out = renderBlock (piano, {}, 256);
    EXPECT_TRUE (piano.getSoundingSampleNames().isEmpty());
    EXPECT_EQ (peakOrInvalid (out), 0.0f);
}

TEST (PreviewPiano, ReleasedNotesFadeOutAndFreeTheirVoices)
{
    // A 0.01 s release is 441 samples at 44100, so a note released at the start of a 512-sample
    // block ends within that block.
    PianoFiles files ("0.0", "0.01");
    PianoPreview piano (files.resources());
    piano.preparePreview (44100.0, 512, 2);

    renderBlock (piano, noteOnAt (0, 60, 100), 512);
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    renderBlock (piano, off, 512);
    // By this third block the voice must have been freed.
    renderBlock (piano, {}, 512);

    EXPECT_TRUE (piano.getSoundingSampleNames().isEmpty());
    EXPECT_EQ (peakOrInvalid (renderBlock (piano, {}, 512)), 0.0f);
}

TEST (PreviewPiano, MonoAndWideOutputsAreFilledFromTheStereoPiano)
{
    // Mono, stereo and a four-channel output. Every channel, including those beyond the stereo
    // pair, must carry sound.
    for (const int channels : { 1, 2, 4 })
    {
        PianoFiles files;
        PianoPreview piano (files.resources());
        piano.preparePreview (44100.0, 256, channels);
        const auto out = renderBlock (piano, noteOnAt (0, 60, 100), 256, channels);

        for (int ch = 0; ch < channels; ++ch)
        {
            // Copies one channel on its own, so a silent channel cannot hide behind a loud one.
            juce::AudioBuffer<float> one (1, 256);
            one.copyFrom (0, 0, out, ch, 0, 256);
            EXPECT_GT (peakOrInvalid (one), 0.001f) << channels << " channels, channel " << ch;
        }
    }
}

TEST (PreviewPiano, ZoneRangesOutsideTheMidiRangeAreHarmless)
{
    PianoFiles files;
    // Note bounds at the int limits, and velocities outside 0..127. The path without a folder
    // still resolves because lookups use the file name.
    files.setPreset ("<VestarelSampler><groups><group>"
                     "<sample path=\"L1.wav\" loNote=\"-2147483648\" hiNote=\"2147483647\" rootNote=\"-2147483648\" loVel=\"-5\" hiVel=\"900\"/>"
                     "</group></groups></VestarelSampler>");
    PianoPreview piano (files.resources());
    ASSERT_TRUE (piano.isReady());
    piano.preparePreview (44100.0, 256, 2);

    // The zone covers every key and velocity; the root note is so far off that the sample is over
    // at once: silence, and no invalid numbers.
    const auto out = renderBlock (piano, noteOnAt (0, 127, 64), 256);
    // Silence is allowed here. Only invalid numbers, which peakOrInvalid reports as −1, fail.
    EXPECT_GE (peakOrInvalid (out), 0.0f);
}

//==================================================================================================
// The shipped piano, from the embedded resources.

TEST (PreviewPiano, EmbeddedPianoPlaysEveryLayer)
{
    // A null data pointer means the preset is not embedded, so the test is skipped rather than
    // failed.
    if (findResourceByFileName (pianoPresetFileName).data == nullptr)
        GTEST_SKIP() << "the piano resources are not embedded in this build";

    PianoPreview piano;
    ASSERT_TRUE (piano.isReady()) << piano.getStatus();
    EXPECT_EQ (piano.getStatus(), "Steinway piano ready");
    EXPECT_EQ (piano.getZones().size(), 98u);
    EXPECT_EQ (piano.getNumSounds(), 98);

    piano.preparePreview (48000.0, 512, 2);

    // Notes 21 and 108 are the lowest and highest keys of an 88-key piano, with 60 between them.
    for (const juce::uint8 velocity : { 20, 50, 80, 120 })
    {
        for (const int note : { 21, 60, 108 })
        {
            // The note and the next few blocks: the loudest sample, or -1 for an invalid one.
            float peak = 0.0f;

            for (int block = 0; block < 5; ++block)
            {
                juce::AudioBuffer<float> out (2, 512);
                out.clear();
                piano.renderPreview (out, block == 0 ? noteOnAt (0, note, velocity) : juce::MidiBuffer());
                const auto blockPeak = peakOrInvalid (out);
                // Once any block is invalid, peak stays −1, so the check below fails.
                peak = (peak < 0.0f || blockPeak < 0.0f) ? -1.0f : juce::jmax (peak, blockPeak);
            }

            EXPECT_GT (peak, 0.0005f) << "note " << note << " velocity " << (int) velocity;
            EXPECT_EQ (piano.getSoundingSampleNames().size(), 1) << "note " << note << " velocity " << (int) velocity;

            // Cuts the note and renders one block, so the next case starts with nothing sounding,
            // which the size check above relies on.
            piano.allNotesOff (false);
            juce::AudioBuffer<float> out (2, 512);
            piano.renderPreview (out, {});
        }
    }
}

TEST (PreviewPiano, PianosBuiltOnSeveralThreadsAtOnceShareOneDecodeOfEachSample)
{
    // Hosts may create plug-in instances on different threads. Shared samples are keyed by the
    // address of their bytes, so these bytes live as long as the process, as embedded ones do.
    static const PianoFiles files;
    auto resources = files.resources();
    resources.shareDecodedSamples = true;

    constexpr int numPianos = 6;
    std::vector<std::unique_ptr<PianoPreview>> pianos (numPianos);
    // A countdown barrier: each thread decrements it and then yields until all six have, so the
    // constructors run as close together as possible.
    std::atomic<int> notYetStarted { numPianos };
    std::vector<std::thread> threads;

    for (int i = 0; i < numPianos; ++i)
        threads.emplace_back ([&, i]
        {
            for (--notYetStarted; notYetStarted.load() > 0;)
                std::this_thread::yield();

            // Each thread writes only its own slot. The joins below come before any read.
            pianos[(size_t) i] = std::make_unique<PianoPreview> (resources);
        });

    for (auto& t : threads)
        t.join();

    for (const auto& piano : pianos)
    {
        ASSERT_TRUE (piano->isReady()) << piano->getStatus();
        ASSERT_EQ (piano->getNumSounds(), 4);

        for (int sound = 0; sound < 4; ++sound)
        {
            EXPECT_NE (piano->getSampleData (sound), nullptr);
            // The same pointer for a sound in every piano means the sample was decoded once.
            EXPECT_EQ (piano->getSampleData (sound), pianos[0]->getSampleData (sound)) << "sound " << sound;
        }
    }
}

TEST (PreviewPiano, SecondEmbeddedPianoSharesTheDecodedSamples)
{
    if (findResourceByFileName (pianoPresetFileName).data == nullptr)
        GTEST_SKIP() << "the piano resources are not embedded in this build";

    PianoPreview first;
    PianoPreview second;
    ASSERT_TRUE (first.isReady());
    ASSERT_TRUE (second.isReady());

    // Both pianos' first-layer sounds point at one decoded sample.
    EXPECT_EQ (first.getSampleData (0), second.getSampleData (0));
    EXPECT_NE (first.getSampleData (0), nullptr);
}

TEST (PreviewPiano, TheLastPianoToGoFreesTheSharedSamples)
{
    // Shared samples are keyed by the address of their bytes, so these live as long as the process.
    static const PianoFiles files;
    auto resources = files.resources();
    resources.shareDecodedSamples = true;
    int decodes = 0;
    // Counts decodes: one full load of the four layers adds 4.
    resources.decoded = [&decodes] (const EmbeddedResource&) { ++decodes; };

    {
        auto first = std::make_unique<PianoPreview> (resources);
        ASSERT_TRUE (first->isReady()) << first->getStatus();
        EXPECT_EQ (decodes, 4);

        // Pianos that live together share one decode.
        auto second = std::make_unique<PianoPreview> (resources);
        EXPECT_EQ (decodes, 4);
        EXPECT_EQ (second->getSampleData (3), first->getSampleData (3));

        // The second piano still holds the samples, so the third reuses them without decoding.
        first.reset();
        PianoPreview third (resources);
        EXPECT_EQ (decodes, 4);
        EXPECT_EQ (third.getSampleData (3), second->getSampleData (3));

        // A released piano (its processor is going away) holds nothing either.
        second->release();
        // After both survivors are released, nothing holds the samples, so the fourth piano
        // decodes again, making 8.
        third.release();
        PianoPreview fourth (resources);
        EXPECT_EQ (decodes, 8);
    }

    // Every piano is gone: the next one decodes again.
    PianoPreview fifth (resources);
    ASSERT_TRUE (fifth.isReady());
    EXPECT_EQ (decodes, 12);
}

TEST (PianoSampler, DecodedSamplesHoldSixteenBitValuesExactly)
{
    // Each frame: the file's value (16 or 24 bits) and the 16-bit value it must decode to. A 24-bit
    // value is rounded to the nearest 16-bit one, halves away from zero, and kept in range.
    struct Frame { int file; int decoded; };
    // Sixteen-bit values come back unchanged, including both extremes.
    const Frame frames16[] { { 0, 0 }, { 1, 1 }, { -1, -1 }, { 12345, 12345 }, { -12345, -12345 },
                             { 32767, 32767 }, { -32768, -32768 } };
    // Each 24-bit value is divided by 256 and rounded half away from zero. For example, 127 gives
    // 0.496 → 0; 128 gives 0.5 → 1; −129 gives −1.004 → −1; 384 gives 1.5 → 2; −12345·256 − 128
    // gives −12345.5 → −12346; and 8388607 gives 32767.996, which is held at 32767.
    const Frame frames24[] { { 0, 0 }, { 127, 0 }, { 128, 1 }, { -128, -1 }, { -129, -1 }, { 384, 2 },
                             { 12345 * 256 + 127, 12345 }, { -12345 * 256 - 128, -12346 },
                             { 8388607, 32767 }, { -8388608, -32768 } };

    struct Case { const char* what; int bits; int channels; const Frame* frames; int numFrames; };
    const Case cases[] {
        { "16-bit stereo", 16, 2, frames16, (int) std::size (frames16) },
        { "16-bit mono", 16, 1, frames16, (int) std::size (frames16) },
        { "24-bit stereo", 24, 2, frames24, (int) std::size (frames24) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The writer takes left-justified 32-bit values; the right channel plays the frames backwards.
        std::vector<int> left, right;

        for (int i = 0; i < c.numFrames; ++i)
        {
            // Left-justifies each value by multiplying by 2^(32 − bits): 65536 for 16 bits, 256
            // for 24.
            left.push_back (c.frames[i].file * (1 << (32 - c.bits)));
            // The right channel is reversed, so swapped or mixed-up channels would show.
            right.push_back (c.frames[c.numFrames - 1 - i].file * (1 << (32 - c.bits)));
        }

        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                  44100.0, (unsigned) c.channels, c.bits, {}, 0));
            // A null-terminated list of channel pointers; mono passes only the left channel.
            const int* channels[] = { left.data(), c.channels > 1 ? right.data() : nullptr, nullptr };
            ASSERT_TRUE (writer->write (channels, c.numFrames));
        }

        juce::WavAudioFormat wav;
        // The stream is handed to the reader, and true asks for it to be deleted if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (reader, nullptr);
        const auto sample = decodePianoSample (*reader);

        ASSERT_EQ (sample->length, c.numFrames);
        // Four frames of padding past the end, for the interpolation.
        ASSERT_EQ (sample->left.size(), (size_t) c.numFrames + 4);
        // A mono file leaves the right channel empty.
        ASSERT_EQ (sample->right.size(), c.channels == 2 ? (size_t) c.numFrames + 4 : 0u);

        for (int i = 0; i < c.numFrames; ++i)
        {
            EXPECT_EQ (sample->left[(size_t) i], c.frames[i].decoded) << "frame " << i;

            if (c.channels == 2)
            {
                EXPECT_EQ (sample->right[(size_t) i], c.frames[c.numFrames - 1 - i].decoded) << "frame " << i;
            }
        }

        // The frames past the end that the interpolation may read are silent.
        for (int i = c.numFrames; i < c.numFrames + 4; ++i)
            EXPECT_EQ (sample->left[(size_t) i], 0);
    }
}
