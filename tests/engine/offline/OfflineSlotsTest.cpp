/*
 * Unit tests for the offline chord-slot stage. They cover choosing a harmonic rhythm
 * automatically, cutting a melody into chord slots by meter and rhythm, and giving each slot its
 * notes. They also cover note weights, the score of a chord candidate for a slot, colour tones,
 * cutting a palette to a sorted candidate list, and scores for moving between chords. Helpers in
 * the anonymous namespace build MelodyAnalysis and ChordCandidate values. plainSlotNotes works out
 * slot notes the slow way so random melodies can check buildChordSlots. Most expected scores are
 * sums of scoring terms, written out in trailing comments where the sum is not obvious.
 */
#include "engine/theory/ChordPalette.h"
#include "engine/offline/OfflineSlots.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvato;

namespace
{
MelodyNote note (int pitch, double start, double length, int velocity = 90, double beatInBar = 2.0)
{
    // Fields in brace order: pitch, start, length and velocity, then a zero, then beatInBar. The
    // default beat 2.0 keeps a note off the downbeat, which NoteWeights shows is beat 1.0 within
    // 0.05.
    return { pitch, start, length, velocity, 0, beatInBar };
}

MelodyAnalysis analysisOf (std::vector<MelodyNote> notes, double lengthBeats, int numerator = 4, int denominator = 4)
{
    MelodyAnalysis a;
    a.numerator = numerator;
    a.denominator = denominator;
    a.notes = std::move (notes);
    a.lengthBeats = lengthBeats;
    // Bar length in beats is 4 / denominator * numerator, so 6/8 gives 3 and 3/4 gives 3. The max
    // guards a zero denominator, which reads as 1 here.
    const auto bar = 4.0 / std::max (denominator, 1) * numerator;
    // Bars round up and are at least 1, so 10 beats in 4/4 gives ceil (2.5) = 3. A non-positive
    // numerator gives a non-positive bar and falls back to 1 bar.
    a.bars = bar > 0 ? std::max (1, (int) std::ceil (lengthBeats / bar)) : 1;
    return a;
}

// Evenly spaced notes of one length filling the given number of beats.
MelodyAnalysis evenMelody (int count, double length, double lengthBeats, int numerator = 4, int denominator = 4)
{
    std::vector<MelodyNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back (note (60 + i % 12, i * lengthBeats / count, length));
    return analysisOf (notes, lengthBeats, numerator, denominator);
}

ChordCandidate candidate (const char* symbol, int root, std::vector<int> pcs, const char* function,
                          const char* roman = "", double weight = 0.0)
{
    ChordCandidate c;
    c.symbol = symbol;
    c.root = root;
    c.bass = root;
    c.pitchClasses = std::move (pcs);
    c.function = function;
    c.roman = roman;
    c.weight = weight;
    return c;
}

// The slots' notes by the plain definition, to check the indexed assignment against.
std::vector<std::vector<MelodyNote>> plainSlotNotes (const std::vector<ChordSlot>& slots, const std::vector<MelodyNote>& notes)
{
    std::vector<std::vector<MelodyNote>> result;
    for (const auto& slot : slots)
    {
        std::vector<MelodyNote> inSlot;
        for (const auto& n : notes)
            if (n.start < slot.start + slot.length && slot.start < n.start + n.length)
                inSlot.push_back (n);
        // Only for slots that no note overlaps: they take the note whose start is nearest the slot
        // start, before or after it.
        if (inSlot.empty())
        {
            std::size_t best = 0;
            for (std::size_t i = 1; i < notes.size(); ++i)
                if (std::abs (notes[i].start - slot.start) < std::abs (notes[best].start - slot.start))
                    best = i;
            inSlot.push_back (notes[best]);
        }
        result.push_back (inSlot);
    }
    return result;
}

MelodyAnalysis withBars (MelodyAnalysis analysis, int bars)
{
    analysis.bars = bars;
    return analysis;
}

bool sameNote (const MelodyNote& a, const MelodyNote& b)
{
    // Compares four fields only; beatInBar and the zero field are left out.
    return a.pitch == b.pitch && a.start == b.start && a.length == b.length && a.velocity == b.velocity;
}
} // namespace

TEST (OfflineSlots, AutomaticHarmonicRhythm)
{
    // expected is the harmonic rhythm returned. A non-zero setting is returned unchanged. With 0
    // the result depends on notes per bar (count / bars) and note length, as the trailing comments
    // describe.
    struct Case { MelodyAnalysis analysis; int setting; int expected; };
    const Case cases[] = {
        { evenMelody (8, 1.0, 16.0), 0, 1 },     // 2 notes a bar, length 1
        { evenMelody (8, 2.5, 16.0), 0, 3 },     // long notes, sparse
        { evenMelody (8, 2.0, 16.0), 0, 1 },     // an average of exactly 2 does not count as long
        { evenMelody (22, 0.5, 16.0), 0, 2 },    // exactly 5.5 notes a bar
        { evenMelody (21, 0.5, 16.0), 0, 1 },
        { evenMelody (12, 2.5, 16.0), 0, 1 },    // long notes, but 3 a bar are not sparse
        { withBars (evenMelody (8, 1.0, 4.0), 0), 0, 1 },   // no bars: 0 notes a bar
        { evenMelody (8, 1.0, 16.0), 2, 2 },     // a chosen rhythm stays
        { evenMelody (8, 1.0, 16.0), 7, 7 },
        { analysisOf ({}, 4.0), 0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (autoHarmonicRhythm (c.analysis, c.setting), c.expected) << c.analysis.notes.size();
}

TEST (OfflineSlots, SlotWalkByMeterAndRhythm)
{
    // starts and bars are given per slot. lastLength checks that the final slot is clipped to
    // lengthBeats, e.g. 10 beats in 4/4 with rhythm 1 gives slots at 0, 4 and 8, the last 2 beats
    // long.
    struct Case { MelodyAnalysis analysis; int rhythm; std::vector<double> starts; std::vector<int> bars; double lastLength; };
    const Case cases[] = {
        { evenMelody (8, 1.0, 8.0), 0, { 0, 4 }, { 0, 1 }, 4.0 },
        { evenMelody (8, 2.5, 16.0), 0, { 0, 8 }, { 0, 2 }, 8.0 },
        { evenMelody (5, 1.0, 10.0), 1, { 0, 4, 8 }, { 0, 1, 2 }, 2.0 },
        { evenMelody (5, 1.0, 8.0005), 1, { 0, 4 }, { 0, 1 }, 4.0 },
        { evenMelody (6, 1.0, 6.0, 6, 8), 2, { 0, 1.5, 3, 4.5 }, { 0, 0, 1, 1 }, 1.5 },
        { evenMelody (6, 1.0, 6.0, 3, 4), 1, { 0, 3 }, { 0, 1 }, 3.0 },
        { evenMelody (2, 1.0, 2.0), 1, { 0 }, { 0 }, 2.0 },
        // Meters that would make no progress count as 4/4.
        { evenMelody (4, 1.0, 8.0, 0, 4), 1, { 0, 4 }, { 0, 1 }, 4.0 },
        { evenMelody (4, 1.0, 8.0, 3, 0), 1, { 0, 4 }, { 0, 1 }, 4.0 },
        { evenMelody (4, 1.0, 8.0, -3, -8), 2, { 0, 2, 4, 6 }, { 0, 0, 1, 1 }, 2.0 },
    };
    for (const auto& c : cases)
    {
        const auto slots = buildChordSlots (c.analysis, c.rhythm);
        // ASSERT ends this case before indexing if the slot count is wrong. Every case expects at
        // least one slot, so slots.back() below is valid.
        ASSERT_EQ (slots.size(), c.starts.size()) << c.analysis.lengthBeats;
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            EXPECT_EQ (slots[i].index, (int) i);
            EXPECT_DOUBLE_EQ (slots[i].start, c.starts[i]);
            EXPECT_EQ (slots[i].barIndex, c.bars[i]);
            // Each slot ends up with at least one note, through the nearest-start fallback.
            EXPECT_FALSE (slots[i].notes.empty());
        }
        EXPECT_DOUBLE_EQ (slots.back().length, c.lastLength);
    }

    // No notes, or a length of zero, infinity or NaN, gives no slots at all.
    EXPECT_TRUE (buildChordSlots (analysisOf ({}, 4.0), 1).empty());
    EXPECT_TRUE (buildChordSlots (analysisOf ({ note (60, 0, 1) }, 0.0), 1).empty());
    EXPECT_TRUE (buildChordSlots (analysisOf ({ note (60, 0, 1) }, std::numeric_limits<double>::infinity()), 1).empty());
    EXPECT_TRUE (buildChordSlots (analysisOf ({ note (60, 0, 1) }, std::nan ("")), 1).empty());
}

TEST (OfflineSlots, NotesOfASlot)
{
    // A note ending where a slot starts is not in it; one note may span two slots.
    const auto a = analysisOf ({ note (60, 0, 4), note (62, 3, 2), note (64, 12.5, 1) }, 16.0);
    const auto slots = buildChordSlots (a, 1);
    ASSERT_EQ (slots.size(), 4u);
    ASSERT_EQ (slots[0].notes.size(), 2u);
    ASSERT_EQ (slots[1].notes.size(), 1u);
    EXPECT_EQ (slots[1].notes[0].pitch, 62);
    // Slot 2 (8..12) has no note: the nearest start is 12.5 (after the slot), not 3.
    ASSERT_EQ (slots[2].notes.size(), 1u);
    EXPECT_EQ (slots[2].notes[0].pitch, 64);

    // Equally near notes (4 beats before and after slot 1): the earlier one in analysis order.
    const auto tie = buildChordSlots (analysisOf ({ note (67, 8, 1), note (65, 0, 1) }, 12.0), 1);
    ASSERT_EQ (tie.size(), 3u);
    EXPECT_EQ (tie[1].notes.at (0).pitch, 67);
    const auto swapped = buildChordSlots (analysisOf ({ note (65, 0, 1), note (67, 8, 1) }, 12.0), 1);
    EXPECT_EQ (swapped[1].notes.at (0).pitch, 65);

    // Indexed assignment agrees with the plain definition, also for unordered notes.
    std::mt19937 rng (11);
    for (int trial = 0; trial < 60; ++trial)
    {
        std::vector<MelodyNote> notes;
        const auto count = 1 + (int) (rng() % 40);
        for (int i = 0; i < count; ++i)
            notes.push_back (note (48 + (int) (rng() % 36), (rng() % 96) * 0.25, (rng() % 12) * 0.25));
        // Only even trials are sorted, so odd ones check assignment on notes in any order.
        if (trial % 2 == 0)
            std::sort (notes.begin(), notes.end(), [] (auto& x, auto& y) { return x.start < y.start; });
        // Every third trial is 6/8. Lengths run from 24 to 28 beats, and rhythms 1 to 3 rotate
        // with the trial.
        const auto analysis = analysisOf (notes, 24.0 + (rng() % 5), trial % 3 == 0 ? 6 : 4, trial % 3 == 0 ? 8 : 4);
        const auto randomSlots = buildChordSlots (analysis, 1 + trial % 3);
        const auto expected = plainSlotNotes (randomSlots, notes);
        for (std::size_t s = 0; s < randomSlots.size(); ++s)
        {
            ASSERT_EQ (randomSlots[s].notes.size(), expected[s].size()) << trial << " slot " << s;
            for (std::size_t i = 0; i < expected[s].size(); ++i)
                EXPECT_TRUE (sameNote (randomSlots[s].notes[i], expected[s][i])) << trial << " slot " << s;
        }
    }
}

TEST (OfflineSlots, NoteWeights)
{
    // Velocity 104 adds nothing while 105 adds 0.3 (0.25 to 0.55), so the loud threshold lies
    // between them. Short and NaN lengths are raised to 0.25. Beat 1.04 counts as the downbeat;
    // 1.05 does not.
    const std::pair<MelodyNote, double> cases[] = {
        { note (60, 0, 1, 100, 1.0), 1.9 },       // downbeat
        { note (60, 0, 0.1, 104), 0.25 },         // at least a quarter beat; 104 is not loud
        { note (60, 0, 0.1, 105), 0.55 },
        { note (60, 0, 1.5, 90, 1.04), 3.0 },     // long, and within 0.05 of the downbeat
        { note (60, 0, 1.0, 90, 1.05), 1.0 },
        { note (60, 0, std::nan (""), 90), 0.25 },
    };
    for (const auto& [n, weight] : cases)
        EXPECT_DOUBLE_EQ (fallbackNoteWeight (n), weight) << n.length << " " << n.velocity << " " << n.beatInBar;
}

TEST (OfflineSlots, CandidateScoreForASlot)
{
    const auto cMajor = candidate ("C", 0, { 0, 4, 7 }, "tonic", "I", 2.0);
    const auto cSus2 = candidate ("Csus2", 0, { 0, 2, 7 }, "tonic", "Isus2", 2.0);
    const auto cMaj7 = candidate ("Cmaj7", 0, { 0, 4, 7, 11 }, "tonic", "IMaj7", 2.0);
    const auto cMaj7NoSeventh = candidate ("Cmaj7", 0, { 0, 4, 7 }, "tonic", "IMaj7", 2.0);

    struct Case { const char* name; ChordCandidate chord; int slotIndex; std::vector<MelodyNote> notes; double score; };
    // A note of weight w adds 2.4 w as a chord tone (2 + 2.4 = 4.4), 1.0 w as a colour tone (3.0)
    // and −1.6 w as a foreign tone (0.4). Slot 0 is worth 1.2 more than slot 1 (8.36 against
    // 7.16). With no notes, only the candidate's own weight is left.
    const Case cases[] = {
        { "C on the downbeat, slot 0", cMajor, 0, { note (60, 0, 1, 100, 1.0) }, 8.36 },   // 2 + 4.56 + 0.6 + 1.2
        { "C on the downbeat, slot 1", cMajor, 1, { note (60, 0, 1, 100, 1.0) }, 7.16 },
        { "root off the downbeat", cMajor, 1, { note (60, 0, 1) }, 4.4 },
        { "D is a colour", cMajor, 1, { note (62, 0, 1) }, 3.0 },
        { "F is foreign", cMajor, 1, { note (65, 0, 1) }, 0.4 },
        { "F over sus", cSus2, 1, { note (65, 0, 1) }, 3.0 },
        { "B in maj7", cMaj7, 1, { note (71, 0, 1) }, 4.4 },
        { "B over a maj7 symbol", cMaj7NoSeventh, 1, { note (71, 0, 1) }, 3.0 },
        { "B over C", cMajor, 1, { note (71, 0, 1) }, 0.4 },
        { "two notes", cMajor, 0, { note (60, 0, 2, 110, 1.0), note (64, 2, 0.5, 90, 3.0) }, 14.12 },
        { "no notes", cMajor, 0, {}, 2.0 },   // no other term, not even the first slot's tonic bonus
    };
    for (const auto& c : cases)
    {
        // Only index and notes are set; the score reads nothing else of the slot here.
        ChordSlot slot;
        slot.index = c.slotIndex;
        slot.notes = c.notes;
        EXPECT_DOUBLE_EQ (scoreCandidateForSlot (c.chord, slot), c.score) << c.name;
    }
}

TEST (OfflineSlots, ColourTones)
{
    const auto cMajor = candidate ("C", 0, { 0, 4, 7 }, "tonic", "I", 2.0);
    // The pitch class is taken relative to the root and wrapped, so −10 over C is the interval 2.
    // The fourth (5) is a colour only over sus or add chords. The major seventh (11) is a colour
    // when the symbol says maj7, even if pitchClasses lacks 11.
    const std::tuple<int, ChordCandidate, bool> cases[] = {
        { 5, candidate ("Csus2", 0, { 0, 2, 7 }, "tonic"), true },
        { 5, candidate ("Cadd9", 0, { 0, 4, 7, 2 }, "tonic"), true },
        { 5, cMajor, false },
        { 11, candidate ("CMaj7", 0, { 0, 4, 7 }, "tonic"), true },
        { 11, cMajor, false },
        { 9, cMajor, true },
        { 2, cMajor, true },
        { -10, cMajor, true },
        { 4, candidate ("G", 7, { 7, 11, 2 }, "dominant"), true },   // interval 9 above G
        { 3, cMajor, false },
    };
    for (const auto& [pc, c, colour] : cases)
        EXPECT_EQ (isColourTone (pc, c), colour) << pc << " over " << c.symbol;
}

TEST (OfflineSlots, CandidatesAreSortedAndCut)
{
    ChordSlot slot;
    slot.notes = { note (60, 0, 1) };
    MelodyAnalysis major = analysisOf (slot.notes, 4.0);
    major.keyOverride = "C major";
    HarmonySettings settings;
    settings.style = "Pop";

    // Limits by complexity: 0 gives 14, 1 gives 20, and 2 and up give 28, as 5 shows.
    for (const auto& [complexity, limit] : { std::pair { 0, 14 }, { 1, 20 }, { 2, 28 }, { 5, 28 } })
    {
        settings.complexity = complexity;
        const auto palette = buildChordPalette (major, settings);
        const auto candidates = fallbackCandidatesForSlot (slot, major, settings);
        // A palette smaller than the limit comes back whole.
        EXPECT_EQ (candidates.size(), std::min (palette.size(), (std::size_t) limit));
        EXPECT_EQ (fallbackCandidateLimit (complexity), limit);
        EXPECT_TRUE (std::is_sorted (candidates.begin(), candidates.end(), compareCandidateWeightDesc));
        for (const auto& c : candidates)
        {
            const auto inPalette = std::find_if (palette.begin(), palette.end(), [&c] (auto& p) { return p.symbol == c.symbol; });
            ASSERT_NE (inPalette, palette.end());
            // A candidate's weight is replaced by its score for this slot against the matching
            // palette entry.
            EXPECT_DOUBLE_EQ (c.weight, scoreCandidateForSlot (*inPalette, slot));
        }
    }

    // A cut palette keeps its best, and equal scores keep palette order.
    std::vector<ChordCandidate> palette;
    for (int i = 0; i < 20; ++i)
        palette.push_back (candidate (juce::String (i).toRawUTF8(), 6, { 6 }, "color", "", i < 16 ? 1.0 : 3.0));
    // An empty slot scores each candidate as its weight alone, so the cut keeps the four 3.0
    // entries (16 to 19) and then 0 to 9. Palette order holds among equal scores.
    const auto cut = fallbackCandidatesForSlot (ChordSlot {}, palette, 0);
    ASSERT_EQ (cut.size(), 14u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (cut[(size_t) i].symbol, juce::String (16 + i));
    for (int i = 4; i < 14; ++i)
        EXPECT_EQ (cut[(size_t) i].symbol, juce::String (i - 4));
}

TEST (OfflineSlots, TransitionScores)
{
    const auto g = candidate ("G", 7, { 7, 11, 2 }, "dominant", "V");
    const auto c = candidate ("C", 0, { 0, 4, 7 }, "tonic", "I");
    const auto f = candidate ("F", 5, { 5, 9, 0 }, "subdominant", "IV");
    const auto am = candidate ("Am", 9, { 9, 0, 4 }, "tonic_relative", "vi");
    const auto fs = candidate ("F#dim", 6, { 6, 9, 0 }, "dominant_color", "vii°");

    struct Move { const ChordCandidate* from; ChordCandidate to; int slot; int slots; const char* style; double score; };
    // Terms shown in the sums include: a start from nothing on the tonic gives 1.4, the last slot
    // landing on the tonic gives 1.4, and repeating a chord gives −0.5 − 0.8. A subdominant in the
    // slot before the last gets 0.6. Style-specific moves add the styleTransitionBonus values
    // below.
    const Move moves[] = {
        { &g, c, 3, 4, "Pop", 4.3 },                   // 1.2 + 1.7 + last-slot tonic 1.4
        { nullptr, c, 0, 4, "Pop", 1.4 },
        { nullptr, g, 0, 4, "Pop", 0.0 },
        { &c, c, 1, 4, "Pop", -0.5 - 0.8 },
        { &c, fs, 1, 4, "", -0.9 },
        { &c, g, 1, 4, "Pop", 1.2 + 1.1 },             // I -> V in pop
        { &c, f, 2, 4, "Pop", 1.2 + 1.0 + 0.6 },       // subdominant earns the pre-last bonus
        { &f, g, 1, 4, "Pop", 0.6 + 1.3 },
        { &am, f, 1, 8, "Slow Ballad", 1.0 + 0.9 },
    };
    for (const auto& m : moves)
        EXPECT_DOUBLE_EQ (transitionScore (m.from, m.to, m.slot, m.slots, m.style), m.score)
            << (m.from != nullptr ? m.from->symbol : "-") << " -> " << m.to.symbol << " " << m.style;

    // Roles the cases fix: a tonic word gives 0, dominant_color gives 2, and subdominant, unknown
    // words and predominant give 1.
    const std::pair<const char*, int> roles[] = { { "tonic_color", 0 }, { "Subdominant_color", 1 }, { "dominant_color", 2 },
                                                  { "colour", 1 }, { "predominant", 1 } };
    for (const auto& [function, role] : roles)
        EXPECT_EQ (functionRole (function), role) << function;

    struct Bonus { const char* style; const char* from; const char* to; double bonus; };
    // Style names match regardless of case and may combine families. "pop cinematic" takes the pop
    // value for IV to I, while "Pop Ballad" falls through to the ballad family when no pop move
    // matches. Roman numerals must match in case, so i to v earns nothing, and an empty style
    // gives 0.
    const Bonus bonuses[] = {
        { "Pop", "I", "IV", 0.0 }, { "Pop", "V", "vi", 1.1 }, { "Pop", "IV", "I", 0.8 }, { "Pop", "vi", "IV", 1.0 },
        { "Epic / Trailer", "bVI", "bVII", 1.8 }, { "Cinematic", "bVII", "i", 1.8 }, { "epic", "iv", "I", 1.1 },
        { "Pop Ballad", "VI", "IV", 0.9 },           // no pop move matches, the ballad family does
        { "pop cinematic", "IV", "I", 0.8 }, { "Ballad", "IV", "I", 0.9 }, { "ballad", "vi", "IV", 0.9 }, { "ballad", "I", "V", 0.0 }, { "", "IV", "I", 0.0 }, { "Pop", "i", "v", 0.0 },
    };
    for (const auto& b : bonuses)
        EXPECT_DOUBLE_EQ (styleTransitionBonus (b.style, b.from, b.to), b.bonus) << b.style << " " << b.from << " " << b.to;
}
