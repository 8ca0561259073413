/*
 * Assembles the bundle records from the builder's plans. assembleBundle walks the representatives
 * that the templates use and gives each the next id from representativeIds. For each one it builds
 * a progression group: first one variant per member in member order, then styled copies for each
 * style pair, then the representative record. Afterwards it rewrites the templates from
 * representative indices to ids and scales the transition scores to fractions. One SourceLibrary
 * holds a reference to the bundle being built, appends voiced notes to its shared note array and
 * hands back entry names, reusing an entry when texture and chords repeat.
 */
#include "tools/bundle_builder/BundleAssembly.h"

#include "engine/native/GenerationPlans.h"
#include "tools/bundle_builder/ChordRules.h"

#include <algorithm>
#include <map>
#include <string>

namespace corvato::builder
{

namespace
{
// Ids that representativeIds passes over, so none of them ever reaches a representative, group or
// template.
constexpr std::int32_t skippedIds[] { 128, 147, 511 };

// Builds the source library: one entry per distinct (texture, chords); later phrases with the same
// chords and texture share the first one's entry.
class SourceLibrary
{
public:
    // Keeps a reference to the bundle under construction, which must outlive the library; entries
    // go to its sourceEntries and their notes to its sourceNotes.
    explicit SourceLibrary (AccoBundleData& d) : data (d) {}

    // Returns the name of the entry for this texture and chord sequence, voicing and appending
    // notes only the first time; a later phrase with the same key gets the first phrase's name, so
    // the song, beat and bar numbers in a name tell only which phrase created the entry.
    juce::String entryFor (const Phrase& phrase, const std::vector<PhraseSlot>& slots, Texture texture)
    {
        // The key is the texture label plus root:quality of every slot, so the same chords held
        // for different lengths give different keys and different entries.
        std::string key = textureLabel (texture).toStdString();
        for (const auto& s : slots)
            key += "|" + std::to_string (s.rootPc) + ":" + std::to_string (s.quality);
        if (auto found = entries.find (key); found != entries.end())
            return found->second;

        const auto name = juce::String::formatted ("%03d-b%04d-%dbars-", phrase.song, phrase.startBeat, phrase.bars)
                        + textureLabel (texture);
        AccoSourceEntry entry;
        entry.name = name;
        // firstNote is read before appending and noteCount is the growth afterwards, so each entry
        // owns one contiguous run of the shared note array.
        entry.firstNote = (std::uint32_t) data.sourceNotes.size();
        for (const auto& n : voicePhrase (slots, texture))
            data.sourceNotes.push_back ({ n.startStep, n.endStep, n.pitch, n.velocity });
        entry.noteCount = (std::uint32_t) (data.sourceNotes.size() - entry.firstNote);
        data.sourceEntries.push_back (entry);
        entries[key] = name;
        return name;
    }

private:
    AccoBundleData& data;
    std::map<std::string, juce::String> entries;
};

// Fills a variant in the frame key of the phrase's mode, with tonic from frameTonic, metre fixed
// at 4/4 and mode "m" or "M"; reliability arrives in permille, so 700 becomes 0.7.
AccoVariant makeVariant (const Phrase& phrase, const std::vector<PhraseSlot>& slots, const juce::String& source,
                         int reliabilityPermille, const juce::String& chordStyle, const juce::String& newLabel,
                         const juce::String& progressionStyle)
{
    AccoVariant v;
    v.source = source;
    v.tonic = sharpName (frameTonic (phrase.minor));
    v.metre = "4/4";
    v.mode = phrase.minor ? "m" : "M";
    v.reliability = reliabilityPermille / 1000.0;
    v.chordStyle = chordStyle;
    v.newLabel = newLabel;
    v.progressionStyle = progressionStyle;
    v.pattern = romanPattern (slots, phrase.minor);
    v.rhythm = changesPerBarText (slots);
    v.barsTokens = barsOfTokens (slots);
    return v;
}

} // namespace

// Counts slots, not chord runs, so a seventh held for 8 slots weighs 8. Example with 16 slots: 6
// sevenths give 600 ≥ 560, so r&b even in minor; 5 sevenths and no colour in major give 500 < 560,
// then 500 ≥ 320, so pop_complex. With no slots, 0 ≥ 0 gives r&b.
PhraseLabels labelPhrase (const Phrase& phrase)
{
    const int total = (int) phrase.slots.size();
    int sevenths = 0, colour = 0;
    for (const auto& s : phrase.slots)
    {
        // Sevenths are the qualities numbered from qualityMajorSeventh to
        // qualityDiminishedSeventh; colour is any other chord that is augmented, diminished or
        // sus4, or whose root lies off the frame scale.
        if (s.quality >= qualityMajorSeventh && s.quality <= qualityDiminishedSeventh)
            ++sevenths;
        else if (s.quality == qualityAugmented || s.quality == qualityDiminished || s.quality == qualitySus4
                 || ! inFrameScale (s.rootPc))
            ++colour;
    }
    if (sevenths * 100 >= 35 * total)
        return { "r&b", "r&b" };
    if (phrase.minor)
        return { "dark", "dark" };
    if ((sevenths + colour) * 100 >= 20 * total)
        return { "pop_complex", "emotional" };
    return { "pop_standard", "pop" };
}

// Counts up from 1 and skips the listed ids: for 130 ids it gives 1 to 127 and then 129 to 131. A
// count of zero gives an empty list.
std::vector<std::int32_t> representativeIds (size_t count)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t id = 1; ids.size() < count; ++id)
        if (std::find (std::begin (skippedIds), std::end (skippedIds), id) == std::end (skippedIds))
            ids.push_back (id);
    return ids;
}

// A run is a stretch of equal adjacent slots. Bars are slots / 8, at least 1, and the ratio is
// rounded half up to hundredths: 32 slots with 6 runs give (600 + 2) / 4 = 150, shown as "1.50",
// and 3 runs give 75, shown as "0.75".
juce::String changesPerBarText (const std::vector<PhraseSlot>& slots)
{
    int runs = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        if (i == 0 || slots[i] != slots[i - 1])
            ++runs;
    const int bars = std::max (1, (int) slots.size() / 8);
    const int hundredths = (runs * 100 + bars / 2) / bars;
    return juce::String (hundredths / 100) + "." + juce::String (hundredths % 100).paddedLeft ('0', 2);
}

// Equal adjacent slots give one numeral, so a chord held across several bars appears once.
juce::String romanPattern (const std::vector<PhraseSlot>& slots, bool minor)
{
    juce::StringArray numerals;
    for (size_t i = 0; i < slots.size(); ++i)
        if (i == 0 || slots[i] != slots[i - 1])
            numerals.add (romanNumeral (slots[i].rootPc, slots[i].quality, minor));
    return numerals.joinIntoString (" ");
}

// Starts a new bar at every eighth slot, so a trailing partial bar holds fewer tokens and no slots
// give no bars.
std::vector<juce::StringArray> barsOfTokens (const std::vector<PhraseSlot>& slots)
{
    std::vector<juce::StringArray> bars;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (i % 8 == 0)
            bars.emplace_back();
        bars.back().add (chordToken (slots[i].rootPc, slots[i].quality));
    }
    return bars;
}

AccoBundleData assembleBundle (const PhraseSet& phrases, const Grouping& grouping,
                               const TemplateSet& templates, const std::vector<TransitionPlan>& transitions,
                               const AssemblyRules& rules)
{
    AccoBundleData data;
    data.version = 3;
    SourceLibrary library (data);

    // Only representatives that some template uses get an id: the u-th used one gets ids[u], and
    // idOf maps its index back for the templates below.
    const auto used = usedRepresentatives (templates);
    const auto ids = representativeIds (used.size());
    std::map<int, std::int32_t> idOf;   // representative index -> id

    for (size_t u = 0; u < used.size(); ++u)
    {
        const auto& rep = grouping.representatives[(size_t) used[u]];
        const std::int32_t id = ids[u];
        idOf[used[u]] = id;

        AccoProgressionGroup group;
        group.id = id;
        // Members from closeVariants onward only fill the group up.
        const auto isFiller = [&rep] (size_t k) { return (int) k >= rep.closeVariants; };
        for (size_t k = 0; k < rep.variantMembers.size(); ++k)
        {
            const auto& p = phrases.phrases[(size_t) rep.variantMembers[k]];
            const auto labels = labelPhrase (p);
            const auto source = library.entryFor (p, p.slots, Texture::standard);
            // A filler keeps its own reliability only if that is lower than the cap: an own 850
            // with the cap at 700 gives 0.7.
            const int reliability = isFiller (k) ? std::min (p.reliability, rules.fillerReliabilityPermille) : p.reliability;
            group.variants.push_back (makeVariant (p, p.slots, source, reliability, labels.chordStyle,
                                                   "standard", labels.progressionStyle));
        }
        // The first close members and every filling one get copies, so each style's reserve holds
        // the same progressions.
        const auto copied = [&] (size_t k) { return isFiller (k) || (int) k < rules.styledCopiesPerPair; };
        for (const auto& pair : stylePairs())
        {
            const auto filter = makeStyleFilter (pair.chordStyle, pair.newLabel, pair.progressionStyle, false);
            for (size_t k = 0; k < rep.variantMembers.size(); ++k)
            {
                if (! copied (k))
                    continue;
                // The phrase's own variant, written k-th above, already serves plans of this pair: as a
                // reliable list, or as a filling one.
                const auto& own = group.variants[k];
                // Reading group.variants[k] works because the first loop pushed exactly one own
                // variant per member before any copy. A close member is skipped only if its labels
                // match and it is reliable enough: at the default 800, an own 0.85 needs no copy,
                // while an own 0.75 gets a copy at 0.9.
                if (own.matchesStyleFilter (filter)
                    && (isFiller (k) || own.reliability >= rules.drawnReliabilityPermille / 1000.0))
                    continue;
                const auto& p = phrases.phrases[(size_t) rep.variantMembers[k]];
                // The copy's chords are the member's slots rewritten for the pair's texture, and
                // its source entry is keyed on that texture, so equal chords in the same texture
                // share one entry.
                const auto slots = textureSlots (p.slots, pair.texture, p.minor);
                const auto source = library.entryFor (p, slots, pair.texture);
                group.variants.push_back (makeVariant (p, slots, source,
                                                       isFiller (k) ? rules.fillerReliabilityPermille : rules.styledReliabilityPermille,
                                                       pair.chordStyle, pair.newLabel, pair.progressionStyle));
            }
        }

        // The record takes its source, labels, pattern, rhythm and tokens from the exemplar
        // phrase, but its tonic and mode from the representative's own mode.
        const auto& exemplar = phrases.phrases[(size_t) rep.exemplar];
        const auto labels = labelPhrase (exemplar);
        AccoRepresentative r;
        r.id = id;
        r.source = library.entryFor (exemplar, exemplar.slots, Texture::standard);
        r.tonic = sharpName (frameTonic (rep.minor));
        r.metre = "4/4";
        r.mode = rep.minor ? "m" : "M";
        r.reliability = exemplar.reliability / 1000.0;
        r.chordStyle = labels.chordStyle;
        r.newLabel = "standard";
        r.progressionStyle = labels.progressionStyle;
        r.pattern = romanPattern (exemplar.slots, rep.minor);
        r.rhythm = changesPerBarText (exemplar.slots);
        r.scoreText = juce::String (rep.memberSongs);
        r.cycle = repetitionCycle (rep.degrees);
        // Splits the root degrees into bars of eight and then halves them, the same halving that
        // the transition degrees get below.
        for (size_t i = 0; i < rep.degrees.size(); i += 8)
            r.barsRootDegrees.emplace_back (rep.degrees.begin() + (long) i, rep.degrees.begin() + (long) i + 8);
        for (auto& bar : r.barsRootDegrees)
            for (auto& d : bar)
                d /= 2.0;
        r.barsTokens = barsOfTokens (exemplar.slots);

        data.representatives.push_back (std::move (r));
        data.groups.push_back (std::move (group));
    }

    // Each template list keeps its order, and each representative index becomes its id through
    // idOf, whose at() throws for an index that got no id.
    for (const auto* list : { &templates.major, &templates.minor })
    {
        auto& out = list == &templates.major ? data.majorTemplates : data.minorTemplates;
        for (const auto& t : *list)
        {
            AccoConcatTemplate c;
            c.weight = t.weightPermille / 1000.0;
            for (int r : t.representatives)
                c.representativeIds.push_back (idOf.at (r));
            out.push_back (std::move (c));
        }
    }

    for (const auto& t : transitions)
    {
        AccoTransitionScore s;
        for (int d : t.degrees)
            s.rootDegrees.push_back (d / 2.0);
        // Scores arrive in parts per ten thousand, so 2500 becomes 0.25.
        s.score = t.scorePermyriad / 10000.0;
        data.transitionScores.push_back (std::move (s));
    }
    return data;
}

} // namespace corvato::builder
