#pragma once

// The whole build of a data bundle from the corpus folder: read the songs, cut the phrases, group
// them, plan templates and transitions and assemble the records. Writing and checking the bytes
// are the engine's BundleWriter and BundleCheck.
//
// Threads: the builder's single thread.

#include "tools/bundle_builder/BundleAssembly.h"

#include <set>

namespace corvato::builder
{

struct BuildOptions
{
    juce::File corpusFolder;
    std::set<int> holdBack;             // song numbers left out of the build
    GroupingRules grouping;
    TemplateRules templates;
    TransitionRules transitions;
    AssemblyRules assembly;
};

struct BuildReport
{
    bool ok = false;
    juce::String error;
    AccoBundleData data;

    // What went in.
    int songsRead = 0, songsHeldBack = 0, songsUnreadable = 0, songsOtherMeter = 0, songsUsed = 0;
    int phrases = 0, joins = 0, sectionsSkipped = 0, phrasesGrouped = 0;
    int majorRepresentatives = 0, minorRepresentatives = 0, variants = 0;
    juce::StringArray problems;         // unreadable songs: "NNN: reason"

    // Per mode and phrase length: phrases, phrases in a group, representatives kept in the bundle,
    // and the templates that cover that many bars.
    struct LengthRow
    {
        bool minor = false;
        int bars = 0, phrases = 0, grouped = 0, representatives = 0;
        int singleTemplates = 0, pairTemplates = 0;   // templates covering this many bars
    };
    std::vector<LengthRow> lengths;

    // The counts as lines of text for a console.
    juce::String describe() const;
};

BuildReport buildBundleData (const BuildOptions& options);

} // namespace corvato::builder
