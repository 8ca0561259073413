// bundle_check FILE [--time N]
//
// Reads a gzip data bundle (such as resources/acco_bundle.bin) through the engine's loader, prints
// what it holds and every problem the bundle check finds, and exits with 0 only when there is none.
// With --time N it also inflates, parses and indexes the file N times (default 5) on this one thread
// and prints the fastest and the median time of each stage.

#include "engine/bundle/BundleCheck.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/BundleReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace
{
using Clock = std::chrono::steady_clock;

// Measures on the steady clock and returns a double, so checks shorter than a millisecond still
// show a fraction.
double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Each vector gets one entry per successful run; printStage sorts a copy, so the vectors
// themselves stay in run order.
struct Timings
{
    std::vector<double> inflate, parse, index, total;
};

// Runs inflate, parse and index once and pushes the four times only when all three stages succeed,
// so every vector always holds the same count; the first failing stage prints its error and
// returns false.
bool timeOnce (const juce::MemoryBlock& bytes, Timings& t)
{
    juce::String error;
    const auto start = Clock::now();
    auto payload = corvato::inflateAccoBundle (bytes.getData(), bytes.getSize(), error);
    const auto inflated = Clock::now();
    if (! payload)
    {
        std::cerr << "inflate failed: " << error << "\n";
        return false;
    }
    std::optional<corvato::AccoBundleData> data;
    {
        // The stream reads the payload's buffer without copying it, so it is scoped to close
        // before the payload is freed; freeing the inflated bytes happens before the parse
        // timestamp and is counted as parse time.
        juce::MemoryInputStream stream (payload->getData(), payload->getSize(), false);
        data = corvato::readAccoBinaryBundle (stream, error);
    }
    payload.reset();
    const auto parsed = Clock::now();
    if (! data)
    {
        std::cerr << "read failed: " << error << "\n";
        return false;
    }
    auto bundle = corvato::buildAccoBundle (std::move (*data));
    const auto indexed = Clock::now();

    auto ms = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli> (b - a).count(); };
    t.inflate.push_back (ms (start, inflated));
    t.parse.push_back (ms (inflated, parsed));
    t.index.push_back (ms (parsed, indexed));
    t.total.push_back (ms (start, indexed));
    return true;
}

// Takes the vector by value and sorts that copy; for an even count the median is the upper middle
// value, e.g. sorted {1,2,3,4} gives v[2] = 3. It needs at least one entry.
void printStage (const char* name, std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    std::printf ("time %-8s min %8.1f ms   median %8.1f ms\n", name, v.front(), v[v.size() / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: bundle_check FILE [--time N]\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    // Runs stays 0 without --time, which skips timing; a trailing "--time" gives 5, a value below
    // 1 or not a number gives 1 ("--time x" → 0 → 1), and a later --time overrides an earlier one.
    int runs = 0;
    for (int i = 2; i < argc; ++i)
        if (juce::String (argv[i]) == "--time")
            runs = (i + 1 < argc) ? juce::jmax (1, juce::String (argv[i + 1]).getIntValue()) : 5;

    juce::MemoryBlock bytes;
    // An unreadable file exits 2, like a usage error, whereas a bundle that reads but has problems
    // exits 1.
    if (! file.loadFileAsData (bytes))
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        return 2;
    }
    std::printf ("file %s\ngzip bytes %llu\n", file.getFullPathName().toRawUTF8(), (unsigned long long) bytes.getSize());

    const auto checkStart = Clock::now();
    // The check works on bytes already in memory, so its time excludes reading the file.
    const auto report = corvato::checkBundle (bytes.getData(), bytes.getSize());
    const auto checkMs = msSince (checkStart);
    std::cout << report.describe();
    std::printf ("check took %.1f ms\n", checkMs);

    // Timing runs only when the check could load the bundle; the payload size comes from an extra
    // inflate outside the timed runs.
    if (runs > 0 && report.loaded)
    {
        juce::String error;
        if (const auto payload = corvato::inflateAccoBundle (bytes.getData(), bytes.getSize(), error))
            std::printf ("payload bytes %llu\n", (unsigned long long) payload->getSize());
        Timings t;
        for (int i = 0; i < runs; ++i)
            if (! timeOnce (bytes, t))
                return 2;
        std::printf ("runs %d\n", runs);
        printStage ("inflate", t.inflate);
        printStage ("parse", t.parse);
        printStage ("index", t.index);
        printStage ("total", t.total);
        // The best total divided by 300 is the fraction of the goal used, e.g. 150 ms prints 0.50.
        const auto best = *std::min_element (t.total.begin(), t.total.end());
        std::printf ("goal 300 ms: best total is %.2f of it\n", best / 300.0);
    }

    return report.passed() ? 0 : 1;
}
