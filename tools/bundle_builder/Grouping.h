#pragma once

// Phrase representatives and their groups. Phrases are compared by their root-degree grids (one
// degree per eighth-note slot) within one mode and one length. Grids are taken from the most to the
// least supported (support: the number of songs with a phrase near the grid); a grid becomes a
// representative when it differs from every representative taken so far in more than a fifth of its
// slots. Every phrase joins the group of its nearest representative when it differs from it in at
// most a third of its slots; representatives that gather phrases of too few songs are dropped and
// their phrases regrouped.
//
// Threads: the builder's single thread; pure functions.

#include "tools/bundle_builder/Phrases.h"

namespace corvato::builder
{

struct GroupingRules
{
    int minSupportSongs = 2;    // songs near a grid before it may become a representative
    int minMemberSongs = 2;     // songs a group must gather to stay
};

struct Representative
{
    bool minor = false;
    int bars = 0;
    std::vector<int> degrees;       // the grid (twice the degree per slot), 8 slots a bar
    int exemplar = -1;              // phrase index whose grid equals `degrees` (the most reliable)
    std::vector<int> members;       // phrase indices, one per distinct (song, chords); song order
    int memberSongs = 0;            // distinct songs among the members
};

struct Grouping
{
    std::vector<Representative> representatives;   // major before minor, then by length, then by support
    std::vector<int> representativeOfPhrase;       // per phrase: index into representatives, or -1
};

// Number of slots in which two grids differ; grids of different lengths differ everywhere.
int slotDistance (const std::vector<int>& a, const std::vector<int>& b);

// Smallest whole-bar period p (8, 16, ...) below the grid's length with grid[i] == grid[i - p] for
// every slot from p on; 0 when there is none.
int repetitionCycle (const std::vector<int>& degrees);

Grouping groupPhrases (const PhraseSet& phrases, const GroupingRules& rules = {});

} // namespace corvato::builder
