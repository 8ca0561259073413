// engine_quality: runs the harmony engine the way the generation job does (engine, then chord-only
// rendering of every variant, the offline harmoniser when that road yields nothing) on the
// melodies of a corpus laid out like pop909-structure, and prints over all songs:
//   - how many requests the native road answered, how many variants each got, how many distinct;
//   - the share of melody-note time on a tone of the sounding chord and the share of chord time
//     whose chord lies in the key the engine used, for the engine's variants and for the songs' own
//     chords on the same melodies;
//   - the time per request (engine plus chord-only rendering, the bundle already loaded).
// The settings are those the plug-in pins for every request (pad chords, no strum, velocity
// humanisation 12), with the style "Pop" unless --style says otherwise.
//
//   engine_quality DATA_FOLDER BUNDLE_FILE SONGS [--style TEXT] [--write DIR] [--key engine|detector|annotated]
//
// --key detector or annotated sets the key detector's best key, or the song's first annotated key,
// as the settings' key (as a user choosing the key would), to tell the engine's key choice apart
// from the rest of the engine; the default, engine, leaves the key to the engine.
// SONGS is a list such as 701-800 or 5,12-14. With --write, DIR/NNN.txt holds per song a first line
// "native|fallback TONIC MODE" and then one line per chord "VARIANT START_BEAT LENGTH_BEATS SYMBOL
// PC,PC,..." (variants from 0, beats from the melody's start). Exit code 0 when it ran, 2 on a
// usage error, 1 when the bundle does not load.

#include "engine/AccoMontage2Client.h"
#include "engine/BundleLoader.h"
#include "engine/ChordOnlyRender.h"
#include "engine/MelodyAnalysis.h"
#include "engine/NoteNames.h"
#include "engine/OfflineHarmoniser.h"
#include "tools/engine_quality/QualityCorpus.h"
#include "tools/engine_quality/QualityMeasures.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

using namespace corvato;
using namespace corvato::quality;

namespace
{
void printLine (const juce::String& text) { std::cout << text << std::endl; }

int usage (const juce::String& problem)
{
    std::cerr << "engine_quality: " << problem << "\n"
              << "usage: engine_quality DATA_FOLDER BUNDLE_FILE SONGS [--style TEXT] [--write DIR] [--key engine|detector|annotated]" << std::endl;
    return 2;
}

struct RequestOutcome
{
    bool native = false;
    std::vector<HarmonyVariant> variants;   // rendered (native) or the fallback's one
    KeyEstimate key;                        // the key the variants were built in
    double millis = 0.0;
};

// What the generation job does with one request.
RequestOutcome runRequest (const AccoBundleSource& source, const ImportedMelody& melody,
                           const MelodyAnalysis& analysis, const HarmonySettings& settings)
{
    RequestOutcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = AccoMontage2Client::generate (source, melody, analysis, settings, {});
    if (result.ok)
        for (const auto& v : result.variants)
            if (! v.chords.empty())
            {
                auto rendered = renderChordOnlyVariant (v.analysis, v, settings);
                if (rendered.ok)
                    outcome.variants.push_back (std::move (rendered));
            }
    outcome.millis = juce::Time::getMillisecondCounterHiRes() - started;

    outcome.native = ! outcome.variants.empty();
    if (! outcome.native)
        outcome.variants.push_back (generateOfflineFallback (analysis, settings));
    // The key the variants were built in: the user's key when one is set, else the engine's choice.
    const auto& built = outcome.variants.front().analysis;
    outcome.key = built.key;
    if (built.keyOverride.isNotEmpty() && built.keyOverride != autoKeyText)
        std::tie (outcome.key.tonic, outcome.key.mode) = splitKeyText (built.keyOverride);
    return outcome;
}

juce::String chordListSignature (const HarmonyVariant& v)
{
    juce::String s;
    for (const auto& c : v.chords)
        s << juce::String (c.start, 2) << ":" << juce::String (c.length, 2) << ":" << c.symbol << ";";
    return s;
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

juce::String ratio (double x) { return juce::String (x, 3); }

juce::String histogram (const std::map<int, int>& counts)
{
    juce::StringArray parts;
    for (auto it = counts.rbegin(); it != counts.rend(); ++it)
        parts.add (juce::String (it->first) + ": " + juce::String (it->second));
    return parts.joinIntoString (", ");
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::StringArray positional;
    juce::File writeDir;
    // The settings the plug-in pins for every request (the user chooses only the style).
    HarmonySettings settings;
    settings.outputPattern = 3;
    settings.strumMs = 0;
    settings.humanizeVelocity = true;
    settings.humanizeVelocityRange = 12;
    juce::String keySource ("engine");
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--write" || args[i] == "--style" || args[i] == "--key")
        {
            if (i + 1 >= args.size())
                return usage (args[i] + " needs a value");
            if (args[i] == "--write")
                writeDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--style")
                settings.style = args[++i];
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
               + " | bundle load " + juce::String (juce::roundToInt (loadMillis)) + " ms");

    int requests = 0, fourFour = 0, nativeAll = 0, nativeFourFour = 0, fourDistinct = 0, annotatedKeys = 0, keysAgree = 0;
    std::map<int, int> variantCounts, distinctCounts;
    Share engineTone, ownTone, engineKey, ownKey;
    std::vector<double> times;
    juce::StringArray unreadable, fallbacks, fewDistinct;
    for (auto number : songs)
    {
        const auto song = readQualitySong (dataFolder, number);
        if (! song.ok)
        {
            unreadable.add (juce::String (number) + " (" + song.error + ")");
            continue;
        }
        ++requests;
        const bool isFourFour = song.melody.numerator == 4;
        fourFour += isFourFour ? 1 : 0;

        auto songSettings = settings;
        if (keySource == "annotated" && song.annotatedKey.isNotEmpty())
            songSettings.key = song.annotatedKey;
        if (keySource == "detector")
        {
            const auto detected = detectBestKey (song.melody.notes);
            songSettings.key = detected.tonic + " " + detected.mode;
        }
        const auto analysis = buildMelodyAnalysis (song.melody, songSettings);
        const auto outcome = runRequest (source, song.melody, analysis, songSettings);
        times.push_back (outcome.millis);
        if (writeDir != juce::File())
            writeSongFile (writeDir, number, outcome);

        if (song.annotatedKey.isNotEmpty())
        {
            ++annotatedKeys;
            const auto [tonic, mode] = splitKeyText (song.annotatedKey);
            if (noteNameToPitchClass (tonic) == noteNameToPitchClass (outcome.key.tonic)
                && isMinorMode (mode) == isMinorMode (outcome.key.mode))
                ++keysAgree;
        }

        if (! outcome.native)
        {
            fallbacks.add (juce::String (number) + (isFourFour ? "" : " (3/4)"));
            continue;
        }
        ++nativeAll;
        nativeFourFour += isFourFour ? 1 : 0;

        std::set<juce::String> distinct;
        for (const auto& v : outcome.variants)
            distinct.insert (chordListSignature (v));
        ++variantCounts[(int) outcome.variants.size()];
        ++distinctCounts[(int) distinct.size()];
        if (distinct.size() >= 4)
            ++fourDistinct;
        else
            fewDistinct.add (juce::String (number) + ":" + juce::String ((int) distinct.size()));

        const int tonic = noteNameToPitchClass (outcome.key.tonic);
        const bool minor = isMinorMode (outcome.key.mode);
        std::vector<ChordSpan> own;
        for (const auto& c : song.chords)
            own.push_back ({ c.start, c.length, c.pitchClasses });
        for (const auto& v : outcome.variants)
        {
            const auto spans = spansOf (v.chords);
            engineTone.add (chordToneShare (song.melody.notes, spans));
            engineKey.add (inKeyShare (spans, tonic, minor));
            // The songs' own chords count once per variant, so both sides weigh each song alike.
            ownTone.add (chordToneShare (song.melody.notes, own));
            ownKey.add (inKeyShare (own, tonic, minor));
        }
    }

    std::sort (times.begin(), times.end());
    double sum = 0.0;
    for (auto t : times)
        sum += t;
    const auto at = [&times] (double q) { return times.empty() ? 0.0 : times[(size_t) std::min<double> (times.size() - 1, q * times.size())]; };

    printLine ("requests: " + juce::String (requests) + " (4/4: " + juce::String (fourFour) + ", other: "
               + juce::String (requests - fourFour) + ")" + (unreadable.isEmpty() ? juce::String() : " | unreadable: " + unreadable.joinIntoString (", ")));
    printLine ("native road answered: " + juce::String (nativeAll) + "/" + juce::String (requests) + " (4/4: "
               + juce::String (nativeFourFour) + "/" + juce::String (fourFour) + ")"
               + (fallbacks.isEmpty() ? juce::String() : " | fallback: " + fallbacks.joinIntoString (", ")));
    printLine ("variants per native request: " + histogram (variantCounts));
    printLine ("distinct variants per native request: " + histogram (distinctCounts) + " | four distinct: "
               + juce::String (fourDistinct) + "/" + juce::String (nativeAll) + " = "
               + ratio (nativeAll > 0 ? (double) fourDistinct / nativeAll : 0.0)
               + (fewDistinct.isEmpty() ? juce::String() : " | fewer: " + fewDistinct.joinIntoString (" ")));
    printLine ("melody time on a chord tone: engine " + ratio (engineTone.ratio()) + " | songs' own chords "
               + ratio (ownTone.ratio()) + " | difference " + ratio (engineTone.ratio() - ownTone.ratio()));
    printLine ("key used equals the song's first annotated key: " + juce::String (keysAgree) + "/" + juce::String (annotatedKeys));
    printLine ("chord time in the key used: engine " + ratio (engineKey.ratio()) + " | songs' own chords "
               + ratio (ownKey.ratio()));
    printLine ("time per request (engine + chord-only rendering): mean " + juce::String (times.empty() ? 0.0 : sum / times.size(), 1)
               + " ms | median " + juce::String (at (0.5), 1) + " ms | 90% " + juce::String (at (0.9), 1)
               + " ms | max " + juce::String (times.empty() ? 0.0 : times.back(), 1) + " ms");
    return 0;
}
