// Per-block processing, host transport and chord tracking.
//
// The audio thread reads the host play head into atomics, hands the host's MIDI to capture while it
// is armed, plays that MIDI through the preview piano, and stores the index of the current result's
// chord under the host position. The generated harmony is never played or sent: the MIDI buffer
// leaves every block empty.
//
// Threads: processBlock, readHostTransport and updatePlaybackPosition on the audio thread (no lock,
// no allocation, no wait); getHostSnapshot and rebuildPlaybackSchedule on the message thread;
// clearPlaybackSchedule from prepareToPlay and the message thread.

#include "plugin/PluginProcessor.h"

#include "engine/theory/MelodyAnalysis.h"

void CorvatoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto host = readHostTransport();
    captureIncomingMidi (midiMessages, buffer.getNumSamples(), host);

    buffer.clear();
    pianoPreview.renderPreview (buffer, midiMessages);

    updatePlaybackPosition (host);
    midiMessages.clear();
}

corvato::HostTransportSnapshot CorvatoAudioProcessor::readHostTransport()
{
    corvato::HostTransportSnapshot snapshot;

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    if (! position.hasValue())
    {
        hostBpm.store (0.0);
        hostHasBpm.store (false);
        hostNumerator.store (0);
        hostDenominator.store (0);
        hostHasTimeSignature.store (false);
        hostPpqPosition.store (-1.0);
        hostHasPpqPosition.store (false);
        hostIsPlaying.store (false);
        return snapshot;
    }

    if (const auto bpm = position->getBpm())
    {
        snapshot.bpm = *bpm;
        snapshot.hasBpm = true;
        hostBpm.store (*bpm);
        hostHasBpm.store (true);
    }
    else
    {
        hostHasBpm.store (false);
        hostBpm.store (0.0);
    }

    if (const auto meter = position->getTimeSignature())
    {
        // A meter beyond 1..32 over 1..64 counts as 4/4, as in a MIDI file: the host's meter sets the
        // bar length of the analysis, and a bar of a million beats would hold the engine for minutes.
        // A part below 1 is passed on as it is and never given out (getHostSnapshot).
        const bool beyondBounds = corvato::isUsableMeter (meter->numerator, meter->denominator)
                                  && ! corvato::isSensibleMeter (meter->numerator, meter->denominator);
        snapshot.numerator = beyondBounds ? 4 : meter->numerator;
        snapshot.denominator = beyondBounds ? 4 : meter->denominator;
        snapshot.hasTimeSignature = true;
        hostNumerator.store (snapshot.numerator);
        hostDenominator.store (snapshot.denominator);
        hostHasTimeSignature.store (true);
    }
    else
    {
        hostNumerator.store (0);
        hostDenominator.store (0);
        hostHasTimeSignature.store (false);
    }

    if (const auto ppq = position->getPpqPosition())
    {
        snapshot.ppqPosition = *ppq;
        snapshot.hasPpqPosition = true;
        hostPpqPosition.store (*ppq);
        hostHasPpqPosition.store (true);
    }
    else
    {
        hostPpqPosition.store (-1.0);
        hostHasPpqPosition.store (false);
    }

    snapshot.isPlaying = position->getIsPlaying();
    hostIsPlaying.store (snapshot.isPlaying);
    return snapshot;
}

void CorvatoAudioProcessor::updatePlaybackPosition (const corvato::HostTransportSnapshot& host)
{
    const corvato::PublishedChords::Reader chords (publishedChords);

    if (host.isPlaying && host.hasPpqPosition && host.hasBpm)
        currentChordIndex.store (findChordIndexAt (chords.list(), host.ppqPosition));
    else
        currentChordIndex.store (-1);
}

int CorvatoAudioProcessor::findChordIndexAt (const std::vector<corvato::ChordEvent>& chords,
                                             double positionBeats) noexcept
{
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].start <= positionBeats && positionBeats < chords[i].start + chords[i].length)
            return (int) i;

    return -1;
}

corvato::HostTransportSnapshot CorvatoAudioProcessor::getHostSnapshot() const
{
    corvato::HostTransportSnapshot snapshot;

    const auto bpm = hostBpm.load();
    if (hostHasBpm.load() && bpm > 0.0)
    {
        snapshot.bpm = bpm;
        snapshot.hasBpm = true;
    }

    const auto numerator = hostNumerator.load();
    const auto denominator = hostDenominator.load();
    if (hostHasTimeSignature.load() && numerator > 0 && denominator > 0)
    {
        snapshot.numerator = numerator;
        snapshot.denominator = denominator;
        snapshot.hasTimeSignature = true;
    }

    const auto ppq = hostPpqPosition.load();
    if (hostHasPpqPosition.load() && ppq >= 0.0)
    {
        snapshot.ppqPosition = ppq;
        snapshot.hasPpqPosition = true;
    }

    snapshot.isPlaying = hostIsPlaying.load();
    return snapshot;
}

void CorvatoAudioProcessor::rebuildPlaybackSchedule()
{
    std::shared_ptr<const std::vector<corvato::ChordEvent>> chords;

    {
        const juce::ScopedLock sl (stateLock);
        chords = currentResult.ok ? std::make_shared<const std::vector<corvato::ChordEvent>> (currentResult.chords)
                                  : std::make_shared<const std::vector<corvato::ChordEvent>>();
    }

    publishedChords.publish (std::move (chords));
    currentChordIndex.store (-1);
}

void CorvatoAudioProcessor::clearPlaybackSchedule()
{
    currentChordIndex.store (-1);
    publishedChords.publish (std::make_shared<const std::vector<corvato::ChordEvent>>());
    pianoPreview.allNotesOff (true);
}
