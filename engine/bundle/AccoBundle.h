#pragma once

// Records of the harmony data bundle: the parsed file (AccoBundleData) and the loaded bundle with
// its lookup tables (AccoBundle).
//
// Units: root degrees are scale degrees 1.0 .. 7.5 in half steps (1.5 = the chromatic step above
// degree 1); grids hold 8 eighth-note slots per bar and every bar counts as four beats; source-note
// steps are eighth notes from the start of the source piece; pitches are MIDI notes.
//
// Threads: AccoBundleData is filled by one thread (the reader, or a tool building a bundle) and is
// plain data. An AccoBundle is built once, never changed afterwards, and then read from any thread
// without a lock. An AccoBundle is neither copied nor moved: its tables point into its own lists.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvato
{

struct AccoStyleFilter; // declared with the generation plans

// One phrase representative.
struct AccoRepresentative
{
    std::int32_t id = -1;                            // unique; also the id of its progression group
    juce::String source;                             // name of an AccoSourceEntry
    juce::String type;                               // free text
    juce::String tonic;                              // tonic note name of the phrase's key
    juce::String metre;                              // time signature text, "4/4"
    juce::String mode;                               // "M" major, "m" minor
    double reliability = -1.0;                       // 0..1
    juce::String chordStyle;                         // style-filter labels
    juce::String newLabel;
    juce::String progressionStyle;
    juce::String pattern;                            // roman-numeral pattern
    juce::String rhythm;                             // harmonic-rhythm label
    juce::String scoreText;                          // a number written as text
    std::int32_t cycle = -1;                         // repetition cycle length
    std::vector<std::vector<double>> barsRootDegrees;  // per bar, 8 root degrees
    std::vector<juce::StringArray> barsTokens;         // per bar, 8 chord tokens "ROOT QUALITY"
};

// One progression variant of a group.
struct AccoVariant
{
    std::int32_t groupId = -1;                       // set from the group when read; not written
    juce::String source;
    juce::String type;
    juce::String tonic;                              // the variant's own key
    juce::String metre;
    juce::String mode;
    double reliability = -1.0;
    juce::String chordStyle;
    juce::String newLabel;                           // texture / mood / voicing label
    juce::String progressionStyle;
    juce::String pattern;
    juce::String rhythm;
    std::vector<juce::StringArray> barsTokens;       // per bar, 8 chord tokens

    // True when the variant passes the style test of a generation plan's filter. Defined with the
    // style filters, not by the bundle code.
    bool matchesStyleFilter (const AccoStyleFilter& filter) const;
};

struct AccoProgressionGroup
{
    std::int32_t id = -1;                            // id of the representative whose variants these are
    std::vector<AccoVariant> variants;
};

struct AccoConcatTemplate
{
    double weight = 0.0;
    std::vector<std::int32_t> representativeIds;     // in phrase order
};

struct AccoTransitionScore
{
    std::vector<double> rootDegrees;                 // 8 degrees of a last bar, then 8 of the next first bar
    double score = 0.0;                              // 0..1
};

struct AccoSourceEntry
{
    juce::String name;
    std::uint32_t firstNote = 0;                     // index into AccoBundleData::sourceNotes
    std::uint32_t noteCount = 0;
};

// Stored as 16-bit steps and 8-bit pitch and velocity in the file, widened on reading.
struct AccoSourceNote
{
    std::int32_t startStep = 0;                      // eighth notes from the start of the source piece
    std::int32_t endStep = 0;
    std::int32_t pitch = 0;                          // MIDI note
    std::int32_t velocity = 0;
};

// The whole parsed bundle, lists in file order.
struct AccoBundleData
{
    std::uint32_t version = 3;                       // read and kept, never tested
    std::vector<AccoRepresentative> representatives;
    std::vector<AccoProgressionGroup> groups;
    std::vector<AccoConcatTemplate> majorTemplates;
    std::vector<AccoConcatTemplate> minorTemplates;
    std::vector<AccoTransitionScore> transitionScores;
    std::vector<AccoSourceEntry> sourceEntries;
    std::vector<AccoSourceNote> sourceNotes;         // all entries' notes, entry after entry
};

// One usable concatenation template of the loaded bundle.
struct AccoTemplateIndexEntry
{
    double weight = 0.0;
    std::vector<const AccoRepresentative*> representatives;  // ids that name none left out
    std::vector<double> rootDegrees;                 // their bars' degrees, concatenated (8 a bar)
    std::vector<double> collapsedRoots;              // rootDegrees with repeated roots collapsed
    std::int32_t slotCount = 0;                      // number of values in rootDegrees

    // The weight, less 0.1 when any root degree is fractional. Defined with template matching.
    double penalizedWeight() const;
};

// The loaded bundle: the records and the tables the engine looks them up by. Every pointer points
// into `data` or `synthesizedVariants` of the same object.
struct AccoBundle
{
    AccoBundle() = default;
    AccoBundle (const AccoBundle&) = delete;
    AccoBundle& operator= (const AccoBundle&) = delete;

    AccoBundleData data;
    std::unordered_map<std::int32_t, const AccoRepresentative*> representativesById;
    std::unordered_map<std::int32_t, std::vector<const AccoVariant*>> variantsByGroupId;
    std::unordered_map<std::string, const AccoSourceEntry*> sourceEntriesByName;  // key: UTF-8 bytes
    std::vector<AccoVariant> synthesizedVariants;    // for representatives without variants
    std::vector<AccoTemplateIndexEntry> majorTemplateIndex;
    std::vector<AccoTemplateIndexEntry> minorTemplateIndex;
    std::unordered_map<std::string, double> transitionScoresByKey;  // key: rootSequenceKey

    // Ids of representatives left out of every table because they cannot be matched safely: no
    // bars, or a root degree that is not a finite value from 1 to 7.5. Sorted, each id once.
    std::vector<std::int32_t> rejectedRepresentativeIds;
};

// The three representative ids that the template index never uses.
inline constexpr std::int32_t excludedRepresentativeIds[] { 511, 128, 147 };

} // namespace corvato
