/*
 * Inspects and drives a built VST3 bundle in two ways: its shared library is opened with dlopen to
 * call the module entry, read the factory's class records and call the module exit, while scanning
 * and instance creation go through JUCE's VST3 format. Program lists are read by finding the
 * instance's IComponent through the framework's extensions visitor and querying its IUnitInfo.
 * Fixed-size SDK string fields are converted with bounds, since they need not be terminated.
 */
#include "tests/host/PluginHost.h"

#include "tests/XErrorHandler.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
// The SDK interface headers are included here only for their declarations, so the test host can
// call the factory and unit interfaces itself.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

namespace cantivo_host
{

namespace
{

// strnlen stops at the array's size, so a field without a terminator is still read within its
// bounds.
juce::String fromCString (const char* text, size_t maxBytes)
{
    return juce::String::fromUTF8 (text, (int) strnlen (text, maxBytes));
}

// Stops at the first zero or after maxChars units, whichever comes first.
juce::String fromString16 (const Steinberg::char16* text, size_t maxChars)
{
    juce::String result;
    for (size_t i = 0; i < maxChars && text[i] != 0; ++i)
        result += (juce::juce_wchar) text[i];
    return result;
}

// The module's library handle, closed when it goes out of scope.
struct ModuleHandle
{
    void* handle = nullptr;
    // RTLD_NOW resolves every symbol at load, so an unresolved one makes dlopen fail; RTLD_LOCAL
    // keeps the module's symbols out of the global namespace.
    explicit ModuleHandle (const juce::File& binary)
        : handle (dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleHandle() { if (handle != nullptr) dlclose (handle); }
    void* symbol (const char* name) const { return handle != nullptr ? dlsym (handle, name) : nullptr; }
};

} // namespace

juce::String bundledSdkVersion()
{
    return kVstVersionString;
}

// For Cantivo.vst3 this gives Cantivo.vst3/Contents/x86_64-linux/Cantivo.so, the Linux x86_64
// layout only.
juce::File moduleBinaryOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

FactoryInfo readFactoryInfo (const juce::File& bundle)
{
    FactoryInfo info;
    const ModuleHandle module (moduleBinaryOf (bundle));

    if (module.handle == nullptr)
    {
        info.error = "dlopen failed: " + juce::String (dlerror());
        return info;
    }

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (PLUGIN_API*)();

    const auto entry = reinterpret_cast<EntryFn> (module.symbol ("ModuleEntry"));
    const auto exit = reinterpret_cast<ExitFn> (module.symbol ("ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFn> (module.symbol ("GetPluginFactory"));
    info.exportsModuleEntry = entry != nullptr;
    info.exportsModuleExit = exit != nullptr;

    if (entry == nullptr || exit == nullptr || getFactory == nullptr)
    {
        info.error = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return info;
    }

    // ModuleEntry must succeed before the factory is requested; ModuleExit is called only after a
    // successful entry, once the factory and its interfaces are released.
    if (! entry (module.handle))
    {
        info.error = "ModuleEntry failed";
        return info;
    }

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo factoryInfo {};
        factory->getFactoryInfo (&factoryInfo);
        info.vendor = fromCString (factoryInfo.vendor, sizeof (factoryInfo.vendor));

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // queryInterface adds a reference on success, which is why both pointers are released
        // below.
        factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2);
        Steinberg::IPluginFactory3* factory3 = nullptr;
        factory->queryInterface (Steinberg::IPluginFactory3::iid, (void**) &factory3);

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            FactoryClass c;

            // The Unicode class info is preferred when offered, then the 2 form; a class whose
            // info cannot be read is still pushed with empty strings, so indices keep matching the
            // factory's class indices.
            if (factory3 != nullptr)
            {
                Steinberg::PClassInfoW w {};
                if (factory3->getClassInfoUnicode (i, &w) == Steinberg::kResultOk)
                {
                    c.category = fromCString (w.category, sizeof (w.category));
                    c.name = fromString16 (w.name, std::size (w.name));
                    c.subCategories = fromCString (w.subCategories, sizeof (w.subCategories));
                    c.vendor = fromString16 (w.vendor, std::size (w.vendor));
                    c.version = fromString16 (w.version, std::size (w.version));
                    c.sdkVersion = fromString16 (w.sdkVersion, std::size (w.sdkVersion));
                }
            }
            else if (factory2 != nullptr)
            {
                Steinberg::PClassInfo2 c2 {};
                if (factory2->getClassInfo2 (i, &c2) == Steinberg::kResultOk)
                {
                    c.category = fromCString (c2.category, sizeof (c2.category));
                    c.name = fromCString (c2.name, sizeof (c2.name));
                    c.subCategories = fromCString (c2.subCategories, sizeof (c2.subCategories));
                    c.vendor = fromCString (c2.vendor, sizeof (c2.vendor));
                    c.version = fromCString (c2.version, sizeof (c2.version));
                    c.sdkVersion = fromCString (c2.sdkVersion, sizeof (c2.sdkVersion));
                }
            }

            info.classes.push_back (c);
        }

        if (factory3 != nullptr) factory3->release();
        if (factory2 != nullptr) factory2->release();
        factory->release();
        info.ok = true;
    }
    else
    {
        info.error = "GetPluginFactory returned nothing";
    }

    // The library itself is closed after this, when module is destroyed at return.
    exit();
    return info;
}

juce::OwnedArray<juce::PluginDescription> describePlugins (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    return descriptions;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle,
                                                           double sampleRate, int blockSize,
                                                           juce::String& error)
{
    const auto descriptions = describePlugins (bundle);

    if (descriptions.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    // The manager takes ownership of the added format; the first description in scan order is the
    // one instantiated.
    return formats.createPluginInstance (*descriptions[0], sampleRate, blockSize, error);
}

ProgramLists programListsOf (juce::AudioPluginInstance& instance)
{
    // Records the IComponent of a VST3 client; for any other kind of instance it stays null.
    struct ComponentFinder : public juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    };

    ProgramLists result;
    ComponentFinder finder;
    instance.getExtensions (finder);

    if (finder.component == nullptr)
    {
        result.error = "the instance is no VST3 plug-in";
        return result;
    }

    Steinberg::Vst::IUnitInfo* units = nullptr;

    if (finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
        || units == nullptr)
    {
        result.error = "the component has no unit information";
        return result;
    }

    for (Steinberg::int32 i = 0; i < units->getProgramListCount(); ++i)
    {
        Steinberg::Vst::ProgramListInfo info {};

        // A list whose information fails ends the read with ok false, dropping the lists already
        // collected from the result's meaning.
        if (units->getProgramListInfo (i, info) != Steinberg::kResultOk)
        {
            result.error = "program list " + juce::String (i) + " has no information";
            units->release();
            return result;
        }

        ProgramList list;
        list.name = fromString16 (info.name, std::size (info.name));
        list.id = info.id;

        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name {};
            // A refused name is recorded as an empty string plus a false flag, so both vectors
            // stay one entry per program.
            const auto answered = units->getProgramName (info.id, k, name) == Steinberg::kResultOk;
            list.nameAnswered.push_back (answered);
            list.programNames.push_back (answered ? fromString16 (name, std::size (name)) : juce::String());
        }

        result.lists.push_back (std::move (list));
    }

    units->release();
    result.ok = true;
    return result;
}

void installXErrorHandler()
{
    cantivo_test::installXErrorHandler();
}

// Only checks that DISPLAY is set and non-empty; no connection to the display is attempted.
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

} // namespace cantivo_host
