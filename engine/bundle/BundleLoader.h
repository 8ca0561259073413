#pragma once

// Loads the harmony data bundle once per process and builds its lookup tables.
//
// loadAccoBundle is the engine's entry: under one process-wide mutex it loads the embedded resource
// "acco_bundle_bin" on the first call and keeps the bundle, or the failure text, for the rest of the
// process (a failure is never retried). The bundle is freed only when the module unloads.
//
// Representatives that could not be matched safely (no bars, or a root degree that is not a finite
// value from 1 to 7.5) are left out of every table and listed in rejectedRepresentativeIds; the
// rest of the bundle loads as usual.
//
// Threads: loadAccoBundle from any thread but the audio thread (the first call inflates and parses
// the whole bundle: run it on a worker thread). A loaded bundle is read-only and may be read from
// any thread without a lock. The other functions are pure.

#include "engine/bundle/AccoBundle.h"

#include <functional>
#include <memory>
#include <mutex>

namespace corvato
{

// The process-wide bundle: null with a reason in `error` when it could not be loaded; on success
// `error` is cleared. Every call after the first returns the same answer at once.
const AccoBundle* loadAccoBundle (juce::String& error);

// Bytes of an embedded resource; null and 0 when there is none.
struct BundleResourceBytes
{
    const char* data = nullptr;
    int size = 0;
};

// The cache behind loadAccoBundle, with the resource lookup given by the owner, so a test can
// run one on its own bytes. Thread-safe; the lookup is called at most once per cache.
class AccoBundleCache
{
public:
    explicit AccoBundleCache (std::function<BundleResourceBytes()> resourceLookup);
    ~AccoBundleCache();

    const AccoBundle* load (juce::String& error);

private:
    std::function<BundleResourceBytes()> lookup;
    std::mutex mutex;
    std::unique_ptr<AccoBundle> bundle;
    juce::String cachedError;
};

// Inflates, reads and indexes a gzip bundle from a buffer, without touching the process-wide cache.
std::unique_ptr<AccoBundle> readAccoBundleBuffer (const void* data, size_t size, juce::String& error);

// Builds the tables over parsed data (steps 6 to 12 of a load).
std::unique_ptr<AccoBundle> buildAccoBundle (AccoBundleData&& data);

// The index of one template list: templates holding an excluded id (511, 128, 147) and templates
// repeating an earlier id list are skipped; entries without any known representative are left out.
std::vector<AccoTemplateIndexEntry> indexConcatTemplates (
    const std::vector<AccoConcatTemplate>& templates,
    const std::unordered_map<std::int32_t, const AccoRepresentative*>& representativesById);

AccoTemplateIndexEntry makeTemplateIndexEntry (
    const AccoConcatTemplate& concatTemplate,
    const std::unordered_map<std::int32_t, const AccoRepresentative*>& representativesById);

// The variant a representative stands for when its group has none: every shared field copied.
AccoVariant variantFromRepresentative (const AccoRepresentative& r);

// Keeps the first value and every value that differs from the last kept one by more than 1e-6.
std::vector<double> collapseRepeatedRoots (const std::vector<double>& values);

// "n," for each value, n = llround (2 x value): [1.0, 1.5, 5.0] gives "2,3,10,". A value that is not
// finite or whose double does not fit a 64-bit integer gives "nan," (it names no real root).
std::string rootSequenceKey (const std::vector<double>& values);

} // namespace corvato
