#include "plugin/PianoSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvato
{

//==================================================================================================
SharedPianoSample decodePianoSample (juce::AudioFormatReader& reader)
{
    auto sample = std::make_shared<PianoSampleData>();
    const auto numChannels = juce::jmin (2, (int) reader.numChannels);

    if (reader.sampleRate > 0.0 && reader.lengthInSamples > 0 && numChannels > 0)
    {
        const auto longest = (juce::int64) (maxPianoSampleSeconds * reader.sampleRate);
        const auto frames = juce::jmin (reader.lengthInSamples, longest,
                                        (juce::int64) std::numeric_limits<int>::max() - 8);

        if (frames > 0)
        {
            sample->sourceSampleRate = reader.sampleRate;
            sample->length = (int) frames;
            const auto stored = sample->length + 4;
            sample->left.assign ((size_t) stored, 0);

            if (numChannels > 1)
                sample->right.assign ((size_t) stored, 0);

            std::int16_t* const targets[2] = { sample->left.data(), numChannels > 1 ? sample->right.data() : nullptr };

            // The reader gives floats (a 16-bit value x / 32768 exactly); they are read a piece at a
            // time, so decoding never holds the whole sample as floats.
            constexpr int pieceFrames = 16384;
            juce::AudioBuffer<float> piece (numChannels, pieceFrames);

            for (int start = 0; start < stored; start += pieceFrames)
            {
                const auto count = juce::jmin (pieceFrames, stored - start);
                piece.clear();
                reader.read (piece.getArrayOfWritePointers(), numChannels, start, count);

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const auto* from = piece.getReadPointer (channel);
                    auto* to = targets[channel] + start;

                    for (int i = 0; i < count; ++i)
                        to[i] = (std::int16_t) juce::jlimit (-32768.0f, 32767.0f, std::round (from[i] * 32768.0f));
                }
            }
        }
    }

    return sample;
}

//==================================================================================================
VelocityLayerSamplerSound::VelocityLayerSamplerSound (const juce::String& soundName,
                                                      SharedPianoSample sampleData,
                                                      const juce::BigInteger& notes,
                                                      int midiNoteForNormalPitch,
                                                      int lowestVelocity,
                                                      int highestVelocity,
                                                      double attackTimeSecs,
                                                      double releaseTimeSecs)
    : loVel (juce::jlimit (0, 127, lowestVelocity)),
      hiVel (juce::jlimit (0, 127, highestVelocity)),
      name (soundName),
      data (std::move (sampleData)),
      midiNotes (notes),
      midiRootNote (midiNoteForNormalPitch)
{
    params.attack = (float) attackTimeSecs;
    params.release = (float) releaseTimeSecs;
}

VelocityLayerSamplerSound::~VelocityLayerSamplerSound() = default;

bool VelocityLayerSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

bool VelocityLayerSamplerSound::appliesToChannel (int)
{
    return true;
}

//==================================================================================================
bool VelocityLayerSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<const VelocityLayerSamplerSound*> (sound) != nullptr;
}

void VelocityLayerSamplerVoice::startNote (int midiNoteNumber, float velocity,
                                           juce::SynthesiserSound* s, int)
{
    const auto* sound = dynamic_cast<const VelocityLayerSamplerSound*> (s);
    playing = sound != nullptr ? sound->getAudioData() : nullptr;

    // A sample without audio (or a voice without a playback rate) has nothing to play.
    if (playing == nullptr || playing->length <= 0 || playing->sourceSampleRate <= 0.0 || getSampleRate() <= 0.0)
    {
        playing = nullptr;
        adsr.reset();
        clearCurrentNote();
        return;
    }

    pitchRatio = std::pow (2.0, (midiNoteNumber - (double) sound->getRootNote()) / 12.0)
                   * playing->sourceSampleRate / getSampleRate();
    sourceSamplePosition = 0.0;
    lgain = velocity;
    rgain = velocity;

    // As the framework's sampler voice does, the envelope runs at the sample's own rate.
    adsr.setSampleRate (playing->sourceSampleRate);
    adsr.setParameters (sound->getEnvelopeParameters());
    adsr.noteOn();
}

void VelocityLayerSamplerVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
    }
    else
    {
        clearCurrentNote();
        adsr.reset();
        playing = nullptr;
    }
}

void VelocityLayerSamplerVoice::pitchWheelMoved (int) {}
void VelocityLayerSamplerVoice::controllerMoved (int, int) {}

void VelocityLayerSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer,
                                                 int startSample, int numSamples)
{
    if (playing == nullptr || getCurrentlyPlayingSound() == nullptr || outputBuffer.getNumChannels() < 1)
        return;

    const std::int16_t* const inL = playing->left.data();
    const std::int16_t* const inR = playing->right.empty() ? nullptr : playing->right.data();
    constexpr auto gain = PianoSampleData::gain;

    float* outL = outputBuffer.getWritePointer (0, startSample);
    float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    while (--numSamples >= 0)
    {
        const auto pos = (int) sourceSamplePosition;
        const auto alpha = (float) (sourceSamplePosition - pos);
        const auto invAlpha = 1.0f - alpha;

        // Each frame becomes its float value first (exact: a power-of-two gain), so the mix is the
        // same arithmetic as over float samples.
        auto l = ((float) inL[pos] * gain) * invAlpha + ((float) inL[pos + 1] * gain) * alpha;
        auto r = inR != nullptr ? ((float) inR[pos] * gain) * invAlpha + ((float) inR[pos + 1] * gain) * alpha : l;

        const auto envelopeValue = adsr.getNextSample();
        l *= lgain * envelopeValue;
        r *= rgain * envelopeValue;

        if (outR != nullptr)
        {
            *outL++ += l;
            *outR++ += r;
        }
        else
        {
            *outL++ += (l + r) * 0.5f;
        }

        sourceSamplePosition += pitchRatio;

        if (sourceSamplePosition > playing->length)
        {
            stopNote (0.0f, false);
            return;
        }
    }

    // Once the release has faded out the voice has nothing more to say: free it for the next note.
    if (! adsr.isActive())
    {
        clearCurrentNote();
        playing = nullptr;
    }
}

//==================================================================================================
VelocityLayerSynthesiser::VelocityLayerSynthesiser (int maxVoices)
{
    stealCandidates.reserve ((size_t) juce::jmax (maxVoices, 1));
}

juce::SynthesiserVoice* VelocityLayerSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                                                   int, int midiNoteNumber) const
{
    // Called from note-on under the synthesiser's lock. The candidates keep their capacity, so
    // nothing is allocated as long as no more voices were added than announced.
    juce::SynthesiserVoice* low = nullptr;   // lowest held note, not yet released
    juce::SynthesiserVoice* top = nullptr;   // highest held note, not yet released
    stealCandidates.clear();

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        stealCandidates.push_back (voice);

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // Oldest first (every sounding voice has its own start count, so the order is total).
    std::sort (stealCandidates.begin(), stealCandidates.end(),
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    // With a single held note, the lowest takes precedence.
    if (top == low)
        top = nullptr;

    for (auto* voice : stealCandidates)
        if (voice->getCurrentlyPlayingNote() == midiNoteNumber)
            return voice;

    for (auto* voice : stealCandidates)
        if (voice != low && voice != top && voice->isPlayingButReleased())
            return voice;

    for (auto* voice : stealCandidates)
        if (voice != low && voice != top && ! voice->isKeyDown())
            return voice;

    for (auto* voice : stealCandidates)
        if (voice != low && voice != top)
            return voice;

    // Only protected voices are left: the bass note is kept longest.
    return top != nullptr ? top : low;
}

void VelocityLayerSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);
    const auto v = juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));

    for (auto* sound : sounds)
    {
        if (! (sound->appliesToNote (midiNoteNumber) && sound->appliesToChannel (midiChannel)))
            continue;

        if (const auto* layered = dynamic_cast<const VelocityLayerSamplerSound*> (sound))
            if (v < layered->loVel || v > layered->hiVel)
                continue;

        // A note still ringing on this key and channel is released first, as the framework does.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        startVoice (findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled()),
                    sound, midiChannel, midiNoteNumber, velocity);
    }
}

} // namespace corvato
