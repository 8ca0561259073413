/*
 * Turns decompressed Acco bundle data into an AccoBundle with lookup tables, and loads the
 * embedded bundle once per process. buildAccoBundle takes ownership of the data first. It then
 * stores pointers into the data's vectors for representatives by id, variants by group, template
 * indexes and source entries by name, so the data must not be changed or moved out afterwards.
 * readAccoBundleBuffer and AccoBundleCache::load both decompress and then build. The cache keeps
 * either the bundle or the failure text behind a mutex and returns the same result on later calls.
 */
#include "engine/bundle/BundleLoader.h"

#include "engine/bundle/BundleReader.h"
#include "engine/core/ResourceTable.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvato
{
namespace
{
// The resource size comes back through the out parameter; AccoBundleCache::load rejects a null
// pointer or a size below 1.
BundleResourceBytes embeddedBundleResource()
{
    BundleResourceBytes bytes;
    std::int32_t size = 0;
    bytes.data = lookupNamedResource ("acco_bundle_bin", size);
    bytes.size = size;
    return bytes;
}

bool isExcludedId (std::int32_t id)
{
    return std::find (std::begin (excludedRepresentativeIds), std::end (excludedRepresentativeIds), id)
           != std::end (excludedRepresentativeIds);
}

// A representative the matcher can use: at least one bar, every degree a finite value 1..7.5.
bool isUsableRepresentative (const AccoRepresentative& r)
{
    // The range test has no half-step rule, so 2.3 is usable here though the checker reports it as
    // a bad degree; NaN fails through isfinite.
    if (r.barsRootDegrees.empty())
        return false;
    for (const auto& bar : r.barsRootDegrees)
        for (auto d : bar)
            if (! std::isfinite (d) || d < 1.0 || d > 7.5)
                return false;
    return true;
}
} // namespace

// The copy becomes the group's only variant, with groupId set to the representative's own id so it
// lines up with variantsByGroupId.
AccoVariant variantFromRepresentative (const AccoRepresentative& r)
{
    AccoVariant v;
    v.groupId = r.id;
    v.source = r.source;
    v.type = r.type;
    v.tonic = r.tonic;
    v.metre = r.metre;
    v.mode = r.mode;
    v.reliability = r.reliability;
    v.chordStyle = r.chordStyle;
    v.newLabel = r.newLabel;
    v.progressionStyle = r.progressionStyle;
    v.pattern = r.pattern;
    v.rhythm = r.rhythm;
    v.barsTokens = r.barsTokens;
    return v;
}

//==============================================================================
std::vector<double> collapseRepeatedRoots (const std::vector<double>& values)
{
    // Example: 1, 1, 4, 4.0000001, 1 keeps 1, 4, 1; only neighbours are compared, so a value that
    // returns later is kept.
    std::vector<double> kept;
    kept.reserve (values.size());
    for (auto v : values)
        if (kept.empty() || std::abs (v - kept.back()) > 1e-6)
            kept.push_back (v);
    return kept;
}

// Doubling makes half-step degrees whole numbers before rounding, so 1 and 4.5 give "2,9,". A
// value whose doubled form is not finite or is too large for llround's long long result becomes
// "nan", which keeps llround out of its overflow case.
std::string rootSequenceKey (const std::vector<double>& values)
{
    std::string key;
    key.reserve (values.size() * 3);
    for (auto v : values)
    {
        const auto doubled = 2.0 * v;
        if (! std::isfinite (doubled) || std::abs (doubled) >= 9.2e18)
            key += "nan";
        else
            key += std::to_string (std::llround (doubled));
        key += ',';
    }
    return key;
}

AccoTemplateIndexEntry makeTemplateIndexEntry (
    const AccoConcatTemplate& concatTemplate,
    const std::unordered_map<std::int32_t, const AccoRepresentative*>& representativesById)
{
    // Ids with no usable representative are skipped. The entry's degrees are the bars of the
    // remaining representatives joined in template order, and slotCount counts them.
    AccoTemplateIndexEntry entry;
    entry.weight = concatTemplate.weight;
    for (auto id : concatTemplate.representativeIds)
    {
        const auto found = representativesById.find (id);
        if (found == representativesById.end() || found->second == nullptr)
            continue;
        const auto* r = found->second;
        entry.representatives.push_back (r);
        for (const auto& bar : r->barsRootDegrees)
        {
            entry.rootDegrees.insert (entry.rootDegrees.end(), bar.begin(), bar.end());
            entry.slotCount += static_cast<std::int32_t> (bar.size());
        }
    }
    entry.collapsedRoots = collapseRepeatedRoots (entry.rootDegrees);
    return entry;
}

std::vector<AccoTemplateIndexEntry> indexConcatTemplates (
    const std::vector<AccoConcatTemplate>& templates,
    const std::unordered_map<std::int32_t, const AccoRepresentative*>& representativesById)
{
    std::vector<AccoTemplateIndexEntry> index;
    std::unordered_set<std::string> seen;
    for (const auto& t : templates)
    {
        // A template that names any excluded id is dropped whole, not just that id.
        if (std::any_of (t.representativeIds.begin(), t.representativeIds.end(), isExcludedId))
            continue;

        // The key keeps the order of the ids, so 1,2 and 2,1 are different templates; only an
        // exact repeat of an earlier list is dropped, even if its weight differs, so the first
        // weight wins.
        std::string key;
        for (auto id : t.representativeIds)
            key += std::to_string (id) + ",";
        if (! seen.insert (key).second)
            continue;

        auto entry = makeTemplateIndexEntry (t, representativesById);
        // A template whose ids all fail the lookup gives no entry.
        if (! entry.representatives.empty())
            index.push_back (std::move (entry));
    }
    return index;
}

std::unique_ptr<AccoBundle> buildAccoBundle (AccoBundleData&& data)
{
    auto bundle = std::make_unique<AccoBundle>();
    // The data is moved in before any table is built, because every table below points into these
    // vectors.
    bundle->data = std::move (data);
    auto& d = bundle->data;

    bundle->representativesById.reserve (d.representatives.size());
    for (const auto& r : d.representatives)
    {
        // When ids repeat, a later usable representative replaces the earlier one in the map.
        if (isUsableRepresentative (r))
            bundle->representativesById[r.id] = &r;
        else
            bundle->rejectedRepresentativeIds.push_back (r.id);
    }
    auto& rejected = bundle->rejectedRepresentativeIds;
    std::sort (rejected.begin(), rejected.end());
    rejected.erase (std::unique (rejected.begin(), rejected.end()), rejected.end());

    for (const auto& g : d.groups)
    {
        // operator[] creates the list, so a group with no variants still gets an empty entry,
        // which the loop below then fills.
        auto& list = bundle->variantsByGroupId[g.id];
        for (const auto& v : g.variants)
            list.push_back (&v);
    }

    // Room for one per representative up front: the table below keeps their addresses.
    bundle->synthesizedVariants.reserve (d.representatives.size());
    for (const auto& r : d.representatives)
    {
        if (! isUsableRepresentative (r))
            continue;
        auto& list = bundle->variantsByGroupId[r.id];
        // Only representatives with no group variants get a synthesized one; a group with its own
        // variants is left alone.
        if (! list.empty())
            continue;
        bundle->synthesizedVariants.push_back (variantFromRepresentative (r));
        list.push_back (&bundle->synthesizedVariants.back());
    }

    bundle->majorTemplateIndex = indexConcatTemplates (d.majorTemplates, bundle->representativesById);
    bundle->minorTemplateIndex = indexConcatTemplates (d.minorTemplates, bundle->representativesById);

    bundle->transitionScoresByKey.reserve (d.transitionScores.size());
    for (const auto& s : d.transitionScores)
        bundle->transitionScoresByKey[rootSequenceKey (s.rootDegrees)] = s.score;

    bundle->sourceEntriesByName.reserve (d.sourceEntries.size());
    // When names repeat, the last entry is kept.
    for (const auto& e : d.sourceEntries)
        bundle->sourceEntriesByName[e.name.toStdString()] = &e;

    return bundle;
}

std::unique_ptr<AccoBundle> readAccoBundleBuffer (const void* data, size_t size, juce::String& error)
{
    auto parsed = decompressAccoBundle (data, size, error);
    if (! parsed)
        return nullptr;
    auto bundle = buildAccoBundle (std::move (*parsed));
    // The error is cleared on success, so a non-null result always comes with an empty text.
    error = {};
    return bundle;
}

//==============================================================================
AccoBundleCache::AccoBundleCache (std::function<BundleResourceBytes()> resourceLookup)
    : lookup (std::move (resourceLookup))
{
}

AccoBundleCache::~AccoBundleCache() = default;

const AccoBundle* AccoBundleCache::load (juce::String& error)
{
    // The whole load, including the lookup and the decompression, runs under the lock, so
    // concurrent first callers wait and then share one bundle.
    const std::lock_guard<std::mutex> lock (mutex);

    if (bundle != nullptr)
    {
        error = {};
        return bundle.get();
    }
    // A failure is cached, so after a missing or unreadable resource every later call returns the
    // same error without trying again.
    if (cachedError.isNotEmpty())
    {
        error = cachedError;
        return nullptr;
    }

    const auto resource = lookup ? lookup() : BundleResourceBytes {};
    if (resource.data == nullptr || resource.size < 1)
    {
        cachedError = "Embedded Acco bundle resource is missing.";
        error = cachedError;
        return nullptr;
    }

    auto parsed = decompressAccoBundle (resource.data, static_cast<size_t> (resource.size), error);
    if (! parsed)
    {
        // Falls back to a fixed text when the reader gives none, so a cached failure is never an
        // empty string, which the check above would take as no failure and load again.
        cachedError = error.isNotEmpty() ? error : juce::String ("Acco bundle could not be read.");
        error = cachedError;
        return nullptr;
    }

    // An exception while the tables are built leaves nothing cached: the next call loads again.
    bundle = buildAccoBundle (std::move (*parsed));
    error = {};
    return bundle.get();
}

const AccoBundle* loadAccoBundle (juce::String& error)
{
    // Lives until the module is unloaded (static destruction), after every processor and its
    // worker thread are gone; freeing it then keeps the framework's leak checks quiet.
    static AccoBundleCache cache (embeddedBundleResource);
    return cache.load (error);
}

} // namespace corvato
