/*
 * Runs the whole bundle build in a fixed order, each stage taking the previous stage's output:
 * read the corpus, cut phrases, group them, plan templates, plan transitions and assemble. Along
 * the way it fills a BuildReport with counts and a table per mode and length, and describe turns
 * that report into console text. The report is ok only when the corpus reads and the assembled
 * data has representatives and both major and minor templates.
 */
#include "tools/bundle_builder/BundleBuild.h"

#include "tools/bundle_builder/CorpusReader.h"

#include <map>

namespace corvato::builder
{

juce::String BuildReport::describe() const
{
    // Pads each name to 28 characters so that the values line up in one column.
    auto line = [] (const juce::String& name, juce::int64 value) {
        return "  " + name.paddedRight (' ', 28) + juce::String (value) + "\n";
    };
    juce::String text;
    text << "corpus\n"
         << line ("songs read", songsRead) << line ("songs held back", songsHeldBack)
         << line ("songs unreadable", songsUnreadable) << line ("songs in another meter", songsOtherMeter)
         << line ("songs with phrases", songsUsed) << line ("melodic phrases", phrases)
         << line ("phrase joins", joins) << line ("sections skipped", sectionsSkipped)
         << line ("phrases in a group", phrasesGrouped);
    text << "bundle\n"
         << line ("representatives major", majorRepresentatives)
         << line ("representatives minor", minorRepresentatives)
         << line ("variants", variants)
         << line ("major templates", (juce::int64) data.majorTemplates.size())
         << line ("minor templates", (juce::int64) data.minorTemplates.size())
         << line ("transition scores", (juce::int64) data.transitionScores.size())
         << line ("source-library entries", (juce::int64) data.sourceEntries.size())
         << line ("source-library notes", (juce::int64) data.sourceNotes.size());
    text << "by mode and length (phrases / in a group / representatives / single templates / pair templates)\n";
    // Rows print major before minor and by rising bar count, the order of the map they were
    // gathered in.
    for (const auto& row : lengths)
        text << "  " << (row.minor ? "minor " : "major ") << juce::String (row.bars).paddedLeft (' ', 2) << " bars   "
             << juce::String (row.phrases).paddedLeft (' ', 5) << " / " << juce::String (row.grouped).paddedLeft (' ', 5)
             << " / " << juce::String (row.representatives).paddedLeft (' ', 4)
             << " / " << juce::String (row.singleTemplates).paddedLeft (' ', 4)
             << " / " << juce::String (row.pairTemplates).paddedLeft (' ', 4) << "\n";
    for (const auto& p : problems)
        text << "  unreadable song " << p << "\n";
    return text;
}

BuildReport buildBundleData (const BuildOptions& options)
{
    BuildReport report;

    // If the corpus fails to read, this returns at once with only the error set; every count stays
    // zero and ok stays false.
    auto corpus = readCorpus (options.corpusFolder, options.holdBack);
    if (! corpus.ok)
    {
        report.error = corpus.error;
        return report;
    }
    report.songsRead = (int) corpus.corpus.songs.size();
    report.songsHeldBack = corpus.heldBack;
    report.songsUnreadable = (int) corpus.corpus.problems.size();
    for (const auto& p : corpus.corpus.problems)
        report.problems.add (juce::String (p.number).paddedLeft ('0', 3) + ": " + p.reason);

    const auto phrases = cutCorpusPhrases (corpus.corpus);
    report.songsOtherMeter = phrases.songsOtherMeter;
    report.songsUsed = phrases.songsUsed;
    report.phrases = (int) phrases.phrases.size();
    report.joins = (int) phrases.joins.size();
    report.sectionsSkipped = phrases.sectionsSkipped;

    const auto grouping = groupPhrases (phrases, options.grouping);
    const auto templates = planTemplates (phrases, grouping, options.templates);
    const auto transitions = planTransitions (phrases, grouping, templates, options.transitions);
    report.data = assembleBundle (phrases, grouping, templates, transitions, options.assembly);

    // Keyed by (minor, bars), so std::map orders rows major first and then by length; a row can be
    // created by templates alone and then shows zero phrases.
    std::map<std::pair<bool, int>, BuildReport::LengthRow> rows;
    for (size_t i = 0; i < phrases.phrases.size(); ++i)
    {
        const auto& p = phrases.phrases[i];
        auto& row = rows[{ p.minor, p.bars }];
        row.minor = p.minor;
        row.bars = p.bars;
        ++row.phrases;
        // A phrase counts as grouped when representativeOfPhrase gives it an index of zero or
        // more.
        row.grouped += grouping.representativeOfPhrase[i] >= 0 ? 1 : 0;
    }
    for (int r : usedRepresentatives (templates))
        ++rows[{ grouping.representatives[(size_t) r].minor, grouping.representatives[(size_t) r].bars }].representatives;
    // A template's row is the sum of its representatives' bars, so two 8-bar representatives land
    // in the 16-bar row; a template with one representative counts as single, and any other count
    // as pair.
    for (const auto* list : { &templates.major, &templates.minor })
    {
        for (const auto& t : *list)
        {
            int bars = 0;
            for (int r : t.representatives)
                bars += grouping.representatives[(size_t) r].bars;
            auto& row = rows[{ list == &templates.minor, bars }];
            row.minor = list == &templates.minor;
            row.bars = bars;
            ++(t.representatives.size() == 1 ? row.singleTemplates : row.pairTemplates);
        }
    }
    for (const auto& [key, row] : rows)
    {
        report.lengths.push_back (row);
        report.phrasesGrouped += row.grouped;
    }
    // Representatives whose mode is "m" count as minor, all others as major.
    for (const auto& rep : report.data.representatives)
        (rep.mode == "m" ? report.minorRepresentatives : report.majorRepresentatives)++;
    for (const auto& g : report.data.groups)
        report.variants += (int) g.variants.size();

    // Even on this failure the assembled data and the counts stay in the report for describe.
    if (report.data.representatives.empty() || report.data.majorTemplates.empty()
        || report.data.minorTemplates.empty())
    {
        report.error = "the corpus gave no usable major and minor phrase groups";
        return report;
    }
    report.ok = true;
    return report;
}

} // namespace corvato::builder
