#pragma once

// A small console VST3 host for the tests: it loads a built .vst3 bundle the way a host does (the
// framework's VST3 hosting), reads the module's factory directly, and drives plug-in instances.
//
// Threads: call everything from the framework's message thread (the test's main thread).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace cantivo_host
{

// What the module's factory says about itself and its classes.
struct FactoryClass
{
    juce::String category;          // "Audio Module Class", "Component Controller Class"
    juce::String name;
    juce::String subCategories;     // "Instrument|Synth"
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;        // "VST 3.7.2"
};

struct FactoryInfo
{
    bool ok = false;
    juce::String error;
    juce::String vendor;
    bool exportsModuleEntry = false;
    bool exportsModuleExit = false;
    std::vector<FactoryClass> classes;
};

// The VST3 SDK version that the framework bundles ("VST 3.7.2" for JUCE 7.0.5).
juce::String bundledSdkVersion();

// The module's shared library inside a .vst3 bundle on this platform.
juce::File moduleBinaryOf (const juce::File& bundle);

// Opens the module, calls its entry point and reads its factory; the module is closed again.
FactoryInfo readFactoryInfo (const juce::File& bundle);

// Descriptions of the plug-ins in the bundle, as the framework's VST3 scanner gives them.
juce::OwnedArray<juce::PluginDescription> describePlugins (const juce::File& bundle);

// A new instance of the bundle's first plug-in, prepared for the given rate and block size.
std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle,
                                                           double sampleRate, int blockSize,
                                                           juce::String& error);

// One program list as the plug-in publishes it through its VST3 unit information (the lists a
// validator scans), with every program's name.
struct ProgramList
{
    juce::String name;
    std::int32_t id = 0;
    std::vector<juce::String> programNames;   // one per program; empty when the name was refused
    std::vector<bool> nameAnswered;           // whether the plug-in answered the name request
};

struct ProgramLists
{
    bool ok = false;
    juce::String error;
    std::vector<ProgramList> lists;
};

// The program lists of a VST3 instance, read from its component's unit information.
ProgramLists programListsOf (juce::AudioPluginInstance& instance);

// Makes X errors non-fatal: a console process has no framework application to install a handler,
// and Xlib's default handler ends the process. Does nothing without libX11 or a display.
void installXErrorHandler();

// True when an X display is available to open windows on.
bool hasDisplay();

} // namespace cantivo_host
