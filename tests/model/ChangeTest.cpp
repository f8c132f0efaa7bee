#include "model/Change.h"
#include "data/Settings.h"
#include "model/ChangeList.h"
#include "support/ChangeFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ChangeTest : public ChangeLogTest
{
protected:
    // A change as an editor prepares it for the object.
    static ClsChange ChangeOf(int32_t idTable, int64_t idObject, int32_t kind = kChangeUpdate)
    {
        ClsChange change;
        change.idTable = idTable;
        change.idObject = idObject;
        change.idUser = kOwner;
        change.change = kind;
        return change;
    }

    // The stored change of the id, read back from the table.
    static ClsPointer<ClsChange> Stored(int64_t id)
    {
        ClsChangeList list;
        ClsString where;
        where.Format("id = %lld", static_cast<long long>(id));
        list.SelectRows(where, ClsString());
        EXPECT_EQ(list.Count(), 1) << id;
        return list.IsEmpty() ? ClsPointer<ClsChange>(new ClsChange()) : list.Head()->value;
    }

    // The web service has received every change stored so far, and the exchange is over.
    void Acknowledge(const char* uploaded)
    {
        Sql(std::string("UPDATE Changes SET uploaded = '") + uploaded + "' WHERE uploaded IS NULL");
        ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc(uploaded)));
    }

    std::string Column(const char* column, int64_t id)
    {
        return Scalar(std::string("SELECT ifnull(") + column +
                      ", 'NULL') FROM Changes WHERE id = " + std::to_string(id));
    }
};
} // namespace

TEST_F(ChangeTest, ChangesWithoutOwnerAreNotLoggedAndChangesWithoutObjectFail)
{
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());

    ClsChange unowned = ChangeOf(kChangeTablePlays, play->id, kChangeInsert);
    unowned.idUser = 0;
    EXPECT_TRUE(unowned.Record(*play));
    EXPECT_EQ(unowned.id, 0);

    ClsChange noObject = ChangeOf(kChangeTablePlays, 0);
    EXPECT_FALSE(noObject.Record(*play));
    ClsChange noTable = ChangeOf(0, play->id);
    EXPECT_FALSE(noTable.Record(*play));
    EXPECT_EQ(Count("Changes"), 0);
}

TEST_F(ChangeTest, SavesBetweenTwoExchangesShareOneRow)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsChange change = ChangeOf(kChangeTablePlaylists, playlist->id, kChangeInsert);
    ASSERT_TRUE(change.Record(*playlist)) << change.error.CStr();
    EXPECT_EQ(change.id >> 32, kClient);
    const std::string id = std::to_string(change.id);
    const std::string object = std::to_string(playlist->id) + "|";
    EXPECT_EQ(ChangeRows(), id + "|4|" + object + "7|2024-03-10 10:00:00|1|NULL");
    ClsJson json;
    ASSERT_TRUE(playlist->ToJson(json));
    EXPECT_TRUE(SameStoredJson(Stored(change.id)->object, json));

    // Saved again unchanged: nothing is written, not even the time.
    SetClock("2024-03-10 10:01:00");
    StartTrace();
    EXPECT_TRUE(change.Record(*playlist));
    EXPECT_EQ(Writes(StopTrace()), 0);

    // Renamed: the same row, moved forward, with the new name.
    SetClock("2024-03-10 10:02:00");
    playlist->name = "Sunday morning";
    ASSERT_TRUE(playlist->Update());
    ASSERT_TRUE(change.Record(*playlist));
    EXPECT_EQ(ChangeRows(), id + "|4|" + object + "7|2024-03-10 10:02:00|1|NULL");
    EXPECT_EQ(JsonToString(Stored(change.id)->object.GetMember(ClsString("name"))), "Sunday morning");

    // Saved again within the same second: still one row, dated by the clock, under the next id
    // (which orders it after the save before it, and tells it from a copy on its way to the web
    // service).
    playlist->name = "Sunday, early";
    ASSERT_TRUE(playlist->Update());
    const int64_t before = change.id;
    ASSERT_TRUE(change.Record(*playlist));
    EXPECT_GT(change.id, before);
    EXPECT_EQ(ChangeRows(), std::to_string(change.id) + "|4|" + object + "7|2024-03-10 10:02:00|1|NULL");

    // The clock set back: never dated before the saves already made.
    SetClock("2024-03-10 09:00:00");
    playlist->name = "Sunday, late";
    ASSERT_TRUE(playlist->Update());
    ClsChange other = ChangeOf(kChangeTablePlaylists, playlist->id);
    ASSERT_TRUE(other.Record(*playlist));
    EXPECT_GT(other.id, change.id);
    EXPECT_EQ(Column("datetime", other.id), "2024-03-10 10:02:00");
}

// A store and the change that carries it commit together: when the change cannot be written,
// the store is undone and the change left as it was; when the store fails, nothing is logged.
TEST_F(ChangeTest, AStoreAndItsChangeCommitTogetherOrNotAtAll)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsChange change = ChangeOf(kChangeTablePlaylists, playlist->id, kChangeInsert);
    ASSERT_TRUE(ClsChange::Commit(&change, *playlist, [] { return true; }));
    const int64_t first = change.id;

    Sql("CREATE TRIGGER Refuse BEFORE UPDATE ON Changes BEGIN SELECT RAISE(ABORT, 'refused'); END");
    SetClock("2024-03-10 10:05:00");
    playlist->name = "Evening";
    EXPECT_FALSE(ClsChange::Commit(&change, *playlist, [&] { return playlist->UpdateRow(); }));
    EXPECT_EQ(Scalar("SELECT name FROM Playlists WHERE id = " + std::to_string(playlist->id)), "Sunday");
    EXPECT_EQ(change.id, first);
    EXPECT_EQ(JsonToString(change.object.GetMember(ClsString("name"))), "Sunday");
    EXPECT_FALSE(change.error.IsEmpty());

    // Once it can be written, the same edit is stored and logged (not taken for written already).
    Sql("DROP TRIGGER Refuse");
    ASSERT_TRUE(ClsChange::Commit(&change, *playlist, [&] { return playlist->UpdateRow(); }));
    EXPECT_EQ(Scalar("SELECT name FROM Playlists WHERE id = " + std::to_string(playlist->id)), "Evening");
    EXPECT_EQ(JsonToString(Stored(change.id)->object.GetMember(ClsString("name"))), "Evening");

    // A deletion that fails leaves the row as it was and the change as it was handed in.
    const std::string rows = ChangeRows();
    const int64_t id = change.id;
    change.change = kChangeDelete;
    EXPECT_FALSE(ClsChange::Commit(&change, *playlist, [] { return false; }));
    EXPECT_EQ(change.id, id);
    EXPECT_EQ(change.change, kChangeDelete);
    EXPECT_EQ(ChangeRows(), rows);
}

// The JSON read back from the column differs in form from the one the object builds (a whole
// double comes back as an integer, an empty array as null): neither makes an unchanged object
// look changed.
TEST_F(ChangeTest, AnUnchangedObjectIsSeenAsUnchangedAfterTheColumnRoundTrip)
{
    ClsPointer<ClsPlay> play = NewPlay(240.0);
    ASSERT_TRUE(play->Insert());
    ClsPointer<ClsPlaylist> empty(new ClsPlaylist());
    empty->idUser = kOwner;
    empty->name = "Nothing yet";
    ASSERT_TRUE(empty->Insert());

    for (ClsDataObjectBase* object :
         {static_cast<ClsDataObjectBase*>(play.Get()), static_cast<ClsDataObjectBase*>(empty.Get())})
    {
        int32_t table = object == play.Get() ? kChangeTablePlays : kChangeTablePlaylists;
        ClsChange first = ChangeOf(table, object->id, kChangeInsert);
        ASSERT_TRUE(first.Record(*object));
        ClsPointer<ClsChange> reread = Stored(first.id);
        StartTrace();
        SetClock("2024-03-10 10:05:00");
        EXPECT_TRUE(reread->Record(*object));
        EXPECT_EQ(Writes(StopTrace()), 0) << table;
        SetClock("2024-03-10 10:00:00");
    }
}

TEST_F(ChangeTest, ASaveAfterTheRowReachedTheWebServiceStartsANewRow)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsChange change = ChangeOf(kChangeTablePlaylists, playlist->id, kChangeInsert);
    ASSERT_TRUE(change.Record(*playlist));
    const int64_t first = change.id;

    // The exchange acknowledged the row in the table; the editor's change still has no
    // uploaded time.
    Acknowledge("2024-03-10 10:00:30");
    SetClock("2024-03-10 10:02:00");
    playlist->name = "Evening";
    ASSERT_TRUE(playlist->Update());
    ASSERT_TRUE(change.Record(*playlist));
    EXPECT_NE(change.id, first);
    EXPECT_EQ(change.id >> 32, kClient);
    EXPECT_EQ(Column("uploaded", first), "2024-03-10 10:00:30");
    EXPECT_EQ(JsonToString(Stored(first)->object.GetMember(ClsString("name"))), "Sunday");
    EXPECT_EQ(Column("uploaded", change.id), "NULL");
    EXPECT_EQ(Column("datetime", change.id), "2024-03-10 10:02:00");

    // Acknowledged by an exchange whose mark could not be stored: the web service has the id
    // all the same, so the next save still takes a new row.
    Sql("UPDATE Changes SET uploaded = '2024-03-10 10:03:00' WHERE uploaded IS NULL");
    const int64_t second = change.id;
    playlist->name = "Night";
    ASSERT_TRUE(change.Record(*playlist));
    EXPECT_NE(change.id, second);
    EXPECT_EQ(Count("Changes"), 3);
}

TEST_F(ChangeTest, ASaveAfterTheRowWasConsolidatedAwayIsWrittenAgain)
{
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange change = ChangeOf(kChangeTablePlays, play->id, kChangeInsert);
    ASSERT_TRUE(change.Record(*play));
    Sql("DELETE FROM Changes");
    play->length = 300.0;
    ASSERT_TRUE(change.Record(*play));
    EXPECT_EQ(Count("Changes"), 1);
    EXPECT_EQ(JsonToDouble(Stored(change.id)->object.GetMember(ClsString("length"))), 300.0);
}

TEST_F(ChangeTest, DeletionsKeepTheLastObjectJson)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsChange change = ChangeOf(kChangeTablePlaylists, playlist->id, kChangeUpdate);
    ASSERT_TRUE(change.Record(*playlist));
    ASSERT_TRUE(playlist->Delete());
    change.change = kChangeDelete;
    ASSERT_TRUE(change.Record(*playlist));
    EXPECT_EQ(Column("change", change.id), "-1");
    EXPECT_EQ(JsonToString(Stored(change.id)->object.GetMember(ClsString("name"))), "Sunday");

    // A change made only for the deletion holds no object: the column keeps the text "null".
    ClsChange only = ChangeOf(kChangeTablePlaylists, 77, kChangeDelete);
    ASSERT_TRUE(only.Record(*playlist));
    EXPECT_EQ(Column("object", only.id), "null");
    EXPECT_TRUE(Stored(only.id)->object.IsNull());
}

TEST_F(ChangeTest, AFailedWriteLeavesTheChangeAsItWas)
{
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange change = ChangeOf(kChangeTablePlays, play->id, kChangeInsert);
    Sql("CREATE TRIGGER Refuse BEFORE INSERT ON Changes BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(change.Record(*play));
    EXPECT_EQ(change.id, 0);
    EXPECT_TRUE(change.object.IsNull());
    EXPECT_TRUE(change.datetime.IsEmpty());

    // The same save once more is written, not taken for one already stored.
    Sql("DROP TRIGGER Refuse");
    ASSERT_TRUE(change.Record(*play));
    EXPECT_EQ(Count("Changes"), 1);

    Sql("CREATE TRIGGER Refuse BEFORE UPDATE ON Changes BEGIN SELECT RAISE(ABORT, 'refused'); END");
    SetClock("2024-03-10 10:04:00");
    play->length = 10.0;
    EXPECT_FALSE(change.Record(*play));
    EXPECT_EQ(change.datetime, Utc("2024-03-10 10:00:00"));
    Sql("DROP TRIGGER Refuse");
    ASSERT_TRUE(change.Record(*play));
    EXPECT_EQ(JsonToDouble(Stored(change.id)->object.GetMember(ClsString("length"))), 10.0);
}

// The cutoff drops the expired changes that other devices sent; an edit made here is this
// device's only copy of it, so it is written even when the clock puts it before the cutoff.
TEST_F(ChangeTest, TheCutoffDropsReceivedChangesButNeverAnEditMadeHere)
{
    ASSERT_TRUE(
        ClsSettings::Instance()->SetString(ClsString("changeCutoff"), ClsString("2024-03-11 00:00:00")));
    ClsChange received = ChangeOf(kChangeTablePlays, 99);
    received.datetime = Utc("2024-03-10 23:59:59");
    received.uploaded = Utc("2024-03-11 08:00:00");
    EXPECT_TRUE(received.Insert());
    EXPECT_EQ(received.id, 0);
    EXPECT_EQ(Count("Changes"), 0);

    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange edit = ChangeOf(kChangeTablePlays, play->id, kChangeInsert);
    ASSERT_TRUE(edit.Record(*play));
    play->length = 1.5;
    ASSERT_TRUE(edit.Record(*play));
    EXPECT_EQ(Count("Changes"), 1);
    EXPECT_EQ(JsonToDouble(Stored(edit.id)->object.GetMember(ClsString("length"))), 1.5);

    // Dated on or after the cutoff, a received change is kept under its own id.
    received.id = (int64_t{9} << 32) + 1;
    received.datetime = Utc("2024-03-11 00:00:00");
    EXPECT_TRUE(received.Insert());
    EXPECT_EQ(received.id, (int64_t{9} << 32) + 1);
    EXPECT_EQ(Count("Changes"), 2);
}

TEST_F(ChangeTest, ColumnsAndJsonOfAChange)
{
    ClsChange change = ChangeOf(kChangeTableArrangements, 0, kChangeDelete);
    change.idUser = 0;
    change.datetime = Utc("2024-03-10 10:00:00");
    change.object = ParseJson(R"({"name":"A \"quoted\" name with a back\\slash","length":2.5})");
    ASSERT_TRUE(change.Insert());
    EXPECT_EQ(ChangeRows(), std::to_string(change.id) + "|3|0|NULL|2024-03-10 10:00:00|-1|NULL");
    ClsPointer<ClsChange> stored = Stored(change.id);
    EXPECT_EQ(JsonToString(stored->object.GetMember(ClsString("name"))),
              "A \"quoted\" name with a back\\slash");
    EXPECT_TRUE(stored->object == change.object);

    ClsJson json;
    ASSERT_TRUE(change.ToJson(json));
    EXPECT_TRUE(json.GetMember(ClsString("idObject")).IsNull());
    EXPECT_TRUE(json.GetMember(ClsString("idUser")).IsNull());
    EXPECT_TRUE(json.GetMember(ClsString("uploaded")).IsNull());
    EXPECT_EQ(json.GetMember(ClsString("idTable")).GetType(), ClsJson::kInteger);
    EXPECT_EQ(json.GetMember(ClsString("change")).GetInteger(), -1);
    EXPECT_EQ(json.GetMember(ClsString("datetime")).GetString(), "2024-03-10T10:00:00Z");
    EXPECT_EQ(json.GetMember(ClsString("object")).GetType(), ClsJson::kObject);

    change.idUser = kOwner;
    change.idObject = 5;
    change.uploaded = Utc("2024-03-10 10:00:05");
    ASSERT_TRUE(change.ToJson(json));
    ClsChange back;
    ASSERT_TRUE(back.FromJson(ParseJson(WriteJson(json))));
    EXPECT_EQ(back.id, change.id);
    EXPECT_EQ(back.idObject, 5);
    EXPECT_EQ(back.idUser, kOwner);
    EXPECT_EQ(back.datetime, change.datetime);
    EXPECT_EQ(back.uploaded, change.uploaded);
    EXPECT_TRUE(back.SameContent(change));

    ClsChange missing;
    ASSERT_TRUE(missing.FromJson(ParseJson(R"({"id":12,"idTable":4,"change":0})")));
    EXPECT_TRUE(missing.object.IsNull());
    EXPECT_TRUE(missing.datetime.IsEmpty());

    ClsChange none;
    EXPECT_FALSE(none.Update());
}

TEST_F(ChangeTest, UpdateFromWritesOnlyWhatDiffers)
{
    ClsChange change = ChangeOf(kChangeTablePlays, 5);
    change.datetime = Utc("2024-03-10 10:00:00");
    change.object = ParseJson(R"({"id":5,"length":240})");
    ASSERT_TRUE(change.Insert());

    // The web service wrote the whole number back as a double: still the same change.
    ClsChange echo = ChangeOf(kChangeTablePlays, 5);
    echo.id = change.id;
    echo.datetime = change.datetime;
    echo.object = ParseJson(R"({"length":240.0,"id":5})");
    StartTrace();
    EXPECT_TRUE(change.UpdateFrom(echo));
    EXPECT_EQ(Writes(StopTrace()), 0);

    echo.uploaded = Utc("2024-03-10 10:00:07");
    EXPECT_TRUE(change.UpdateFrom(echo));
    EXPECT_EQ(Column("uploaded", change.id), "2024-03-10 10:00:07");
}

TEST_F(ChangeTest, StoredJsonComparison)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : {
             Case{R"({"a":2})", R"({"a":2.0})", true},
             Case{R"({"a":2.0000001})", R"({"a":2})", true},
             Case{R"({"a":2.5})", R"({"a":2})", false},
             Case{R"({"a":1,"b":[]})", R"({"b":null,"a":1})", true},
             Case{R"({"a":"x"})", R"({"a":"y"})", false},
             Case{R"({"a":true})", R"({"a":1})", false},
             Case{R"({"a":[1,2]})", R"({"a":[2,1]})", false},
             Case{R"({"a":1})", R"({"a":1,"b":1})", false},
             Case{"null", "null", true},
         })
    {
        EXPECT_EQ(SameStoredJson(ParseJson(c.a), ParseJson(c.b)), c.same) << c.a << " " << c.b;
    }
}

TEST_F(ChangeTest, CutoffAndMarkSettings)
{
    EXPECT_TRUE(ClsChange::GetCutoff().IsEmpty());
    EXPECT_TRUE(ClsChange::GetLastSynchronisation().IsEmpty());
    ClsSettings* settings = ClsSettings::Instance();
    ASSERT_TRUE(settings->SetString(ClsString("changeCutoff"), ClsString("not a date")));
    EXPECT_TRUE(ClsChange::GetCutoff().IsEmpty());
    ASSERT_TRUE(settings->SetString(ClsString("changeCutoff"), ClsString("2024-01-02T03:04:05Z")));
    EXPECT_EQ(ClsChange::GetCutoff(), Utc("2024-01-02 03:04:05"));

    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:30")));
    EXPECT_EQ(Scalar("SELECT value FROM Settings WHERE key = 'changeLastSychronization'"),
              "2024-03-10 10:00:30");
    ClsSettings::Free();
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:00:30"));
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(ClsDateTime()));
    EXPECT_EQ(Scalar("SELECT value FROM Settings WHERE key = 'changeLastSychronization'"), "");
}

// Consolidation drops what the web service has and no longer keeps; a change that never
// reached it is kept, however old.
TEST_F(ChangeTest, ConsolidationKeepsChangesThatNeverReachedTheWebService)
{
    Sql("INSERT INTO Changes VALUES(1, 1, 10, 7, '2024-01-01 00:00:00', 1, 'null', '2024-01-01 00:00:05')");
    Sql("INSERT INTO Changes VALUES(2, 1, 11, 7, '2024-01-01 00:00:00', 1, 'null', NULL)");
    Sql("INSERT INTO Changes VALUES(3, 1, 12, 7, '2024-02-01 00:00:00', 1, 'null', '2024-02-01 00:00:05')");
    EXPECT_TRUE(ClsChange::ConsolidateChanges());
    EXPECT_EQ(Count("Changes"), 3);

    ASSERT_TRUE(
        ClsSettings::Instance()->SetString(ClsString("changeCutoff"), ClsString("2024-02-01 00:00:00")));
    EXPECT_TRUE(ClsChange::ConsolidateChanges());
    EXPECT_EQ(Scalar("SELECT group_concat(id) FROM (SELECT id FROM Changes ORDER BY id)"), "2,3");

    Sql("DROP TABLE Changes");
    EXPECT_FALSE(ClsChange::ConsolidateChanges());
}
