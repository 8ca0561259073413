#include "plugin/StateBlob.h"

#include <gtest/gtest.h>

#include <cstring>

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
        { "<a><!ELEMENT a></a>", -1 }, { "</ a>", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingDepth (c.text, std::strlen (c.text)), c.depth) << c.text;

    // The scan stops at a zero byte, as the parser does, and at the given length.
    const char withZero[] = "<a/>\0<b>";
    EXPECT_EQ (xmlNestingDepth (withZero, sizeof (withZero) - 1), 1);
    EXPECT_EQ (xmlNestingDepth ("<a/><b>", 4), 1);
    EXPECT_EQ (xmlNestingDepth (nullptr, 4), -1);
}
