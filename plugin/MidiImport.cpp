/*
 * Imports a melody from MIDI file bytes. The bytes are first checked against a size limit and
 * against an event count taken by a walk over the chunks that stores nothing; then the framework's
 * MidiFile reader parses them. The first tempo and the first time signature across the tracks are
 * taken. Each track's note-ons are paired with their ends in one pass over a lookup table that all
 * tracks share, and scoreMelodyTrack picks one track. Its length is checked against the bar and
 * beat limits, and its notes get bar and beat-in-bar positions. Every entry point sets file and
 * name first and then calls parseMelody.
 */
#include "plugin/MidiImport.h"

#include "engine/theory/MelodyAnalysis.h"
#include "plugin/RegularFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvato
{
namespace
{
    // Floor on a note's length in beats, so a note whose end lies at or before its start still
    // lasts 0.125 beats.
    constexpr double shortestNoteBeats = 0.125;
    // Sixteen channels times this stride give the 4,096 slots of openNoteOns; a key is (channel -
    // 1) * 256 + note, so channel 2, note 60 gives 316.
    constexpr int noteKeysPerChannel = 256;   // note bytes of a malformed file may exceed 127

    //==============================================================================================
    // Event counting: the same walk over the chunks and the same tokenising as the framework's
    // reader, without keeping the events.

    bool readBigEndian32 (const juce::uint8*& data, std::size_t& remaining, juce::uint32& value) noexcept
    {
        // With fewer than 4 bytes left, data and remaining stay untouched and false tells the
        // caller the bytes ended early.
        if (remaining < 4)
            return false;

        value = juce::ByteOrder::bigEndianInt (data);
        data += 4;
        remaining -= 4;
        return true;
    }

    bool readBigEndian16 (const juce::uint8*& data, std::size_t& remaining, juce::uint16& value) noexcept
    {
        if (remaining < 2)
            return false;

        value = juce::ByteOrder::bigEndianShort (data);
        data += 2;
        remaining -= 2;
        return true;
    }

    // Stops at a bad delta time, at a track that ends right after a delta, or at a message of no
    // size, and keeps the events counted so far; it returns as soon as the count passes budget.
    std::int64_t countTrackEvents (const juce::uint8* data, int size, std::int64_t budget)
    {
        std::int64_t count = 0;
        juce::uint8 lastStatusByte = 0;

        while (size > 0)
        {
            // Each event begins with a variable-length delta time, whose bytes are skipped before
            // the message is sized.
            const auto delay = juce::MidiMessage::readVariableLengthValue (data, size);

            if (! delay.isValid())
                break;

            data += delay.bytesUsed;
            size -= delay.bytesUsed;

            if (size <= 0)
                break;

            int messageSize = 0;
            // lastStatusByte supplies running status, so data bytes that have no status byte of
            // their own are sized as the previous channel message.
            const juce::MidiMessage message (data, size, messageSize, lastStatusByte, 0.0);

            if (messageSize <= 0)
                break;

            size -= messageSize;
            data += messageSize;

            // The caller only needs to know that the limit was passed, so with budget 10 the walk
            // returns 11 at once instead of counting on.
            if (++count > budget)
                return count;

            const auto firstByte = *message.getRawData();

            // Only channel messages set the running status; system and meta messages (first byte
            // 0xF0 to 0xFF) leave it unchanged.
            if ((firstByte & 0xf0) != 0xf0)
                lastStatusByte = firstByte;
        }

        return count;
    }

    //==============================================================================================
    // The payload of a meta event when it holds at least minimumLength bytes, else nullptr (a short
    // or malformed meta event is passed over rather than read past its end).
    const juce::uint8* metaPayload (const juce::MidiMessage& message, int minimumLength) noexcept
    {
        // A meta event needs its 0xFF, type and length bytes, so raw data shorter than 3 bytes is
        // refused before the length is read.
        if (message.getRawDataSize() < 3 || ! message.isMetaEvent())
            return nullptr;

        return message.getMetaEventLength() >= minimumLength ? message.getMetaEventData() : nullptr;
    }

    struct TempoAndMeter
    {
        // These defaults stand when the file has no usable tempo or time signature: 120 quarter
        // notes per minute in 4/4.
        double bpm = 120.0;
        bool tempoFound = false;
        int numerator = 4;
        int denominator = 4;
        bool meterFound = false;
    };

    // A meter that gives sensible bars: numerator 1..32 over 2^0 .. 2^6 (the host's meter has the
    // same bounds).
    bool isSensibleFileMeter (int numerator, int denominatorExponent) noexcept
    {
        // The file stores the denominator as a power of two, so exponent 3 means 1 << 3 = 8; the
        // range check runs before the shift.
        return denominatorExponent >= 0 && denominatorExponent <= 6 && isSensibleMeter (numerator, 1 << denominatorExponent);
    }

    TempoAndMeter findTempoAndMeter (const juce::MidiFile& midi)
    {
        TempoAndMeter found;

        // The scan stops once both values are found. Within a track the earliest event of each
        // kind wins, and earlier tracks win over later ones.
        for (int t = 0; t < midi.getNumTracks() && ! (found.tempoFound && found.meterFound); ++t)
        {
            const auto& track = *midi.getTrack (t);

            for (int i = 0; i < track.getNumEvents(); ++i)
            {
                const auto& message = track.getEventPointer (i)->message;
                const auto type = message.getMetaEventType();

                if (type == 0x51 && ! found.tempoFound)
                {
                    if (const auto* d = metaPayload (message, 3))
                    {
                        // The tempo payload is a 24-bit big-endian count of microseconds per
                        // quarter note: 500,000 gives 0.5 seconds, and 60 / 0.5 = 120 bpm.
                        const auto microsecondsPerQuarter = ((juce::uint32) d[0] << 16) | ((juce::uint32) d[1] << 8) | d[2];
                        const auto secondsPerQuarter = microsecondsPerQuarter / 1000000.0;

                        // A zero tempo is passed over rather than divided by, so a later tempo
                        // event can still be taken.
                        if (secondsPerQuarter > 0.0)
                        {
                            found.bpm = 60.0 / secondsPerQuarter;
                            found.tempoFound = true;
                        }
                    }
                }
                else if (type == 0x58 && ! found.meterFound)
                {
                    if (const auto* d = metaPayload (message, 2))
                    {
                        // The first time signature decides; one without sensible bars counts as 4/4.
                        found.meterFound = true;

                        // d[0] is the numerator and d[1] the denominator exponent, so 6/8 is
                        // stored as 6 and 3.
                        if (isSensibleFileMeter (d[0], d[1]))
                        {
                            found.numerator = d[0];
                            found.denominator = 1 << d[1];
                        }
                    }
                }
            }
        }

        return found;
    }

    //==============================================================================================
    // The notes of one track. A note-on ends at the next note-off, or note-on, of the same channel
    // and note number (the framework's pairing, done in one pass); a note-on without an end is
    // dropped, and so is a note whose number lies outside the MIDI range.
    MelodyTrackCandidate collectTrackNotes (const juce::MidiMessageSequence& track, int trackIndex,
                                            double ticksPerQuarter, std::vector<int>& openNoteOns,
                                            std::vector<int>& touchedKeys)
    {
        MelodyTrackCandidate candidate;
        candidate.trackIndex = trackIndex;

        // Ticks become beats by dividing by ticksPerQuarter. With 480 ticks per quarter, a note-on
        // at tick 960 that ends at tick 1200 gives start 2.0 and length 0.5.
        const auto addNote = [&] (int noteOnIndex, double endTick)
        {
            const auto& on = track.getEventPointer (noteOnIndex)->message;
            const auto pitch = on.getNoteNumber();

            // The note is dropped only here, after pairing, so such a note still opens and closes
            // its key in the table.
            if (pitch < 0 || pitch > 127)
                return;

            MelodyNote note;
            note.pitch = pitch;
            note.start = on.getTimeStamp() / ticksPerQuarter;
            note.length = juce::jmax (endTick / ticksPerQuarter - note.start, shortestNoteBeats);
            note.velocity = juce::jlimit (1, 127, (int) on.getVelocity());
            candidate.notes.push_back (note);
        };

        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& message = track.getEventPointer (i)->message;
            const auto isOn = message.isNoteOn();

            if (! isOn && ! message.isNoteOff())
                continue;

            const auto channel = message.getChannel();

            // Only channels 1 to 16 index the table; any other channel is skipped before its key
            // is computed.
            if (channel < 1 || channel > 16)
                continue;

            const auto key = (channel - 1) * noteKeysPerChannel + message.getNoteNumber();
            // Per channel and note, this entry holds the event index of the pending note-on, or -1
            // when no note-on is pending.
            auto& open = openNoteOns[(size_t) key];

            // An event on a key with a pending note-on ends that note at this event's tick,
            // whether it is a note-off or a new note-on. A key with nothing pending is recorded so
            // it can be reset later.
            if (open >= 0)
                addNote (open, message.getTimeStamp());
            else
                touchedKeys.push_back (key);

            // A note-on opens the key with its own index and a note-off closes it. For example, an
            // on at tick 0, an on at 480 and an off at 960 on one key give two notes: 0 to 480 and
            // 480 to 960.
            open = isOn ? i : -1;
        }

        // Only the keys this track touched are reset, which leaves the shared table all -1 for the
        // next track without clearing 4,096 slots; note-ons that never ended are dropped here.
        for (auto key : touchedKeys)
            openNoteOns[(size_t) key] = -1;

        touchedKeys.clear();

        sortMelodyNotes (candidate.notes);

        for (const auto& note : candidate.notes)
            candidate.endBeat = juce::jmax (candidate.endBeat, note.start + note.length);

        return candidate;
    }

    juce::String limitText (std::int64_t bytes)
    {
        constexpr std::int64_t megabyte = 1024 * 1024;
        // Whole megabytes print as MB, so 8,388,608 gives "8 MB"; any other count prints in bytes.
        return bytes % megabyte == 0 ? juce::String (bytes / megabyte) + " MB" : juce::String (bytes) + " bytes";
    }

    // Fills result from the bytes of a MIDI file (file and name are already set).
    void parseMelody (ImportedMelody& result, const void* data, std::size_t numBytes,
                      const MidiImportLimits& limits)
    {
        // The checks run cheapest first (empty input, byte size, then event count), and all of
        // them run before the reader builds any events.
        if (numBytes == 0)
        {
            result.error = midiFileInvalidText;
            return;
        }

        if ((std::int64_t) numBytes > limits.maxFileBytes)
        {
            result.error = midiFileTooLargeText (limits);
            return;
        }

        // Passing maxEvents as the stopping point bounds the counting work itself; any count above
        // it refuses the file.
        if (countMidiFileEvents (data, numBytes, limits.maxEvents) > limits.maxEvents)
        {
            result.error = midiFileTooManyEventsText (limits);
            return;
        }

        juce::MidiFile midi;

        {
            juce::MemoryInputStream stream (data, numBytes, false);

            // Note pairs are matched below in one pass; the reader's own matching is quadratic.
            if (! midi.readFrom (stream, false))
            {
                result.error = midiFileInvalidText;
                return;
            }
        }

        // A positive time format is ticks per quarter note; zero or a negative value gives no
        // quarter note to convert from and is refused.
        const int division = midi.getTimeFormat();

        if (division <= 0)
        {
            result.error = midiFileSmpteText;
            return;
        }

        result.ticksPerQuarter = division;
        result.trackCount = midi.getNumTracks();

        const auto tempoAndMeter = findTempoAndMeter (midi);

        std::vector<MelodyTrackCandidate> candidates;
        // One table serves all tracks: 16 channels by noteKeysPerChannel, all -1, and
        // collectTrackNotes returns it to all -1 after each track.
        std::vector<int> openNoteOns ((size_t) (16 * noteKeysPerChannel), -1);
        std::vector<int> touchedKeys;

        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            auto candidate = collectTrackNotes (*midi.getTrack (t), t, (double) division, openNoteOns, touchedKeys);

            if (! candidate.notes.empty())
                candidates.push_back (std::move (candidate));
        }

        // Refused when no track yields a note that was paired with an end and lies within 0 to
        // 127.
        if (candidates.empty())
        {
            result.error = midiFileNoNotesText;
            return;
        }

        // On a tie the earlier track stays chosen, because only a strictly higher score replaces
        // it.
        size_t best = 0;
        auto bestScore = scoreMelodyTrack (candidates[0]);

        for (size_t i = 1; i < candidates.size(); ++i)
        {
            const auto score = scoreMelodyTrack (candidates[i]);

            if (score > bestScore)
            {
                best = i;
                bestScore = score;
            }
        }

        auto& chosen = candidates[best];
        // Bar length in quarter beats is 4 / denominator * numerator: 6/8 gives 3.0, and 4/4 gives
        // 4.0.
        const auto barLength = 4.0 / tempoAndMeter.denominator * tempoAndMeter.numerator;
        // The melody lasts at least one bar. In 4/4, notes ending at beat 9.5 give 9.5 beats and
        // ceil(9.5 / 4) = 3 bars.
        const auto lengthBeats = juce::jmax (chosen.endBeat, barLength);
        const auto bars = std::ceil (lengthBeats / barLength);

        // The negated <= also refuses a NaN, because any comparison with NaN is false.
        if (! (bars <= (double) limits.maxBars))
        {
            result.error = midiMelodyTooLongText (limits);
            return;
        }

        if (! (lengthBeats <= (double) limits.maxBeats))
        {
            result.error = midiMelodyTooManyBeatsText (limits);
            return;
        }

        sortMelodyNotes (chosen.notes);

        for (auto& note : chosen.notes)
        {
            // Bars count from 0 and beats in a bar from 1.0, so in 4/4 a note starting at beat 9.5
            // lands in bar 2 at beat 2.5.
            note.bar = (int) std::floor (note.start / barLength);
            note.beatInBar = std::fmod (note.start, barLength) + 1.0;
        }

        result.chosenTrack = chosen.trackIndex;
        result.notes = std::move (chosen.notes);
        result.bpm = tempoAndMeter.bpm;
        // Records whether bpm came from a tempo event or is the 120 default.
        result.tempoSource = tempoAndMeter.tempoFound ? "midi_file" : "manual";
        result.numerator = tempoAndMeter.numerator;
        result.denominator = tempoAndMeter.denominator;
        result.lengthBeats = lengthBeats;
        result.bars = juce::jmax (1, (int) bars);
        result.loaded = true;
    }
} // namespace

//==================================================================================================
juce::String midiFileTooLargeText (const MidiImportLimits& limits)
{
    return "The MIDI file is too large to import (the limit is " + limitText (limits.maxFileBytes) + ").";
}

juce::String midiFileTooManyEventsText (const MidiImportLimits& limits)
{
    return "The MIDI file has too many events to import (the limit is " + juce::String (limits.maxEvents) + ").";
}

juce::String midiMelodyTooLongText (const MidiImportLimits& limits)
{
    return "The MIDI melody is too long to import (the limit is " + juce::String (limits.maxBars) + " bars).";
}

juce::String midiMelodyTooManyBeatsText (const MidiImportLimits& limits)
{
    return "The MIDI melody is too long to import (the limit is " + juce::String (limits.maxBeats) + " beats).";
}

// Starts are compared exactly, then pitches. Two notes equal in both compare as equivalent, so
// std::sort may leave them in either order.
bool compareNotesByStart (const MelodyNote& a, const MelodyNote& b) noexcept
{
    if (a.start < b.start)
        return true;

    return a.start == b.start && a.pitch < b.pitch;
}

void sortMelodyNotes (std::vector<MelodyNote>& notes)
{
    std::sort (notes.begin(), notes.end(), compareNotesByStart);
}

double scoreMelodyTrack (const MelodyTrackCandidate& candidate)
{
    const auto* notes = &candidate.notes;
    std::vector<MelodyNote> sorted;

    // The notes are copied and sorted only when they are out of order, because the loop below
    // relies on ascending starts.
    if (! std::is_sorted (notes->begin(), notes->end(), compareNotesByStart))
    {
        sorted = candidate.notes;
        sortMelodyNotes (sorted);
        notes = &sorted;
    }

    const auto n = (int) notes->size();
    double lengthSum = 0.0;
    int distinctOnsets = 0;
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    int overlaps = 0;
    int equalOnsets = 0;
    double runningEnd = -1.0;
    long long previousOnsetTick = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto& note = (*notes)[(size_t) i];
        lengthSum += note.length;

        // Starts are in order, so rounded onsets are too: count the changes.
        const auto onsetTick = std::llround (note.start * 960.0);

        if (i == 0 || onsetTick != previousOnsetTick)
            ++distinctOnsets;

        previousOnsetTick = onsetTick;
        lowest = juce::jmin (lowest, note.pitch);
        highest = juce::jmax (highest, note.pitch);

        // runningEnd is the latest end of all earlier notes. A note starting more than 0.05 beats
        // before it counts as an overlap, and the initial -1 means the first note never does.
        if (runningEnd - note.start > 0.05)
            ++overlaps;

        runningEnd = juce::jmax (runningEnd, note.start + note.length);

        // Only the previous note is compared: starts within 0.0001 beats share an onset, so a
        // three-note chord adds 2.
        if (i > 0 && std::abs (note.start - (*notes)[(size_t) i - 1].start) < 0.0001)
            ++equalOnsets;
    }

    const auto averageLength = lengthSum / juce::jmax (n, 1);
    const auto pitchRange = n > 0 ? highest - lowest : 0;

    // As a worked example, 8 notes of 0.5 beats each, at distinct onsets, spanning 12 semitones,
    // on track 1, score 1.5 + 10 + 3.2 + 0.96 - 0.05 = 15.61; a single overlap would cost 12.
    return averageLength * 3.0 + n * 1.25 + distinctOnsets * 0.4 + pitchRange * 0.08
           - overlaps * 12.0 - equalOnsets * 8.0 - candidate.trackIndex * 0.05;
}

std::int64_t countMidiFileEvents (const void* data, std::size_t numBytes, std::int64_t stopAfter)
{
    if (data == nullptr)
        return 0;

    auto* d = static_cast<const juce::uint8*> (data);
    auto remaining = numBytes;
    juce::uint32 chunk = 0;

    if (! readBigEndian32 (d, remaining, chunk))
        return 0;

    // A RIFF-wrapped file is accepted by searching up to eight further 4-byte words for the MThd
    // header; if none matches, the count is 0.
    if (chunk != juce::ByteOrder::bigEndianInt ("MThd"))
    {
        if (chunk != juce::ByteOrder::bigEndianInt ("RIFF"))
            return 0;

        bool found = false;

        for (int i = 0; i < 8 && ! found; ++i)
        {
            if (! readBigEndian32 (d, remaining, chunk))
                return 0;

            found = (chunk == juce::ByteOrder::bigEndianInt ("MThd"));
        }

        if (! found)
            return 0;
    }

    juce::uint32 headerBytes = 0;
    juce::uint16 fileType = 0, numTracks = 0, timeFormat = 0;

    // The header length must fit in the bytes that remain; a type above 2, or a type-0 file with
    // other than one track, counts no events.
    if (! readBigEndian32 (d, remaining, headerBytes) || headerBytes > remaining
        || ! readBigEndian16 (d, remaining, fileType) || fileType > 2
        || ! readBigEndian16 (d, remaining, numTracks) || (fileType == 0 && numTracks != 1)
        || ! readBigEndian16 (d, remaining, timeFormat))
        return 0;

    std::int64_t count = 0;
    // A track count of 0x8000 or more becomes negative here, so no track is read.
    const auto tracksToRead = (int) (short) numTracks;   // the reader takes the count as signed

    for (int t = 0; t < tracksToRead; ++t)
    {
        juce::uint32 chunkType = 0, chunkSize = 0;

        // A chunk that is cut short, or too large for an int, ends the walk with what was counted
        // so far; chunks other than MTrk are skipped whole.
        if (! readBigEndian32 (d, remaining, chunkType) || ! readBigEndian32 (d, remaining, chunkSize)
            || chunkSize > remaining || chunkSize > (juce::uint32) std::numeric_limits<int>::max())
            return count;

        if (chunkType == juce::ByteOrder::bigEndianInt ("MTrk"))
        {
            // Each track gets only the budget that is left, so once the limit is passed the total
            // is exactly stopAfter + 1.
            count += countTrackEvents (d, (int) chunkSize, stopAfter - count);

            if (count > stopAfter)
                return count;
        }

        d += chunkSize;
        remaining -= chunkSize;
    }

    return count;
}

ImportedMelody importMidiMelodyFromData (const void* data, std::size_t numBytes,
                                         const juce::File& file, const MidiImportLimits& limits)
{
    ImportedMelody result;
    result.file = file;
    result.name = file.getFileName();

    // Null data is refused with the invalid-file text before any parsing, whatever numBytes says.
    if (data == nullptr)
    {
        result.error = midiFileInvalidText;
        return result;
    }

    parseMelody (result, data, numBytes, limits);
    return result;
}

ImportedMelody importMidiMelody (const juce::File& file)
{
    // The default limits are 8 MB, 500,000 events, 4,096 bars and 16,384 beats.
    return importMidiMelody (file, MidiImportLimits {});
}

ImportedMelody importMidiMelody (const juce::File& file, const MidiImportLimits& limits)
{
    ImportedMelody result;
    result.file = file;
    result.name = file.getFileName();

    // A default File and a path that does not exist as a file both give the missing-file text
    // before any read.
    if (file == juce::File() || ! file.existsAsFile())
    {
        result.error = midiFileMissingText;
        return result;
    }

    juce::MemoryBlock bytes;

    // Each outcome other than ok returns its own error text; tooLarge reports the same limit text
    // as the size check in parseMelody.
    switch (readRegularFile (file, limits.maxFileBytes, bytes))
    {
        case RegularFileRead::ok:          break;
        case RegularFileRead::notRegular:  result.error = midiFileNotRegularText; return result;
        case RegularFileRead::unopenable:  result.error = midiFileUnopenableText; return result;
        case RegularFileRead::tooLarge:    result.error = midiFileTooLargeText (limits); return result;
    }

    // parseMelody checks the byte size again, so bytes from a file and bytes from memory face the
    // same limits.
    parseMelody (result, bytes.getData(), bytes.getSize(), limits);
    return result;
}

} // namespace corvato
