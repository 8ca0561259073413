// MIDI capture: recording the melody the user plays in the host, and importing the take.
//
// The audio thread writes every incoming note-on and note-off into a ring of 32768 slots inside the
// processor (at most 32767 events: the framework's AbstractFifo keeps one slot free), timed in beats
// since the take's first event. A take ends when the user stops it or when the host stops after
// having played; the message thread then drains the ring, pairs the events into notes, writes them to
// a temporary MIDI file and imports that file like any opened file.
//
// Ring protocol. The audio thread is the only writer and the message thread the only reader; every
// atomic here uses sequentially consistent access. A writer first counts itself in flight and only
// then reads the capture state, so the message thread, which stores the state first and then reads
// the count, either sees the writer or the writer sees the new state. The message thread drains or
// resets the ring (and reads the take's plain counters) only after it has made the state idle and
// seen no writer in flight; it never resets under a writer, even when the bounded wait gives up.
// Hand-over of a stop request: whoever sees the state "stop requested" with no writer in flight
// (the message thread right away, or the writer after it left) moves it to "import pending".
//
// The audio thread never posts a message (posting locks and allocates on some systems): it ends a
// take by setting atomics, and a message-thread timer (CaptureTakeWatcher) turns that into the
// processor's asynchronous update.
//
// Threads: captureIncomingMidi and pushCapturedEvent on the audio thread; the rest on the message
// thread.

#include "plugin/PluginProcessor.h"

#include "plugin/HostTransportControl.h"
#include "plugin/MidiExport.h"
#include "plugin/MidiImport.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int captureWaitLimitMs = 100;

const char* const stoppingStatus = "Stopping MIDI capture and importing the recorded take...";
const char* const armedStatus = "MIDI capture ready. Start playback in your DAW, or press stop capture to import and generate.";
const char* const importedStatus = "Captured MIDI imported from host playback.";

bool moveState (std::atomic<int>& state, int from, int to)
{
    return state.compare_exchange_strong (from, to);
}

} // namespace

//==================================================================================================
namespace corvato
{

bool readCapturedEvent (const std::uint8_t* data, int numBytes, CapturedMidiEvent& event) noexcept
{
    if (data == nullptr || numBytes < 3)
        return false;

    const auto kind = data[0] & 0xf0;

    if (kind != 0x80 && kind != 0x90)
        return false;

    event.isNoteOn = kind == 0x90 && data[2] > 0;
    event.note = data[1] & 0x7f;
    event.velocity = juce::jlimit (1, 127, (int) (data[2] & 0x7f));
    event.channel = (data[0] & 0x0f) + 1;
    return true;
}

void sortCapturedEvents (std::vector<CapturedMidiEvent>& events)
{
    const auto byNoteThenOnFirst = [] (const CapturedMidiEvent& a, const CapturedMidiEvent& b)
    {
        if (a.note != b.note)
            return a.note < b.note;

        return a.isNoteOn && ! b.isNoteOn;
    };

    // Exact time order first (a strict order, unlike a comparison with a tolerance), then each group
    // of simultaneous events by note, note-on first.
    std::stable_sort (events.begin(), events.end(), [] (const CapturedMidiEvent& a, const CapturedMidiEvent& b)
    {
        return a.time < b.time;
    });

    for (size_t first = 0; first < events.size();)
    {
        auto end = first + 1;

        while (end < events.size() && events[end].time - events[first].time <= captureTimeTolerance)
            ++end;

        std::stable_sort (events.begin() + (std::ptrdiff_t) first, events.begin() + (std::ptrdiff_t) end,
                          byNoteThenOnFirst);
        first = end;
    }
}

std::vector<MelodyNote> pairCapturedEvents (const std::vector<CapturedMidiEvent>& sortedEvents,
                                            double takeEndBeats)
{
    struct OpenNote
    {
        const CapturedMidiEvent* on;
        bool closed;
    };

    const auto makeNote = [] (const CapturedMidiEvent& on, double endBeat)
    {
        MelodyNote n;
        n.pitch = on.note;
        n.velocity = on.velocity;
        n.start = juce::jmax (0.0, on.time);
        n.length = juce::jmax (endBeat - n.start, minCapturedNoteLength);
        n.bar = 0;
        n.beatInBar = 1.0;
        return n;
    };

    // Every note-on in opening order, and per note number and channel a stack of the open ones, so
    // that a note-off finds the most recently opened note of its pitch and channel at once.
    std::vector<OpenNote> opened;
    std::vector<std::vector<size_t>> openByKey (16 * 128);
    std::vector<MelodyNote> notes;

    const auto keyOf = [] (const CapturedMidiEvent& e)
    {
        return (size_t) (juce::jlimit (1, 16, e.channel) - 1) * 128 + (size_t) juce::jlimit (0, 127, e.note);
    };

    for (const auto& e : sortedEvents)
    {
        auto& stack = openByKey[keyOf (e)];

        if (e.isNoteOn)
        {
            stack.push_back (opened.size());
            opened.push_back ({ &e, false });
        }
        else if (! stack.empty())
        {
            auto& open = opened[stack.back()];
            stack.pop_back();
            open.closed = true;
            notes.push_back (makeNote (*open.on, e.time));
        }
    }

    for (const auto& open : opened)
        if (! open.closed)
            notes.push_back (makeNote (*open.on, takeEndBeats));

    sortMelodyNotes (notes);
    return notes;
}

//==================================================================================================
CaptureTakeWatcher::CaptureTakeWatcher (std::function<bool()> checkToRun)
    : check (std::move (checkToRun))
{
}

CaptureTakeWatcher::~CaptureTakeWatcher()
{
    stopTimer();
}

void CaptureTakeWatcher::start()          { startTimer (pollIntervalMs); }
void CaptureTakeWatcher::stop()           { stopTimer(); }
bool CaptureTakeWatcher::isWatching() const { return isTimerRunning(); }

void CaptureTakeWatcher::timerCallback()
{
    if (check == nullptr || ! check())
        stopTimer();
}

} // namespace corvato

//==================================================================================================
// Message thread: arming and stopping.

void CorvatoAudioProcessor::toggleCapture()
{
    const auto state = captureState.load();

    // A take that the audio thread has already ended still shows as armed until its import runs, so
    // a press in that moment stops capture too: it must not throw the take away by arming again.
    if (state != corvato::captureIdle)
    {
        moveState (captureState, corvato::captureRunning, corvato::captureStopRequested);

        {
            const juce::ScopedLock sl (stateLock);
            settings.captureArmed = false;
            statusText = stoppingStatus;
        }

        corvato::requestHostTransport (getPlayHead(), false);

        if (captureWritersInFlight.load() == 0
             && moveState (captureState, corvato::captureStopRequested, corvato::captureImportPending))
            pendingCapturedImport.store (true);

        // Otherwise the writer in flight ends the take when it leaves, and the watcher notices.
        if (pendingCapturedImport.load())
            triggerAsyncUpdate();

        sendChangeMessage();
        return;
    }

    juce::String error;

    if (! waitForCaptureWriters (error))
    {
        // A writer is still inside its block: the ring cannot be reset under it, so capture stays off.
        {
            const juce::ScopedLock sl (stateLock);
            settings.captureArmed = false;
            statusText = error;
        }

        sendChangeMessage();
        return;
    }

    resetCapture();
    captureState.store (corvato::captureRunning);

    {
        const juce::ScopedLock sl (stateLock);
        settings.captureArmed = true;
        statusText = armedStatus;
    }

    corvato::requestHostTransport (getPlayHead(), true);
    captureWatcher.start();
    sendChangeMessage();
}

bool CorvatoAudioProcessor::pollFinishedTake()
{
    if (pendingCapturedImport.load())
        triggerAsyncUpdate();

    return captureState.load() != corvato::captureIdle;
}

juce::File CorvatoAudioProcessor::getCapturedTakeFile() const
{
    const juce::ScopedLock sl (stateLock);
    return capturedTakeFile;
}

//==================================================================================================
// Audio thread: one block's events into the ring.

void CorvatoAudioProcessor::captureIncomingMidi (const juce::MidiBuffer& midi, int numSamples,
                                                 const corvato::HostTransportSnapshot& host)
{
    if (captureState.load() == corvato::captureIdle)
        return;

    captureWritersInFlight.fetch_add (1);
    bool takeEnded = false;

    if (captureState.load() == corvato::captureRunning)
    {
        if (host.isPlaying)
            captureHostSeenPlaying = true;

        const auto bpm = host.hasBpm && std::isfinite (host.bpm) && host.bpm > 0.0 ? host.bpm
                                                                                   : corvato::captureFallbackBpm;
        const auto beatsPerSample = bpm / 60.0 / juce::jmax (currentSampleRate, 1.0);
        const bool hasPosition = host.hasPpqPosition && std::isfinite (host.ppqPosition);
        const auto base = hasPosition ? host.ppqPosition
                                      : captureRunningBeat + (captureHasFirstEvent ? captureFirstEventTime : 0.0);

        for (const auto metadata : midi)
        {
            corvato::CapturedMidiEvent event;

            if (! corvato::readCapturedEvent (metadata.data, metadata.numBytes, event))
                continue;

            const auto beat = metadata.samplePosition * beatsPerSample + base;

            if (! captureHasFirstEvent)
            {
                captureFirstEventTime = beat;
                captureHasFirstEvent = true;
            }

            captureLongestOffset = juce::jmax (captureLongestOffset, beat - captureFirstEventTime);
            event.time = beat - captureFirstEventTime;
            pushCapturedEvent (event);
        }

        if (! hasPosition)
            captureRunningBeat = base + numSamples * beatsPerSample
                                 - (captureHasFirstEvent ? captureFirstEventTime : 0.0);

        // The host stopped after having played: this block's events are in, the take ends here.
        if (captureHostSeenPlaying && ! host.isPlaying)
            takeEnded = moveState (captureState, corvato::captureRunning, corvato::captureImportPending);
    }

    captureWritersInFlight.fetch_sub (1);

    // A stop request that the message thread left to this writer (it saw it in flight).
    if (moveState (captureState, corvato::captureStopRequested, corvato::captureImportPending))
        takeEnded = true;

    if (takeEnded)
        pendingCapturedImport.store (true);
}

bool CorvatoAudioProcessor::pushCapturedEvent (const corvato::CapturedMidiEvent& event) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    captureFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
    {
        captureOverflowed.store (true);
        return false;
    }

    capturedEvents[(size_t) (size1 > 0 ? start1 : start2)] = event;
    captureFifo.finishedWrite (1);
    return true;
}

//==================================================================================================
// Message thread: waiting, resetting and draining (only with no writer in flight).

bool CorvatoAudioProcessor::waitForCaptureWriters (juce::String& error)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (captureWritersInFlight.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) captureWaitLimitMs)
            break;

        juce::Thread::sleep (1);
    }

    if (captureWritersInFlight.load() == 0)
        return true;

    error = corvato::captureWritersStuckText;
    return false;
}

void CorvatoAudioProcessor::resetCapture()
{
    captureFifo.reset();
    captureOverflowed.store (false);
    captureRunningBeat = 0.0;
    captureFirstEventTime = -1.0;
    captureHasFirstEvent = false;
    captureLongestOffset = 0.0;
    captureHostSeenPlaying = false;
}

void CorvatoAudioProcessor::drainCapturedEvents (std::vector<corvato::CapturedMidiEvent>& out)
{
    out.clear();
    out.reserve ((size_t) captureFifo.getNumReady());

    for (auto ready = captureFifo.getNumReady(); ready > 0; ready = captureFifo.getNumReady())
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        captureFifo.prepareToRead (ready, start1, size1, start2, size2);

        out.insert (out.end(), capturedEvents.begin() + start1, capturedEvents.begin() + start1 + size1);
        out.insert (out.end(), capturedEvents.begin() + start2, capturedEvents.begin() + start2 + size2);
        captureFifo.finishedRead (size1 + size2);
    }
}

//==================================================================================================
// Message thread: importing a finished take.

bool CorvatoAudioProcessor::importCapturedTake (juce::String& error)
{
    captureState.store (corvato::captureIdle);

    if (! waitForCaptureWriters (error))
        return false;

    const bool overflowed = captureOverflowed.exchange (false);
    const auto longestOffset = captureLongestOffset;
    const auto runningBeat = captureRunningBeat;

    std::vector<corvato::CapturedMidiEvent> events;
    drainCapturedEvents (events);
    resetCapture();

    if (overflowed)
    {
        error = corvato::captureOverflowText;
        return false;
    }

    if (events.empty())
    {
        error = corvato::captureNoEventsText;
        return false;
    }

    corvato::sortCapturedEvents (events);
    const auto takeEnd = juce::jmax (runningBeat, longestOffset + 0.25);

    // The take is bounded like a file: one that ends past the import's beat limit is refused before
    // its file is written, also when only silence lies there (without a host position the running
    // beat goes on while nothing plays). Notes past the bar limit are refused by the import.
    const corvato::MidiImportLimits limits;

    if (! (takeEnd <= (double) limits.maxBeats))
    {
        error = corvato::captureReimportFailedPrefix + corvato::midiMelodyTooManyBeatsText (limits);
        return false;
    }
    const auto notes = corvato::pairCapturedEvents (events, takeEnd);

    const auto path = writeCapturedTakeFile (notes, getHostSnapshot());
    const juce::File takeFile (path);

    if (path.isEmpty() || ! takeFile.existsAsFile())
    {
        error = corvato::captureFileFailedText;
        return false;
    }

    auto imported = corvato::importMidiMelody (takeFile, limits);

    if (! imported.loaded)
    {
        takeFile.deleteFile();
        error = corvato::captureReimportFailedPrefix + imported.error;
        return false;
    }

    imported.name = corvato::capturedTakeName;
    imported.lengthBeats = juce::jmax (takeEnd, imported.lengthBeats);

    {
        const juce::ScopedLock sl (stateLock);

        if (capturedTakeFile != takeFile)
            deleteIfExistingFile (capturedTakeFile);

        capturedTakeFile = takeFile;
        replaceLoadedMelody (std::move (imported));
        statusText = importedStatus;
    }

    error = {};
    return true;
}

juce::String CorvatoAudioProcessor::writeCapturedTakeFile (const std::vector<corvato::MelodyNote>& notes,
                                                           const corvato::HostTransportSnapshot& host)
{
    if (notes.empty())
        return {};

    corvato::HarmonySettings options;
    corvato::MelodyAnalysis takeAnalysis;

    {
        const juce::ScopedLock sl (stateLock);
        takeAnalysis.bpm = host.hasBpm ? host.bpm : juce::jmax (settings.manualBpm, 40.0);
    }

    takeAnalysis.numerator = host.hasTimeSignature ? host.numerator : 4;
    takeAnalysis.denominator = host.hasTimeSignature ? host.denominator : 4;
    const auto barLength = 4.0 / takeAnalysis.denominator * takeAnalysis.numerator;
    takeAnalysis.notes = notes;

    double end = 0.0;

    for (const auto& n : notes)
        end = juce::jmax (end, n.start + n.length);

    takeAnalysis.lengthBeats = juce::jmax (barLength, end);

    corvato::HarmonyVariant take;
    take.ok = true;
    take.analysis = takeAnalysis;

    for (const auto& n : notes)
        take.melodyNotes.push_back ({ n.pitch, n.start, n.length, n.velocity, 1 });

    options.includeMelody = true;
    options.includeGeneratedChords = false;
    options.includeBass = false;
    options.separateTracks = true;

    const auto file = corvato::createTemporaryMidiFile (corvato::capturedTakeFilePrefix);

    if (file == juce::File())
        return {};

    if (corvato::writeVariantMidiFile (take, options, file).isNotEmpty())
    {
        file.deleteFile();
        return {};
    }

    return file.getFullPathName();
}

//==================================================================================================
// Message thread: handleAsyncUpdate's first step.

void CorvatoAudioProcessor::runPendingCapturedImport()
{
    if (! pendingCapturedImport.exchange (false))
        return;

    // Only a take in "import pending" is imported: a flag that a writer set just as the take was
    // dropped (a file opened in that moment) finds the state idle and is stale.
    if (captureState.load() != corvato::captureImportPending)
        return;

    juce::String error;

    if (importCapturedTake (error))
    {
        refreshAnalysis();
        generateHarmonyAsync();
        return;
    }

    {
        const juce::ScopedLock sl (stateLock);
        settings.captureArmed = false;
        statusText = error;
    }

    sendChangeMessage();
}
