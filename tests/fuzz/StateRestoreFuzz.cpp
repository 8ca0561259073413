// libFuzzer entry point for reading a plug-in state blob: every input is refused or gives the state
// element with its attributes, within the size and nesting limits, without a crash, a hang or
// unbounded memory. A broken promise traps, so libFuzzer keeps the input as a crash artifact.
//
// Beyond that, the nesting scan is checked against the framework's parser: within the limits a
// whole parse is safe, and the tree it builds is never deeper than the scan said (the scan must
// never miss markup the parser would follow).

#include "plugin/StateBlob.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
    void require (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    // Levels of elements, text elements not counted; the element itself is level 1.
    int elementDepth (const juce::XmlElement& element)
    {
        int deepest = 0;

        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = juce::jmax (deepest, elementDepth (*child));

        return deepest + 1;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    const auto element = corvato::readStateElement (data, (int) size);

    if (element == nullptr)
        return 0;

    require (element->hasTagName (corvato::stateElementTag));
    require (element->getNumChildElements() == 0);   // children are never parsed

    require (size >= 9);
    const auto count = (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4);
    require (count >= 1 && count <= corvato::maxStateXmlBytes && (std::size_t) count <= size - 8);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 8, count);
    const auto depth = corvato::xmlNestingDepth (text);
    require (depth >= 1 && depth <= corvato::maxStateXmlDepth);

    if (const auto whole = juce::parseXML (text))
        require (elementDepth (*whole) <= depth);

    // The numbers restoring reads, whatever their texts hold.
    for (const auto* name : { "manualBpm", "pianoReverbMix" })
        juce::ignoreUnused (corvato::stateNumber (element->getStringAttribute (name)));

    return 0;
}
