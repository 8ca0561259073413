/*
 * Tests the MIDI melody import by building standard MIDI files byte by byte with TrackBuilder and
 * makeMidiFile. Each file is passed either to importMidiMelody as a file on disk or to
 * importMidiMelodyFromData from memory, and the test checks the returned ImportedMelody fields. A
 * refusal is checked by its exact error text and by which fields stay at their defaults. Other
 * tests cover the MidiImportLimits caps, tempo and meter reading, how notes are paired and
 * ordered, the track choice made by scoreMelodyTrack, and a folder of fuzzer inputs. Tests share
 * no state; each builds its own bytes.
 */
#include "plugin/MidiImport.h"
#include "tests/plugin/MidiTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvato;
using cantivo_test::Bytes;
using cantivo_test::makeMidiFile;
using cantivo_test::TemporaryMidiFile;
using cantivo_test::TrackBuilder;

namespace
{

// The melody comes from the bytes; the path only supplies the name the tests expect, which is why
// every refusal case checks for "take.mid".
ImportedMelody importBytes (const Bytes& bytes, const MidiImportLimits& limits = {})
{
    return importMidiMelodyFromData (bytes.data(), bytes.size(), juce::File ("/tmp/take.mid"), limits);
}

// A one-track melody at 960 ticks per quarter note: C D E F, one beat each.
TrackBuilder fourQuarterNotes()
{
    TrackBuilder t;
    // Each note starts right after the previous note-off with delta 0, so the onsets fall at ticks
    // 0, 960, 1920 and 2880 (beats 0 to 3), and the melody ends on beat 4, exactly one 4/4 bar.
    t.note (0, 60, 960).note (0, 62, 960).note (0, 64, 960).note (0, 65, 960).endOfTrack();
    return t;
}

} // namespace

//==================================================================================================
// Reading files from disk: path checks, names, the whole road.

TEST (MidiImport, Format0FileWithTempoGivesItsMelody)
{
    TrackBuilder t;
    // 500,000 microseconds per quarter gives 60,000,000 / 500,000 = 120 bpm. At 960 ticks per
    // quarter, 480 ticks is half a beat, so the second note starts at 0.5.
    t.tempo (0, 500000).note (0, 60, 480, 90).note (0, 67, 480, 100).endOfTrack();
    TemporaryMidiFile file (makeMidiFile (0, 960, { t }));

    // The file is read from disk here, so this test also covers the path checks that the in-memory
    // import skips.
    const auto m = importMidiMelody (file.file());

    ASSERT_TRUE (m.loaded) << m.error;
    EXPECT_TRUE (m.error.isEmpty());
    EXPECT_EQ (m.file, file.file());
    EXPECT_EQ (m.name, file.file().getFileName());
    EXPECT_EQ (m.trackCount, 1);
    EXPECT_EQ (m.chosenTrack, 0);
    EXPECT_EQ (m.ticksPerQuarter, 960);
    EXPECT_DOUBLE_EQ (m.bpm, 120.0);
    EXPECT_EQ (m.tempoSource, "midi_file");
    ASSERT_EQ (m.notes.size(), 2u);
    EXPECT_EQ (m.notes[0].pitch, 60);
    EXPECT_EQ (m.notes[0].velocity, 90);
    EXPECT_DOUBLE_EQ (m.notes[0].length, 0.5);
    EXPECT_DOUBLE_EQ (m.notes[1].start, 0.5);
    // The two notes end on beat 1, yet bars is 1 and lengthBeats is 4, because the length is
    // floored at one whole bar.
    EXPECT_EQ (m.bars, 1);
    EXPECT_DOUBLE_EQ (m.lengthBeats, 4.0);
}

TEST (MidiImport, PathsThatNameNoFileAreRefusedWithTheirName)
{
    // The expected name comes from the missing path itself, so a refused import still reports
    // which file was meant.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no_such_melody_4711.mid");
    const auto directory = juce::File::getSpecialLocation (juce::File::tempDirectory);

    const auto a = importMidiMelody (missing);
    EXPECT_FALSE (a.loaded);
    EXPECT_EQ (a.error, "The selected MIDI file does not exist.");
    EXPECT_EQ (a.name, "no_such_melody_4711.mid");

    // A directory and a default-constructed File get the same text as a missing file.
    EXPECT_EQ (importMidiMelody (directory).error, "The selected MIDI file does not exist.");
    EXPECT_EQ (importMidiMelody (juce::File()).error, "The selected MIDI file does not exist.");
}

TEST (MidiImport, OnlyRegularFilesAreRead)
{
    // A named pipe, or a device, with a melody file's name: refused at once, before anything could
    // wait for a writer or read endless bytes.
    const cantivo_test::NamedPipe pipe;
    // If mkfifo failed there is no pipe to test, so the test stops here rather than checking a
    // path that is not there.
    ASSERT_TRUE (pipe.made);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto linkToPipe = folder.getNonexistentChildFile ("link-to-pipe", ".mid", false);
    // The link has a melody file's name, so the check must look at what the link points to rather
    // than at the name.
    ASSERT_TRUE (pipe.file.createSymbolicLink (linkToPipe, false));

    for (const auto& path : { pipe.file, linkToPipe, juce::File ("/dev/zero"), juce::File ("/dev/null") })
    {
        SCOPED_TRACE (path.getFullPathName());

        // Device files are skipped on systems that do not have them.
        if (! path.exists())
            continue;

        const auto m = importMidiMelody (path);
        EXPECT_FALSE (m.loaded);
        EXPECT_EQ (m.error, "The selected MIDI file is not a regular file, so it cannot be imported.");
        EXPECT_EQ (m.name, path.getFileName());
        // trackCount stays 0, which shows the refusal came before any header was read.
        EXPECT_EQ (m.trackCount, 0);
    }

    // The watchdog's non-blocking write-only open succeeds only while a reader holds the pipe
    // open. If released is still false, the import never opened the pipe for reading.
    EXPECT_FALSE (pipe.readerWasReleased()) << "the import opened the pipe and waited for a writer";

    // A link to a regular file is that file.
    TemporaryMidiFile melody (makeMidiFile (0, 960, { fourQuarterNotes() }));
    const auto linkToMelody = folder.getNonexistentChildFile ("link-to-melody", ".mid", false);
    ASSERT_TRUE (melody.file().createSymbolicLink (linkToMelody, false));
    // Importing through a link yields the target's notes, but the name is taken from the link's
    // path.
    const auto m = importMidiMelody (linkToMelody);
    EXPECT_TRUE (m.loaded) << m.error;
    EXPECT_EQ (m.notes.size(), 4u);
    EXPECT_EQ (m.name, linkToMelody.getFileName());

    // The two links belong to no helper object, so the test deletes them itself; the pipe and the
    // melody file are removed with their objects.
    linkToPipe.deleteFile();
    linkToMelody.deleteFile();
}

TEST (MidiImport, OversizedFileIsRefusedBeforeItIsRead)
{
    TemporaryMidiFile file (makeMidiFile (0, 960, { fourQuarterNotes() }));
    MidiImportLimits limits;
    // The four-note file is 62 bytes: a 14-byte header, an 8-byte track header, and 40 bytes of
    // events (9 per note plus 4 for end of track). A limit of 16 is therefore well under the file
    // size.
    limits.maxFileBytes = 16;

    const auto m = importMidiMelody (file.file(), limits);

    EXPECT_FALSE (m.loaded);
    EXPECT_EQ (m.error, "The MIDI file is too large to import (the limit is 16 bytes).");
    // trackCount 0 means the size was checked before the header was parsed.
    EXPECT_EQ (m.trackCount, 0);
}

//==================================================================================================
// Refusals: every hostile or broken input ends in a text, with the defaults untouched.

struct RefusalCase
{
    // name labels a failing case, bytes is the whole file, and error is the exact text expected.
    const char* name;
    Bytes bytes;
    const char* error;
};

TEST (MidiImport, BrokenFilesAreRefusedWithTheirText)
{
    const auto valid = makeMidiFile (0, 960, { fourQuarterNotes() });
    // Cutting 5 bytes removes part of the last events, so the MTrk length claims more bytes than
    // the file holds.
    const Bytes truncated (valid.begin(), valid.end() - 5);
    auto trailingGarbage = valid;
    trailingGarbage.push_back (0);
    auto smpte = makeMidiFile (0, 0xe728, { fourQuarterNotes() });   // 25 fps, 40 subframes
    // A division of 0 is refused with the same text as SMPTE timing, as the case table below
    // shows.
    auto zeroDivision = makeMidiFile (0, 0, { fourQuarterNotes() });
    auto format3 = makeMidiFile (3, 960, { fourQuarterNotes() });
    // The header declares two tracks, but format 0 allows only one.
    auto format0TwoTracks = makeMidiFile (0, 960, { fourQuarterNotes(), fourQuarterNotes() });
    // 14 bytes is exactly "MThd", the 4-byte length and the 6 header bytes, so the track count of
    // 1 promises a chunk that never comes.
    const Bytes headerOnly (valid.begin(), valid.begin() + 14);   // claims one track, has none

    TrackBuilder unended;
    // The two note-ons have different pitches, so neither ends the other, and no note-off follows
    // either of them.
    unended.noteOn (0, 1, 60, 100).noteOn (10, 1, 64, 100).endOfTrack();
    TrackBuilder metaOnly;
    // A tempo and a meter but not a single note event.
    metaOnly.tempo (0, 500000).timeSignature (0, 3, 2).endOfTrack();

    const std::vector<RefusalCase> cases {
        { "empty", {}, "The file is not a valid MIDI file." },
        { "not midi", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, "The file is not a valid MIDI file." },
        { "truncated track", truncated, "The file is not a valid MIDI file." },
        { "bytes after the last track", trailingGarbage, "The file is not a valid MIDI file." },
        { "header without tracks", headerOnly, "The file is not a valid MIDI file." },
        { "format 3", format3, "The file is not a valid MIDI file." },
        { "format 0 with two tracks", format0TwoTracks, "The file is not a valid MIDI file." },
        { "SMPTE division", smpte, "SMPTE-timed MIDI files are not supported in this prototype." },
        { "zero division", zeroDivision, "SMPTE-timed MIDI files are not supported in this prototype." },
        { "only unended notes", makeMidiFile (1, 960, { unended }), "The MIDI file does not contain note data." },
        { "no notes at all", makeMidiFile (1, 960, { metaOnly }), "The MIDI file does not contain note data." },
    };

    for (const auto& c : cases)
    {
        const auto m = importBytes (c.bytes);
        EXPECT_FALSE (m.loaded) << c.name;
        EXPECT_EQ (m.error, juce::String (c.error)) << c.name;
        EXPECT_TRUE (m.notes.empty()) << c.name;
        // On every refusal chosenTrack stays at -1 and notes stays empty, whatever stage the input
        // failed at.
        EXPECT_EQ (m.chosenTrack, -1) << c.name;
        EXPECT_EQ (m.name, "take.mid") << c.name;
    }
}

TEST (MidiImport, SmpteRefusalKeepsTheDefaultDivisionAndTrackCount)
{
    // In this result ticksPerQuarter keeps its default of 960 and trackCount is not filled in,
    // unlike the no-note refusal in the next test.
    const auto m = importBytes (makeMidiFile (1, 0xe728, { fourQuarterNotes() }));
    EXPECT_EQ (m.error, "SMPTE-timed MIDI files are not supported in this prototype.");
    EXPECT_EQ (m.ticksPerQuarter, 960);
    EXPECT_EQ (m.trackCount, 0);
}

TEST (MidiImport, NoNoteRefusalStillReportsDivisionAndTracks)
{
    TrackBuilder metaOnly;
    metaOnly.tempo (0, 500000).endOfTrack();
    // Here the header is read before the refusal, so the 96-tick division and both tracks are
    // reported.
    const auto m = importBytes (makeMidiFile (1, 96, { metaOnly, metaOnly }));
    EXPECT_EQ (m.error, "The MIDI file does not contain note data.");
    EXPECT_EQ (m.ticksPerQuarter, 96);
    EXPECT_EQ (m.trackCount, 2);
}

TEST (MidiImport, EventCountIsCappedBeforeParsing)
{
    TrackBuilder t;

    // Sixty notes, each a note-on and a 10-tick note-off, cycling through one octave of pitches.
    for (int i = 0; i < 60; ++i)
        t.note (0, 60 + i % 12, 10);

    t.endOfTrack();
    const auto bytes = makeMidiFile (0, 960, { t });

    // 60 notes = 120 events plus the end of track.
    EXPECT_EQ (countMidiFileEvents (bytes.data(), bytes.size(), 1000), 121);

    MidiImportLimits limits;
    // One below the 121 counted events is refused. trackCount 0 shows the count is taken before
    // the header fields are reported.
    limits.maxEvents = 120;
    const auto refused = importBytes (bytes, limits);
    EXPECT_FALSE (refused.loaded);
    EXPECT_EQ (refused.error, "The MIDI file has too many events to import (the limit is 120).");
    EXPECT_EQ (refused.trackCount, 0);

    // A limit equal to the count is accepted, so the cap is inclusive.
    limits.maxEvents = 121;
    EXPECT_TRUE (importBytes (bytes, limits).loaded);
}

TEST (MidiImport, RunningStatusEventsAreCountedLikeTheReaderReadsThem)
{
    TrackBuilder t;
    // Only the first event carries the 0x90 status; the other three reuse it through running
    // status. The velocity-0 note-ons end the two notes, giving four channel events plus end of
    // track, 5 in all.
    t.raw (0, { 0x90, 60, 100 }).raw (10, { 60, 0 }).raw (0, { 62, 100 }).raw (10, { 62, 0 }).endOfTrack();
    const auto bytes = makeMidiFile (0, 960, { t });

    EXPECT_EQ (countMidiFileEvents (bytes.data(), bytes.size(), 1000), 5);
    const auto m = importBytes (bytes);
    ASSERT_TRUE (m.loaded) << m.error;
    EXPECT_EQ (m.notes.size(), 2u);
}

TEST (MidiImport, MelodyLongerThanTheBarLimitIsRefused)
{
    // One tick per quarter note and a delta of 2^28 - 1 ticks: about 67 million bars.
    TrackBuilder far;
    // 0x0fffffff is the largest value four variable-length bytes can carry. At one tick per
    // quarter it is 268,435,455 beats, about 67 million 4/4 bars.
    far.note (0x0fffffff, 60, 1).endOfTrack();
    const auto refused = importBytes (makeMidiFile (0, 1, { far }));
    EXPECT_FALSE (refused.loaded);
    EXPECT_EQ (refused.error, "The MIDI melody is too long to import (the limit is 4096 bars).");

    // Exactly at the limit is accepted: a note ending on beat 4096 x 4.
    TrackBuilder atLimit;
    // The note starts on tick 16,380 and lasts 4 ticks, so it ends on beat 16,384, which is 4096
    // bars of 4 beats.
    atLimit.note (4095 * 4, 60, 4).endOfTrack();
    const auto accepted = importBytes (makeMidiFile (0, 1, { atLimit }));
    ASSERT_TRUE (accepted.loaded) << accepted.error;
    EXPECT_EQ (accepted.bars, 4096);
}

TEST (MidiImport, MelodyLongerThanTheBeatLimitIsRefusedInAnyMeter)
{
    // One tick per quarter note; one note that ends on the given beat. In 32/1 a bar lasts 128 beats,
    // so these melodies stay far inside the bar limit; in 7/8 the bar limit comes first.
    const juce::String beatLimit = "The MIDI melody is too long to import (the limit is 16384 beats).";
    const juce::String barLimit = "The MIDI melody is too long to import (the limit is 4096 bars).";
    // The meter is numerator over 2 to the power exponent. endBeat is where the single note ends.
    // An empty error means the melody should load, and bars is then the expected bar count.
    struct Case { const char* name; int numerator, exponent, endBeat; juce::String error; int bars; };
    // A 32/1 bar is 128 quarter beats, so 16,384 beats is only 128 bars. A 7/8 bar is 3.5 beats,
    // so 16,384 beats would be about 4681 bars, over the bar limit; 4096 × 3.5 = 14,336 beats is
    // exactly 4096 bars.
    const Case cases[] = {
        { "4/4 at the limit", 4, 2, 16384, {}, 4096 },
        { "32/1 at the limit", 32, 0, 16384, {}, 128 },
        { "32/1 one beat over", 32, 0, 16385, beatLimit, 0 },
        { "32/1 a bar over", 32, 0, 16384 + 128, beatLimit, 0 },
        { "4096 bars of 32/1", 32, 0, 4096 * 128, beatLimit, 0 },
        { "7/8 at the beat limit", 7, 3, 16384, barLimit, 0 },
        { "7/8 at the bar limit", 7, 3, 4096 * 7 / 2, {}, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackBuilder t;
        // The note starts one tick before endBeat and lasts one tick, so at one tick per quarter
        // it ends exactly on endBeat.
        t.timeSignature (0, c.numerator, c.exponent).note ((std::uint32_t) c.endBeat - 1, 60, 1).endOfTrack();
        const auto m = importBytes (makeMidiFile (0, 1, { t }));

        // The melody loads exactly when the case expects no error text.
        EXPECT_EQ (m.loaded, c.error.isEmpty());
        EXPECT_EQ (m.error, c.error);

        if (m.loaded)
        {
            EXPECT_EQ (m.lengthBeats, (double) c.endBeat);
            EXPECT_EQ (m.bars, c.bars);
        }
    }
}

//==================================================================================================
// Tempo and meter.

TEST (MidiImport, WithoutTempoOrMeterTheDefaultsHold)
{
    const auto m = importBytes (makeMidiFile (0, 960, { fourQuarterNotes() }));
    ASSERT_TRUE (m.loaded);
    EXPECT_DOUBLE_EQ (m.bpm, 120.0);
    // With no tempo event, bpm keeps 120 and tempoSource says "manual" instead of "midi_file".
    EXPECT_EQ (m.tempoSource, "manual");
    EXPECT_EQ (m.numerator, 4);
    EXPECT_EQ (m.denominator, 4);
}

TEST (MidiImport, OnlyTheFirstUsableTempoAndTheFirstMeterCount)
{
    // Conductor track: a tempo of 0 (passed over), then 400,000 us (150 bpm), then a later change.
    TrackBuilder conductor;
    // The tempo of 0 is passed over. 400,000 microseconds gives 150 bpm, and exponent 2 makes the
    // meter 3/4. The 60 bpm tempo at tick 1920 and the 7/8 meter come later and are ignored.
    conductor.tempo (0, 0).tempo (0, 400000).timeSignature (0, 3, 2).tempo (1920, 1000000).timeSignature (0, 7, 3).endOfTrack();
    TrackBuilder melody;
    // This 240 bpm tempo also sits at tick 0, but it loses to the conductor track's tempo, which
    // comes first.
    melody.tempo (0, 250000).note (0, 60, 960).endOfTrack();

    const auto m = importBytes (makeMidiFile (1, 960, { conductor, melody }));
    ASSERT_TRUE (m.loaded);
    EXPECT_DOUBLE_EQ (m.bpm, 150.0);
    EXPECT_EQ (m.tempoSource, "midi_file");
    EXPECT_EQ (m.numerator, 3);
    EXPECT_EQ (m.denominator, 4);
    // The conductor track has no notes, so the melody track, index 1, is chosen.
    EXPECT_EQ (m.chosenTrack, 1);
    EXPECT_EQ (m.trackCount, 2);
}

TEST (MidiImport, MetersWithoutSensibleBarsCountAsFourFour)
{
    struct MeterCase { int numerator; int exponent; int expectedNumerator; int expectedDenominator; };
    // The denominator is 2 to the power exponent. Numerators 1 to 32 with exponents 0 to 6 are
    // kept. A numerator of 0 or 33, or an exponent of 7, 31 or 255, falls back to 4/4.
    const MeterCase cases[] {
        { 6, 3, 6, 8 },     // 6/8
        { 32, 6, 32, 64 },  // the widest accepted
        { 1, 0, 1, 1 },
        { 0, 2, 4, 4 },     // no beats
        { 33, 2, 4, 4 },
        { 4, 7, 4, 4 },     // 4/128
        { 4, 31, 4, 4 },
        { 255, 255, 4, 4 },
    };

    for (const auto& c : cases)
    {
        TrackBuilder t;
        t.timeSignature (0, c.numerator, c.exponent).note (0, 60, 960).endOfTrack();
        const auto m = importBytes (makeMidiFile (0, 960, { t }));
        ASSERT_TRUE (m.loaded) << c.numerator << "/" << c.exponent;
        EXPECT_EQ (m.numerator, c.expectedNumerator) << c.numerator << "/" << c.exponent;
        EXPECT_EQ (m.denominator, c.expectedDenominator) << c.numerator << "/" << c.exponent;
        // Even in 1/1, where one bar is 4 beats, the one-beat note still gives at least one bar.
        EXPECT_GE (m.bars, 1);
    }
}

TEST (MidiImport, ShortTempoAndMeterEventsArePassedOver)
{
    TrackBuilder t;
    // A tempo needs three data bytes and a meter four, so these one-byte events are skipped. The
    // full events after them still count as the first: 600,000 microseconds is 100 bpm, and
    // exponent 2 makes the meter 2/4.
    t.raw (0, { 0xff, 0x51, 0x01, 0x07 })          // a tempo with one byte
     .raw (0, { 0xff, 0x58, 0x01, 0x03 })          // a meter with one byte
     .tempo (0, 600000).timeSignature (0, 2, 2)
     .note (0, 60, 960).endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded);
    EXPECT_DOUBLE_EQ (m.bpm, 100.0);
    EXPECT_EQ (m.numerator, 2);
    EXPECT_EQ (m.denominator, 4);
}

TEST (MidiImport, SixEightBarsAreThreeBeats)
{
    // A note at beat 7.5: bar 2 (from 0), beat 2.5 in the bar.
    TrackBuilder t;
    // In 6/8 a bar is 3 quarter beats. The second note starts at 480 + 7 × 960 = 7200 ticks, which
    // is beat 7.5. That is 1.5 beats into bar 2, reported as 2.5, so bar counts from 0 and
    // beatInBar counts from 1.
    t.timeSignature (0, 6, 3).note (0, 60, 480).note (7 * 960, 62, 480).endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded);
    ASSERT_EQ (m.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (m.notes[1].start, 7.5);
    EXPECT_EQ (m.notes[1].bar, 2);
    EXPECT_DOUBLE_EQ (m.notes[1].beatInBar, 2.5);
    // lengthBeats ends on the last note at 8.0 rather than being rounded to whole bars, while bars
    // rounds 8 / 3 up to 3.
    EXPECT_DOUBLE_EQ (m.lengthBeats, 8.0);
    EXPECT_EQ (m.bars, 3);
}

//==================================================================================================
// Notes.

TEST (MidiImport, NoteLengthsHaveAFloorOfAnEighthBeat)
{
    // The reader puts a note-off before a note-on of the same tick, so a note-on and note-off on
    // one tick leave an unended note-on, which is dropped.
    TrackBuilder t;
    // One tick is 1/960 of a beat, which is raised to the 0.125 floor. 240 ticks is 0.25 beat,
    // already above the floor. The zero-length note is the one the comment above describes.
    t.note (0, 60, 1).note (0, 62, 240).note (0, 64, 0).endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded);
    ASSERT_EQ (m.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (m.notes[0].length, 0.125);
    EXPECT_DOUBLE_EQ (m.notes[1].length, 0.25);
}

TEST (MidiImport, ARepeatedNoteOnEndsTheOneBefore)
{
    TrackBuilder t;
    // The second note-on of pitch 60 at tick 480 ends the first note after 0.5 beat. Its note-off
    // at tick 1440 makes the second note 1.0 beat long. The channel-10 note starts at tick 1440.
    t.noteOn (0, 1, 60, 100).noteOn (480, 1, 60, 80).noteOff (960, 1, 60)
     .noteOn (0, 2, 72, 70)          // never ended: dropped
     .note (0, 64, 960, 100, 10)     // channel 10 counts
     .endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded);
    ASSERT_EQ (m.notes.size(), 3u);
    EXPECT_DOUBLE_EQ (m.notes[0].start, 0.0);
    EXPECT_DOUBLE_EQ (m.notes[0].length, 0.5);
    EXPECT_DOUBLE_EQ (m.notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ (m.notes[1].length, 1.0);
    EXPECT_EQ (m.notes[1].velocity, 80);
    EXPECT_EQ (m.notes[2].pitch, 64);
}

TEST (MidiImport, NoteOnWithVelocityZeroEndsANote)
{
    TrackBuilder t;
    // The velocity-0 note-on comes 960 ticks later and ends the note after one beat.
    t.noteOn (0, 1, 60, 100).noteOn (960, 1, 60, 0).endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded);
    ASSERT_EQ (m.notes.size(), 1u);
    EXPECT_DOUBLE_EQ (m.notes[0].length, 1.0);
}

TEST (MidiImport, DataBytesOutsideTheMidiRangeAreKeptInRange)
{
    // Malformed note-ons whose data bytes have the top bit set: the framework's reader keeps the
    // raw bytes. A velocity of 200 is held at 127; a note number of 200 is no MIDI note and dropped.
    TrackBuilder t;
    t.raw (0, { 0x90, 60, 200 }).raw (960, { 0x80, 60, 0 })
     .raw (0, { 0x90, 200, 100 }).raw (960, { 0x80, 200, 0 })
     .endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded) << m.error;
    ASSERT_EQ (m.notes.size(), 1u);
    EXPECT_EQ (m.notes[0].pitch, 60);
    EXPECT_EQ (m.notes[0].velocity, 127);
}

TEST (MidiImport, LengthIsAtLeastOneBarAndEndsOnTheLastNote)
{
    TrackBuilder shortMelody;
    shortMelody.note (0, 60, 960).endOfTrack();
    // The note ends on beat 1, but the length is raised to one 4/4 bar.
    const auto a = importBytes (makeMidiFile (0, 960, { shortMelody }));
    EXPECT_DOUBLE_EQ (a.lengthBeats, 4.0);
    EXPECT_EQ (a.bars, 1);

    TrackBuilder sixteenBeats;
    // The second note starts at 960 + 14 × 960 ticks (beat 15) and ends on beat 16, exactly four
    // bars.
    sixteenBeats.note (0, 60, 960).note (14 * 960, 62, 960).endOfTrack();
    const auto b = importBytes (makeMidiFile (0, 960, { sixteenBeats }));
    EXPECT_DOUBLE_EQ (b.lengthBeats, 16.0);
    EXPECT_EQ (b.bars, 4);
}

TEST (MidiImport, NotesComeOutInStartThenPitchOrder)
{
    // Written out of pitch order at one onset, on two channels.
    TrackBuilder t;
    // Both notes start at tick 0, and pitch 67 is written first.
    t.noteOn (0, 2, 67, 100).noteOn (0, 1, 60, 100).noteOff (960, 2, 67).noteOff (0, 1, 60).endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_EQ (m.notes.size(), 2u);
    EXPECT_EQ (m.notes[0].pitch, 60);
    EXPECT_EQ (m.notes[1].pitch, 67);
}

//==================================================================================================
// Track choice.

TEST (MidiImport, OfTwoIdenticalTracksTheFirstIsChosen)
{
    // The two tracks score the same; the track-index term, which costs 0.05 per index, favours
    // index 0.
    const auto m = importBytes (makeMidiFile (1, 960, { fourQuarterNotes(), fourQuarterNotes() }));
    ASSERT_TRUE (m.loaded);
    EXPECT_EQ (m.chosenTrack, 0);
}

TEST (MidiImport, ASingleLineWinsOverChordsOnTheSameOnsets)
{
    TrackBuilder chords;

    // Each of the four onsets holds a three-note chord, which brings overlap and equal-onset
    // penalties that the single line in track 2 does not have.
    for (int bar = 0; bar < 4; ++bar)
        chords.noteOn (0, 1, 60, 90).noteOn (0, 1, 64, 90).noteOn (0, 1, 67, 90)
              .noteOff (960, 1, 60).noteOff (0, 1, 64).noteOff (0, 1, 67);

    chords.endOfTrack();

    TrackBuilder empty;
    empty.endOfTrack();

    // Track 1 has no notes but keeps its place in the numbering.
    const auto m = importBytes (makeMidiFile (1, 960, { chords, empty, fourQuarterNotes() }));
    ASSERT_TRUE (m.loaded);
    EXPECT_EQ (m.chosenTrack, 2);
    EXPECT_EQ (m.trackCount, 3);
    EXPECT_EQ (m.notes.size(), 4u);
}

TEST (MidiImport, Format2FilesAreRead)
{
    TrackBuilder quiet;
    quiet.note (0, 40, 120).endOfTrack();
    // At 480 ticks per quarter, each 960-tick note of fourQuarterNotes lasts two beats. The
    // one-note track scores lower, so track 1 is chosen.
    const auto m = importBytes (makeMidiFile (2, 480, { quiet, fourQuarterNotes() }));
    ASSERT_TRUE (m.loaded) << m.error;
    EXPECT_EQ (m.ticksPerQuarter, 480);
    EXPECT_EQ (m.chosenTrack, 1);
    EXPECT_DOUBLE_EQ (m.notes[1].start, 2.0);   // 960 ticks at 480 per quarter
}

TEST (MidiImport, MelodyScoreFollowsItsTerms)
{
    // Worked by hand: avg length 0.75 (x3 = 2.25), 4 notes (5.0), 3 distinct onsets (1.2),
    // range 7 (0.56), 2 overlaps (-24), 1 equal onset (-8), track 1 (-0.05).
    MelodyTrackCandidate c;
    c.trackIndex = 1;
    // The second and third values of each note are its start and length. The lengths 0.5, 1, 1 and
    // 0.5 average 0.75. The onsets 1.0, 0.0 and 1.02 are the three distinct onsets, with 67 and 64
    // sharing 1.0. The pitch range is 67 − 60 = 7.
    c.notes = { { 67, 1.0, 0.5, 100, 0, 2.0 }, { 60, 0.0, 1.0, 100, 0, 1.0 },
                { 62, 1.02, 1.0, 100, 0, 2.02 }, { 64, 1.0, 0.5, 100, 0, 2.0 } };

    // The terms add up to 2.25 + 5.0 + 1.2 + 0.56 − 24 − 8 − 0.05 = −23.04.
    EXPECT_NEAR (scoreMelodyTrack (c), -23.04, 1e-9);

    MelodyTrackCandidate none;
    EXPECT_DOUBLE_EQ (scoreMelodyTrack (none), 0.05);   // -(-1 x 0.05)
}

TEST (MidiImport, ManyHeldNotesAcrossALongTrackImportInOnePass)
{
    // Every key of every channel held across 100,000 controller events: a pairing that rescans the
    // track for every note-on would take billions of steps.
    TrackBuilder t;

    // 16 channels × 128 keys = 2048 notes, all held from tick 0.
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            t.noteOn (0, channel, note, 100);

    // Controller 7 events, one tick apart, so every held note lasts 100,000 ticks before its
    // note-off.
    for (int i = 0; i < 100000; ++i)
        t.raw (1, { 0xb0, 7, (std::uint8_t) (i & 0x7f) });

    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            t.noteOff (0, channel, note);

    t.endOfTrack();

    const auto m = importBytes (makeMidiFile (0, 960, { t }));
    ASSERT_TRUE (m.loaded) << m.error;
    EXPECT_EQ (m.notes.size(), 2048u);
}

//==================================================================================================
// Inputs the fuzzer found; each once crashed, hung or misbehaved. They must now import or be
// refused with a text.

TEST (MidiImport, FuzzRegressionInputsAreHandled)
{
    const juce::File dir (CANTIVO_FUZZ_REGRESSIONS_DIR);
    const auto files = dir.findChildFiles (juce::File::findFiles, false, "*.mid");
    // An empty or wrong folder fails here, so the loop below cannot pass by testing nothing.
    ASSERT_FALSE (files.isEmpty()) << dir.getFullPathName();

    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (f.loadFileAsData (bytes));
        // The default limits are used, the same limits the bar bound below reads.
        const auto m = importMidiMelodyFromData (bytes.getData(), bytes.getSize(), f);

        // Exactly one holds: either the melody loaded, or the error text is non-empty.
        EXPECT_TRUE (m.loaded != m.error.isNotEmpty()) << f.getFileName();

        if (m.loaded)
        {
            EXPECT_GE (m.bars, 1) << f.getFileName();
            EXPECT_LE (m.bars, MidiImportLimits {}.maxBars) << f.getFileName();

            for (const auto& n : m.notes)
            {
                EXPECT_TRUE (n.pitch >= 0 && n.pitch <= 127) << f.getFileName();
                // Velocity must be at least 1, since a velocity of 0 ends a note instead of
                // starting one.
                EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127) << f.getFileName();
                EXPECT_TRUE (std::isfinite (n.start) && std::isfinite (n.length)) << f.getFileName();
            }
        }
    }
}
