#include "plugin/MidiImport.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/CaptureTestSupport.h"
#include "tests/plugin/MidiTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace corvato;
using cantivo_test::CaptureRig;
using cantivo_test::off;
using cantivo_test::on;
using cantivo_test::pumpMessages;
using cantivo_test::pumpUntil;
using cantivo_test::TemporaryMidiFile;
using cantivo_test::TrackBuilder;

namespace
{

// Eight bars of quarter notes at 480 ticks per quarter note, in one track.
cantivo_test::Bytes melodyFileBytes()
{
    TrackBuilder track;
    track.tempo (0, 500000).timeSignature (0, 4, 2);
    const int pitches[] = { 60, 62, 64, 65, 67, 65, 64, 62 };

    for (int i = 0; i < 32; ++i)
        track.note (0, pitches[i % 8], 480, 90);

    track.endOfTrack();
    return cantivo_test::makeMidiFile (0, 480, { track });
}

bool generationDone (CaptureRig& rig)
{
    return ! rig.snapshot().generating;
}

} // namespace

TEST (MelodyFile, OpeningAGoodFileReplacesTheMelodyAndStartsAGeneration)
{
    CaptureRig rig;
    const TemporaryMidiFile file (melodyFileBytes());

    EXPECT_TRUE (rig.processor->loadMelodyFile (file.file()));
    auto snap = rig.snapshot();
    EXPECT_TRUE (snap.melodyLoaded);
    EXPECT_EQ (snap.loadedText, "Loaded: " + file.file().getFileName());
    EXPECT_TRUE (snap.generating);
    EXPECT_EQ (snap.statusText, "Generating harmony on a background thread...");
    EXPECT_FALSE (snap.hasResult);

    ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
    snap = rig.snapshot();
    EXPECT_TRUE (snap.hasResult);
    EXPECT_FALSE (snap.chords.empty());
    EXPECT_EQ (snap.statusText, "Generated with offline fallback.");
}

TEST (MelodyFile, ABadFileAfterAGenerationLeavesNoMelodyNoResultsAndItsError)
{
    CaptureRig rig;
    const TemporaryMidiFile good (melodyFileBytes());

    // Opens the good file, waits for its result and plays a block inside its second chord, which
    // chord tracking then shows; returns that block's position.
    const auto generateAndPlay = [&]
    {
        EXPECT_TRUE (rig.processor->loadMelodyFile (good.file()));
        EXPECT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
        const auto chords = rig.snapshot().chords;
        EXPECT_GE (chords.size(), 2u);
        const auto position = chords.size() >= 2 ? chords[1].start + 0.01 : 0.0;
        rig.playingBlock (position);
        EXPECT_EQ (rig.processor->getCurrentChordIndex(), 1);
        return position;
    };

    struct Case { const char* name; cantivo_test::Bytes bytes; juce::String error; };
    TrackBuilder silent;
    silent.tempo (0, 500000).endOfTrack (960);
    const Case cases[] = {
        { "not MIDI", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, midiFileInvalidText },
        { "no notes", cantivo_test::makeMidiFile (1, 480, { silent }), midiFileNoNotesText },
        { "SMPTE", cantivo_test::makeMidiFile (0, 0xE728, { silent }), midiFileSmpteText },
    };

    for (const auto& c : cases)
    {
        const auto position = generateAndPlay();
        ASSERT_TRUE (rig.snapshot().hasResult) << c.name;
        const auto dragFile = rig.processor->prepareDragExportFile();
        EXPECT_TRUE (dragFile.existsAsFile()) << c.name;

        const TemporaryMidiFile bad (c.bytes);
        EXPECT_FALSE (rig.processor->loadMelodyFile (bad.file())) << c.name;
        pumpMessages();

        // The old chords are no longer tracked: the host still plays inside the old second chord.
        rig.playingBlock (position);
        EXPECT_EQ (rig.processor->getCurrentChordIndex(), -1) << c.name;
        EXPECT_FALSE (dragFile.existsAsFile()) << c.name;

        const auto snap = rig.snapshot();
        EXPECT_FALSE (snap.melodyLoaded) << c.name;
        EXPECT_FALSE (snap.hasResult) << c.name;
        EXPECT_FALSE (snap.generating) << c.name;
        EXPECT_TRUE (snap.chords.empty()) << c.name;
        EXPECT_TRUE (snap.variantLabels.isEmpty()) << c.name;
        EXPECT_EQ (snap.selectedVariant, -1) << c.name;
        EXPECT_EQ (snap.statusText, c.error) << c.name;
        EXPECT_EQ (snap.loadedText, "Loaded: none") << c.name;
    }

    // A good file opened over a result: while its own generation runs, the old chords are not
    // tracked either.
    const auto position = generateAndPlay();
    EXPECT_TRUE (rig.processor->loadMelodyFile (good.file()));
    rig.playingBlock (position);
    EXPECT_EQ (rig.processor->getCurrentChordIndex(), -1);
    EXPECT_TRUE (rig.snapshot().generating);
    EXPECT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
}

TEST (MelodyFile, APipeWithAMelodysNameIsRefusedAtOnceWithItsText)
{
    // Opening a named pipe for reading would hold the message thread until some process writes to it.
    CaptureRig rig;
    const cantivo_test::NamedPipe pipe;
    ASSERT_TRUE (pipe.made);

    EXPECT_FALSE (rig.processor->loadMelodyFile (pipe.file));
    pumpMessages();

    EXPECT_FALSE (pipe.readerWasReleased()) << "the pipe was opened and the open waited for a writer";
    const auto snap = rig.snapshot();
    EXPECT_FALSE (snap.melodyLoaded);
    EXPECT_FALSE (snap.generating);
    EXPECT_EQ (snap.statusText, midiFileNotRegularText);
}

TEST (MelodyFile, OpeningWhileCapturingStopsCaptureAndDropsTheTake)
{
    CaptureRig rig;
    rig.playHead.canControl = true;

    // A first take is imported: its temporary file stays with the processor.
    rig.processor->toggleCapture();
    rig.stoppedBlock ({ on (0, 60) });
    rig.stoppedBlock ({ off (0, 60) });
    rig.processor->toggleCapture();
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.processor->isCapturedImportPending() && generationDone (rig); }));
    const auto takeFile = rig.processor->getCapturedTakeFile();
    ASSERT_TRUE (takeFile.existsAsFile());

    // From here the engine holds its answer until the test lets it go, so the update below is
    // surely delivered while the file's generation still runs.
    const auto engineReleased = std::make_shared<std::atomic<bool>> (false);
    rig.processor->setGenerationEngine ([engineReleased] (const ImportedMelody& melody, const MelodyAnalysis& analysis,
                                                           const HarmonySettings& settings, CancelCheck cancel)
    {
        while (! engineReleased->load() && ! (cancel && cancel()))
            juce::Thread::sleep (1);

        return cantivo_test::failingEngine() (melody, analysis, settings, std::move (cancel));
    });

    // Capture again; the host plays and stops, so a second take waits for its import when the file
    // is opened.
    rig.processor->toggleCapture();
    rig.playingBlock (0.0, { on (0, 72) });
    rig.playingBlock (1.0, { off (0, 72) });
    rig.stoppedBlock();
    ASSERT_EQ (rig.processor->getCaptureState(), captureImportPending);

    const TemporaryMidiFile file (melodyFileBytes());
    EXPECT_TRUE (rig.processor->loadMelodyFile (file.file()));

    EXPECT_EQ (rig.processor->getCaptureState(), captureIdle);
    EXPECT_FALSE (rig.processor->isCapturedImportPending());
    EXPECT_FALSE (takeFile.existsAsFile());
    EXPECT_EQ (rig.processor->getCapturedTakeFile(), juce::File());

    auto snap = rig.snapshot();
    EXPECT_FALSE (snap.captureArmed);
    EXPECT_TRUE (snap.generating);
    EXPECT_EQ (snap.loadedText, "Loaded: " + file.file().getFileName());

    // The dropped take never comes back over the opened file, even from an update delivered before
    // the generation ends.
    rig.processor->handleAsyncUpdate();
    snap = rig.snapshot();
    EXPECT_EQ (snap.statusText, "Generating harmony on a background thread...");
    EXPECT_FALSE (snap.captureArmed);

    engineReleased->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
    pumpMessages();
    snap = rig.snapshot();
    EXPECT_EQ (snap.loadedText, "Loaded: " + file.file().getFileName());
    EXPECT_EQ (snap.statusText, "Generated with offline fallback.");
    EXPECT_TRUE (snap.hasResult);

    // Blocks after the open capture nothing.
    rig.playingBlock (2.0, { on (0, 50) });
    std::vector<CapturedMidiEvent> events;
    rig.processor->drainCapturedEvents (events);
    EXPECT_TRUE (events.empty());
}
