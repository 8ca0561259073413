/*
 * Tests the preset reader, readSamplerPreset, which turns preset bytes into envelope, reverb-mix
 * and zone values and reports ok, an error text and whether values were read. Small helpers build
 * preset text from knob and group fragments, so each test changes only the part it checks. The
 * embedded piano preset is fetched with findResourceByFileName. The cases pin down the knob lookup
 * order, per-setting clamping and fallbacks, defaults, zone attribute parsing with saturating
 * integers, and the failure texts for missing, unparsable or zoneless input.
 */
#include "engine/core/ResourceTable.h"
#include "plugin/SamplerPreset.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace corvato;

namespace
{

// The UTF-8 copy is passed as pointer plus byte count, without its terminator, and it outlives the
// call, so the pointer stays valid while the reader runs.
SamplerPresetReadResult readText (const juce::String& xml)
{
    const auto utf8 = xml.toStdString();
    return readSamplerPreset (utf8.data(), utf8.size());
}

// Parameter and value are pasted into the markup unescaped, so callers must pass text free of
// quotes, '<' and '&'.
juce::String knob (const juce::String& parameter, const juce::String& value)
{
    return "<labeled-knob value=\"" + value + "\"><binding parameter=\"" + parameter + "\"/></labeled-knob>";
}

// The default groups fragment holds one group with one sample, so the preset has one zone and
// reads ok. Passing "" for groups yields a preset with no zones at all.
juce::String presetWith (const juce::String& knobs, const juce::String& groups = "<groups><group><sample path=\"a.flac\"/></group></groups>")
{
    return "<VestarelSampler><ui><tab>" + knobs + "</tab></ui>" + groups + "</VestarelSampler>";
}

} // namespace

TEST (SamplerPreset, CommittedPresetHasFourLayersOfZonesAndItsEnvelope)
{
    // The piano preset is optional in a build, so a null lookup skips the test rather than failing
    // it.
    const auto resource = findResourceByFileName (pianoPresetFileName);

    if (resource.data == nullptr)
        GTEST_SKIP() << "the piano preset is not embedded in this build";

    const auto read = readSamplerPreset (resource.data, (std::size_t) resource.size);

    ASSERT_TRUE (read.ok) << read.error;
    EXPECT_FLOAT_EQ (read.values.envAttack, 0.0f);
    EXPECT_FLOAT_EQ (read.values.envDecay, 5.0f);
    EXPECT_FLOAT_EQ (read.values.envSustain, 1.0f);
    EXPECT_FLOAT_EQ (read.values.envRelease, 1.0f);
    EXPECT_NEAR (read.values.reverbMix, 0.5f, 0.05f);
    // 98 is the sum of the per-layer counts checked below: 19 + 19 + 30 + 30.
    ASSERT_EQ (read.values.zones.size(), 98u);

    // Zones per velocity layer, and the keys each layer covers.
    std::map<std::pair<int, int>, int> zonesPerLayer;
    // Maps each (loVel, hiVel) pair to a 128-entry flag per MIDI key.
    std::map<std::pair<int, int>, std::vector<bool>> keysPerLayer;

    for (const auto& zone : read.values.zones)
    {
        const auto layer = std::make_pair (zone.loVel, zone.hiVel);
        ++zonesPerLayer[layer];
        auto& keys = keysPerLayer[layer];
        // resize only grows the vector on a layer's first zone, so marks made by earlier zones of
        // that layer are kept.
        keys.resize (128, false);

        // The range is clamped to 0..127 so a stray note cannot index past the vector. For
        // example, loNote -3 with hiNote 130 marks keys 0 to 127.
        for (int k = juce::jmax (0, zone.loNote); k <= juce::jmin (127, zone.hiNote); ++k)
            keys[(size_t) k] = true;

        // Only the part after the last '/' is looked up, e.g. "a/b.flac" becomes "b.flac". So
        // every zone must name an embedded file, with its root inside its note range.
        const auto fileName = zone.path.fromLastOccurrenceOf ("/", false, false);
        EXPECT_NE (findResourceByFileName (fileName).data, nullptr) << zone.path;
        EXPECT_LE (zone.loNote, zone.rootNote) << zone.path;
        EXPECT_GE (zone.hiNote, zone.rootNote) << zone.path;
    }

    const std::map<std::pair<int, int>, int> expected { { { 0, 39 }, 19 }, { { 40, 59 }, 19 },
                                                        { { 60, 105 }, 30 }, { { 106, 127 }, 30 } };
    EXPECT_EQ (zonesPerLayer, expected);

    // Each layer must cover keys 0 to 119 with no gap; keys 120 to 127 are not checked.
    for (const auto& [layer, keys] : keysPerLayer)
        for (int k = 0; k <= 119; ++k)
            EXPECT_TRUE (keys[(size_t) k]) << "layer " << layer.first << ".." << layer.second << " key " << k;
}

TEST (SamplerPreset, FirstBoundKnobInDocumentOrderWins)
{
    // Both knobs bind FX_MIX. The first one in the document, 0.5, must win over the later 0.0.
    const auto read = readText (presetWith (knob ("FX_MIX", "0.5") + knob ("FX_MIX", "0.0")));
    ASSERT_TRUE (read.ok);
    EXPECT_FLOAT_EQ (read.values.reverbMix, 0.5f);

    // Depth first: a knob nested in an earlier element wins over a later, shallower one.
    const auto nested = juce::XmlDocument::parse ("<VestarelSampler><a><b>" + knob ("X", "1") + "</b></a>"
                                                  + knob ("X", "2") + "</VestarelSampler>");
    ASSERT_NE (nested, nullptr);
    // The search is depth-first, so X=1, nested two levels down but earlier, is found before the
    // later top-level X=2. "d" would only be the result if no X knob had a value.
    EXPECT_EQ (getTextForBinding (*nested, "X", "d"), "1");
}

TEST (SamplerPreset, KnobValuesFollowTheirParsingRules)
{
    // A pointer to member picks the field each case checks, so one table covers every setting.
    struct Case { const char* parameter; const char* value; float SamplerPresetValues::* field; float expected; };
    // Sustain is clamped to 0..1, and unparsable text reads as 0. Decay at or below 0 falls back
    // to 0.6. A negative attack becomes 0. An infinite release falls back to 1. FX_MIX is capped
    // at 1.
    const Case cases[] {
        { "ENV_SUSTAIN", "0.9999999776482582", &SamplerPresetValues::envSustain, 1.0f },
        { "ENV_SUSTAIN", "1.5", &SamplerPresetValues::envSustain, 1.0f },
        { "ENV_SUSTAIN", "-0.2", &SamplerPresetValues::envSustain, 0.0f },
        { "ENV_SUSTAIN", "no number", &SamplerPresetValues::envSustain, 0.0f },
        { "ENV_DECAY", "0", &SamplerPresetValues::envDecay, 0.6f },
        { "ENV_DECAY", "-1", &SamplerPresetValues::envDecay, 0.6f },
        { "ENV_DECAY", "2.5", &SamplerPresetValues::envDecay, 2.5f },
        { "ENV_ATTACK", "-1", &SamplerPresetValues::envAttack, 0.0f },
        { "ENV_ATTACK", "0.25", &SamplerPresetValues::envAttack, 0.25f },
        { "ENV_RELEASE", "1e999", &SamplerPresetValues::envRelease, 1.0f },   // infinite: the fallback
        { "FX_MIX", "0.3", &SamplerPresetValues::reverbMix, 0.3f },
        { "FX_MIX", "7", &SamplerPresetValues::reverbMix, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Each case builds a fresh preset holding just one knob, so only the field under test
        // departs from its default.
        const auto read = readText (presetWith (knob (c.parameter, c.value)));
        ASSERT_TRUE (read.ok) << c.parameter << " " << c.value;
        EXPECT_FLOAT_EQ (read.values.*(c.field), c.expected) << c.parameter << " " << c.value;
    }
}

TEST (SamplerPreset, UnboundSettingsTakeTheirDefaults)
{
    // With no knobs at all, each field shows its default: attack 0, decay 0.6, sustain 1, release
    // 1, mix 0.22.
    const auto read = readText (presetWith (""));
    ASSERT_TRUE (read.ok);
    EXPECT_FLOAT_EQ (read.values.envAttack, 0.0f);
    EXPECT_FLOAT_EQ (read.values.envDecay, 0.6f);
    EXPECT_FLOAT_EQ (read.values.envSustain, 1.0f);
    EXPECT_FLOAT_EQ (read.values.envRelease, 1.0f);
    EXPECT_FLOAT_EQ (read.values.reverbMix, 0.22f);
}

TEST (SamplerPreset, BindingsMatchExactlyAndEmptyValuesArePassedOver)
{
    const auto doc = juce::XmlDocument::parse (
        "<VestarelSampler>"
        "<labeled-knob value=\"0.9\"><binding parameter=\"fx_mix\"/></labeled-knob>"
        "<labeled-knob value=\"\"><binding parameter=\"FX_MIX\"/></labeled-knob>"
        "<LABELED-KNOB value=\"0.4\"><BINDING parameter=\"FX_MIX\"/></LABELED-KNOB>"
        "<labeled-knob><binding parameter=\"NO_VALUE\"/></labeled-knob>"
        "</VestarelSampler>");
    ASSERT_NE (doc, nullptr);

    // The lowercase fx_mix binding and the knob with an empty value are passed over. The uppercase
    // LABELED-KNOB/BINDING tags still match, so tag names compare without case while the parameter
    // name must match exactly.
    EXPECT_EQ (getTextForBinding (*doc, "FX_MIX", "0.22"), "0.4");
    // A knob with no value attribute counts as having none, so the default is returned.
    EXPECT_EQ (getTextForBinding (*doc, "NO_VALUE", "dflt"), "dflt");
    EXPECT_EQ (getTextForBinding (*doc, "ABSENT", "dflt"), "dflt");
}

TEST (SamplerPreset, ZonesComeFromSamplesInsideGroupsOfTheFirstGroups)
{
    // The root and the first GROUPS use other letter cases, so tag names are matched without case.
    // Only the first groups element is read, and a sample placed directly under it is ignored, as
    // are elements other than sample inside a group.
    const auto read = readText (
        "<vestarelsampler>"
        "<GROUPS>"
        "<sample path=\"direct.flac\"/>"
        "<GROUP><sample/><other/><SAMPLE path=\"x/y\\\\z.flac\" loNote=\" 12.7\" hiNote=\"+30\" rootNote=\"-4x\" loVel=\"abc\" hiVel=\"99999999999\"/></GROUP>"
        "</GROUPS>"
        "<groups><group><sample path=\"second.flac\"/></group></groups>"
        "</vestarelsampler>");

    ASSERT_TRUE (read.ok) << read.error;
    // Only two zones are expected: the bare <sample/> and the SAMPLE. second.flac, in the second
    // groups element, is not read.
    ASSERT_EQ (read.values.zones.size(), 2u);

    // A sample with no attributes gets an empty path, notes 0..127, root 60 and velocities 0..127.
    const auto& plain = read.values.zones[0];
    EXPECT_TRUE (plain.path.isEmpty());
    EXPECT_EQ (plain.loNote, 0);
    EXPECT_EQ (plain.hiNote, 127);
    EXPECT_EQ (plain.rootNote, 60);
    EXPECT_EQ (plain.loVel, 0);
    EXPECT_EQ (plain.hiVel, 127);

    const auto& parsed = read.values.zones[1];
    // The path is kept as written, with both backslashes and no separator conversion.
    EXPECT_EQ (parsed.path, "x/y\\\\z.flac");
    // " 12.7" gives 12 (leading blank skipped, fraction dropped), "+30" gives 30, "-4x" gives -4,
    // "abc" gives 0, and 99999999999 saturates to the int maximum.
    EXPECT_EQ (parsed.loNote, 12);
    EXPECT_EQ (parsed.hiNote, 30);
    EXPECT_EQ (parsed.rootNote, -4);
    EXPECT_EQ (parsed.loVel, 0);
    EXPECT_EQ (parsed.hiVel, std::numeric_limits<int>::max());
}

TEST (SamplerPreset, LeadingIntegersSaturateInsteadOfOverflowing)
{
    // Leading blanks and one sign are accepted, and reading stops at the first non-digit. With no
    // digits, as in "x1" or "", the result is 0.
    EXPECT_EQ (parseLeadingInteger ("  -12abc"), -12);
    EXPECT_EQ (parseLeadingInteger ("+7"), 7);
    EXPECT_EQ (parseLeadingInteger ("x1"), 0);
    EXPECT_EQ (parseLeadingInteger (""), 0);
    EXPECT_EQ (parseLeadingInteger ("99999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (parseLeadingInteger ("-99999999999"), std::numeric_limits<int>::min());
}

TEST (SamplerPreset, BrokenPresetsFailWithTheirText)
{
    struct Case { const char* name; juce::String xml; const char* error; bool valuesRead; };
    // Text that is not XML, or has another root, fails with valuesRead false. A preset whose
    // groups yield no zones fails with the no-zones text but valuesRead true.
    const Case cases[] {
        { "not xml", "this is not xml <", presetUnparsableText, false },
        { "other root", "<Sampler><groups><group><sample/></group></groups></Sampler>", presetUnparsableText, false },
        { "no groups", presetWith (knob ("FX_MIX", "0.7"), ""), presetNoZonesText, true },
        { "empty group", presetWith ("", "<groups><group/></groups>"), presetNoZonesText, true },
        { "samples only directly under groups", presetWith ("", "<groups><sample/></groups>"), presetNoZonesText, true },
    };

    for (const auto& c : cases)
    {
        const auto read = readText (c.xml);
        EXPECT_FALSE (read.ok) << c.name;
        EXPECT_EQ (read.error, juce::String (c.error)) << c.name;
        EXPECT_EQ (read.valuesRead, c.valuesRead) << c.name;
        // Whatever the failure, no partial zone list is returned.
        EXPECT_TRUE (read.values.zones.empty()) << c.name;
    }

    // The settings read before the zones were found missing are kept.
    EXPECT_FLOAT_EQ (readText (presetWith (knob ("FX_MIX", "0.7"), "")).values.reverbMix, 0.7f);

    // A null pointer or a zero size is reported as missing before any parsing is tried.
    EXPECT_EQ (readSamplerPreset (nullptr, 10).error, juce::String (presetMissingText));
    EXPECT_EQ (readSamplerPreset ("<x/>", 0).error, juce::String (presetMissingText));
}
