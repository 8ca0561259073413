/*
 * Tests for exporting harmony variants as Standard MIDI Files and for the processor's export and
 * drag-file handling. The local helpers build small fixed variants and read back track names,
 * end-of-track ticks and raw meta-event bytes. The MidiExport tests call the free functions
 * directly, in memory or on disk under a scratch folder. The ProcessorExport tests first install
 * results through queueGenerationCompletion on a worker thread and pumpMessages. Only then do they
 * export or drag, because both depend on the installed results.
 */
#include "plugin/MidiExport.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvato;
using cantivo_test::pumpMessages;

namespace
{

// Channel 2 and velocity 90 are the defaults, so the chord notes in the tests below expect channel
// 2 unless a test sets another.
VariantNote note (int pitch, double start, double length, int velocity = 90, int channel = 2)
{
    VariantNote n;
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}

// Chord and bass notes end at beat 8 and the melody at beat 10, which the end-of-track checks rely
// on. Passing ok as false gives a variant the exporter skips.
HarmonyVariant variant (juce::String summary = {}, juce::String name = "Main", bool ok = true)
{
    HarmonyVariant v;
    v.ok = ok;
    v.summary = std::move (summary);
    v.name = std::move (name);
    v.analysis.bpm = 120.0;
    v.analysis.lengthBeats = 8.0;
    v.chordNotes = { note (60, 0, 4), note (64, 0, 4), note (67, 4, 4) };
    v.bassNotes = { note (36, 0, 4, 80, 3), note (43, 4, 4, 80, 3) };
    v.melodyNotes = { note (72, 0, 1, 100, 1), note (74, 1, 9, 100, 1) };   // ends at beat 10
    // A zero velocity here is expected to come out as 1, as NoteEventsAndEnds checks.
    v.chordNotes.front().velocity = 0;
    return v;
}

// The processor's export settings: melody off, the three other flags on.
HarmonySettings exportSettings()
{
    HarmonySettings s;
    s.includeMelody = false;
    s.includeGeneratedChords = s.includeBass = s.separateTracks = true;
    return s;
}

// Returns the text of the first track-name meta event, or an empty string when the track has none.
juce::String trackName (const juce::MidiMessageSequence& track)
{
    for (const auto* e : track)
        if (e->message.isTrackNameEvent())
            return e->message.getTextFromTextMetaEvent();

    return {};
}

// Includes the tempo track, so an export with nothing written gives an empty array rather than one
// name.
juce::StringArray trackNames (const juce::MidiFile& file)
{
    juce::StringArray names;

    for (int i = 0; i < file.getNumTracks(); ++i)
        names.add (trackName (*file.getTrack (i)));

    return names;
}

// Returns -1 when there is no end-of-track event, which makes any expected tick comparison fail.
double endOfTrackTick (const juce::MidiMessageSequence& track)
{
    for (const auto* e : track)
        if (e->message.isEndOfTrackMetaEvent())
            return e->message.getTimeStamp();

    return -1.0;
}

std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

// A folder under the system temporary folder, removed with the object.
struct ScratchFolder
{
    // Passing false to getNonexistentChildFile picks an unused name without brackets. The
    // destructor then deletes only the folder this object created.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("cantivo_export_test", "", false);
    ScratchFolder()  { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot sit in a
// function that returns a value. The format out-parameter receives the file's SMF format number.
juce::MidiFile readBack (const juce::File& file, int& format)
{
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    EXPECT_TRUE (in.openedOk());
    EXPECT_TRUE (midi.readFrom (in, true, &format));
    return midi;
}

} // namespace

//==================================================================================================
TEST (MidiExport, TrackLayouts)
{
    // Holds three extra tracks: one named, one unnamed, and one named track without notes. The
    // expectations below show that the note-less track gives no track at all.
    auto withExtra = variant ("Extra");
    withExtra.extraTracks = { NoteTrack { "Strings", 48, 4, { note (60, 0, 2, 90, 4) } },
                              NoteTrack { "", 0, 5, { note (62, 0, 2, 90, 5) } },
                              NoteTrack { "Empty", 0, 6, {} } };

    auto separateOff = exportSettings();
    separateOff.separateTracks = false;
    auto withMelody = exportSettings();
    withMelody.includeMelody = true;
    auto chordsOff = exportSettings();
    chordsOff.includeGeneratedChords = false;

    struct Case
    {
        const char* what;
        std::vector<HarmonyVariant> variants;
        HarmonySettings settings;
        juce::StringArray expected;
    };

    // The expected names encode the naming rules. A single variant uses plain labels. Several
    // variants use "Variant N", with the summary or else a name other than "Main" appended.
    // Variants that are not ok are skipped, and numbering continues without a gap. The melody
    // track comes once, right after the tempo track. An unnamed extra track takes the variant
    // label, or "Generated track" when alone.
    const std::vector<Case> cases {
        { "one variant", { variant() }, exportSettings(),
          { "Tempo / meter", "Generated chords", "Generated bass" } },
        { "one variant with melody", { variant() }, withMelody,
          { "Tempo / meter", "Original melody", "Generated chords", "Generated bass" } },
        { "one variant combined", { variant() }, separateOff, { "Tempo / meter", "Combined harmony" } },
        { "four with summaries", { variant ("A"), variant ("B"), variant ("C"), variant ("D") }, exportSettings(),
          { "Tempo / meter", "Variant 1 - A", "Variant 2 - B", "Variant 3 - C", "Variant 4 - D" } },
        { "two named Main", { variant(), variant() }, exportSettings(), { "Tempo / meter", "Variant 1", "Variant 2" } },
        { "name without summary", { variant ({}, "Plan B"), variant() }, exportSettings(),
          { "Tempo / meter", "Variant 1 - Plan B", "Variant 2" } },
        { "second not ok", { variant ("A"), variant ("B", "Main", false), variant ("C") }, exportSettings(),
          { "Tempo / meter", "Variant 1 - A", "Variant 2 - C" } },
        { "several with melody", { variant ("A"), variant ("B") }, withMelody,
          { "Tempo / meter", "Original melody", "Variant 1 - A", "Variant 2 - B" } },
        { "extra tracks, several", { variant ("A"), withExtra }, exportSettings(),
          { "Tempo / meter", "Variant 1 - A", "Variant 2 - Extra - Strings", "Variant 2 - Extra" } },
        { "extra tracks, one", { withExtra }, exportSettings(), { "Tempo / meter", "Strings", "Generated track" } },
        { "extra tracks, chords off", { variant ("A"), withExtra }, chordsOff, { "Tempo / meter", "Variant 1 - A" } },
        { "nothing ok", { variant ("A", "Main", false) }, exportSettings(), {} },
    };

    // SCOPED_TRACE adds the case name to failure messages. Even the "nothing ok" case, which has
    // no tracks, must still report 960 ticks per quarter note.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = buildExportMidiFile (c.variants, c.settings);
        EXPECT_EQ (file.getTimeFormat(), 960);
        EXPECT_EQ (trackNames (file), c.expected);
    }
}

TEST (MidiExport, VariantWithoutWrittenNotesGivesNoTrack)
{
    auto settings = exportSettings();
    // With melody, chords and bass all off, no variant writes a note. Only the tempo track remains
    // even though both variants are ok.
    settings.includeGeneratedChords = settings.includeBass = false;

    const auto file = buildExportMidiFile ({ variant ("A"), variant ("B") }, settings);
    EXPECT_EQ (trackNames (file), juce::StringArray { "Tempo / meter" });
}

TEST (MidiExport, MetaEventBytes)
{
    using Bytes = std::vector<juce::uint8>;
    // Each tempo event is a meta event of type 0x51 with three data bytes. Those bytes hold the
    // 24-bit value that the comment below says is clamped.
    EXPECT_EQ (bytesOf (makeTempoEvent (120.0)), (Bytes { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 }));
    EXPECT_EQ (bytesOf (makeTempoEvent (90.0)), (Bytes { 0xff, 0x51, 0x03, 0x0a, 0x2c, 0x2a }));
    // Below about 3.58 bpm the value no longer fits 24 bits and is held at the largest one.
    EXPECT_EQ (bytesOf (makeTempoEvent (0.5)), (Bytes { 0xff, 0x51, 0x03, 0xff, 0xff, 0xff }));
    // The fifth byte is the denominator as a power of two: 8 gives 3, 4 gives 2 and 1 gives 0. A
    // denominator of 6 gives 3, and the largest int gives 31.
    EXPECT_EQ (bytesOf (makeTimeSignatureEvent (6, 8)), (Bytes { 0xff, 0x58, 0x04, 0x06, 0x03, 0x01, 0x60 }));
    EXPECT_EQ (bytesOf (makeTimeSignatureEvent (3, 4)), (Bytes { 0xff, 0x58, 0x04, 0x03, 0x02, 0x01, 0x60 }));
    EXPECT_EQ (bytesOf (makeTimeSignatureEvent (5, 1)), (Bytes { 0xff, 0x58, 0x04, 0x05, 0x00, 0x01, 0x60 }));
    EXPECT_EQ (bytesOf (makeTimeSignatureEvent (7, 6)), (Bytes { 0xff, 0x58, 0x04, 0x07, 0x03, 0x01, 0x60 }));
    EXPECT_EQ (bytesOf (makeTimeSignatureEvent (4, 0x7fffffff)), (Bytes { 0xff, 0x58, 0x04, 0x04, 31, 0x01, 0x60 }));
}

TEST (MidiExport, NoteEventsAndEnds)
{
    HarmonyVariant v;
    v.ok = true;
    v.analysis.lengthBeats = 16.0;
    // The notes test edge cases: zero length with zero velocity, a velocity above 127, and a pitch
    // and channel out of MIDI range.
    v.chordNotes = { note (60, 1.0, 0.0, 0), note (64, 4.0, 4.0, 200), note (200, 2.0, 1.0, 64, 20) };
    v.bassNotes = { note (36, 0.0, 2.0, 70, 3) };

    const auto file = buildExportMidiFile ({ v }, exportSettings());
    ASSERT_EQ (file.getNumTracks(), 3);

    // The tempo track ends one beat after lengthBeats: 17 x 960 = 16320.
    EXPECT_DOUBLE_EQ (endOfTrackTick (*file.getTrack (0)), 16320.0);   // (16 + 1) x 960

    const auto& chords = *file.getTrack (1);
    // The last chord note ends at beat 4 + 4 = 8. One more beat gives 9 x 960 = 8640.
    EXPECT_DOUBLE_EQ (endOfTrackTick (chords), 8640.0);                 // last note ends at beat 8

    std::vector<std::tuple<bool, int, int, int, double>> events;   // on, channel, pitch, velocity, tick

    for (const auto* e : chords)
        if (e->message.isNoteOnOrOff())
            events.emplace_back (e->message.isNoteOn(), e->message.getChannel(), e->message.getNoteNumber(),
                                 e->message.getVelocity(), e->message.getTimeStamp());

    // Events are expected in tick order, not input order. Channel 20 is written as 16, and pitch
    // 200 keeps its low seven bits, which gives 72. The zero-length note is off after 60 ticks,
    // 960 / 16.
    const std::vector<std::tuple<bool, int, int, int, double>> expected {
        { true, 2, 60, 1, 960.0 },        // velocity 0 is written as 1
        { false, 2, 60, 0, 1020.0 },      // a zero length lasts a sixty-fourth note
        { true, 16, 200 & 0x7f, 64, 1920.0 },
        { false, 16, 200 & 0x7f, 0, 2880.0 },
        { true, 2, 64, 127, 3840.0 },     // velocity 200 is written as 127
        { false, 2, 64, 0, 7680.0 },
    };
    EXPECT_EQ (events, expected);

    // A track without notes ends one beat in.
    EXPECT_DOUBLE_EQ (noteTrackEndBeat ({}), 1.0);
    // A negative length never puts the end before the note-off.
    EXPECT_GE (noteTrackEndBeat ({ note (60, 10.0, -5.0) }), 10.0625);
}

TEST (MidiExport, CombinedTrackEndCountsUnwrittenMelody)
{
    auto settings = exportSettings();
    // Turning off separate tracks puts chords and bass into one "Combined harmony" track while the
    // melody stays out.
    settings.separateTracks = false;

    auto v = variant();
    const auto file = buildExportMidiFile ({ v }, settings);
    ASSERT_EQ (file.getNumTracks(), 2);

    const auto& combined = *file.getTrack (1);
    int notesOn = 0;

    for (const auto* e : combined)
        notesOn += e->message.isNoteOn() ? 1 : 0;

    EXPECT_EQ (notesOn, 5);                                   // chords and bass, no melody
    EXPECT_DOUBLE_EQ (endOfTrackTick (combined), 11.0 * 960); // the melody (ending at 10) still counts
}

TEST (MidiExport, WriteAndReadBack)
{
    ScratchFolder scratch;
    // The sub folder does not exist beforehand, so writeMidiFile must create it.
    const auto target = scratch.folder.getChildFile ("sub/Result.mid");   // the folder is created
    auto v = variant ("Lift");
    v.analysis.bpm = 90.0;
    v.analysis.numerator = 6;
    v.analysis.denominator = 8;

    // writeMidiFile returns an empty string on success and an error text otherwise.
    ASSERT_EQ (writeMidiFile ({ v, variant ("Drop") }, exportSettings(), target), juce::String());
    ASSERT_TRUE (target.existsAsFile());

    int format = -1;
    auto midi = readBack (target, format);
    // Format 1 is the multi-track SMF layout, with tempo and meter on the first track.
    EXPECT_EQ (format, 1);
    EXPECT_EQ (midi.getTimeFormat(), 960);
    EXPECT_EQ (trackNames (midi), (juce::StringArray { "Tempo / meter", "Variant 1 - Lift", "Variant 2 - Drop" }));

    juce::MidiMessageSequence tempos, meters;
    midi.findAllTempoEvents (tempos);
    midi.findAllTimeSigEvents (meters);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    // At 90 bpm a quarter note lasts 60 / 90 ≈ 0.666667 seconds.
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.666666, 1e-6);
    ASSERT_EQ (meters.getNumEvents(), 1);
    int num = 0, den = 0;
    meters.getEventPointer (0)->message.getTimeSignatureInfo (num, den);
    EXPECT_EQ (num, 6);
    EXPECT_EQ (den, 8);

    // Chords then bass, each note with its paired note-off at start + length.
    const auto& first = *midi.getTrack (1);
    std::vector<std::tuple<int, int, double, double>> notes;   // channel, pitch, on tick, off tick

    for (const auto* e : first)
        if (e->message.isNoteOn())
            notes.emplace_back (e->message.getChannel(), e->message.getNoteNumber(), e->message.getTimeStamp(),
                                e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() : -1.0);

    // Notes are ordered by tick, with chords before bass at the same tick. Each note-off lands at
    // (start + length) x 960, so a 4-beat note from 0 ends at 3840.
    const std::vector<std::tuple<int, int, double, double>> expected {
        { 2, 60, 0.0, 3840.0 }, { 2, 64, 0.0, 3840.0 }, { 3, 36, 0.0, 3840.0 },
        { 2, 67, 3840.0, 7680.0 }, { 3, 43, 3840.0, 7680.0 },
    };
    EXPECT_EQ (notes, expected);
    // This track ends at 9 beats, one past the last chord or bass note. Unlike the combined track,
    // the melody's end at beat 10 does not count here.
    EXPECT_DOUBLE_EQ (endOfTrackTick (first), 9.0 * 960);

    // A second export replaces the file whole and leaves no temporary sibling behind.
    ASSERT_EQ (writeVariantMidiFile (v, exportSettings(), target), juce::String());
    midi = readBack (target, format);
    EXPECT_EQ (trackNames (midi), (juce::StringArray { "Tempo / meter", "Generated chords", "Generated bass" }));
    // Only Result.mid may remain in the sub folder.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (MidiExport, FailuresLeaveTheTargetAlone)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("Keep.mid");
    ASSERT_TRUE (target.replaceWithText ("old contents"));

    // Nothing ok to write.
    EXPECT_EQ (writeMidiFile ({}, exportSettings(), target), exportNothingText);
    // An empty list and a list with no ok variant both give exportNothingText and leave the
    // existing file untouched.
    EXPECT_EQ (writeMidiFile ({ variant ("A", "Main", false) }, exportSettings(), target), exportNothingText);
    EXPECT_EQ (target.loadFileAsString(), "old contents");

    // The target's folder cannot exist because a file has its name.
    const auto blocked = scratch.folder.getChildFile ("Keep.mid/inner/Result.mid");
    // Keep.mid is a file, so no folder named Keep.mid can be created beneath it.
    EXPECT_EQ (writeMidiFile ({ variant() }, exportSettings(), blocked), exportCannotCreateText);
    EXPECT_EQ (target.loadFileAsString(), "old contents");

    // A folder of the target's name is not replaced by the file.
    const auto folderTarget = scratch.folder.getChildFile ("Folder.mid");
    ASSERT_TRUE (folderTarget.createDirectory());
    EXPECT_EQ (writeMidiFile ({ variant() }, exportSettings(), folderTarget), exportCannotCreateText);
    // The check that follows counts Keep.mid and Folder.mid as the only two entries.
    EXPECT_TRUE (folderTarget.isDirectory());

    // No temporary sibling is left behind by any of them.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (MidiExport, TemporaryNamesNeverReuseATakenName)
{
    ScratchFolder scratch;
    // The file names expected below are this prefix followed by a number, none for the first, and
    // ".mid".
    const juce::String prefix = dragExportFilePrefix;

    const auto first = createUniqueMidiFile (scratch.folder, prefix);
    // The first name carries no number, and the file is created rather than just named.
    EXPECT_EQ (first.getFileName(), "Corvato_Result_.mid");
    EXPECT_TRUE (first.existsAsFile());

    ASSERT_TRUE (scratch.folder.getChildFile ("Corvato_Result_2.mid").replaceWithText ("taken"));
    const auto third = createUniqueMidiFile (scratch.folder, prefix);
    // The unnumbered name already exists from the first call, and the name with 2 was made by the
    // test. The next free name therefore ends in 3, and the "taken" file keeps its contents.
    EXPECT_EQ (third.getFileName(), "Corvato_Result_3.mid");
    EXPECT_EQ (scratch.folder.getChildFile ("Corvato_Result_2.mid").loadFileAsString(), "taken");

    EXPECT_EQ (createUniqueMidiFile (scratch.folder, capturedTakeFilePrefix).getFileName(), "Corvato_Captured_.mid");

    // A name held by a link to nothing is taken all the same.
    ScratchFolder linked;
    // This makes a symbolic link with the unnumbered name that points at "nowhere", which does not
    // exist. The link is dangling, so exists() is false for it.
    ASSERT_TRUE (linked.folder.getChildFile ("nowhere").createSymbolicLink (linked.folder.getChildFile ("Corvato_Result_.mid"), false));
    EXPECT_EQ (createUniqueMidiFile (linked.folder, prefix).getFileName(), "Corvato_Result_2.mid");

    // A folder that does not exist gives no file.
    EXPECT_EQ (createUniqueMidiFile (scratch.folder.getChildFile ("missing"), prefix), juce::File());
}

TEST (MidiExport, DragExportFiles)
{
    // Two drags with the same input must give different files in the system temporary folder.
    const auto a = createDragExportFile ({ variant() }, exportSettings());
    const auto b = createDragExportFile ({ variant() }, exportSettings());

    EXPECT_TRUE (a.existsAsFile());
    EXPECT_TRUE (b.existsAsFile());
    EXPECT_NE (a, b);
    EXPECT_EQ (a.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (a.getFileName().startsWith ("Corvato_Result_"));
    EXPECT_TRUE (a.hasFileExtension (".mid"));

    int format = -1;
    // A single variant gives the tempo, chords and bass tracks.
    EXPECT_EQ (trackNames (readBack (a, format)).size(), 3);

    // A failed write leaves no file behind.
    const auto failed = createDragExportFile ({ variant ("A", "Main", false) }, exportSettings());
    // The variant is not ok, so nothing is written and the file that was chosen must not remain.
    EXPECT_FALSE (failed.exists());

    a.deleteFile();
    b.deleteFile();
}

//==================================================================================================
TEST (ProcessorExport, NothingToExport)
{
    auto p = std::make_unique<CorvatoAudioProcessor>();
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("Out.mid");

    juce::String error = "stale";
    // On failure exportMidiToFile overwrites the stale error text, creates no file, and the drag
    // gives a default File.
    EXPECT_FALSE (p->exportMidiToFile (target, error));
    EXPECT_EQ (error, exportNothingText);
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (p->prepareDragExportFile(), juce::File());
}

TEST (ProcessorExport, ExportAndDragFollowTheResults)
{
    auto p = std::make_unique<CorvatoAudioProcessor>();
    ScratchFolder scratch;

    // Two variants installed the way a finished request installs them (request id 0 is the newest
    // of a new processor).
    std::thread worker ([&] { p->queueGenerationCompletion (0, { variant ("A"), variant ("B") }, {}, {}); });
    worker.join();
    // The completion is queued from the worker thread. pumpMessages delivers it on the message
    // thread before the snapshot is read.
    pumpMessages();
    ASSERT_EQ (p->getUiSnapshot().variantLabels.size(), 2);

    const auto target = scratch.folder.getChildFile ("Out.mid");
    juce::String error = "stale";
    ASSERT_TRUE (p->exportMidiToFile (target, error));
    EXPECT_TRUE (error.isEmpty());

    int format = -1;
    EXPECT_EQ (trackNames (readBack (target, format)),
               (juce::StringArray { "Tempo / meter", "Variant 1 - A", "Variant 2 - B" }));

    // Each drag writes a fresh file and removes the previous one.
    const auto first = p->prepareDragExportFile();
    // Each call writes a new unique file and deletes the drag file written before it.
    ASSERT_TRUE (first.existsAsFile());
    const auto second = p->prepareDragExportFile();
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);
    EXPECT_FALSE (first.exists());

    // Choosing another variant forgets the drag file (the export still writes every variant).
    p->selectVariant (1);
    // selectVariant deletes the current drag file.
    EXPECT_FALSE (second.exists());

    // A new result removes the drag file of the old one; destroying the processor leaves it.
    const auto third = p->prepareDragExportFile();
    ASSERT_TRUE (third.existsAsFile());
    std::thread again ([&] { p->queueGenerationCompletion (0, { variant ("C") }, {}, {}); });
    again.join();
    pumpMessages();
    // Installing a new result deletes the drag file made from the previous one.
    EXPECT_FALSE (third.exists());

    const auto kept = p->prepareDragExportFile();
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (trackNames (readBack (kept, format)),
               (juce::StringArray { "Tempo / meter", "Generated chords", "Generated bass" }));
    // Destroying the processor does not delete its drag file, so the test deletes it by hand.
    p.reset();
    EXPECT_TRUE (kept.existsAsFile());
    kept.deleteFile();
}

TEST (ProcessorExport, AFailedDragNeverDeletesAFileItDidNotWrite)
{
    auto p = std::make_unique<CorvatoAudioProcessor>();

    // An installed result without a harmony (the offline harmoniser found no path): a drag writes
    // nothing, and the name it tried stays free.
    std::thread worker ([&] { p->queueGenerationCompletion (0, { variant ("A", "Main", false) }, {}, {}); });
    worker.join();
    pumpMessages();

    // The name comes back even though the write failed, and no file is created under it.
    const auto tried = p->prepareDragExportFile();
    ASSERT_NE (tried, juce::File());
    ASSERT_FALSE (tried.exists());

    // Another instance takes that name for its own drag file: neither a second drag nor a new
    // result of this processor may remove it.
    ASSERT_TRUE (tried.replaceWithText ("another instance's export"));

    // Because the processor never wrote this file, neither this drag nor the next installed result
    // may delete it.
    const auto again = p->prepareDragExportFile();
    EXPECT_FALSE (again.exists());
    EXPECT_TRUE (tried.existsAsFile());

    std::thread next ([&] { p->queueGenerationCompletion (0, { variant ("B") }, {}, {}); });
    next.join();
    pumpMessages();
    EXPECT_TRUE (tried.existsAsFile());

    tried.deleteFile();
}
