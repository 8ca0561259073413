/*
 * Finds embedded resources by file name. The search is a linear scan over the table's file names,
 * matched case-insensitively against either the whole entry or its part after the last slash or
 * backslash. The data comes from the entry's resource name. The index accessors return nullptr
 * outside 0 .. count - 1.
 */
#include "engine/ResourceTable.h"

namespace corvato
{
namespace
{
    // The part of a table file name after its last path separator (the whole name without one).
    juce::StringRef fileNamePart (const char* name) noexcept
    {
        const char* part = name;

        // For "img/ui/on.png" the part becomes "on.png"; mixed separators work as well, since
        // either one moves the start.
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

            // The first entry that matches wins, so "ON.PNG" finds "img/on.png" when no earlier
            // entry matches.
            if (fileName.equalsIgnoreCase (juce::StringRef (entry))
                || fileName.equalsIgnoreCase (fileNamePart (entry)))
            {
                EmbeddedResource found;
                found.data = lookupNamedResource (detail::embeddedResourceNames[i], found.size);

                // The size is zeroed when the lookup finds no data, so callers that test either
                // field see no resource.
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
    // This is the same search as findResourceByFileName; the image loaders call this one.
    EmbeddedResource findUiResourceByFileName (const juce::String& fileName)
    {
        return findByFileName (fileName);
    }
} // namespace ui

} // namespace corvato
