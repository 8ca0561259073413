// Loads the built Cantivo.vst3 in a small VST3 host and drives it as a host does.

#include "tests/host/PluginHost.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

using cantivo_host::createInstance;
using cantivo_test::FakePlayHead;

namespace
{

// The bundle path is fixed when the build is configured; every test loads from it, and the factory
// test first checks that it is a directory.
const juce::File bundle { CANTIVO_VST3_BUNDLE };

// The piano sounds only when the build embedded its samples.
bool pianoSamplesEmbedded()
{
    // Looks for the preset file in the configured resource directory; the audio tests require
    // audible output only when it exists, and otherwise check silence alone or skip.
    return juce::File (CANTIVO_RESOURCE_DIR).getChildFile ("steinway_piano_preset.vtpreset").existsAsFile();
}

// EXPECT_NE records a failure with the host's error text but lets the caller go on, so each caller
// still asserts on the returned pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto instance = createInstance (bundle, sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

// The plug-in's own state XML inside a host state: the framework's host keeps the component's
// chunk in base64 under "IComponent"; the chunk is the plug-in's blob, then the client's private data.
std::unique_ptr<juce::XmlElement> pluginStateIn (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;

    // A head that does not parse, a missing IComponent child or base64 that does not decode all
    // give an empty pointer, which the callers assert against.
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return {};

    // The blob carries its own length, so only the plug-in's part is parsed and the client's
    // private data after it is skipped.
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// The host state with the component's chunk replaced by the given plug-in state XML.
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& hostState, const juce::XmlElement& pluginState)
{
    // The new chunk holds only the plug-in's blob, so the private data that followed it in the old
    // chunk is dropped. A host state that does not parse gives an empty block; one without an
    // IComponent child comes back unchanged.
    juce::MemoryBlock result, chunk;
    juce::AudioProcessor::copyXmlToBinary (pluginState, chunk);

    if (auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = head->getChildByName ("IComponent"))
        {
            // Removing the old text first leaves a single base64 text child, the one pluginStateIn
            // reads back with getAllSubText.
            component->deleteAllTextElements();
            component->addTextElement (chunk.toBase64Encoding());
        }

        juce::AudioProcessor::copyXmlToBinary (*head, result);
    }

    return result;
}

} // namespace

TEST (Vst3Module, FactoryDescribesTheInstrument)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    const auto info = cantivo_host::readFactoryInfo (bundle);
    ASSERT_TRUE (info.ok) << info.error;
    EXPECT_TRUE (info.exportsModuleEntry);
    EXPECT_TRUE (info.exportsModuleExit);
    EXPECT_EQ (info.vendor, "Vestarel");

    // The factory's class order is its index order: index 0 must be the processor and index 1 the
    // controller, and the asserted count guards both lookups.
    ASSERT_EQ (info.classes.size(), 2u);
    const auto& processor = info.classes[0];
    EXPECT_EQ (processor.category, "Audio Module Class");
    EXPECT_EQ (processor.name, "Cantivo");
    EXPECT_EQ (processor.subCategories, "Instrument|Synth");
    EXPECT_EQ (processor.vendor, "Vestarel");
    EXPECT_EQ (processor.version, CANTIVO_VERSION);
    // Compared both with the SDK compiled into this test host and with a literal, so a change of
    // the framework's bundled SDK fails here even when plug-in and host move together.
    EXPECT_EQ (processor.sdkVersion, cantivo_host::bundledSdkVersion());
    EXPECT_EQ (processor.sdkVersion, "VST 3.7.2");

    const auto& controller = info.classes[1];
    EXPECT_EQ (controller.category, "Component Controller Class");
    EXPECT_EQ (controller.name, "Cantivo");
    EXPECT_EQ (controller.version, CANTIVO_VERSION);
}

TEST (Vst3Module, ScannerDescription)
{
    const auto descriptions = cantivo_host::describePlugins (bundle);
    ASSERT_EQ (descriptions.size(), 1);
    const auto& d = *descriptions[0];

    EXPECT_EQ (d.name, "Cantivo");
    EXPECT_EQ (d.manufacturerName, "Vestarel");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.version, CANTIVO_VERSION);
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Vst3Module, BusesAndMidi)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getName(), "Cantivo");
}

// What a validator's program scan sees: every program of every program list has a name (a host
// shows an empty entry otherwise).
TEST (Vst3Module, EveryProgramOfEveryProgramListHasAName)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Reaches past the framework's wrapper to the component's unit information, where a validator
    // reads program lists.
    const auto programs = cantivo_host::programListsOf (*instance);
    ASSERT_TRUE (programs.ok) << programs.error;

    // The plug-in has one program, which the framework publishes in a list of factory programs.
    ASSERT_FALSE (programs.lists.empty());

    for (size_t i = 0; i < programs.lists.size(); ++i)
    {
        const auto& list = programs.lists[i];
        EXPECT_FALSE (list.programNames.empty()) << "program list " << i << " (" << list.name << ")";

        for (size_t k = 0; k < list.programNames.size(); ++k)
        {
            const auto where = "program list " + juce::String ((int) i) + " (" + list.name + "), program "
                               + juce::String ((int) k);
            EXPECT_TRUE (list.nameAnswered[k]) << where;
            EXPECT_TRUE (list.programNames[k].trim().isNotEmpty()) << where << " has no name";
        }
    }
}

TEST (Vst3Module, ProcessesAtEveryRateAndBlockSize)
{
    const bool expectSound = pianoSamplesEmbedded();
    const int velocities[] = { 20, 50, 90, 120 };   // one note-on in each velocity layer

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        // Tiny and odd sizes such as 1, 3, 100 and 441 do not divide a layer, so note events land
        // at varied offsets inside blocks.
        for (const int blockSize : { 1, 2, 3, 32, 64, 100, 128, 256, 441, 512, 1024, 2048 })
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (blockSize) + " samples");

            auto instance = load (sampleRate, blockSize);
            ASSERT_NE (instance, nullptr);

            FakePlayHead playHead;
            playHead.playing = true;
            instance->setPlayHead (&playHead);
            instance->prepareToPlay (sampleRate, blockSize);

            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            // At 48000 Hz a layer is 7200 samples and the run 28800; with 512-sample blocks the
            // loop runs 57 blocks, the last extending past the end of the fourth note.
            const int layerSamples = (int) (sampleRate * 0.15);   // each note sounds for 0.15 s
            const int totalSamples = layerSamples * (int) std::size (velocities);
            float layerPeak[std::size (velocities)] = {};
            bool valid = true;

            for (int start = 0; start < totalSamples; start += blockSize)
            {
                midi.clear();
                for (size_t layer = 0; layer < std::size (velocities); ++layer)
                {
                    // Each note is released on the last sample of its own layer, so the next
                    // note-on falls on the following sample; an event goes only into the block
                    // containing its sample, at its offset within that block.
                    const auto on = (int) layer * layerSamples;
                    const auto off = on + layerSamples - 1;
                    if (on >= start && on < start + blockSize)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocities[layer]), on - start);
                    if (off >= start && off < start + blockSize)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 60), off - start);
                }

                // Quarter notes at two per second, that is 120 beats per minute: at 48000 Hz a
                // block starting at sample 24000 reports ppq 1.0.
                playHead.ppq = start / sampleRate * 2.0;
                instance->processBlock (audio, midi);

                // A negative peak marks NaN, infinite or denormal samples; once any block fails,
                // valid stays false for the rest of the run.
                const auto peak = cantivo_test::peakOrInvalid (audio);
                valid = valid && peak >= 0.0f;
                // A block's peak counts for the layer in which it starts, so a block straddling
                // two notes is credited to the earlier one.
                auto& layer = layerPeak[juce::jmin ((size_t) (start / layerSamples), std::size (velocities) - 1)];
                layer = juce::jmax (layer, peak);
            }

            EXPECT_TRUE (valid) << "NaN, infinite or denormal output";

            // Each velocity layer must pass 1e-4 on its own, so one silent layer fails even when
            // the others sound.
            for (size_t layer = 0; expectSound && layer < std::size (velocities); ++layer)
            {
                EXPECT_GT (layerPeak[layer], 1.0e-4f) << "velocity " << velocities[layer];
            }

            instance->releaseResources();
            instance->setPlayHead (nullptr);
        }
    }

    // The skip comes after the loops, so a build without samples still runs the finite-output
    // checks.
    if (! expectSound)
        GTEST_SKIP() << "the piano samples are not embedded in this build; only silence was checked";
}

// The host's sustain pedal (controller 64) reaches the piano through the VST3 controller emulation:
// a note released under the pedal keeps sounding.
TEST (Vst3Module, SustainPedalReachesThePiano)
{
    if (! pianoSamplesEmbedded())
        GTEST_SKIP() << "the piano samples are not embedded in this build";

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Runs a fresh instance for 1.2 s and sums the per-channel RMS of each block from 0.8 s on;
    // with the pedal, controller 64 at 127 is sent in block 0, before the note-on in block 1.
    // Returns -1 when loading fails, which load has already reported.
    const auto energyAfterRelease = [&] (bool pedal)
    {
        auto instance = load (sampleRate, blockSize);
        if (instance == nullptr)
            return -1.0;

        instance->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        double energy = 0.0;
        // At 48000 Hz and 256 samples the note-off comes in block 18 (4800 / 256 = 18.75,
        // truncated), and blocks 150 to 224 are measured, 75 in all.
        const int releaseBlock = (int) (0.1 * sampleRate / blockSize);
        const int measureFrom = (int) (0.8 * sampleRate / blockSize);
        const int measureTo = (int) (1.2 * sampleRate / blockSize);

        for (int block = 0; block < measureTo; ++block)
        {
            midi.clear();
            if (block == 0 && pedal)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
            if (block == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (block == releaseBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

            instance->processBlock (audio, midi);

            if (block >= measureFrom)
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    energy += audio.getRMSLevel (ch, 0, blockSize);
        }

        instance->releaseResources();
        return energy;
    };

    const auto held = energyAfterRelease (true);
    const auto released = energyAfterRelease (false);
    // A sum of RMS values is a level measure rather than a true energy; the pedalled run must
    // exceed the plain one by half again.
    EXPECT_GT (held, 1.5 * released) << "held " << held << ", released " << released;
}

TEST (Vst3Module, StateRoundTripGivesTheSameBytes)
{
    auto first = load();
    auto second = load();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // Restoring into a second instance must give back identical bytes, and saving the first again
    // must not change them, so saving is repeatable.
    const auto saved = stateOf (*first);
    ASSERT_GT (saved.getSize(), 0u);

    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*second), saved);
    EXPECT_EQ (stateOf (*first), saved);
}

// A state the host hands back reaches the processor: the restored values come back out, and the
// pinned ones return to their pinned values.
TEST (Vst3Module, StateSetThroughTheHostReachesTheProcessor)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto fresh = stateOf (*instance);
    auto xml = pluginStateIn (fresh);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CORVATO_STATE");
    EXPECT_EQ (xml->getStringAttribute ("style"), "Epic / Trailer");

    // Style and tempo take values the processor keeps; accoVariantCount is set to 2 to show that a
    // pinned value ignores the state and comes back as 4.
    xml->setAttribute ("style", "Pop");
    xml->setAttribute ("manualBpm", 95.5);
    xml->setAttribute ("accoVariantCount", 2);
    const auto changed = hostStateWith (fresh, *xml);
    instance->setStateInformation (changed.getData(), (int) changed.getSize());

    const auto restored = pluginStateIn (stateOf (*instance));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("style"), "Pop");
    EXPECT_EQ (restored->getDoubleAttribute ("manualBpm"), 95.5);
    EXPECT_EQ (restored->getIntAttribute ("accoVariantCount"), 4);
}

TEST (Vst3Module, EditorOpensOnlyWithADisplay)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());

    // ctest runs the host tests with a display (Xvfb when none is set); a plain run without one
    // does not open windows.
    if (! cantivo_host::hasDisplay())
        GTEST_SKIP() << "no display: the editor is not opened";

    // The caller owns the editor returned here, and the instance must still report it as its
    // active editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (instance->getActiveEditor(), editor.get());

    // The host's window takes the size of the plug-in's fixed 1020 x 454 view.
    EXPECT_EQ (editor->getWidth(), 1020);
    EXPECT_EQ (editor->getHeight(), 454);

    // On the desktop the host attaches the plug-in's view to its window; closing the window leaves
    // the instance usable.
    editor->addToDesktop (0);
    editor->setVisible (true);
    cantivo_test::pumpMessages();
    EXPECT_EQ (editor->getWidth(), 1020);
    editor.reset();
    cantivo_test::pumpMessages();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Processing after the editor is gone only checks that a block still runs; the output is not
    // inspected.
    instance->processBlock (buffer, midi);
}
