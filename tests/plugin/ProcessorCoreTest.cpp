/*
 * Tests the audio processor's answers to the host, its settings and UI snapshot, and how
 * generation results reach it. A result is handed over from a worker thread through
 * queueGenerationCompletion and installed only when the message thread runs, which pumpMessages
 * drives. ChangeCounter counts the change broadcasts that follow. The request id decides whether a
 * completion is installed or dropped, and the selected variant decides which chords the snapshot
 * shows.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/AnotherInstanceOpen.h"
#include "tests/plugin/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvato;
using cantivo_test::ChangeCounter;
using cantivo_test::pumpMessages;

namespace
{

ChordEvent chordAt (double start, double length, const char* symbol)
{
    ChordEvent c;
    c.start = start;
    c.length = length;
    c.symbol = symbol;
    return c;
}

HarmonyVariant variantWithChords (std::vector<ChordEvent> chords, bool ok = true)
{
    HarmonyVariant v;
    v.ok = ok;
    v.chords = std::move (chords);
    // Derived from the chords, so the text always matches them.
    v.progressionText = joinChordSymbols (v.chords);
    return v;
}

// Three ok variants with two, three and one chords. The first two chords of the first are C and G,
// and the second starts with Am.
std::vector<HarmonyVariant> threeVariants()
{
    return { variantWithChords ({ chordAt (0, 4, "C"), chordAt (4, 4, "G") }),
             variantWithChords ({ chordAt (0, 2, "Am"), chordAt (2, 2, "F"), chordAt (4, 4, "G") }),
             variantWithChords ({ chordAt (0, 8, "Dm") }) };
}

// Parks a finished request from a worker thread, as the generation job does, and lets the message
// thread install it.
void installFromWorker (CorvatoAudioProcessor& p, std::uint64_t requestId,
                        std::vector<HarmonyVariant> variants, juce::String summary = {})
{
    // Captures by reference. That holds because join() returns before the arguments go out of
    // scope, and it also parks the completion before pumpMessages delivers it.
    std::thread worker ([&] { p.queueGenerationCompletion (requestId, std::move (variants), {}, summary); });
    worker.join();
    pumpMessages();
}

} // namespace

TEST (ProcessorCore, NewInstanceSnapshot)
{
    CorvatoAudioProcessor p;
    const auto s = p.getUiSnapshot();

    EXPECT_FALSE (s.melodyLoaded);
    EXPECT_FALSE (s.hasResult);
    EXPECT_FALSE (s.generating);
    EXPECT_EQ (s.loadedText, "Loaded: none");
    EXPECT_EQ (s.statusText, "");
    EXPECT_TRUE (s.variantLabels.isEmpty());
    EXPECT_EQ (s.selectedVariant, -1);
    EXPECT_TRUE (s.chords.empty());
    EXPECT_EQ (s.currentChordIndex, -1);
    EXPECT_FALSE (s.captureArmed);

    // The defaults a new instance starts with; the later settings test expects most of them to be
    // restored.
    EXPECT_EQ (s.settings.mode, 1);
    EXPECT_EQ (s.settings.style, "Epic / Trailer");
    EXPECT_EQ (s.settings.complexity, 1);
    EXPECT_EQ (s.settings.outputPattern, 3);
    EXPECT_EQ (s.settings.harmonicRhythm, 0);
    EXPECT_EQ (s.settings.key, "Auto (Detected)");
    EXPECT_EQ (s.settings.manualBpm, 120.0);
    EXPECT_FALSE (s.settings.includeMelody);
    EXPECT_TRUE (s.settings.includeGeneratedChords && s.settings.includeBass && s.settings.separateTracks);
    EXPECT_EQ (s.settings.humanizeTimingMs, 0);
    EXPECT_EQ (s.settings.humanizeVelocityRange, 12);
    EXPECT_TRUE (s.settings.humanizeVelocity);
    EXPECT_EQ (s.settings.strumMs, 0);
    EXPECT_EQ (s.settings.accoRenderMode, "Chord only");
    EXPECT_EQ (s.settings.structuredRenderMode, "Chord only");
    EXPECT_EQ (s.settings.accoVariantCount, 4);
    EXPECT_EQ (s.settings.pianoReverbMix, 0.22f);
    EXPECT_EQ (s.settings.variationSeed, 0u);
}

TEST (ProcessorCore, HostFacingAnswers)
{
    CorvatoAudioProcessor p;
    EXPECT_EQ (p.getName(), "Cantivo");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getParameters().isEmpty());

    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
}

TEST (ProcessorCore, OnlyAStereoOutputIsSupported)
{
    CorvatoAudioProcessor p;
    const auto layoutWith = [] (const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (out);
        return layout;
    };

    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (p.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
}

TEST (ProcessorCore, PrepareToPlayKeepsAPositiveSampleRate)
{
    CorvatoAudioProcessor p;
    EXPECT_EQ (p.getCurrentSampleRate(), 44100.0);
    // A zero rate is raised to 1.0 rather than kept, and a later valid rate replaces it.
    p.prepareToPlay (0.0, 512);
    EXPECT_EQ (p.getCurrentSampleRate(), 1.0);
    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (p.getCurrentSampleRate(), 96000.0);
}

TEST (ProcessorCore, UpdateSettingsPinsAllButTempoMixSeedAvoidedPathsAndCapture)
{
    const cantivo_test::AnotherInstanceOpen anotherInstance;   // the processors below share its samples

    struct Case { const char* style; const char* expectedStyle; };
    // Only the exact string "Pop" is accepted. A lowercase name, a leading space or an unknown
    // style falls back to the default style.
    for (const auto& c : { Case { "Pop", "Pop" }, Case { "pop", "Epic / Trailer" },
                           Case { " Pop", "Epic / Trailer" }, Case { "Ballad", "Epic / Trailer" } })
    {
        CorvatoAudioProcessor p;
        ChangeCounter changes;
        p.addChangeListener (&changes);

        // Every field away from the value the processor pins.
        auto s = p.getUiSnapshot().settings;
        s.style = c.style;
        s.mode = 4;
        s.complexity = 2;
        s.outputPattern = 1;
        s.harmonicRhythm = 2;
        s.key = "D minor";
        s.includeMelody = true;
        s.includeGeneratedChords = false;
        s.includeBass = false;
        s.separateTracks = false;
        s.humanizeVelocity = false;
        s.structuredRenderMode = "Textured accompaniment";
        s.accoRenderMode = "Textured accompaniment";
        s.accoSegmentationPreset = "Phrase per bar";
        s.accoOutputStyle = "Strings";
        s.accoVariantCount = 2;
        s.humanizeVelocityRange = 0;
        s.strumMs = 30;
        s.humanizeTimingMs = 15;
        s.manualBpm = 87.5;
        s.pianoReverbMix = 0.5f;
        s.variationSeed = 77;
        s.avoidedPathSignatures = { "I-V-vi-IV" };
        s.captureArmed = true;
        // The change is broadcast through the message thread, hence the pump before reading.
        p.updateSettings (s);
        pumpMessages();

        const auto snap = p.getUiSnapshot();
        const auto& got = snap.settings;
        SCOPED_TRACE (c.style);
        EXPECT_EQ (got.style, c.expectedStyle);
        EXPECT_EQ (got.mode, 1);
        EXPECT_EQ (got.complexity, 1);
        EXPECT_EQ (got.outputPattern, 3);
        EXPECT_EQ (got.harmonicRhythm, 0);
        EXPECT_EQ (got.key, "Auto (Detected)");
        EXPECT_FALSE (got.includeMelody);
        EXPECT_TRUE (got.includeGeneratedChords);
        EXPECT_TRUE (got.includeBass);
        EXPECT_TRUE (got.separateTracks);
        EXPECT_TRUE (got.humanizeVelocity);
        EXPECT_EQ (got.structuredRenderMode, "Chord only");
        EXPECT_EQ (got.accoRenderMode, "Chord only");
        EXPECT_EQ (got.accoSegmentationPreset, "Auto (Repeat-aware)");
        EXPECT_EQ (got.accoOutputStyle, "Auto map");
        EXPECT_EQ (got.accoVariantCount, 4);
        EXPECT_EQ (got.humanizeVelocityRange, 12);
        EXPECT_EQ (got.strumMs, 0);
        EXPECT_EQ (got.humanizeTimingMs, 0);

        // The tempo, reverb mix, seed, avoided paths and capture flag keep the requested values.
        EXPECT_EQ (got.manualBpm, 87.5);
        EXPECT_EQ (got.pianoReverbMix, 0.5f);
        EXPECT_EQ (got.variationSeed, 77u);
        EXPECT_EQ (got.avoidedPathSignatures, juce::StringArray ({ "I-V-vi-IV" }));
        EXPECT_TRUE (got.captureArmed);
        EXPECT_TRUE (snap.captureArmed);

        // Capture armed with no melody loaded gives the waiting text and the prompt to open or
        // capture one.
        EXPECT_EQ (snap.loadedText, "Loaded: waiting for MIDI capture");
        EXPECT_EQ (snap.statusText, "Open a MIDI melody or capture one from host playback.");
        // One updateSettings call gives exactly one broadcast.
        EXPECT_EQ (changes.count, 1);

        p.removeChangeListener (&changes);
    }
}

TEST (ProcessorCore, RefreshAnalysisWithoutMelodyDoesNothing)
{
    CorvatoAudioProcessor p;
    ChangeCounter changes;
    p.addChangeListener (&changes);
    p.refreshAnalysis();
    pumpMessages();
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (p.getUiSnapshot().statusText, "");
    p.removeChangeListener (&changes);
}

TEST (ProcessorCore, InstalledVariantsAndSelection)
{
    CorvatoAudioProcessor p;
    ChangeCounter changes;
    p.addChangeListener (&changes);

    // Request id 0 is current for a new processor, so this completion is installed.
    installFromWorker (p, 0, threeVariants());
    EXPECT_EQ (changes.count, 1);

    auto snap = p.getUiSnapshot();
    EXPECT_EQ (snap.variantLabels, juce::StringArray ({ "MIDI-1", "MIDI-2", "MIDI-3" }));
    EXPECT_EQ (snap.selectedVariant, 0);
    EXPECT_TRUE (snap.hasResult);
    EXPECT_FALSE (snap.generating);
    EXPECT_EQ (snap.statusText, "");
    ASSERT_EQ (snap.chords.size(), 2u);
    EXPECT_EQ (snap.chords[1].symbol, "G");

    // Out-of-range indices are ignored, with no broadcast and no change of selection.
    for (int outside : { 3, -1, 100 })
    {
        p.selectVariant (outside);
        pumpMessages();
        EXPECT_EQ (changes.count, 1) << outside;
        EXPECT_EQ (p.getUiSnapshot().selectedVariant, 0);
    }

    // Selecting variant 1 shows its three chords and broadcasts once.
    p.selectVariant (1);
    pumpMessages();
    EXPECT_EQ (changes.count, 2);
    snap = p.getUiSnapshot();
    EXPECT_EQ (snap.selectedVariant, 1);
    ASSERT_EQ (snap.chords.size(), 3u);
    EXPECT_EQ (snap.chords[0].symbol, "Am");
    EXPECT_EQ (snap.variantLabels.size(), 3);

    p.removeChangeListener (&changes);
}

TEST (ProcessorCore, CompletionOfAnOlderRequestIsDropped)
{
    CorvatoAudioProcessor p;
    ChangeCounter changes;
    p.addChangeListener (&changes);

    // Id 7 is not the current request, so the completion is dropped without a broadcast.
    installFromWorker (p, 7, threeVariants());
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (p.getUiSnapshot().variantLabels.isEmpty());

    p.removeChangeListener (&changes);
}

TEST (ProcessorCore, EmptyCompletionInstallsADefaultResultAndItsSummary)
{
    CorvatoAudioProcessor p;
    installFromWorker (p, 0, threeVariants());
    // An empty result with a summary replaces the earlier variants and shows the summary as the
    // status.
    installFromWorker (p, 0, {}, "Generation failed unexpectedly. Please try again.");

    const auto snap = p.getUiSnapshot();
    EXPECT_TRUE (snap.variantLabels.isEmpty());
    EXPECT_EQ (snap.selectedVariant, -1);
    EXPECT_FALSE (snap.hasResult);
    EXPECT_TRUE (snap.chords.empty());
    EXPECT_EQ (snap.statusText, "Generation failed unexpectedly. Please try again.");
}

TEST (ProcessorCore, DestroyingWithAParkedCompletionDeliversNothing)
{
    ChangeCounter changes;
    {
        auto p = std::make_unique<CorvatoAudioProcessor>();
        p->addChangeListener (&changes);
        std::thread worker ([&] { p->queueGenerationCompletion (0, threeVariants(), {}, {}); });
        worker.join();
        p.reset();          // before the message thread delivers the update
    }
    // Pumped after destruction, to show the parked update is never delivered.
    pumpMessages();
    EXPECT_EQ (changes.count, 0);
}

TEST (ProcessorCore, TailIsThePianosTail)
{
    CorvatoAudioProcessor p;
    // A standalone piano from the same resources, so the two tails can be compared.
    const PianoPreview piano;
    EXPECT_EQ (p.getTailLengthSeconds(), piano.getTailLengthSeconds());
    // The tail is positive exactly when the piano loaded.
    EXPECT_EQ (p.getTailLengthSeconds() > 0.0, piano.isReady());
}
