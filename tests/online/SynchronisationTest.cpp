#include "core/DateTime.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/Playlist.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Synchronisation against the web-service stand-in: the needed data and its mark, the change
// upload, the daily session check, deferred requests, and two devices of one account kept in
// step through the stand-in, also when uploads are cut.

namespace
{
constexpr char kCookieA[] = "SESSION-aaaa-device-a";
constexpr char kCookieB[] = "SESSION-bbbb-device-b";

std::string TwoDeviceData()
{
    ClsJson data = ParseJson(StandInAccountData());
    AddTwoSignedInDevices(data, kCookieA, kCookieB);
    return WriteJson(data);
}

ClsDateTime Utc(int day, int hour, int minute, int second)
{
    return ClsDateTime(2024, 1, day, hour, minute, second);
}

std::atomic<bool> playerBusy{false};
bool IsPlayerBusy()
{
    return playerBusy.load();
}

class SynchronisationTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        ASSERT_TRUE(StartService(AccountData(), "2024-01-05 10:00:00"));
        Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
        StoreSession(kCookieA);
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
        service.ClearRequests();
    }

    void TearDown() override
    {
        OnLoop([] { ClsDataManager::SetPlayerBusyCheck(nullptr); });
        OnlineTest::TearDown();
    }

    virtual std::string AccountData() { return TwoDeviceData(); }

    // One synchronisation asked for at once, to its end; the requests it made.
    std::vector<std::string> Sync()
    {
        service.ClearRequests();
        EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(false, true); }));
        return service.Lines();
    }

    // The mark of the last synchronisation; "" when there is none (no row, or an empty one).
    std::string Mark()
    {
        std::string mark = Rows("SELECT value FROM Settings WHERE key = 'changeLastSychronization' AND value <> ''");
        return mark;
    }

    // Moves this PC's clock and the web service's together.
    void SetClocks(const ClsDateTime& utc)
    {
        clock.Set(utc);
        service.SetClock(utc.ToString().CStr());
    }

    // A second device of the account for the two-device tests: a database of its own at path,
    // registered as 12 and signed in with its own session (cookie B), and its start-up batch run.
    void MakeDeviceB(const std::string& path)
    {
        Use(path);
        OnLoop(
            []
            {
                ClsString error;
                ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
                ClsDatabase::Instance()->Execute("INSERT INTO Clients VALUES(12, 'Windows PC', 335, 69)");
                ClsDatabase::Instance()->SetClientId(12);
                ClsSession session;
                session.FromJson(ParseJson(std::string(R"({"id":4343,"value":")") + kCookieB +
                                           R"(","idUser":31,"idClient":12,"timeout":"2030-01-01 00:00:00",)"
                                           R"("user":{"id":31,"email":"ann@example.org","name":"Ann"}})"));
                ASSERT_TRUE(session.Insert());
                ClsSettings::Instance()->SetInt("session", 4343);
                ClsSession::SetCurrent(ClsSession());
            });
        ResetManager();
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    }
    // Makes the device whose database is at path the one the program runs as: a data manager
    // of its own on that database (its start-up batch is for the caller to run).
    void Use(const std::string& path)
    {
        ResetManager();
        OnLoop(
            [&]
            {
                ClsSettings::Free();
                ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
                ClsDatabase::Instance()->SetClientId(0);
            });
    }

    // The change an editor of the user's object keeps (its object id filled once stored).
    static ClsChange EditorChange(int32_t table, int64_t id, int32_t kind)
    {
        ClsChange change;
        change.idTable = table;
        change.idObject = id;
        change.idUser = 31;
        change.change = kind;
        return change;
    }
    // Stores mine (named by the caller) as the user's arrangement of the fixture song's default
    // one, as the arrangements tab makes it: the arrangement and the insert change that its
    // editor goes on with (made) in one commit. Application thread.
    static void MakeArrangement(ClsArrangement& mine, ClsChange& made)
    {
        ClsArrangementSet defaults;
        defaults.selectDefault = true;
        ClsPointer<ClsArrangement> source;
        ASSERT_TRUE(defaults.SelectById(8001, source));
        mine.idUser = 31;
        made = EditorChange(kChangeTableArrangements, 0, kChangeInsert);
        ASSERT_TRUE(ClsChange::Commit(&made, mine,
                                      [&]
                                      {
                                          const bool ok = mine.InsertWithSectionsOf(*source);
                                          made.idObject = mine.id;
                                          return ok;
                                      }))
            << made.error.CStr();
    }

    PinnedWallClock clock{Utc(5, 10, 0, 0)};
};

const std::vector<std::string> kNeeded = {"GET /songs/?needed=true", "GET /arrangements/?needed=true",
                                          "GET /arrangements/?user=true", "GET /playlists/"};

std::vector<std::string> Expected(bool session, bool needed, const std::string& since)
{
    std::vector<std::string> lines;
    if (session)
        lines.push_back("GET /sessions/");
    if (needed)
        lines.insert(lines.end(), kNeeded.begin(), kNeeded.end());
    lines.push_back("PATCH /changes/?since=" + since);
    return lines;
}

// The account with a second song, 1002 (one section), and its default arrangement 8002, which
// come after the fixture song and arrangement in every reply; the playlist "Sunday" uses both
// default arrangements, so that once it is stored both are needed whole.
class TwoSongsTest : public SynchronisationTest
{
protected:
    std::string AccountData() override
    {
        ClsJson data = ParseJson(TwoDeviceData());
        data.GetOrAddMember(ClsString("songs")).GetOrAddElement(1) = ParseJson(
            R"({"id": 1002, "cnlID": 513, "productID": "song.evening-song", "directory": "evening-song",
                "title": "Evening Song", "subtitle": "", "composer": "A. Rivers", "version": 1, "key": "D",
                "facts": [], "sections": [{"id": 2101, "idSong": 1002, "name": "Verse", "sequence": 0}],
                "states": [], "transitions": []})");
        data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(1) = ParseJson(
            R"({"id": 8002, "idSong": 1002, "idUser": null, "name": "Evening Song", "background": "",
                "colourFrom": 0, "colourTo": 0, "capoPosition": 0, "pitchChange": 0, "tempoChange": 0,
                "sections": [{"id": 9101, "idArrangement": 8002, "idSection": 2101, "sequence": 0, "name": "",
                              "playVocals": true, "overriddenPages": []}],
                "unusedSections": []})");
        data.GetOrAddMember(ClsString("playlists")).GetOrAddElement(0) = ParseJson(
            R"({"id": 600, "idUser": 31, "name": "Sunday", "items": [
                {"id": 601, "idPlaylist": 600, "sequence": 0, "idArrangement": 8001, "background": "",
                 "colourFrom": 0, "colourTo": 0},
                {"id": 602, "idPlaylist": 600, "sequence": 1, "idArrangement": 8002, "background": "",
                 "colourFrom": 0, "colourTo": 0}]})");
        return WriteJson(data);
    }
};
// Adds offset to the ids under the keys given, everywhere in value; a transition's compact
// form (id, from state, to section, state, sequence) has its first four shifted.
void ShiftIds(ClsJson& value, int64_t offset, const std::set<std::string>& keys)
{
    if (value.GetType() == ClsJson::kArray)
    {
        for (uint32_t i = 0; i < value.Size(); ++i)
            ShiftIds(value.GetOrAddElement(i), offset, keys);
        return;
    }
    if (value.GetType() != ClsJson::kObject)
        return;
    ClsJson::Members& members = value.AsObject();
    for (auto* member = members.First(); member != nullptr; member = members.Next(member))
    {
        ClsJson& field = member->value;
        if (field.GetType() == ClsJson::kInteger && keys.count(member->key.CStr()) != 0)
            field.SetInteger(field.GetInteger() + offset);
        else if (std::string(member->key.CStr()) == "transitions" && field.GetType() == ClsJson::kArray)
        {
            for (uint32_t i = 0; i < field.Size(); ++i)
            {
                ClsJson& transition = field.GetOrAddElement(i);
                for (uint32_t j = 0; j < 4 && transition.GetType() == ClsJson::kArray && j < transition.Size(); ++j)
                    transition.GetOrAddElement(j).SetInteger(transition.GetElement(j).GetInteger() + offset);
                if (transition.GetType() == ClsJson::kObject)
                    ShiftIds(transition, offset, keys);
            }
        }
        else
            ShiftIds(field, offset, keys);
    }
}

// An account of 300 songs, the fixture song under ids of their own, each with its default
// arrangement: the needed songs (1.3 MB) are a long reply, read and stored piece by piece.
class ManySongsTest : public SynchronisationTest
{
protected:
    static constexpr int kSongs = 300;

    std::string AccountData() override
    {
        ClsJson data = ParseJson(TwoDeviceData());
        ClsJson& songs = data.GetOrAddMember(ClsString("songs"));
        ClsJson& arrangements = data.GetOrAddMember(ClsString("arrangements"));
        const ClsJson song = songs.GetElement(0);
        const ClsJson arrangement = arrangements.GetElement(0);
        for (int k = 1; k < kSongs; ++k)
        {
            const int64_t offset = int64_t(k) * 100000;
            ClsJson copy = song;
            ShiftIds(copy, offset, {"id", "idSong", "idState", "idSection", "idArrangementSection", "fromState",
                                    "toSection", "state"});
            copy.GetOrAddMember(ClsString("title")).SetString(ClsString(("Song " + std::to_string(k)).c_str()));
            copy.GetOrAddMember(ClsString("directory")).SetString(ClsString(("song-" + std::to_string(k)).c_str()));
            copy.GetOrAddMember(ClsString("cnlID")).SetInteger(100000 + k);
            copy.GetOrAddMember(ClsString("productID")).SetString(ClsString(("product-" + std::to_string(k)).c_str()));
            songs.GetOrAddElement(uint32_t(k)) = copy;
            ClsJson defaultArrangement = arrangement;
            ShiftIds(defaultArrangement, offset, {"id", "idSong", "idArrangement", "idSection"});
            arrangements.GetOrAddElement(uint32_t(k)) = defaultArrangement;
        }
        return WriteJson(data);
    }

    // Every row of the songs' and arrangements' content, table by table.
    std::string Content()
    {
        return Rows("SELECT * FROM Songs ORDER BY id; SELECT * FROM SongFacts ORDER BY id;"
                    "SELECT * FROM Sections ORDER BY id; SELECT * FROM States ORDER BY id;"
                    "SELECT * FROM Regions ORDER BY id; SELECT * FROM Pages ORDER BY id;"
                    "SELECT * FROM Transitions ORDER BY id; SELECT * FROM Arrangements ORDER BY id;"
                    "SELECT * FROM ArrangementSections ORDER BY id;");
    }

    // The content of every song and arrangement gone again, and the mark with it, so that the
    // next synchronisation fetches and stores all of it once more.
    void ForgetContent()
    {
        Sql("DELETE FROM Transitions; DELETE FROM Pages; DELETE FROM Regions; DELETE FROM States;"
            "DELETE FROM ArrangementSections; DELETE FROM Sections; DELETE FROM SongFacts;");
    }

    // The needed reply of the path as the stand-in sends it, with the reply's first record
    // appended once more (its title changed when one is given).
    std::string WithFirstRepeated(const std::string& path, const char* title)
    {
        ClsJson reply = ParseJson(service.Send("GET", path, kCookieA));
        ClsJson first = reply.GetElement(0);
        if (title != nullptr)
            first.GetOrAddMember(ClsString("title")).SetString(ClsString(title));
        reply.GetOrAddElement(reply.Size()) = first;
        return WriteJson(reply);
    }
};
} // namespace

TEST_F(SynchronisationTest, TheNeededDataComesWithTheFirstSynchronisationAndWhenTheCutoffPassesTheMark)
{
    // The mark is the web service's clock as the needed data began, a second early.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections WHERE idSong = 1001"), "0\n");
    EXPECT_EQ(Sync(), Expected(true, true, "2024-01-05%2009%3A59%3A59"));
    EXPECT_EQ(Mark(), "2024-01-05 09:59:59\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) > 0 FROM Sections WHERE idSong = 1001"), "1\n");
    const std::vector<StandInRequest> requests = service.Requests();
    EXPECT_EQ(requests.back().body, "[]");
    EXPECT_EQ(requests.back().cookie, kCookieA);
    EXPECT_TRUE(prompts.Messages().empty());

    // The same day, nothing due: the upload alone.
    SetClocks(Utc(5, 10, 30, 0));
    EXPECT_EQ(Sync(), Expected(false, false, "2024-01-05%2009%3A59%3A59"));

    // A cutoff before the mark changes nothing; one after it fetches the needed data again.
    OnLoop([] { ClsSettings::Instance()->SetString("changeCutoff", "2024-01-05 09:00:00"); });
    EXPECT_EQ(Sync(), Expected(false, false, "2024-01-05%2009%3A59%3A59"));
    OnLoop([] { ClsSettings::Instance()->SetString("changeCutoff", "2024-01-05 10:10:00"); });
    SetClocks(Utc(5, 11, 0, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A59%3A59"));
    EXPECT_EQ(Mark(), "2024-01-05 10:59:59\n");

    // The first synchronisation of the next UTC day checks the session again, once.
    SetClocks(Utc(6, 0, 0, 5));
    EXPECT_EQ(Sync(), Expected(true, false, "2024-01-05%2010%3A59%3A59"));
    EXPECT_EQ(Sync(), Expected(false, false, "2024-01-05%2010%3A59%3A59"));

    // A reset empties the mark: everything is fetched again.
    service.ClearRequests();
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(true, true); }));
    EXPECT_EQ(service.Lines(), Expected(false, true, "2024-01-06%2000%3A00%3A04"));
}

TEST_F(SynchronisationTest, NeededDataThatFailsIsFetchedAgainNextTime)
{
    // Failing at the HTTP level ends the batch: the upload does not go and the mark stays.
    service.SetFaults(R"([{"path":"/arrangements/?needed=true","status":503,"body":"busy","times":1}])");
    EXPECT_EQ(Sync(), (std::vector<std::string>{"GET /sessions/", "GET /songs/?needed=true", "GET /arrangements/?needed=true"}));
    EXPECT_EQ(Mark(), "");
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to retrieve arrangements\n\nError; busy|"}));

    // A reply that cannot be stored: the batch goes on, but the data stays due.
    prompts.Clear();
    SetClocks(Utc(5, 10, 5, 0));
    service.SetFaults(R"([{"path":"/playlists/","body":"{\"damaged\":","times":1}])");
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A04%3A59"));
    EXPECT_EQ(Mark(), "");

    SetClocks(Utc(5, 10, 10, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A09%3A59"));
    EXPECT_EQ(Mark(), "2024-01-05 10:09:59\n");
}

// The needed songs and arrangements are each stored whole or not at all: the database refusing
// the second object of a reply leaves the first unfilled too, the reply's error is shown, and
// the next synchronisation fetches it again.
TEST_F(TwoSongsTest, ANeededReplyThatFailsHalfWayLeavesNothingHalfStored)
{
    const std::string filled = "SELECT idSong, COUNT(*) FROM Sections GROUP BY idSong;"
                               "SELECT idArrangement, COUNT(*) FROM ArrangementSections GROUP BY idArrangement;";

    Sql("CREATE TRIGGER Refused BEFORE INSERT ON Sections WHEN NEW.idSong = 1002 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(Sync(), Expected(true, true, "2024-01-05%2009%3A59%3A59"));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Error|Failed to save needed songs|"});
    EXPECT_EQ(Rows(filled), "");
    EXPECT_EQ(Mark(), "");
    // The playlist came all the same: its default arrangements are needed from now on.
    EXPECT_EQ(Rows("SELECT idArrangement FROM PlaylistItems ORDER BY sequence;"), "8001\n8002\n");

    Sql("DROP TRIGGER Refused");
    Sql("CREATE TRIGGER Refused BEFORE INSERT ON ArrangementSections WHEN NEW.idArrangement = 8002 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    prompts.Clear();
    SetClocks(Utc(5, 10, 5, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A04%3A59"));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Error|Failed to save needed arrangements|"});
    EXPECT_EQ(Rows(filled), "1001|5\n1002|1\n");
    EXPECT_EQ(Mark(), "");

    Sql("DROP TRIGGER Refused");
    prompts.Clear();
    SetClocks(Utc(5, 10, 10, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A09%3A59"));
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows(filled), "1001|5\n1002|1\n8001|5\n8002|1\n");
    EXPECT_EQ(Mark(), "2024-01-05 10:09:59\n");
}

TEST_F(SynchronisationTest, DeferredRequestsGiveOneSynchronisationAfterTheLastAndWaitForThePlayer)
{
    OnLoop([] { ClsDataManager::SetPlayerBusyCheck(IsPlayerBusy); });
    auto patches = [this]
    {
        std::vector<std::string> lines = service.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("PATCH", 0) == 0; });
    };
    std::chrono::steady_clock::time_point last;
    for (int i = 0; i < 3; ++i)
    {
        OnLoop([] { ClsDataManager::Instance()->RequestSync(false, false); });
        last = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the operator's pace
    }
    ASSERT_TRUE(WaitUntil([&] { return patches() >= 1; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(patches(), 1);

    // While playing, a request is dropped; a deferred one waits for the player to stop.
    service.ClearRequests();
    playerBusy = true;
    OnLoop([] { ClsDataManager::Instance()->RequestSync(false, false); });
    playerBusy = false;
    OnLoop([] { ClsDataManager::Instance()->RequestSync(false, false); });
    playerBusy = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3600));
    EXPECT_EQ(patches(), 0);
    playerBusy = false;
    ASSERT_TRUE(WaitUntil([&] { return patches() >= 1; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(patches(), 1);
}

// An arrangement made in its editor and saved again while the synchronisation asked for after
// the first save still waits to go out, then saved in an editor opened anew, with a second
// synchronisation asked for: whatever waited, the arrangement ends as its last save left it, on
// this device (where its newest change says so) and at the web service.
TEST_F(SynchronisationTest, SavesMadeWhileAnUploadWaitsEndAsTheLastSaveLeftThem)
{
    Sync();
    int64_t id = 0;
    OnLoop(
        [&]
        {
            ClsArrangement mine;
            mine.name = "First";
            ClsChange made;
            MakeArrangement(mine, made);
            ASSERT_NE(mine.id, 0);
            id = mine.id;
            ClsDataManager::Instance()->RequestSync(false, true);
            // The same editor saves again: its change has not gone out, so its row is rewritten.
            clock.Advance(5);
            mine.name = "Second";
            mine.pitchChange = 2;
            ASSERT_TRUE(ClsChange::Commit(&made, mine, [&] { return mine.Update(); })) << made.error.CStr();
            // Opened anew, the editor keeps a change of its own.
            clock.Advance(5);
            mine.name = "Third";
            mine.pitchChange = 0;
            ClsChange reopened = EditorChange(kChangeTableArrangements, id, kChangeUpdate);
            ASSERT_TRUE(ClsChange::Commit(&reopened, mine, [&] { return mine.Update(); })) << reopened.error.CStr();
            ClsDataManager::Instance()->RequestSync(false, true);
        });
    ASSERT_TRUE(RunBatch([] {}));
    const std::string arrangement = "SELECT name || ',' || pitchChange FROM Arrangements WHERE id = " +
                                    std::to_string(id) + ";";
    const std::string newest = "SELECT json_extract(object, '$.name') || ',' || json_extract(object, "
                               "'$.pitchChange') FROM Changes WHERE idTable = 3 AND idObject = " +
                               std::to_string(id) + " ORDER BY datetime DESC, id DESC LIMIT 1;";
    const std::string rows = Rows("SELECT * FROM Changes WHERE idTable = 3;");
    EXPECT_EQ(Rows(arrangement), "Third,0\n") << rows;
    EXPECT_EQ(Rows(newest), "Third,0\n") << rows;
    // What is left to send goes, and the web service holds the last save too.
    Sync();
    EXPECT_EQ(Rows(arrangement), "Third,0\n") << rows;
    const ClsJson held = ParseJson(service.Send("GET", "/arrangements/?id=" + std::to_string(id), kCookieA));
    ASSERT_EQ(held.Size(), 1u) << rows;
    EXPECT_EQ(JsonToString(held.GetElement(0).GetMember(ClsString("name"))).CStr(), std::string("Third")) << rows;
    EXPECT_EQ(JsonToInt64(held.GetElement(0).GetMember(ClsString("pitchChange"))), 0) << rows;
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
}

// The web service's clock a day behind this PC's, the same, and a day ahead.
class TwoDevicesTest : public SynchronisationTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(ServiceClock, TwoDevicesTest, ::testing::Values(-1, 0, 1),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return info.param < 0 ? std::string("DayBehind") : info.param > 0 ? std::string("DayAhead") : std::string("InStep"); });

// Each change arrives once on the other device and none is lost; once the service has
// acknowledged a change it never travels again, whatever this PC's clock says.
TEST_P(TwoDevicesTest, OneAccountConvergesAlsoWhenUploadsAreCut)
{
    service.SetClock(Utc(5 + GetParam(), 10, 0, 0).ToString().CStr());
    const std::string pathA = DbPath();
    const std::string pathB = folder / "device-b.db";
    auto use = [&](const std::string& path) { Use(path); };
    MakeDeviceB(pathB);

    auto playlists = [&](const std::string& path)
    {
        return SqliteShell(path, "SELECT p.id, p.name, i.sequence, quote(i.idArrangement) FROM Playlists p, PlaylistItems i"
                                 " WHERE i.idPlaylist = p.id ORDER BY p.id, i.sequence;");
    };

    // A makes a playlist; its upload is stored by the service but the answer is cut.
    use(pathA);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    int64_t playlistId = 0;
    OnLoop(
        [&]
        {
            ClsPlaylist playlist;
            playlist.idUser = 31;
            playlist.name = "Sunday";
            ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
            item->idArrangement = 8001;
            playlist.items.Append(item);
            ASSERT_TRUE(playlist.Insert());
            ClsChange change;
            change.idTable = kChangeTablePlaylists;
            change.idObject = playlist.id;
            change.idUser = 31;
            change.change = kChangeInsert;
            ASSERT_TRUE(change.Record(playlist)) << change.error.CStr();
            playlistId = playlist.id;
        });
    service.SetFaults(R"([{"method":"PATCH","path":"/changes/*","dropAfterStore":true,"times":1}])");
    service.ClearRequests();
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_GE(requests.size(), 2u);
    // Sent twice, the same body both times.
    EXPECT_EQ(requests[requests.size() - 1].body, requests[requests.size() - 2].body);
    EXPECT_NE(requests.back().body, "[]");
    EXPECT_TRUE(prompts.Messages().empty());

    // Acknowledged, it never travels again.
    service.ClearRequests();
    clock.Advance(60);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    EXPECT_EQ(service.Requests().back().body, "[]");

    // B receives it, renames it; its upload is cut before the service stores it.
    clock.Advance(60);
    use(pathB);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    EXPECT_EQ(playlists(pathB), playlists(pathA)) << SqliteShell(pathB, "SELECT * FROM Playlists; SELECT * FROM PlaylistItems; SELECT * FROM Changes;");
    clock.Advance(60);
    OnLoop(
        [&]
        {
            ClsPlaylistSet set;
            ClsPointer<ClsPlaylist> playlist;
            ASSERT_TRUE(set.SelectById(playlistId, playlist));
            playlist->name = "Sunday Morning";
            ASSERT_TRUE(playlist->Update());
            ClsChange change;
            change.idTable = kChangeTablePlaylists;
            change.idObject = playlistId;
            change.idUser = 31;
            change.change = kChangeUpdate;
            ASSERT_TRUE(change.Record(*playlist)) << change.error.CStr();
        });
    service.SetFaults(R"([{"method":"PATCH","path":"/changes/*","drop":true,"times":1}])");
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    // Stored at the second try and acknowledged: B sends nothing more.
    service.ClearRequests();
    clock.Advance(60);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    ASSERT_FALSE(service.Requests().empty());
    EXPECT_EQ(service.Requests().back().body, "[]");

    // A picks the rename up: both hold the same playlist, and each change once.
    clock.Advance(60);
    use(pathA);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    // Nothing of A's travels again either.
    service.ClearRequests();
    clock.Advance(60);
    EXPECT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }));
    ASSERT_FALSE(service.Requests().empty());
    EXPECT_EQ(service.Requests().back().body, "[]");
    EXPECT_EQ(playlists(pathA), std::to_string(playlistId) + "|Sunday Morning|0|8001\n");
    EXPECT_EQ(playlists(pathB), playlists(pathA));
    const std::string changes = "SELECT COUNT(*), COUNT(DISTINCT idObject || '/' || datetime) FROM Changes;";
    EXPECT_EQ(SqliteShell(pathA, changes), "2|2\n");
    EXPECT_EQ(SqliteShell(pathB, changes), "2|2\n");
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    use(pathA);
}

// Device B's clock set wrong by this many seconds: a day ahead, a day behind, two minutes ahead.
class WrongClockTest : public SynchronisationTest, public ::testing::WithParamInterface<int64_t>
{
protected:
    // Where an edit of the test's arrangement and playlist went: their names on a device.
    static std::string Names(const std::string& path, int64_t arrangement, int64_t playlist)
    {
        return SqliteShell(path, "SELECT (SELECT name FROM Arrangements WHERE id = " + std::to_string(arrangement) +
                                     ") || '/' || (SELECT name FROM Playlists WHERE id = " +
                                     std::to_string(playlist) + ");");
    }
    // Renames both as their editors store them: each object with its change, in one commit.
    static void Rename(int64_t arrangementId, int64_t playlistId, const std::string& name)
    {
        ClsArrangementSet arrangements;
        arrangements.selectUser = true;
        ClsPointer<ClsArrangement> arrangement;
        ASSERT_TRUE(arrangements.SelectById(arrangementId, arrangement));
        arrangement->name = name.c_str();
        ClsChange arrangementChange = EditorChange(kChangeTableArrangements, arrangementId, kChangeUpdate);
        ASSERT_TRUE(ClsChange::Commit(&arrangementChange, *arrangement, [&] { return arrangement->Update(); }))
            << arrangementChange.error.CStr();
        ClsPlaylistSet playlists;
        ClsPointer<ClsPlaylist> playlist;
        ASSERT_TRUE(playlists.SelectById(playlistId, playlist));
        playlist->name = (name + " list").c_str();
        ClsChange playlistChange = EditorChange(kChangeTablePlaylists, playlistId, kChangeUpdate);
        ASSERT_TRUE(ClsChange::Commit(&playlistChange, *playlist, [&] { return playlist->Update(); }))
            << playlistChange.error.CStr();
    }
};

INSTANTIATE_TEST_SUITE_P(DeviceBClock, WrongClockTest, ::testing::Values(86400, -86400, 120),
                         [](const ::testing::TestParamInfo<int64_t>& info)
                         {
                             return info.param == 86400    ? std::string("DayAhead")
                                    : info.param == -86400 ? std::string("DayBehind")
                                                           : std::string("TwoMinutesAhead");
                         });

// Both devices edit the same arrangement and playlist in turn, about 12 s apart, while B's clock
// is wrong: after every step the other device shows the newest edit, as the web service accepted
// them, whichever clock dated them; at the end both devices and the service agree, and no change
// went up twice.
TEST_P(WrongClockTest, EveryDeviceShowsTheNewestEditWhateverItsClock)
{
    const std::string pathA = DbPath();
    const std::string pathB = folder / "device-b.db";
    const ClsDateTime start = Utc(5, 10, 0, 0);
    int64_t elapsed = 0;
    // The moment of the next step as each device's clock reads it.
    auto tick = [&](bool deviceB)
    {
        elapsed += 12;
        clock.Set(start);
        clock.Advance(elapsed + (deviceB ? GetParam() : 0));
    };
    auto device = [&](bool deviceB)
    {
        Use(deviceB ? pathB : pathA);
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    };
    auto sync = [&] { ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); })); };

    // Both devices fetch their needed data; then A makes the arrangement and the playlist.
    MakeDeviceB(pathB);
    tick(true);
    sync();
    device(false);
    tick(false);
    sync();
    int64_t arrangementId = 0;
    int64_t playlistId = 0;
    OnLoop(
        [&]
        {
            ClsArrangement mine;
            mine.name = "A0";
            ClsChange change;
            MakeArrangement(mine, change);
            ASSERT_NE(mine.id, 0);
            arrangementId = mine.id;
            ClsPlaylist list;
            list.idUser = 31;
            list.name = "A0 list";
            ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
            item->idArrangement = mine.id;
            list.items.Append(item);
            ClsChange listChange = EditorChange(kChangeTablePlaylists, 0, kChangeInsert);
            ASSERT_TRUE(ClsChange::Commit(&listChange, list,
                                          [&]
                                          {
                                              const bool ok = list.Insert();
                                              listChange.idObject = list.id;
                                              return ok;
                                          }))
                << listChange.error.CStr();
            playlistId = list.id;
        });
    sync();
    device(true);
    sync();
    ASSERT_EQ(Names(pathB, arrangementId, playlistId), "A0/A0 list\n");

    // Turn by turn: B edits and A follows, then A edits (where it is) and B follows.
    for (int step = 1; step <= 4; ++step)
    {
        const bool byB = step % 2 == 1;
        const std::string name = std::string(byB ? "B" : "A") + std::to_string(step);
        SCOPED_TRACE(name);
        tick(byB);
        OnLoop([&] { Rename(arrangementId, playlistId, name); });
        sync();
        device(!byB);
        tick(!byB);
        sync();
        EXPECT_EQ(Names(byB ? pathA : pathB, arrangementId, playlistId), name + "/" + name + " list\n");
    }

    // Both devices and the web service hold the last edit; the service applied the uploads in
    // the order they came, so its copy is the last change each object was sent with.
    EXPECT_EQ(Names(pathA, arrangementId, playlistId), "A4/A4 list\n");
    EXPECT_EQ(Names(pathB, arrangementId, playlistId), "A4/A4 list\n");
    std::set<int64_t> sent;
    std::string serviceArrangement;
    std::string servicePlaylist;
    for (const StandInRequest& request : service.Requests())
    {
        if (request.method != "PATCH")
            continue;
        const ClsJson changes = ParseJson(request.body);
        for (uint32_t i = 0; i < changes.Size(); ++i)
        {
            const ClsJson& change = changes.GetElement(i);
            const int64_t id = JsonToInt64(change.GetMember(ClsString("id")));
            EXPECT_TRUE(sent.insert(id).second) << "change " << id << " went up twice";
            const std::string name = JsonToString(change.GetMember(ClsString("object")).GetMember(ClsString("name"))).CStr();
            const int64_t table = JsonToInt64(change.GetMember(ClsString("idTable")));
            (table == kChangeTableArrangements ? serviceArrangement : servicePlaylist) = name;
        }
    }
    EXPECT_EQ(serviceArrangement + "/" + servicePlaylist + "\n", "A4/A4 list\n");
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    Use(pathA);
}

// Long needed replies are stored as they are read, piece by piece, in one transaction: what
// they store is what the same replies stored whole store. A reply that holds an id twice is
// stored whole (the later record counts, as in a short reply); so is one that holds a row
// without an id, which is given one of this device's ids.
TEST_F(ManySongsTest, LongNeededRepliesStoreWhatTheyStoreWhole)
{
    EXPECT_EQ(Sync(), Expected(true, true, "2024-01-05%2009%3A59%3A59"));
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT COUNT(DISTINCT idSong) FROM Sections"), "300\n");
    const std::string inPieces = Content();

    // The same replies with their first record repeated are stored whole; the repeated song
    // has the later record's title.
    ForgetContent();
    service.SetFaults("[{\"path\":\"/songs/?needed=true\",\"times\":1,\"body\":" +
                      WriteJson(ClsJson(ClsString(WithFirstRepeated("/songs/?needed=true", "Morning Light again").c_str()))) +
                      "},{\"path\":\"/arrangements/?needed=true\",\"times\":1,\"body\":" +
                      WriteJson(ClsJson(ClsString(WithFirstRepeated("/arrangements/?needed=true", nullptr).c_str()))) +
                      "}]");
    SetClocks(Utc(5, 10, 5, 0));
    service.ClearRequests();
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(true, true); }));
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT title FROM Songs WHERE id = 1001"), "Morning Light again\n");
    Sql("UPDATE Songs SET title = 'Morning Light' WHERE id = 1001");
    EXPECT_EQ(Content(), inPieces);

    // A section without an id: the reply is stored whole, the section given this device's next
    // id, and the rest as before.
    ForgetContent();
    ClsJson songs = ParseJson(service.Send("GET", "/songs/?needed=true", kCookieA));
    ClsJson& lastSong = songs.GetOrAddElement(songs.Size() - 1);
    ClsJson& section = lastSong.GetOrAddMember(ClsString("sections")).GetOrAddElement(0);
    const int64_t sectionId = section.GetMember(ClsString("id")).GetInteger();
    section.GetOrAddMember(ClsString("id")).SetNull();
    service.SetFaults("[{\"path\":\"/songs/?needed=true\",\"times\":1,\"body\":" +
                      WriteJson(ClsJson(ClsString(WriteJson(songs).c_str()))) + "}]");
    SetClocks(Utc(5, 10, 10, 0));
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(true, true); }));
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT id >> 32, idSong, name FROM Sections WHERE id >= 4294967296"), "11|29901001|Intro\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections WHERE id = " + std::to_string(sectionId)), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections"), std::to_string(ManySongsTest::kSongs * 5) + "\n");
}

// A long reply that the database refuses part of, or one that does not read half-way, stores
// none of its pieces.
TEST_F(ManySongsTest, ALongNeededReplyRefusedOrUnreadableHalfWayStoresNothing)
{
    Sql("CREATE TRIGGER Refused BEFORE INSERT ON Sections WHEN NEW.idSong = 29901001 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(Sync(), Expected(true, true, "2024-01-05%2009%3A59%3A59"));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Error|Failed to save needed songs|"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections; SELECT COUNT(*) FROM States"), "0\n0\n");
    EXPECT_EQ(Mark(), "");
    Sql("DROP TRIGGER Refused");

    // The last song does not read: nothing of the reply is stored, no error is shown and the
    // data stays due.
    prompts.Clear();
    ClsJson songs = ParseJson(service.Send("GET", "/songs/?needed=true", kCookieA));
    songs.GetOrAddElement(songs.Size() - 1) = ParseJson(R"({"id": 29901001, "sections": [1]})");
    service.SetFaults("[{\"path\":\"/songs/?needed=true\",\"times\":1,\"body\":" +
                      WriteJson(ClsJson(ClsString(WriteJson(songs).c_str()))) + "}]");
    SetClocks(Utc(5, 10, 5, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A04%3A59"));
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections; SELECT COUNT(*) FROM States"), "0\n0\n");
    EXPECT_EQ(Mark(), "");

    SetClocks(Utc(5, 10, 10, 0));
    EXPECT_EQ(Sync(), Expected(false, true, "2024-01-05%2010%3A09%3A59"));
    EXPECT_EQ(Rows("SELECT COUNT(DISTINCT idSong) FROM Sections"), "300\n");
    EXPECT_EQ(Mark(), "2024-01-05 10:09:59\n");
}
