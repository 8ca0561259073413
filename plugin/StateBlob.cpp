#include "plugin/StateBlob.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvato
{
namespace
{

constexpr juce::uint32 binaryXmlMagic = 0x21324356;   // "VC2!" read little-endian

using Char = juce::juce_wchar;

bool isAsciiLetterOrDigit (Char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isNameChar (Char c) noexcept
{
    return isAsciiLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.' || c >= 0x80;
}

bool isReferenceChar (Char c) noexcept
{
    return isAsciiLetterOrDigit (c) || c == '#';
}

bool isSpace (Char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The characters of a text as the parser reads them: decoded one by one up to the first that decodes
// to 0. (A malformed sequence can decode to markup: the overlong 0xC0 0xBC is a '<' to the parser.)
std::vector<Char> decodedCharacters (const juce::String& text)
{
    std::vector<Char> characters;
    characters.reserve ((size_t) text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            return characters;

        characters.push_back (c);
    }
}

// A forward scan over the characters of an XML text that checks the markup as strictly as the
// plug-in writes it: start tags of a name and name="value" attributes, end tags of a name, and
// references of the form "&name;" or "&#number;". Anything looser is refused rather than guessed at,
// so the framework's parser, which is more forgiving, never sees nesting the scan did not count.
class XmlScan
{
public:
    explicit XmlScan (const std::vector<Char>& characters) noexcept
        : position (characters.data()), end (characters.data() + characters.size())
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
                // Inside an element the framework's parser loops for ever on an instruction that
                // text follows; the state holds none there.
                if (depth > 0 || ! skipPast ("?>", 2))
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

                if (! skipChar ('>'))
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
    const Char* position;
    const Char* const end;

    bool startsWith (const char* prefix) const noexcept
    {
        const auto length = std::strlen (prefix);
        return (std::size_t) (end - position) >= length
               && std::equal (prefix, prefix + length, position, [] (char a, Char b) { return (Char) a == b; });
    }

    // Moves past the terminator that follows the opening of `openingLength` characters.
    bool skipPast (const char* terminator, std::size_t openingLength) noexcept
    {
        const auto length = std::strlen (terminator);
        const auto found = std::search (position + openingLength, end, terminator, terminator + length,
                                        [] (Char a, char b) { return a == (Char) b; });

        if (found == end)
            return false;

        position = found + (std::ptrdiff_t) length;
        return true;
    }

    bool skipChar (Char c) noexcept
    {
        if (position >= end || *position != c)
            return false;

        ++position;
        return true;
    }

    void skipSpaces() noexcept
    {
        while (position < end && isSpace (*position))
            ++position;
    }

    bool skipName() noexcept
    {
        const auto start = position;

        while (position < end && isNameChar (*position))
            ++position;

        return position > start;
    }

    // "&", at least one letter, digit or '#', ";".
    bool skipReference() noexcept
    {
        const auto start = ++position;

        while (position < end && isReferenceChar (*position))
            ++position;

        return position > start && skipChar (';');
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

        return skipChar (quote);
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

            if (skipChar ('>'))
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

            if (! skipChar ('='))
                return false;

            skipSpaces();

            if (position >= end || (*position != '"' && *position != '\'') || ! skipQuotedValue())
                return false;
        }
    }
};

} // namespace

double stateNumber (const juce::String& text)
{
    // The C library's reading in the "C" locale (a host's locale may use a decimal comma): white space
    // and a sign first, then the longest number; an overflow gives an infinity, an underflow 0 or a
    // denormal, all without undefined behaviour.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    if (cLocale == static_cast<locale_t> (nullptr))
        return std::strtod (text.toRawUTF8(), nullptr);

    return strtod_l (text.toRawUTF8(), nullptr, cLocale);
}

int xmlNestingDepth (const juce::String& text)
{
    return XmlScan (decodedCharacters (text)).nestingDepth();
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

    // The parser steps over a malformed UTF-8 sequence by its lead byte alone, which can carry it
    // past the end of the text: only well-formed UTF-8 goes on.
    const auto* bytes = static_cast<const char*> (data) + 8;

    if (! juce::CharPointer_UTF8::isValidString (bytes, count))
        return {};

    const auto text = juce::String::fromUTF8 (bytes, count);
    const auto depth = xmlNestingDepth (text);

    if (depth < 1 || depth > maxStateXmlDepth)
        return {};

    // The outer element only: its attributes are all a state holds.
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement (true);

    if (xml == nullptr || ! xml->hasTagName (stateElementTag))
        return {};

    return xml;
}

} // namespace corvato
