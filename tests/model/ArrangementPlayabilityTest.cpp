#include "model/Arrangement.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace FixtureSong;

namespace
{
// A small song read as the web service sends it: states A (1, the first), B (2) and C (3),
// sections X (11) and Y (12). Leaving A for X plays B; leaving B for X plays B again, for Y
// plays C; C leads nowhere.
const char* const kPathSong = R"({"id": 1, "title": "Paths",
  "sections": [{"id": 11, "idSong": 1, "name": "X", "sequence": 0},
               {"id": 12, "idSong": 1, "name": "Y", "sequence": 1}],
  "states": [
    {"id": 1, "idSong": 1, "name": "A", "duration": 4.0, "pages": []},
    {"id": 2, "idSong": 1, "name": "B", "duration": 4.0,
     "pages": [{"id": 21, "idState": 2, "lyrics": "[%1]Bee\n\n  line  ", "offset": 0.0}]},
    {"id": 3, "idSong": 1, "name": "C", "duration": 4.0,
     "pages": [{"id": 31, "idState": 3, "lyrics": "Sea", "offset": 0.0}]}],
  "transitions": [
    {"id": 41, "fromState": 1, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 42, "fromState": 2, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 43, "fromState": 2, "toSection": 12, "state": 3, "sequence": 0}]})";

ClsPointer<ClsSong> SongOf(const char* json)
{
    ClsPointer<ClsSong> song(new ClsSong());
    song->FromJson(ParseJson(json));
    return song;
}

// Entries for the sections of the song, in the order given (0 stands for an empty reference).
ClsArrangementSectionList EntriesOf(const ClsPointer<ClsSong>& song, std::initializer_list<int64_t> sections)
{
    ClsArrangementSectionList entries;
    for (int64_t idSection : sections)
    {
        if (idSection == 0)
        {
            entries.Append(ClsPointer<ClsArrangementSection>());
            continue;
        }
        ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection());
        entry->idSection = idSection;
        for (const ClsPointer<ClsSection>& section : song->sections)
        {
            if (section->id == idSection)
                entry->section = section;
        }
        entries.Append(entry);
    }
    return entries;
}

std::vector<int64_t> SectionIds(const ClsArrangementSectionList& entries)
{
    std::vector<int64_t> ids;
    for (const ClsPointer<ClsArrangementSection>& entry : entries)
        ids.push_back(entry->idSection);
    return ids;
}
} // namespace

TEST(ArrangementPlayabilityTest, OrdersArePlayableAlongThePathsToAnEnd)
{
    ClsArrangement arrangement;
    arrangement.song = SongOf(kPathSong);
    struct Case
    {
        std::initializer_list<int64_t> sections;
        bool playable;
    };
    const Case cases[] = {
        {{11, 12}, true},      {{11, 11, 12}, true}, {{11}, false}, // B still leads on
        {{12, 11}, false},                                          // A has no path into Y
        {{}, false},                                                // A leads on
        {{11, 12, 11}, false}, {{11, 0, 12}, false},                // an empty entry reference
    };
    for (const Case& c : cases)
    {
        ClsArrangementSectionList entries = EntriesOf(arrangement.song, c.sections);
        EXPECT_EQ(arrangement.IsPlayableSequence(entries), c.playable) << entries.Count();
    }

    // An entry whose section is not the song's cannot be played.
    ClsArrangementSectionList foreign = EntriesOf(arrangement.song, {11, 12});
    foreign.Head()->value->section.Release();
    EXPECT_FALSE(arrangement.IsPlayableSequence(foreign));

    // A song of one state without paths is played by the empty order; a song without states
    // and an arrangement without song by none.
    ClsArrangement single;
    single.song = SongOf(R"({"id": 2, "states": [{"id": 5, "idSong": 2, "name": "All"}]})");
    EXPECT_TRUE(single.IsPlayableSequence(ClsArrangementSectionList()));
    ClsArrangement silent;
    silent.song = SongOf(R"({"id": 3})");
    EXPECT_FALSE(silent.IsPlayableSequence(ClsArrangementSectionList()));
    ClsArrangement songless;
    EXPECT_FALSE(songless.IsPlayableSequence(ClsArrangementSectionList()));
}

TEST(ArrangementPlayabilityTest, MovesAreTestedOnACopyOfTheOrder)
{
    ClsArrangement arrangement;
    arrangement.song = SongOf(kPathSong);
    arrangement.sections = EntriesOf(arrangement.song, {12, 11});
    EXPECT_FALSE(arrangement.IsPlayableSequence(arrangement.sections));
    EXPECT_TRUE(arrangement.CanMoveSection(0, 5));  // Y to the end: X, Y
    EXPECT_TRUE(arrangement.CanMoveSection(0, 1));  // before the end: the same
    EXPECT_TRUE(arrangement.CanMoveSection(1, 0));  // X to the front
    EXPECT_FALSE(arrangement.CanMoveSection(0, 0)); // no move
    EXPECT_FALSE(arrangement.CanMoveSection(2, 0)); // nothing at 2
    EXPECT_FALSE(arrangement.CanMoveSection(-1, 0));
    EXPECT_EQ(SectionIds(arrangement.sections), (std::vector<int64_t>{12, 11}));
}

TEST(ArrangementPlayabilityTest, LyricsTextFollowsThePathsSectionBySection)
{
    ClsArrangement arrangement;
    arrangement.song = SongOf(kPathSong);
    arrangement.sections = EntriesOf(arrangement.song, {11, 11, 12});
    ClsString text;
    // Chords go, lines are trimmed, empty lines dropped; a section played twice is shown twice.
    EXPECT_EQ(arrangement.GetLyricsText(text), "(X)\nBee\nline\n\n(X)\nBee\nline\n\n(Y)\nSea\n\n");
}

namespace
{
class ArrangementLyricsTest : public OwnedModelTest
{
protected:
    // The default arrangement, stored and loaded, with the override pages given to the entries
    // (entry id -> pages JSON).
    ClsPointer<ClsArrangement> Arrangement(const std::vector<std::pair<uint32_t, const char*>>& pages = {})
    {
        ClsJson json = ArrangementJson();
        for (const auto& [index, text] : pages)
        {
            json.GetOrAddMember(ClsString("sections"))
                .GetOrAddElement(index)
                .GetOrAddMember(ClsString("overriddenPages")) = ParseJson(text);
        }
        ClsArrangement arrangement;
        arrangement.FromJson(json);
        EXPECT_TRUE(arrangement.Insert());
        ClsArrangementSet set;
        set.selectDefault = true;
        ClsPointer<ClsArrangement> found;
        EXPECT_TRUE(set.SelectById(8001, found));
        return found;
    }

    static std::vector<std::string> Texts(const ClsList<ClsString>& texts)
    {
        std::vector<std::string> out;
        for (const ClsString& text : texts)
            out.push_back(text.CStr());
        return out;
    }
};

const char* const kVerse1a = "[%B]Morning light is [%6/%A]breaking\n[%8m]Over the [%4]hills";
const char* const kVerse1b = "[%B]Every [%6]mercy [%8m]new\n[%4]Great is Your [%6sus4]faith[%6]fulness";
const char* const kChorusA = "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light";
const char* const kChorusB = "[%4]All my [%B]days\n[%1m7]Your [%6]love holds [%B]true";
const char* const kTag = "[%4]Great is Your [%6]faithfulness";
const char* const kVerse2Text = "[%B]When the night is [%6]long\n[%8m]You are my [%4]song";
} // namespace

TEST_F(ArrangementLyricsTest, FixtureArrangementIsPlayable)
{
    ClsPointer<ClsArrangement> arrangement = Arrangement();
    EXPECT_TRUE(arrangement->IsPlayableSequence(arrangement->sections));
    // The first chorus cannot follow the second verse's place, nor can the song stop there.
    EXPECT_FALSE(arrangement->CanMoveSection(1, 3));
    EXPECT_FALSE(arrangement->CanMoveSection(4, 0));
    ClsArrangementSectionList shortened = arrangement->sections;
    shortened.Remove(shortened.Tail());
    EXPECT_FALSE(arrangement->IsPlayableSequence(shortened));
}

TEST_F(ArrangementLyricsTest, LyricPagesCoverEveryStateOfEachSectionAndAreKept)
{
    // The second chorus keeps a page of its own for the chorus state (not for the tag).
    ClsPointer<ClsArrangement> arrangement = Arrangement(
        {{3,
          R"([{"id": 9201, "idState": 3003, "idArrangementSection": 9004, "lyrics": "Ours", "offset": 0.0}])"}});
    const std::vector<std::string> expected{kVerse1a, kVerse1b,    kChorusA, kChorusB,
                                            kTag,     kVerse2Text, "Ours",   kTag};
    EXPECT_EQ(Texts(arrangement->GetLyricPages()), expected);

    // Kept as built, whatever happens to the entries, until the arrangement is read anew.
    arrangement->sections.Clear();
    EXPECT_EQ(Texts(arrangement->GetLyricPages()), expected);
    arrangement->FromJson(ArrangementJson());
    EXPECT_TRUE(arrangement->GetLyricPages().IsEmpty());
}

TEST_F(ArrangementLyricsTest, LyricsTextShowsEachEntrysPagesWithoutChords)
{
    ClsString text;
    EXPECT_EQ(Arrangement()->GetLyricsText(text),
              "(Verse 1)\nMorning light is breaking\nOver the hills\nEvery mercy new\nGreat is Your "
              "faithfulness\n\n"
              "(Chorus)\nSing, my soul\nSing of morning light\nAll my days\nYour love holds true\n\n"
              "(Verse 2)\nWhen the night is long\nYou are my song\n\n"
              "(Chorus)\nSing, my soul\nSing of morning light\nAll my days\nYour love holds true\n\n");
}

TEST_F(ArrangementLyricsTest, AnEntrysOwnPageHidesTheStatesEvenWhenItHoldsNoWords)
{
    // The second verse's own page holds chords and blanks only: no heading for it at all. The
    // first verse is renamed, but the heading names the song's section.
    ClsPointer<ClsArrangement> arrangement = Arrangement(
        {{2, R"([{"id": 9201, "idState": 3004, "idArrangementSection": 9003, "lyrics": "[%B]  \n\n[%6]",
                  "offset": 0.0}])"}});
    arrangement->sections.Head()->value->name = "Opening";
    ClsString text;
    arrangement->GetLyricsText(text);
    EXPECT_EQ(std::string(text.CStr()).find("Verse 2"), std::string::npos) << text.CStr();
    EXPECT_EQ(std::string(text.CStr()).find("night"), std::string::npos) << text.CStr();
    EXPECT_EQ(std::string(text.CStr()).rfind("(Verse 1)\n", 0), 0u) << text.CStr();
}

TEST_F(ArrangementLyricsTest, AnOrderThePathsCannotPlayStillShowsEachSectionsWords)
{
    ClsPointer<ClsArrangement> arrangement = Arrangement();
    arrangement->sections = EntriesOf(arrangement->song, {kIntro, kVerse2, kEnd, kVerse1});
    ClsString text;
    EXPECT_EQ(arrangement->GetLyricsText(text), "(Verse 2)\nWhen the night is long\nYou are my song\n\n"
                                                "(Verse 1)\nMorning light is breaking\nOver the hills\nEvery "
                                                "mercy new\nGreat is Your faithfulness\n\n");
}
