#include "engine/theory/MelodyAnalysis.h"
#include "engine/offline/OfflineHarmoniser.h"
#include "plugin/PluginProcessor.h"
#include "engine/bundle/BundleLoader.h"
#include "tests/plugin/AnotherInstanceOpen.h"
#include "tests/plugin/MidiTestFiles.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace corvato;
using cantivo_test::ChangeCounter;
using cantivo_test::pumpMessages;

namespace
{

// Two bars of 4/4 at 480 ticks: C D E F | G F E D, a tempo of 100 in the file.
cantivo_test::Bytes melodyFileBytes()
{
    cantivo_test::TrackBuilder meta;
    meta.tempo (0, 600000).timeSignature (0, 4, 2).endOfTrack();

    cantivo_test::TrackBuilder tune;
    for (int pitch : { 60, 62, 64, 65, 67, 65, 64, 62 })
        tune.note (0, pitch, 480);
    tune.endOfTrack();

    return cantivo_test::makeMidiFile (1, 480, { meta, tune });
}

// Delivers messages until `done` answers true; the limit is a safety net for a hung request, not a
// timing check.
bool pumpUntil (const std::function<bool()>& done, int limitMs = 120000)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! done())
    {
        if ((int) (juce::Time::getMillisecondCounter() - start) > limitMs)
            return done();

        pumpMessages();
        juce::Thread::sleep (1);
    }

    return true;
}

bool waitForRequestToEnd (CorvatoAudioProcessor& p)
{
    return pumpUntil ([&] { return ! p.getUiSnapshot().generating; });
}

// A processor with the test melody loaded (which starts the first request).
struct Rig
{
    std::unique_ptr<CorvatoAudioProcessor> processor = std::make_unique<CorvatoAudioProcessor>();
    cantivo_test::TemporaryMidiFile melody { melodyFileBytes() };

    explicit Rig (GenerationEngine engine = {})
    {
        processor->setGenerationEngine (std::move (engine));
    }

    void loadMelody() { EXPECT_TRUE (processor->loadMelodyFile (melody.file())); }
};

ChordEvent chord (double start, double length, const char* symbol)
{
    ChordEvent c;
    c.start = start;
    c.length = length;
    c.symbol = symbol;
    return c;
}

HarmonyVariant engineVariant (const MelodyAnalysis& analysis, const juce::String& name,
                              std::vector<ChordEvent> chords)
{
    HarmonyVariant v;
    v.ok = true;
    v.name = name;
    v.summary = name + " plan";
    v.analysis = analysis;
    v.chords = std::move (chords);
    v.progressionText = joinChordSymbols (v.chords);
    return v;
}

// More chords than the chord-only renderer accepts for a short melody: its rendering fails.
std::vector<ChordEvent> densePlan()
{
    std::vector<ChordEvent> chords;
    for (int i = 0; i < 80; ++i)
        chords.push_back (chord (i * 0.1, 0.1, "C"));
    return chords;
}

std::vector<ChordEvent> plainPlan()
{
    return { chord (0, 4, "C"), chord (4, 2, "F"), chord (6, 2, "G") };
}

// What a fake engine answers, built from the request's analysis.
using Answer = std::function<AccoGenerationResult (const MelodyAnalysis&)>;

GenerationEngine engineAnswering (Answer answer)
{
    return [answer] (const ImportedMelody&, const MelodyAnalysis& analysis, const HarmonySettings&, CancelCheck)
    {
        return answer (analysis);
    };
}

AccoGenerationResult succeeded (std::vector<HarmonyVariant> variants)
{
    AccoGenerationResult r;
    r.ok = true;
    r.variants = std::move (variants);
    return r;
}

// An engine that holds each request until the test opens its gate (or the request is cancelled),
// then answers with `answer`. It counts its calls and notes whether it saw a cancellation.
struct GatedEngine
{
    struct State
    {
        juce::WaitableEvent gate { true };      // stays open once opened
        std::atomic<int> calls { 0 };
        std::atomic<bool> sawCancel { false };
        std::atomic<bool> entered { false };
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    GenerationEngine make (Answer answer) const
    {
        auto s = state;
        return [s, answer] (const ImportedMelody&, const MelodyAnalysis& analysis, const HarmonySettings&,
                            CancelCheck cancel)
        {
            ++s->calls;
            s->entered = true;

            while (! s->gate.wait (2))
            {
                if (isCancelled (cancel))
                {
                    s->sawCancel = true;
                    return AccoGenerationResult {};
                }
            }

            return answer (analysis);
        };
    }
};

} // namespace

//==================================================================================================
TEST (Generation, RefusedWithoutMelody)
{
    CorvatoAudioProcessor p;
    ChangeCounter changes;
    p.addChangeListener (&changes);

    p.generateHarmonyAsync();
    pumpMessages();

    const auto s = p.getUiSnapshot();
    EXPECT_EQ (s.statusText, "Open a MIDI melody or capture one from host playback before generating.");
    EXPECT_FALSE (s.generating);
    EXPECT_GE (changes.count, 1);
    p.removeChangeListener (&changes);
}

TEST (Generation, RealEngineInstallsVariants)
{
    Rig rig;   // the process-wide data bundle and the native engine
    auto& p = *rig.processor;
    rig.loadMelody();

    const auto running = p.getUiSnapshot();
    EXPECT_TRUE (running.generating);
    EXPECT_EQ (running.statusText, "Generating harmony on a background thread...");

    ASSERT_TRUE (waitForRequestToEnd (p));
    const auto s = p.getUiSnapshot();

    EXPECT_TRUE (s.hasResult);
    EXPECT_EQ (s.statusText, "");
    ASSERT_GE (s.variantLabels.size(), 1);
    EXPECT_EQ (s.variantLabels[0], "MIDI-1");
    EXPECT_EQ (s.selectedVariant, 0);
    EXPECT_FALSE (s.chords.empty());

    // The result exports like any other.
    juce::TemporaryFile out (".mid");
    juce::String error;
    EXPECT_TRUE (p.exportMidiToFile (out.getFile(), error)) << error;
}

TEST (Generation, SecondRequestWhileOneRunsIsRefused)
{
    GatedEngine gated;
    Rig rig (gated.make ([] (const MelodyAnalysis& a)
                         { return succeeded ({ engineVariant (a, "One", plainPlan()), engineVariant (a, "Two", plainPlan()) }); }));
    auto& p = *rig.processor;
    rig.loadMelody();
    ASSERT_TRUE (pumpUntil ([&] { return gated.state->entered.load(); }));

    p.generateHarmonyAsync();
    EXPECT_EQ (p.getUiSnapshot().statusText, "Harmony generation is already running.");
    EXPECT_TRUE (p.getUiSnapshot().generating);

    gated.state->gate.signal();
    ASSERT_TRUE (waitForRequestToEnd (p));

    const auto s = p.getUiSnapshot();
    EXPECT_EQ (gated.state->calls.load(), 1);
    EXPECT_EQ (s.variantLabels, (juce::StringArray { "MIDI-1", "MIDI-2" }));
    EXPECT_EQ (s.statusText, "");
    EXPECT_TRUE (s.hasResult);
}

TEST (Generation, OnlyTheNewestCompletionInstalls)
{
    Rig rig (engineAnswering ([] (const MelodyAnalysis& a) { return succeeded ({ engineVariant (a, "Only", plainPlan()) }); }));
    auto& p = *rig.processor;
    rig.loadMelody();
    ASSERT_TRUE (waitForRequestToEnd (p));
    EXPECT_EQ (p.getUiSnapshot().variantLabels.size(), 1);

    auto parkFromWorker = [&] (std::uint64_t id, int count)
    {
        std::vector<HarmonyVariant> vs (static_cast<size_t> (count), engineVariant ({}, "Parked", plainPlan()));
        std::thread worker ([&] { p.queueGenerationCompletion (id, std::move (vs), {}, "parked"); });
        worker.join();
        pumpMessages();
    };

    // The first request of a new processor has id 1: a completion with that id installs.
    parkFromWorker (1, 3);
    EXPECT_EQ (p.getUiSnapshot().variantLabels.size(), 3);

    // After a second request, a completion of the first is dropped without a trace.
    p.generateHarmonyAsync();
    ASSERT_TRUE (waitForRequestToEnd (p));
    EXPECT_EQ (p.getUiSnapshot().variantLabels.size(), 1);

    parkFromWorker (1, 3);
    const auto s = p.getUiSnapshot();
    EXPECT_EQ (s.variantLabels.size(), 1);
    EXPECT_EQ (s.statusText, "");
}

TEST (Generation, AbandonedRequestNeverInstalls)
{
    // The first request would answer "Old" once released; the one that replaces it answers "New".
    GatedEngine gated;
    std::atomic<int> calls { 0 };
    auto gatedOld = gated.make ([] (const MelodyAnalysis& a) { return succeeded ({ engineVariant (a, "Old", plainPlan()) }); });
    Rig rig ([&calls, gatedOld] (const ImportedMelody& m, const MelodyAnalysis& a, const HarmonySettings& s, CancelCheck c)
             {
                 if (calls++ == 0)
                     return gatedOld (m, a, s, std::move (c));

                 return succeeded ({ engineVariant (a, "New", plainPlan()), engineVariant (a, "New", plainPlan()) });
             });
    auto& p = *rig.processor;
    rig.loadMelody();
    ASSERT_TRUE (pumpUntil ([&] { return gated.state->entered.load(); }));

    // The melody is replaced while the request runs: the new request starts at once.
    p.abandonRunningGeneration();
    p.generateHarmonyAsync();
    EXPECT_EQ (p.getUiSnapshot().statusText, "Generating harmony on a background thread...");

    // The gate stays shut: the abandoned request stops at its cancel check and the new one runs.
    ASSERT_TRUE (pumpUntil ([&] { return calls.load() == 2 && ! p.getUiSnapshot().generating; }));
    pumpMessages();

    const auto s = p.getUiSnapshot();
    EXPECT_EQ (s.variantLabels.size(), 2);   // the "New" answer, never the "Old" one
    EXPECT_EQ (s.statusText, "");
    EXPECT_TRUE (gated.state->sawCancel.load());   // the abandoned request stopped early
}

// When the offline harmoniser finds no path nothing was generated: the status is the variant's
// error text, never a fallback text that reads as a success.
TEST (Generation, FallbackStatusTellsWhenTheOfflineHarmoniserFoundNoPath)
{
    const HarmonySettings settings;
    ImportedMelody tune;
    tune.notes = { { 60, 0.0, 1.0, 90, 0, 1.0 }, { 64, 1.0, 1.0, 90, 0, 2.0 }, { 67, 2.0, 2.0, 90, 0, 3.0 } };
    const auto harmonised = generateOfflineFallback (buildMelodyAnalysis (tune, settings), settings);
    ASSERT_TRUE (harmonised.ok);

    // Nothing to harmonise: no path.
    const auto nothing = generateOfflineFallback (buildMelodyAnalysis (ImportedMelody {}, settings), settings);
    ASSERT_FALSE (nothing.ok);

    const juce::String noPath = "No harmony path could be generated from the imported melody.";
    struct Case { const HarmonyVariant& variant; const char* road; juce::String status; };
    const Case cases[] {
        { harmonised, offlineFallbackText, "Generated with offline fallback." },
        { harmonised, renderFallbackText, "Native Acco render failed, used offline fallback." },
        { nothing, offlineFallbackText, noPath },
        { nothing, renderFallbackText, noPath },
    };

    for (const auto& c : cases)
        EXPECT_EQ (offlineFallbackStatus (c.variant, c.road), c.status) << c.road << (c.variant.ok ? " (a path)" : " (no path)");
}

TEST (Generation, FallbackRoads)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    struct Case
    {
        const char* what;
        Answer answer;
        std::vector<juce::String> expectedNames;   // names of the installed variants
        const char* expectedStatus;
        bool expectOffline;
    };

    const std::vector<Case> cases {
        { "engine failed",
          [] (const MelodyAnalysis&) { AccoGenerationResult r; r.error = "bundle missing"; return r; },
          { "Main" }, "Generated with offline fallback.", true },
        { "no variant renders",
          [] (const MelodyAnalysis& a) { return succeeded ({ engineVariant (a, "A", densePlan()), engineVariant (a, "B", densePlan()) }); },
          { "Main" }, "Native Acco render failed, used offline fallback.", true },
        { "second of three fails to render",
          [] (const MelodyAnalysis& a)
          { return succeeded ({ engineVariant (a, "A", plainPlan()), engineVariant (a, "B", densePlan()), engineVariant (a, "C", plainPlan()) }); },
          { "A", "C" }, "", false },
        { "variant without chords kept as it is",
          [] (const MelodyAnalysis& a) { return succeeded ({ engineVariant (a, "A", plainPlan()), engineVariant (a, "Bare", {}) }); },
          { "A", "Bare" }, "", false },
        { "engine threw",
          [] (const MelodyAnalysis&) -> AccoGenerationResult { throw std::runtime_error ("engine broke"); },
          {}, "Generation failed unexpectedly. Please try again.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (engineAnswering (c.answer));
        auto& p = *rig.processor;
        rig.loadMelody();
        ASSERT_TRUE (waitForRequestToEnd (p));

        const auto s = p.getUiSnapshot();
        EXPECT_EQ (s.statusText, c.expectedStatus);
        EXPECT_EQ (s.variantLabels.size(), (int) c.expectedNames.size());
        EXPECT_EQ (s.selectedVariant, c.expectedNames.empty() ? -1 : 0);

        // The first installed variant is the current result; export shows every installed variant.
        if (c.expectedNames.empty())
        {
            EXPECT_FALSE (s.hasResult);
            EXPECT_TRUE (s.chords.empty());
            continue;
        }

        EXPECT_TRUE (s.hasResult);
        EXPECT_FALSE (s.chords.empty());

        juce::TemporaryFile out (".mid");
        juce::String error;
        ASSERT_TRUE (p.exportMidiToFile (out.getFile(), error)) << error;
        juce::MidiFile midi;
        juce::FileInputStream in (out.getFile());
        ASSERT_TRUE (midi.readFrom (in));

        juce::StringArray names;
        for (int t = 1; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
                if (e->message.isTrackNameEvent())
                    names.add (e->message.getTextFromTextMetaEvent());

        if (c.expectOffline)
        {
            // One offline variant: its pad chords (the processor's pattern has no bass line).
            EXPECT_EQ (names, (juce::StringArray { "Generated chords" }));
        }
        else if (c.expectedNames.size() > 1)
        {
            juce::StringArray expected;
            for (size_t i = 0; i < c.expectedNames.size(); ++i)
                if (c.expectedNames[i] != "Bare")   // no notes: no track
                    expected.add ("Variant " + juce::String ((int) i + 1) + " - " + c.expectedNames[i] + " plan");
            EXPECT_EQ (names, expected);
        }
    }
}

// Requests under a host meter of 1000000/1. Such a bar lasts four million beats: before host meters
// were bounded, building the plans for a 16-beat melody ran for minutes with a gigabyte, and the
// processor's destructor gave up on the job after 4 s.
struct MillionBeatMeterRig
{
    cantivo_test::FakePlayHead playHead;
    juce::AudioBuffer<float> audio { 2, 256 };
    juce::MidiBuffer midi;
    Rig rig;
    cantivo_test::TemporaryMidiFile melody { sixteenBeatFileBytes() };

    MillionBeatMeterRig()
    {
        playHead.timeSignature = juce::AudioPlayHead::TimeSignature { 1000000, 1 };
        rig.processor->setPlayHead (&playHead);
        rig.processor->prepareToPlay (48000.0, 256);
        rig.processor->processBlock (audio, midi);
    }

    ~MillionBeatMeterRig()
    {
        if (rig.processor != nullptr)
            rig.processor->setPlayHead (nullptr);
    }

    // Four bars of 4/4 in the file: sixteen quarter notes.
    static cantivo_test::Bytes sixteenBeatFileBytes()
    {
        cantivo_test::TrackBuilder tune;
        tune.timeSignature (0, 4, 2);
        for (int i = 0; i < 16; ++i)
            tune.note (0, 60 + (i * 5) % 12, 480);
        tune.endOfTrack();
        return cantivo_test::makeMidiFile (0, 480, { tune });
    }
};

TEST (Generation, AHostMeterBeyondTheBoundsGeneratesInFourFour)
{
    MillionBeatMeterRig m;
    auto& p = *m.rig.processor;
    EXPECT_TRUE (p.loadMelodyFile (m.melody.file()));
    ASSERT_TRUE (waitForRequestToEnd (p));

    const auto s = p.getUiSnapshot();
    ASSERT_TRUE (s.hasResult) << s.statusText;
    ASSERT_FALSE (s.chords.empty());
    EXPECT_LE (s.chords.size(), 16u);
    for (const auto& c : s.chords)
    {
        EXPECT_LE (c.start + c.length, 16.0 + 1e-9) << c.symbol;
        EXPECT_LE (c.bar, 4) << c.symbol;
    }
}

TEST (Generation, DeletingTheProcessorDuringARequestUnderAHugeHostMeterTakesUnderASecond)
{
    juce::String error;
    ASSERT_NE (loadAccoBundle (error), nullptr) << error;   // the first load is not part of the request

    MillionBeatMeterRig m;
    EXPECT_TRUE (m.rig.processor->loadMelodyFile (m.melody.file()));
    EXPECT_TRUE (m.rig.processor->getUiSnapshot().generating);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    m.rig.processor.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    pumpMessages();

    EXPECT_LT (elapsedMs, 1000.0);
}

TEST (Generation, DestructionDuringARunningRequest)
{
    GatedEngine gated;   // never opened: only a cancellation ends the request
    Rig rig (gated.make ([] (const MelodyAnalysis&) { return AccoGenerationResult {}; }));
    rig.loadMelody();
    ASSERT_TRUE (pumpUntil ([&] { return gated.state->entered.load(); }));

    ChangeCounter changes;
    rig.processor->addChangeListener (&changes);
    pumpMessages();
    changes.count = 0;

    rig.processor.reset();   // interrupts the job and waits for it
    pumpMessages();

    EXPECT_TRUE (gated.state->sawCancel.load());
    EXPECT_EQ (changes.count, 0);
}

TEST (Generation, DestructionWithARequestWaitingInThePool)
{
    // The first request is abandoned but holds the worker thread until the processor shuts down; the
    // second waits in the pool behind it. Neither installs anything, and the destructor returns.
    std::atomic<int> calls { 0 };
    std::atomic<bool> entered { false };
    CorvatoAudioProcessor* processor = nullptr;

    Rig rig ([&] (const ImportedMelody&, const MelodyAnalysis&, const HarmonySettings&, CancelCheck)
             {
                 ++calls;
                 entered = true;

                 while (! processor->isShuttingDown())   // alive until this job returns
                     juce::Thread::sleep (1);

                 return AccoGenerationResult {};
             });
    processor = rig.processor.get();
    rig.loadMelody();
    ASSERT_TRUE (pumpUntil ([&] { return entered.load(); }));
    rig.processor->abandonRunningGeneration();
    rig.processor->generateHarmonyAsync();
    EXPECT_TRUE (rig.processor->getUiSnapshot().generating);

    rig.processor.reset();
    pumpMessages();

    EXPECT_EQ (calls.load(), 1);   // the waiting request was removed without running
}
