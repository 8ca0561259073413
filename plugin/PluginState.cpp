// The plug-in state: the settings as a "CORVATO_STATE" value tree inside the framework's binary XML
// blob ("VC2!", a 32-bit little-endian byte count, the UTF-8 XML text, a zero byte).
//
// Restoring takes back the style, the manual tempo, the render mode and the stored reverb mix value;
// every other setting returns to its pinned value. A blob that is not one of our states (too short,
// another magic, a count of 0 or past the end of the data, text that is not XML, another root tag)
// changes nothing. Restored numbers outside their range (text such as "nan" or "inf" included) fall
// back to safe values.
//
// Threads: hosts may save and restore from any thread; both directions hold stateLock while they
// touch the settings.

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{

const char* const stateType = "CORVATO_STATE";
constexpr juce::uint32 binaryXmlMagic = 0x21324356;   // "VC2!" read little-endian

constexpr double minRestoredBpm = 20.0;
constexpr double maxRestoredBpm = 400.0;
constexpr double fallbackBpm = 120.0;

// The XML text of a state blob, or nothing when the blob is not one.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (count <= 0 || count > sizeInBytes - 8)
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, count));

    if (xml == nullptr || ! xml->hasTagName (stateType))
        return {};

    return xml;
}

double restoredBpm (const juce::var& value)
{
    const auto bpm = static_cast<double> (value);
    return std::isfinite (bpm) && bpm >= minRestoredBpm && bpm <= maxRestoredBpm ? bpm : fallbackBpm;
}

float restoredReverbMix (const juce::var& value)
{
    const auto mix = static_cast<double> (value);
    return std::isfinite (mix) && mix >= 0.0 && mix <= 1.0 ? (float) mix
                                                           : corvato::HarmonySettings().pianoReverbMix;
}

} // namespace

juce::ValueTree CorvatoAudioProcessor::createStateTree() const
{
    corvato::HarmonySettings s;

    {
        const juce::ScopedLock sl (stateLock);
        s = settings;
    }

    juce::ValueTree tree (stateType);
    tree.setProperty ("mode", corvato::modeLabel (s.mode), nullptr);
    tree.setProperty ("style", s.style, nullptr);
    tree.setProperty ("complexity", corvato::complexityLabel (s.complexity), nullptr);
    tree.setProperty ("harmonicRhythm", corvato::harmonicRhythmLabel (s.harmonicRhythm), nullptr);
    tree.setProperty ("outputPattern", corvato::outputPatternLabel (s.outputPattern), nullptr);
    tree.setProperty ("manualBpm", s.manualBpm, nullptr);
    tree.setProperty ("includeGeneratedChords", s.includeGeneratedChords, nullptr);
    tree.setProperty ("includeBass", s.includeBass, nullptr);
    tree.setProperty ("separateTracks", s.separateTracks, nullptr);
    tree.setProperty ("humanizeVelocity", s.humanizeVelocity, nullptr);
    tree.setProperty ("accoRenderMode", s.accoRenderMode, nullptr);
    tree.setProperty ("structuredRenderMode", s.structuredRenderMode, nullptr);
    tree.setProperty ("accoSegmentationPreset", s.accoSegmentationPreset, nullptr);
    tree.setProperty ("accoOutputStyle", s.accoOutputStyle, nullptr);
    tree.setProperty ("accoVariantCount", s.accoVariantCount, nullptr);
    tree.setProperty ("pianoReverbMix", (double) s.pianoReverbMix, nullptr);
    return tree;
}

void CorvatoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvatoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = parseStateBlob (data, sizeInBytes))
        applyStateTree (juce::ValueTree::fromXml (*xml));
}

void CorvatoAudioProcessor::applyStateTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (stateLock);

    const auto style = tree.getProperty ("style", "Epic / Trailer").toString();
    settings.style = style == "Pop" ? "Pop" : "Epic / Trailer";

    settings.mode = 1;
    settings.complexity = 1;
    settings.outputPattern = 3;
    settings.harmonicRhythm = 0;

    if (tree.hasProperty ("manualBpm"))
        settings.manualBpm = restoredBpm (tree.getProperty ("manualBpm"));

    settings.includeGeneratedChords = true;
    settings.includeBass = true;
    settings.separateTracks = true;
    settings.humanizeVelocity = true;
    settings.humanizeVelocityRange = 12;

    if (tree.hasProperty ("accoRenderMode"))
        settings.accoRenderMode = tree.getProperty ("accoRenderMode").toString();

    if (settings.accoRenderMode.trim().equalsIgnoreCase ("Textured accompaniment"))
        settings.accoRenderMode = "Chord only";

    settings.structuredRenderMode = "Chord only";
    settings.accoSegmentationPreset = "Auto (Repeat-aware)";
    settings.accoOutputStyle = "Auto map";
    settings.accoVariantCount = 4;
    settings.key = corvato::autoKeyText;
    settings.includeMelody = false;
    settings.captureArmed = false;
    settings.strumMs = 0;
    settings.humanizeTimingMs = 0;

    if (tree.hasProperty ("pianoReverbMix"))
        settings.pianoReverbMix = restoredReverbMix (tree.getProperty ("pianoReverbMix"));

    statusText = loadedMelody.loaded ? "State restored." : "";
    sendChangeMessage();
}
