/*
 * Checks how a single arrangement entry chooses its lyrics, travels through JSON, is compared in
 * lists and is written to the database. The first tests build states, pages and entries in memory
 * and need no stored rows. The fixture-based ones rest on a stored arrangement whose second entry
 * carries two override pages. They load it through a set, change or delete that entry and then
 * query the tables directly. What an entry answers there depends on its owner, since its song's
 * states are reached through it.
 */
#include "model/ArrangementSection.h"
#include "model/Arrangement.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace FixtureSong;

namespace
{
// Sets neither an id nor an entry id: the lyrics choice is tested by idState, offset and text
// alone.
ClsPointer<ClsPage> MakePage(int64_t idState, double offset, const char* lyrics)
{
    ClsPointer<ClsPage> page(new ClsPage());
    page->idState = idState;
    page->offset = offset;
    page->lyrics = lyrics;
    return page;
}

// State 1 with its own pages "s<offset>", and an entry with override pages "o<offset>" for
// the states given.
struct LyricsCase
{
    // Offsets of the state's own pages; each becomes a page of state 1.
    std::vector<double> statePages;
    // Pairs of state id and offset. A pair such as {2, 0} makes a page that must be ignored,
    // because the state asked about has id 1.
    std::vector<std::pair<int64_t, double>> overrides;
    // Whether the first page already counts at a time before its offset.
    bool firstWhenEarly;
    double t;
    const char* expected;
};

// %g drops trailing zeros, so Label(10.0, 's') gives "s10", the form used in the expected column.
std::string Label(double offset, char kind)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%c%g", kind, offset);
    return text;
}
} // namespace

TEST(ArrangementSectionLyricsTest, LastPageReachedWinsAndOverridesBeatTheStatesOwn)
{
    // A page is reached as soon as t equals its offset, so t 10 gives s10. With own pages at 0 and
    // 5 and an override at 8, t 6 has reached no override and falls back to s5, while t 9 gives
    // o8.
    const LyricsCase cases[] = {
        {{0, 10, 20}, {}, false, 15, "s10"},
        {{0, 10, 20}, {}, false, 25, "s20"},
        {{0, 10, 20}, {}, false, 5, "s0"},
        {{0, 10, 20}, {}, false, 10, "s10"},
        // Before the first page: nothing, unless the first page counts early.
        {{3}, {}, false, 1, ""},
        {{3}, {}, true, 1, "s3"},
        // Override pages of the state beat the state's own.
        {{5}, {{1, 0}, {1, 12}}, false, 6, "o0"},
        {{5}, {{1, 0}, {1, 12}}, false, 13, "o12"},
        {{0, 5}, {{1, 8}}, false, 6, "s5"},
        {{0, 5}, {{1, 8}}, false, 9, "o8"},
        // Counting early, the first override page replaces the state's pages entirely.
        {{0, 5}, {{1, 8}}, true, 6, "o8"},
        // Pages kept for another state of the section do not count here.
        {{0, 5}, {{2, 0}}, false, 6, "s5"},
        {{0, 5}, {{2, 0}}, true, 1, "s0"},
        {{}, {}, true, 0, ""},
    };
    for (const LyricsCase& c : cases)
    {
        ClsPointer<ClsState> state(new ClsState());
        // Has to equal the idState of the override pages that are meant to count; the comparison
        // of these two ids is what the cases for state 2 test.
        state->id = 1;
        for (double offset : c.statePages)
            state->pages.Append(MakePage(1, offset, Label(offset, 's').c_str()));
        ClsArrangementSection entry;
        for (const auto& [idState, offset] : c.overrides)
            entry.overriddenPages.Append(MakePage(idState, offset, Label(offset, 'o').c_str()));
        // The inputs are printed with a failure because all cases share this one line.
        EXPECT_EQ(entry.GetLyricsAt(c.firstWhenEarly, state, c.t), c.expected)
            << "t " << c.t << " early " << c.firstWhenEarly << " pages " << c.statePages.size()
            << " overrides " << c.overrides.size();
    }
    // No state at all reads as a state without pages.
    ClsArrangementSection entry;
    EXPECT_EQ(entry.GetLyricsAt(true, ClsPointer<ClsState>(), 0.0), "");
}

TEST(ArrangementSectionJsonTest, ReadsAndWritesTheEntryWithItsPages)
{
    // The raw string leaves \r\n as JSON escapes, so the parser is what turns them into a carriage
    // return and a line feed.
    ClsJson sent = ParseJson(R"({"id": 12, "idArrangement": 11, "idSection": 2003, "sequence": 4,
        "name": "Last chorus", "playVocals": false, "overriddenPages": [
        {"id": 13, "idState": 3003, "idArrangementSection": 12, "lyrics": "One\r\nTwo", "offset": 1.5}]})");
    ClsArrangementSection entry;
    EXPECT_TRUE(entry.FromJson(sent));
    EXPECT_EQ(entry.name, "Last chorus");
    EXPECT_FALSE(entry.playVocals);
    ASSERT_EQ(entry.overriddenPages.Count(), 1);
    // Reading drops the carriage return: "One\r\nTwo" is held as "One\nTwo".
    EXPECT_EQ(entry.overriddenPages.Head()->value->lyrics, "One\nTwo");
    ClsJson json;
    ASSERT_TRUE(entry.ToJson(json));
    // Patches the sent document with the normalised line break, the one permitted difference, so
    // that the comparison below can demand equality of everything else.
    sent.GetOrAddMember(ClsString("overriddenPages")).GetOrAddElement(0).GetOrAddMember(ClsString("lyrics")) =
        ClsJson("One\nTwo");
    EXPECT_EQ(json, sent) << WriteJson(json);

    // Missing members read as nothing; a new entry plays its vocals.
    ClsArrangementSection fresh;
    EXPECT_TRUE(fresh.playVocals);
    EXPECT_TRUE(fresh.FromJson(ParseJson("{}")));
    EXPECT_EQ(fresh.id, 0);
    EXPECT_TRUE(fresh.overriddenPages.IsEmpty());
    ClsJson empty;
    fresh.ToJson(empty);
    // An entry without a section has no number 0 written for it; the member reads back as null.
    EXPECT_TRUE(empty.GetMember(ClsString("idSection")).IsNull());
}

TEST(ArrangementSectionListTest, ListsDifferInOrderAndInTheirPages)
{
    // Each call makes new objects, so two lists built from the same arguments share no pointers
    // and can only compare equal by content. Id 1 gets section 2001, id 2 gets 2002.
    auto entry = [](int64_t id, const char* page)
    {
        ClsPointer<ClsArrangementSection> made(new ClsArrangementSection());
        made->id = id;
        made->idSection = 2000 + id;
        made->overriddenPages.Append(MakePage(3003, 0.0, page));
        return made;
    };
    ClsArrangementSectionList a;
    a.Append(entry(1, "one"));
    a.Append(entry(2, "two"));
    ClsArrangementSectionList same;
    same.Append(entry(1, "one"));
    same.Append(entry(2, "two"));
    ClsArrangementSectionList swapped;
    swapped.Append(entry(2, "two"));
    swapped.Append(entry(1, "one"));
    ClsArrangementSectionList otherText;
    otherText.Append(entry(1, "one"));
    // Only the page text of the second entry differs, and only in case, so the comparison has to
    // reach down into the pages and be case-sensitive.
    otherText.Append(entry(2, "TWO"));
    ClsArrangementSectionList shorter;
    shorter.Append(entry(1, "one"));

    EXPECT_FALSE(a.Differs(same));
    EXPECT_TRUE(a.Differs(swapped));
    EXPECT_TRUE(a.Differs(otherText));
    EXPECT_TRUE(a.Differs(shorter));
    // Asked in both directions, since a walk along the shorter list alone would find no difference
    // in the entry they share.
    EXPECT_TRUE(shorter.Differs(a));
}

namespace
{
// Stores the fixture arrangement with two override pages on entry 9002, so every test starts with
// five entries and two pages that belong to an entry.
class ArrangementSectionTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        ClsJson json = ArrangementJson();
        // The first chorus keeps pages of its own for the chorus state and for the tag.
        ClsJson& pages = json.GetOrAddMember(ClsString("sections"))
                             .GetOrAddElement(1)
                             .GetOrAddMember(ClsString("overriddenPages"));
        pages = ParseJson(R"([
            {"id": 9101, "idState": 3003, "idArrangementSection": 9002, "lyrics": "Our own chorus", "offset": 0.0},
            {"id": 9102, "idState": 3005, "idArrangementSection": 9002, "lyrics": "Our own tag", "offset": 0.0}])");
        ClsArrangement arrangement;
        arrangement.FromJson(json);
        // A fatal failure in SetUp keeps the test body from running against a half-prepared
        // database.
        ASSERT_TRUE(arrangement.Insert());
    }

    static ClsPointer<ClsArrangement> Load()
    {
        ClsArrangementSet set;
        // A set with no ownership flag selects nothing. The default flag is enough here because
        // the stored arrangement has no user.
        set.selectDefault = true;
        ClsPointer<ClsArrangement> found;
        EXPECT_TRUE(set.SelectById(8001, found));
        return found;
    }
};
} // namespace

TEST_F(ArrangementSectionTest, FirstLyricsComeFromTheStateWhereTheSectionPlays)
{
    ClsPointer<ClsArrangement> arrangement = Load();
    std::vector<std::string> lyrics;
    for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
        lyrics.push_back(entry->GetLyrics().CStr());
    // Entries two and four play the same chorus, but override pages belong to the entry and not to
    // the section: the second answers with its page for state 3003, the fourth with the state's
    // own text. The last entry has no text to show.
    EXPECT_EQ(lyrics, (std::vector<std::string>{
                          "[%B]Morning light is [%6/%A]breaking\n[%8m]Over the [%4]hills", "Our own chorus",
                          "[%B]When the night is [%6]long\n[%8m]You are my [%4]song",
                          "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light", ""}));

    // While the chorus plays, its own page shows from the start; the tag's page only in the tag.
    const ClsArrangementSection& chorus = *arrangement->sections.Head()->next->value;
    const ClsPointer<ClsState>& chorusState = *arrangement->song->states.Lookup(kChorusState);
    // The page for state 3003 starts at 0.0 and is the entry's only one for that state, so it
    // still stands at 20.0.
    EXPECT_EQ(chorus.GetLyricsAt(false, chorusState, 20.0), "Our own chorus");
    EXPECT_EQ(chorus.GetLyricsAt(false, *arrangement->song->states.Lookup(kTagState), 1.0), "Our own tag");

    // A section no state leads into shows nothing.
    ClsArrangementSection intro;
    intro.idSection = kIntro;
    // The owner is set so that the empty answer comes from the missing state; an entry without an
    // owner would answer empty as well.
    intro.owner = arrangement.Get();
    EXPECT_EQ(intro.GetLyrics(), "");
}

TEST_F(ArrangementSectionTest, UpdateWritesTheRowOnly)
{
    ClsPointer<ClsArrangement> arrangement = Load();
    ClsArrangementSection& chorus = *arrangement->sections.Head()->next->value;
    chorus.name = "Big chorus";
    chorus.playVocals = false;
    // Changed in memory only, to show below that Update leaves the page rows alone.
    chorus.overriddenPages.Head()->value->lyrics = "Not written by Update";
    StartTrace();
    ASSERT_TRUE(chorus.Update());
    // Exactly one write is allowed: neither the pages nor the arrangement's row may appear in the
    // trace.
    EXPECT_EQ(WritesOf(StopTrace()),
              std::vector<std::string>{"UPDATE ArrangementSections SET idArrangement = ?, idSection = ?, "
                                       "sequence = ?, name = ?, playVocals = ? WHERE id = ?"});
    EXPECT_EQ(Scalar("SELECT name || '/' || playVocals FROM ArrangementSections WHERE id = 9002"),
              "Big chorus/0");
    EXPECT_EQ(Scalar("SELECT lyrics FROM Pages WHERE id = 9101"), "Our own chorus");

    // An entry that was never stored has no row to update, and Update reports that as false.
    ClsArrangementSection unsaved;
    EXPECT_FALSE(unsaved.Update());
}

TEST_F(ArrangementSectionTest, DeleteTakesTheEntrysPagesOnly)
{
    ClsPointer<ClsArrangement> arrangement = Load();
    ASSERT_TRUE(arrangement->sections.Head()->next->value->Delete());
    // One of the five entries is gone; the second chorus entry stays although it plays the same
    // section.
    EXPECT_EQ(Count("ArrangementSections"), 4);
    EXPECT_EQ(Count("Pages WHERE idArrangementSection IS NOT NULL"), 0);
    // The seven that remain are the pages of the song itself, which belong to no entry.
    EXPECT_EQ(Count("Pages"), 7);
}
