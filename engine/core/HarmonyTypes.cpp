/*
 * Turns enumerated setting numbers into their stored label texts through fixed tables, and joins a
 * chord list's symbols into one progression line.
 */
#include "engine/core/HarmonyTypes.h"

#include <array>

namespace corvato
{
namespace
{
// Picks labels[value] when value indexes the table, else labels[fallback]; every caller passes a
// fallback inside its table, so modeLabel (7) and modeLabel (-1) both give the label at index 1.
template <std::size_t N>
juce::String labelFrom (const std::array<const char*, N>& labels, int value, int fallback)
{
    const auto index = (value >= 0 && value < static_cast<int> (N)) ? value : fallback;
    return labels[static_cast<std::size_t> (index)];
}
} // namespace

juce::String modeLabel (int mode)
{
    static constexpr std::array<const char*, 6> labels { "Offline", "AccoMontage2", "Structured Arrangement",
                                                         "MMA", "OpenAI", "Hybrid" };
    return labelFrom (labels, mode, 1);
}

juce::String complexityLabel (int complexity)
{
    static constexpr std::array<const char*, 3> labels { "Simple", "Medium", "Rich" };
    return labelFrom (labels, complexity, 1);
}

juce::String outputPatternLabel (int outputPattern)
{
    static constexpr std::array<const char*, 5> labels { "Block chords", "Broken piano", "Arpeggio",
                                                         "Pad chords", "Bass + chords" };
    return labelFrom (labels, outputPattern, 0);
}

juce::String harmonicRhythmLabel (int harmonicRhythm)
{
    static constexpr std::array<const char*, 4> labels { "Auto", "1 chord / bar", "2 chords / bar",
                                                         "1 chord / 2 bars" };
    return labelFrom (labels, harmonicRhythm, 0);
}

juce::String joinChordSymbols (const std::vector<ChordEvent>& chords)
{
    juce::StringArray symbols;
    for (const auto& chord : chords)
        symbols.add (chord.symbol);
    // Symbols are joined in list order, so {"C", "Am"} gives "C | Am"; an empty symbol still adds
    // its separator.
    return symbols.joinIntoString (" | ");
}

} // namespace corvato
