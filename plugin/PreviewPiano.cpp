#include "plugin/PreviewPiano.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace corvato
{
namespace
{
    // Room for the events of one piece of an oversized host block; events that do not fit are
    // dropped rather than grow the buffer on the audio thread.
    constexpr std::size_t pieceMidiCapacityBytes = 32768;

    // Note, controller, pitch-wheel and the other channel messages are at most three bytes long.
    constexpr int maxChannelMessageBytes = 3;

    // Decoded samples of the embedded resources, shared by the pianos that live at the same time:
    // the cache only watches them, so the last piano to let go of a sample frees it (hosts create
    // and delete instances while they scan). Keyed by the embedded bytes, which never move.
    struct SampleCache
    {
        std::mutex lock;
        std::map<const void*, std::weak_ptr<const PianoSampleData>> entries;
    };

    SampleCache& getSampleCache()
    {
        static SampleCache cache;
        return cache;
    }

    juce::String lastPathComponent (const juce::String& path)
    {
        const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        return separator >= 0 ? path.substring (separator + 1) : path;
    }

    juce::String withoutExtension (const juce::String& fileName)
    {
        return fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    }

    // The zone's key range as a note set; notes outside 0..127 can never sound, so the set is
    // limited to the MIDI range (a wild range in the preset cannot blow up the set).
    juce::BigInteger noteSetFor (const SampleZone& zone)
    {
        juce::BigInteger notes;
        const auto lo = juce::jlimit (0, 128, zone.loNote);
        const auto hi = juce::jlimit (-1, 127, zone.hiNote);

        if (hi >= lo)
            notes.setRange (lo, hi - lo + 1, true);

        return notes;
    }
} // namespace

//==================================================================================================
PianoResources PianoResources::embedded()
{
    PianoResources r;
    r.find = [] (const juce::String& fileName) { return findResourceByFileName (fileName); };
    r.shareDecodedSamples = true;
    r.decoded = [] (const EmbeddedResource& bytes) { releaseResidentPages (bytes); };
    return r;
}

PianoPreview::PianoPreview()
    : PianoPreview (PianoResources::embedded())
{
}

PianoPreview::PianoPreview (PianoResources resourcesToUse)
    : resources (std::move (resourcesToUse))
{
    formatManager.registerBasicFormats();

    synth = std::make_unique<VelocityLayerSynthesiser> (numVoices);

    for (int i = 0; i < numVoices; ++i)
        synth->addVoice (new VelocityLayerSamplerVoice());

    pieceMidi.ensureSize (pieceMidiCapacityBytes);

    if (! loadPreset() || ! loadSampleZones())
    {
        ready = false;
        return;
    }

    ready = true;
    loadImpulseResponse();
    status = "Steinway piano ready";
}

PianoPreview::~PianoPreview() = default;

bool PianoPreview::loadPreset()
{
    const auto resource = resources.find != nullptr ? resources.find (pianoPresetFileName) : EmbeddedResource {};

    if (resource.data == nullptr || resource.size <= 0)
    {
        status = presetMissingText;
        return false;
    }

    auto read = readSamplerPreset (resource.data, (std::size_t) resource.size);

    if (read.valuesRead)
    {
        envAttack = read.values.envAttack;
        envDecay = read.values.envDecay;
        envSustain = read.values.envSustain;
        envRelease = read.values.envRelease;
        reverbMix = read.values.reverbMix;
        zones = std::move (read.values.zones);
    }

    if (! read.ok)
    {
        status = read.error;
        return false;
    }

    return true;
}

bool PianoPreview::loadSampleZones()
{
    for (const auto& zone : zones)
    {
        const auto name = lastPathComponent (zone.path);
        const auto resource = resources.find != nullptr ? resources.find (name) : EmbeddedResource {};

        if (resource.data == nullptr || resource.size < 1)
        {
            status = "Steinway sample resource is missing: " + name;
            return false;
        }

        const auto decode = [&]() -> SharedPianoSample
        {
            // The reader reads the embedded bytes in place.
            std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (
                std::make_unique<juce::MemoryInputStream> (resource.data, (std::size_t) resource.size, false)));
            auto decoded = reader != nullptr ? decodePianoSample (*reader) : nullptr;

            if (resources.decoded != nullptr)
                resources.decoded (resource);

            return decoded;
        };

        SharedPianoSample sample;

        if (resources.shareDecodedSamples)
        {
            auto& cache = getSampleCache();
            const std::lock_guard<std::mutex> guard (cache.lock);
            auto& entry = cache.entries[resource.data];
            sample = entry.lock();

            if (sample == nullptr)
            {
                sample = decode();
                entry = sample;
            }
        }
        else
        {
            sample = decode();
        }

        if (sample == nullptr)
        {
            status = "Steinway sample could not be opened: " + name;
            return false;
        }

        auto* sound = new VelocityLayerSamplerSound (withoutExtension (name), std::move (sample),
                                                     noteSetFor (zone), zone.rootNote,
                                                     zone.loVel, zone.hiVel, envAttack, envRelease);
        sound->setEnvelopeParameters ({ envAttack, envDecay, envSustain, envRelease });
        synth->addSound (sound);
    }

    return true;
}

void PianoPreview::loadImpulseResponse()
{
    const auto resource = resources.find != nullptr ? resources.find (pianoImpulseResponseFileName)
                                                    : EmbeddedResource {};

    if (resource.data == nullptr || resource.size <= 0)
    {
        status = "Steinway IR resource is missing from the bundled data.";
        return;
    }

    // Decoded and turned into a convolution engine on the reverb's own background thread; the
    // engine is installed by the next prepare.
    reverb.loadImpulseResponse (resource.data, (std::size_t) resource.size,
                                juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, 0,
                                juce::dsp::Convolution::Normalise::yes);
}

//==================================================================================================
void PianoPreview::preparePreview (double newSampleRate, int newBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    channels = juce::jmax (numChannels, 1);

    if (released)
        return;

    synth->setCurrentPlaybackSampleRate (sampleRate);
    applyPendingNotesOff();

    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
    {
        preparedBlockSize = 0;
        return;
    }

    // The synthesiser's voices write two channels at most and the reverb takes mono or stereo, so
    // the piano works in (at most) stereo and spreads that over the host's channels.
    const auto workChannels = juce::jmin (channels, 2);
    preparedBlockSize = juce::jmax (blockSize, 64);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) workChannels };

    // Rule and mix first, so that preparing starts the mixer at them instead of ramping towards them.
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, reverbMix));
    mixer.prepare (spec);
    reverb.prepare (spec);

    ensureScratchBuffer (workChannels, preparedBlockSize);
}

void PianoPreview::ensureScratchBuffer (int numChannels, int numSamples)
{
    if (scratch.getNumChannels() == numChannels && scratch.getNumSamples() >= numSamples)
        return;

    scratch.setSize (numChannels, numSamples, false, false, true);
}

void PianoPreview::renderPreview (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi) noexcept
{
    if (! ready.load() || released || ! (sampleRate > 0.0) || preparedBlockSize <= 0 || scratch.getNumChannels() < 1)
        return;

    // The reverb's tail decays through the denormal range; flush it to zero whoever calls.
    const juce::ScopedNoDenormals noDenormals;
    applyPendingNotesOff();

    const auto numSamples = output.getNumSamples();

    if (numSamples <= 0 || output.getNumChannels() <= 0)
        return;

    // The synthesiser copies every event into a message, which for an event longer than a few bytes
    // (system exclusive) means a heap block; such events say nothing to a piano and are left out.
    const auto hasLongEvents = std::any_of (midi.cbegin(), midi.cend(), [] (const juce::MidiMessageMetadata& m)
                                            { return m.numBytes > maxChannelMessageBytes; });

    if (numSamples <= preparedBlockSize && ! hasLongEvents)
    {
        renderPiece (output, midi, 0, numSamples);
        return;
    }

    // A block larger than the host announced: render it in prepared-size pieces, each with its own
    // events, so the scratch, the reverb and the mixer never see more than they were sized for.
    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - offset);
        const auto isLast = offset + length >= numSamples;
        pieceMidi.clear();

        for (const auto metadata : midi)
        {
            const auto position = metadata.samplePosition;

            if (position < offset || (! isLast && position >= offset + length)
                || metadata.numBytes > maxChannelMessageBytes)
                continue;

            const auto needed = (std::size_t) metadata.numBytes + sizeof (int32_t) + sizeof (uint16_t);

            if ((std::size_t) pieceMidi.data.size() + needed <= pieceMidiCapacityBytes)
                pieceMidi.addEvent (metadata.data, metadata.numBytes, position - offset);
        }

        renderPiece (output, pieceMidi, offset, length);
    }
}

void PianoPreview::renderPiece (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                int outputOffset, int numSamples) noexcept
{
    const auto workChannels = juce::jmin (output.getNumChannels(), scratch.getNumChannels());

    // A view of the scratch with the channels in use (it refers to the scratch, no allocation).
    juce::AudioBuffer<float> work (scratch.getArrayOfWritePointers(), workChannels, 0, numSamples);
    work.clear();

    synth->renderNextBlock (work, midi, 0, numSamples);

    juce::dsp::AudioBlock<float> block (work);
    mixer.pushDrySamples (block);
    reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    mixer.mixWetSamples (block);

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        juce::FloatVectorOperations::add (output.getWritePointer (channel, outputOffset),
                                          work.getReadPointer (juce::jmin (channel, workChannels - 1)),
                                          numSamples);
}

void PianoPreview::allNotesOff (bool allowTailOff) noexcept
{
    const auto wanted = allowTailOff ? 1 : 2;
    auto current = pendingNotesOff.load();

    while (current < wanted && ! pendingNotesOff.compare_exchange_weak (current, wanted))
    {
    }
}

void PianoPreview::applyPendingNotesOff() noexcept
{
    const auto request = pendingNotesOff.exchange (0);

    if (request != 0 && synth != nullptr)
        synth->allNotesOff (0, request == 1);
}

void PianoPreview::release()
{
    pendingNotesOff = 0;
    released = true;

    synth->allNotesOff (0, true);
    reverb.reset();
    mixer.reset();
    synth->clearVoices();
    synth->clearSounds();
    scratch = juce::AudioBuffer<float>();
    zones.clear();
    zones.shrink_to_fit();
}

double PianoPreview::getTailLengthSeconds() const noexcept
{
    if (! ready.load())
        return 0.0;

    const auto release = (double) envRelease;

    if (reverbMix > 0.01f)
        return juce::jmax ((double) reverbMix + 2.5, release);

    return juce::jmax (0.5, release);
}

//==================================================================================================
juce::StringArray PianoPreview::getSoundingSampleNames() const
{
    juce::StringArray names;
    const juce::ScopedLock sl (synth->getVoiceLock());

    for (int i = 0; i < synth->getNumVoices(); ++i)
    {
        auto* voice = synth->getVoice (i);

        if (voice != nullptr && voice->isVoiceActive())
            if (auto* sound = dynamic_cast<const VelocityLayerSamplerSound*> (voice->getCurrentlyPlayingSound().get()))
                names.add (sound->getName());
    }

    return names;
}

int PianoPreview::getNumSounds() const  { return synth->getNumSounds(); }
int PianoPreview::getNumVoices() const  { return synth->getNumVoices(); }

const PianoSampleData* PianoPreview::getSampleData (int soundIndex) const
{
    auto sound = synth->getSound (soundIndex);
    const auto* layered = dynamic_cast<const VelocityLayerSamplerSound*> (sound.get());
    return layered != nullptr ? layered->getAudioData() : nullptr;
}

} // namespace corvato
