#pragma once

// Reading the plug-in state blob a host hands back: the framework's binary XML ("VC2!", a 32-bit
// little-endian byte count, the UTF-8 XML text, a zero byte) around one "CORVATO_STATE" element
// whose attributes hold the settings. The plug-in writes about 470 bytes: one element without
// children after the XML declaration.
//
// A blob comes from a project file, so it may be anything. Before the framework's XML parser sees a
// byte, the text is bounded in size, checked to be well-formed UTF-8 (the parser can step past the
// end of a malformed one) and its element nesting is measured by a linear scan; a text with a
// document type declaration (whose entities could expand into elements or into megabytes of text)
// is refused. The parser then reads the outer element and its attributes only.
//
// Threads: free functions without state; any thread the host restores state on.

#include <juce_core/juce_core.h>

#include <memory>

namespace corvato
{

// The tag of the state element (the value tree's type).
inline constexpr const char* stateElementTag = "CORVATO_STATE";

// The longest XML text a state may hold, in bytes (bytes after it are never read).
inline constexpr int maxStateXmlBytes = 64 * 1024;

// The longest blob a restore reads: the 8 bytes before the text and the longest text. A state file
// longer than this holds no state the plug-in wrote.
inline constexpr int maxStateBlobBytes = 8 + maxStateXmlBytes;

// The deepest element nesting a state may hold; the state element itself is level 1.
inline constexpr int maxStateXmlDepth = 4;

// The longest render-mode text a restore keeps, in characters. The writer escapes a character in at
// most 10 bytes ("&#1114111;"), so with the other restored values bounded too (the style is one of
// two names, the numbers lie in their ranges) every state the plug-in writes stays far below
// maxStateXmlBytes, and the plug-in never writes a state that it would refuse to read.
inline constexpr int maxRestoredRenderModeLength = 128;

// The deepest element nesting of an XML text, found in one pass over its characters as the parser
// decodes them (up to the first that decodes to 0, where the parser stops too) without building
// anything; 0 for a text without elements. -1 when the markup does not nest (an end tag without its
// start, an element left open, a tag, comment, processing instruction or CDATA section without its
// end), holds a document type declaration or a processing instruction inside an element (on which,
// followed by text, the framework's parser loops for ever), or is looser than the plug-in writes it:
// a start tag
// other than a name followed by name="value" attributes, an end tag other than a name, a '<' inside
// a value, or a '&' that does not begin a reference "&name;" or "&#number;". Quoted values are
// skipped whole, so a "/>" inside one changes nothing.
int xmlNestingDepth (const juce::String& text);

// The state element of a blob with its attributes (its children are not parsed), or null when the
// blob is not one of our states: null data, fewer than 9 bytes, another magic, a count of 0 or below
// or past the end of the data, a text longer than maxStateXmlBytes or not in well-formed UTF-8,
// markup that does not nest or nests deeper than maxStateXmlDepth, text that does not parse, or
// another root tag.
std::unique_ptr<juce::XmlElement> readStateElement (const void* data, int sizeInBytes);

// The number an attribute text begins with, after white space and a sign, read with a '.' for the
// decimal point whatever the locale: a fraction and an exponent, "nan" and "inf" included; 0 when it
// begins with none. A value beyond the double range gives an infinity, one too small 0 (or a
// denormal). (The framework's own reading overflows an int on an exponent of ten digits.)
double stateNumber (const juce::String& text);

} // namespace corvato
