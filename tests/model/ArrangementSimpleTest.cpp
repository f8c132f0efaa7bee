/*
 * Checks the short form of an arrangement, which carries the row and a summary of its song but no
 * entries. Sets and lists of it are filled according to ownership flags that must be set before
 * selecting; with none set they select nothing. Several tests read the same rows in two ways, such
 * as with and without texts or as a list and through a visitor, and require equal results. The
 * last ones compare the short form with the full arrangement and check that its writes touch only
 * its own row.
 */
#include "model/ArrangementSimple.h"
#include "model/Arrangement.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace FixtureSong;

namespace
{
// Starts each test with the default arrangement 8001 and its five entries stored; further rows are
// added as bare rows without entries.
class ArrangementSimpleTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        ClsArrangement arrangement;
        arrangement.FromJson(ArrangementJson());
        ASSERT_TRUE(arrangement.Insert());
    }

    // The user goes into the statement as SQL text, so the default makes a row without owner and a
    // number makes a user's row. The name is put between quotes as it is and must not contain an
    // apostrophe. Values are given by position, so a change to the table's columns has to be
    // followed here.
    void InsertArrangementRow(int64_t id, int64_t idSong, const std::string& name,
                              const std::string& idUser = "NULL")
    {
        Sql("INSERT INTO Arrangements VALUES(" + std::to_string(id) + ", " + std::to_string(idSong) + ", " +
            idUser + ", '" + name + "', '', 0, 0, 0, 0, 0)");
    }
};
} // namespace

TEST_F(ArrangementSimpleTest, LoadersWithoutOwnershipOptionSelectNothing)
{
    ClsArrangementSimpleSet set;
    EXPECT_FALSE(set.Select(ClsString()));
    EXPECT_EQ(set.Count(), 0u);
    ClsArrangementSimpleList list;
    EXPECT_FALSE(list.SelectWithSongs(ClsString(), ClsString(), ClsString()));
    EXPECT_TRUE(list.IsEmpty());
    // The list is filled only through its songs.
    list.selectDefault = true;
    // Still false although an ownership flag is now set, so the flag is not what stops it.
    EXPECT_FALSE(list.Select(ClsString(), ClsString()));
}

TEST_F(ArrangementSimpleTest, ListOfDownloadedSongsComesInTheOrderAsked)
{
    Sql("UPDATE Songs SET downloaded = 1 WHERE id = 1001");
    InsertSongRow(1002, "Another");
    InsertSongRow(1003, "Abide");
    Sql("UPDATE Songs SET downloaded = 1 WHERE id = 1003");
    InsertArrangementRow(8002, 1002, "Not here");
    InsertArrangementRow(8003, 1003, "Z");
    InsertArrangementRow(8004, 1001, "A second");
    InsertArrangementRow(8005, 1001, "Mine", std::to_string(kOwner));

    ClsArrangementSimpleList list;
    list.selectDefault = true;
    // The second argument filters the songs and the third orders the joined rows, which is why the
    // title is qualified with its table.
    ASSERT_TRUE(list.SelectWithSongs(ClsString(), ClsString("downloaded=1"), ClsString("Songs.title, name")));
    std::vector<std::string> rows;
    for (const ClsPointer<ClsArrangementSimple>& arrangement : list)
        rows.push_back(std::string(arrangement->song->title.CStr()) + "/" + arrangement->name.CStr());
    // Song 1002 is not downloaded, which drops 8002, and 8005 belongs to a user, which drops it
    // from the defaults. The rest is ordered by title and then by name, so "A second" comes before
    // "Morning Light".
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Abide/Z", "Morning Light/A second", "Morning Light/Morning Light"}));

    // The user's own, with their songs.
    SignIn(kOwner);
    ClsArrangementSimpleList own;
    own.selectUser = true;
    ASSERT_TRUE(own.SelectWithSongs(ClsString(), ClsString(), ClsString("Songs.title")));
    // Of all the rows only 8005 belongs to the signed-in user. No condition on downloads is given
    // this time.
    ASSERT_EQ(own.Count(), 1);
    EXPECT_TRUE(own.Head()->value->userOwned);
    EXPECT_EQ(own.Head()->value->song->title, "Morning Light");
}

TEST_F(ArrangementSimpleTest, ASetReadWithoutTextsHoldsTheSameArrangementsAndSongsAsOneReadWithThem)
{
    // Songs in an order other than their ids, two arrangements of one song, and an arrangement
    // whose song is not stored (left out either way).
    InsertSongRow(1003, "Zion");
    InsertSongRow(1002, "Abide");
    InsertArrangementRow(8002, 1002, "Evening", std::to_string(kOwner));
    InsertArrangementRow(8003, 1003, "Late");
    InsertArrangementRow(8004, 1001, "Early");
    InsertArrangementRow(8005, 1002, "Theirs", std::to_string(kOther));
    InsertArrangementRow(8006, 1003, "Second of Zion");
    Sql("PRAGMA foreign_keys = OFF");
    InsertArrangementRow(8007, 4242, "No song");
    Sql("PRAGMA foreign_keys = ON");
    SignIn(kOwner);
    struct Case
    {
        bool selectDefault;
        bool selectUser;
    };
    // The combination with both flags off is left out because Select would answer false.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}})
    {
        // "id title/name" of every arrangement, by id, and for each song how many of the
        // arrangements share its one summary.
        auto describe = [](ClsArrangementSimpleSet& set)
        {
            std::vector<std::string> rows;
            for (auto* node = set.First(); node != nullptr; node = set.Next(node))
            {
                const ClsArrangementSimple& arrangement = *node->value;
                int32_t sharing = 0;
                // Compares addresses, not contents, and counts the arrangement itself. Among the
                // defaults 8003 and 8006 both play song 1003, so each is listed with "x2"; two
                // equal but separate summaries would give "x1".
                for (auto* other = set.First(); other != nullptr; other = set.Next(other))
                    sharing += other->value->song.Raw() == arrangement.song.Raw() ? 1 : 0;
                rows.push_back(std::to_string(arrangement.id) + " " + std::to_string(arrangement.song->id) + " " +
                               arrangement.song->title.CStr() + "/" + arrangement.name.CStr() + " x" +
                               std::to_string(sharing));
            }
            // The order in which a set is walked is not part of the comparison. The rows begin
            // with ids of four digits, so sorting as text also sorts by id.
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        ClsArrangementSimpleSet withTexts;
        withTexts.selectDefault = c.selectDefault;
        withTexts.selectUser = c.selectUser;
        ASSERT_TRUE(withTexts.Select(ClsString()));
        ClsArrangementSimpleSet withoutTexts;
        withoutTexts.selectDefault = c.selectDefault;
        withoutTexts.selectUser = c.selectUser;
        withoutTexts.selectTexts = false;
        ASSERT_TRUE(withoutTexts.Select(ClsString()));
        EXPECT_EQ(describe(withoutTexts), describe(withTexts)) << c.selectDefault << c.selectUser;
        // Checked for one set only: the equal descriptions above already mean that the other
        // leaves 8007 out too.
        EXPECT_FALSE(withoutTexts.Contains(8007));
        EXPECT_EQ(withoutTexts.SongsWhere(), withTexts.SongsWhere());
    }
    ClsArrangementSimpleSet defaults;
    defaults.selectDefault = true;
    defaults.selectTexts = false;
    ASSERT_TRUE(defaults.Select(ClsString()));
    // Lookup gives the address of the stored pointer, or null for an id that is not in the set,
    // hence the two assertions before it is followed.
    ClsPointer<ClsArrangementSimple>* late = defaults.Lookup(8003);
    ClsPointer<ClsArrangementSimple>* second = defaults.Lookup(8006);
    ASSERT_NE(late, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ((*late)->song->title, "Zion");
    // One object is expected, not two with the same title. The title is filled in even though the
    // texts were not asked for.
    EXPECT_EQ((*late)->song.Raw(), (*second)->song.Raw());
}

TEST_F(ArrangementSimpleTest, VisitingWithSongTitlesGivesTheSameArrangementsAsTheListWithSongs)
{
    InsertSongRow(1002, "Abide");
    InsertSongRow(1003, "Zion");
    InsertArrangementRow(8002, 1002, "Evening", std::to_string(kOwner));
    InsertArrangementRow(8003, 1003, "Late", std::to_string(kOwner));
    InsertArrangementRow(8004, 1001, "Early", std::to_string(kOwner));
    InsertArrangementRow(8005, 1002, "Theirs", std::to_string(kOther));
    InsertArrangementRow(8006, 1003, "Default of Zion");
    SignIn(kOwner);
    struct Case
    {
        bool selectDefault;
        bool selectUser;
    };
    // The last case has no ownership flag: the list answers false and stays empty, and the visitor
    // must likewise answer false and call nothing.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}})
    {
        ClsArrangementSimpleList list;
        list.selectDefault = c.selectDefault;
        list.selectUser = c.selectUser;
        const bool listed = list.SelectWithSongs(ClsString(), ClsString(), ClsString("Songs.title, name"));
        // Taken from the list before the visit starts, so nothing the visit does to the same
        // object can alter what is expected.
        std::vector<std::string> expected;
        for (const ClsPointer<ClsArrangementSimple>& arrangement : list)
            expected.push_back(std::to_string(arrangement->id) + " " + arrangement->song->title.CStr() + "/" +
                               arrangement->name.CStr() + (arrangement->userOwned ? " own" : ""));
        std::vector<std::string> visited;
        // The callback turns each arrangement into text while the call is running, so no reference
        // is kept beyond it.
        EXPECT_EQ(list.VisitWithSongTitles(ClsString(), ClsString("Songs.title, name"),
                                           [&](const ClsArrangementSimple& arrangement, const ClsString& title)
                                           {
                                               visited.push_back(std::to_string(arrangement.id) + " " +
                                                                 title.CStr() + "/" + arrangement.name.CStr() +
                                                                 (arrangement.userOwned ? " own" : ""));
                                           }),
                  listed);
        // Compared without sorting: the visitor has to keep to the order asked for as well.
        EXPECT_EQ(visited, expected) << c.selectDefault << c.selectUser;
    }
    ClsArrangementSimpleList own;
    own.selectUser = true;
    std::vector<std::string> titles;
    own.VisitWithSongTitles(ClsString(), ClsString("Songs.title"),
                            [&](const ClsArrangementSimple&, const ClsString& title) { titles.push_back(title.CStr()); });
    // No list was selected beforehand; the visitor runs its own query from the flags. By title the
    // arrangements come as 8002, 8004, 8003, which is not the order of their ids.
    EXPECT_EQ(titles, (std::vector<std::string>{"Abide", "Morning Light", "Zion"}));
}

TEST_F(ArrangementSimpleTest, SummaryReadsTheRowsTheFullArrangementWrites)
{
    ClsArrangementSimpleSet set;
    set.selectDefault = true;
    ClsPointer<ClsArrangementSimple> simple;
    ASSERT_TRUE(set.SelectById(8001, simple));
    EXPECT_EQ(simple->song->title, "Morning Light");
    EXPECT_FALSE(simple->userOwned);

    ClsJson full = ArrangementJson();
    ClsArrangementSimple fromFull;
    // The full document still has its sections here; the short form reads past them.
    EXPECT_TRUE(fromFull.FromJson(full));
    EXPECT_FALSE(simple->Differs(fromFull));
    ClsJson json;
    ASSERT_TRUE(simple->ToJson(json));
    EXPECT_TRUE(json.GetMember(ClsString("sections")).IsNull());
    EXPECT_TRUE(json.GetMember(ClsString("idUser")).IsNull());
    // With the two members that only the full form has taken out, the documents must agree in
    // everything else.
    full.AsObject().RemoveKey(ClsString("sections"));
    full.AsObject().RemoveKey(ClsString("unusedSections"));
    EXPECT_EQ(json, full) << WriteJson(json);
}

TEST_F(ArrangementSimpleTest, RowOperationsTouchTheRowOnly)
{
    // Entries still refer to the default arrangement: its row cannot go alone.
    ClsArrangementSimpleSet set;
    set.selectDefault = true;
    ClsPointer<ClsArrangementSimple> shared;
    ASSERT_TRUE(set.SelectById(8001, shared));
    // The foreign key from the entries refuses this, so the short form can delete only
    // arrangements to which no row refers.
    EXPECT_FALSE(shared->Delete());
    EXPECT_EQ(Count("Arrangements"), 1);
    EXPECT_EQ(Count("ArrangementSections"), 5);
    // The refused delete must not leave a transaction open, or later writes would end up inside
    // it.
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);

    ClsArrangementSimple fresh;
    fresh.idSong = kSong;
    fresh.idUser = kOwner;
    fresh.name = "Bare";
    ASSERT_TRUE(fresh.Insert());
    // New ids carry the client's number in their upper 32 bits, so shifting right by 32 gives it
    // back: with client 3, the id 3 * 2^32 + 5 would give 3.
    EXPECT_EQ(fresh.id >> 32, kClient);
    // Not loaded with an owner: the owner is written as it stands.
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = " + std::to_string(fresh.id)), "7");

    ClsArrangementSimple same;
    // Going through JSON text gives a second object with the same values and nothing shared. The
    // lambda is called on the spot because ToJson fills an argument and does not return the
    // document.
    same.FromJson(ParseJson(WriteJson(
        [&]
        {
            ClsJson json;
            fresh.ToJson(json);
            return json;
        }())));
    StartTrace();
    EXPECT_TRUE(fresh.UpdateFrom(same));
    // Equal contents cost no statement at all, not even an empty transaction.
    EXPECT_TRUE(StopTrace().empty());
    same.name = "Renamed";
    StartTrace();
    EXPECT_TRUE(fresh.UpdateFrom(same));
    EXPECT_EQ(Writes(StopTrace()), 1);
    EXPECT_EQ(Scalar("SELECT name FROM Arrangements WHERE id = " + std::to_string(fresh.id)), "Renamed");

    ClsArrangementSimple unsaved;
    EXPECT_FALSE(unsaved.Update());
    // Works where the delete of 8001 was refused, since this arrangement has no entries that refer
    // to it.
    EXPECT_TRUE(fresh.Delete());
    EXPECT_EQ(Count("Arrangements"), 1);
}
