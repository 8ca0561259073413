// The plug-in state: the settings as a "CORVATO_STATE" value tree inside the framework's binary XML
// blob ("VC2!", a 32-bit little-endian byte count, the UTF-8 XML text, a zero byte).
//
// Restoring takes back the style, the manual tempo, the render mode and the stored reverb mix value;
// every other setting returns to its pinned value. A blob that is not one of our states (see
// readStateElement: too short, another magic, a bad count, a text above 64 KB or nested deeper than
// four levels, text that is not XML, another root tag) changes nothing. Only the four restored
// attributes of the state element are read; restored numbers outside their range (text such as
// "nan" or "inf" included) fall back to safe values, and so does a render mode that is too long or
// holds a control character, so that what the plug-in writes next always reads back.
//
// Threads: hosts may save and restore from any thread; both directions hold stateLock while they
// touch the settings.

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"

#include <cmath>

namespace
{

const char* const restoredProperties[] { "style", "manualBpm", "accoRenderMode", "pianoReverbMix" };

constexpr double minRestoredBpm = 20.0;
constexpr double maxRestoredBpm = 400.0;
constexpr double fallbackBpm = 120.0;
const char* const fallbackRenderMode = "Chord only";

// A value tree of the attributes restoring reads, as texts, taken from the state element.
juce::ValueTree restoredStateTree (const juce::XmlElement& element)
{
    juce::ValueTree tree (corvato::stateElementTag);

    for (const auto* name : restoredProperties)
        if (element.hasAttribute (name))
            tree.setProperty (name, element.getStringAttribute (name), nullptr);

    return tree;
}

// A stored number: texts (which is what a restored state holds) are read without the framework's
// number reading, which overflows on a long exponent.
double numberOf (const juce::var& value)
{
    return value.isString() ? corvato::stateNumber (value.toString()) : static_cast<double> (value);
}

double restoredBpm (const juce::var& value)
{
    const auto bpm = numberOf (value);
    return std::isfinite (bpm) && bpm >= minRestoredBpm && bpm <= maxRestoredBpm ? bpm : fallbackBpm;
}

float restoredReverbMix (const juce::var& value)
{
    const auto mix = numberOf (value);
    return std::isfinite (mix) && mix >= 0.0 && mix <= 1.0 ? (float) mix
                                                           : corvato::HarmonySettings().pianoReverbMix;
}

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c < 0xa0);
}

// A stored render mode: any text of a sane length without control characters (white space aside),
// else the default. A blob may hold 60,000 characters that the writer escapes to four or five bytes
// each, which would make the next state the plug-in writes one that it refuses to read.
juce::String restoredRenderMode (const juce::var& value)
{
    const auto text = value.toString();

    if (text.length() > corvato::maxRestoredRenderModeLength)
        return fallbackRenderMode;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isControlCharacter (p.getAndAdvance()))
            return fallbackRenderMode;

    return text;
}

} // namespace

juce::ValueTree CorvatoAudioProcessor::createStateTree() const
{
    corvato::HarmonySettings s;

    {
        const juce::ScopedLock sl (stateLock);
        s = settings;
    }

    juce::ValueTree tree (corvato::stateElementTag);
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
    if (const auto element = corvato::readStateElement (data, sizeInBytes))
        applyStateTree (restoredStateTree (*element));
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
        settings.accoRenderMode = restoredRenderMode (tree.getProperty ("accoRenderMode"));

    if (settings.accoRenderMode.trim().equalsIgnoreCase ("Textured accompaniment"))
        settings.accoRenderMode = fallbackRenderMode;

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
