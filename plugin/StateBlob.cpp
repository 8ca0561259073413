#include "plugin/StateBlob.h"

#include <algorithm>
#include <cstring>

namespace corvato
{
namespace
{

constexpr juce::uint32 binaryXmlMagic = 0x21324356;   // "VC2!" read little-endian

bool isNameByte (char c) noexcept
{
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
           || u == '_' || u == '-' || u == ':' || u == '.' || u >= 0x80;
}

bool isReferenceByte (char c) noexcept
{
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '#';
}

bool isSpaceByte (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A forward scan over an XML text that checks the markup as strictly as the plug-in writes it: start
// tags of a name and name="value" attributes, end tags of a name, and references of the form
// "&name;" or "&#number;". Anything looser is refused rather than guessed at, so the framework's
// parser, which is more forgiving, never sees nesting the scan did not count.
class XmlScan
{
public:
    XmlScan (const char* text, std::size_t numBytes) noexcept
        : position (text), end (std::find (text, text + numBytes, '\0'))
    {
    }

    // The deepest nesting, or -1 (see xmlNestingDepth).
    int nestingDepth() noexcept
    {
        int depth = 0;
        int deepest = 0;

        while (position < end)
        {
            if (*position == '&')
            {
                if (! skipReference())
                    return -1;
            }
            else if (*position != '<')
            {
                ++position;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return -1;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return -1;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return -1;
            }
            else if (startsWith ("</"))
            {
                position += 2;

                if (--depth < 0 || ! skipName())
                    return -1;

                skipSpaces();

                if (! skipByte ('>'))
                    return -1;
            }
            else if (startsWith ("<!"))
            {
                return -1;   // a document type declaration, or markup the state never holds
            }
            else
            {
                ++position;
                bool selfClosing = false;

                if (! skipStartTagRest (selfClosing))
                    return -1;

                deepest = std::max (deepest, depth + 1);

                if (! selfClosing)
                    ++depth;
            }
        }

        return depth == 0 ? deepest : -1;
    }

private:
    const char* position;
    const char* const end;

    bool startsWith (const char* prefix) const noexcept
    {
        const auto length = std::strlen (prefix);
        return (std::size_t) (end - position) >= length && std::memcmp (position, prefix, length) == 0;
    }

    // Moves past the terminator that follows the opening of `openingLength` bytes.
    bool skipPast (const char* terminator, std::size_t openingLength) noexcept
    {
        const auto length = std::strlen (terminator);
        const auto found = std::search (position + openingLength, end, terminator, terminator + length);

        if (found == end)
            return false;

        position = found + length;
        return true;
    }

    bool skipByte (char c) noexcept
    {
        if (position >= end || *position != c)
            return false;

        ++position;
        return true;
    }

    void skipSpaces() noexcept
    {
        while (position < end && isSpaceByte (*position))
            ++position;
    }

    bool skipName() noexcept
    {
        const auto start = position;

        while (position < end && isNameByte (*position))
            ++position;

        return position > start;
    }

    // "&", at least one letter, digit or '#', ";".
    bool skipReference() noexcept
    {
        const auto start = ++position;

        while (position < end && isReferenceByte (*position))
            ++position;

        return position > start && skipByte (';');
    }

    // A quoted attribute value: no '<' inside, references well formed.
    bool skipQuotedValue() noexcept
    {
        const auto quote = *position++;

        while (position < end && *position != quote)
        {
            if (*position == '<')
                return false;

            if (*position == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++position;
            }
        }

        return skipByte (quote);
    }

    // After the '<' of a start tag: the name, the attributes, then "/>" or ">".
    bool skipStartTagRest (bool& selfClosing) noexcept
    {
        if (! skipName())
            return false;

        for (;;)
        {
            const auto beforeSpaces = position;
            skipSpaces();

            if (skipByte ('>'))
                return true;

            if (startsWith ("/>"))
            {
                position += 2;
                selfClosing = true;
                return true;
            }

            // An attribute needs white space before its name.
            if (position == beforeSpaces || ! skipName())
                return false;

            skipSpaces();

            if (! skipByte ('='))
                return false;

            skipSpaces();

            if (position >= end || (*position != '"' && *position != '\'') || ! skipQuotedValue())
                return false;
        }
    }
};

} // namespace

int xmlNestingDepth (const char* text, std::size_t numBytes) noexcept
{
    if (text == nullptr)
        return -1;

    return XmlScan (text, numBytes).nestingDepth();
}

std::unique_ptr<juce::XmlElement> readStateElement (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (count <= 0 || count > sizeInBytes - 8 || count > maxStateXmlBytes)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto depth = xmlNestingDepth (text, (std::size_t) count);

    if (depth < 1 || depth > maxStateXmlDepth)
        return {};

    // The outer element only: its attributes are all a state holds.
    juce::XmlDocument document (juce::String::fromUTF8 (text, count));
    auto xml = document.getDocumentElement (true);

    if (xml == nullptr || ! xml->hasTagName (stateElementTag))
        return {};

    return xml;
}

} // namespace corvato
