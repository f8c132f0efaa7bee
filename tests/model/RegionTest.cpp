/*
 * Checks how regions are stored, read from JSON and compared, singly and as sets. A ClsRegionSet
 * is keyed by id, which decides most results here: a repeated id keeps the later region, and the
 * order of the JSON does not matter. The fixture puts in a song and two states first, so that each
 * stored region has a state to name.
 */
#include "model/Region.h"
#include "core/Json.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

namespace
{
class RegionTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        InsertSongRow(1);
        Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'Verse', 30.0)");
        Sql("INSERT INTO States(id, idSong, name, duration) VALUES(12, 1, 'Chorus', 30.0)");
    }

    static ClsJson Parse(const char* text)
    {
        ClsJson json;
        ClsString error;
        EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text), json, error)) << error.CStr();
        return json;
    }
};
} // namespace

TEST_F(RegionTest, StoresAndSelectsEveryColumn)
{
    EXPECT_EQ(ClsRegion::Table().InsertSql(),
              "INSERT INTO Regions(id, idState, type, filename, offset) VALUES(?, ?, ?, ?, ?)");
    EXPECT_EQ(ClsRegion::Table().UpdateSql(),
              "UPDATE Regions SET idState = ?, type = ?, filename = ?, offset = ? WHERE id = ?");
    ClsRegion region;
    // The constructor chooses this type, so the second region below is stored with it without
    // setting one.
    EXPECT_EQ(region.type, ClsRegion::kMain);
    region.idState = 11;
    region.type = ClsRegion::kVocal;
    region.filename = "verse_vocal.ogg";
    region.offset = 0.75;
    ASSERT_TRUE(region.Insert());
    ClsRegion other;
    other.idState = 12;
    other.filename = "chorus_main.ogg";
    ASSERT_TRUE(other.Insert());

    ClsRegionSet all;
    ASSERT_TRUE(all.Select(ClsString()));
    ASSERT_EQ(all.Count(), 2u);
    // Lookup gives a pointer to the ClsPointer held by the set, hence the two dereferences.
    const ClsRegion& loaded = **all.Lookup(region.id);
    EXPECT_FALSE(loaded.Differs(region));
    EXPECT_EQ(loaded.offset, 0.75);
    // The plain number behind kVocal is what the column holds, so changing it would give stored
    // rows another meaning.
    EXPECT_EQ(loaded.type, 3);

    ClsRegion unsaved;
    StartTrace();
    // Refused before any SQL is run, as the empty trace shows.
    EXPECT_FALSE(unsaved.Update());
    EXPECT_TRUE(StopTrace().empty());
}

TEST_F(RegionTest, JsonArraysKeepTheLastOfOneId)
{
    ClsRegionSet set;
    // Four elements become two entries. Both regions with id 5 share one key, and the two without
    // an id read as 0 and share another; in each pair the later one stays.
    ASSERT_TRUE(set.FromJson(Parse(R"([{"id": 5, "filename": "a.ogg", "type": 1},
                                       {"id": 5, "filename": "b.ogg", "type": 2},
                                       {"filename": "c.ogg"}, {"filename": "d.ogg", "offset": 1.5}])")));
    ASSERT_EQ(set.Count(), 2u);
    EXPECT_EQ((*set.Lookup(5))->filename, "b.ogg");
    EXPECT_EQ((*set.Lookup(0))->filename, "d.ogg");
    // A region without "type" reads 0, not the constructor's 1.
    EXPECT_EQ((*set.Lookup(0))->type, 0);

    ClsRegionSet back;
    back.FromJson(set.ToJson());
    EXPECT_FALSE(back.Differs(set));
    // An object in place of the array returns true but leaves the set empty.
    EXPECT_TRUE(set.FromJson(Parse(R"({"id": 5})")));
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(RegionTest, SetsDifferByCountIdAndColumn)
{
    ClsRegionSet a;
    ClsRegionSet b;
    EXPECT_FALSE(a.Differs(b));
    a.FromJson(Parse(R"([{"id": 1, "filename": "Main.ogg"}, {"id": 2, "filename": "vocal.ogg"}])"));
    // Only the capital letter in the first filename differs, so names are compared with regard to
    // case.
    b.FromJson(Parse(R"([{"id": 1, "filename": "main.ogg"}, {"id": 2, "filename": "vocal.ogg"}])"));
    EXPECT_TRUE(a.Differs(b));
    // Same count and same filenames; only the id 3 in place of 2 tells them apart.
    b.FromJson(Parse(R"([{"id": 1, "filename": "Main.ogg"}, {"id": 3, "filename": "vocal.ogg"}])"));
    EXPECT_TRUE(a.Differs(b));
    b.FromJson(Parse(R"([{"id": 1, "filename": "Main.ogg"}])"));
    EXPECT_TRUE(a.Differs(b));
    b.FromJson(Parse(R"([{"id": 2, "filename": "vocal.ogg"}, {"id": 1, "filename": "Main.ogg"}])"));
    EXPECT_FALSE(a.Differs(b));
}
