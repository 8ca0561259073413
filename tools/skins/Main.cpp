// cantivo_skins: paints the window's six skin images, or composes a mock-up of the window over them.
//
//   cantivo_skins <folder>                       write the six PNG files into folder (resources/)
//   cantivo_skins --mockup <skin folder> <out>   write mockup-empty.png and mockup-result.png into out
//
// The images are a pure function of the painter's code: running it again gives the same bytes.

#include "tools/skins/SkinMockup.h"
#include "tools/skins/SkinPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    int writeSkins (const juce::File& folder)
    {
        if (! folder.createDirectory())
        {
            std::cerr << "cantivo_skins | cannot create | folder=" << folder.getFullPathName() << "\n";
            return 1;
        }

        for (const auto& image : corvato::skins::paintSkins())
        {
            const auto file = folder.getChildFile (image.fileName);
            if (image.png.empty() || ! file.replaceWithData (image.png.data(), image.png.size()))
            {
                std::cerr << "cantivo_skins | cannot write | file=" << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << " | " << image.width << " x " << image.height
                      << (image.withAlpha ? " RGBA" : " RGB") << " | bytes=" << image.png.size() << "\n";
        }
        return 0;
    }

    int writeMockups (const juce::File& skinFolder, const juce::File& outFolder)
    {
        if (! outFolder.createDirectory())
            return 1;

        for (const bool withResult : { false, true })
        {
            juce::String error;
            const auto window = corvato::skins::drawWindowMockup (skinFolder, withResult, error);
            if (! window.isValid())
            {
                std::cerr << "cantivo_skins | mock-up failed | " << error << "\n";
                return 1;
            }

            const auto file = outFolder.getChildFile (withResult ? "mockup-result.png" : "mockup-empty.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            if (! out.openedOk() || ! png.writeImageToStream (window, out))
            {
                std::cerr << "cantivo_skins | cannot write | file=" << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << "\n";
        }
        return 0;
    }
}

int main (int argc, char** argv)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (argc == 2)
        return writeSkins (cwd.getChildFile (argv[1]));

    if (argc == 4 && juce::String (argv[1]) == "--mockup")
        return writeMockups (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    std::cerr << "usage: cantivo_skins <folder>\n"
                 "       cantivo_skins --mockup <skin folder> <output folder>\n";
    return 2;
}
