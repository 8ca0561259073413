#pragma once

// Phrase representatives and their groups. Phrases are compared by their root-degree grids (one
// degree per eighth-note slot) within one mode and one length.
//
// Representatives are chosen by greedy cover: the grid whose neighbourhood (grids that differ from
// it in at most a fifth of their slots) holds phrases of the most songs not yet covered becomes a
// representative and covers them, again and again while a grid still gathers phrases of enough new
// songs. Every phrase then joins its nearest representative within that distance; representatives
// that gather phrases of too few songs are dropped and their phrases regrouped.
//
// The engine scores a melody against the representative's grid and then plays one variant of its
// group, so the variants it draws first must keep the representative's roots: members that differ
// from it in at most a tenth of their slots ("close" members) become variants, one per distinct
// chord list. The plans of one request must still part ways, so where the close members offer
// fewer than eight progressions (lists that differ from each other in root or triad in at least
// the engine's distinctSlotShare of the slots), phrases that add one fill up: the group's other
// members first, the best fit to the group's melodies first, then the phrases of the same mode and
// length nearest to the representative (within two fifths of the slots); where the variants still
// hold fewer than four chord lists, the fillers passed over top them up. The bundle marks the
// fillers' variants as less reliable, so the engine reaches for them only once the close lists are
// used up.
//
// Threads: the builder's single thread; pure functions.

#include "tools/bundle_builder/Phrases.h"

namespace corvato::builder
{

struct GroupingRules
{
    int groupDivisor = 5;           // a member differs from its representative in at most slots / 5 slots
    int closeDivisor = 10;          // a close member in at most slots / 10
    int minVariantLists = 4;        // distinct chord lists a group's variants fill up to
    int minProgressions = 8;        // progressions a group's variants fill up to
    int fillPercent = 40;           // a filling phrase differs from the representative in at most
                                    // this share of the slots
    int minMemberSongs = 2;         // songs a representative must gather to stay
};

struct Representative
{
    bool minor = false;
    int bars = 0;
    std::vector<int> degrees;       // the grid (twice the degree per slot), 8 slots a bar
    int exemplar = -1;              // phrase index whose grid equals `degrees` (the most reliable)
    std::vector<int> members;       // phrase indices, one per distinct (song, chords); song order
    int memberSongs = 0;            // distinct songs among the members
    std::vector<int> variantMembers; // phrases whose chords become the group's variants: one per
                                     // distinct chord list, close members first (closest, then most
                                     // reliable), then the phrases that fill up (Grouping.cpp)
    int closeVariants = 0;           // how many of variantMembers are close members
};

struct Grouping
{
    std::vector<Representative> representatives;   // major before minor, then by length, then by cover order
    std::vector<int> representativeOfPhrase;       // per phrase: index into representatives, or -1
};

// Number of slots in which two grids differ; grids of different lengths differ everywhere.
int slotDistance (const std::vector<int>& a, const std::vector<int>& b);

// Smallest whole-bar period p (8, 16, ...) below the grid's length with grid[i] == grid[i - p] for
// every slot from p on; 0 when there is none.
int repetitionCycle (const std::vector<int>& degrees);

Grouping groupPhrases (const PhraseSet& phrases, const GroupingRules& rules = {});

} // namespace corvato::builder
