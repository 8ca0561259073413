// piano_preset: writes the preview piano's sampler preset "steinway_piano_preset.vtpreset" and
// checks what the piano will read from it. With a sample directory it also checks that every zone's
// sample file is there.
//
//   piano_preset <output.vtpreset> [sampleDir]

#include "tools/piano_preset/PianoPresetDocument.h"

#include <iostream>

int main (int argc, char** argv)
{
    using namespace corvato::tools;
    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: piano_preset <output.vtpreset> [sampleDir]\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto file = cwd.getChildFile (juce::String (argv[1]));

    const auto document = makePianoPresetDocument();
    const auto text = pianoPresetText (*document);
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (text, false, false, nullptr))
    {
        std::cerr << "piano_preset: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    juce::String summary;
    auto problems = checkPianoPresetText (file.loadFileAsString(), summary);
    if (argc == 3)
    {
        const auto sampleDir = cwd.getChildFile (juce::String (argv[2]));
        for (auto* group : document->getChildByName ("groups")->getChildWithTagNameIterator ("group"))
            for (auto* sample : group->getChildWithTagNameIterator ("sample"))
            {
                const auto name = sample->getStringAttribute ("path").fromLastOccurrenceOf ("/", false, false);
                if (! sampleDir.getChildFile (name).existsAsFile())
                    problems.add ("missing sample file " + name);
            }
    }

    std::cout << file.getFileName() << " | bytes=" << file.getSize() << " | " << summary << "\n";
    for (const auto& problem : problems)
        std::cerr << "piano_preset: " << problem << "\n";
    return problems.isEmpty() ? 0 : 1;
}
