/*
 * Turns a progression path into chord events. Each token's root is moved from its variant's key to
 * the target key by way of a scale degree, and equal consecutive tokens merge into one run. Each
 * run becomes a ChordEvent whose pitch classes are read from its symbol. ChordRunCapture holds the
 * open run between slots, and buildProgressionPlanChords opens, extends and flushes it, ending
 * with one last flush.
 */
#include "engine/native/ProgressionChords.h"

#include "engine/theory/ChordSymbols.h"
#include "engine/bundle/ChordTokens.h"
#include "engine/core/NoteNames.h"

#include <cmath>

namespace corvato
{
namespace
{
constexpr double minorDegrees[12] { 1, 1.5, 2, 3, 3.5, 4, 4.5, 5, 6, 6.5, 7, 7.5 };
constexpr double majorDegrees[12] { 1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 5.5, 6, 6.5, 7 };

// Semitones above the tonic for k = 2 x degree, k = 2 .. 15.
constexpr int minorOffsets[14] { 0, 1, 2, 0, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11 };
// These tables invert the degree tables. A zero past index 0 marks a half degree the key's table
// never produces (minor 2.5 and 5.5, major 3.5 and 7.5), so such a degree falls back to the root.
constexpr int majorOffsets[14] { 0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 0 };

constexpr double beatsPerBar = 4.0;

double degreeForInterval (int interval, bool minor) noexcept
{
    const auto i = static_cast<size_t> (reducePitchClass (interval));
    return minor ? minorDegrees[i] : majorDegrees[i];
}

// Degree 3 gives k = 6 and index 4, that is 3 semitones in minor and 4 in major. Degrees below 1
// or above 7.5 give 0.
int offsetForDegree (double degree, bool minor) noexcept
{
    const auto k = std::round (degree * 2.0);   // halves away from zero; NaN compares false below
    if (! (k >= 2.0 && k <= 15.0))
        return 0;
    const auto i = static_cast<size_t> (k) - 2;
    return minor ? minorOffsets[i] : majorOffsets[i];
}

int bar1Based (double pos) noexcept
{
    // With pos in beats, pos 9 gives floor (2.25) + 1 = bar 3. Values at or beyond the int range
    // clamp to the largest int before the cast.
    const auto bar = std::floor (pos * 0.25) + 1.0;
    return bar < 2147483647.0 ? static_cast<int> (bar) : 2147483647;
}
} // namespace

//==============================================================================
double degreeOfInterval (const juce::String& tonic, const juce::String& note, bool minor)
{
    return degreeForInterval (noteNameToPitchClass (note) - noteNameToPitchClass (tonic), minor);
}

juce::String degreeRootName (const juce::String& root, double degree, bool minor)
{
    return sharpNoteName (noteNameToPitchClass (root) + offsetForDegree (degree, minor));
}

juce::String transposeChordToken (const AccoVariant& variant, const juce::String& token,
                                  const juce::String& targetTonic, bool minor)
{
    const auto parts = splitChordToken (token);
    if (parts.size() < 2)
        return token;
    if (parts[0] == "N")
        return "N 0";

    // One degree serves every token of the variant. With tonic C and target D it is 2, so "F 5"
    // becomes "G 5". Since offsetForDegree inverts degreeForInterval, the root moves by the plain
    // interval between the tonics.
    const auto degree = degreeOfInterval (variant.tonic, targetTonic, minor);
    return degreeRootName (parts[0], degree, minor) + " " + parts[1];
}

juce::String accoChordName (const juce::String& token)
{
    const auto parts = splitChordToken (token);
    if (parts.isEmpty() || parts[0] == "N")
        return "N.C.";
    // A bare root gets quality 0, and a quality that was read is clamped into the suffix range.
    const auto quality = parts.size() < 2 ? 0 : juce::jlimit (0, maxChordQuality, readChordQuality (parts[1]));
    return parts[0] + chordQualitySuffix (quality);
}

void ChordRunCapture::flush()
{
    if (currentToken.isNotEmpty() && runLength > 0.0)
    {
        ChordEvent chord;
        chord.bar = bar;
        chord.beatInBar = beat;
        chord.start = start;
        chord.length = runLength;
        chord.symbol = accoChordName (currentToken);
        chord.tag = "progression_plan";
        chord.score = 0.0;
        if (const auto candidate = chordCandidateFromSymbol (chord.symbol, {}))
        {
            chord.pitchClasses = candidate->pitchClasses;
            chord.root = candidate->root;
            chord.bass = candidate->bass;
        }
        output.push_back (std::move (chord));
    }
    // Only the token and the length are reset. Bar, beat and start are overwritten when the next
    // run opens, and output keeps every emitted chord.
    currentToken = {};
    runLength = 0.0;
}

std::vector<ChordEvent> buildProgressionPlanChords (const ProgressionPath& path, const juce::String& targetTonic,
                                                    bool minor)
{
    ChordRunCapture capture;
    double barStart = 0.0;   // whole beats, exact

    for (const auto* variant : path)
    {
        if (variant == nullptr)
            continue;
        for (const auto& bar : variant->barsTokens)
        {
            if (bar.isEmpty())
            {
                // Nothing sounds here: the open chord ends at this bar line.
                capture.flush();
                barStart += beatsPerBar;
                continue;
            }

            // Slot positions are measured from the bar line rather than summed, so slots of 4/3 or
            // 4/6 beat cannot drift the following bars off their bar lines.
            const auto slot = beatsPerBar / bar.size();
            for (int k = 0; k < bar.size(); ++k)
            {
                const auto pos = barStart + k * slot;
                const auto token = transposeChordToken (*variant, bar[k], targetTonic, minor);
                // A token equal to the open run extends it, even across a variant boundary. Bars
                // [C 0, C 0] then [C 0] give one event of 8 beats at bar 1, beat 1.
                if (capture.currentToken.isNotEmpty() && capture.currentToken == token)
                {
                    capture.runLength += slot;
                }
                else
                {
                    if (capture.currentToken.isNotEmpty() && capture.runLength > 0.0)
                        capture.flush();
                    capture.currentToken = token;
                    capture.start = pos;
                    capture.bar = bar1Based (pos);
                    // The second slot of a three-token bar at beat 4 has pos 5.333, which gives
                    // bar 2 and beat 2.333.
                    capture.beat = std::fmod (pos, beatsPerBar) + 1.0;
                    capture.runLength = slot;
                }
            }
            barStart += beatsPerBar;
        }
    }
    capture.flush();
    return std::move (capture.output);
}

} // namespace corvato
