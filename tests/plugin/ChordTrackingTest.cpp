/*
 * Checks how the processor follows the host's transport to the chord of the chosen harmony
 * variant, and that the audio thread does this without touching the heap. `install` hands variants
 * to the processor the way a background job would, from another thread, then delivers the queued
 * message so the message thread installs them before the test goes on. `Rig` owns a prepared
 * processor and a fake play head, and each `block` call is one `processBlock` at whatever position
 * the play head reports. The `PublishedChords` tests cover the exchange underneath: readers keep
 * the list they loaded, and a replaced list is retired until no reader remains. The allocation
 * tests wrap only `processBlock` in a `ScopedAllocationCounter`.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/AnotherInstanceOpen.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvato;
using cantivo_test::FakePlayHead;
using cantivo_test::pumpMessages;

namespace
{

// Every chord gets the symbol "C": only start and length matter to the index lookup.
ChordEvent chordAt (double start, double length)
{
    ChordEvent c;
    c.start = start;
    c.length = length;
    c.symbol = "C";
    return c;
}

HarmonyVariant variantWith (std::vector<ChordEvent> chords, bool ok = true)
{
    HarmonyVariant v;
    v.ok = ok;
    v.chords = std::move (chords);
    return v;
}

// The completion is queued from a thread of its own, as a generation job would queue it; the join
// comes before `pumpMessages`, so the message is in the queue when it is delivered, and the
// lambda's references to `p` and `variants` never outlive this call.
void install (CorvatoAudioProcessor& p, std::vector<HarmonyVariant> variants)
{
    std::thread worker ([&] { p.queueGenerationCompletion (0, std::move (variants), {}, {}); });
    worker.join();
    pumpMessages();
}

// A prepared processor driven by a fake play head, one block at a time.
struct Rig
{
    // The play head is set before `prepareToPlay`, so the processor can read it from its first
    // block on.
    explicit Rig (double sampleRate = 48000.0, int blockSize = 256)
        : audio (2, blockSize)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Members are destroyed in reverse order, so `playHead` goes before `processor`; clearing the
    // pointer first keeps the processor from holding a play head that no longer exists while it is
    // destroyed.
    ~Rig() { processor.setPlayHead (nullptr); }

    // Runs one block on the current `audio` and `midi`; the processor may empty `midi`, as
    // `BlocksLeaveNoMidiAndNoNonFiniteAudio` expects, so a test that wants events refills it
    // before each block.
    void block()
    {
        processor.processBlock (audio, midi);
    }

    void playAt (double ppq)
    {
        playHead.playing = true;
        playHead.ppq = ppq;
        block();
    }

    CorvatoAudioProcessor processor;
    FakePlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

} // namespace

TEST (ChordTracking, FindChordIndexAt)
{
    const std::vector<ChordEvent> chords { chordAt (0, 4), chordAt (4, 4) };
    const std::vector<ChordEvent> overlapping { chordAt (0, 4), chordAt (2, 4) };

    struct Case { const std::vector<ChordEvent>* list; double position; int expected; };
    const std::vector<ChordEvent> none;
    // A chord holds its start but not its end: 4.0 falls in the second chord (index 1), 3.999 in
    // the first, and 8.0, the second chord's end, in none. A position that two overlapping chords
    // share, such as 3.0, goes to the earlier one; an empty list always answers -1.
    const Case cases[] = {
        { &chords, 4.0, 1 }, { &chords, 3.999, 0 }, { &chords, 8.0, -1 }, { &chords, 0.0, 0 },
        { &chords, -0.001, -1 }, { &overlapping, 3.0, 0 }, { &overlapping, 5.0, 1 }, { &none, 1.0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CorvatoAudioProcessor::findChordIndexAt (*c.list, c.position), c.expected) << c.position;
}

TEST (ChordTracking, IndexFollowsThePlayingHost)
{
    Rig rig;
    install (rig.processor, { variantWith ({ chordAt (0, 4), chordAt (4, 4) }) });

    rig.playAt (4.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), 1);
    EXPECT_EQ (rig.processor.getUiSnapshot().currentChordIndex, 1);
    rig.playAt (3.999);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), 0);
    rig.playAt (8.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);

    // Once the transport stops, the index drops to -1 even though position 1.0 lies inside the
    // first chord.
    rig.playAt (1.0);
    rig.playHead.playing = false;
    rig.block();
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);

    // A host that reports no tempo gives no index, even while playing inside a chord.
    rig.playHead.bpm = {};
    rig.playAt (1.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);

    // With the tempo back but no ppq position, there is still nothing to look up, so the index
    // stays -1.
    rig.playHead.bpm = 120.0;
    rig.playHead.ppq = {};
    rig.playHead.playing = true;
    rig.block();
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
}

TEST (ChordTracking, ChoosingAVariantRestartsTheIndex)
{
    Rig rig;
    install (rig.processor, { variantWith ({ chordAt (0, 8) }),
                              variantWith ({ chordAt (0, 2), chordAt (2, 2), chordAt (4, 4) }) });

    rig.playAt (5.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), 0);

    // Choosing a variant clears the index at once; the next block finds 5.0 in the new list's
    // third chord (4..8), index 2.
    rig.processor.selectVariant (1);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
    rig.playAt (5.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), 2);
}

TEST (ChordTracking, AResultThatIsNotOkPublishesNoChords)
{
    Rig rig;
    install (rig.processor, { variantWith ({ chordAt (0, 8) }, false) });
    rig.playAt (1.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
    // The snapshot still lists the failed variant's one chord, yet the audio thread tracks none of
    // it.
    EXPECT_EQ (rig.processor.getUiSnapshot().chords.size(), 1u);
}

TEST (ChordTracking, PrepareToPlayClearsTheTrackedChords)
{
    Rig rig;
    install (rig.processor, { variantWith ({ chordAt (0, 8) }) });
    rig.playAt (1.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), 0);

    // A second `prepareToPlay` clears the tracked list as well as the index: playing at 1.0
    // afterwards still finds nothing.
    rig.processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
    rig.playAt (1.0);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
}

TEST (ChordTracking, TransportValuesAsTheHostReportsThem)
{
    Rig rig;
    rig.playHead.bpm = 0.0;
    rig.playHead.timeSignature = juce::AudioPlayHead::TimeSignature { 6, 8 };
    rig.playAt (12.5);

    auto host = rig.processor.getHostSnapshot();
    EXPECT_FALSE (host.hasBpm);          // a tempo of 0 is stored but not given out
    EXPECT_TRUE (host.hasTimeSignature);
    EXPECT_EQ (host.numerator, 6);
    EXPECT_EQ (host.denominator, 8);
    EXPECT_TRUE (host.hasPpqPosition);
    EXPECT_EQ (host.ppqPosition, 12.5);
    EXPECT_TRUE (host.isPlaying);

    rig.playHead.bpm = 97.0;
    rig.playHead.timeSignature = juce::AudioPlayHead::TimeSignature { 0, 4 };
    // A negative ppq position is not given out, and a meter with a numerator of 0 is not given out
    // either.
    rig.playAt (-1.0);
    host = rig.processor.getHostSnapshot();
    EXPECT_TRUE (host.hasBpm);
    EXPECT_EQ (host.bpm, 97.0);
    EXPECT_FALSE (host.hasTimeSignature);
    EXPECT_FALSE (host.hasPpqPosition);

    // No position from the play head, then no play head at all: nothing is given.
    rig.playHead.hasPosition = false;
    rig.block();
    host = rig.processor.getHostSnapshot();
    EXPECT_FALSE (host.hasBpm || host.hasTimeSignature || host.hasPpqPosition || host.isPlaying);

    rig.playHead.hasPosition = true;
    rig.playAt (2.0);
    rig.processor.setPlayHead (nullptr);
    rig.block();
    host = rig.processor.getHostSnapshot();
    EXPECT_FALSE (host.hasBpm || host.hasTimeSignature || host.hasPpqPosition || host.isPlaying);
    EXPECT_EQ (rig.processor.getCurrentChordIndex(), -1);
}

TEST (ChordTracking, HostMetersBeyondTheBoundsOfAFilesMeterCountAsFourFour)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    // The host's meter sets the bar length of the analysis: the same bounds as a MIDI file's meter
    // (1..32 over 1..64) hold, and a meter beyond them reads 4/4, in the block's own snapshot (which
    // capture uses) and in the one the message thread reads. A part below 1 gives no meter at all.
    struct Case { int numerator, denominator; bool given; int readNumerator, readDenominator; };
    // A denominator need not be a power of two (7/12 passes through). A numerator over 32 or a
    // denominator over 64 reads 4/4, and a numerator of 0 or a negative denominator gives no
    // meter, so both parts read 0.
    const Case cases[] = {
        { 6, 8, true, 6, 8 },
        { 1, 1, true, 1, 1 },
        { 32, 64, true, 32, 64 },
        { 7, 12, true, 7, 12 },
        { 1000000, 1, true, 4, 4 },
        { 10000, 1, true, 4, 4 },
        { 33, 4, true, 4, 4 },
        { 4, 65, true, 4, 4 },
        { 3, 1 << 30, true, 4, 4 },
        { 0, 4, false, 0, 0 },
        { 4, -4, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + juce::String (c.denominator));
        Rig rig;
        rig.playHead.timeSignature = juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator };
        // Called without a block: the same call fills the message thread's host snapshot, which is
        // checked below.
        const auto block = rig.processor.readHostTransport();

        if (c.given)
        {
            EXPECT_TRUE (block.hasTimeSignature);
            EXPECT_EQ (block.numerator, c.readNumerator);
            EXPECT_EQ (block.denominator, c.readDenominator);
        }

        const auto host = rig.processor.getHostSnapshot();
        EXPECT_EQ (host.hasTimeSignature, c.given);
        EXPECT_EQ (host.numerator, c.readNumerator);
        EXPECT_EQ (host.denominator, c.readDenominator);
    }
}

TEST (ChordTracking, BlocksLeaveNoMidiAndNoNonFiniteAudio)
{
    Rig rig (44100.0, 512);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
    rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
    // A value of 5.0 left in the input buffer must not reach the output.
    rig.audio.setSample (0, 0, 5.0f);   // stale input must not leak into the output
    rig.playAt (0.0);

    EXPECT_TRUE (rig.midi.isEmpty());
    EXPECT_GE (cantivo_test::peakOrInvalid (rig.audio), 0.0f);
    EXPECT_LT (rig.audio.getMagnitude (0, 0, 1), 5.0f);
}

TEST (ChordTracking, ReplacedListsAreFreedOffTheAudioThread)
{
    PublishedChords published;
    {
        const PublishedChords::Reader reader (published);
        published.publish (std::make_shared<const std::vector<ChordEvent>> (std::vector<ChordEvent> { chordAt (0, 4) }));
        // The reader loaded the empty list before the publish, and it keeps reading that list.
        EXPECT_TRUE (reader.list().empty());          // the reader keeps the list it loaded
        EXPECT_EQ (published.retiredCount(), 1);      // which stays alive while it reads
    }

    // Opened after the first reader has closed, so it loads the one-chord list.
    const PublishedChords::Reader later (published);
    EXPECT_EQ (later.list().size(), 1u);
    published.publish (nullptr);
    // The earlier retired list is not freed either, because a reader is open; the count goes from
    // 1 to 2.
    EXPECT_EQ (published.retiredCount(), 2);
    EXPECT_EQ (later.list().size(), 1u);
}

TEST (ChordTracking, RetiredListsAreFreedOnceNoReaderRemains)
{
    PublishedChords published;
    {
        const PublishedChords::Reader reader (published);
        published.publish (nullptr);
    }
    // Retired lists are freed on a later publish once no reader is open: the first publish retired
    // a list while the reader lived, and this publish frees both.
    published.publish (nullptr);
    EXPECT_EQ (published.retiredCount(), 0);
}

// The audio thread reads while the message thread keeps replacing the list: every read sees one
// whole list (each of its chords carries the list's length), and no list is freed under a reader
// (the sanitizer build reports any read of freed memory; this build catches it only by chance).
TEST (ChordTracking, PublishingWhileTheAudioThreadReadsNeverFreesTheListItReads)
{
    PublishedChords published;
    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 }, tornReads { 0 };

    std::thread audioThread ([&]
    {
        do
        {
            const PublishedChords::Reader reader (published);
            const auto& list = reader.list();

            // Every chord of an n-chord list has bar, beatInBar and length all equal to n, so a
            // chord from another list shows up as a mismatch.
            for (const auto& chord : list)
                if (chord.bar != (int) list.size() || chord.beatInBar != (double) list.size()
                     || chord.length != (double) list.size())
                    ++tornReads;

            ++reads;
        }
        while (! done.load());
    });

    // Publishing begins only after the reader has run once, so the publishes overlap the reads.
    while (reads.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 20000; ++i)
    {
        // Lists of 1 to 16 chords in turn, so consecutive lists always differ in length.
        const auto n = 1 + i % 16;
        auto chord = chordAt (0, n);
        chord.bar = n;
        chord.beatInBar = n;
        published.publish (std::make_shared<const std::vector<ChordEvent>> ((size_t) n, chord));
    }

    done = true;
    audioThread.join();
    EXPECT_EQ (tornReads.load(), 0);
}

namespace
{

// Runs blocks of varying size with the given MIDI per block and counts what the audio thread
// allocates and frees inside processBlock.
template <typename MidiForBlock>
cantivo_test::AllocationCounts countBlockAllocations (Rig& rig, int numBlocks, MidiForBlock&& midiForBlock,
                                                      int& soundingBlocks)
{
    cantivo_test::AllocationCounts counts;

    for (int i = 0; i < numBlocks; ++i)
    {
        rig.midi.clear();
        midiForBlock (i, rig.midi);

        // The variant is switched outside the counter, so the new list is published on this
        // thread, and the blocks after it read it inside the counter.
        if (i == numBlocks / 2)
            rig.processor.selectVariant (1);          // a new chord list, published between blocks

        // Every third block is 512 samples and the rest cover 1..511, e.g. i = 1 gives 1 + 37 = 38
        // and i = 2 gives 1 + 74 = 75.
        const auto blockSize = (i % 3 == 0) ? 512 : 1 + (i * 37) % 511;
        rig.audio.setSize (2, blockSize, false, false, true);
        rig.playHead.ppq = i * 0.25;
        rig.playHead.playing = true;

        {
            // Only `processBlock` is counted: resizing the buffer and filling the MIDI happen
            // outside the counter's scope.
            const cantivo_test::ScopedAllocationCounter counter;
            rig.block();
            counts.allocations += counter.counts().allocations;
            counts.frees += counter.counts().frees;
        }

        // A block counts as sounding when any sample of either channel is non-zero.
        if (rig.audio.getMagnitude (0, blockSize) > 0.0f)
            ++soundingBlocks;
    }

    return counts;
}

} // namespace

// The allocation tests below are only as good as the counter: it sees every way to get heap memory.
TEST (AllocationCounter, CountsEveryHeapFunction)
{
    // Stores through a volatile pointer can't be left out, so each allocation really takes place.
    static void* volatile sink = nullptr;   // keeps the compiler from dropping the allocations

    struct alignas (64) Wide { float x[16]; };
    struct Case { const char* name; bool cFunction; void (*allocateAndFree)(); };
    const Case cases[] = {
        { "new", false, [] { sink = new int (1); delete static_cast<int*> (sink); } },
        { "new[]", false, [] { sink = new char[64]; delete[] static_cast<char*> (sink); } },
        { "aligned new", false, [] { sink = new Wide(); delete static_cast<Wide*> (sink); } },
        { "malloc", true, [] { sink = std::malloc (64); std::free (sink); } },
        { "calloc", true, [] { sink = std::calloc (4, 16); std::free (sink); } },
        { "realloc", true, [] { sink = std::realloc (nullptr, 64); std::free (sink); } },
        { "aligned_alloc", true, [] { sink = std::aligned_alloc (64, 128); std::free (sink); } },
        { "posix_memalign", true, [] { void* p = nullptr; sink = posix_memalign (&p, 64, 128) == 0 ? p : nullptr;
                                       std::free (sink); } },
    };

    for (const auto& c : cases)
    {
        // C functions are skipped where the counter sees only operator new.
        if (c.cFunction && ! cantivo_test::countsCAllocations())
            continue;

        cantivo_test::AllocationCounts counts;
        {
            const cantivo_test::ScopedAllocationCounter counter;
            c.allocateAndFree();
            counts = counter.counts();
        }

        // Exactly one of each: a count of two would mean the call was counted by more than one
        // replaced function.
        EXPECT_EQ (counts.allocations, 1) << c.name;
        EXPECT_EQ (counts.frees, 1) << c.name;
    }
}

TEST (ChordTracking, TheAudioThreadNeitherAllocatesNorFrees)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        // Run at two sample rates with the same 200 blocks.
        Rig rig (sampleRate, 512);
        install (rig.processor, { variantWith ({ chordAt (0, 4), chordAt (4, 4) }),
                                  variantWith ({ chordAt (0, 8) }) });

        // Four-note chords in every velocity layer, released, with the sustain pedal now and then.
        int sounding = 0;
        const auto counts = countBlockAllocations (rig, 200, [] (int i, juce::MidiBuffer& midi)
        {
            // The root moves up a semitone every 20 blocks (48..59). The offsets `velocity % 7`
            // are 6, 1, 3 and 1, so two of the four note-ons land on the same pitch.
            const int root = 48 + (i / 20) % 12;
            if (i % 20 == 0)
                for (const int velocity : { 20, 50, 80, 120 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, root + velocity % 7, (juce::uint8) velocity), i % 64);
            if (i % 20 == 10)
                for (const int velocity : { 20, 50, 80, 120 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, root + velocity % 7), 3);
            // The pedal goes down at blocks 1, 41, ... and up twenty blocks later, at 21, 61, ...
            if (i % 40 == 1)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
            if (i % 40 == 21)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        }, sounding);

        EXPECT_EQ (counts.allocations, 0) << sampleRate;
        EXPECT_EQ (counts.frees, 0) << sampleRate;
        // Sound is expected only when the piano's samples are ready; the allocation counts are
        // checked either way.
        if (PianoPreview().isReady())
        {
            EXPECT_GT (sounding, 0);
        }
    }
}

TEST (ChordTracking, VoiceStealingNeitherAllocatesNorFrees)
{
    Rig rig (48000.0, 512);
    install (rig.processor, { variantWith ({ chordAt (0, 8) }), variantWith ({ chordAt (0, 8) }) });

    // More held notes than the piano has voices: later note-ons steal voices.
    int sounding = 0;
    const auto counts = countBlockAllocations (rig, 40, [] (int i, juce::MidiBuffer& midi)
    {
        for (int n = 0; n < 4; ++n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 21 + (i * 4 + n) % 88, (juce::uint8) 100), n);
    }, sounding);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
