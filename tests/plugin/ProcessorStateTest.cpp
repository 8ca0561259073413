/*
 * Tests how the processor saves and restores its state, and how the Standalone loads a state file.
 * A saved state is a blob: "VC2!", a little-endian byte count, single-line XML text, then a zero
 * byte. Most tests build a blob, apply it with restore() and compare the settings and the count of
 * change messages with the expected values. Each restore or load starts from customisedInstance(),
 * so a value that is kept can be told apart from a default and from the instance's previous value.
 * SettingsWatchingState records the processor's state at each settings change, which lets the last
 * tests check that the chosen path is stored before the file is loaded.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "plugin/StateFile.h"
#include "tests/plugin/AnotherInstanceOpen.h"
#include "tests/plugin/MidiTestFiles.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace corvato;
using cantivo_test::ChangeCounter;
using cantivo_test::pumpMessages;

namespace
{

// Returns exactly the bytes the processor writes for the host. Tests compare these blobs byte for
// byte, so any change to the writer's attribute order or formatting shows up here.
juce::MemoryBlock saveState (CorvatoAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A state blob around the given XML element text.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The text is parsed and then written back by the framework, so the blob holds the framework's
    // formatting, not the exact input text. rawBlob is the way to set exact bytes.
    auto xml = juce::parseXML (xmlText);
    // A typo in a test's XML is reported here with the text attached. The function then returns an
    // empty block, and a restore refuses that block.
    EXPECT_NE (xml, nullptr) << xmlText;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Applies a blob and reports the settings and the number of change messages it caused.
struct Restored
{
    HarmonySettings settings;
    juce::String status;
    int changes = 0;
};

// Each call takes its own listener, so only the change messages caused by this one
// setStateInformation call are counted. The raw pointer and size let tests pass null data or a
// blob that has been cut short.
Restored restore (CorvatoAudioProcessor& p, const void* data, int size)
{
    ChangeCounter counter;
    p.addChangeListener (&counter);
    p.setStateInformation (data, size);
    // Change messages are delivered asynchronously. Without pumping, the counter would read 0 even
    // after a restore that succeeded.
    pumpMessages();
    p.removeChangeListener (&counter);
    // The snapshot is read after the listener is removed, so it shows the settings once the
    // restore has finished.
    const auto snap = p.getUiSnapshot();
    return { snap.settings, snap.statusText, counter.count };
}

Restored restore (CorvatoAudioProcessor& p, const juce::MemoryBlock& blob)
{
    return restore (p, blob.getData(), (int) blob.getSize());
}

// An instance whose settings differ from a new one's in every value a state brings back.
std::unique_ptr<CorvatoAudioProcessor> customisedInstance()
{
    // The three values set here differ from a new instance's values. A restore that keeps them,
    // resets them to the default, or takes them from the blob can therefore be told apart.
    auto p = std::make_unique<CorvatoAudioProcessor>();
    auto s = p->getUiSnapshot().settings;
    s.style = "Pop";
    s.manualBpm = 100.0;
    s.pianoReverbMix = 0.75f;
    p->updateSettings (s);
    // Pumping here delivers the change message from updateSettings now, so a later restore() does
    // not count it as its own.
    pumpMessages();
    return p;
}

// A blob around the XML text exactly as given: "VC2!", the byte count, the text, a zero byte.
juce::MemoryBlock rawBlob (const std::string& xmlText)
{
    // The count covers only the text. For example, a 10-byte text gives a blob of 4 + 4 + 10 + 1 =
    // 19 bytes. Test NewInstanceBlobLayoutAndProperties checks the same layout in the processor's
    // own output.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // OutputStream::writeInt writes little-endian, which matches how the layout test reads the
    // count with ByteOrder::littleEndianInt.
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& text, int times)
{
    std::string out;
    // Reserves the full length up front, because tests repeat short pieces millions of times (2 *
    // 1024 * 1024 references of five bytes each make 10 MB).
    out.reserve (text.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Tests put this declaration before the hand-written state texts, so they start the same way as
// what the writer produces.
const std::string xmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The state of a new instance as version 0.1.0 writes it, byte for byte.
const std::string newInstanceStateText = xmlDeclaration
    + R"( <CORVATO_STATE mode="AccoMontage2" style="Epic / Trailer" complexity="Medium" harmonicRhythm="Auto" )"
      R"(outputPattern="Pad chords" manualBpm="120.0" includeGeneratedChords="1" includeBass="1" )"
      R"(separateTracks="1" humanizeVelocity="1" accoRenderMode="Chord only" structuredRenderMode="Chord only" )"
      R"x(accoSegmentationPreset="Auto (Repeat-aware)" accoOutputStyle="Auto map" accoVariantCount="4" )x"
      R"(pianoReverbMix="0.2199999988079071"/>)";

// The fields are compared one at a time, so a failure names the field that differs. The list
// includes captureArmed, which a restore always clears (see RestoreDisarmsCaptureInTheSettings).
void expectSameSettings (const HarmonySettings& a, const HarmonySettings& b)
{
    EXPECT_EQ (a.mode, b.mode);
    EXPECT_EQ (a.style, b.style);
    EXPECT_EQ (a.complexity, b.complexity);
    EXPECT_EQ (a.outputPattern, b.outputPattern);
    EXPECT_EQ (a.harmonicRhythm, b.harmonicRhythm);
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.manualBpm, b.manualBpm);
    EXPECT_EQ (a.includeMelody, b.includeMelody);
    EXPECT_EQ (a.includeGeneratedChords, b.includeGeneratedChords);
    EXPECT_EQ (a.includeBass, b.includeBass);
    EXPECT_EQ (a.separateTracks, b.separateTracks);
    EXPECT_EQ (a.humanizeTimingMs, b.humanizeTimingMs);
    EXPECT_EQ (a.humanizeVelocityRange, b.humanizeVelocityRange);
    EXPECT_EQ (a.humanizeVelocity, b.humanizeVelocity);
    EXPECT_EQ (a.strumMs, b.strumMs);
    EXPECT_EQ (a.accoSegmentationPreset, b.accoSegmentationPreset);
    EXPECT_EQ (a.accoOutputStyle, b.accoOutputStyle);
    EXPECT_EQ (a.accoRenderMode, b.accoRenderMode);
    EXPECT_EQ (a.accoVariantCount, b.accoVariantCount);
    EXPECT_EQ (a.structuredRenderMode, b.structuredRenderMode);
    EXPECT_EQ (a.pianoReverbMix, b.pianoReverbMix);
    EXPECT_EQ (a.captureArmed, b.captureArmed);
}

} // namespace

TEST (ProcessorState, NewInstanceBlobLayoutAndProperties)
{
    CorvatoAudioProcessor p;
    const auto blob = saveState (p);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    // 9 is the fixed framing: 4 bytes of magic, 4 of count and the final zero byte. Anything
    // larger holds text.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The count equals the blob size minus the 9 framing bytes, so it excludes the trailing zero
    // byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The text lies between the 8-byte header and the final zero byte.
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The writer uses single-line formatting, so the whole state is one line after the
    // declaration.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CORVATO_STATE");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    // The attributes are checked in order by index, so reordering them in the writer fails this
    // test even when the values are unchanged. pianoReverbMix has no text here because its float
    // value is written through a double. It is checked numerically below.
    const std::pair<const char*, const char*> expected[] = {
        { "mode", "AccoMontage2" }, { "style", "Epic / Trailer" }, { "complexity", "Medium" },
        { "harmonicRhythm", "Auto" }, { "outputPattern", "Pad chords" }, { "manualBpm", "120.0" },
        { "includeGeneratedChords", "1" }, { "includeBass", "1" }, { "separateTracks", "1" },
        { "humanizeVelocity", "1" }, { "accoRenderMode", "Chord only" },
        { "structuredRenderMode", "Chord only" }, { "accoSegmentationPreset", "Auto (Repeat-aware)" },
        { "accoOutputStyle", "Auto map" }, { "accoVariantCount", "4" }, { "pianoReverbMix", nullptr } };

    ASSERT_EQ (xml->getNumAttributes(), (int) std::size (expected));
    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), expected[i].first);
        if (expected[i].second != nullptr)
        {
            EXPECT_EQ (xml->getAttributeValue (i), expected[i].second) << expected[i].first;
        }
    }
    // 0.22f widened to double is the exact value written, so the comparison is exact and no
    // tolerance is needed.
    EXPECT_EQ (xml->getDoubleAttribute ("pianoReverbMix"), (double) 0.22f);
}

TEST (ProcessorState, RoundTripIntoASecondInstanceGivesTheSameBytes)
{
    auto a = customisedInstance();
    const auto blob = saveState (*a);

    CorvatoAudioProcessor b;
    const auto restored = restore (b, blob);
    // One restore gives exactly one change message, however many fields it sets.
    EXPECT_EQ (restored.changes, 1);
    EXPECT_EQ (restored.status, "");
    expectSameSettings (restored.settings, a->getUiSnapshot().settings);
    // Writing the restored settings gives back the same bytes. This shows the restore dropped
    // nothing that the writer emits.
    EXPECT_EQ (saveState (b), blob);

    CorvatoAudioProcessor fresh, other;
    // Two new instances write identical bytes, so the writer's output does not depend on anything
    // that varies between instances.
    EXPECT_EQ (saveState (fresh), saveState (other));
}

TEST (ProcessorState, RestoreRules)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // Each case pairs the attribute text with the values expected for style, tempo, render mode
    // and reverb mix after the restore.
    struct Case
    {
        const char* attributes;
        const char* style;
        double bpm;
        const char* renderMode;
        float mix;
    };

    // The instance starts at style Pop, 100 bpm, mix 0.75, render mode "Chord only".
    const Case cases[] = {
        { R"(style="Pop")", "Pop", 100.0, "Chord only", 0.75f },
        { R"(style="pop")", "Epic / Trailer", 100.0, "Chord only", 0.75f },
        { "", "Epic / Trailer", 100.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="95.5")", "Pop", 95.5, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="20")", "Pop", 20.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="400")", "Pop", 400.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="19.9")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="400.5")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="nan")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="inf")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="-inf")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="fast")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm=" +95")", "Pop", 95.0, "Chord only", 0.75f },
        { R"(style="Pop" manualBpm="9.5e9999988079071")", "Pop", 120.0, "Chord only", 0.75f },
        { R"(style="Pop" pianoReverbMix="0.219e9999988079071")", "Pop", 100.0, "Chord only", 0.22f },
        { R"(style="Pop" pianoReverbMix="5e-99999999999")", "Pop", 100.0, "Chord only", 0.0f },
        { R"(style="Pop" pianoReverbMix="0.5")", "Pop", 100.0, "Chord only", 0.5f },
        { R"(style="Pop" pianoReverbMix="0")", "Pop", 100.0, "Chord only", 0.0f },
        { R"(style="Pop" pianoReverbMix="1")", "Pop", 100.0, "Chord only", 1.0f },
        { R"(style="Pop" pianoReverbMix="1.5")", "Pop", 100.0, "Chord only", 0.22f },
        { R"(style="Pop" pianoReverbMix="-0.1")", "Pop", 100.0, "Chord only", 0.22f },
        { R"(style="Pop" pianoReverbMix="nan")", "Pop", 100.0, "Chord only", 0.22f },
        { R"(style="Pop" pianoReverbMix="inf")", "Pop", 100.0, "Chord only", 0.22f },
        { R"(style="Pop" accoRenderMode="  textured ACCOMPANIMENT ")", "Pop", 100.0, "Chord only", 0.75f },
        { R"(style="Pop" accoRenderMode="Textured accompaniment")", "Pop", 100.0, "Chord only", 0.75f },
        { R"(style="Pop" accoRenderMode="Arpeggiated strings")", "Pop", 100.0, "Arpeggiated strings", 0.75f },
        { R"(style="Pop" mode="OpenAI" outputPattern="Arpeggio" accoVariantCount="2" complexity="Rich" )"
          R"(harmonicRhythm="2 chords / bar" includeBass="0" accoOutputStyle="x" strumMs="40")",
          "Pop", 100.0, "Chord only", 0.75f },
    };

    // The block of fixed expectations after the case-specific checks holds for every case.
    // Attributes such as mode, complexity, outputPattern or strumMs in the last case therefore
    // leave those fields at the same values as in every other case.
    for (const auto& c : cases)
    {
        auto p = customisedInstance();
        // A fresh customised instance for each case keeps one case's result from carrying into the
        // next.
        const auto restored = restore (*p, blobOf (juce::String ("<CORVATO_STATE ") + c.attributes + "/>"));
        const auto& s = restored.settings;
        SCOPED_TRACE (c.attributes);

        EXPECT_EQ (restored.changes, 1);
        EXPECT_EQ (restored.status, "");
        // Style is case-sensitive: "pop" gives "Epic / Trailer", and so does a missing style
        // attribute. Unlike tempo and mix, style never keeps the instance's previous value.
        EXPECT_EQ (s.style, c.style);
        // From the table: a tempo from 20 to 400 inclusive is kept, and " +95" reads as 95. A
        // value outside that range, not finite, not a number, or overflowing like
        // "9.5e9999988079071" gives 120. A missing attribute leaves the instance's 100.
        EXPECT_EQ (s.manualBpm, c.bpm);
        // In the table, both spellings of "textured accompaniment" give "Chord only", while
        // "Arpeggiated strings" is kept as written.
        EXPECT_EQ (s.accoRenderMode, c.renderMode);
        // A mix from 0 to 1 is kept. "5e-99999999999" underflows to 0 and is kept. Values outside
        // the range, not finite, or overflowing give 0.22. A missing attribute leaves 0.75.
        EXPECT_EQ (s.pianoReverbMix, c.mix);

        EXPECT_EQ (s.mode, 1);
        EXPECT_EQ (s.complexity, 1);
        EXPECT_EQ (s.outputPattern, 3);
        EXPECT_EQ (s.harmonicRhythm, 0);
        EXPECT_EQ (s.accoVariantCount, 4);
        EXPECT_TRUE (s.includeBass && s.includeGeneratedChords && s.separateTracks && s.humanizeVelocity);
        EXPECT_EQ (s.accoOutputStyle, "Auto map");
        EXPECT_EQ (s.structuredRenderMode, "Chord only");
        EXPECT_EQ (s.strumMs, 0);
        EXPECT_FALSE (s.captureArmed);
    }
}

TEST (ProcessorState, RestoreDisarmsCaptureInTheSettings)
{
    CorvatoAudioProcessor p;
    auto s = p.getUiSnapshot().settings;
    s.captureArmed = true;
    p.updateSettings (s);
    // Even when the instance restores its own blob, written while armed, the restored settings
    // come back disarmed.
    EXPECT_FALSE (restore (p, saveState (p)).settings.captureArmed);
}

TEST (ProcessorState, BlobsThatAreNotAStateChangeNothing)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // The control blob. Each case below changes one thing about it, and the last line checks that
    // the unchanged blob does restore.
    const auto good = blobOf (R"(<CORVATO_STATE style="Epic / Trailer" manualBpm="90"/>)");
    const auto withCount = [&] (juce::int32 count)
    {
        auto b = good;
        // The count is stored little-endian on any host, so the bytes written match what the
        // reader expects.
        count = (juce::int32) juce::ByteOrder::swapIfBigEndian ((juce::uint32) count);
        std::memcpy (static_cast<char*> (b.getData()) + 4, &count, 4);
        return b;
    };
    const auto withByte = [&] (size_t index, char value)
    {
        auto b = good;
        static_cast<char*> (b.getData())[index] = value;
        return b;
    };
    auto truncated = good;
    // Removing the last 20 bytes leaves the count in place but larger than the text that remains.
    truncated.setSize (good.getSize() - 20);

    struct Case { const char* name; juce::MemoryBlock blob; };
    // Case notes: "eight bytes" keeps only the header. Byte 9 is the '?' in "<?xml", so "not XML"
    // makes the text begin with "<#xml". "count past the end" claims the whole blob's size as
    // text.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "other magic", withByte (0, 'X') },
        { "count 0", withCount (0) },
        { "negative count", withCount (-5) },
        { "count past the end", withCount ((juce::int32) good.getSize()) },
        { "truncated", truncated },
        { "not XML", withByte (9, '#') },
        { "other root tag", blobOf (R"(<OTHER_STATE style="Epic / Trailer" manualBpm="90"/>)") },
    };

    for (const auto& c : cases)
    {
        auto p = customisedInstance();
        const auto before = p->getUiSnapshot();
        const auto restored = restore (*p, c.blob.getData(), (int) c.blob.getSize());

        SCOPED_TRACE (c.name);
        // A refused blob sends no change message and leaves the status text and all settings as
        // they were.
        EXPECT_EQ (restored.changes, 0);
        EXPECT_EQ (restored.status, before.statusText);
        expectSameSettings (restored.settings, before.settings);
    }

    auto p = customisedInstance();
    const auto before = p->getUiSnapshot();
    // A null pointer with a nonzero size is also refused without a change.
    EXPECT_EQ (restore (*p, nullptr, 100).changes, 0);
    expectSameSettings (p->getUiSnapshot().settings, before.settings);

    // The unmodified blob is accepted, so the cases above fail for the reason they name.
    EXPECT_EQ (restore (*p, good).settings.manualBpm, 90.0);
}

TEST (ProcessorState, EveryStateThePlugInWritesRestores)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // The bytes a new instance writes are those version 0.1.0 wrote, and they restore.
    {
        CorvatoAudioProcessor fresh;
        const auto written = saveState (fresh);
        // If the bytes differ, the text written is printed, so the difference can be read.
        EXPECT_EQ (written, rawBlob (newInstanceStateText))
            << juce::String::fromUTF8 (static_cast<const char*> (written.getData()) + 8, (int) written.getSize() - 9);

        auto p = customisedInstance();
        const auto restored = restore (*p, rawBlob (newInstanceStateText));
        EXPECT_EQ (restored.changes, 1);
        // After restoring a new instance's bytes into a customised one, all its settings equal a
        // new instance's settings.
        expectSameSettings (restored.settings, fresh.getUiSnapshot().settings);
    }

    // A render-mode text with every character the writer escapes (one beyond ASCII and a line break
    // among them) comes in, goes out and comes back unchanged.
    const juce::String oddMode = juce::String::fromUTF8 ("Pads & \"strings\" <soft> \xc3\xa9t\xc3\xa9\nend 'x'");
    // The same text as oddMode in escaped form: &#233; stands for é and &#10; for the line break.
    const auto oddBlob = rawBlob (xmlDeclaration + "<CORVATO_STATE style=\"Pop\" accoRenderMode=\"Pads &amp; "
                                  "&quot;strings&quot; &lt;soft&gt; &#233;t&#233;&#10;end 'x'\"/>");
    auto a = customisedInstance();
    EXPECT_EQ (restore (*a, oddBlob).settings.accoRenderMode, oddMode);

    const auto blob = saveState (*a);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    // The escaping is checked in the written text, not only through a round trip, because a writer
    // that used raw characters would still round-trip.
    EXPECT_TRUE (text.contains ("&amp;") && text.contains ("&#10;")) << text;

    CorvatoAudioProcessor b;
    const auto restored = restore (b, blob);
    EXPECT_EQ (restored.changes, 1);
    EXPECT_EQ (restored.settings.accoRenderMode, oddMode);
    EXPECT_EQ (restored.settings.style, "Pop");
    EXPECT_EQ (restored.settings.manualBpm, 100.0);
    EXPECT_EQ (restored.settings.pianoReverbMix, 0.75f);
}

TEST (ProcessorState, WhatARestoreKeepsIsWrittenAsAStateThatReadsBack)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // The writer escapes '>' to four bytes and a line break to five: a render mode of 60,000 of them
    // fits the read limit as it comes in, but would not once written. Such texts, and texts holding
    // control characters, restore the default; what is kept always comes back.
    const auto maxLength = corvato::maxRestoredRenderModeLength;
    // Four UTF-8 bytes come in. The writer emits ten bytes, so this character grows the most when
    // written.
    const std::string widest = "\xf4\x8f\xbf\xbf";   // U+10FFFF, written as "&#1114111;"

    struct Case { const char* name; std::string attribute; juce::String kept; };
    // Each case gives the attribute's raw text and the render mode expected to be kept. "Chord
    // only" is the default, used when the text is refused.
    const Case cases[] = {
        { "60,000 '>'", std::string (60000, '>'), "Chord only" },
        { "60,000 line breaks", std::string (60000, '\n'), "Chord only" },
        { "the longest text kept", std::string ((size_t) maxLength, 'x'), juce::String::repeatedString ("x", maxLength) },
        { "one character longer", std::string ((size_t) maxLength + 1, 'x'), "Chord only" },
        { "the longest text of the widest characters", repeated (widest, maxLength),
          juce::String::repeatedString (juce::String::charToString (0x10ffff), maxLength) },
        { "a control character", "Chord&#1;only", "Chord only" },
        { "a delete character", "Chord&#127;only", "Chord only" },
        { "tabs and line breaks", "Pads&#9;soft&#10;&#13;", "Pads\tsoft\n\r" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto blob = rawBlob (xmlDeclaration + "<CORVATO_STATE style=\"Pop\" manualBpm=\"95\" accoRenderMode=\""
                                   + c.attribute + "\"/>");
        // Every input fits the read limit, so a fallback to "Chord only" comes from the
        // render-mode rules, not from the size check.
        ASSERT_LE (blob.getSize() - 9, (size_t) corvato::maxStateXmlBytes);

        auto a = customisedInstance();
        const auto first = restore (*a, blob);
        EXPECT_EQ (first.changes, 1);
        EXPECT_EQ (first.settings.accoRenderMode, c.kept);

        const auto written = saveState (*a);
        // What the instance keeps must still fit the read limit once it is escaped. Otherwise the
        // second restore below would refuse it.
        EXPECT_LE (written.getSize() - 9, (size_t) corvato::maxStateXmlBytes);

        CorvatoAudioProcessor b;
        const auto second = restore (b, written);
        EXPECT_EQ (second.changes, 1);
        EXPECT_EQ (second.settings.style, "Pop");
        EXPECT_EQ (second.settings.manualBpm, 95.0);
        EXPECT_EQ (second.settings.pianoReverbMix, 0.75f);
        // From the table: maxLength characters are kept and one more gives the default. Control
        // characters and delete give the default, while tab, line feed and carriage return are
        // kept.
        EXPECT_EQ (second.settings.accoRenderMode, c.kept);
        // The second instance writes the same bytes, so what was kept survives a full write, read
        // and write cycle.
        EXPECT_EQ (saveState (b), written);
    }
}

TEST (ProcessorState, HostileBlobsAreRefusedBeforeTheParserSeesThem)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // Each level adds an element "<n>" (3 bytes) and its end tag (4 bytes). 9,000 levels take
    // 63,000 bytes, still under the 64 KB size limit, so that case is refused for its depth alone.
    const auto open = [] (int levels) { return repeated ("<n>", levels); };
    const auto close = [] (int levels) { return repeated ("</n>", levels); };
    const auto state = [] (const std::string& attributes, const std::string& content = {})
    {
        const auto tag = "<CORVATO_STATE style=\"Pop\" manualBpm=\"95\"" + attributes;
        return xmlDeclaration + (content.empty() ? tag + "/>" : tag + ">" + content + "</CORVATO_STATE>");
    };
    // The state padded with an ignored attribute to exactly `bytes` bytes of text.
    const auto stateOfSize = [&] (size_t bytes)
    {
        // Measures the state with an empty pad value. Padding with the difference then makes the
        // text exactly `bytes` long.
        const auto bare = state (" pad=\"\"");
        return state (" pad=\"" + std::string (bytes - bare.size(), 'x') + "\"");
    };

    struct Case { const char* name; std::string text; bool restores; };
    // The expected outcomes show the accepted limits: at most four levels of nesting counting the
    // state element, and text of at most 64 KB. These limits apply to the raw text, before
    // character references are expanded.
    const Case cases[] = {
        { "the plain state", state (""), true },
        // Nesting: the state element is level 1.
        { "four levels", state ("", open (3) + close (3)), true },
        { "five levels", state ("", open (4) + close (4)), false },
        { "9,000 levels in 63 KB", state ("", open (9000) + close (9000)), false },
        { "30,000 levels in 210 KB", state ("", open (30000) + close (30000)), false },
        { "siblings do not add up", state ("", repeated ("<n/>", 100) + open (2) + close (2)), true },
        // Size: the text, not the data after it.
        { "64 KB of text", stateOfSize (64 * 1024), true },
        { "64 KB and one byte", stateOfSize (64 * 1024 + 1), false },
        { "10 MB of character references", state (" pad=\"" + repeated ("&#65;", 2 * 1024 * 1024) + "\""), false },
        { "60 KB of character references", state (" pad=\"" + repeated ("&#65;", 12 * 1024) + "\""), true },
        // Markup the state never holds, or that does not nest.
        { "a document type with an entity",
          xmlDeclaration + "<!DOCTYPE s [<!ENTITY e \"<n><n><n><n><n>\">]>" + state ("", "&e;"), false },
        { "a reference that does not end", state (" pad=\"&amp\""), false },
        { "a reference to a name with a tag", state ("", "&<n><n>;"), false },
        { "a '<' inside a value", state (" pad=\"<n>\""), false },
        { "an element left open", xmlDeclaration + "<CORVATO_STATE style=\"Pop\">" + open (2), false },
        { "an end tag too many", state ("", "</n>"), false },
        { "an unterminated comment", state ("") + "<!-- ", false },
        { "an unterminated tag", xmlDeclaration + "<CORVATO_STATE style=\"Pop\"", false },
        { "a value without quotes", xmlDeclaration + "<CORVATO_STATE style=Pop/>", false },
        // Malformed UTF-8: the parser steps over a lead byte's continuation bytes without looking, so
        // from the first 0xC1 it misses the declaration's end and from the last it steps past the text.
        { "a malformed sequence at the end", "<?xml version=\"1.0\"\xc1?>" + state ("") + "\xc1", false },
        { "a lone continuation byte", state (" pad=\"\x80\""), false },
        { "letters beyond ASCII", state (" pad=\"\xc3\xa9\xe2\x82\xac\"", "\xf0\x9f\x8e\xb9"), true },
        // What the scan passes over.
        { "'/>' and '>' inside values", state (" a=\"/>\" b='>' c=\"'\""), true },
        { "comments and CDATA", state ("", "<!-- <n><n><n><n><n> --><![CDATA[<n><n><n><n>]]>"), true },
        { "an instruction before the state", xmlDeclaration + "<?pi <n>?>" + state (""), true },
        // The framework's parser, reading the whole text, would loop for ever on this one.
        { "an instruction followed by text inside the state", state ("", "<?pi?>text"), false },
        { "references in values", state (" a=\"&lt;&#60;&#x3C;&quot;&unknown;\""), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = customisedInstance();
        const auto before = p->getUiSnapshot();
        const auto restored = restore (*p, rawBlob (c.text));

        // An accepted text sets the tempo to 95 with one change message. A refused one leaves the
        // tempo at 100 and sends none. Style is "Pop" either way, because the customised instance
        // already holds it.
        EXPECT_EQ (restored.changes, c.restores ? 1 : 0);
        EXPECT_EQ (restored.settings.manualBpm, c.restores ? 95.0 : before.settings.manualBpm);
        EXPECT_EQ (restored.settings.style, "Pop");
    }
}

//==================================================================================================
// State files the user chooses (the Standalone's "Load a saved state..."): what its "Save current
// state..." writes, the state's bytes as they are, loads back; anything else is refused at once with
// its text and leaves the instance as it was.

TEST (ProcessorState, AStateFileOfTheStandaloneLoadsBack)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // The render mode as the state text holds it, and as the instance keeps it.
    const auto maxLength = corvato::maxRestoredRenderModeLength;
    struct Case { const char* name; std::string attribute; juce::String renderMode; };
    const Case cases[] = {
        { "a customised instance", "Chord only", "Chord only" },
        { "the longest render mode of the widest characters", repeated ("&#1114111;", maxLength),
          juce::String::repeatedString (juce::String::charToString (0x10ffff), maxLength) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto a = customisedInstance();
        // The restore is not checked here. The assert below confirms the render mode that instance
        // `a` holds before its state is written to the file.
        restore (*a, rawBlob (xmlDeclaration + "<CORVATO_STATE style=\"Pop\" accoRenderMode=\"" + c.attribute + "\"/>"));
        ASSERT_EQ (a->getUiSnapshot().settings.accoRenderMode, c.renderMode);
        const auto written = saveState (*a);

        const juce::TemporaryFile file (".state");
        // The file holds the blob's exact bytes with no extra framing, as "Save current state..."
        // writes them.
        ASSERT_TRUE (file.getFile().replaceWithData (written.getData(), written.getSize()));

        CorvatoAudioProcessor b;
        const auto loaded = loadStateFile (b, file.getFile());
        EXPECT_TRUE (loaded.ok);
        EXPECT_EQ (loaded.error, "");
        EXPECT_EQ (b.getUiSnapshot().settings.accoRenderMode, c.renderMode);
        EXPECT_EQ (b.getUiSnapshot().settings.style, "Pop");
        // Loading from the file gives the same bytes as the blob that was saved, even for the
        // render mode that is longest once escaped.
        EXPECT_EQ (saveState (b), written);
    }
}

TEST (ProcessorState, AStateFileIsReadOnlyWhenItIsARegularFileNoLongerThanAState)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("cantivo-state-files-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());

    // Opening a named pipe for reading blocks until a writer appears. The pipe and the link to it
    // check that the load rejects them without opening them.
    const cantivo_test::NamedPipe pipe;
    ASSERT_TRUE (pipe.made);
    const auto linkToPipe = folder.getChildFile ("link-to-pipe.state");
    ASSERT_TRUE (pipe.file.createSymbolicLink (linkToPipe, false));

    // A file of the given bytes in the folder.
    const auto fileOf = [&] (const char* name, const std::string& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };
    const auto bytesOf = [] (const juce::MemoryBlock& blob)
    {
        return std::string (static_cast<const char*> (blob.getData()), blob.getSize());
    };

    // A state of exactly the longest blob a restore reads: its text fills the limit with the zero
    // byte after it.
    const auto bare = xmlDeclaration + "<CORVATO_STATE style=\"Pop\" manualBpm=\"95\" pad=\"\"/>";
    const auto padding = (size_t) corvato::maxStateXmlBytes - 1 - bare.size();
    const auto longest = bytesOf (rawBlob (xmlDeclaration + "<CORVATO_STATE style=\"Pop\" manualBpm=\"95\" pad=\""
                                           + std::string (padding, 'x') + "\"/>"));
    // The blob built for `longest` is exactly the largest size a load accepts. One more byte is
    // refused as too large.
    ASSERT_EQ (longest.size(), (size_t) corvato::maxStateBlobBytes);

    // A sparse file of 2 GB: no disk space, and nothing may read it.
    const auto huge = folder.getChildFile ("huge.state");
    ASSERT_TRUE (huge.create());
    // truncate extends the file without writing data. The case shows the size check comes before
    // any read.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 2 * 1024 * 1024 * 1024), 0);

    const juce::String notRegular = corvato::stateFileNotRegularText;
    const juce::String invalid = corvato::stateFileInvalidText;

    struct Case { const char* name; juce::File file; juce::String error; };   // error empty: loads
    // The error texts follow the order the file is checked in: missing file, not a regular file
    // (including /dev/zero and a link to a pipe), too large, then contents that are not a state.
    const Case cases[] = {
        { "no file chosen", juce::File(), corvato::stateFileMissingText },
        { "a missing file", folder.getChildFile ("missing.state"), corvato::stateFileMissingText },
        { "a folder", folder, notRegular },
        { "a named pipe", pipe.file, notRegular },
        { "a link to a named pipe", linkToPipe, notRegular },
        { "/dev/zero", juce::File ("/dev/zero"), notRegular },
        { "2 GB", huge, corvato::stateFileTooLargeText() },
        { "the longest state and one byte", fileOf ("longer.state", longest + '\0'), corvato::stateFileTooLargeText() },
        { "an empty file", fileOf ("empty.state", {}), invalid },
        { "a MIDI file", fileOf ("melody.state", std::string ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14)), invalid },
        { "another plug-in's state", fileOf ("other.state", bytesOf (blobOf ("<OTHER_STATE style=\"Pop\"/>"))), invalid },
        { "the longest state", fileOf ("longest.state", longest), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = customisedInstance();
        ChangeCounter changes;
        p->addChangeListener (&changes);
        const auto loaded = loadStateFile (*p, c.file);
        pumpMessages();
        p->removeChangeListener (&changes);

        EXPECT_EQ (loaded.ok, c.error.isEmpty());
        EXPECT_EQ (loaded.error, c.error);
        // One change message on success and none on refusal, as with restore(). The refused cases
        // keep the customised tempo of 100.
        EXPECT_EQ (changes.count, c.error.isEmpty() ? 1 : 0);
        EXPECT_EQ (p->getUiSnapshot().settings.manualBpm, c.error.isEmpty() ? 95.0 : 100.0);
    }

    EXPECT_FALSE (pipe.readerWasReleased()) << "the load opened the pipe and waited for a writer";
    // The message gives the limit in bytes, so it must stay the same as the blob-size limit the
    // load enforces.
    EXPECT_EQ (corvato::stateFileTooLargeText(), "The file is too large to be a saved state (the limit is 65544 bytes).");
    linkToPipe.deleteFile();
    folder.deleteRecursively();
}

//==================================================================================================
// The file the Standalone's "Load a saved state..." dialog picked: remembered in the window's
// settings as the framework does, before the load, then loaded; a refusal comes back as the box the
// window shows.

namespace
{

// Settings that keep the processor's state as it was at each change made to them.
class SettingsWatchingState final : public juce::PropertySet
{
public:
    // Holds a reference to the processor, which must outlive these settings. Each recorded state
    // is taken while the setting is being changed.
    explicit SettingsWatchingState (CorvatoAudioProcessor& p) : processor (p) {}

    std::vector<juce::MemoryBlock> statesAtChanges;

private:
    // Called by PropertySet after each setValue. It records the state at that moment, so a test
    // can tell whether a load happened before or after the path was stored.
    void propertyChanged() override { statesAtChanges.push_back (saveState (processor)); }

    CorvatoAudioProcessor& processor;
};

// A made-up earlier choice. Tests compare against it to see whether the stored path was replaced
// or left alone.
const juce::String earlierStateFile = "/earlier/choice.state";

} // namespace

TEST (ProcessorState, AChosenFileThatIsRefusedIsRememberedAndLeavesTheStateAsItWas)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("cantivo-chosen-state-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile ("notes.state");
    ASSERT_TRUE (text.replaceWithText ("not a state"));

    struct Case { const char* name; juce::File file; juce::String error; };
    const Case cases[] = {
        { "a file that holds no state", text, corvato::stateFileInvalidText },
        { "a folder", folder, corvato::stateFileNotRegularText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = customisedInstance();
        const auto before = saveState (*p);
        SettingsWatchingState settings (*p);
        settings.setValue ("lastStateFile", earlierStateFile);
        // Only changes made by loadChosenStateFile remain in the record, not the setup's own
        // setValue.
        settings.statesAtChanges.clear();

        const auto box = loadChosenStateFile (p.get(), &settings, c.file);
        pumpMessages();

        // A refusal returns a box for the window to show, with the same error text that
        // loadStateFile gives.
        ASSERT_TRUE (box.has_value());
        EXPECT_EQ (box->title, "Error whilst loading");
        EXPECT_EQ (box->text, c.error);
        EXPECT_EQ (saveState (*p), before);
        EXPECT_EQ (settings.getValue ("lastStateFile"), c.file.getFullPathName());
        // The path is stored even when the file is refused, and this happens exactly once, as a
        // single settings change.
        EXPECT_EQ (settings.statesAtChanges.size(), 1u);
    }

    folder.deleteRecursively();
}

TEST (ProcessorState, AChosenStateFileIsRememberedFirstThenLoaded)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples
    const auto written = saveState (*customisedInstance());
    const juce::TemporaryFile file (".state");
    ASSERT_TRUE (file.getFile().replaceWithData (written.getData(), written.getSize()));

    // Settings may be null, as the framework allows. The load must still happen, and only the step
    // that stores the path is skipped.
    for (const bool withSettings : { true, false })
    {
        SCOPED_TRACE (withSettings ? "with settings" : "without settings (the framework allows none)");
        CorvatoAudioProcessor p;
        const auto before = saveState (p);
        // The new instance must differ from the file, or the check after the load could pass
        // without anything being loaded.
        ASSERT_NE (before, written);
        SettingsWatchingState settings (p);

        const auto box = loadChosenStateFile (&p, withSettings ? &settings : nullptr, file.getFile());
        pumpMessages();

        EXPECT_FALSE (box.has_value());
        EXPECT_EQ (saveState (p), written);

        if (withSettings)
        {
            EXPECT_EQ (settings.getValue ("lastStateFile"), file.getFile().getFullPathName());
            ASSERT_EQ (settings.statesAtChanges.size(), 1u);
            // The only recorded state is the one from before the load, so the path was stored
            // first and the file was loaded afterwards.
            EXPECT_EQ (settings.statesAtChanges[0], before) << "the file was loaded before it was remembered";
        }
    }
}

TEST (ProcessorState, ADismissedDialogOrNoProcessorTouchesNothing)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples
    const auto written = saveState (*customisedInstance());
    const juce::TemporaryFile file (".state");
    ASSERT_TRUE (file.getFile().replaceWithData (written.getData(), written.getSize()));

    CorvatoAudioProcessor p;
    const auto before = saveState (p);

    // A processor is taken as the base class pointer, so null can be passed the same way a window
    // with no processor would pass it.
    struct Case { const char* name; juce::AudioProcessor* processor; juce::File chosen; };
    const Case cases[] = {
        { "the dialog dismissed", &p, juce::File() },
        { "no processor", nullptr, file.getFile() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsWatchingState settings (p);
        settings.setValue ("lastStateFile", earlierStateFile);
        settings.statesAtChanges.clear();

        // A default-constructed file stands for a dismissed dialog. Like a null processor, it
        // returns no box and leaves the stored path and the state unchanged.
        const auto box = loadChosenStateFile (c.processor, &settings, c.chosen);
        pumpMessages();

        EXPECT_FALSE (box.has_value());
        EXPECT_TRUE (settings.statesAtChanges.empty());
        EXPECT_EQ (settings.getValue ("lastStateFile"), earlierStateFile);
        EXPECT_EQ (saveState (p), before);
    }
}
