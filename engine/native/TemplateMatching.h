#pragma once

// Template matching: chooses one concatenation template of the bundle for every phrase by a
// best-path (Viterbi) search. A template's node score says how well the phrase fits its root
// degrees (PhraseGrid.h); each pair of consecutive templates adds a transition score, read from the
// bundle's transition table or, where the table has no entry, estimated from the template index.
//
// Units: phrases are grids of sixteenth-note cells; a template fits a phrase when its slot count
// (eighth notes) is half the phrase's cell count.
//
// Threads: the generation worker thread. The bundle is read without a lock (it is immutable); the
// cancel check is called on the calling thread, inside every loop of the search.

#include "engine/bundle/AccoBundle.h"
#include "engine/core/CancelCheck.h"
#include "engine/native/PhraseGrid.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvato
{

// One index entry per phrase, in phrase order. The entries live in the bundle, which outlives the
// path.
using TemplatePath = std::vector<const AccoTemplateIndexEntry*>;

// The transition from `previous` to `next`: the table's score under the root sequence of the
// previous entry's last bar and the next entry's first bar, else the estimate. A representative
// without bars contributes no degrees.
double templateTransitionScore (const AccoBundle& bundle, const AccoTemplateIndexEntry& next,
                                const AccoTemplateIndexEntry& previous,
                                const std::vector<AccoTemplateIndexEntry>& index);

// The share of index entries whose collapsed roots contain a join of the previous last bar and
// the next first bar (two values or more), times a factor for differing cycle lengths (0.95 when
// the ratio is at most 2, else 0.9). 0 for an empty index.
double estimateTemplateTransition (const AccoTemplateIndexEntry& next, const AccoTemplateIndexEntry& previous,
                                   const std::vector<AccoTemplateIndexEntry>& index);

// Transition scores (and template weight terms) of one bundle's major or minor index, kept between
// searches: every score depends only on its two entries, so the searches of one request (six plans,
// several phrase forms each, several keys) can share them. One thread at a time.
class TemplateTransitionCache
{
public:
    TemplateTransitionCache (const AccoBundle& bundle, bool minor);
    ~TemplateTransitionCache();
    TemplateTransitionCache (const TemplateTransitionCache&) = delete;
    TemplateTransitionCache& operator= (const TemplateTransitionCache&) = delete;

    // True when the cache was made for this bundle and mode.
    bool serves (const AccoBundle& bundle, bool minor) const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
    friend std::optional<TemplatePath> matchPhrasesToTemplates (const AccoBundle&, const std::vector<PhraseGrid>&, bool,
                                                                CancelCheck, TemplateTransitionCache&);
};

// The best template path for the phrases in the major or minor index, or none: no phrases, a phrase
// without any candidate, no finite best score, or a cancel request. Equal scores keep the first
// candidate; a NaN score never wins.
std::optional<TemplatePath> matchPhrasesToTemplates (const AccoBundle& bundle, const std::vector<PhraseGrid>& phrases,
                                                     bool minor, CancelCheck cancel);

// The same search with transition scores kept in `cache` (which must serve this bundle and mode; a
// cache made for another is not used). The result is the same as without a cache.
std::optional<TemplatePath> matchPhrasesToTemplates (const AccoBundle& bundle, const std::vector<PhraseGrid>& phrases,
                                                     bool minor, CancelCheck cancel, TemplateTransitionCache& cache);

} // namespace corvato
