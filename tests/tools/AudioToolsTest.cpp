// The checks inside the audio resource tools: the pitch estimator and the sample checker must catch
// a wrong pitch, a clipped file and a layer that is not louder or brighter than the one below; the
// preset check must catch gaps and wrong names.

#include "tools/piano_preset/PianoPresetDocument.h"
#include "tools/piano_samples/PianoSampleSet.h"
#include "tools/piano_samples/SampleChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace corvato::tools;

// Every synthetic tone and every written FLAC file uses this rate, and the pitch estimate is read
// at it too.
constexpr double rate = 44100.0;

// Equal temperament from MIDI note 69 at 440 Hz: note 60 gives 440 · 2^(-9/12) ≈ 261.6 Hz.
double noteHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// A decaying harmonic tone: partial k has amplitude rolloff^(k-1) (the fundamental's weight given apart).
std::vector<float> harmonicTone (double hz, double fundamentalWeight, double rolloff, double level, int frames)
{
    std::vector<float> x ((size_t) frames);
    for (int n = 0; n < frames; ++n)
    {
        double sum = 0.0;
        // Stops at ten partials or below Nyquist (22050 Hz), whichever comes first: at note 108
        // (≈4186 Hz) only partials 1 to 5 fit, because 6 × 4186 is already above 22050.
        for (int k = 1; k <= 10 && k * hz < rate / 2.0; ++k)
        {
            const double weight = k == 1 ? fundamentalWeight : std::pow (rolloff, k - 1);
            // The phase offset of 0.7·k starts each partial at a different phase instead of all at
            // zero.
            sum += weight * std::sin (juce::MathConstants<double>::twoPi * k * hz * n / rate + 0.7 * k);
        }
        // The exponential envelope falls by e^-1.5 per second: after 30000 frames (≈0.68 s) it is
        // about 0.36 of the start.
        x[(size_t) n] = (float) (level * sum * std::exp (-1.5 * n / rate));
    }
    return x;
}

// The estimator gets the expected frequency as a hint. A failed estimate (zero or less) turns into
// a huge offset, so any EXPECT_NEAR on the result fails instead of passing on a default.
double centsOff (const std::vector<float>& x, double note)
{
    const double hz = estimateFundamentalHz (x, rate, noteHz (note));
    return hz > 0.0 ? 1200.0 * std::log2 (hz / noteHz (note)) : 1.0e9;
}

// Each case must land within one cent of its note. This includes a bass tone whose fundamental
// weight is zero, so the pitch has to come from the upper partials alone.
TEST (PitchEstimate, FindsTheRootNoteAcrossTheKeyboard)
{
    struct Case { double note; double fundamentalWeight; double rolloff; };
    const Case cases[] = {
        { 21, 0.0, 0.8 },    // bass: no fundamental at all
        { 33, 0.2, 0.8 },
        { 40, 0.3, 0.6 },    // the second partial twice the fundamental: no octave jump
        { 60, 1.0, 0.5 },
        { 84, 1.0, 0.3 },
        { 108, 1.0, 0.1 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (centsOff (harmonicTone (noteHz (c.note), c.fundamentalWeight, c.rolloff, 0.2, 30000), c.note), 0.0, 1.0)
            << "note " << c.note;
}

TEST (PitchEstimate, ReportsASampleOffByASemitoneOrAnOctave)
{
    // One semitone sharp reads as +100 cents and one flat as −100. The octave case only requires a
    // magnitude above a semitone, not exactly 1200.
    EXPECT_NEAR (centsOff (harmonicTone (noteHz (61), 1.0, 0.5, 0.2, 30000), 60), 100.0, 1.0);
    EXPECT_NEAR (centsOff (harmonicTone (noteHz (47), 1.0, 0.5, 0.2, 30000), 48), -100.0, 1.0);
    EXPECT_GT (std::abs (centsOff (harmonicTone (noteHz (72), 1.0, 0.5, 0.2, 30000), 60)), 100.0);
    // Tolerance must grow toward the treble, while at the lowest note it stays below a semitone.
    EXPECT_GT (tuningToleranceCents (108), tuningToleranceCents (60));
    EXPECT_LT (tuningToleranceCents (21), 100.0);
}

// A complete synthetic sample set in a temporary folder; `spoil` may change one file's tone.
class SampleSetFixture : public ::testing::Test
{
protected:
    // Only a temporary path; writeSet creates the directory itself before writing into it.
    juce::TemporaryFile folder;

    // Writes one stereo FLAC per layer and root note. Only the file matching both spoiledLayer and
    // spoiledNote gets the given level and rolloff.
    void writeSet (int spoiledLayer, int spoiledNote, double spoiledLevel, double spoiledRolloff)
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        juce::FlacAudioFormat flac;
        int index = 0;
        for (const auto& layer : pianoLayers)
        {
            for (int note : pianoRootNotes)
            {
                // Each layer in pianoLayers order doubles the level (0.02, 0.04, 0.08, …) and
                // raises the rolloff by 0.15 (0.3, 0.45, 0.6, …). A correct set is therefore
                // louder and brighter at every step up.
                double level = 0.02 * std::pow (2.0, index);
                double rolloff = 0.3 + 0.15 * index;
                if (layer.layer == spoiledLayer && note == spoiledNote)
                {
                    level = spoiledLevel;
                    rolloff = spoiledRolloff;
                }
                const auto tone = harmonicTone (noteHz (note), 1.0, rolloff, level, 44100);
                juce::AudioBuffer<float> audio (2, (int) tone.size());
                for (int ch = 0; ch < 2; ++ch)
                    audio.copyFrom (ch, 0, tone.data(), (int) tone.size());

                auto file = folder.getFile().getChildFile (pianoSampleFileName (layer.layer, note));
                auto stream = std::make_unique<juce::FileOutputStream> (file);
                // On success the JUCE writer takes ownership of the stream, so the stream is
                // released only after the null check. On failure the unique_ptr still deletes it.
                std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
                ASSERT_NE (writer, nullptr);
                stream.release();
                // The writer is destroyed at the end of each iteration, which finishes the file
                // before checkPianoSamples reads it.
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
            }
            ++index;
        }
    }

    // Collects only the report lines starting with "FAIL". It also checks that the overall ok flag
    // agrees with having none.
    juce::String failures()
    {
        const auto result = checkPianoSamples (folder.getFile());
        juce::StringArray failed;
        for (const auto& line : result.report)
            if (line.startsWith ("FAIL"))
                failed.add (line);
        EXPECT_EQ (result.ok, failed.isEmpty());
        return failed.joinIntoString ("\n");
    }
};

TEST_F (SampleSetFixture, AcceptsASoundSet)
{
    writeSet (0, 0, 0.0, 0.0);
    EXPECT_EQ (failures(), "");
}

TEST_F (SampleSetFixture, CatchesAClippedFile)
{
    // A level of 2.0, against the small doubling levels of the rest of the set, is expected to
    // push this file's peaks past full scale.
    writeSet (5, 60, 2.0, 0.75);
    const auto failed = failures();
    EXPECT_TRUE (failed.contains ("Steinway-V5-060.flac | ") && failed.contains (" clipped frames")) << failed;
}

TEST_F (SampleSetFixture, CatchesALayerNotLouderThanTheOneBelow)
{
    // Drops V4 note 72 to a low level, so it should measure no louder than V3 note 72 below it.
    writeSet (4, 72, 0.03, 0.6);
    EXPECT_TRUE (failures().contains ("Steinway-V4-072.flac | not louder than Steinway-V3-072.flac"));
}

TEST_F (SampleSetFixture, CatchesALayerNotBrighterThanTheOneBelow)
{
    // A rolloff of 0.2 makes the upper partials die away faster than in the layer below, so this
    // file is expected to read as duller.
    writeSet (3, 48, 0.04, 0.2);
    EXPECT_TRUE (failures().contains ("Steinway-V3-048.flac | not brighter than Steinway-V2-048.flac"));
}

TEST_F (SampleSetFixture, CatchesASilentOrMissingFile)
{
    // A level of 0.0001 should be reported as silent. The deleted V2 note 108 should be reported
    // as unreadable rather than skipped.
    writeSet (2, 21, 0.0001, 0.3);
    folder.getFile().getChildFile ("Steinway-V2-108.flac").deleteFile();
    const auto failed = failures();
    EXPECT_TRUE (failed.contains ("Steinway-V2-021.flac | silent"));
    EXPECT_TRUE (failed.contains ("Steinway-V2-108.flac | cannot be opened"));
}

TEST (PianoPreset, WrittenDocumentHasTheZonesAndKnobsThePianoReads)
{
    const auto text = pianoPresetText (*makePianoPresetDocument());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // After every CRLF is removed, no bare LF may remain, so the document uses CRLF line endings
    // throughout.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    juce::String summary;
    EXPECT_EQ (checkPianoPresetText (text, summary).joinIntoString ("\n"), "");
    EXPECT_EQ (summary, "zones=98 | layers 0-39:19 40-59:19 60-105:30 106-127:30");
}

TEST (PianoPreset, CheckCatchesGapsWrongNamesAndKnobs)
{
    const auto text = pianoPresetText (*makePianoPresetDocument());
    struct Case { const char* from; const char* to; const char* problem; };
    const Case cases[] = {
        { "loNote=\"25\" hiNote=\"30\" rootNote=\"27\"", "loNote=\"26\" hiNote=\"30\" rootNote=\"27\"", "spans 26..30" },
        { "Steinway-V5-108.flac", "Steinway-V5-107.flac", "does not name" },
        { "value=\"0.5\"", "value=\"0.4\"", "knob FX_MIX" },
        { "hiVel=\"127\"/>\r\n    </group>", "hiVel=\"126\"/>\r\n    </group>", "wrong velocity range" },
    };
    for (const auto& c : cases)
    {
        // Each pattern must exist in the generated text, otherwise the replace would change
        // nothing. JUCE's replace changes every occurrence of the pattern, not just the first.
        ASSERT_TRUE (text.contains (c.from)) << c.from;
        juce::String summary;
        const auto problems = checkPianoPresetText (text.replace (c.from, c.to), summary);
        EXPECT_TRUE (problems.joinIntoString ("\n").contains (c.problem)) << c.problem;
    }
}

} // namespace
