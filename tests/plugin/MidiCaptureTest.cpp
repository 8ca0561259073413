#include "plugin/MidiCapture.h"
#include "plugin/MidiImport.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/AnotherInstanceOpen.h"
#include "tests/plugin/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <thread>

using namespace corvato;
using cantivo_test::CaptureRig;
using cantivo_test::off;
using cantivo_test::on;
using cantivo_test::pumpMessages;
using cantivo_test::pumpUntil;

namespace
{

CapturedMidiEvent event (double time, int note, bool isNoteOn, int channel = 1, int velocity = 100)
{
    CapturedMidiEvent e;
    e.time = time;
    e.note = note;
    e.isNoteOn = isNoteOn;
    e.channel = channel;
    e.velocity = velocity;
    return e;
}

std::vector<CapturedMidiEvent> drain (CorvatoAudioProcessor& p)
{
    std::vector<CapturedMidiEvent> events;
    p.drainCapturedEvents (events);
    return events;
}

// Runs the import the way the message thread does once the take has ended.
void finishTake (CaptureRig& rig)
{
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.processor->isCapturedImportPending(); }));
}

bool generationDone (CaptureRig& rig)
{
    return ! rig.snapshot().generating;
}

} // namespace

//==================================================================================================
TEST (MidiCapture, ReadsNoteOnsAndNoteOffsOnly)
{
    struct Case { juce::MidiMessage message; bool accepted; bool isNoteOn; int note, velocity, channel; };
    const Case cases[] = {
        { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 64), true, true, 64, 64, 3 },
        { juce::MidiMessage::noteOn (16, 60, (juce::uint8) 0), true, false, 60, 1, 16 },    // 9n velocity 0
        { juce::MidiMessage::noteOff (1, 61, (juce::uint8) 0), true, false, 61, 1, 1 },     // release 0 -> 1
        { juce::MidiMessage::noteOff (2, 62, (juce::uint8) 90), true, false, 62, 90, 2 },
        { juce::MidiMessage::controllerEvent (1, 64, 127), false, false, 0, 0, 0 },
        { juce::MidiMessage::aftertouchChange (1, 60, 50), false, false, 0, 0, 0 },
        { juce::MidiMessage::pitchWheel (1, 9000), false, false, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        CapturedMidiEvent e;
        const bool accepted = readCapturedEvent (c.message.getRawData(), c.message.getRawDataSize(), e);
        EXPECT_EQ (accepted, c.accepted) << c.message.getDescription();

        if (accepted)
        {
            EXPECT_EQ (e.isNoteOn, c.isNoteOn) << c.message.getDescription();
            EXPECT_EQ (e.note, c.note);
            EXPECT_EQ (e.velocity, c.velocity);
            EXPECT_EQ (e.channel, c.channel);
        }
    }

    CapturedMidiEvent e;
    const std::uint8_t truncated[] = { 0x90, 60 };
    EXPECT_FALSE (readCapturedEvent (truncated, 2, e));
}

TEST (MidiCapture, CaptureOrder)
{
    std::vector<CapturedMidiEvent> events {
        event (1.0, 64, false), event (1.00004, 60, true), event (0.5, 70, true), event (1.0, 64, true),
        event (0.99995, 62, false), event (2.0, 50, true),
    };
    sortCapturedEvents (events);

    // 0.5 first; 0.99995, 1.0 and 1.00004 are one moment: by note, the note-on of 64 before its note-off.
    const std::vector<std::pair<int, bool>> expected { { 70, true }, { 60, true }, { 62, false }, { 64, true },
                                                       { 64, false }, { 50, true } };
    ASSERT_EQ (events.size(), expected.size());

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].note, expected[i].first) << i;
        EXPECT_EQ (events[i].isNoteOn, expected[i].second) << i;
    }

    // A long run of events each within the tolerance of its neighbour (a comparison with a tolerance
    // is no strict order there): the sort stays well defined and keeps time order between groups.
    std::vector<CapturedMidiEvent> creeping;

    for (int i = 0; i < 2000; ++i)
        creeping.push_back (event ((i * 7919 % 2000) * 0.00006, 40 + (i * 31) % 50, i % 2 == 0));

    sortCapturedEvents (creeping);

    for (size_t i = 1; i < creeping.size(); ++i)
        EXPECT_LE (creeping[i - 1].time, creeping[i].time + captureTimeTolerance) << i;
}

TEST (MidiCapture, PairingEventsIntoNotes)
{
    struct Case
    {
        const char* name;
        std::vector<CapturedMidiEvent> events;
        double takeEnd;
        std::vector<std::array<double, 3>> notes;   // pitch, start, length
    };

    const Case cases[] = {
        { "plain notes", { event (0, 60, true), event (1, 60, false), event (1, 62, true), event (1.5, 62, false) },
          2.0, { { 60, 0, 1 }, { 62, 1, 0.5 } } },
        { "overlapping same pitch: the first note-off closes the newer note",
          { event (0, 60, true), event (0.5, 60, true), event (1, 60, false), event (3, 60, false) },
          4.0, { { 60, 0, 3 }, { 60, 0.5, 0.5 } } },
        { "on and off at one moment: the note lasts 0.125, the earlier legato note stays open",
          { event (0, 60, true), event (2, 60, true), event (2, 60, false) },
          5.0, { { 60, 0, 5 }, { 60, 2, 0.125 } } },
        { "held at the end: lasts until the take end", { event (1, 67, true) }, 3.25, { { 67, 1, 2.25 } } },
        { "held at the very end: at least 0.125", { event (3, 67, true) }, 3.0, { { 67, 3, 0.125 } } },
        { "a note-off of another channel or an unopened note is ignored",
          { event (0, 60, true, 1), event (1, 60, false, 2), event (1, 61, false), event (2, 60, false, 1) },
          3.0, { { 60, 0, 2 } } },
        { "only note-offs make no note", { event (0, 60, false), event (1, 62, false) }, 2.0, {} },
        { "a start before the first beat is moved to 0", { event (-1, 60, true), event (1, 60, false) },
          2.0, { { 60, 0, 1 } } },
    };

    for (const auto& c : cases)
    {
        const auto notes = pairCapturedEvents (c.events, c.takeEnd);
        ASSERT_EQ (notes.size(), c.notes.size()) << c.name;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].pitch, (int) c.notes[i][0]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ (notes[i].start, c.notes[i][1]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ (notes[i].length, c.notes[i][2]) << c.name << " " << i;
            EXPECT_EQ (notes[i].bar, 0);
            EXPECT_EQ (notes[i].beatInBar, 1.0);
        }
    }
}

//==================================================================================================
TEST (MidiCapture, ArmingAndStoppingAskTheHostWhereItAllows)
{
    CaptureRig rig;
    rig.playHead.canControl = true;

    rig.processor->toggleCapture();
    EXPECT_EQ (rig.processor->getCaptureState(), captureRunning);
    EXPECT_TRUE (rig.snapshot().captureArmed);
    EXPECT_EQ (rig.snapshot().statusText,
               "MIDI capture ready. Start playback in your DAW, or press stop capture to import and generate.");
    EXPECT_EQ (rig.snapshot().loadedText, "Loaded: waiting for MIDI capture");

    rig.processor->toggleCapture();
    EXPECT_FALSE (rig.snapshot().captureArmed);
    EXPECT_EQ (rig.playHead.requests, (std::vector<bool> { true, false }));

    // A host that gives no control is not asked.
    CaptureRig plain;
    plain.processor->toggleCapture();
    plain.processor->toggleCapture();
    EXPECT_TRUE (plain.playHead.requests.empty());
}

TEST (MidiCapture, EventsAreTimedInBeatsFromTheFirstEvent)
{
    CaptureRig rig;
    rig.processor->toggleCapture();

    rig.playingBlock (8.0, { on (240, 60, 64), { 10, juce::MidiMessage::controllerEvent (1, 64, 127) } });
    rig.playingBlock (8.02, { off (0, 60), on (0, 62, 90, 2) });
    rig.playingBlock (9.0, { off (480 - 1, 62, 2) });

    const auto events = drain (*rig.processor);
    ASSERT_EQ (events.size(), 4u);

    const double first = 8.0 + 240 * CaptureRig::beatsPerSample;
    EXPECT_DOUBLE_EQ (events[0].time, 0.0);
    EXPECT_TRUE (events[0].isNoteOn);
    EXPECT_EQ (events[0].velocity, 64);
    EXPECT_NEAR (events[1].time, 8.02 - first, 1e-12);
    EXPECT_FALSE (events[1].isNoteOn);
    EXPECT_NEAR (events[2].time, 8.02 - first, 1e-12);
    EXPECT_EQ (events[2].channel, 2);
    EXPECT_NEAR (events[3].time, 9.0 + 479 * CaptureRig::beatsPerSample - first, 1e-12);
}

TEST (MidiCapture, WithoutAHostPositionTimesComeFromTheRunningBeat)
{
    CaptureRig rig;
    rig.playHead.ppq = {};
    rig.playHead.bpm = {};                 // 120 bpm stands in
    rig.processor->toggleCapture();

    rig.stoppedBlock();                    // time before the first event does not count
    rig.stoppedBlock ({ on (120, 60) });
    rig.stoppedBlock();
    rig.stoppedBlock ({ off (0, 60) });
    rig.stoppedBlock();

    const auto events = drain (*rig.processor);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].time, 0.0);
    const double blockBeats = CaptureRig::blockSize * CaptureRig::beatsPerSample;
    EXPECT_NEAR (events[1].time, 2 * blockBeats - 120 * CaptureRig::beatsPerSample, 1e-12);

    // A position that stands still times every block's events from that same position.
    CaptureRig still;
    still.playHead.ppq = 4.0;
    still.processor->toggleCapture();
    still.stoppedBlock ({ on (0, 60) });
    still.stoppedBlock ({ off (0, 60) });
    const auto stillEvents = drain (*still.processor);
    ASSERT_EQ (stillEvents.size(), 2u);
    EXPECT_EQ (stillEvents[1].time, 0.0);
}

TEST (MidiCapture, NegativeHostPositionsAndUselessTempiKeepTheTiming)
{
    // A host in its count-in reports positions before 0; a tempo that is no number counts as 120.
    CaptureRig rig;
    rig.playHead.bpm = std::numeric_limits<double>::quiet_NaN();
    rig.processor->toggleCapture();
    rig.playingBlock (-2.0, { on (0, 60) });
    rig.playingBlock (-1.0, { off (0, 60), on (240, 62) });

    const auto events = drain (*rig.processor);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].time, 0.0);
    EXPECT_DOUBLE_EQ (events[1].time, 1.0);
    EXPECT_DOUBLE_EQ (events[2].time, 1.0 + 240 * CaptureRig::beatsPerSample);
}

TEST (MidiCapture, TheRingHolds32767EventsAndDropsTheRest)
{
    CaptureRig rig;
    rig.processor->toggleCapture();

    // 32768 note-offs in blocks of 1024, each with its own note number and sample position.
    for (int b = 0; b < 32; ++b)
    {
        rig.midi.clear();

        for (int i = 0; i < 1024; ++i)
            rig.midi.addEvent (juce::MidiMessage::noteOff (1 + (i % 16), (b * 1024 + i) % 128),
                               i * CaptureRig::blockSize / 1024);

        rig.playHead.playing = true;
        rig.playHead.ppq = b * 10.0;
        rig.processor->processBlock (rig.audio, rig.midi);
    }

    // Nothing was overwritten: exactly the first 32767 events, in order.
    const auto events = drain (*rig.processor);
    ASSERT_EQ (events.size(), (size_t) CorvatoAudioProcessor::captureRingSize - 1);

    for (size_t i = 0; i < events.size(); i += 997)
    {
        EXPECT_EQ (events[i].note, (int) (i % 128)) << i;
        EXPECT_EQ (events[i].channel, 1 + (int) (i % 1024) % 16) << i;
    }

    EXPECT_EQ (events.back().note, 32766 % 128);
    EXPECT_NEAR (events.back().time, 31 * 10.0 + (1022 * CaptureRig::blockSize / 1024) * CaptureRig::beatsPerSample, 1e-9);

    // The take is refused as a whole.
    rig.processor->toggleCapture();
    finishTake (rig);
    EXPECT_EQ (rig.snapshot().statusText, captureOverflowText);
    EXPECT_FALSE (rig.snapshot().melodyLoaded);
}

TEST (MidiCapture, TheHostStoppingAfterPlayingEndsAndImportsTheTake)
{
    CaptureRig rig;
    rig.playHead.timeSignature = juce::AudioPlayHead::TimeSignature { 3, 4 };
    rig.playHead.bpm = 90.0;
    rig.processor->toggleCapture();

    rig.stoppedBlock();                                  // not yet playing: capture goes on
    EXPECT_EQ (rig.processor->getCaptureState(), captureRunning);

    rig.playingBlock (0.0, { on (0, 60, 64) });
    rig.playingBlock (1.0, { off (0, 60), on (0, 64, 100) });
    rig.playingBlock (2.0, { off (0, 64), on (0, 67, 110) });
    EXPECT_EQ (rig.processor->getCaptureState(), captureRunning);

    // The first stopped block: its own event is part of the take, and the take ends there.
    rig.playHead.ppq = 3.0;
    rig.stoppedBlock ({ off (0, 67) });
    EXPECT_EQ (rig.processor->getCaptureState(), captureImportPending);
    EXPECT_TRUE (rig.processor->isCapturedImportPending());

    // No button press: the watcher on the message thread imports the take and starts a generation.
    finishTake (rig);
    auto snap = rig.snapshot();
    EXPECT_TRUE (snap.melodyLoaded);
    EXPECT_EQ (snap.loadedText, "Loaded: Captured MIDI Input");
    EXPECT_FALSE (snap.captureArmed);
    EXPECT_EQ (rig.processor->getCaptureState(), captureIdle);

    const auto takeFile = rig.processor->getCapturedTakeFile();
    EXPECT_TRUE (takeFile.existsAsFile());
    EXPECT_TRUE (takeFile.getFileName().startsWith ("Corvato_Captured_")) << takeFile.getFileName();

    // The file holds a tempo / meter track and the melody track, with the host's tempo and meter.
    const auto reread = importMidiMelody (takeFile);
    ASSERT_TRUE (reread.loaded) << reread.error;
    EXPECT_EQ (reread.trackCount, 2);
    EXPECT_EQ (reread.chosenTrack, 1);
    EXPECT_EQ (reread.tempoSource, "midi_file");
    EXPECT_NEAR (reread.bpm, 90.0, 1e-3);
    EXPECT_EQ (reread.numerator, 3);
    ASSERT_EQ (reread.notes.size(), 3u);
    EXPECT_EQ (reread.notes[0].pitch, 60);
    EXPECT_EQ (reread.notes[0].velocity, 64);
    EXPECT_NEAR (reread.notes[1].start, 1.0, 1e-3);
    EXPECT_NEAR (reread.notes[2].length, 1.0, 1e-3);

    ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
    snap = rig.snapshot();
    EXPECT_TRUE (snap.hasResult);
    EXPECT_EQ (snap.statusText, "Generated with offline fallback.");
}

TEST (MidiCapture, StoppingByHandImportsTheTakeAndReplacesTheLastOne)
{
    CaptureRig rig;
    rig.playHead.ppq = {};                                  // a live keyboard, no host position
    juce::File firstTake;
    const int emptyBlocks = 20;

    for (int take = 0; take < 2; ++take)
    {
        rig.processor->toggleCapture();
        rig.stoppedBlock ({ on (0, 60 + take) });
        rig.stoppedBlock ({ off (0, 60 + take), on (100, 72) });

        for (int i = 0; i < emptyBlocks; ++i)
            rig.stoppedBlock();

        rig.processor->toggleCapture();
        EXPECT_EQ (rig.snapshot().statusText, "Stopping MIDI capture and importing the recorded take...");
        finishTake (rig);
        ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));

        const auto takeFile = rig.processor->getCapturedTakeFile();
        EXPECT_TRUE (takeFile.existsAsFile());

        if (take == 0)
            firstTake = takeFile;
        else
            EXPECT_FALSE (firstTake.existsAsFile());       // the previous take's file is gone
    }

    // The last take's note 72 was still held when the take ended: it lasts until the end of the last
    // block (the take end counts the time after the last event).
    const auto reread = importMidiMelody (rig.processor->getCapturedTakeFile());
    ASSERT_EQ (reread.notes.size(), 2u);
    EXPECT_EQ (reread.notes[0].pitch, 61);
    EXPECT_DOUBLE_EQ (reread.notes[0].length, minCapturedNoteLength);
    EXPECT_EQ (reread.notes[1].pitch, 72);
    const double blockBeats = CaptureRig::blockSize * CaptureRig::beatsPerSample;
    EXPECT_NEAR (reread.notes[1].start, blockBeats + 100 * CaptureRig::beatsPerSample, 2e-3);
    EXPECT_NEAR (reread.notes[1].start + reread.notes[1].length, (2 + emptyBlocks) * blockBeats, 2e-3);

    // The file goes with the processor.
    const auto lastTake = rig.processor->getCapturedTakeFile();
    rig.processor.reset();
    EXPECT_FALSE (lastTake.existsAsFile());
}

TEST (MidiCapture, APressAfterTheHostEndedTheTakeStillImportsIt)
{
    // The window still shows capture as armed until the import runs; a press then must not arm again
    // and throw the take away.
    CaptureRig rig;
    rig.processor->toggleCapture();
    rig.playingBlock (0.0, { on (0, 60) });
    rig.playingBlock (1.0, { off (0, 60) });
    rig.stoppedBlock();
    ASSERT_EQ (rig.processor->getCaptureState(), captureImportPending);

    rig.processor->toggleCapture();
    finishTake (rig);
    EXPECT_TRUE (rig.snapshot().melodyLoaded);
    EXPECT_FALSE (rig.snapshot().captureArmed);
    EXPECT_EQ (rig.processor->getCaptureState(), captureIdle);
}

TEST (MidiCapture, TakesThatCannotBeImportedLeaveTheMelodyAlone)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    struct Case { const char* name; std::vector<std::pair<int, juce::MidiMessage>> events; const char* status; };
    const Case cases[] = {
        { "nothing played", {}, captureNoEventsText },
        { "only controllers", { { 0, juce::MidiMessage::controllerEvent (1, 64, 127) } }, captureNoEventsText },
        { "only note-offs", { off (0, 60), off (10, 62) }, captureFileFailedText },
    };

    for (const auto& c : cases)
    {
        CaptureRig rig;
        rig.processor->toggleCapture();
        rig.midi.clear();

        for (const auto& e : c.events)
            rig.midi.addEvent (e.second, e.first);

        rig.processor->processBlock (rig.audio, rig.midi);
        rig.processor->toggleCapture();
        finishTake (rig);

        const auto snap = rig.snapshot();
        EXPECT_EQ (snap.statusText, c.status) << c.name;
        EXPECT_FALSE (snap.melodyLoaded) << c.name;
        EXPECT_FALSE (snap.captureArmed) << c.name;
        EXPECT_FALSE (snap.generating) << c.name;
        EXPECT_EQ (rig.processor->getCaptureState(), captureIdle) << c.name;
        EXPECT_EQ (rig.processor->getCapturedTakeFile(), juce::File()) << c.name;
    }
}

TEST (MidiCapture, TakesLongerThanTheBeatLimitAreRefused)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // A host without a position at 10 million bpm: one block of 480 samples at 48 kHz lasts 1,666.67
    // beats, so ten blocks end the take past 16,384 beats though only a short note was played. A held
    // note past the limit (the host's position jumping far ahead) is refused by the import itself.
    const juce::String refusal = juce::String (captureReimportFailedPrefix)
                                 + "The MIDI melody is too long to import (the limit is 16384 beats).";
    struct Case { const char* name; int silentBlocks; double heldUntil; bool loaded; };
    const Case cases[] = {
        { "silence within the limit", 8, -1.0, true },
        { "silence past the limit", 9, -1.0, false },
        { "a note held within the limit", 0, 16383.0, true },
        { "a note held past the limit", 0, 16385.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig;
        rig.playHead.bpm = 1.0e7;
        rig.processor->toggleCapture();

        if (c.heldUntil < 0.0)
        {
            rig.playHead.ppq = {};
            rig.stoppedBlock ({ on (0, 60), off (1, 60) });

            for (int i = 0; i < c.silentBlocks; ++i)
                rig.stoppedBlock();

            rig.processor->toggleCapture();
        }
        else
        {
            rig.playingBlock (0.0, { on (0, 60) });
            rig.playingBlock (c.heldUntil, { off (0, 60) });
            rig.stoppedBlock();
        }

        finishTake (rig);
        const auto snap = rig.snapshot();
        EXPECT_EQ (snap.melodyLoaded, c.loaded) << snap.statusText;

        if (! c.loaded)
        {
            EXPECT_EQ (snap.statusText, refusal);
            EXPECT_EQ (rig.processor->getCapturedTakeFile(), juce::File());
        }

        ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
    }
}

TEST (MidiCapture, ATakeWhileAGenerationRunsReplacesItsResult)
{
    CaptureRig rig;

    // The first request's engine blocks until released, so the take arrives while it runs.
    std::atomic<bool> release { false };
    std::atomic<int> calls { 0 };
    rig.processor->setGenerationEngine ([&] (const ImportedMelody& melody, const MelodyAnalysis&,
                                             const HarmonySettings&, CancelCheck)
    {
        if (calls++ == 0)
            while (! release.load())
                juce::Thread::sleep (1);

        AccoGenerationResult failed;
        failed.error = "stand-in for " + melody.name;
        return failed;
    });

    // A one-beat take, then a sixteen-beat take (the host stands still at each position). The second
    // take waits until the first take's request is inside the engine: a request that is already stale
    // when the worker picks it up is dropped before it calls the engine, and the second request would
    // then be the engine's first call, held for ever.
    for (int take = 0; take < 2; ++take)
    {
        rig.processor->toggleCapture();
        rig.playHead.ppq = 0.0;
        rig.stoppedBlock ({ on (0, 60) });
        rig.playHead.ppq = take == 0 ? 1.0 : 16.0;
        rig.stoppedBlock ({ off (0, 60) });
        rig.processor->toggleCapture();
        finishTake (rig);
        EXPECT_TRUE (rig.snapshot().generating) << take;

        if (take == 0)
        {
            ASSERT_TRUE (pumpUntil ([&] { return calls.load() == 1; }));
        }
    }

    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig) && calls.load() == 2; }));
    pumpMessages();

    // The result installed is the second take's: its chords reach past the first take's one bar.
    const auto snap = rig.snapshot();
    EXPECT_TRUE (snap.hasResult);
    ASSERT_FALSE (snap.chords.empty());
    EXPECT_GT (snap.chords.back().start + snap.chords.back().length, 8.0);
    EXPECT_FALSE (snap.generating);
}

//==================================================================================================
// The audio thread writes the ring while the message thread keeps arming and stopping: every stop
// ends its take (none is left hanging in "stop requested") and every take imports.
TEST (MidiCapture, StoppingWhileTheAudioThreadRunsNeverLosesTheTake)
{
    CaptureRig rig;
    rig.playHead.ppq = {};
    rig.playHead.playing = false;
    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };

    struct Joiner
    {
        std::atomic<bool>& done;
        std::thread thread;
        ~Joiner() { done = true; thread.join(); }
    };

    Joiner audioThread { done, std::thread ([&]
    {
        juce::AudioBuffer<float> audio (2, CaptureRig::blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);

        for (int i = 0; ! done.load(); ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), 200);
            rig.processor->processBlock (audio, midi);
            ++blocks;
        }
    }) };

    for (int take = 0; take < 40; ++take)
    {
        rig.processor->toggleCapture();
        const auto armedAt = blocks.load();

        while (blocks.load() < armedAt + 2)
            std::this_thread::yield();

        rig.processor->toggleCapture();
        ASSERT_TRUE (pumpUntil ([&] { return rig.processor->getCaptureState() == captureIdle
                                                 && ! rig.processor->isCapturedImportPending(); })) << take;
        ASSERT_TRUE (pumpUntil ([&] { return generationDone (rig); }));
        EXPECT_EQ (rig.snapshot().statusText, "Generated with offline fallback.") << take;
    }
}

// A writer that is nearly always in flight, and a message thread that keeps stopping: each stop
// request is handed over (to the writer, or taken by the message thread) and ends its take.
TEST (MidiCapture, AStopRequestIsNeverLeftWithoutSomeoneToEndTheTake)
{
    CaptureRig rig;
    std::atomic<bool> done { false };
    std::atomic<long> calls { 0 };

    juce::MidiBuffer midi, empty;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    const HostTransportSnapshot noPosition;

    struct Joiner
    {
        std::atomic<bool>& done;
        std::thread thread;
        ~Joiner() { done = true; thread.join(); }
    };

    Joiner writer { done, std::thread ([&]
    {
        for (long i = 0; ! done.load(); ++i)
        {
            rig.processor->captureIncomingMidi (i % 64 == 0 ? midi : empty, CaptureRig::blockSize, noPosition);
            ++calls;
        }
    }) };

    for (int take = 0; take < 1000; ++take)
    {
        rig.processor->toggleCapture();
        const auto armedAt = calls.load();

        while (calls.load() < armedAt + 65)
            std::this_thread::yield();

        rig.processor->toggleCapture();

        const auto start = juce::Time::getMillisecondCounter();
        while (rig.processor->getCaptureState() != captureImportPending
                && juce::Time::getMillisecondCounter() - start < 5000)
            std::this_thread::yield();

        ASSERT_EQ (rig.processor->getCaptureState(), captureImportPending) << take;
        // A message thread held up for long enough may see the ring overflow, or (with no host
        // position the take's beats run on with the blocks) the take pass the import's beat limit:
        // both are refused whole. The writer here is an ordinary thread, not a real-time one: on a
        // busy machine the scheduler may hold it inside a block past the import's wait, which is
        // refused as a stuck writer. A writer count that never came back to zero would not pass:
        // the next arm would fail and the take above would never reach its import.
        juce::String error;
        const bool imported = rig.processor->importCapturedTake (error);
        const auto tooLong = juce::String (captureReimportFailedPrefix) + midiMelodyTooManyBeatsText (MidiImportLimits {});
        ASSERT_TRUE (imported || error == captureOverflowText || error == tooLong || error == captureWritersStuckText)
            << take << " " << error;
    }
}

//==================================================================================================
TEST (MidiCapture, TheAudioThreadNeitherAllocatesNorFreesWhileCapturing)
{
    CaptureRig rig;
    rig.processor->toggleCapture();

    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    cantivo_test::AllocationCounts counts;

    // Playing blocks with notes and controllers, then the block in which the host stops and the take
    // ends on the audio thread.
    for (int i = 0; i <= 120; ++i)
    {
        midi.clear();
        const int note = 48 + (i / 4) % 24;

        if (i % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (20 + i % 100)), i % CaptureRig::blockSize);
        if (i % 4 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 5);
        if (i % 10 == 1)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, i % 20 == 1 ? 127 : 0), 0);

        rig.playHead.playing = i < 120;
        rig.playHead.ppq = i * 0.02;

        if (i == 120)
            pumpMessages();           // an empty message queue: posting a message now would allocate

        {
            const cantivo_test::ScopedAllocationCounter counter;
            rig.processor->processBlock (rig.audio, midi);
            counts.allocations += counter.counts().allocations;
            counts.frees += counter.counts().frees;
        }
    }

    EXPECT_EQ (rig.processor->getCaptureState(), captureImportPending);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);

    finishTake (rig);
    EXPECT_TRUE (rig.snapshot().melodyLoaded);
}
