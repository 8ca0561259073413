#include "plugin/StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using corvato::xmlNestingDepth;

TEST (StateBlob, NestingDepthOfStateTexts)
{
    struct Case { const char* text; int depth; };
    const Case cases[] = {
        { "", 0 }, { "plain text", 0 }, { "<a/>", 1 }, { "<a></a>", 1 }, { "<a><b/></a>", 2 },
        { "<a><b><c/></b><d/></a>", 3 }, { "<a x=\"1\" y='2'/>", 1 }, { "<a x = \"1\"\n\ty='2' ></a >", 1 },
        { "<?xml version=\"1.0\"?><a/>", 1 }, { "<!-- <b> --><a/>", 1 }, { "<a><![CDATA[</a>]]></a>", 1 },
        { "<a x=\"/>\"><b/></a>", 2 }, { "<a>&amp;&#10;&#x41;&name;</a>", 1 }, { "<a/><b><c/></b>", 2 },
        // Markup that does not nest, or is looser than the plug-in writes.
        { "<a>", -1 }, { "</a>", -1 }, { "<a></a></a>", -1 }, { "<a", -1 }, { "<a x=\"1>", -1 },
        { "<!DOCTYPE a><a/>", -1 }, { "<!-- x", -1 }, { "<?x", -1 }, { "<![CDATA[ x", -1 }, { "< a/>", -1 },
        { "<a x/>", -1 }, { "<a x=1/>", -1 }, { "<a x=\"1\"y=\"2\"/>", -1 }, { "<a/ >", -1 }, { "<a>&</a>", -1 },
        { "<a>&amp</a>", -1 }, { "<a>&;</a>", -1 }, { "<a x=\"&\"/>", -1 }, { "<a x=\"<\"/>", -1 },
        { "<a><!ELEMENT a></a>", -1 }, { "</ a>", -1 }, { "<a><?pi?>text</a>", -1 }, { "<a/><?pi?>", 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingDepth (juce::String::fromUTF8 (c.text)), c.depth) << c.text;
}

TEST (StateBlob, TheScanReadsCharactersAsTheParserDecodesThem)
{
    // The parser decodes UTF-8 without checking it: the overlong 0xC0 0xBC is a '<' and 0xC0 0xAF a
    // '/' to it, and a stray continuation byte decodes to 0, which ends the text for it.
    struct Case { const char* name; std::vector<char> bytes; int depth; };
    const Case cases[] = {
        { "an overlong '<' opens an element", { '<', 'a', '>', '\xc0', '\xbc', 'b', '>', '<', '/', 'b', '>', '<', '/', 'a', '>' }, 2 },
        { "an overlong '/' closes a tag", { '<', 'a', '>', '<', 'b', '\xc0', '\xaf', '>', '<', '/', 'a', '>' }, 2 },
        { "a stray continuation byte ends the text", { '<', 'a', '/', '>', '\x80', '<', 'b', '>' }, 1 },
        { "a zero byte ends the text", { '<', 'a', '/', '>', '\0', '<', 'b', '>' }, 1 },
        { "letters beyond ASCII in names and values", { '<', '\xc3', '\xa9', ' ', 'x', '=', '"', '\xc3', '\xa9', '"', '/', '>' }, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingDepth (juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size())), c.depth) << c.name;

    // The second case is what the parser sees as well: an element b inside a.
    const std::vector<char> overlong { '<', 'a', '>', '<', 'b', '\xc0', '\xaf', '>', '<', '/', 'a', '>' };
    const auto parsed = juce::parseXML (juce::String::fromUTF8 (overlong.data(), (int) overlong.size()));
    ASSERT_NE (parsed, nullptr);
    ASSERT_NE (parsed->getChildByName ("b"), nullptr);
}

TEST (StateBlob, NumbersAreReadWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto tinyFraction = "0." + std::string (400, '0') + "1";
    struct Case { const char* text; double value; };
    const Case cases[] = {
        { "120.0", 120.0 }, { "0.2199999988079071", 0.2199999988079071 }, { "95.5abc", 95.5 },
        { "  +95", 95.0 }, { "-3e2", -300.0 }, { "1E3", 1000.0 }, { ".5", 0.5 }, { "fast", 0.0 }, { "", 0.0 },
        { "+", 0.0 }, { "++1", 0.0 }, { "inf", inf }, { "-inf", -inf }, { "95,5", 95.0 },
        // Exponents beyond the double range (and beyond an int, in the framework's reading), and a
        // fraction too small without one.
        { "0.219e9999988079071", inf }, { "-1e400", -inf }, { "1e-400", 0.0 }, { "1e-99999999999", 0.0 },
        { tinyFraction.c_str(), 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (corvato::stateNumber (c.text), c.value) << c.text;

    EXPECT_TRUE (std::isnan (corvato::stateNumber ("nan")));
}
