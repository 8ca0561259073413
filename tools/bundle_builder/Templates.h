#pragma once

// Concatenation templates: every representative of 4, 8, 12 or 16 bars on its own, plus the pairs
// of representatives whose phrases the songs show one after the other, in enough songs, when the two
// lengths add up to 4, 8, 12 or 16 bars. Where a mode and length has few templates (long phrases
// rarely repeat), the most frequent pairs seen in a single song fill it up to a minimum. Major
// templates hold major representatives only, minor templates minor ones.
//
// Threads: the builder's single thread; pure functions.

#include "tools/bundle_builder/Grouping.h"

namespace corvato::builder
{

struct TemplateRules
{
    int minPairSongs = 2;          // songs that must show a pair before it becomes a template
    int pairWeightPermille = 990;  // a pair weighs a little less than a single representative (1.0)
    int minTemplatesPerLength = 16; // fill-up target per mode and length for pairs of one song
};

struct TemplatePlan
{
    int weightPermille = 1000;
    std::vector<int> representatives;   // indices into Grouping::representatives, in phrase order
    int songs = 0;                      // songs showing the pair (0 for a single representative)
};

struct TemplateSet
{
    std::vector<TemplatePlan> major;    // singles by representative order, then pairs
    std::vector<TemplatePlan> minor;
};

// True for the phrase lengths the engine cuts melodies into and a template may cover.
bool isTemplateLength (int bars);

TemplateSet planTemplates (const PhraseSet& phrases, const Grouping& grouping, const TemplateRules& rules = {});

// Representatives that some template uses, ascending.
std::vector<int> usedRepresentatives (const TemplateSet& templates);

} // namespace corvato::builder
