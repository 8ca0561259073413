/*
 * Reads the sampler preset from its bytes: readSamplerPreset decodes them as UTF-8, parses the XML
 * and checks the root tag, then reads the five knob-bound settings through getTextForBinding and
 * the zones through readZones and readSampleZone. Number texts pass through the parse helpers,
 * which never fail; they clamp or fall back instead. The settings are read before the zones, so a
 * preset without zones still reports its settings.
 */
#include "plugin/SamplerPreset.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace corvato
{
namespace
{
    bool hasTag (const juce::XmlElement& element, const char* tag)
    {
        return element.getTagName().equalsIgnoreCase (tag);
    }

    // The answer of one element of the knob search: the value of a matching knob, else the first
    // non-empty answer of its children, else empty.
    juce::String findBoundValue (const juce::XmlElement& element,
                                 const juce::String& parameter,
                                 const juce::String& defaultText)
    {
        // A matching knob returns at once, even with an empty value, so its own children are not
        // searched; an empty answer makes the caller move on to the next sibling.
        if (hasTag (element, "labeled-knob"))
        {
            for (auto* child : element.getChildIterator())
            {
                if (hasTag (*child, "binding") && child->getStringAttribute ("parameter") == parameter)
                    return element.hasAttribute ("value") ? element.getStringAttribute ("value")
                                                          : defaultText;
            }
        }

        for (auto* child : element.getChildIterator())
        {
            auto found = findBoundValue (*child, parameter, defaultText);

            if (found.isNotEmpty())
                return found;
        }

        return {};
    }

    int intAttribute (const juce::XmlElement& element, const char* name, int whenAbsent)
    {
        return element.hasAttribute (name) ? parseLeadingInteger (element.getStringAttribute (name))
                                           : whenAbsent;
    }

    // Each default is used twice: as the text when no knob matches, and as the fallback for a bad
    // number. For example, ENV_DECAY "-2" gives 0.6, ENV_SUSTAIN "1.5" gives 1.0, and "abc" gives
    // 0 sustain but 0.6 decay, because 0 is not above 0.
    SamplerPresetValues readBoundValues (const juce::XmlElement& root)
    {
        SamplerPresetValues values;
        values.envAttack = (float) parsePositiveDouble (getTextForBinding (root, "ENV_ATTACK", "0.0"), 0.0);
        values.envDecay = (float) parsePositiveDouble (getTextForBinding (root, "ENV_DECAY", "0.6"), 0.6);
        values.envSustain = parseUnitFloat (getTextForBinding (root, "ENV_SUSTAIN", "1.0"), 1.0f);
        values.envRelease = (float) parsePositiveDouble (getTextForBinding (root, "ENV_RELEASE", "1.0"), 1.0);
        values.reverbMix = parseUnitFloat (getTextForBinding (root, "FX_MIX", "0.22"), 0.22f);
        return values;
    }

    std::vector<SampleZone> readZones (const juce::XmlElement& root)
    {
        std::vector<SampleZone> zones;
        const juce::XmlElement* groups = nullptr;

        // Only the root's first "groups" child counts; later ones, and any nested deeper, are
        // ignored.
        for (auto* child : root.getChildIterator())
        {
            if (hasTag (*child, "groups"))
            {
                groups = child;
                break;
            }
        }

        if (groups == nullptr)
            return zones;

        for (auto* group : groups->getChildIterator())
        {
            if (! hasTag (*group, "group"))
                continue;

            // Only "sample" elements directly inside a "group" become zones, in document order.
            for (auto* sample : group->getChildIterator())
                if (hasTag (*sample, "sample"))
                    zones.push_back (readSampleZone (*sample));
        }

        return zones;
    }
} // namespace

juce::String getTextForBinding (const juce::XmlElement& root,
                                const juce::String& parameter,
                                const juce::String& defaultText)
{
    auto found = findBoundValue (root, parameter, defaultText);
    // findBoundValue answers empty when nothing matched; that becomes defaultText here.
    return found.isNotEmpty() ? found : defaultText;
}

float parseUnitFloat (const juce::String& text, float fallback)
{
    // The value is narrowed to float before the finiteness check, so 1e40 becomes infinity and
    // gives the fallback, not 1.
    const auto value = (float) text.getDoubleValue();

    if (! std::isfinite (value))
        return fallback;

    if (value < 0.0f)
        return 0.0f;

    return juce::jmin (value, 1.0f);
}

double parsePositiveDouble (const juce::String& text, double fallback)
{
    const auto value = text.getDoubleValue();
    return (value > 0.0 && std::isfinite (value)) ? value : fallback;
}

int parseLeadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    std::int64_t value = 0;
    // The limit is one above INT_MAX so that "-2147483648" gives INT_MIN exactly. Clamping inside
    // the loop keeps a long run of digits from overflowing the 64-bit value.
    constexpr std::int64_t limit = (std::int64_t) std::numeric_limits<int>::max() + 1;

    while (*p >= '0' && *p <= '9')
    {
        value = juce::jmin (value * 10 + (std::int64_t) (*p - '0'), limit);
        ++p;
    }

    // value is at most 2^31 here, so its negation fits an int; "-" alone gives 0.
    if (negative)
        return (int) -value;

    return (int) juce::jmin (value, (std::int64_t) std::numeric_limits<int>::max());
}

SampleZone readSampleZone (const juce::XmlElement& sample)
{
    SampleZone zone;
    zone.path = sample.getStringAttribute ("path");
    // A present but non-numeric attribute gives 0, not the default; for example, hiNote="x" makes
    // hiNote 0.
    zone.loNote = intAttribute (sample, "loNote", zone.loNote);
    zone.hiNote = intAttribute (sample, "hiNote", zone.hiNote);
    zone.rootNote = intAttribute (sample, "rootNote", zone.rootNote);
    zone.loVel = intAttribute (sample, "loVel", zone.loVel);
    zone.hiVel = intAttribute (sample, "hiVel", zone.hiVel);
    return zone;
}

SamplerPresetReadResult readSamplerPreset (const void* data, std::size_t numBytes)
{
    SamplerPresetReadResult result;

    if (data == nullptr || numBytes == 0)
    {
        result.error = presetMissingText;
        return result;
    }

    // Input longer than INT_MAX bytes is cut to INT_MAX bytes before it is decoded.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), (int) juce::jmin (numBytes, (std::size_t) std::numeric_limits<int>::max()));
    std::unique_ptr<juce::XmlElement> root (juce::XmlDocument::parse (text));

    if (root == nullptr || ! hasTag (*root, "VestarelSampler"))
    {
        result.error = presetUnparsableText;
        return result;
    }

    // valuesRead is set before the zone check, so the presetNoZonesText result still carries the
    // settings.
    result.values = readBoundValues (*root);
    result.valuesRead = true;

    auto zones = readZones (*root);

    if (zones.empty())
    {
        result.error = presetNoZonesText;
        return result;
    }

    result.values.zones = std::move (zones);
    result.ok = true;
    return result;
}

} // namespace corvato
