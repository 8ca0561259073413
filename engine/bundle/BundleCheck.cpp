/*
 * Runs a fixed series of consistency checks over an AccoBundle and fills a BundleCheckReport with
 * counts of its contents and every problem found. The public entry points read a bundle from a
 * file or a gzip buffer through readAccoBundleBuffer, so the checks see the same lookup tables the
 * loader builds. They then hand the bundle to a Checker that runs once per report. Every check
 * reports through Checker::problem, which counts each problem in the total and under its kind but
 * keeps text only for the first ones. Several checks compare the raw data with the loader's tables
 * (usable representatives, rejected ids, template indexes), so one flaw can appear under more than
 * one kind.
 */
#include "engine/bundle/BundleCheck.h"

#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/ChordTokens.h"
#include "engine/core/NoteNames.h"

#include <cmath>
#include <unordered_set>

namespace corvato
{
namespace
{
// Slots in one bar of a grid; a transition score spans two bars, so it must hold 16 degrees.
constexpr int slotsPerBar = 8;

struct StylePair
{
    const char* newLabel;
    const char* progressionStyle;
};
// Each pair adds at most one styles problem per usable representative.
constexpr StylePair requiredStylePairs[] { { "standard", "pop" }, { "power-octave", "dark" } };

// Holds references to the bundle and the report, which must both outlive it; checkLoadedBundle
// builds one and runs it once per report.
class Checker
{
public:
    Checker (const AccoBundle& b, BundleCheckReport& r) : bundle (b), report (r) {}

    // countContents runs first so the counts are filled even when later checks find problems; the
    // later checks only add problems, so their order sets only the order of the listed texts.
    void run()
    {
        countContents();
        checkRepresentatives();
        checkGroups();
        checkStyles();
        checkTemplates (bundle.data.majorTemplates, "major", "M", bundle.majorTemplateIndex.empty());
        checkTemplates (bundle.data.minorTemplates, "minor", "m", bundle.minorTemplateIndex.empty());
        checkTransitions();
        checkSources();
    }

private:
    // Every problem raises the total and its kind's count, but text is kept only while fewer than
    // maxListedBundleProblems texts are listed, so later problems are counted and not described.
    void problem (const char* kind, const juce::String& text)
    {
        ++report.problemCount;
        ++report.problemsByKind[kind];
        if (report.problems.size() < maxListedBundleProblems)
            report.problems.add (juce::String (kind) + ": " + text);
    }

    static juce::String repName (std::int32_t id) { return "representative " + juce::String (id); }

    // Doubling turns half steps into whole numbers: 3.5 gives 7.0, which equals its floor and
    // passes, while 3.25 gives 6.5 and fails; NaN and infinities fail the finiteness test first.
    static bool isValidDegree (double d)
    {
        return std::isfinite (d) && d >= 1.0 && d <= 7.5 && 2.0 * d == std::floor (2.0 * d);
    }

    static bool isValidReliability (double r) { return std::isfinite (r) && r >= 0.0 && r <= 1.0; }

    // Several counts come in pairs, one from the raw data and one from the loader's tables, and
    // they differ when the loader drops or merges entries: two transition scores with the same
    // degrees give one key, and a template with an excluded or repeated id list gives no index
    // entry.
    void countContents()
    {
        const auto& d = bundle.data;
        report.version = d.version;
        report.representatives = (juce::int64) d.representatives.size();
        report.groups = (juce::int64) d.groups.size();
        for (const auto& g : d.groups)
            report.variants += (juce::int64) g.variants.size();
        report.synthesizedVariants = (juce::int64) bundle.synthesizedVariants.size();
        report.majorTemplates = (juce::int64) d.majorTemplates.size();
        report.minorTemplates = (juce::int64) d.minorTemplates.size();
        report.majorIndexEntries = (juce::int64) bundle.majorTemplateIndex.size();
        report.minorIndexEntries = (juce::int64) bundle.minorTemplateIndex.size();
        report.transitionScores = (juce::int64) d.transitionScores.size();
        report.transitionKeys = (juce::int64) bundle.transitionScoresByKey.size();
        report.sourceEntries = (juce::int64) d.sourceEntries.size();
        report.sourceNames = (juce::int64) bundle.sourceEntriesByName.size();
        report.sourceNotes = (juce::int64) d.sourceNotes.size();
        report.rejectedRepresentatives = (juce::int64) bundle.rejectedRepresentativeIds.size();
    }

    // Tokens of one grid: one problem per grid (the first bad token and how many there are).
    void checkTokens (const std::vector<juce::StringArray>& bars, const juce::String& where)
    {
        juce::int64 bad = 0;
        juce::String first;
        for (const auto& bar : bars)
            for (const auto& token : bar)
            {
                // Every token is counted in report.tokens, good or bad.
                ++report.tokens;
                const auto parsed = parseChordToken (token);
                if (parsed.ok && ! parsed.noChord)
                    continue;
                // The post-increment lets only the first bad token set the text; a token that
                // parses but is noChord has no parser error, so it gets its own wording.
                if (bad++ == 0)
                    first = parsed.ok ? "token \"" + token + "\" is no chord (root N)" : parsed.error;
            }
        // Example: three bad tokens give one problem with the first one's text followed by "(3 bad
        // tokens)"; a single bad token gets no count suffix.
        if (bad > 0)
            problem ("tokens", where + ": " + first + (bad > 1 ? " (" + juce::String (bad) + " bad tokens)" : juce::String()));
    }

    // An empty grid passes, so the no-bars case has to be reported separately by the caller.
    template <typename Grid>
    static bool allBarsHoldEightSlots (const Grid& bars)
    {
        for (const auto& bar : bars)
            if ((int) bar.size() != slotsPerBar)
                return false;
        return true;
    }

    // Looks the name up in the loader's name table, so a name is accepted if any entry carries it,
    // even when several entries repeat that name.
    void checkSourceName (const juce::String& source, const juce::String& where)
    {
        if (bundle.sourceEntriesByName.count (source.toStdString()) == 0)
            problem ("sources", where + ": source \"" + source + "\" names no source-library entry");
    }

    void checkKeyFields (const juce::String& tonic, double reliability, const juce::String& where)
    {
        if (! isNoteName (tonic))
            problem ("keys", where + ": tonic \"" + tonic + "\" is not a note name");
        if (! isValidReliability (reliability))
            problem ("keys", where + ": reliability " + juce::String (reliability) + " is not from 0 to 1");
    }

    // Walks the raw representative list, including the ones the loader rejected, so one flawed
    // representative can be reported here and again as rejected.
    void checkRepresentatives()
    {
        std::unordered_set<std::int32_t> seen;
        for (const auto& r : bundle.data.representatives)
        {
            const auto where = repName (r.id);
            // insert fails on the second and later occurrences, so each repeat of an id adds one
            // problem.
            if (! seen.insert (r.id).second)
                problem ("ids", where + ": id used by an earlier representative");
            for (auto excluded : excludedRepresentativeIds)
                if (r.id == excluded)
                    problem ("ids", where + ": id is one the template index excludes");

            if (r.barsRootDegrees.empty())
                problem ("shape", where + ": no bars");
            if (r.barsRootDegrees.size() != r.barsTokens.size())
                problem ("shape", where + ": " + juce::String ((int) r.barsRootDegrees.size()) + " bars of degrees but "
                                      + juce::String ((int) r.barsTokens.size()) + " bars of tokens");
            if (! allBarsHoldEightSlots (r.barsRootDegrees) || ! allBarsHoldEightSlots (r.barsTokens))
                problem ("shape", where + ": a bar does not hold 8 slots");

            // Only the first bad degree of a representative is reported, because the break leaves
            // the loop over bars. This test is stricter than the loader's, which has no half-step
            // rule: 2.3 is reported here, yet that representative stays usable.
            for (const auto& bar : r.barsRootDegrees)
            {
                const auto bad = std::find_if (bar.begin(), bar.end(), [] (double d) { return ! isValidDegree (d); });
                if (bad != bar.end())
                {
                    problem ("degrees", where + ": root degree " + juce::String (*bad) + " is not 1 to 7.5 in half steps");
                    break;
                }
            }

            checkTokens (r.barsTokens, where);
            checkSourceName (r.source, where);
            checkKeyFields (r.tonic, r.reliability, where);
            if (r.mode != "M" && r.mode != "m")
                problem ("keys", where + ": mode \"" + r.mode + "\" is neither \"M\" nor \"m\"");
        }

        // The loader's list is sorted and free of duplicates, so each rejected id gives one
        // problem even when several representatives share it.
        for (auto id : bundle.rejectedRepresentativeIds)
            problem ("rejected", repName (id) + ": left out by the loader (no bars or a root degree outside 1 to 7.5)");
    }

    // Group lookups go through representativesById, which holds only usable representatives, so
    // the group of a rejected representative is reported as naming none.
    void checkGroups()
    {
        std::unordered_set<std::int32_t> groupIds;
        for (const auto& g : bundle.data.groups)
        {
            const auto where = "group " + juce::String (g.id);
            if (! groupIds.insert (g.id).second)
                problem ("groups", where + ": id used by an earlier group");

            const auto rep = bundle.representativesById.find (g.id);
            const AccoRepresentative* r = rep != bundle.representativesById.end() ? rep->second : nullptr;
            if (r == nullptr)
                problem ("groups", where + ": names no (usable) representative");
            if (g.variants.empty())
                problem ("groups", where + ": has no variants");

            for (size_t i = 0; i < g.variants.size(); ++i)
            {
                const auto& v = g.variants[i];
                const auto vwhere = where + " variant " + juce::String ((int) i);
                // The bar count is compared only when the representative is usable; otherwise the
                // groups problem above already covers it.
                if (r != nullptr && v.barsTokens.size() != r->barsRootDegrees.size())
                    problem ("shape", vwhere + ": " + juce::String ((int) v.barsTokens.size()) + " bars, its representative "
                                          + juce::String ((int) r->barsRootDegrees.size()));
                if (! allBarsHoldEightSlots (v.barsTokens))
                    problem ("shape", vwhere + ": a bar does not hold 8 slots");
                checkTokens (v.barsTokens, vwhere);
                checkSourceName (v.source, vwhere);
                checkKeyFields (v.tonic, v.reliability, vwhere);
            }
        }

        // Synthesized variants are not groups in the data, so a representative the loader gave a
        // synthesized variant is still reported here.
        for (const auto& r : bundle.data.representatives)
            if (groupIds.count (r.id) == 0)
                problem ("groups", repName (r.id) + ": has no progression group");
    }

    // Iterates the hash map of usable representatives, so these problems come out in the map's
    // order, not the bundle's. variantsByGroupId includes synthesized variants, which copy the
    // representative's own labels and reliability, so a representative without a group can still
    // cover a pair.
    void checkStyles()
    {
        for (const auto& [id, rep] : bundle.representativesById)
        {
            const auto found = bundle.variantsByGroupId.find (id);
            for (const auto& pair : requiredStylePairs)
            {
                bool covered = false;
                if (found != bundle.variantsByGroupId.end())
                    for (const auto* v : found->second)
                        if (v->reliability >= 0.8 && v->newLabel == pair.newLabel && v->progressionStyle == pair.progressionStyle)
                        {
                            covered = true;
                            break;
                        }
                if (! covered)
                    problem ("styles", repName (id) + ": no variant of reliability 0.8 or more for (" + pair.newLabel + ", "
                                           + pair.progressionStyle + ")");
            }
        }
    }

    // Every representative in the list must have the given mode. indexEmpty comes from the
    // loader's index, which ends empty when every template holds an excluded id, repeats an
    // earlier id list or names no usable representative.
    void checkTemplates (const std::vector<AccoConcatTemplate>& templates, const char* listName, const char* mode, bool indexEmpty)
    {
        for (size_t i = 0; i < templates.size(); ++i)
        {
            const auto& t = templates[i];
            const auto where = juce::String (listName) + " template " + juce::String ((int) i);
            if (t.representativeIds.empty())
                problem ("templates", where + ": holds no id");
            // Zero, negative, NaN and infinite weights all fail this test.
            if (! std::isfinite (t.weight) || t.weight <= 0.0)
                problem ("templates", where + ": weight " + juce::String (t.weight) + " is not above 0");
            for (auto id : t.representativeIds)
            {
                const auto found = bundle.representativesById.find (id);
                if (found == bundle.representativesById.end())
                    problem ("templates", where + ": id " + juce::String (id) + " names no (usable) representative");
                else if (found->second->mode != mode)
                    problem ("templates", where + ": " + repName (id) + " has mode \"" + found->second->mode + "\"");
            }
        }
        if (indexEmpty)
            problem ("templates", juce::String ("no usable ") + listName + " template");
    }

    void checkTransitions()
    {
        const auto& scores = bundle.data.transitionScores;
        for (size_t i = 0; i < scores.size(); ++i)
        {
            const auto& s = scores[i];
            const auto where = "transition score " + juce::String ((int) i);
            if (s.rootDegrees.size() != 2 * slotsPerBar)
                problem ("transitions", where + ": " + juce::String ((int) s.rootDegrees.size()) + " degrees, not 16");
            // A score gets one degrees problem however many of its degrees are bad.
            if (std::any_of (s.rootDegrees.begin(), s.rootDegrees.end(), [] (double d) { return ! isValidDegree (d); }))
                problem ("degrees", where + ": a root degree is not 1 to 7.5 in half steps");
            // Scores share the 0 to 1 range of reliabilities, so the same test is reused.
            if (! isValidReliability (s.score))
                problem ("transitions", where + ": score " + juce::String (s.score) + " is not from 0 to 1");
        }
    }

    void checkSources()
    {
        const auto& d = bundle.data;
        // The count is widened once so that the range test below is done in 64 bits.
        const auto noteCount = (std::uint64_t) d.sourceNotes.size();
        std::unordered_set<std::string> names;
        for (size_t i = 0; i < d.sourceEntries.size(); ++i)
        {
            const auto& e = d.sourceEntries[i];
            const auto where = "source entry \"" + e.name + "\"";
            if (! names.insert (e.name.toStdString()).second)
                problem ("sources", where + ": name used by an earlier entry");
            // Example: with 100 notes, an entry at 95 with 10 notes ends at 105 and is reported,
            // while one at 90 with 10 notes ends exactly at 100 and passes.
            if ((std::uint64_t) e.firstNote + e.noteCount > noteCount)
                problem ("sources", where + ": notes " + juce::String ((juce::int64) e.firstNote) + " + "
                                        + juce::String ((juce::int64) e.noteCount) + " run past the "
                                        + juce::String ((juce::int64) noteCount) + " notes");
        }

        // All bad notes share one problem that gives their count and the index of the first one.
        juce::int64 badNotes = 0;
        size_t firstBad = 0;
        for (size_t i = 0; i < d.sourceNotes.size(); ++i)
        {
            const auto& n = d.sourceNotes[i];
            // A velocity of 0 counts as bad, but a pitch of 0 does not.
            if (n.pitch >= 0 && n.pitch <= 127 && n.velocity >= 1 && n.velocity <= 127)
                continue;
            if (badNotes++ == 0)
                firstBad = i;
        }
        if (badNotes > 0)
            problem ("notes", juce::String (badNotes) + " source notes with a pitch outside 0..127 or a velocity outside 1..127, the first at "
                                  + juce::String ((juce::int64) firstBad));
    }

    const AccoBundle& bundle;
    BundleCheckReport& report;
};
} // namespace

// Without a loaded bundle only the load error is printed, since the counts were never filled.
juce::String BundleCheckReport::describe() const
{
    juce::String s;
    if (! loaded)
        return "bundle not loaded: " + loadError + "\n";

    auto line = [&s] (const char* name, juce::int64 value) { s << name << " " << value << "\n"; };
    line ("version", (juce::int64) version);
    line ("representatives", representatives);
    line ("groups", groups);
    line ("variants", variants);
    line ("synthesized variants", synthesizedVariants);
    line ("major templates", majorTemplates);
    line ("major index entries", majorIndexEntries);
    line ("minor templates", minorTemplates);
    line ("minor index entries", minorIndexEntries);
    line ("transition scores", transitionScores);
    line ("transition keys", transitionKeys);
    line ("source entries", sourceEntries);
    line ("source names", sourceNames);
    line ("source notes", sourceNotes);
    line ("tokens", tokens);
    line ("rejected representatives", rejectedRepresentatives);
    line ("problems", problemCount);
    // problemsByKind is a std::map, so the per-kind lines come out sorted by kind name and
    // indented under the total.
    for (const auto& [kind, count] : problemsByKind)
        s << "  " << juce::String (kind) << " " << count << "\n";
    for (const auto& p : problems)
        s << "problem: " << p << "\n";
    // problems holds at most maxListedBundleProblems texts, so the difference is what was counted
    // but not kept.
    if (problemCount > problems.size())
        s << "(" << (problemCount - problems.size()) << " more problems not listed)\n";
    return s;
}

// loaded is set before the checks run, so afterwards passed() depends only on problemCount.
BundleCheckReport checkLoadedBundle (const AccoBundle& bundle)
{
    BundleCheckReport report;
    report.loaded = true;
    Checker (bundle, report).run();
    return report;
}

// When reading fails, the report stays unloaded and carries the reader's text, so passed() is
// false and describe() prints only that text.
BundleCheckReport checkBundle (const void* gzipData, size_t size)
{
    juce::String error;
    const auto bundle = readAccoBundleBuffer (gzipData, size, error);
    if (bundle == nullptr)
    {
        BundleCheckReport report;
        report.loadError = error;
        return report;
    }
    return checkLoadedBundle (*bundle);
}

// A file that cannot be read gives an unloaded report with its path in the error; otherwise the
// bytes take the same path as an in-memory buffer.
BundleCheckReport checkBundleFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        BundleCheckReport report;
        report.loadError = "Could not read " + file.getFullPathName() + ".";
        return report;
    }
    return checkBundle (bytes.getData(), bytes.getSize());
}

} // namespace corvato
