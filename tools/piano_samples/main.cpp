// piano_samples: the steps of making the embedded piano samples that need no synthesiser.
//
//   piano_samples notes  <workDir>            one-note MIDI files "<stem>.mid" for the renderer
//   piano_samples master <workDir> <outDir>   "<stem>.raw" renders -> "Steinway-V<L>-<NNN>.flac"
//   piano_samples check  <sampleDir>          format, level, clipping, loudness order and tuning
//
// render_piano.sh runs the three steps around the soundfont renderer.

#include "tools/piano_samples/NoteMidi.h"
#include "tools/piano_samples/PianoSampleSet.h"
#include "tools/piano_samples/SampleChecks.h"
#include "tools/piano_samples/SampleMastering.h"

#include <iostream>

namespace
{

using namespace corvato::tools;

int usage()
{
    std::cerr << "usage: piano_samples notes <workDir> | master <workDir> <outDir> | check <sampleDir>\n";
    return 2;
}

juce::File argumentFile (const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (text));
}

int writeNotes (const juce::File& workDir)
{
    if (! workDir.createDirectory())
    {
        std::cerr << "cannot create " << workDir.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& layer : pianoLayers)
        for (int note : pianoRootNotes)
        {
            juce::String error;
            const auto file = workDir.getChildFile (pianoSampleStem (layer.layer, note) + ".mid");
            if (! writeSingleNoteMidiFile (file, note, layer.renderVelocity, error))
            {
                std::cerr << error << "\n";
                return 1;
            }
        }
    return 0;
}

int master (const juce::File& workDir, const juce::File& outDir)
{
    const auto result = masterPianoSamples (workDir, outDir);
    for (const auto& line : result.report)
        std::cout << line << "\n";
    if (! result.ok)
        std::cerr << "master: " << result.errorText << "\n";
    return result.ok ? 0 : 1;
}

int check (const juce::File& sampleDir)
{
    const auto result = checkPianoSamples (sampleDir);
    for (const auto& line : result.report)
        std::cout << line << "\n";
    return result.ok ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "notes" && argc == 3)
        return writeNotes (argumentFile (argv[2]));
    if (command == "master" && argc == 4)
        return master (argumentFile (argv[2]), argumentFile (argv[3]));
    if (command == "check" && argc == 3)
        return check (argumentFile (argv[2]));
    return usage();
}
