#pragma once

// Small views of rendered notes that several engine tests compare against expected lists.

#include "engine/core/HarmonyTypes.h"

#include <vector>

namespace corvato::notechecks
{

// The notes' MIDI pitches, in the notes' order.
inline std::vector<int> pitchesOf (const std::vector<VariantNote>& notes)
{
    std::vector<int> pitches;
    for (const auto& n : notes)
        pitches.push_back (n.pitch);
    return pitches;
}

} // namespace corvato::notechecks
