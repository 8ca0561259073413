// engine_quality: runs the harmony engine the way the generation job does (engine, then chord-only
// rendering of every variant, the offline harmoniser when that road yields nothing) on the
// melodies of a corpus laid out like pop909-structure, and prints over all songs:
//   - how many requests the native road answered, how many variants each got, how many distinct;
//   - the share of melody-note time on a tone of the sounding chord and the share of chord time
//     whose chord lies in the key the engine used, for the engine's variants and for the songs' own
//     chords on the same melodies, and for the first variant beside the tonic triad held throughout;
//   - how often the key used, and the key detector's best key, equal the annotated key;
//   - the pitch-class agreement of the engine's chords with the songs' own, and chord variety;
//   - how many variants the style's draw chooses from per representative, and how far they keep
//     the representative's root degrees (the degrees the matching scored);
//   - the time per request (engine plus chord-only rendering, the bundle already loaded).
// The settings are those the plug-in pins for every request (pad chords, no strum, velocity
// humanisation 12), with the style "Pop" unless --style says otherwise.
//
//   engine_quality DATA_FOLDER BUNDLE_FILE SONGS [--style TEXT] [--bars N] [--write DIR] [--key engine|detector|annotated]
//
// --bars N runs each song's first N four-beat bars, from the bar of its first note, in place of the
// whole song: the short melodies users bring most (a hook, a loop, a verse).
// --key detector or annotated sets the key detector's best key, or the song's first annotated key,
// as the settings' key (as a user choosing the key would), to tell the engine's key choice apart
// from the rest of the engine; the default, engine, leaves the key to the engine.
// SONGS is a list such as 701-800 or 5,12-14. With --write, DIR/NNN.txt holds per song a first line
// "native|fallback TONIC MODE" and then one line per chord "VARIANT START_BEAT LENGTH_BEATS SYMBOL
// PC,PC,..." (variants from 0, beats from the melody's start). Exit code 0 when it ran, 2 on a
// usage error, 1 when the bundle does not load.

#include "engine/bundle/BundleLoader.h"
#include "tools/engine_quality/QualityRun.h"

#include <iostream>

using namespace corvato;
using namespace corvato::quality;

namespace
{
void printLine (const juce::String& text) { std::cout << text << std::endl; }

int usage (const juce::String& problem)
{
    std::cerr << "engine_quality: " << problem << "\n"
              << "usage: engine_quality DATA_FOLDER BUNDLE_FILE SONGS [--style TEXT] [--bars N] [--write DIR] [--key engine|detector|annotated]" << std::endl;
    return 2;
}

void writeSongFile (const juce::File& dir, int number, const RequestOutcome& outcome)
{
    juce::String text;
    text << (outcome.native ? "native " : "fallback ") << outcome.key.tonic << " " << outcome.key.mode << "\n";
    for (size_t i = 0; i < outcome.variants.size(); ++i)
        for (const auto& c : outcome.variants[i].chords)
        {
            juce::StringArray pcs;
            for (auto pc : c.pitchClasses)
                pcs.add (juce::String (pc));
            text << (int) i << " " << juce::String (c.start, 2) << " " << juce::String (c.length, 2) << " "
                 << c.symbol << " " << pcs.joinIntoString (",") << "\n";
        }
    dir.getChildFile (juce::String (number).paddedLeft ('0', 3) + ".txt").replaceWithText (text);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::StringArray positional;
    juce::File writeDir;
    auto settings = pinnedQualitySettings ("Pop");
    juce::String keySource ("engine");
    int excerptBars = 0;   // 0: whole songs
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--write" || args[i] == "--style" || args[i] == "--key" || args[i] == "--bars")
        {
            if (i + 1 >= args.size())
                return usage (args[i] + " needs a value");
            if (args[i] == "--write")
                writeDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--style")
                settings.style = args[++i];
            else if (args[i] == "--bars")
            {
                const auto text = args[++i];
                excerptBars = text.getIntValue();
                if (! text.containsOnly ("0123456789") || excerptBars < 1 || excerptBars > 4096)
                    return usage ("--bars takes a number of bars from 1 to 4096");
            }
            else
                keySource = args[++i];
        }
        else if (args[i].startsWith ("--"))
            return usage ("unknown option " + args[i]);
        else
            positional.add (args[i]);
    }
    if (positional.size() != 3)
        return usage ("expected DATA_FOLDER BUNDLE_FILE SONGS");
    if (keySource != "engine" && keySource != "detector" && keySource != "annotated")
        return usage ("--key takes engine, detector or annotated");
    const auto keys = keySource == "detector" ? KeySource::detector
                    : keySource == "annotated" ? KeySource::annotated : KeySource::engine;

    const auto dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    const auto bundleFile = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    juce::String listError;
    const auto songs = parseSongNumbers (positional[2], listError);
    if (songs.empty())
        return usage (listError);
    if (writeDir != juce::File() && ! writeDir.createDirectory())
        return usage ("cannot create " + writeDir.getFullPathName());

    juce::MemoryBlock bundleBytes;
    if (! bundleFile.loadFileAsData (bundleBytes))
    {
        std::cerr << "engine_quality: cannot read " << bundleFile.getFullPathName() << std::endl;
        return 1;
    }
    AccoBundleCache cache ([&bundleBytes] { return BundleResourceBytes { static_cast<const char*> (bundleBytes.getData()), (int) bundleBytes.getSize() }; });
    const auto loadStart = juce::Time::getMillisecondCounterHiRes();
    juce::String loadError;
    if (cache.load (loadError) == nullptr)
    {
        std::cerr << "engine_quality: bundle does not load: " << loadError << std::endl;
        return 1;
    }
    const auto loadMillis = juce::Time::getMillisecondCounterHiRes() - loadStart;
    const AccoBundleSource source = [&cache] (juce::String& error) { return cache.load (error); };

    printLine ("engine_quality | data=" + dataFolder.getFullPathName() + " | bundle=" + bundleFile.getFileName()
               + " | style=" + settings.style + " | key=" + keySource
               + " | length=" + (excerptBars > 0 ? juce::String (excerptBars) + " bars" : juce::String ("whole songs"))
               + " | bundle load " + juce::String (juce::roundToInt (loadMillis)) + " ms");
    const auto drawn = measureDrawnVariants (*cache.load (loadError), settings.style);
    printLine ("variants drawn for the style: " + juce::String (drawn.perRepresentative, 2)
               + " per representative, on their representative's root degrees in " + juce::String (drawn.rootAgreement, 3)
               + " of slots | distinct lists within reach, reserve included: " + juce::String (drawn.reachablePerRepresentative, 2)
               + " per representative, on its root degrees in " + juce::String (drawn.reachableRootAgreement, 3) + " of slots");

    QualityTotals totals;
    for (auto number : songs)
    {
        auto song = readQualitySong (dataFolder, number);
        if (excerptBars > 0)
            song = songExcerpt (song, excerptBars);
        if (! song.ok)
        {
            totals.addUnreadable (song);
            continue;
        }
        const auto measures = measureSong (source, song, settings, keys);
        if (writeDir != juce::File())
            writeSongFile (writeDir, number, measures.outcome);
        totals.add (song, measures);
    }
    for (const auto& line : totals.reportLines())
        printLine (line);
    return 0;
}
