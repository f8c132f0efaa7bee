/*
 * Follows whole playlists, each with its items, through insert, load, update and delete. The
 * fixture stores the arrangements that items may name, and Made builds an unsaved playlist of a
 * song, a pause and a picture. Insert writes the playlist and its items together and numbers the
 * items; loading depends on the user given to SignIn, so tests sign in before they call Load.
 * Updating from a copy compares first, and the SQL trace shows which rows were written. The
 * remaining tests cover sequence numbers and an insert that fails halfway.
 */
#include "model/Playlist.h"
#include "model/Arrangement.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace FixtureSong;

namespace
{
// The arrangement named by the first item of Made; loading attaches it under the name "Morning
// Light".
constexpr int64_t kDefault = 8001;

// Provides three arrangements: the one read from JSON, 8100 for user 7 and 8200 for user 8. The
// last two let a test tell the user's own arrangement from someone else's.
class PlaylistTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        ClsArrangement arrangement;
        arrangement.FromJson(ArrangementJson());
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // arrangement.
        ASSERT_TRUE(arrangement.Insert());
        Sql("INSERT INTO Arrangements VALUES(8100, 1001, 7, 'Mine', '', 0, 0, 0, 0, 0)");
        Sql("INSERT INTO Arrangements VALUES(8200, 1001, 8, 'Theirs', '', 0, 0, 0, 0, 0)");
    }

    // With the defaults alone this is a pause, since it has no arrangement, background or colour.
    // The item does not name its playlist: Insert fills that in, but a test that appends an item
    // and calls Update sets it itself.
    static ClsPointer<ClsPlaylistItem> Item(int32_t sequence, int64_t idArrangement = 0,
                                            const char* background = "", int32_t colourFrom = 0,
                                            int32_t colourTo = 0)
    {
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
        item->sequence = sequence;
        item->idArrangement = idArrangement;
        item->background = background;
        item->colourFrom = colourFrom;
        item->colourTo = colourTo;
        return item;
    }

    // The owner's playlist as the playlist editor makes it: the default arrangement, a pause and
    // a picture, numbered loosely.
    static ClsPointer<ClsPlaylist> Made(const char* name = "Sunday")
    {
        ClsPointer<ClsPlaylist> playlist(new ClsPlaylist());
        playlist->idUser = kOwner;
        playlist->name = name;
        // The sequences 5, 5 and 9 hold a duplicate and a gap on purpose, so that the renumbering
        // by Insert shows.
        playlist->items.Append(Item(5, kDefault));
        playlist->items.Append(Item(5));
        // The negative colour checks that the sign survives both the database and JSON.
        playlist->items.Append(Item(9, 0, "Pictures/Lake.jpg", 0x33669900, -256));
        return playlist;
    }

    // Finds only playlists of the signed-in user, so SignIn has to come first. A fresh set is used
    // each time, and a failed lookup is reported with the id.
    static ClsPointer<ClsPlaylist> Load(int64_t id)
    {
        ClsPlaylistSet set;
        ClsPointer<ClsPlaylist> found;
        EXPECT_TRUE(set.SelectById(id, found)) << id;
        return found;
    }

    // Gives the numbers in list order, unsorted, so a test sees both the order and the values.
    static std::vector<int32_t> Sequences(const ClsPlaylist& playlist)
    {
        std::vector<int32_t> sequences;
        for (const ClsPointer<ClsPlaylistItem>& item : playlist.items)
            sequences.push_back(item->sequence);
        return sequences;
    }
};
} // namespace

TEST_F(PlaylistTest, PlaylistOfArrangementPauseAndPictureGoesThroughTheDatabaseAndJson)
{
    ClsPointer<ClsPlaylist> made = Made();
    ASSERT_TRUE(made->Insert()) << made->error.CStr();
    // The upper 32 bits of a new id carry the client's number; items follow the same rule.
    EXPECT_EQ(made->id >> 32, kClient);
    // Inserted items are numbered by their place and name their playlist.
    EXPECT_EQ(Sequences(*made), (std::vector<int32_t>{0, 1, 2}));
    for (const ClsPointer<ClsPlaylistItem>& item : made->items)
    {
        EXPECT_EQ(item->idPlaylist, made->id);
        EXPECT_EQ(item->id >> 32, kClient);
    }
    // The inner query fixes the order of the rows. group_concat skips NULL, so without ifnull the
    // pause and the picture would vanish from the text.
    EXPECT_EQ(Scalar("SELECT group_concat(ifnull(idArrangement, 'NULL')) FROM (SELECT idArrangement FROM "
                     "PlaylistItems ORDER BY sequence)"),
              "8001,NULL,NULL");

    SignIn(kOwner);
    ClsPointer<ClsPlaylist> loaded = Load(made->id);
    ASSERT_FALSE(loaded.IsEmpty());
    // Loading has attached an arrangement to the song item, and that does not count as a
    // difference.
    EXPECT_FALSE(loaded->Differs(*made));
    // Must stop the test on failure, because the lines below step through the list by Head, next
    // and Tail.
    ASSERT_EQ(loaded->items.Count(), 3);
    const ClsPlaylistItem& song = *loaded->items.Head()->value;
    const ClsPlaylistItem& pause = *loaded->items.Head()->next->value;
    const ClsPlaylistItem& picture = *loaded->items.Tail()->value;
    EXPECT_EQ(song.arrangement->name, "Morning Light");
    EXPECT_EQ(song.arrangement->song->title, "Morning Light");
    EXPECT_TRUE(pause.IsPause());
    EXPECT_TRUE(pause.arrangement.IsEmpty());
    EXPECT_TRUE(picture.IsPicture());
    EXPECT_EQ(picture.background, "Pictures/Lake.jpg");
    EXPECT_EQ(picture.colourFrom, 0x33669900);
    EXPECT_EQ(picture.colourTo, -256);

    ClsJson json;
    ASSERT_TRUE(loaded->ToJson(json));
    EXPECT_EQ(JsonToInt64(json.GetMember(ClsString("idUser"))), kOwner);
    const ClsJson& items = json.GetMember(ClsString("items"));
    ASSERT_EQ(items.Size(), 3u);
    // The second item is the pause, whose missing arrangement is sent as null.
    EXPECT_TRUE(items.GetElement(1).GetMember(ClsString("idArrangement")).IsNull());
    ClsPlaylist again;
    EXPECT_TRUE(again.FromJson(ParseJson(WriteJson(json))));
    EXPECT_FALSE(again.Differs(*loaded));
    // JSON carries only the arrangement's id, so an item read from it has no arrangement object,
    // unlike one loaded from the database.
    EXPECT_TRUE(again.items.Head()->value->arrangement.IsEmpty());
}

TEST_F(PlaylistTest, OnlyTheSignedInUsersPlaylistsAreLoaded)
{
    // Stored as Sunday before Evening, so the expected alphabetical order can only come from
    // sorting by name.
    ASSERT_TRUE(Made("Sunday")->Insert());
    ASSERT_TRUE(Made("Evening")->Insert());
    ClsPointer<ClsPlaylist> theirs = Made("Theirs");
    theirs->idUser = kOther;
    ASSERT_TRUE(theirs->Insert());

    struct Case
    {
        int64_t user;
        std::vector<std::string> names;
    };
    // With user 0 nobody's playlists are listed, and the calls still return true.
    const Case cases[] = {{0, {}}, {kOwner, {"Evening", "Sunday"}}, {kOther, {"Theirs"}}};
    for (const Case& c : cases)
    {
        SignIn(c.user);
        ClsPlaylistList list;
        EXPECT_TRUE(list.Select(ClsString(), ClsString("name")));
        std::vector<std::string> names;
        for (const ClsPointer<ClsPlaylist>& playlist : list)
        {
            names.push_back(playlist->name.CStr());
            EXPECT_EQ(playlist->items.Count(), 3);
        }
        EXPECT_EQ(names, c.names) << c.user;
        ClsPlaylistSet set;
        EXPECT_TRUE(set.Select(ClsString()));
        // The set, the list and the row visitor must agree on the same playlists for each user.
        EXPECT_EQ(set.Count(), c.names.size()) << c.user;
        // The rows alone, for lists of names: the same playlists in the same order, no items.
        std::vector<std::string> visited;
        EXPECT_TRUE(ClsPlaylistList::VisitRows(ClsString("name"),
                                               [&](const ClsPlaylist& playlist)
                                               {
                                                   visited.push_back(playlist.name.CStr());
                                                   EXPECT_NE(playlist.id, 0);
                                                   EXPECT_EQ(playlist.idUser, c.user);
                                                   EXPECT_TRUE(playlist.items.IsEmpty());
                                               }));
        EXPECT_EQ(visited, c.names) << c.user;
    }

    // The caller's condition narrows the user's own.
    SignIn(kOwner);
    ClsPlaylistList evening;
    evening.Select(ClsString("name = 'Evening'"), ClsString());
    ASSERT_EQ(evening.Count(), 1);
    EXPECT_EQ(evening.Head()->value->name, "Evening");
}

TEST_F(PlaylistTest, ItemsCarryTheArrangementsTheUserMayPlay)
{
    ClsPointer<ClsPlaylist> playlist = Made();
    // The given sequences 3 and 4 do not matter here: Insert numbers by place, so these become the
    // fourth and fifth items.
    playlist->items.Append(Item(3, 8100));
    playlist->items.Append(Item(4, 8200)); // another user's, as a stale copy might hold
    ASSERT_TRUE(playlist->Insert());
    SignIn(kOwner);
    ClsPointer<ClsPlaylist> loaded = Load(playlist->id);
    std::vector<std::string> attached;
    for (const ClsPointer<ClsPlaylistItem>& item : loaded->items)
        attached.push_back(item->arrangement.IsEmpty() ? "-" : item->arrangement->name.CStr());
    // The dashes are the pause, the picture and the item naming 8200. That last item stays in the
    // playlist; it just has no arrangement attached.
    EXPECT_EQ(attached, (std::vector<std::string>{"Morning Light", "-", "-", "Mine", "-"}));
}

TEST_F(PlaylistTest, UpdateKeepsTheItemsAsTheyStand)
{
    ClsPointer<ClsPlaylist> made = Made();
    ASSERT_TRUE(made->Insert());
    SignIn(kOwner);
    ClsPointer<ClsPlaylist> edited = Load(made->id);
    // Read before the removal, since afterwards the item can no longer be reached through the
    // list.
    const int64_t removed = edited->items.Head()->next->value->id;
    edited->items.Remove(edited->items.Head()->next);
    edited->name = "Sunday morning";
    ClsPointer<ClsPlaylistItem> added = Item(7);
    // Needed because the item is added after Insert and is saved by Update.
    added->idPlaylist = edited->id;
    edited->items.Append(added);
    ASSERT_TRUE(edited->Update());
    EXPECT_EQ(Count("PlaylistItems WHERE id = " + std::to_string(removed)), 0);
    ClsPointer<ClsPlaylist> stored = Load(made->id);
    EXPECT_EQ(stored->name, "Sunday morning");
    // Update does not renumber: the middle item is gone, 0 and 2 keep their numbers and the new
    // item keeps its 7.
    EXPECT_EQ(Sequences(*stored), (std::vector<int32_t>{0, 2, 7}));
    EXPECT_FALSE(stored->Differs(*edited));

    ClsPlaylist unsaved;
    // Without a stored row both ways of updating report failure.
    EXPECT_FALSE(unsaved.Update());
    EXPECT_FALSE(unsaved.UpdateRow());
}

TEST_F(PlaylistTest, UpdateFromWritesOnlyWhatDiffers)
{
    ClsPointer<ClsPlaylist> made = Made();
    ASSERT_TRUE(made->Insert());
    SignIn(kOwner);
    ClsPointer<ClsPlaylist> stored = Load(made->id);
    // This JSON is the starting point for every copy below; each step changes it a little and
    // reads a new playlist from it.
    ClsJson json;
    stored->ToJson(json);

    ClsPlaylist same;
    same.FromJson(json);
    StartTrace();
    EXPECT_TRUE(stored->UpdateFrom(same));
    EXPECT_TRUE(StopTrace().empty());

    // Element 2 is the picture, and its colourTo goes from -256 to 1. Nothing else changes.
    json.GetOrAddMember(ClsString("items"))
        .GetOrAddElement(2)
        .GetOrAddMember(ClsString("colourTo"))
        .SetInteger(1);
    ClsPlaylist changed;
    changed.FromJson(json);
    StartTrace();
    ASSERT_TRUE(stored->UpdateFrom(changed));
    // One changed item also writes the playlist's own row, although its name and user are the
    // same. The two equal items are left alone.
    EXPECT_EQ(
        WritesOf(StopTrace()),
        (std::vector<std::string>{"UPDATE Playlists SET idUser = ?, name = ? WHERE id = ?",
                                  "UPDATE PlaylistItems SET idPlaylist = ?, sequence = ?, idArrangement = ?, "
                                  "background = ?, colourFrom = ?, colourTo = ? WHERE id = ?"}));
    EXPECT_EQ(Scalar("SELECT colourTo FROM PlaylistItems WHERE sequence = 2"), "1");

    // A copy without its items list says nothing about them: they stay. An empty list empties.
    ClsJson bare = json;
    // Removed from a copy of the JSON, so the member is absent altogether, which is not the same
    // as an empty array.
    bare.AsObject().RemoveKey(ClsString("items"));
    bare.SetMember(ClsString("name"), ClsJson("Evening"));
    ClsPlaylist renamed;
    renamed.FromJson(bare);
    ASSERT_TRUE(stored->UpdateFrom(renamed));
    EXPECT_EQ(Scalar("SELECT name FROM Playlists"), "Evening");
    EXPECT_EQ(Count("PlaylistItems"), 3);
    ClsJson emptied;
    renamed.ToJson(emptied);
    EXPECT_EQ(emptied.GetMembers()->Lookup(ClsString("items")), nullptr); // not sent on as empty
    emptied.SetMember(ClsString("items"), ParseJson("[]"));
    ClsPlaylist none;
    none.FromJson(emptied);
    // The array is present but empty this time, so all three items are deleted.
    ASSERT_TRUE(Load(made->id)->UpdateFrom(none));
    EXPECT_EQ(Count("PlaylistItems"), 0);
}

TEST_F(PlaylistTest, DeleteTakesTheItemsFirst)
{
    ClsPointer<ClsPlaylist> made = Made();
    ASSERT_TRUE(made->Insert());
    // A second playlist with three items of its own shows that the deletion is limited to the
    // first.
    ClsPointer<ClsPlaylist> kept = Made("Kept");
    ASSERT_TRUE(kept->Insert());
    StartTrace();
    ASSERT_TRUE(made->Delete());
    std::vector<std::string> writes = WritesOf(StopTrace());
    // One statement removes all the items and a second the playlist. The items go first because
    // they name the playlist.
    ASSERT_EQ(writes.size(), 2u);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the id open.
    EXPECT_EQ(writes[0].rfind("DELETE FROM PlaylistItems WHERE idPlaylist = ", 0), 0u) << writes[0];
    EXPECT_EQ(writes[1].rfind("DELETE FROM Playlists WHERE id = ", 0), 0u) << writes[1];
    EXPECT_EQ(Count("Playlists"), 1);
    EXPECT_EQ(Count("PlaylistItems"), 3);
}

TEST_F(PlaylistTest, TheNextSequenceComesAfterTheHighestWhateverTheGaps)
{
    struct Case
    {
        std::vector<int32_t> sequences;
        int32_t next;
    };
    // The result is the highest sequence plus one, wherever that item stands: 7 before 1 gives 8.
    // It is never below 0, so -4 gives 0 and not -3. At the largest int32_t the value stays put,
    // because adding one would overflow.
    const Case cases[] = {
        {{}, 0},
        {{0, 1, 2}, 3},
        // What an arrangement's deletion leaves: the count (2) would sort before the last item.
        {{2, 3}, 4},
        {{5, 5, 9}, 10},
        {{7, 1}, 8},
        {{-4}, 0},
        {{std::numeric_limits<int32_t>::max()}, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases)
    {
        ClsPlaylist playlist;
        for (int32_t sequence : c.sequences)
            playlist.items.Append(Item(sequence));
        EXPECT_EQ(playlist.NextSequence(), c.next) << testing::PrintToString(c.sequences);
    }
}

TEST_F(PlaylistTest, FailedInsertStoresNothing)
{
    ClsPointer<ClsPlaylist> broken = Made();
    // The fourth item is the one that fails, so the playlist and the three good items before it
    // must not remain either.
    broken->items.Append(Item(3, 9999)); // no such arrangement
    EXPECT_FALSE(broken->Insert());
    EXPECT_EQ(Count("Playlists"), 0);
    EXPECT_EQ(Count("PlaylistItems"), 0);
    // The failed insert must also close its transaction; one left open would take in whatever is
    // written next.
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);

    ClsPlaylist fromJson;
    // A missing items member is no error and leaves the list empty.
    EXPECT_TRUE(fromJson.FromJson(ParseJson(R"({"id": 5, "idUser": 7, "name": "No items"})")));
    EXPECT_TRUE(fromJson.items.IsEmpty());
    EXPECT_EQ(fromJson.name, "No items");
}
