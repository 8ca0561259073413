/*
 * Turns harmony variants into a standard MIDI file and puts it on disk. buildExportMidiFile keeps
 * the ok variants and picks one of three layouts. Each track comes from addNotes plus an
 * end-of-track event whose beat is taken from noteTrackEndBeat, so no track ends before one of its
 * note-offs. writeMidiFile serializes the file into memory, copies the bytes to a temporary file
 * beside the target, compares the size on disk with the buffer, and only then swaps it in.
 * createUniqueMidiFile reserves a fresh name by exclusive creation, and createDragExportFile then
 * fills that file through writeMidiFile.
 */
#include "plugin/MidiExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <sys/stat.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace corvato
{

namespace
{

// Fractional ticks are passed on unrounded; for example, 1.5 beats gives 1440 ticks.
double beatsToTicks (double beats)
{
    return beats * (double) exportTicksPerQuarter;
}

// A NaN or infinite start or length drops the note in both addNotes and noteTrackEndBeat, so the
// notes written and the notes counted for the track end always agree.
bool isWritableNote (const VariantNote& note)
{
    return std::isfinite (note.start) && std::isfinite (note.length);
}

// The written length of a note: at least a sixty-fourth note, so its note-off follows its note-on.
double writtenLength (const VariantNote& note)
{
    // A zero or negative length becomes 0.0625 beats, which is 60 ticks at 960 per quarter.
    return std::max (note.length, 0.0625);
}

void addTrackName (juce::MidiMessageSequence& track, const juce::String& name)
{
    // Meta event type 3 is the standard sequence/track name; an empty name writes no event at all.
    if (name.isNotEmpty())
        track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
}

void addProgramChange (juce::MidiMessageSequence& track, int program, int channel)
{
    // The makeNoteTrack defaults (program -1, channel 0) skip this event. A program above 127 is
    // clamped, so program 200 on channel 10 writes program 127.
    if (program >= 0 && channel >= 1 && channel <= 16)
        track.addEvent (juce::MidiMessage::programChange (channel, std::min (program, 127)), 0.0);
}

// Note-on and note-off of each note in list order. Notes before beat 0 start at 0 (a MIDI file has
// no negative ticks); notes whose times are not numbers are left out.
void addNotes (juce::MidiMessageSequence& track, const std::vector<VariantNote>& notes)
{
    for (const auto& note : notes)
    {
        if (! isWritableNote (note))
            continue;

        // Bad values are bent into range instead of dropping the note. Channel 0 becomes 1 and 17
        // becomes 16. Pitch keeps its low 7 bits, so 130 becomes 2. Velocity 0 becomes 1, so the
        // note-on is never read as a note-off.
        const auto channel = juce::jlimit (1, 16, note.channel);
        const auto pitch = note.pitch & 0x7f;
        const auto velocity = (juce::uint8) juce::jlimit (1, 127, note.velocity);
        // Example: a note at -0.5 of length 1 is written from 0 to 0.5. A note at -2 of length 1
        // has end -1, which is lifted to 0, so its note-on and note-off share tick 0.
        const auto start = std::max (note.start, 0.0);
        const auto end = std::max (note.start + writtenLength (note), start);

        track.addEvent (juce::MidiMessage::noteOn (channel, pitch, velocity), beatsToTicks (start));
        track.addEvent (juce::MidiMessage::noteOff (channel, pitch), beatsToTicks (end));
    }
}

// A note track: name, program change where given, the notes, the end of track.
juce::MidiMessageSequence makeNoteTrack (const juce::String& name, const std::vector<VariantNote>& notes,
                                         int program = -1, int channel = 0)
{
    juce::MidiMessageSequence track;
    addTrackName (track, name);
    addProgramChange (track, program, channel);
    addNotes (track, notes);
    // The end goes one beat past the last writable note, or to 1 beat when there is none.
    track.addEvent (makeEndOfTrackEvent (noteTrackEndBeat (notes)));
    return track;
}

juce::MidiMessageSequence makeTempoTrack (const MelodyAnalysis& analysis)
{
    juce::MidiMessageSequence track;
    addTrackName (track, "Tempo / meter");
    track.addEvent (makeTempoEvent (analysis.bpm), 0.0);
    track.addEvent (makeTimeSignatureEvent (analysis.numerator, analysis.denominator), 0.0);

    // A NaN analysis length counts as 0, so the tempo track ends at beat 1; a length of 8 ends it
    // at beat 9 (8640 ticks).
    const auto length = std::isfinite (analysis.lengthBeats) ? std::max (analysis.lengthBeats, 0.0) : 0.0;
    track.addEvent (makeEndOfTrackEvent (length + 1.0));
    return track;
}

juce::String variantPrefix (const HarmonyVariant& variant, int number)
{
    // Number is the position among the ok variants, starting at 1. A summary wins over the name,
    // and the name "Main" is never shown. For example, number 2 with no summary and the name
    // "Jazz" gives "Variant 2 - Jazz".
    juce::String prefix = "Variant " + juce::String (number);

    if (variant.summary.isNotEmpty())
        prefix << " - " << variant.summary;
    else if (variant.name.isNotEmpty() && variant.name != "Main")
        prefix << " - " << variant.name;

    return prefix;
}

void addVariantTracks (juce::MidiFile& file, const HarmonyVariant& variant, int number, const HarmonySettings& settings)
{
    const auto prefix = variantPrefix (variant, number);

    // Without extra tracks, the chords and bass of one variant share a single track, and nothing
    // is written when both are off or empty.
    if (variant.extraTracks.empty())
    {
        std::vector<VariantNote> written;

        if (settings.includeGeneratedChords)
            written.insert (written.end(), variant.chordNotes.begin(), variant.chordNotes.end());

        if (settings.includeBass)
            written.insert (written.end(), variant.bassNotes.begin(), variant.bassNotes.end());

        if (! written.empty())
            file.addTrack (makeNoteTrack (prefix, written));

        return;
    }

    // With extra tracks, chordNotes and bassNotes are not written at all, and includeBass has no
    // effect; only includeGeneratedChords decides.
    if (! settings.includeGeneratedChords)
        return;

    for (const auto& extra : variant.extraTracks)
        if (! extra.notes.empty())
            file.addTrack (makeNoteTrack (extra.name.isEmpty() ? prefix : prefix + " - " + extra.name,
                                          extra.notes, extra.program, extra.channel));
}

void addSeparateTracks (juce::MidiFile& file, const HarmonyVariant& variant, const HarmonySettings& settings)
{
    if (settings.includeMelody && ! variant.melodyNotes.empty())
        file.addTrack (makeNoteTrack ("Original melody", variant.melodyNotes));

    if (variant.extraTracks.empty())
    {
        if (settings.includeGeneratedChords && ! variant.chordNotes.empty())
            file.addTrack (makeNoteTrack ("Generated chords", variant.chordNotes));

        if (settings.includeBass && ! variant.bassNotes.empty())
            file.addTrack (makeNoteTrack ("Generated bass", variant.bassNotes));

        return;
    }

    // The same rule as in addVariantTracks: extra tracks replace chords and bass, and they hang on
    // includeGeneratedChords alone.
    if (! settings.includeGeneratedChords)
        return;

    for (const auto& extra : variant.extraTracks)
        if (! extra.notes.empty())
            file.addTrack (makeNoteTrack (extra.name.isEmpty() ? juce::String ("Generated track") : extra.name,
                                          extra.notes, extra.program, extra.channel));
}

void addCombinedTrack (juce::MidiFile& file, const HarmonyVariant& variant, const HarmonySettings& settings)
{
    juce::MidiMessageSequence track;
    addTrackName (track, "Combined harmony");

    // The end counts every note the variant holds, written or not.
    auto end = noteTrackEndBeat (variant.melodyNotes);

    if (settings.includeMelody)
        addNotes (track, variant.melodyNotes);

    // With extra tracks, the chords and bass are neither written nor counted in the end beat.
    if (variant.extraTracks.empty())
    {
        if (settings.includeGeneratedChords)
            addNotes (track, variant.chordNotes);

        if (settings.includeBass)
            addNotes (track, variant.bassNotes);

        end = noteTrackEndBeat (variant.chordNotes, end);
        end = noteTrackEndBeat (variant.bassNotes, end);
    }

    for (const auto& extra : variant.extraTracks)
    {
        if (settings.includeGeneratedChords)
            addNotes (track, extra.notes);

        end = noteTrackEndBeat (extra.notes, end);
    }

    // Everything shares one track without program changes, so each note keeps its own channel.
    track.addEvent (makeEndOfTrackEvent (end));
    file.addTrack (track);
}

// Copies the ok variants in their given order; the index in this list gives the variant's number.
std::vector<HarmonyVariant> okVariantsOf (const std::vector<HarmonyVariant>& variants)
{
    std::vector<HarmonyVariant> kept;

    for (const auto& v : variants)
        if (v.ok)
            kept.push_back (v);

    return kept;
}

enum class CreateOutcome { created, nameTaken, failed };

// Creates `file` only when nothing of that name exists (one atomic step of the file system).
CreateOutcome createFileExclusively (const juce::File& file)
{
   #if JUCE_WINDOWS
    // With _O_CREAT and _O_EXCL, the open fails with EEXIST when the name already exists, which
    // separates a taken name from other errors.
    const int fd = _wopen (file.getFullPathName().toWideCharPointer(),
                           _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
   #else
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
   #endif

    // Only EEXIST counts as a taken name; any other error, such as a missing folder or no
    // permission, is a failure.
    if (fd < 0)
        return errno == EEXIST ? CreateOutcome::nameTaken : CreateOutcome::failed;

   #if JUCE_WINDOWS
    // The descriptor is closed at once; the empty file stays on disk as the reservation of the
    // name.
    _close (fd);
   #else
    ::close (fd);
   #endif
    return CreateOutcome::created;
}

} // namespace

//==================================================================================================
double noteTrackEndBeat (const std::vector<VariantNote>& notes, double atLeast)
{
    // Each writable note pushes the end to start + length + 1, or to start + 0.0625 when that is
    // later. For example, start 4 with length -2 gives max(3, 4.0625) = 4.0625, which is the
    // note-off's beat.
    auto end = atLeast;

    for (const auto& note : notes)
        if (isWritableNote (note))
            end = std::max ({ end, note.start + note.length + 1.0, note.start + writtenLength (note) });

    return end;
}

juce::MidiMessage makeEndOfTrackEvent (double endBeat)
{
    auto m = juce::MidiMessage::endOfTrack();
    // A negative end beat is placed at tick 0.
    m.setTimeStamp (beatsToTicks (std::max (endBeat, 0.0)));
    return m;
}

juce::MidiMessage makeTempoEvent (double bpm)
{
    if (! std::isfinite (bpm))
        bpm = 120.0;

    // For example, 120 bpm gives 500000 microseconds. A bpm of 0 or below counts as 1, giving
    // 60,000,000, which is over 0xffffff and is clamped to 16,777,215.
    const auto micros = std::floor (60000000.0 / std::max (bpm, 1.0));
    const auto value = (std::uint32_t) std::min (micros, (double) 0xffffff);

    // The three data bytes are big-endian: 500000 = 0x07A120 is written as 07 A1 20.
    const juce::uint8 bytes[] = { 0xff, 0x51, 0x03, (juce::uint8) (value >> 16), (juce::uint8) (value >> 8),
                                  (juce::uint8) value };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator)
{
    int power = 0;

    // Counts doublings until the denominator is reached. A denominator of 4 gives 2, 6 gives 3,
    // and 1 or below gives 0. The 64-bit counter cannot overflow before passing any int.
    for (std::int64_t n = 1; n < (std::int64_t) denominator; n <<= 1)
        ++power;

    const juce::uint8 bytes[] = { 0xff, 0x58, 0x04, (juce::uint8) (numerator & 0xff), (juce::uint8) power, 0x01, 0x60 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

juce::MidiFile buildExportMidiFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings)
{
    juce::MidiFile file;
    // The division is set even when no track follows.
    file.setTicksPerQuarterNote (exportTicksPerQuarter);

    const auto ok = okVariantsOf (variants);

    if (ok.empty())
        return file;

    const auto& first = ok.front();
    // Tempo and meter come from the first ok variant only; the analyses of the others are not
    // used.
    file.addTrack (makeTempoTrack (first.analysis));

    // With several ok variants, separateTracks is ignored, and the melody is written once, from
    // the first variant.
    if (ok.size() > 1)
    {
        if (settings.includeMelody && ! first.melodyNotes.empty())
            file.addTrack (makeNoteTrack ("Original melody", first.melodyNotes));

        for (size_t i = 0; i < ok.size(); ++i)
            addVariantTracks (file, ok[i], (int) i + 1, settings);
    }
    else if (settings.separateTracks)
    {
        addSeparateTracks (file, first, settings);
    }
    else
    {
        addCombinedTrack (file, first, settings);
    }

    return file;
}

juce::String writeMidiFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings,
                            const juce::File& target)
{
    // This check comes before the disk is touched, so an export without ok variants leaves the
    // target as it was.
    if (std::none_of (variants.begin(), variants.end(), [] (const HarmonyVariant& v) { return v.ok; }))
        return exportNothingText;

    // A folder of the target's name would be swept away by the replace step.
    if (target == juce::File() || target.isDirectory())
        return exportCannotCreateText;

    const auto parent = target.getParentDirectory();

    if (! parent.exists())
        parent.createDirectory();   // a failure shows when the temporary file cannot be opened

    // The whole file is made in memory first, so every byte that reaches the disk can be checked.
    juce::MemoryOutputStream bytes;

    // The 1 asks for format 1, which holds several tracks.
    if (! buildExportMidiFile (variants, settings).writeTo (bytes, 1))
        return exportWriteFailedText;

    // Removes its file when it goes out of scope without having replaced the target.
    juce::TemporaryFile temporary (target);

    {
        // The inner block closes the stream before the file's size is read and before the replace;
        // 32768 is the stream's buffer size in bytes.
        juce::FileOutputStream out (temporary.getFile(), 32768);

        if (! out.openedOk())
            return exportCannotCreateText;

        const bool written = out.write (bytes.getData(), bytes.getDataSize());
        out.flush();

        if (! written || out.getStatus().failed())
            return exportWriteFailedText;
    }

    // A file shorter than the buffer fails here; the target is still untouched.
    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return exportWriteFailedText;

    if (! temporary.overwriteTargetFileWithTemporary())
        return exportReplaceFailedText;

    return {};
}

juce::String writeVariantMidiFile (const HarmonyVariant& variant, const HarmonySettings& settings,
                                   const juce::File& target)
{
    // A variant whose ok flag is clear returns exportNothingText.
    return writeMidiFile (std::vector<HarmonyVariant> { variant }, settings, target);
}

juce::File createUniqueMidiFile (const juce::File& folder, const juce::String& prefix)
{
    // The names in order: prefix + ".mid", then prefix + "2" + ".mid", prefix + "3" + ".mid", ...
    // Each is tried by creating it exclusively, so a name that another writer takes between a test
    // and the creation is simply skipped. The bound only guards against endless taken names.
    for (int number = 1; number <= 100000; ++number)
    {
        // For example, the prefix "Corvato_Result_" tries "Corvato_Result_.mid", then
        // "Corvato_Result_2.mid", then "Corvato_Result_3.mid".
        const auto candidate = folder.getChildFile (prefix + (number == 1 ? juce::String() : juce::String (number))
                                                    + ".mid");

        switch (createFileExclusively (candidate))
        {
            case CreateOutcome::created:   return candidate;
            case CreateOutcome::nameTaken: break;
            case CreateOutcome::failed:    return {};   // the folder refuses new files
        }
    }

    // After 100000 taken names, the result is the same empty File as a failure.
    return {};
}

juce::File createTemporaryMidiFile (const juce::String& prefix)
{
    return createUniqueMidiFile (juce::File::getSpecialLocation (juce::File::tempDirectory), prefix);
}

juce::File createDragExportFile (const std::vector<HarmonyVariant>& variants, const HarmonySettings& settings)
{
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto file = createUniqueMidiFile (tempFolder, dragExportFilePrefix);

    // When no name can be reserved, a name that is free at that moment is returned, so the result
    // again names no file.
    if (file == juce::File())
        return tempFolder.getNonexistentChildFile (dragExportFilePrefix, ".mid", false);   // does not exist

    // The write replaces the reserved empty file through a temporary sibling; on any error the
    // reservation is deleted.
    if (writeMidiFile (variants, settings, file).isNotEmpty())
        file.deleteFile();

    return file;
}

} // namespace corvato
