/*
 * Turns a phrase's chord slots into notes for one texture. textureSlots turns every chord into its
 * seventh for the seventh texture, and textureIntervals gives each texture's chord tones.
 * voicePhrase merges runs of equal slots into one chord with its root as bass in the octave from
 * 36. Power and classy textures stack their intervals straight on the bass; the others get a close
 * upper voicing chosen by closeVoicing to lie near the previous one. Note times are slot indices.
 */
#include "tools/bundle_builder/Voicing.h"

#include "tools/bundle_builder/ChordRules.h"

#include <algorithm>
#include <cstdlib>

namespace corvato::builder
{

namespace
{
constexpr int bassLow = 36;           // C2: the bass takes the root in the octave from here
constexpr int upperLowest = 52;       // E3: the lowest note of a close upper voicing
constexpr int firstCentre = 62;       // where the first close voicing of a phrase sits

int mod12 (int n) { return ((n % 12) + 12) % 12; }

// The first tone 6 to 8 semitones above the root counts as the fifth; 7 when none is.
int fifthOf (int quality)
{
    for (int i : qualityIntervals (quality))
        if (i >= 6 && i <= 8)
            return i;
    return 7;
}

int thirdOf (int quality)
{
    const auto& tones = qualityIntervals (quality);
    // Takes the second listed interval as the third, 4 when the quality lists fewer.
    return tones.size() > 1 ? tones[1] : 4;
}

bool hasSeventh (int quality) { return qualityIntervals (quality).size() > 3; }

int velocityOf (Texture texture)
{
    switch (texture)
    {
        case Texture::standard: return 80;
        case Texture::sus2: return 72;
        case Texture::powerOctave: return 100;
        case Texture::powerChord: return 96;
        case Texture::classy: return 70;
        case Texture::seventh: return 76;
        case Texture::cluster: return 66;
    }
    return 80;
}

// Close voicings of a pitch-class set: every rotation stacked upwards from its lowest note placed
// in [upperLowest, upperLowest + 12). Picks the one nearest the previous voicing (sum of voice
// moves when the sizes agree, else the distance of the means), the first of equals.
std::vector<int> closeVoicing (const std::vector<int>& pitchClasses, const std::vector<int>& previous)
{
    std::vector<int> best;
    long bestCost = 0;
    for (size_t r = 0; r < pitchClasses.size(); ++r)
    {
        std::vector<int> chord;
        for (size_t k = 0; k < pitchClasses.size(); ++k)
        {
            const int pc = pitchClasses[(r + k) % pitchClasses.size()];
            // The first note lands in [52, 64), e.g. pitch class 0 gives 52 + 8 = 60. Each later
            // note is the next pitch above the one before with its pitch class.
            int pitch = chord.empty() ? upperLowest + mod12 (pc - upperLowest) : chord.back() + 1;
            while (mod12 (pitch) != pc)
                ++pitch;
            chord.push_back (pitch);
        }

        long cost = 0;
        long sum = 0;
        for (int p : chord)
            sum += p;
        // previous is the same for every rotation, so only one branch runs per call, and scaling
        // by the size does not change which rotation wins.
        if (! previous.empty() && previous.size() == chord.size())
        {
            for (size_t k = 0; k < chord.size(); ++k)
                cost += std::labs ((long) chord[k] - previous[k]);
            cost *= (long) chord.size();
        }
        else
        {
            // The target sum is 62 per note for the first voicing. Otherwise it is the previous
            // mean scaled to this size, e.g. 3 notes summing 180 against 4 new notes give 240.
            long centre = (long) firstCentre * (long) chord.size();
            if (! previous.empty())
            {
                centre = 0;
                for (int p : previous)
                    centre += p;
                centre = centre * (long) chord.size() / (long) previous.size();
            }
            cost = std::labs (sum - centre);
        }
        // Strict < keeps the first rotation among equals; empty pitch classes give an empty
        // voicing.
        if (best.empty() || cost < bestCost)
        {
            best = chord;
            bestCost = cost;
        }
    }
    return best;
}
} // namespace

juce::String textureLabel (Texture texture)
{
    switch (texture)
    {
        case Texture::standard: return "standard";
        case Texture::sus2: return "sus2";
        case Texture::powerOctave: return "power-octave";
        case Texture::powerChord: return "power-chord";
        case Texture::classy: return "classy";
        case Texture::seventh: return "seventh";
        case Texture::cluster: return "cluster";
    }
    return "standard";
}

const std::vector<StylePair>& stylePairs()
{
    static const std::vector<StylePair> pairs {
        { "standard", "pop", "pop_standard", Texture::standard },
        { "power-octave", "dark", "dark", Texture::powerOctave },
        { "sus2", "emotional", "pop_complex", Texture::sus2 },
        { "sus2", "dark", "dark", Texture::sus2 },
        { "power-chord", "edm", "pop_standard", Texture::powerChord },
        { "classy", "emotional", "pop_complex", Texture::classy },
        { "seventh", "r&b", "r&b", Texture::seventh },
        { "cluster", "dark", "dark", Texture::cluster },
    };
    return pairs;
}

std::vector<PhraseSlot> textureSlots (const std::vector<PhraseSlot>& slots, Texture texture, bool minor)
{
    if (texture != Texture::seventh)
        return slots;
    std::vector<PhraseSlot> result = slots;
    for (auto& slot : result)
        slot.quality = seventhOf (slot.rootPc, slot.quality, minor);
    return result;
}

std::vector<int> textureIntervals (const PhraseSlot& chord, Texture texture)
{
    const int q = chord.quality;
    const int third = thirdOf (q), fifth = fifthOf (q);
    const bool secondInScale = inFrameScale (chord.rootPc + 2);
    const bool triad = ! hasSeventh (q);

    switch (texture)
    {
        case Texture::standard:
        case Texture::seventh:
            return qualityIntervals (q);
        case Texture::sus2:
            // Replaces the third by the second only for plain major or minor triads whose whole
            // step lies in the frame scale, e.g. C major gives {0, 2, 7}.
            if (triad && (q == qualityMajor || q == qualityMinor) && secondInScale)
                return { 0, 2, fifth };
            return qualityIntervals (q);
        case Texture::powerOctave:
            // Relative to the bass: with bass 36 this gives 48, 55 and 60.
            return { 12, 12 + fifth, 24 };
        case Texture::powerChord:
            return { 12, 12 + fifth };
        case Texture::classy:
        {
            // The top note is the seventh an octave up, else the ninth when in the scale, else the
            // fifth an octave up.
            const int top = hasSeventh (q) ? 12 + qualityIntervals (q)[3] : (secondInScale ? 14 : 12 + fifth);
            return { fifth, 12 + third, top };
        }
        case Texture::cluster:
            // Adds the second below the third and fifth unless the chord is sus4 or the second is
            // outside the scale.
            if (secondInScale && q != qualitySus4)
                return { 0, 2, third, fifth };
            return qualityIntervals (q);
    }
    return qualityIntervals (q);
}

std::vector<VoicedNote> voicePhrase (const std::vector<PhraseSlot>& slots, Texture texture)
{
    std::vector<VoicedNote> notes;
    const int velocity = velocityOf (texture);
    const bool fixedShape = texture == Texture::powerOctave || texture == Texture::powerChord
                         || texture == Texture::classy;
    std::vector<int> previousUpper;

    size_t run = 0;
    while (run < slots.size())
    {
        size_t end = run + 1;
        // Equal neighbouring slots make one chord sounding over slots [run, end).
        while (end < slots.size() && slots[end] == slots[run])
            ++end;

        const auto& chord = slots[run];
        const int bass = bassLow + mod12 (chord.rootPc);
        std::vector<int> pitches { bass };

        const auto intervals = textureIntervals (chord, texture);
        if (fixedShape)
        {
            for (int i : intervals)
                pitches.push_back (bass + i);
        }
        else
        {
            std::vector<int> pitchClasses;
            for (int i : intervals)
                pitchClasses.push_back (mod12 (chord.rootPc + i));
            // previousUpper carries over from run to run so voices move smoothly; fixed-shape
            // textures never update it.
            previousUpper = closeVoicing (pitchClasses, previousUpper);
            pitches.insert (pitches.end(), previousUpper.begin(), previousUpper.end());
        }

        std::sort (pitches.begin(), pitches.end());
        // Sorting and unique drop any pitch produced twice.
        pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());
        for (int p : pitches)
            notes.push_back ({ (int) run, (int) end, p, p == bass ? std::min (127, velocity + 4) : velocity });
        run = end;
    }
    return notes;
}

} // namespace corvato::builder
