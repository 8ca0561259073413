// Tests of the bundle builder: its chord, phrase, grouping, voicing and template rules on tiny
// fixtures, and, when the corpus is present next to the project, a rebuild of the committed bundle.

#include "engine/bundle/BundleCheck.h"
#include "engine/bundle/BundleLoader.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/ChordTokens.h"
#include "engine/native/GenerationPlans.h"
#include "tools/bundle_builder/BundleBuild.h"
#include "tools/bundle_builder/ChordRules.h"
#include "tools/bundle_builder/CorpusReader.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvato::builder;

namespace
{
CorpusChord chord (int start, int length, int root, const char* quality)
{
    return { start, length, root, quality };
}

// A song in 4/4 (or another meter when the annotation says so) whose chords fill `beats`.
CorpusSong makeSong (const char* annotation, std::vector<CorpusChord> chords, CorpusKey key = { 0, false })
{
    CorpusSong song;
    song.number = 1;
    song.annotations.push_back (parseAnnotation (annotation));
    song.chords = std::move (chords);
    for (const auto& c : song.chords)
        song.chordBeats = std::max (song.chordBeats, c.startBeat + c.lengthBeats);
    song.keys.push_back (key);
    for (int beat = 0; beat < song.chordBeats; ++beat)
        song.melody.push_back ({ 72, 4 * beat, 4 });   // C5 on every beat
    return song;
}

// Chords of one quality on a list of roots, `length` beats each, from beat 0.
std::vector<CorpusChord> chordsOn (std::initializer_list<int> roots, int length, const char* quality = "maj")
{
    std::vector<CorpusChord> chords;
    int start = 0;
    for (int r : roots)
    {
        chords.push_back (chord (start, length, r, quality));
        start += length;
    }
    return chords;
}

Phrase phraseWithDegrees (int song, bool minor, std::vector<int> degrees)
{
    Phrase p;
    p.song = song;
    p.minor = minor;
    p.bars = (int) degrees.size() / 8;
    p.degrees = degrees;
    for (int d : degrees)
        p.slots.push_back ({ d, 0 });
    p.reliability = 800;
    return p;
}

std::vector<int> grid (std::initializer_list<int> perBar)
{
    std::vector<int> g;
    for (int d : perBar)
        g.insert (g.end(), 8, d);
    return g;
}

// Chords written over `count` eighth-note slots from slot `first`.
struct SlotChange
{
    int first, count, root, quality;
};

// A two-bar C major phrase, a bar of C and a bar of G with `changes` written over it, whose melody
// holds G throughout: every chord that has a G (C, Cm, Cmaj7, Em, G, Gm) fits it, D does not.
Phrase cThenG (int song, std::initializer_list<SlotChange> changes, int reliability = 800)
{
    Phrase p;
    p.song = song;
    p.bars = 2;
    p.slots.assign (8, PhraseSlot { 0, qualityMajor });
    p.slots.insert (p.slots.end(), 8, PhraseSlot { 7, qualityMajor });
    for (const auto& c : changes)
        std::fill_n (p.slots.begin() + c.first, c.count, PhraseSlot { c.root, c.quality });
    for (const auto& slot : p.slots)
        p.degrees.push_back (degreeCode (slot.rootPc, false));
    p.melodyCells.assign (32, 7);
    p.reliability = reliability;
    return p;
}

// One group whose close members play one progression, and the phrases that may fill it up. Two bars
// have 16 slots: a member's roots differ from the representative's in at most 3 of them, a close
// member's in at most 1, a filling phrase's in at most 6; two lists are two progressions when they
// differ in root or triad in at least 4. Each phrase changes its own slots, so any two of them that
// add a progression differ from each other in at least 4 slots too.
PhraseSet thinGroup()
{
    PhraseSet set;
    set.phrases = {
        cThenG (1, {}, 900),                                     // 0: the representative's grid and chords
        cThenG (2, { { 0, 8, 0, qualityMajorSeventh } }),        // 1: Cmaj7: another list, not another progression
        cThenG (3, { { 8, 2, 2, qualityMajor }, { 10, 2, 7, qualityMinor } }),   // 2: member, 2 roots off, D misses the G
        cThenG (4, { { 14, 2, 4, qualityMinor } }),              // 3: member, 2 roots off, no other progression
        cThenG (5, { { 0, 3, 4, qualityMinor }, { 3, 1, 0, qualityMinor } }),    // 4: member, 3 roots off, fits all through
        cThenG (6, { { 4, 4, 4, qualityMinor }, { 12, 1, 4, qualityMinor } }),   // 5: no member, 5 roots off, fits all through
        cThenG (7, { { 12, 4, 2, qualityMajor } }),              // 6: no member, 4 roots off, D misses the G
        cThenG (8, { { 12, 4, 4, qualityMinor } }),              // 7: no member, 4 roots off, fits all through
    };
    return set;
}
} // namespace

TEST (BundleBuilderChords, MapsCorpusQualitiesOntoEngineQualities)
{
    const std::pair<const char*, int> cases[] {
        { "maj", 0 }, { "maj6", 0 }, { "maj(9)", 0 }, { "maj/3", 0 }, { "maj6(9)/5", 0 },
        { "min", 1 }, { "min6", 1 }, { "minmaj7", 1 }, { "min(9)", 1 }, { "min/b3", 1 }, { "min(2)/", 1 },
        { "aug", 2 }, { "aug(b7)", 2 }, { "dim", 3 }, { "dim/b5", 3 },
        { "maj7", 4 }, { "maj9", 4 }, { "maj7/7", 4 }, { "maj9(13)", 4 },
        { "min7", 5 }, { "min9", 5 }, { "min11", 5 }, { "min7/b7", 5 }, { "min7(11)", 5 },
        { "7", 6 }, { "9", 6 }, { "7/3", 6 }, { "9(13)", 6 },
        { "hdim7", 7 }, { "hdim7/b5", 7 }, { "dim7", 8 },
        { "sus4", 9 }, { "sus4(b7)", 9 }, { "sus4(b7,9)", 9 }, { "sus4(b7", 9 },
        { "sus2", qualitySus2Marker }, { "", 0 }, { "weird", 0 },
    };
    for (const auto& [text, quality] : cases)
        EXPECT_EQ (qualityFromCorpusText (text), quality) << text;

    // sus2 becomes the triad of the frame scale on its root.
    EXPECT_EQ (sus2TriadQuality (0), qualityMajor);   // C
    EXPECT_EQ (sus2TriadQuality (2), qualityMinor);   // D
    EXPECT_EQ (sus2TriadQuality (11), qualityDiminished);
    EXPECT_EQ (sus2TriadQuality (10), qualityMajor);  // Bb: outside the scale

    // Stray bytes in a quality text are dropped when the line is read.
    auto line = parseChordLine (juce::String ("C:sus4(b7)") + juce::String::charToString (1) + " [0, 5, 7, 10] 0 2", 6);
    ASSERT_TRUE (line.has_value());
    EXPECT_EQ (line->quality, "sus4(b7)");
    EXPECT_EQ (line->startBeat, 6);
    EXPECT_EQ (line->lengthBeats, 2);
}

TEST (BundleBuilderChords, WritesTokensTheEngineReadsStrictly)
{
    for (int root = 0; root < 12; ++root)
    {
        for (int quality = 0; quality <= 9; ++quality)
        {
            const auto token = chordToken (root, quality);
            const auto parsed = corvato::parseChordToken (token);
            ASSERT_TRUE (parsed.ok) << token << ": " << parsed.error;
            EXPECT_FALSE (parsed.noChord);
            EXPECT_EQ (parsed.rootPitchClass, root);
            EXPECT_EQ (parsed.quality, quality);
        }
    }
    EXPECT_EQ (chordToken (7, 6), "G 6");
    EXPECT_EQ (chordToken (10, 1), "A# 1");
}

TEST (BundleBuilderChords, MovesKeysToCMajorOrAMinorWithTheEngineDegrees)
{
    EXPECT_EQ (frameShift (6, false), 6);   // Gb major -> C major: up 6
    EXPECT_EQ (frameShift (3, true), 6);    // Eb minor -> A minor: up 6
    EXPECT_EQ (frameShift (9, true), 0);
    EXPECT_EQ (frameShift (0, false), 0);

    // Bb minor in Eb minor is the fifth: E minor in A minor.
    const auto slot = frameSlot (chord (0, 2, 10, "min"), frameShift (3, true));
    EXPECT_EQ (slot.rootPc, 4);
    EXPECT_EQ (slot.quality, qualityMinor);
    EXPECT_EQ (degreeCode (slot.rootPc, true), 10);   // degree 5

    // Degrees as twice the engine's tables: major C..B, minor from A.
    const int major[12] { 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14 };
    const int minor[12] { 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15 };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (degreeCode (i, false), major[i]) << i;
        EXPECT_EQ (degreeCode ((9 + i) % 12, true), minor[i]) << i;
    }

    EXPECT_EQ (romanNumeral (7, qualityDominantSeventh, false), "V7");
    EXPECT_EQ (romanNumeral (2, qualityMinor, false), "ii");
    EXPECT_EQ (romanNumeral (0, qualityMajor, true), "III");
    EXPECT_EQ (seventhOf (0, qualityMajor, false), qualityMajorSeventh);
    EXPECT_EQ (seventhOf (7, qualityMajor, false), qualityDominantSeventh);
    EXPECT_EQ (seventhOf (5, qualityMajor, true), qualityMajorSeventh);   // F in A minor: bVI
    EXPECT_EQ (seventhOf (11, qualityDiminished, false), qualityHalfDiminished);
}

TEST (BundleBuilderCorpus, ReadsAnnotationsKeysAndSongLists)
{
    auto sections = parseAnnotation ("i4A4B8o3\n");
    ASSERT_EQ (sections.size(), 4u);
    EXPECT_EQ (sections[1].letter, 'A');
    EXPECT_EQ (sections[2].bars, 8);
    EXPECT_TRUE (parseAnnotation ("A4B").empty());
    EXPECT_TRUE (parseAnnotation ("44").empty());
    EXPECT_TRUE (parseAnnotation ("").empty());

    EXPECT_FALSE (parseChordLine ("", 0).has_value());
    EXPECT_FALSE (parseChordLine ("H:maj [0] 0 2", 0).has_value());
    EXPECT_FALSE (parseChordLine ("C:maj [0, 4, 7] 0 0", 0).has_value());
    auto noChord = parseChordLine ("N []  7 ", 0);
    ASSERT_TRUE (noChord.has_value());
    EXPECT_EQ (noChord->rootPc, -1);
    EXPECT_EQ (noChord->lengthBeats, 7);

    auto key = parseKeyLine ("Gb:maj");
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (key->tonicPc, 6);
    EXPECT_FALSE (key->minor);
    EXPECT_FALSE (parseKeyLine ("G:dorian").has_value());

    juce::String error;
    auto songs = parseSongList ("701-703, 5", error);
    ASSERT_TRUE (songs.has_value());
    EXPECT_EQ (*songs, (std::set<int> { 5, 701, 702, 703 }));
    EXPECT_FALSE (parseSongList ("9-3", error).has_value());
    EXPECT_FALSE (parseSongList ("7x", error).has_value());
    EXPECT_TRUE (parseSongList ("", error)->empty());
}

TEST (BundleBuilderCorpus, ReadsASongFolderAndHoldsSongsBack)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corpus", "");
    ASSERT_TRUE (root.createDirectory());
    for (auto number : { "001", "002" })
    {
        auto folder = root.getChildFile (number);
        ASSERT_TRUE (folder.createDirectory());
        folder.getChildFile ("human_label1.txt").replaceWithText ("i1A2\n");
        folder.getChildFile ("human_label2.txt").replaceWithText ("broken");
        folder.getChildFile ("finalized_chord.txt").replaceWithText ("N []  2 \nG:maj [2, 7, 11] 7 4 \nC:min7/b7 [0, 3, 7, 10] 0 6 \n");
        folder.getChildFile ("analyzed_key.txt").replaceWithText ("G:maj\nE:min\n");
        folder.getChildFile ("melody.txt").replaceWithText ("0 16\n67 4\n0 4\n71 8\n");
    }

    auto all = readCorpus (root, {});
    ASSERT_TRUE (all.ok) << all.error;
    ASSERT_EQ (all.corpus.songs.size(), 2u);
    const auto& song = all.corpus.songs[0];
    EXPECT_EQ (song.annotations.size(), 1u);    // the broken second annotation is left out
    EXPECT_EQ (song.chordBeats, 12);
    ASSERT_EQ (song.chords.size(), 3u);
    EXPECT_EQ (song.chords[2].startBeat, 6);
    EXPECT_EQ (song.chords[2].quality, "min7/b7");
    ASSERT_EQ (song.keys.size(), 2u);
    EXPECT_TRUE (song.keys[1].minor);
    ASSERT_EQ (song.melody.size(), 2u);         // rests are not notes
    EXPECT_EQ (song.melody[1].start, 24);
    EXPECT_EQ (song.melody[1].length, 8);

    auto held = readCorpus (root, { 1 });
    ASSERT_TRUE (held.ok);
    ASSERT_EQ (held.corpus.songs.size(), 1u);
    EXPECT_EQ (held.corpus.songs[0].number, 2);
    EXPECT_EQ (held.heldBack, 1);

    EXPECT_FALSE (readCorpus (root, { 1, 2 }).ok);
    EXPECT_FALSE (readCorpus (root.getChildFile ("missing"), {}).ok);
    root.deleteRecursively();
}

TEST (BundleBuilderPhrases, CutsCapitalSectionsAtTheBarLinesIntoEighthSlots)
{
    // i2 A2 b2 B4 A2 over 12 bars of 4/4; one chord per two beats, G D Em C repeating (in G major).
    std::vector<CorpusChord> chords;
    const int roots[] { 7, 2, 4, 0 };
    for (int i = 0; i < 24; ++i)
        chords.push_back (chord (2 * i, 2, roots[i % 4], i % 4 == 2 ? "min" : "maj"));
    Corpus corpus;
    corpus.songs.push_back (makeSong ("i2A2b2B4A2", chords, { 7, false }));

    const auto set = cutCorpusPhrases (corpus);
    ASSERT_EQ (set.phrases.size(), 3u);
    EXPECT_EQ (set.phrases[0].startBeat, 8);
    EXPECT_EQ (set.phrases[1].startBeat, 24);
    EXPECT_EQ (set.phrases[1].bars, 4);
    EXPECT_EQ (set.phrases[2].startBeat, 40);

    // Slots in C major: G D Em C becomes C G Am F, four slots each.
    const auto& first = set.phrases[0];
    ASSERT_EQ (first.slots.size(), 16u);
    EXPECT_EQ (first.slots[0], (PhraseSlot { 0, qualityMajor }));
    EXPECT_EQ (first.slots[3], (PhraseSlot { 0, qualityMajor }));
    EXPECT_EQ (first.slots[4], (PhraseSlot { 7, qualityMajor }));
    EXPECT_EQ (first.slots[8], (PhraseSlot { 9, qualityMinor }));
    EXPECT_EQ (first.slots[12], (PhraseSlot { 5, qualityMajor }));
    EXPECT_EQ (first.degrees[8], 12);   // degree 6
    EXPECT_EQ (first.tonicPc, 7);

    // Only B4 -> A2 follow each other directly (b2 separates A2 from B4).
    ASSERT_EQ (set.joins.size(), 1u);
    EXPECT_EQ (set.joins[0].first, 1);
    EXPECT_EQ (set.joins[0].second, 2);
}

TEST (BundleBuilderPhrases, KeepsEvenLengthsOfFourBeatBarsAndSkipsOtherMeters)
{
    // Odd and over-long sections are skipped; a 2/4 song counts pairs of bars.
    Corpus corpus;
    corpus.songs.push_back (makeSong ("A3B4C18", chordsOn ({ 0, 7 }, 50)));
    corpus.songs.push_back (makeSong ("A8", chordsOn ({ 0, 7 }, 8)));    // 16 beats over 8 bars: 2/4
    corpus.songs.push_back (makeSong ("A4", chordsOn ({ 0, 7 }, 6)));    // 12 beats over 4 bars: 3/4
    corpus.songs[1].number = 2;
    corpus.songs[2].number = 3;

    EXPECT_EQ (beatsPerBar (corpus.songs[1], corpus.songs[1].annotations[0]), 2);
    EXPECT_EQ (beatsPerBar (corpus.songs[2], corpus.songs[2].annotations[0]), 0);

    const auto set = cutCorpusPhrases (corpus);
    ASSERT_EQ (set.phrases.size(), 2u);
    EXPECT_EQ (set.phrases[0].bars, 4);      // B4 of song 1
    EXPECT_EQ (set.phrases[1].song, 2);
    EXPECT_EQ (set.phrases[1].bars, 4);      // eight bars of 2/4
    EXPECT_EQ (set.songsOtherMeter, 1);
    EXPECT_EQ (set.sectionsSkipped, 2);
}

TEST (BundleBuilderPhrases, FillsNoChordSlotsAndChoosesTheKeyThatFitsThePhrase)
{
    // N for a bar, then C, then N again: the gaps take the neighbouring chord.
    std::vector<CorpusChord> chords { chord (0, 4, -1, ""), chord (4, 4, 0, "maj"), chord (8, 8, -1, "") };
    chords[0].rootPc = -1;
    auto song = makeSong ("A4", chords);
    auto phrase = cutPhrase (song, 0, 4, 0);
    ASSERT_TRUE (phrase.has_value());
    for (const auto& s : phrase->slots)
        EXPECT_EQ (s, (PhraseSlot { 0, qualityMajor }));

    std::vector<CorpusChord> none { chord (0, 16, -1, "") };
    EXPECT_FALSE (cutPhrase (makeSong ("A4", none), 0, 4, 0).has_value());

    // Listed keys D major and E major: a span of E B A E chords is read in E major.
    auto twoKeys = makeSong ("A4", chordsOn ({ 4, 11, 9, 4 }, 4), { 2, false });
    twoKeys.keys.push_back ({ 4, false });
    EXPECT_EQ (chooseKey (twoKeys, 0, 16), 1);
    twoKeys.chords = chordsOn ({ 2, 7, 9, 2 }, 4);
    EXPECT_EQ (chooseKey (twoKeys, 0, 16), 0);

    // Reliability from the melody's share on chord tones: C5 over C major is all chord tones.
    EXPECT_EQ (phrase->chordTonePermille, 1000);
    EXPECT_EQ (phrase->reliability, 1000);
    EXPECT_EQ (reliabilityFromShare (350), 400);
    EXPECT_EQ (reliabilityFromShare (600), 700);
    EXPECT_EQ (reliabilityFromShare (0), 400);
}

TEST (BundleBuilderGrouping, CoversTheMostSongsFirstAndKeepsVariantsCloseToTheirRepresentative)
{
    EXPECT_EQ (repetitionCycle (grid ({ 2, 10, 2, 10 })), 16);
    EXPECT_EQ (repetitionCycle (grid ({ 2, 2, 2, 2 })), 8);
    EXPECT_EQ (repetitionCycle (grid ({ 2, 10, 12, 8 })), 0);

    // Four-bar grids have 32 slots: a member differs in at most 6 of them, a close member in 3.
    const auto common = grid ({ 2, 10, 12, 8 });         // I V vi IV
    auto close = common;                                  // a V on the last quarter: 2 slots apart
    std::fill (close.begin() + 30, close.end(), 10);
    auto near = common;                                   // 5 slots apart: a member, not close
    std::fill (near.begin() + 27, near.end(), 10);
    const auto other = grid ({ 12, 8, 2, 10 });           // vi IV I V
    auto otherNear = other;                               // 4 slots apart
    std::fill (otherNear.begin() + 28, otherNear.end(), 8);
    const auto lone = grid ({ 4, 6, 4, 6 });
    auto far = common;                                    // 8 slots apart: in no group, but near
    std::fill (far.begin() + 24, far.end(), 4);           // enough to fill one up (12 slots)

    PhraseSet set;
    set.phrases = { phraseWithDegrees (1, false, common), phraseWithDegrees (2, false, common),
                    phraseWithDegrees (3, false, close), phraseWithDegrees (4, false, near),
                    phraseWithDegrees (5, false, other), phraseWithDegrees (6, false, other),
                    phraseWithDegrees (7, false, other), phraseWithDegrees (10, false, otherNear),
                    phraseWithDegrees (8, true, other), phraseWithDegrees (9, false, lone),
                    phraseWithDegrees (11, false, far) };
    set.phrases[1].reliability = 900;

    const auto grouping = groupPhrases (set);
    ASSERT_EQ (grouping.representatives.size(), 2u);
    // `common` and `other` each gather four songs; the tie goes to the grid more songs play exactly.
    EXPECT_EQ (grouping.representatives[0].degrees, other);
    EXPECT_EQ (grouping.representatives[1].degrees, common);

    const auto& commonGroup = grouping.representatives[1];
    EXPECT_EQ (commonGroup.members, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (commonGroup.memberSongs, 4);
    EXPECT_EQ (commonGroup.exemplar, 1);                   // the more reliable of the two exact ones
    // Variants: one per chord list, the close ones first (closest and most reliable first); then the
    // phrases that add another progression (another root or triad in a quarter of the slots: `far`,
    // not `near`, which differs from `common` in 5 of 32); then, towards four lists, the nearest
    // phrases of the same mode and length (`near`). `other` and `lone` differ in more than two
    // fifths of the slots.
    EXPECT_EQ (commonGroup.variantMembers, (std::vector<int> { 1, 2, 10, 3 }));
    EXPECT_EQ (commonGroup.closeVariants, 2);

    // `other`'s close members all play one chord list: its one member within reach fills up.
    EXPECT_EQ (grouping.representatives[0].variantMembers, (std::vector<int> { 4, 7 }));
    EXPECT_EQ (grouping.representatives[0].closeVariants, 1);

    // Filling phrases' variants are marked below the engine's reliability mark, in every style,
    // so a plan draws them only once the close lists are used up.
    TemplateSet templates;
    templates.major = { { 1000, { 0 }, 0 }, { 1000, { 1 }, 0 } };
    const auto data = assembleBundle (set, grouping, templates, {});
    ASSERT_EQ (data.groups.size(), 2u);
    const auto sourceSong = [] (const corvato::AccoVariant& v) { return v.source.getIntValue(); };
    for (const auto& v : data.groups[1].variants)
    {
        const bool filling = sourceSong (v) == 4 || sourceSong (v) == 11;
        EXPECT_EQ (v.reliability < 0.8, filling) << v.source << " " << v.newLabel << " " << v.reliability;
    }

    // A lone grid, and a lone minor phrase, gather too few songs for a group.
    EXPECT_EQ (grouping.representativeOfPhrase[8], -1);
    EXPECT_EQ (grouping.representativeOfPhrase[9], -1);
    EXPECT_EQ (grouping.representativeOfPhrase[10], -1);
    EXPECT_EQ (grouping.representativeOfPhrase[3], 1);

    // Groups need five songs: none stays, and no phrase has a group.
    GroupingRules strict;
    strict.minMemberSongs = 5;
    const auto none = groupPhrases (set, strict);
    EXPECT_TRUE (none.representatives.empty());
    EXPECT_EQ (std::count (none.representativeOfPhrase.begin(), none.representativeOfPhrase.end(), -1),
               (long) set.phrases.size());
}

// Where the close members play one progression, the engine's later plans still find others: phrases
// that add one, the group's members first (the best fit to the group's melodies first, however near),
// then the nearest other phrases (of equals, the better fit first); a phrase that only repeats a
// progression comes in only to top the lists up to four, nearest first.
TEST (BundleBuilderGrouping, AGroupOfOneProgressionFillsUpWithOtherProgressionsThatFitItsMelodies)
{
    const auto set = thinGroup();
    const auto grouping = groupPhrases (set);
    ASSERT_EQ (grouping.representatives.size(), 1u);
    const auto& rep = grouping.representatives[0];
    ASSERT_EQ (rep.degrees, set.phrases[0].degrees);
    ASSERT_EQ (rep.members, (std::vector<int> { 0, 1, 2, 3, 4 }));

    struct Case
    {
        int minProgressions;
        std::vector<int> variantMembers;
    };
    const Case cases[] {
        // Every phrase that adds a progression: members 4 then 2 (phrase 3 adds none), then 7 and 6
        // four roots off, 7 fitting better, then 5. Seven lists: no top-up.
        { 8, { 0, 1, 4, 2, 7, 6, 5 } },
        // Three progressions are reached with the members: the fill stops there, at four lists.
        { 3, { 0, 1, 4, 2 } },
        // The close members' one progression is enough, their two lists are not: the nearest phrases
        // top up, two roots off, the better fit first, whether or not they add a progression.
        { 1, { 0, 1, 3, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.minProgressions);
        GroupingRules rules;
        rules.minProgressions = c.minProgressions;
        const auto filled = groupPhrases (set, rules);
        ASSERT_EQ (filled.representatives.size(), 1u);
        EXPECT_EQ (filled.representatives[0].variantMembers, c.variantMembers);
        EXPECT_EQ (filled.representatives[0].closeVariants, 2);
    }
}

// The filling progressions are every style's reserve: below the engine's reliability mark, each one
// in every style pair (its own variant or a copy), however many the group holds.
TEST (BundleBuilderAssembly, EveryStyleKeepsEveryFillingProgressionInReserve)
{
    const auto set = thinGroup();
    const auto grouping = groupPhrases (set);
    ASSERT_EQ (grouping.representatives.size(), 1u);
    const auto& rep = grouping.representatives[0];
    ASSERT_EQ (rep.closeVariants, 2);
    ASSERT_EQ (rep.variantMembers.size(), 7u);   // the last filler past the first six, as many as close members get copies

    TemplateSet templates;
    templates.major = { { 1000, { 0 }, 0 } };
    const auto data = assembleBundle (set, grouping, templates, {});
    ASSERT_EQ (data.groups.size(), 1u);
    for (const auto& pair : stylePairs())
    {
        SCOPED_TRACE (juce::String (pair.newLabel) + " " + pair.progressionStyle);
        const auto filter = corvato::makeStyleFilter (pair.chordStyle, pair.newLabel, pair.progressionStyle, false);
        int reliable = 0, reserve = 0;
        for (const auto& v : data.groups[0].variants)
            if (v.matchesStyleFilter (filter))
                ++(v.reliability >= 0.8 ? reliable : reserve);
        EXPECT_EQ (reliable, 2);
        EXPECT_EQ (reserve, 5);
    }
}

TEST (BundleBuilderVoicing, VoicesEveryChordAtItsOnsetInsideTheRegister)
{
    std::vector<PhraseSlot> slots;
    for (auto [root, quality] : std::vector<std::pair<int, int>> { { 0, 0 }, { 7, 0 }, { 9, 1 }, { 5, 0 } })
        slots.insert (slots.end(), 4, PhraseSlot { root, quality });
    slots.insert (slots.end(), 16, PhraseSlot { 11, qualityDiminished });

    for (const auto& pair : stylePairs())
    {
        const auto played = textureSlots (slots, pair.texture, false);
        const auto notes = voicePhrase (played, pair.texture);
        ASSERT_FALSE (notes.empty());
        std::set<int> onsets;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            EXPECT_GT (n.endStep, n.startStep);
            EXPECT_GE (n.pitch, 36);
            EXPECT_LE (n.pitch, 74);
            EXPECT_GE (n.velocity, 1);
            EXPECT_LE (n.velocity, 127);
            if (i > 0)
            {
                EXPECT_TRUE (notes[i - 1].startStep < n.startStep
                             || (notes[i - 1].startStep == n.startStep && notes[i - 1].pitch < n.pitch));
            }
            onsets.insert (n.startStep);
        }
        EXPECT_EQ (onsets, (std::set<int> { 0, 4, 8, 12, 16 })) << pair.newLabel;
        EXPECT_EQ (notes.back().endStep, 32);
    }

    // Power voicings have no third; the seventh texture turns triads into seventh chords.
    const auto power = voicePhrase (slots, Texture::powerOctave);
    for (const auto& n : power)
        EXPECT_TRUE (n.startStep != 0 || n.pitch % 12 == 0 || n.pitch % 12 == 7) << n.pitch;
    const auto sevenths = textureSlots (slots, Texture::seventh, false);
    EXPECT_EQ (sevenths[0].quality, qualityMajorSeventh);
    EXPECT_EQ (sevenths[4].quality, qualityDominantSeventh);
    EXPECT_EQ (sevenths[8].quality, qualityMinorSeventh);
    EXPECT_EQ (sevenths[16].quality, qualityHalfDiminished);
    EXPECT_EQ (textureIntervals ({ 2, qualityMinor }, Texture::sus2), (std::vector<int> { 0, 2, 7 }));
    EXPECT_EQ (textureIntervals ({ 4, qualityMinor }, Texture::sus2), (std::vector<int> { 0, 3, 7 }));  // F# is not in the scale
}

TEST (BundleBuilderAssembly, SkipsTheExcludedIdsAndFormatsTexts)
{
    const auto ids = representativeIds (600);
    ASSERT_EQ (ids.size(), 600u);
    EXPECT_EQ (ids.front(), 1);
    for (auto excluded : { 128, 147, 511 })
        EXPECT_EQ (std::count (ids.begin(), ids.end(), excluded), 0);
    EXPECT_EQ (ids.back(), 603);

    std::vector<PhraseSlot> slots (8, PhraseSlot { 0, 0 });
    slots.insert (slots.end(), 4, PhraseSlot { 7, 6 });
    slots.insert (slots.end(), 4, PhraseSlot { 0, 0 });
    EXPECT_EQ (changesPerBarText (slots), "1.50");
    EXPECT_EQ (romanPattern (slots, false), "I V7 I");
    const auto bars = barsOfTokens (slots);
    ASSERT_EQ (bars.size(), 2u);
    EXPECT_EQ (bars[1][0], "G 6");
    EXPECT_EQ (bars[1][4], "C 0");
}

TEST (BundleBuilderTemplates, PairsFollowTheSongsAndTransitionsCoverEveryTemplateJoin)
{
    // Eight songs in C major, each playing phrase X (I V vi IV) then Y (vi IV I V), 4 bars each.
    Corpus corpus;
    std::vector<CorpusChord> chords;
    const int roots[] { 0, 7, 9, 5, 9, 5, 0, 7 };
    for (int i = 0; i < 8; ++i)
        chords.push_back (chord (4 * i, 4, roots[i], roots[i] == 9 ? "min" : "maj"));
    for (int s = 1; s <= 8; ++s)
    {
        corpus.songs.push_back (makeSong ("A4B4", chords));
        corpus.songs.back().number = s;
    }

    const auto phrases = cutCorpusPhrases (corpus);
    ASSERT_EQ (phrases.joins.size(), 8u);
    const auto grouping = groupPhrases (phrases);
    ASSERT_EQ (grouping.representatives.size(), 2u);
    const auto templates = planTemplates (phrases, grouping);
    ASSERT_EQ (templates.major.size(), 3u);        // X, Y and the pair X Y
    EXPECT_TRUE (templates.minor.empty());
    EXPECT_EQ (templates.major[2].representatives.size(), 2u);
    EXPECT_EQ (templates.major[2].weightPermille, 990);
    EXPECT_EQ (templates.major[2].songs, 8);

    const auto transitions = planTransitions (phrases, grouping, templates);
    // Last bars of X and Y (IV, V) times first bars of X, Y (I, vi).
    ASSERT_EQ (transitions.size(), 4u);
    for (const auto& t : transitions)
    {
        ASSERT_EQ (t.degrees.size(), 16u);
        EXPECT_GE (t.scorePermyriad, 0);
        EXPECT_LE (t.scorePermyriad, 10000);
    }
    auto scoreOf = [&] (int last, int first) {
        for (const auto& t : transitions)
            if (t.degrees[7] == last && t.degrees[8] == first)
                return t.scorePermyriad;
        return -1;
    };
    // Scores are lift^0.1 / (1 + lift^0.1) of smoothed counts (20 pseudo-joins at the bar and at the
    // root level). Every song goes from X's last bar (IV) to Y's first bar (vi): the root lift is
    // ((8 + 20 x 9/20) / 28) / (9/20) = 1.349, the bar lift ((8 + 20 x 1.349 x 0.9) / 28) / 0.9 = 1.281:
    // a little above the middle.
    EXPECT_EQ (scoreOf (8, 12), 5062);
    // IV to I never happens: root lift (20 x 1/20 / 28) / (1/20) = 0.714, bar lift 0.510: a little below.
    EXPECT_EQ (scoreOf (8, 2), 4832);
    // Nothing follows V in the songs: no evidence either way, the middle.
    EXPECT_EQ (scoreOf (10, 2), 5000);
    EXPECT_EQ (scoreOf (10, 12), 5000);

    // A larger exponent lets the same evidence move the scores further from the middle.
    TransitionRules sharper;
    sharper.liftExponent = 1.0;
    const auto sharp = planTransitions (phrases, grouping, templates, sharper);
    const auto found = std::find_if (sharp.begin(), sharp.end(), [] (const TransitionPlan& t) { return t.degrees[7] == 8 && t.degrees[8] == 12; });
    ASSERT_NE (found, sharp.end());
    EXPECT_EQ (found->scorePermyriad, 5616);   // 1.281 / 2.281
}

TEST (BundleBuilderCorpusBuild, RebuildsTheCommittedBundleFromTheCorpus)
{
    const juce::File corpusFolder (CANTIVO_CORPUS_DIR);
    if (! corpusFolder.isDirectory())
        GTEST_SKIP() << "corpus not present at " << CANTIVO_CORPUS_DIR;

    BuildOptions options;
    options.corpusFolder = corpusFolder;
    const auto report = buildBundleData (options);
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_EQ (report.songsRead, 800);

    const auto bytes = corvato::writeAccoBundle (report.data);
    ASSERT_TRUE (bytes.ok) << bytes.error;
    juce::MemoryBlock committed;
    ASSERT_TRUE (juce::File (CANTIVO_COMMITTED_BUNDLE).loadFileAsData (committed))
        << "no committed bundle at " << CANTIVO_COMMITTED_BUNDLE;
    EXPECT_TRUE (bytes.bytes == committed) << "rebuilt " << bytes.bytes.getSize() << " bytes, committed "
                                           << committed.getSize() << ": rebuild resources/acco_bundle.bin";

    const auto check = corvato::checkBundle (bytes.bytes.getData(), bytes.bytes.getSize());
    EXPECT_TRUE (check.passed()) << check.describe();

    // Every pair of templates the matching can put side by side has its transition score, so the
    // engine never falls back on its estimate.
    juce::String error;
    const auto bundle = corvato::readAccoBundleBuffer (bytes.bytes.getData(), bytes.bytes.getSize(), error);
    ASSERT_NE (bundle, nullptr) << error;
    for (const auto* index : { &bundle->majorTemplateIndex, &bundle->minorTemplateIndex })
    {
        EXPECT_EQ (index->size(), (index == &bundle->majorTemplateIndex ? report.data.majorTemplates
                                                                        : report.data.minorTemplates).size());
        int missing = 0;
        for (const auto& previous : *index)
        {
            for (const auto& next : *index)
            {
                auto key = previous.representatives.back()->barsRootDegrees.back();
                const auto& first = next.representatives.front()->barsRootDegrees.front();
                key.insert (key.end(), first.begin(), first.end());
                missing += bundle->transitionScoresByKey.count (corvato::rootSequenceKey (key)) == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ (missing, 0);
    }
}

TEST (BundleBuilderCorpusBuild, HeldBackSongsLeaveNoTrace)
{
    const juce::File corpusFolder (CANTIVO_CORPUS_DIR);
    if (! corpusFolder.isDirectory())
        GTEST_SKIP() << "corpus not present at " << CANTIVO_CORPUS_DIR;

    BuildOptions options;
    options.corpusFolder = corpusFolder;
    options.holdBack = { 701, 702, 703 };
    for (int s = 704; s <= 800; ++s)
        options.holdBack.insert (s);
    const auto report = buildBundleData (options);
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_EQ (report.songsRead, 700);
    EXPECT_EQ (report.songsHeldBack, 100);
    for (const auto& entry : report.data.sourceEntries)
        EXPECT_LT (entry.name.getIntValue(), 701) << entry.name;
    const auto bytes = corvato::writeAccoBundle (report.data);
    ASSERT_TRUE (bytes.ok) << bytes.error;
    EXPECT_TRUE (corvato::checkBundle (bytes.bytes.getData(), bytes.bytes.getSize()).passed());
}
