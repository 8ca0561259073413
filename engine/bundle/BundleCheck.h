#pragma once

// Checks a harmony data bundle against everything the engine relies on, after reading it back the
// way the engine does (inflate, read, build the tables). Used by the bundle builder's --check mode,
// by tools/bundle_check and by tests.
//
// What is checked (problem kind in brackets):
//   [ids]          representative ids unique and none of the excluded ids 128, 147, 511
//   [shape]        every representative has bars; both its grids hold 8 slots a bar and the same
//                  number of bars; every variant holds 8 slots a bar and as many bars as its
//                  representative
//   [degrees]      root degrees 1 to 7.5 in half steps (transition scores' degrees too)
//   [tokens]       every chord token parses strictly (parseChordToken) and none is "N"
//   [rejected]     representatives the loader left out (no bars, or a degree it cannot match)
//   [groups]       one non-empty progression group per representative, under its id, and no group
//                  without a representative
//   [styles]       every representative's group has a variant with reliability >= 0.8 for each of
//                  the style pairs (standard, pop) and (power-octave, dark)
//   [templates]    every template id names a representative, of the template list's mode ("M" for
//                  major, "m" for minor); weights finite and above 0; both indexes non-empty
//   [transitions]  16 degrees and a score from 0 to 1
//   [sources]      every source name of a representative or variant names an entry; entry names
//                  unique; every entry's notes inside the note list
//   [keys]         tonics are note names; reliabilities finite from 0 to 1
//   [notes]        source-note pitches 0..127, velocities 1..127
//
// Threads: pure functions; any thread but the audio thread (a whole bundle is read).

#include "engine/bundle/AccoBundle.h"

#include <map>

namespace corvato
{

struct BundleCheckReport
{
    bool loaded = false;
    juce::String loadError;                // the reader's or inflater's text when not loaded

    // What the bundle holds.
    std::uint32_t version = 0;
    juce::int64 representatives = 0, groups = 0, variants = 0, synthesizedVariants = 0;
    juce::int64 majorTemplates = 0, minorTemplates = 0, majorIndexEntries = 0, minorIndexEntries = 0;
    juce::int64 transitionScores = 0, transitionKeys = 0;
    juce::int64 sourceEntries = 0, sourceNames = 0, sourceNotes = 0;
    juce::int64 tokens = 0, rejectedRepresentatives = 0;

    // What is wrong with it: the total, the count per kind and the first problems as texts
    // ("<kind>: <what>").
    juce::int64 problemCount = 0;
    std::map<std::string, juce::int64> problemsByKind;
    juce::StringArray problems;

    bool passed() const noexcept { return loaded && problemCount == 0; }

    // The counts and the problems as lines of text for a console.
    juce::String describe() const;
};

// At most this many problems are kept as texts; all are counted.
inline constexpr int maxListedBundleProblems = 200;

// Reads a gzip bundle from memory and checks it.
BundleCheckReport checkBundle (const void* gzipData, size_t size);

// Reads a gzip bundle file and checks it.
BundleCheckReport checkBundleFile (const juce::File& file);

// Checks a bundle that is already loaded.
BundleCheckReport checkLoadedBundle (const AccoBundle& bundle);

} // namespace corvato
