/*
 * Builds sample file names and stems from layer and root, and chooses each layer's preset roots.
 */
#include "tools/piano_samples/PianoSampleSet.h"

namespace corvato::tools
{

juce::String pianoSampleFileName (int layer, int rootNote)
{
    // Roots pad to three digits: layer 5, root 108 gives "Steinway-V5-108.flac".
    return "Steinway-V" + juce::String (layer) + "-" + juce::String (rootNote).paddedLeft ('0', 3) + ".flac";
}

juce::String pianoSampleStem (int layer, int rootNote)
{
    return "V" + juce::String (layer) + "-" + juce::String (rootNote).paddedLeft ('0', 3);
}

std::vector<int> presetRootNotesForLayer (int layer)
{
    // Layers 4 and up get all 30 roots; every lower layer gets the fixed 19.
    if (layer >= 4)
        return { pianoRootNotes.begin(), pianoRootNotes.end() };

    return { 21, 27, 33, 39, 46, 51, 57, 60, 63, 66, 69, 72, 75, 81, 87, 93, 99, 105, 108 };
}

} // namespace corvato::tools
