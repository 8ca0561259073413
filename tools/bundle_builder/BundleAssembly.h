#pragma once

// Turns the builder's plans (phrases, groups, templates, transitions) into the bundle's records:
// representatives with ids, progression groups with their variants, templates by id, transition
// scores, and the source library voiced by the texture rules.
//
// Every group holds its variant members (Grouping.h) as variants (texture "standard", labels from
// their chords, reliability from their melody fit) and, for each of the eight style pairs the
// generation plans filter on, copies of its first variant members with that pair's labels, voiced by
// that pair's texture, at a fixed reliability: so every plan finds reliable variants of its own
// style in every group. A copy is left out where the member's own variant already serves that pair
// (same labels, reliable), so no chord list is drawn twice as often as the others. The variants of
// the phrases that only fill a group up (Grouping.h) stay below the engine's reliability mark, own
// and copies alike: they are the group's reserve, drawn once its close lists are used up. All
// variants and their notes are in C major (tonic "C") or A minor (tonic "A").
//
// Threads: the builder's single thread; pure functions.

#include "engine/bundle/AccoBundle.h"
#include "tools/bundle_builder/Transitions.h"
#include "tools/bundle_builder/Voicing.h"

namespace corvato::builder
{

struct AssemblyRules
{
    int styledCopiesPerPair = 6;        // close variant members copied for each style pair, in their
                                        // order (filling members are copied all)
    int styledReliabilityPermille = 900;
    int drawnReliabilityPermille = 800; // the engine draws from variants at least this reliable
    int fillerReliabilityPermille = 700; // variants of filling phrases: below the draw's mark, so a
                                         // plan draws them only once the close lists are used up
};

// The labels a phrase's own chords give it.
struct PhraseLabels
{
    juce::String chordStyle;            // "pop_standard", "pop_complex", "r&b" or "dark"
    juce::String progressionStyle;      // "pop", "emotional", "r&b" or "dark"
};

PhraseLabels labelPhrase (const Phrase& phrase);

// Representative ids in order, never one of the ids the engine's template index skips.
std::vector<std::int32_t> representativeIds (size_t count);

// Chord-run count per bar as text with two decimals ("1.50").
juce::String changesPerBarText (const std::vector<PhraseSlot>& slots);

// Roman numerals of the chord runs, separated by blanks.
juce::String romanPattern (const std::vector<PhraseSlot>& slots, bool minor);

// Tokens of the slots, 8 a bar.
std::vector<juce::StringArray> barsOfTokens (const std::vector<PhraseSlot>& slots);

AccoBundleData assembleBundle (const PhraseSet& phrases, const Grouping& grouping,
                               const TemplateSet& templates, const std::vector<TransitionPlan>& transitions,
                               const AssemblyRules& rules = {});

} // namespace corvato::builder
