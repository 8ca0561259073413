/*
 * Builds the piano's sampler preset as an XML tree, writes it as text and checks text read back
 * from disk. The builder adds a title label, one knob per KnobSpec, one group per velocity layer
 * whose zones split the keyboard between neighbouring root notes, and an effect chain of
 * convolution reverb then chorus. The checker parses the text on its own and compares it against
 * the same layer tables and file-name functions, so a change to one side must be matched on the
 * other.
 */
#include "tools/piano_preset/PianoPresetDocument.h"

#include "tools/piano_samples/PianoSampleSet.h"

#include <algorithm>
#include <functional>
#include <map>

namespace corvato::tools
{
namespace
{

// One knob of the main tab. Binding type, position and parameter go into the knob's binding child;
// range and value are text, so they reach the XML exactly as written, such as the sustain
// 0.9999999776482582.
struct KnobSpec
{
    const char* label;
    const char* bindingType;
    int position;
    const char* parameter;
    const char* minValue;
    const char* maxValue;
    const char* value;
};

// In document order. The chorus knob shares the mix binding of the effect chain but comes after
// the reverb's, so the piano takes its wet mix from the reverb knob.
constexpr KnobSpec knobs[] = {
    { "Attack", "amp", 0, "ENV_ATTACK", "0.0", "10.0", "0.0" },
    { "Decay", "amp", 0, "ENV_DECAY", "0.0", "25.0", "5.0" },
    { "Sustain", "amp", 0, "ENV_SUSTAIN", "0.0", "1.0", "0.9999999776482582" },
    { "Release", "amp", 0, "ENV_RELEASE", "0.0", "10.0", "1.0" },
    { "Reverb", "effect", 0, "FX_MIX", "0.0", "1.0", "0.5" },
    { "Chorus", "effect", 1, "FX_MIX", "0.0", "1.0", "0.0" },
};

// Indexed by addLayer with the layer's position in pianoLayers, so it needs one name per layer.
const char* dynamicNames[] = { "pp", "mp", "mf", "ff" };

// Places knob number index at x = 24 + 96 * index, so the 88-wide knobs sit 96 apart and the sixth
// spans 504..592, inside the 624-wide ui.
juce::XmlElement* addKnob (juce::XmlElement& tab, const KnobSpec& spec, int index)
{
    auto* knob = tab.createNewChildElement ("labeled-knob");
    knob->setAttribute ("x", 24 + 96 * index);
    knob->setAttribute ("y", 48);
    knob->setAttribute ("width", 88);
    knob->setAttribute ("textSize", 14);
    knob->setAttribute ("textColor", "FFE8E8E8");
    knob->setAttribute ("trackForegroundColor", "FF3FA9F5");
    knob->setAttribute ("trackBackgroundColor", "FF404040");
    knob->setAttribute ("label", spec.label);
    knob->setAttribute ("type", "float");
    knob->setAttribute ("minValue", spec.minValue);
    knob->setAttribute ("maxValue", spec.maxValue);
    knob->setAttribute ("value", spec.value);
    auto* binding = knob->createNewChildElement ("binding");
    binding->setAttribute ("type", spec.bindingType);
    binding->setAttribute ("level", "instrument");
    binding->setAttribute ("position", spec.position);
    binding->setAttribute ("parameter", spec.parameter);
    return knob;
}

// Produces a group named like "pp (velocity 0-39)" for the first layer, holding one zone per root
// that presetRootNotesForLayer returns for it.
void addLayer (juce::XmlElement& groups, const PianoLayer& layer, int index)
{
    auto* group = groups.createNewChildElement ("group");
    group->setAttribute ("name", juce::String (dynamicNames[index]) + " (velocity " + juce::String (layer.loVel)
                                     + "-" + juce::String (layer.hiVel) + ")");
    group->setAttribute ("ampVelTrack", "1.0");

    const auto roots = presetRootNotesForLayer (layer.layer);
    for (size_t i = 0; i < roots.size(); ++i)
    {
        // Each zone reaches halfway to its neighbours; the ends stretch to the keyboard's ends.
        const int lo = i == 0 ? presetLowestNote : (roots[i - 1] + roots[i]) / 2 + 1;
        // Integer halving gives the midpoint to the lower zone: with roots 21 and 27 the first
        // zone is 0..24 and the next starts at 25, and with 105 and 108 the last zone is 107..119,
        // so zones meet without gap or overlap.
        const int hi = i + 1 == roots.size() ? presetHighestNote : (roots[i] + roots[i + 1]) / 2;
        auto* sample = group->createNewChildElement ("sample");
        // Only the name after "samples/" is compared by the checker and by piano_preset's
        // file-existence test.
        sample->setAttribute ("path", "samples/" + pianoSampleFileName (layer.layer, roots[i]));
        sample->setAttribute ("loNote", lo);
        sample->setAttribute ("hiNote", hi);
        sample->setAttribute ("rootNote", roots[i]);
        sample->setAttribute ("loVel", layer.loVel);
        sample->setAttribute ("hiVel", layer.hiVel);
    }
}

} // namespace

std::unique_ptr<juce::XmlElement> makePianoPresetDocument()
{
    auto root = std::make_unique<juce::XmlElement> ("VestarelSampler");
    root->setAttribute ("version", 1);
    root->setAttribute ("minVersion", 1);
    root->setAttribute ("name", "Steinway Piano");

    auto* ui = root->createNewChildElement ("ui");
    ui->setAttribute ("width", 624);
    ui->setAttribute ("height", 180);
    auto* tab = ui->createNewChildElement ("tab");
    tab->setAttribute ("name", "main");
    auto* title = tab->createNewChildElement ("label");
    title->setAttribute ("x", 24);
    title->setAttribute ("y", 12);
    title->setAttribute ("width", 576);
    title->setAttribute ("text", "Steinway Piano");
    int index = 0;
    // Array order fixes both the knobs' x positions and which FX_MIX knob the checker meets first.
    for (const auto& knob : knobs)
        addKnob (*tab, knob, index++);

    auto* groups = root->createNewChildElement ("groups");
    // Group-level envelope text; the checker compares only knob values, not these attributes.
    groups->setAttribute ("attack", "0.0");
    groups->setAttribute ("decay", "5.0");
    groups->setAttribute ("sustain", "1.0");
    groups->setAttribute ("release", "1.0");
    index = 0;
    for (const auto& layer : pianoLayers)
        addLayer (*groups, layer, index++);

    auto* effects = root->createNewChildElement ("effects");
    auto* reverb = effects->createNewChildElement ("effect");
    reverb->setAttribute ("type", "convolution");
    reverb->setAttribute ("irPath", "samples/Hamburg_Cathedral.wav");
    reverb->setAttribute ("mix", "0.5");
    auto* chorus = effects->createNewChildElement ("effect");
    chorus->setAttribute ("type", "chorus");
    chorus->setAttribute ("mix", "0.0");
    return root;
}

juce::String pianoPresetText (const juce::XmlElement& document)
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 1000;   // one element a line
    format.newLineChars = "\r\n";
    return document.toString (format);
}

juce::StringArray checkPianoPresetText (const juce::String& text, juce::String& summary)
{
    juce::StringArray problems;
    // A parse failure or another root tag returns one problem at once and leaves summary
    // untouched.
    const auto root = juce::parseXML (text);
    if (root == nullptr || ! root->hasTagNameIgnoringNamespace ("VestarelSampler"))
        return { "the text does not parse as a VestarelSampler document" };

    // Knob values: the first knob in document order bound to each parameter.
    std::map<juce::String, juce::String> firstValue;
    // Walks the whole tree recursively so knobs are found under any parent; emplace keeps only the
    // first value per parameter, so the later Chorus knob on FX_MIX is never seen and the Reverb's
    // 0.5 is what gets checked.
    std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e)
    {
        if (e.hasTagName ("labeled-knob"))
            for (auto* binding : e.getChildWithTagNameIterator ("binding"))
                firstValue.emplace (binding->getStringAttribute ("parameter"), e.getStringAttribute ("value"));
        for (auto* child : e.getChildIterator())
            visit (*child);
    };
    visit (*root);
    // A parameter with no knob is reported too, since operator[] inserts a value that matches none
    // of the expected texts.
    for (const auto& expected : { std::pair<const char*, const char*> { "ENV_ATTACK", "0.0" }, { "ENV_DECAY", "5.0" },
                                  { "ENV_SUSTAIN", "0.9999999776482582" }, { "ENV_RELEASE", "1.0" }, { "FX_MIX", "0.5" } })
        if (firstValue[expected.first] != expected.second)
            problems.add (juce::String ("knob ") + expected.first + " is \"" + firstValue[expected.first] + "\"");

    auto* groups = root->getChildByName ("groups");
    // Without groups no zone can be checked, so the knob problems found so far are returned and
    // summary is not set.
    if (groups == nullptr)
    {
        problems.add ("no groups element");
        return problems;
    }

    int zones = 0;
    juce::StringArray layerCounts;
    size_t layerIndex = 0;
    for (auto* group : groups->getChildWithTagNameIterator ("group"))
    {
        // Groups match pianoLayers by position; a fifth group stops the loop with one problem.
        if (layerIndex >= pianoLayers.size())
        {
            problems.add ("more groups than velocity layers");
            break;
        }
        const auto& layer = pianoLayers[layerIndex++];
        // nextNote is where the next zone must begin: it starts at 0 and each zone moves it to hi
        // + 1, so zones 0..24 then 25..30 pass while 0..24 then 26..30 is reported as a span
        // problem.
        int nextNote = presetLowestNote, count = 0;
        for (auto* sample : group->getChildWithTagNameIterator ("sample"))
        {
            ++count;
            const auto path = sample->getStringAttribute ("path");
            const int lo = sample->getIntAttribute ("loNote"), hi = sample->getIntAttribute ("hiNote");
            const int rootNote = sample->getIntAttribute ("rootNote");
            // The name must equal the one built from this group's layer and the zone's root, and
            // that root must be one of the 30 sampled notes.
            if (path.fromLastOccurrenceOf ("/", false, false) != pianoSampleFileName (layer.layer, rootNote)
                || std::find (pianoRootNotes.begin(), pianoRootNotes.end(), rootNote) == pianoRootNotes.end())
                problems.add ("zone " + path + " does not name the layer's sample for root " + juce::String (rootNote));
            if (lo != nextNote || hi < lo || rootNote < lo || rootNote > hi)
                problems.add ("zone " + path + " spans " + juce::String (lo) + ".." + juce::String (hi));
            if (sample->getIntAttribute ("loVel") != layer.loVel || sample->getIntAttribute ("hiVel") != layer.hiVel)
                problems.add ("zone " + path + " has the wrong velocity range");
            nextNote = hi + 1;
        }
        // After the last zone nextNote must be 120; a group with no zones leaves it at 0 and
        // reports ending at note -1.
        if (nextNote != presetHighestNote + 1)
            problems.add ("layer " + juce::String (layer.layer) + " ends at note " + juce::String (nextNote - 1));
        zones += count;
        layerCounts.add (juce::String (layer.loVel) + "-" + juce::String (layer.hiVel) + ":" + juce::String (count));
    }
    // Catches too few groups; too many stop layerIndex at four above, so this test then passes.
    if (layerIndex != pianoLayers.size())
        problems.add ("expected " + juce::String ((int) pianoLayers.size()) + " groups, found " + juce::String ((int) layerIndex));

    // With the current tables the summary reads "zones=98 | layers 0-39:19 40-59:19 60-105:30
    // 106-127:30".
    summary = "zones=" + juce::String (zones) + " | layers " + layerCounts.joinIntoString (" ");
    return problems;
}

} // namespace corvato::tools
