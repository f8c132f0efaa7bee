#include "model/ChangeList.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "support/ChangeFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Ids another device of the account allocates.
constexpr int64_t kRemote = int64_t{9} << 32;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ChangeListTest : public ChangeLogTest
{
protected:
    // A stored change through SQL; user, object and uploaded are SQL values ("NULL", "7", "'...'").
    void Row(int64_t id, int32_t table, int64_t object, const std::string& user, const std::string& datetime,
             int32_t kind, const std::string& json = "NULL", const std::string& uploaded = "NULL")
    {
        Sql("INSERT INTO Changes VALUES(" + std::to_string(id) + ", " + std::to_string(table) + ", " +
            std::to_string(object) + ", " + user + ", '" + datetime + "', " + std::to_string(kind) + ", " +
            json + ", " + uploaded + ")");
    }

    // A change as the web service sends it.
    static ClsPointer<ClsChange> Received(int64_t id, int32_t table, int64_t object, const char* datetime,
                                          int32_t kind, const ClsJson& json, const char* uploaded,
                                          int64_t user = kOwner)
    {
        ClsPointer<ClsChange> change(new ClsChange());
        change->id = id;
        change->idTable = table;
        change->idObject = object;
        change->idUser = user;
        change->datetime = Utc(datetime);
        change->change = kind;
        change->object = json;
        change->uploaded = Utc(uploaded);
        return change;
    }

    // The owner's playlist's JSON under another name.
    static ClsJson Renamed(const ClsPlaylist& playlist, const char* name)
    {
        ClsJson json;
        playlist.ToJson(json);
        json.SetMember(ClsString("name"), ClsJson(name));
        return json;
    }

    // Stores and replays the incoming changes as an exchange does.
    static bool Exchange(ClsChangeList& incoming)
    {
        ClsChangeList local;
        local.since = ClsChange::GetLastSynchronisation();
        local.Select(ClsString(), ClsString());
        return local.Synchronise(incoming, kSynchroniseInsert | kSynchroniseUpdate);
    }

    static std::vector<int64_t> Ids(const ClsChangeList& list)
    {
        std::vector<int64_t> ids;
        for (const ClsPointer<ClsChange>& change : list)
            ids.push_back(change->id);
        return ids;
    }

    std::string PlaylistName(int64_t id)
    {
        return Scalar("SELECT ifnull((SELECT name FROM Playlists WHERE id = " + std::to_string(id) +
                      "), 'gone')");
    }

    // This device's changes accepted by the web service before anything that comes in.
    void AcknowledgeOwn() { Sql("UPDATE Changes SET uploaded = '2024-03-10 10:00:01' WHERE uploaded IS NULL"); }

    // The owner's playlist "Sunday", stored with its change recorded at the current time.
    ClsPointer<ClsPlaylist> RecordedPlaylist(ClsChange& change)
    {
        ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
        EXPECT_TRUE(playlist->Insert());
        change.idTable = kChangeTablePlaylists;
        change.idObject = playlist->id;
        change.idUser = kOwner;
        change.change = kChangeInsert;
        EXPECT_TRUE(change.Record(*playlist));
        return playlist;
    }

    // The body of the next change request compared with the golden file; on a difference the
    // body is written beside the test's database for a look.
    void ExpectOutgoing(const char* golden)
    {
        ClsString body;
        ClsDateTime mark;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
        ClsJson actual = ParseJson(body.CStr());
        ClsJson expected =
            ParseJson(ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/model/changes/" + golden));
        if (!(actual == expected))
        {
            ClsString pretty;
            ClsJsonWriter().Write(actual, pretty, true);
            std::ofstream(folder / golden) << pretty.CStr() << "\n";
            ADD_FAILURE() << golden << " differs; the body was:\n" << pretty.CStr();
        }
    }
};
} // namespace

TEST_F(ChangeListTest, SelectTakesTheUsersAndOwnerlessChangesNotExchangedSinceTheMark)
{
    Row(1, 4, 100, "7", "2024-03-10 10:00:00", 1);
    Row(2, 4, 101, "8", "2024-03-10 10:00:00", 1);
    Row(3, 3, 102, "NULL", "2024-03-10 10:01:00", 0);
    Row(4, 4, 103, "7", "2024-03-10 08:00:00", 0, "NULL", "'2024-03-10 09:00:00'");
    Row(5, 4, 104, "7", "2024-03-10 09:50:00", 0, "NULL", "'2024-03-10 10:00:00'");
    Row(6, 1, 105, "7", "2024-03-10 09:00:00", 1);

    ClsChangeList list;
    list.since = Utc("2024-03-10 09:30:00");
    EXPECT_TRUE(list.Select(ClsString(), ClsString()));
    EXPECT_EQ(Ids(list), (std::vector<int64_t>{6, 5, 1, 3}));
    // Appended to what the list holds.
    EXPECT_TRUE(list.Select(ClsString("idTable = 3"), ClsString()));
    EXPECT_EQ(Ids(list), (std::vector<int64_t>{6, 5, 1, 3, 3}));

    ClsChangeList everything;
    EXPECT_TRUE(everything.Select(ClsString(), ClsString("id DESC")));
    EXPECT_EQ(Ids(everything), (std::vector<int64_t>{6, 5, 4, 3, 1}));

    SignIn(0);
    ClsChangeList ownerless;
    EXPECT_TRUE(ownerless.Select(ClsString(), ClsString()));
    EXPECT_EQ(Ids(ownerless), (std::vector<int64_t>{3}));
}

// Rows written before the object column existed go out with the object's current JSON, filled
// in memory only.
TEST_F(ChangeListTest, ChangesWithoutObjectGetTheCurrentObject)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsPointer<ClsArrangement> arrangement = InsertUserArrangement("Mine");
    Row(1, 4, playlist->id, "7", "2024-03-10 10:00:00", 1);
    Row(2, 1, play->id, "7", "2024-03-10 10:00:01", 0);
    Row(3, 3, arrangement->id, "7", "2024-03-10 10:00:02", 1);
    Row(4, 4, playlist->id, "7", "2024-03-10 10:00:03", -1);
    Row(5, 4, 999, "7", "2024-03-10 10:00:04", 0);
    Row(6, 9, play->id, "7", "2024-03-10 10:00:05", 0);

    ClsChangeList list;
    StartTrace();
    EXPECT_TRUE(list.SelectRows(ClsString(), ClsString()));
    std::vector<std::string> statements = StopTrace();
    EXPECT_EQ(Writes(statements), 0);
    ASSERT_EQ(list.Count(), 6);
    std::vector<ClsJson> expected(3);
    playlist->ToJson(expected[0]);
    play->ToJson(expected[1]);
    arrangement->ToJson(expected[2]);
    auto* node = list.Head();
    for (const ClsJson& json : expected)
    {
        EXPECT_TRUE(SameStoredJson(node->value->object, json)) << node->value->id;
        node = node->next;
    }
    for (; node != nullptr; node = node->next)
        EXPECT_TRUE(node->value->object.IsNull()) << node->value->id;
    EXPECT_EQ(Scalar("SELECT count(*) FROM Changes WHERE object IS NULL"), "6");
}

TEST_F(ChangeListTest, OfARunOfChangesOfOneObjectOnlyTheLastGoesOut)
{
    struct Case
    {
        std::vector<std::pair<int64_t, int32_t>> changes; // object, kind
        std::vector<int64_t> sent;
        std::vector<int64_t> ignored;
    };
    const int64_t a = 100, b = 200;
    for (const Case& c : {
             Case{{{a, 1}, {a, 0}, {a, 0}, {b, 0}, {a, 0}}, {1, 3, 4, 5}, {2}},
             Case{{{a, 1}, {a, 0}, {a, 0}, {a, -1}}, {1, 3, 4}, {2}},
             Case{{{a, 0}, {a, 0}, {a, 0}}, {3}, {1, 2}},
             // An insert followed by updates: the insert always goes, before them.
             Case{{{a, 1}, {a, 0}, {a, 0}}, {1, 3}, {2}},
             Case{{{a, 1}, {a, -1}}, {1, 2}, {}},
             Case{{{a, 1}, {a, 1}}, {2}, {1}},
             Case{{}, {}, {}},
         })
    {
        ClsChangeList list;
        int64_t id = 0;
        for (const auto& [object, kind] : c.changes)
        {
            ClsPointer<ClsChange> change(new ClsChange());
            change->id = ++id;
            change->idTable = kChangeTablePlaylists;
            change->idObject = object;
            change->idUser = kOwner;
            change->change = kind;
            list.Append(change);
        }
        const std::string before = LogText();
        ClsJson out;
        ASSERT_TRUE(list.ToJson(out));
        EXPECT_EQ(out.GetType(), ClsJson::kArray);
        std::vector<int64_t> sent;
        for (uint32_t i = 0; i < out.Size(); ++i)
            sent.push_back(JsonToInt64(out.GetElement(i).GetMember(ClsString("id"))));
        EXPECT_EQ(sent, c.sent);
        const std::string logged = LogText().substr(before.size());
        std::string expected;
        for (int64_t ignored : c.ignored)
            expected += "\tIgnored outgoing change " + std::to_string(ignored) + "\n";
        EXPECT_EQ(logged, expected);
        if (c.changes.empty())
        {
            EXPECT_EQ(WriteJson(out), "[]");
        }
    }
}

TEST_F(ChangeListTest, LastUploadedIsTheLatestOfTheMarkAndTheUploads)
{
    ClsChangeList list;
    list.since = Utc("2024-03-10 09:00:00");
    EXPECT_EQ(list.GetLastUploaded(), Utc("2024-03-10 09:00:00"));
    for (const char* uploaded : {"2024-03-10 10:00:00", "", "2024-03-10 10:05:00", "2024-03-10 10:03:00"})
    {
        ClsPointer<ClsChange> change(new ClsChange());
        change->uploaded.Parse(ClsString(uploaded));
        list.Append(change);
    }
    EXPECT_EQ(list.GetLastUploaded(), Utc("2024-03-10 10:05:00"));
    list.since = Utc("2024-03-10 11:00:00");
    EXPECT_EQ(list.GetLastUploaded(), Utc("2024-03-10 11:00:00"));
}

TEST_F(ChangeListTest, AReplyThatEchoesOurOwnChangesMarksThemUploadedAndReplaysNothing)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    ClsPointer<ClsPlay> play = NewPlay(240.0);
    ASSERT_TRUE(play->Insert());
    ClsChange played;
    played.idTable = kChangeTablePlays;
    played.idObject = play->id;
    played.idUser = kOwner;
    ASSERT_TRUE(played.Record(*play));

    // The web service writes the changes back with their uploaded time (and the play's whole
    // length as it pleases).
    ClsString body;
    ClsDateTime mark;
    ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
    ClsJson reply = ParseJson(body.CStr());
    for (uint32_t i = 0; i < reply.Size(); ++i)
        reply.GetOrAddElement(i).SetMember(ClsString("uploaded"), ClsJson("2024-03-10T10:00:09Z"));
    ClsString text = ClsString(WriteJson(reply).c_str());
    text.Replace("\"length\":240", "\"length\":240.0");

    const std::string before = LogText();
    StartTrace();
    ClsString error;
    ASSERT_TRUE(ClsChangeList::ReceiveIncoming(text, error)) << error.CStr();
    std::vector<std::string> statements = StopTrace();
    for (const std::string& sql : WritesOf(statements))
        EXPECT_TRUE(sql.rfind("UPDATE Changes", 0) == 0 || sql.find(" Settings") != std::string::npos) << sql;
    for (const std::string& sql : statements)
        EXPECT_EQ(sql.find("WITH Changed"), std::string::npos);
    EXPECT_EQ(LogText().substr(before.size()).find("Change "), std::string::npos);
    EXPECT_EQ(Scalar("SELECT group_concat(uploaded) FROM Changes"),
              "2024-03-10 10:00:09,2024-03-10 10:00:09");
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:00:09"));
}

// The changes of an object are replayed in the order the web service accepted them (uploaded),
// from the first new one on, and this device's changes that it has not accepted yet come last:
// each object ends as the web service will hold it. The computers' clocks (datetime) decide
// nothing: the remote edit is dated before the local one in one case and after it in the others.
TEST_F(ChangeListTest, TheChangeTheWebServiceAcceptedLastWins)
{
    struct Case
    {
        const char* received;      // when the remote edit was made, by its computer's clock
        const char* localUploaded; // when the web service accepted the local edit (NULL: not yet)
        const char* name;
        bool localReplayed;
    };
    for (const Case& c : {Case{"2024-03-10 10:07:00", "NULL", "Local", true},
                          Case{"2024-03-10 10:03:00", "'2024-03-10 10:06:00'", "Remote", false},
                          Case{"2024-03-10 10:07:00", "'2024-03-10 10:09:00'", "Local", true}})
    {
        SCOPED_TRACE(c.localUploaded);
        Sql("DELETE FROM Changes");
        ClsChange change;
        SetClock("2024-03-10 10:00:00");
        ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
        ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:30")));
        Sql("UPDATE Changes SET uploaded = '2024-03-10 10:00:30'");
        SetClock("2024-03-10 10:05:00");
        playlist->name = "Local";
        ASSERT_TRUE(playlist->Update());
        ASSERT_TRUE(change.Record(*playlist));
        Sql(std::string("UPDATE Changes SET uploaded = ") + c.localUploaded + " WHERE uploaded IS NULL");

        ClsChangeList incoming;
        incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, c.received, kChangeUpdate,
                                 Renamed(*playlist, "Remote"), "2024-03-10 10:08:00"));
        const std::string before = LogText();
        ASSERT_TRUE(Exchange(incoming));
        EXPECT_EQ(PlaylistName(playlist->id), c.name) << c.received;
        const std::string object = " updated object " + std::to_string(playlist->id) + "\n";
        const std::string logged = LogText().substr(before.size());
        const size_t remote = logged.find("Change " + std::to_string(kRemote + 1) + object);
        const size_t local = logged.find("Change " + std::to_string(change.id) + object);
        EXPECT_NE(remote, std::string::npos) << logged;
        if (c.localReplayed)
        {
            EXPECT_LT(remote, local) << logged;
        }
        else
        {
            EXPECT_EQ(local, std::string::npos) << logged;
        }
        ASSERT_TRUE(playlist->Delete());
    }
}

TEST_F(ChangeListTest, IncomingChangesOfMissingAndPresentObjects)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    AcknowledgeOwn();
    ClsPointer<ClsPlaylist> other = NewPlaylist("Other");
    other->id = kRemote + 50;
    ClsJson otherJson;
    other->ToJson(otherJson);

    ClsChangeList incoming;
    // An insert of a playlist that exists here updates it; an update of one that does not
    // inserts it; a deletion of one that does not exist is logged and skipped.
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                             kChangeInsert, Renamed(*playlist, "Inserted twice"), "2024-03-10 10:02:00"));
    incoming.Append(Received(kRemote + 2, kChangeTablePlaylists, other->id, "2024-03-10 10:01:00",
                             kChangeUpdate, otherJson, "2024-03-10 10:02:00"));
    incoming.Append(Received(kRemote + 3, kChangeTablePlaylists, kRemote + 60, "2024-03-10 10:01:00",
                             kChangeDelete, ClsJson(), "2024-03-10 10:02:00"));
    ASSERT_TRUE(Exchange(incoming));
    EXPECT_EQ(PlaylistName(playlist->id), "Inserted twice");
    EXPECT_EQ(PlaylistName(other->id), "Other");
    EXPECT_EQ(Scalar("SELECT count(*) FROM PlaylistItems WHERE idPlaylist = " + std::to_string(other->id)),
              "2");
    const std::string log = LogText();
    EXPECT_NE(log.find("Change " + std::to_string(kRemote + 1) + " updated object " +
                       std::to_string(playlist->id) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Change " + std::to_string(kRemote + 2) + " inserted object " +
                       std::to_string(other->id) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Warning: change " + std::to_string(kRemote + 3) + " no object " +
                       std::to_string(kRemote + 60) + " to delete\n"),
              std::string::npos);
    EXPECT_EQ(Count("Changes"), 4);

    // A later deletion takes the playlist away again.
    ClsChangeList deletion;
    deletion.Append(Received(kRemote + 4, kChangeTablePlaylists, other->id, "2024-03-10 10:03:00",
                             kChangeDelete, ClsJson(), "2024-03-10 10:04:00"));
    ASSERT_TRUE(Exchange(deletion));
    EXPECT_EQ(PlaylistName(other->id), "gone");
}

TEST_F(ChangeListTest, AnIncomingChangeDatedBeforeTheCutoffIsNotStoredAndChangesNothing)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    ASSERT_TRUE(
        ClsSettings::Instance()->SetString(ClsString("changeCutoff"), ClsString("2024-03-01 00:00:00")));
    ClsChangeList incoming;
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-02-28 12:00:00",
                             kChangeUpdate, Renamed(*playlist, "Expired"), "2024-03-10 10:02:00"));
    ASSERT_TRUE(Exchange(incoming));
    EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
    EXPECT_EQ(Count("Changes"), 1);
}

// A save made while the request was on its way (or, alike, another device's change under an id
// of ours) must not be written over: it is kept under a new id and sent at the next exchange,
// and the change that came in is replayed before it.
TEST_F(ChangeListTest, AnEditNotYetUploadedIsKeptWhenTheWebServiceHasAnotherUnderItsId)
{
    // A save in a later second rewrites the row, which the copy coming back then differs from:
    // the edit is kept under a new id. A save in the same second moves the row to a new id at
    // once, so that the copy coming back is another change (stored and replayed before it).
    struct Case
    {
        const char* saved; // when the second save was made
        bool keptAnew;     // the exchange keeps the edit under a new id
    };
    for (const Case& c : {Case{"2024-03-10 10:00:05", true}, Case{"2024-03-10 10:00:00", false}})
    {
        Sql("DELETE FROM Changes");
        Sql("DELETE FROM Settings WHERE key = 'changeLastSychronization'");
        ClsSettings::Free();
        SetClock("2024-03-10 10:00:00");
        ClsChange change;
        ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
        ClsString body;
        ClsDateTime mark;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));

        SetClock(c.saved);
        playlist->name = "Renamed on the way";
        ASSERT_TRUE(playlist->Update());
        ASSERT_TRUE(change.Record(*playlist));
        EXPECT_EQ(Count("Changes"), 1);

        ClsJson reply = ParseJson(body.CStr());
        reply.GetOrAddElement(0).SetMember(ClsString("uploaded"), ClsJson("2024-03-10T10:00:09Z"));
        ClsString error;
        ASSERT_TRUE(ClsChangeList::ReceiveIncoming(ClsString(WriteJson(reply).c_str()), error))
            << error.CStr();

        EXPECT_EQ(PlaylistName(playlist->id), "Renamed on the way");
        ASSERT_EQ(Count("Changes"), 2);
        const std::string kept = Scalar("SELECT id FROM Changes WHERE uploaded IS NULL");
        EXPECT_EQ(std::stoll(kept) >> 32, kClient);
        EXPECT_EQ(Scalar("SELECT datetime FROM Changes WHERE id = " + kept), c.saved);
        EXPECT_EQ(LogText().find("Change " + std::to_string(change.id) + " kept as change " + kept + "\n") !=
                      std::string::npos,
                  c.keptAnew);

        // The kept edit goes out next; the acknowledged row does not.
        ClsString next;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(next, mark));
        ClsJson sent = ParseJson(next.CStr());
        ASSERT_EQ(sent.Size(), 1u);
        EXPECT_EQ(std::to_string(JsonToInt64(sent.GetElement(0).GetMember(ClsString("id")))), kept);
        EXPECT_EQ(
            JsonToString(sent.GetElement(0).GetMember(ClsString("object")).GetMember(ClsString("name"))),
            "Renamed on the way");
        ASSERT_TRUE(playlist->Delete());
    }
}

// An edit of ours that the web service has in another form (as a kill between an upload and its
// acknowledgement leaves it) is kept under a new id to go out again, unless a later save of ours
// to the same object carries it by the one rule of superseding (the same kind: an update never
// stands in for an insert), or the web service has accepted such a later save already: sent
// again after that one, the older edit would win on the service while the device shows the
// newer. Whatever is kept, the newer edit is what stays on the device, and what goes out ends
// the object there as the device holds it.
TEST_F(ChangeListTest, AnOlderEditIsKeptUnlessALaterSaveOfTheSameObjectCarriesIt)
{
    struct Case
    {
        int32_t olderKind;
        int32_t laterKind;
        bool laterEchoed; // the later save came back in the same reply, accepted
        bool kept;
    };
    for (const Case& c : {Case{kChangeInsert, kChangeUpdate, false, true}, Case{kChangeUpdate, kChangeUpdate, false, false},
                          Case{kChangeInsert, kChangeInsert, false, false}, Case{kChangeUpdate, kChangeDelete, false, true},
                          Case{kChangeInsert, kChangeUpdate, true, false}, Case{kChangeUpdate, kChangeUpdate, true, false}})
    {
        SCOPED_TRACE(std::to_string(c.olderKind) + " then " + std::to_string(c.laterKind) +
                     (c.laterEchoed ? ", echoed" : ""));
        Sql("DELETE FROM Changes");
        Sql("DELETE FROM Settings WHERE key = 'changeLastSychronization'");
        ClsSettings::Free();
        SetClock("2024-03-10 10:00:00");
        ClsPointer<ClsPlaylist> playlist = NewPlaylist("Newer");
        ASSERT_TRUE(playlist->Insert());
        const int64_t older = kIdBase + 1;
        const int64_t later = kIdBase + 2;
        auto json = [&](const char* name) { return "'" + WriteJson(Renamed(*playlist, name)) + "'"; };
        const bool deleted = c.laterKind == kChangeDelete;
        // The older edit was saved again after its first sending, which moved its date.
        Row(older, kChangeTablePlaylists, playlist->id, std::to_string(kOwner), "2024-03-10 10:00:03", c.olderKind,
            json("Older"));
        Row(later, kChangeTablePlaylists, playlist->id, std::to_string(kOwner), "2024-03-10 10:00:05", c.laterKind,
            deleted ? "NULL" : json("Newer"));
        if (deleted)
        {
            ASSERT_TRUE(playlist->Delete());
        }

        // The service holds the older id with the content its first sending carried.
        ClsChange first;
        first.id = older;
        first.idTable = kChangeTablePlaylists;
        first.idObject = playlist->id;
        first.idUser = kOwner;
        first.datetime = Utc("2024-03-10 10:00:00");
        first.change = c.olderKind;
        first.object = Renamed(*playlist, "Sent before the kill");
        first.uploaded = Utc("2024-03-10 10:00:09");
        ClsChangeList sentBack;
        sentBack.Append(ClsPointer<ClsChange>(new ClsChange(first)));
        if (c.laterEchoed)
        {
            ClsChange echo(first);
            echo.id = later;
            echo.datetime = Utc("2024-03-10 10:00:05");
            echo.change = c.laterKind;
            echo.object = Renamed(*playlist, "Newer");
            sentBack.Append(ClsPointer<ClsChange>(new ClsChange(echo)));
        }
        const std::string before = LogText();
        ASSERT_TRUE(Exchange(sentBack));
        ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:09")));

        EXPECT_EQ(LogText().substr(before.size()).find("Change " + std::to_string(older) + " kept as change ") !=
                      std::string::npos,
                  c.kept);
        EXPECT_EQ(PlaylistName(playlist->id), deleted ? "gone" : "Newer");
        ClsString next;
        ClsDateTime mark;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(next, mark));
        ClsJson sent = ParseJson(next.CStr());
        // What goes out, in order: the kept edit (under a new id) before the later save when that
        // is still to go.
        std::vector<std::string> kinds;
        for (uint32_t i = 0; i < sent.Size(); ++i)
        {
            const ClsJson& change = sent.GetElement(i);
            const int64_t id = JsonToInt64(change.GetMember(ClsString("id")));
            kinds.push_back(std::to_string(JsonToInt(change.GetMember(ClsString("change")))) +
                            (id == later ? " later" : id == older ? " older" : " kept"));
        }
        std::vector<std::string> expected;
        if (c.kept)
            expected.push_back(std::to_string(c.olderKind) + " kept");
        if (!c.laterEchoed)
            expected.push_back(std::to_string(c.laterKind) + " later");
        EXPECT_EQ(kinds, expected) << next.CStr();
        if (!deleted)
        {
            ASSERT_TRUE(playlist->Delete());
        }
    }
}

// A device that sends an id again with new content (as older versions did after the first
// exchange) has its later edit replayed here, not only stored.
TEST_F(ChangeListTest, AChangeReceivedAgainWithOtherContentIsReplayed)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    AcknowledgeOwn();
    ClsChangeList first;
    first.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                          kChangeUpdate, Renamed(*playlist, "First"), "2024-03-10 10:01:05"));
    ASSERT_TRUE(Exchange(first));
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:01:05")));
    EXPECT_EQ(PlaylistName(playlist->id), "First");

    ClsChangeList again;
    again.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:02:00",
                          kChangeUpdate, Renamed(*playlist, "Second"), "2024-03-10 10:02:05"));
    ASSERT_TRUE(Exchange(again));
    EXPECT_EQ(PlaylistName(playlist->id), "Second");
    EXPECT_EQ(Count("Changes"), 2);
}

TEST_F(ChangeListTest, ChangesOfAnotherUserAreStoredButNotReplayed)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    ClsChangeList incoming;
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                             kChangeUpdate, Renamed(*playlist, "Not yours"), "2024-03-10 10:01:05", kOther));
    ASSERT_TRUE(Exchange(incoming));
    EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
    EXPECT_EQ(Count("Changes"), 2);
    EXPECT_NE(LogText().find("Warning: change " + std::to_string(kRemote + 1) +
                             " of another user is not replayed\n"),
              std::string::npos);
}

TEST_F(ChangeListTest, RepliesThatAreNotListsOfChangesAreIgnored)
{
    ClsChange change;
    RecordedPlaylist(change);
    for (const char* reply : {"[{\"id\":", "{\"error\":\"busy\"}", "12"})
    {
        ClsString error;
        EXPECT_FALSE(ClsChangeList::ReceiveIncoming(ClsString(reply), error)) << reply;
        EXPECT_FALSE(error.IsEmpty()) << reply;
    }
    EXPECT_TRUE(ClsChange::GetLastSynchronisation().IsEmpty());
    EXPECT_EQ(ChangeRows().find("|NULL\n"), std::string::npos);
    EXPECT_EQ(Count("Changes"), 1);

    // An empty reply moves nothing.
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:00")));
    ClsString error;
    EXPECT_TRUE(ClsChangeList::ReceiveIncoming(ClsString("[]"), error));
    EXPECT_EQ(Count("Changes"), 1);
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:00:00"));
}

// A reply holding one change that the web service cannot have sent this user is refused whole,
// the good change beside it too, with a log line naming why: nothing of it is stored, no object
// changes, the mark stays, and nothing of it goes back at the next upload.
TEST_F(ChangeListTest, AMalformedChangesReplyIsRefusedWhole)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    AcknowledgeOwn();
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:01")));
    ClsPointer<ClsPlaylist> others = NewPlaylist("Theirs");
    others->idUser = kOther;
    others->id = kRemote + 80;
    ASSERT_TRUE(others->Insert());
    const std::string id = std::to_string(playlist->id);
    const std::string good = WriteJson(Renamed(*playlist, "Remote"));
    // A change of the user's playlist as the web service sends it, with its members replaced.
    auto element = [&](const std::string& members)
    {
        ClsJson json = ParseJson(R"({"id":)" + std::to_string(kRemote + 2) + R"(,"idTable":4,"idObject":)" + id +
                                 R"(,"idUser":7,"datetime":"2024-03-10T10:01:00Z","change":0,"object":)" + good +
                                 R"(,"uploaded":"2024-03-10T10:02:00Z"})");
        const ClsJson replaced = ParseJson(members);
        if (const ClsJson::Members* given = replaced.GetMembers())
        {
            for (auto* node = given->First(); node != nullptr; node = given->Next(node))
                json.SetMember(node->key, node->value);
        }
        return WriteJson(json);
    };
    auto without = [&](const char* key)
    {
        ClsJson json = ParseJson(element("{}"));
        json.GetOrAddMember(ClsString(key)).SetNull();
        return WriteJson(json);
    };
    ClsJson othersObject = Renamed(*playlist, "Remote");
    othersObject.SetMember(ClsString("idUser"), ClsJson(kOther));
    ClsJson claimed = Renamed(*others, "Mine now");
    claimed.SetMember(ClsString("idUser"), ClsJson(kOwner));
    struct Case
    {
        const char* what;
        std::string bad;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"not an object", "7", "it is not an object"},
        {"no id", without("id"), "it has no id"},
        {"an id as text", element(R"({"id":"77"})"), "it has no id"},
        {"a table as text", element(R"({"idTable":"4"})"), "names no table"},
        {"no object id", without("idObject"), "names no object"},
        {"an unknown kind", element(R"({"change":5})"), "is of no known kind"},
        {"no owner", without("idUser"), "is not the signed-in user's"},
        {"another user's change", element(R"({"idUser":8})"), "is not the signed-in user's"},
        {"no upload stamp", without("uploaded"), "lacks the time it was made or received"},
        {"a date of the wrong type", element(R"({"datetime":5})"), "lacks the time it was made or received"},
        {"an arrangement given as {\"id\":\"x\"}",
         element(R"({"idTable":3,"idObject":)" + std::to_string(kRemote + 90) + R"(,"object":{"id":"x"}})"),
         "carries no object with an id"},
        {"an object without id", element(R"({"object":{"name":"No id"}})"), "carries no object with an id"},
        {"an object of the wrong type", element(R"({"object":"Sunday"})"), "carries no object with an id"},
        {"another object than named", element(R"({"idObject":)" + std::to_string(kRemote + 91) + "}"),
         "carries another object than it names"},
        {"another user's object", element(R"({"object":)" + WriteJson(othersObject) + "}"),
         "carries another object than it names"},
        {"another user's playlist",
         element(R"({"idObject":)" + std::to_string(others->id) + R"(,"object":)" + WriteJson(claimed) + "}"),
         "names Playlists row " + std::to_string(others->id) + ", which is not the signed-in user's"},
        {"the default arrangement", element(R"({"idTable":3,"idObject":8001,"change":-1,"object":null})"),
         "Arrangements row 8001, which is not the signed-in user's"},
    };
    const std::string rows = ChangeRows();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reply = "[" + element("{}") + "," + c.bad + "]";
        const size_t logged = LogText().size();
        ClsString error;
        EXPECT_FALSE(ClsChangeList::ReceiveIncoming(ClsString(reply.c_str()), error)) << reply;
        const std::string log = LogText().substr(logged);
        EXPECT_NE(log.find("Error: the changes reply is refused: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_EQ(ChangeRows(), rows);
        EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
        EXPECT_EQ(PlaylistName(others->id), "Theirs");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Arrangements WHERE id = 8001"), "1");
        EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:00:01"));
        ClsString body;
        ClsDateTime mark;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
        EXPECT_STREQ(body.CStr(), "[]");
    }

    // The good change alone is taken.
    ClsString error;
    ASSERT_TRUE(ClsChangeList::ReceiveIncoming(ClsString(("[" + element("{}") + "]").c_str()), error))
        << error.CStr();
    EXPECT_EQ(PlaylistName(playlist->id), "Remote");
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:02:00"));
}

TEST_F(ChangeListTest, AFailureToStoreLeavesNothingStoredAndTheMarkAsItWas)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    ClsString body;
    ClsDateTime mark;
    ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
    ClsJson reply = ParseJson(body.CStr());
    reply.GetOrAddElement(0).SetMember(ClsString("uploaded"), ClsJson("2024-03-10T10:00:09Z"));
    ClsChangeList incoming;
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                             kChangeUpdate, Renamed(*playlist, "Remote"), "2024-03-10 10:00:09"));
    ClsJson remote;
    incoming.ToJson(remote);
    reply.GetOrAddElement(1).Swap(remote.GetOrAddElement(0));

    Sql("CREATE TRIGGER Refuse BEFORE INSERT ON Changes WHEN NEW.id = " + std::to_string(kRemote + 1) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ClsString error;
    EXPECT_FALSE(ClsChangeList::ReceiveIncoming(ClsString(WriteJson(reply).c_str()), error));
    EXPECT_EQ(ChangeRows(), std::to_string(change.id) + "|4|" + std::to_string(playlist->id) +
                                "|7|2024-03-10 10:00:00|1|NULL");
    EXPECT_TRUE(ClsChange::GetLastSynchronisation().IsEmpty());
    EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
}

// The received rows, the objects they change and the mark are one commit: when that commit fails
// once the objects were written (as a full disk fails it), nothing of the exchange stays, in
// the file or in memory, and the failure is answered; the same reply applies whole afterwards.
TEST_F(ChangeListTest, ACommitThatFailsAfterTheObjectsWereWrittenLeavesTheExchangeUndone)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    AcknowledgeOwn();
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:01")));
    ClsChangeList incoming;
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                             kChangeUpdate, Renamed(*playlist, "Remote"), "2024-03-10 10:02:00"));
    ClsJson json;
    ASSERT_TRUE(incoming.ToJson(json));
    const ClsString reply(WriteJson(json).c_str());
    const std::string rows = ChangeRows();

    // The commit of a transaction that wrote to Playlists is refused.
    struct Refusal
    {
        bool playlists = false;
        int refused = 0;
    } refusal;
    sqlite3* connection = Db()->GetConnection();
    sqlite3_update_hook(
        connection,
        [](void* data, int, const char*, const char* table, sqlite3_int64)
        {
            if (std::strcmp(table, "Playlists") == 0)
                static_cast<Refusal*>(data)->playlists = true;
        },
        &refusal);
    sqlite3_commit_hook(
        connection,
        [](void* data)
        {
            auto* refuse = static_cast<Refusal*>(data);
            if (!refuse->playlists)
                return 0;
            refuse->playlists = false;
            ++refuse->refused;
            return 1;
        },
        &refusal);
    sqlite3_rollback_hook(
        connection, [](void* data) { static_cast<Refusal*>(data)->playlists = false; }, &refusal);
    ClsString error;
    EXPECT_FALSE(ClsChangeList::ReceiveIncoming(reply, error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(refusal.refused, 1);
    EXPECT_EQ(ChangeRows(), rows);
    EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:00:01"));
    EXPECT_EQ(Scalar("SELECT value FROM Settings WHERE key = 'changeLastSychronization'"), "2024-03-10 10:00:01");

    sqlite3_update_hook(connection, nullptr, nullptr);
    sqlite3_commit_hook(connection, nullptr, nullptr);
    sqlite3_rollback_hook(connection, nullptr, nullptr);
    ASSERT_TRUE(ClsChangeList::ReceiveIncoming(reply, error)) << error.CStr();
    EXPECT_EQ(PlaylistName(playlist->id), "Remote");
    EXPECT_EQ(Count("Changes"), 2);
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:02:00"));
    ClsSettings::Free();
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 10:02:00"));
}

TEST_F(ChangeListTest, OneQueryReadsTheAffectedChangesOfAWholeReply)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    AcknowledgeOwn();
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsJson playJson;
    play->ToJson(playJson);
    ClsChangeList incoming;
    incoming.Append(Received(kRemote + 1, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:00",
                             kChangeUpdate, Renamed(*playlist, "One"), "2024-03-10 10:02:00"));
    incoming.Append(Received(kRemote + 2, kChangeTablePlaylists, playlist->id, "2024-03-10 10:01:30",
                             kChangeUpdate, Renamed(*playlist, "Two"), "2024-03-10 10:02:00"));
    incoming.Append(Received(kRemote + 3, kChangeTablePlays, play->id, "2024-03-10 10:01:00", kChangeUpdate,
                             playJson, "2024-03-10 10:02:00"));
    StartTrace();
    ASSERT_TRUE(Exchange(incoming));
    std::vector<std::string> statements = StopTrace();
    size_t affected = 0, stored = 0, playlists = 0, plays = 0;
    for (const std::string& sql : statements)
    {
        affected += sql.rfind("WITH Changed", 0) == 0;
        stored += sql.find("FROM Changes WHERE id IN (") != std::string::npos;
        playlists += sql.rfind("SELECT id, idUser, name FROM Playlists", 0) == 0;
        plays += sql.rfind("SELECT id, idUser, idSong", 0) == 0;
    }
    EXPECT_EQ(affected, 1u);
    EXPECT_EQ(stored, 1u);
    EXPECT_EQ(playlists, 1u);
    EXPECT_EQ(plays, 1u);
    EXPECT_EQ(PlaylistName(playlist->id), "Two");
}

// However many changes a reply brings, each statement binds a bounded number of values.
TEST_F(ChangeListTest, ALongReplyIsStoredAndReplayedWhole)
{
    ClsChangeList incoming;
    const int32_t count = 2101;
    for (int32_t i = 1; i <= count; ++i)
        incoming.Append(Received(kRemote + i, kChangeTablePlays, kRemote + 10000 + i, "2024-03-10 10:01:00",
                                 kChangeDelete, ClsJson(), "2024-03-10 10:02:00"));
    ASSERT_TRUE(Exchange(incoming));
    EXPECT_EQ(Count("Changes"), count);
    EXPECT_EQ(CountOf(LogText(), " to delete\n"), static_cast<size_t>(count));
}

TEST_F(ChangeListTest, ChangesThatCannotBeReplayed)
{
    ClsPointer<ClsPlaylist> playlist = NewPlaylist("Sunday");
    ASSERT_TRUE(playlist->Insert());
    ClsPlaylistSet set;
    set.SelectByIds(
        [&]
        {
            ClsList<int64_t> ids;
            ids.Append(playlist->id);
            return ids;
        }());
    ASSERT_EQ(set.Count(), 1u);

    ClsPointer<ClsChange> blank = Received(11, kChangeTablePlaylists, playlist->id, "2024-03-10 10:00:00",
                                           kChangeUpdate, ClsJson(), "2024-03-10 10:00:00");
    EXPECT_FALSE(ClsChangeList::ApplyChange(*blank, set));
    ClsJson elsewhere = Renamed(*playlist, "Elsewhere");
    elsewhere.SetMember(ClsString("id"), ClsJson(int64_t{12345}));
    ClsPointer<ClsChange> mismatched =
        Received(12, kChangeTablePlaylists, playlist->id, "2024-03-10 10:00:00", kChangeUpdate, elsewhere,
                 "2024-03-10 10:00:00");
    EXPECT_FALSE(ClsChangeList::ApplyChange(*mismatched, set));
    ClsPointer<ClsChange> unknownKind =
        Received(13, kChangeTablePlaylists, playlist->id, "2024-03-10 10:00:00", 7,
                 Renamed(*playlist, "Seven"), "2024-03-10 10:00:00");
    EXPECT_TRUE(ClsChangeList::ApplyChange(*unknownKind, set));
    EXPECT_EQ(PlaylistName(playlist->id), "Sunday");
    const std::string log = LogText();
    EXPECT_NE(
        log.find("Warning: change 11 cannot update blank object " + std::to_string(playlist->id) + "\n"),
        std::string::npos);
    EXPECT_NE(log.find("Warning: change 12 cannot update object " + std::to_string(playlist->id) + "\n"),
              std::string::npos);
}

TEST_F(ChangeListTest, OutgoingJsonOfAPlay)
{
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange change;
    change.idTable = kChangeTablePlays;
    change.idObject = play->id;
    change.idUser = kOwner;
    ASSERT_TRUE(change.Record(*play));
    ExpectOutgoing("play.json");
}

TEST_F(ChangeListTest, OutgoingJsonOfAnArrangement)
{
    ClsPointer<ClsArrangement> arrangement = InsertUserArrangement("Sunday");
    ClsChange change;
    change.idTable = kChangeTableArrangements;
    change.idObject = arrangement->id;
    change.idUser = kOwner;
    ASSERT_TRUE(change.Record(*arrangement));
    SetClock("2024-03-10 10:01:00");
    arrangement->pitchChange = -2;
    arrangement->tempoChange = 5;
    ASSERT_TRUE(arrangement->Update());
    ASSERT_TRUE(change.Record(*arrangement));
    ExpectOutgoing("arrangement.json");
}

TEST_F(ChangeListTest, OutgoingJsonOfAPlaylistAndItsDeletion)
{
    ClsChange change;
    ClsPointer<ClsPlaylist> playlist = RecordedPlaylist(change);
    ExpectOutgoing("playlist.json");

    Sql("UPDATE Changes SET uploaded = '2024-03-10 10:00:09'");
    ASSERT_TRUE(ClsChange::SetLastSynchronisation(Utc("2024-03-10 10:00:09")));
    SetClock("2024-03-10 10:03:00");
    ASSERT_TRUE(playlist->Delete());
    change.change = kChangeDelete;
    ASSERT_TRUE(change.Record(*playlist));
    ExpectOutgoing("playlist-deleted.json");
}
