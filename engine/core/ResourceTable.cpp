#include "engine/core/ResourceTable.h"

#include <sys/mman.h>
#include <unistd.h>

namespace corvato
{
namespace
{
    // The part of a table file name after its last path separator (the whole name without one).
    juce::StringRef fileNamePart (const char* name) noexcept
    {
        const char* part = name;

        for (const char* c = name; *c != 0; ++c)
            if (*c == '/' || *c == '\\')
                part = c + 1;

        return part;
    }

    EmbeddedResource findByFileName (const juce::String& fileName)
    {
        for (int i = 0; i < embeddedResourceCount; ++i)
        {
            const char* entry = detail::embeddedResourceFileNames[i];

            if (fileName.equalsIgnoreCase (juce::StringRef (entry))
                || fileName.equalsIgnoreCase (fileNamePart (entry)))
            {
                EmbeddedResource found;
                found.data = lookupNamedResource (detail::embeddedResourceNames[i], found.size);

                if (found.data == nullptr)
                    found.size = 0;

                return found;
            }
        }

        return {};
    }
} // namespace

EmbeddedResource findResourceByFileName (const juce::String& fileName)
{
    return findByFileName (fileName);
}

void releaseResidentPages (const EmbeddedResource& resource) noexcept
{
    const auto pageSize = ::sysconf (_SC_PAGESIZE);

    if (resource.data == nullptr || resource.size <= 0 || pageSize <= 0)
        return;

    // Only an entry of this table, whole: its bytes lie in the module's read-only data, a private
    // mapping of the module's file, where dropping a page means reading it from the file again (in
    // memory of any other kind the same request would zero it).
    const auto isTableEntry = [&]
    {
        for (int i = 0; i < embeddedResourceCount; ++i)
        {
            std::int32_t size = 0;

            if (lookupNamedResource (detail::embeddedResourceNames[i], size) == resource.data)
                return size == resource.size;
        }

        return false;
    };

    if (! isTableEntry())
        return;

    // Whole pages only, so that no byte outside the resource is concerned.
    const auto page = (std::uintptr_t) pageSize;
    const auto first = reinterpret_cast<std::uintptr_t> (resource.data);
    const auto begin = (first + page - 1) / page * page;
    const auto end = (first + (std::uintptr_t) resource.size) / page * page;

    if (end > begin)
        ::madvise (reinterpret_cast<void*> (begin), end - begin, MADV_DONTNEED);
}

const char* getEmbeddedResourceName (int index) noexcept
{
    return juce::isPositiveAndBelow (index, embeddedResourceCount) ? detail::embeddedResourceNames[index]
                                                                   : nullptr;
}

const char* getEmbeddedResourceFileName (int index) noexcept
{
    return juce::isPositiveAndBelow (index, embeddedResourceCount) ? detail::embeddedResourceFileNames[index]
                                                                   : nullptr;
}

namespace ui
{
    EmbeddedResource findUiResourceByFileName (const juce::String& fileName)
    {
        return findByFileName (fileName);
    }
} // namespace ui

} // namespace corvato
