#pragma once

// What the embedded resource table must hold, written out independently of the generator: the 129
// file names in table order, the resource-name rule, and where the committed files lie on disk
// (CANTIVO_RESOURCES_DIR, set by the build to the project's resources folder).
//
// While the data files are still being produced, a file missing from resources/ is skipped by the
// tests (CANTIVO_REQUIRE_ALL_RESOURCES 0); in a strict build a missing file fails them.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

#ifndef CANTIVO_RESOURCES_DIR
 #error "CANTIVO_RESOURCES_DIR must name the resources folder"
#endif
#ifndef CANTIVO_REQUIRE_ALL_RESOURCES
 #define CANTIVO_REQUIRE_ALL_RESOURCES 0
#endif

namespace cantivo_test
{

// The root notes of the piano samples, the same in every layer: 045 is not among them.
inline std::vector<int> sampleRootNotes()
{
    std::vector<int> notes { 21, 24, 27, 30, 33, 36, 39, 42, 46, 48 };
    for (int note = 51; note <= 108; note += 3)
        notes.push_back (note);
    return notes;
}

inline juce::String sampleFileName (int layer, int note)
{
    return "Steinway-V" + juce::String (layer) + "-" + juce::String (note).paddedLeft ('0', 3) + ".flac";
}

inline juce::StringArray expectedFileNames()
{
    juce::StringArray names { "acco_bundle.bin", "steinway_piano_preset.vtpreset", "hatter4.png", "on.png", "off.png",
                              "keret.png", "zold.png", "szurke.png", "Hamburg_Cathedral.wav" };
    for (int layer = 2; layer <= 5; ++layer)
        for (const int note : sampleRootNotes())
            names.add (sampleFileName (layer, note));
    return names;
}

// Blanks and dots become "_", then everything but ASCII letters, digits and "_" is dropped.
inline juce::String expectedResourceName (const juce::String& fileName)
{
    juce::String out;
    for (const auto c : fileName.replaceCharacters (" .", "__"))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            out << juce::String::charToString (c);
    return out;
}

inline juce::File committedFile (const juce::String& fileName)
{
    return juce::File (CANTIVO_RESOURCES_DIR).getChildFile (fileName);
}

} // namespace cantivo_test

// Skips the current test while a data file has not been committed yet (development builds only).
#define CANTIVO_SKIP_IF_NOT_COMMITTED(fileName)                                                        \
    if (! cantivo_test::committedFile (fileName).existsAsFile())                                        \
    {                                                                                                  \
        if (CANTIVO_REQUIRE_ALL_RESOURCES)                                                             \
            FAIL() << "missing from resources/: " << (fileName);                                       \
        GTEST_SKIP() << "not committed yet: " << (fileName);                                           \
    }
