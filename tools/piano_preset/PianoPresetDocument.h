#pragma once

// The preview piano's sampler preset "steinway_piano_preset.vtpreset": an XML document with the
// root "VestarelSampler", knobs bound to the envelope and the reverb mix, and one sample zone per
// root note and velocity layer ("groups" / "group" / "sample" with path, loNote, hiNote, rootNote,
// loVel, hiVel).
//
// Units: MIDI note numbers and velocities; knob values in seconds (envelope times), a level 0..1
// (sustain) and a wet proportion 0..1 (mix).
// Threads: no shared state; any thread.

#include <juce_core/juce_core.h>

#include <memory>

namespace corvato::tools
{

std::unique_ptr<juce::XmlElement> makePianoPresetDocument();

// The document as written to disk: XML declaration, CRLF line ends, one element a line.
juce::String pianoPresetText (const juce::XmlElement& document);

// Checks what the piano reads from a written preset: the root, the five knob values, and for every
// layer zones that name the layer's sample files and cover the keyboard without gaps or overlaps.
// Returns the problems found (empty when there are none) and fills summary.
juce::StringArray checkPianoPresetText (const juce::String& text, juce::String& summary);

} // namespace corvato::tools
