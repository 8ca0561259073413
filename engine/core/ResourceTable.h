#pragma once

// The embedded resource table: every data file the plug-in needs at run time (the harmony data
// bundle, the piano preset, the skin images, the reverb impulse response and the piano samples) is
// compiled into the module as a read-only byte array, generated at build time from resources/.
//
// Resource name: the file name with every blank and "." replaced by "_", then every character that
// is not an ASCII letter, digit or "_" dropped ("acco_bundle.bin" -> "acco_bundle_bin",
// "Steinway-V2-021.flac" -> "SteinwayV2021_flac").
//
// Units: sizes are byte counts. The bytes live for the whole process and must never be written or
// freed; each array is followed by one NUL byte that its size does not count.
//
// Threads: constant data and stateless lookups; any thread may call any function here, the audio
// thread included for lookupNamedResource (no allocation, no lock). The file-name lookups allocate
// nothing of their own either, but are meant to be used once per resource by code that caches what
// it decodes.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvato
{

// An embedded file found by its file name: its bytes and their count, or null and 0 when the table
// has no such file.
struct EmbeddedResource
{
    const char* data = nullptr;
    std::int32_t size = 0;
};

// The hash that selects a table entry: h = h * 31 + b over the bytes of the name, each byte taken as
// a signed 8-bit value, h an unsigned 32-bit number that wraps.
constexpr std::uint32_t resourceNameHash (const char* name) noexcept
{
    std::uint32_t h = 0;

    for (; *name != 0; ++name)
        h = h * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*name)));

    return h;
}

// The bytes of the resource with this resource name (NUL-terminated UTF-8) and their count in
// outSize. A null or empty name, or one whose hash no entry has, gives null and 0. Only the hash is
// compared, not the text: the table's names have pairwise different hashes.
const char* lookupNamedResource (const char* name, std::int32_t& outSize) noexcept;

// The resource whose file name equals fileName without regard to case (or equals the part of the
// entry's name after its last path separator); the first match in table order wins.
EmbeddedResource findResourceByFileName (const juce::String& fileName);

// Hands the memory pages that lie wholly inside the resource's bytes back to the system, for code
// that has decoded what it needs from them: they stop counting as the process's resident memory,
// their content stays as it is, and they are read again from the module's file when next touched.
// Does nothing unless the resource is an entry of this table, exactly as a lookup gave it.
void releaseResidentPages (const EmbeddedResource& resource) noexcept;

// The number of entries and their names, in table order (index 0 .. count - 1). Every entry is
// listed, also one whose file was not embedded in a development build; its lookup gives null and 0.
inline constexpr int embeddedResourceCount = 129;
const char* getEmbeddedResourceName (int index) noexcept;      // nullptr outside the table
const char* getEmbeddedResourceFileName (int index) noexcept;  // nullptr outside the table

namespace detail
{
    // The generated lists behind the functions above.
    extern const char* const embeddedResourceNames[embeddedResourceCount];
    extern const char* const embeddedResourceFileNames[embeddedResourceCount];
}

namespace ui
{
    // The window's lookup by file name; the same operation as corvato::findResourceByFileName.
    EmbeddedResource findUiResourceByFileName (const juce::String& fileName);
}

} // namespace corvato
