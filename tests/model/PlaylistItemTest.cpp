/*
 * Covers a playlist item alone and in a list: how its columns decide what kind it is, and how it
 * is read, written, copied and updated. The first tests work purely in memory and need no fixture.
 * The later ones use a database holding an arrangement and a playlist for the items to name.
 * Throughout, the attached arrangement object is kept apart from the stored columns: comparing,
 * copying and updating go by the columns.
 */
#include "model/PlaylistItem.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <string>

TEST(PlaylistItemKindTest, ColumnsAloneTellArrangementPictureAndPause)
{
    struct Case
    {
        int64_t idArrangement;
        const char* background;
        int32_t colourFrom;
        int32_t colourTo;
        bool pause;
        bool picture;
    };
    // An arrangement id outweighs everything else: 8001 with a background and colours is neither
    // pause nor picture. Without one, a background or a single non-zero colour is enough for a
    // picture, as in the second case where only colourTo is 1. A pause has none of them.
    const Case cases[] = {
        {0, "", 0, 0, true, false},          {0, "", 0, 1, false, true},
        {0, "", 0x11223300, 0, false, true}, {0, "Pictures/Lake.jpg", 0, 0, false, true},
        {8001, "", 0, 0, false, false},      {8001, "Pictures/Lake.jpg", 5, 5, false, false},
    };
    for (const Case& c : cases)
    {
        ClsPlaylistItem item;
        item.idArrangement = c.idArrangement;
        item.background = c.background;
        item.colourFrom = c.colourFrom;
        item.colourTo = c.colourTo;
        EXPECT_EQ(item.IsPause(), c.pause) << c.idArrangement << " '" << c.background << "' " << c.colourTo;
        EXPECT_EQ(item.IsPicture(), c.picture)
            << c.idArrangement << " '" << c.background << "' " << c.colourTo;
    }
}

TEST(PlaylistItemJsonTest, ItemsAndListsReadAndWriteTheirJson)
{
    ClsPlaylistItem pause;
    pause.id = 3;
    pause.idPlaylist = 2;
    pause.sequence = 1;
    ClsJson json;
    ASSERT_TRUE(pause.ToJson(json));
    // In memory 0 means no arrangement; JSON says null, and reading that null gives 0 again.
    EXPECT_TRUE(json.GetMember(ClsString("idArrangement")).IsNull());
    EXPECT_EQ(json.GetMember(ClsString("background")), ClsJson(""));
    ClsPlaylistItem read;
    EXPECT_TRUE(read.FromJson(json));
    EXPECT_EQ(read.idArrangement, 0);
    EXPECT_FALSE(read.Differs(pause));

    ClsPlaylistItemList list;
    // The second item names only colourTo, so its missing arrangement reads as 0 and the colour 7
    // makes it a picture.
    EXPECT_TRUE(list.FromJson(ParseJson(R"([{"id": 1, "idArrangement": 8001}, {"id": 2, "colourTo": 7}])")));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Head()->value->idArrangement, 8001);
    EXPECT_TRUE(list.Tail()->value->IsPicture());
    ClsJson array;
    ASSERT_TRUE(list.ToJson(array));
    EXPECT_EQ(array.Size(), 2u);
    EXPECT_EQ(JsonToInt(array.GetElement(1).GetMember(ClsString("colourTo"))), 7);

    // Anything but an array gives no items.
    EXPECT_TRUE(list.FromJson(ParseJson(R"({"id": 1})")));
    EXPECT_TRUE(list.IsEmpty());
    ClsJson empty;
    ASSERT_TRUE(list.ToJson(empty));
    // An empty list is written as an array of no elements, not as null.
    EXPECT_EQ(empty.GetType(), ClsJson::kArray);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(PlaylistItemCopyTest, CopiesTakeTheColumnsButNotTheArrangement)
{
    ClsPlaylistItem item;
    item.id = 4;
    item.idPlaylist = 2;
    item.sequence = 3;
    item.idArrangement = 8001;
    item.background = "x";
    item.colourFrom = 1;
    item.colourTo = 2;
    item.arrangement = ClsPointer<ClsArrangementSimple>(new ClsArrangementSimple());
    ClsPlaylistItem copy(item);
    // The original has an arrangement attached and the copy has none, yet they do not differ,
    // since only the columns are compared.
    EXPECT_FALSE(copy.Differs(item));
    EXPECT_TRUE(copy.arrangement.IsEmpty());
    ClsPlaylistItem assigned;
    // Attached beforehand so that the assignment has something to clear; merely leaving the
    // pointer alone would fail the check below.
    assigned.arrangement = item.arrangement;
    assigned = item;
    EXPECT_FALSE(assigned.Differs(item));
    EXPECT_TRUE(assigned.arrangement.IsEmpty());
}

namespace
{
class PlaylistItemTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        // The items below name arrangement 8001 and playlist 2, so both rows must exist before any
        // item is inserted.
        Sql("INSERT INTO Arrangements VALUES(8001, 1001, NULL, 'Default', '', 0, 0, 0, 0, 0)");
        Sql("INSERT INTO Playlists VALUES(2, 7, 'List')");
    }
};
} // namespace

TEST_F(PlaylistItemTest, NoArrangementIsStoredAsNullAndReadBackQuietly)
{
    ClsPlaylistItem pause;
    pause.idPlaylist = 2;
    ASSERT_TRUE(pause.Insert());
    // ifnull is needed because one NULL would make the joined text NULL. The expected "NULL//0" is
    // no arrangement, an empty background and colour 0.
    EXPECT_EQ(Scalar("SELECT ifnull(idArrangement, 'NULL') || '/' || background || '/' || colourFrom FROM "
                     "PlaylistItems"),
              "NULL//0");
    ClsPlaylistItemList list;
    ASSERT_TRUE(list.Select(ClsString("idPlaylist = 2"), ClsString("sequence")));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Head()->value->idArrangement, 0);
    EXPECT_TRUE(list.Head()->value->IsPause());
    // A null arrangement is an ordinary value, so reading it must not log an error.
    EXPECT_EQ(LogText().find("Error"), std::string::npos) << LogText();
}

TEST_F(PlaylistItemTest, UpdateFromIgnoresTheAttachedArrangement)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
    item->idPlaylist = 2;
    item->idArrangement = 8001;
    ASSERT_TRUE(item->Insert());
    ClsPlaylistItem other(*item);
    // From here the two items differ in the attached object only, which must not cause a write.
    other.arrangement = ClsPointer<ClsArrangementSimple>(new ClsArrangementSimple());
    StartTrace();
    EXPECT_TRUE(item->UpdateFrom(other));
    EXPECT_TRUE(StopTrace().empty());

    // Now a column differs as well, and the same call has to write the row.
    other.sequence = 4;
    EXPECT_TRUE(item->UpdateFrom(other));
    EXPECT_EQ(Scalar("SELECT sequence FROM PlaylistItems"), "4");

    ClsPlaylistItem unsaved;
    EXPECT_FALSE(unsaved.Update());
    ASSERT_TRUE(item->Delete());
    EXPECT_EQ(Count("PlaylistItems"), 0);
}

TEST_F(PlaylistItemTest, ListCopiesShareTheirItems)
{
    ClsPlaylistItemList items;
    for (int32_t i = 0; i < 10; ++i)
        items.Append(ClsPointer<ClsPlaylistItem>(new ClsPlaylistItem()));
    items.error = "Not Found";
    ClsPlaylistItemList copy;
    copy.Assign(items);
    EXPECT_EQ(copy.Count(), 10);
    // The pointers are equal, so a change made through one list shows in the other. The error text
    // goes along with the items.
    EXPECT_EQ(copy.Head()->value, items.Head()->value);
    EXPECT_EQ(copy.error, "Not Found");
    // Copying these ten items leaves a warning in the log.
    EXPECT_NE(LogText().find("Warning list copy\n"), std::string::npos);
}
