// The built program killed (SIGKILL) at random moments while the operator edits arrangements and
// playlists through the library tabs' own screens and it synchronises with the web service's
// stand-in: after every kill each of the user's arrangements and playlists is stored as its
// newest change says, and once the program has started clean and synchronised the web service
// holds every edit. The test build of the program does the editing (tests/support/probes/
// HookedProgram.cpp, "edit-loop"), from a seed that each round draws from the test's own.
#include "support/ModelFixtures.h"
#include "support/ObjectStoreStandIn.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SignedInProgram.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kUser = 31;
// Six runs of five kills each, from seeds of their own: 30 kills, in runs short enough to go
// beside the rest of the suite.
constexpr int kKillsPerRun = 5;

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

// The newest change of each of the user's objects of a table, by time and then id (the order in
// which this device made them).
std::string Newest(int table)
{
    const std::string t = std::to_string(table);
    return "WITH Newest AS (SELECT c.idObject, c.change, c.object FROM Changes c WHERE c.idTable = " + t +
           " AND c.idUser = " + std::to_string(kUser) +
           " AND NOT EXISTS (SELECT 1 FROM Changes d WHERE d.idTable = " + t +
           " AND d.idObject = c.idObject AND (d.datetime > c.datetime OR (d.datetime = c.datetime AND d.id > c.id)))) ";
}

// Every one of the user's objects whose stored state is not its newest change's, and every
// object whose newest change says it exists but that is not stored: one line each (none when
// all agree).
std::string Disagreements(const std::string& database)
{
    const std::string user = std::to_string(kUser);
    const std::string arrangements =
        Newest(3) +
        "SELECT 'arrangement ' || a.id || ' stored ' || a.name || ',' || a.pitchChange || ',' || a.capoPosition || ',' "
        "|| a.tempoChange || ' newest ' || ifnull(n.change, 'none') || ' ' || ifnull(n.object, '') FROM Arrangements a "
        "LEFT JOIN Newest n ON n.idObject = a.id WHERE a.idUser = " +
        user +
        " AND (n.idObject IS NULL OR n.change = -1 OR json_extract(n.object, '$.name') IS NOT a.name OR "
        "json_extract(n.object, '$.pitchChange') != a.pitchChange OR json_extract(n.object, '$.capoPosition') != "
        "a.capoPosition OR json_extract(n.object, '$.tempoChange') != a.tempoChange) "
        "UNION ALL SELECT 'arrangement ' || n.idObject || ' missing' FROM Newest n WHERE n.change != -1 AND NOT "
        "EXISTS (SELECT 1 FROM Arrangements a WHERE a.id = n.idObject);";
    const std::string playlists =
        Newest(4) +
        "SELECT 'playlist ' || p.id || ' stored ' || p.name || ',' || (SELECT COUNT(*) FROM PlaylistItems i WHERE "
        "i.idPlaylist = p.id) || ' newest ' || ifnull(n.change, 'none') || ' ' || ifnull(n.object, '') FROM Playlists "
        "p LEFT JOIN Newest n ON n.idObject = p.id WHERE p.idUser = " +
        user +
        " AND (n.idObject IS NULL OR n.change = -1 OR json_extract(n.object, '$.name') IS NOT p.name OR "
        "ifnull(json_array_length(n.object, '$.items'), 0) != (SELECT COUNT(*) FROM PlaylistItems i WHERE "
        "i.idPlaylist = p.id)) "
        "UNION ALL SELECT 'playlist ' || n.idObject || ' missing' FROM Newest n WHERE n.change != -1 AND NOT EXISTS "
        "(SELECT 1 FROM Playlists p WHERE p.id = n.idObject);";
    return Read(database, arrangements + "\n" + playlists);
}

// The objects that the lines of Disagreements name: table (3 or 4) and id.
std::vector<std::pair<int, std::string>> Named(const std::string& disagreements)
{
    std::vector<std::pair<int, std::string>> named;
    for (const std::string& line : SplitLines(disagreements))
    {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string kind = line.substr(0, space);
        const int table = kind == "arrangement" ? 3 : kind == "playlist" ? 4 : 0;
        const std::string id = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
        if (table != 0 && !id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
            named.emplace_back(table, id);
    }
    return named;
}

// Every stored change of each object named by the lines of Disagreements, oldest first as the
// test orders them: id, datetime, kind, uploaded and the fields of its object, so that a
// disagreement shows which rows led to it.
std::string ChangeRows(const std::string& database, const std::string& disagreements)
{
    std::string rows;
    for (const auto& [table, id] : Named(disagreements))
    {
        const std::string fields = table == 3 ? "json_extract(object, '$.pitchChange') || ',' || "
                                                "json_extract(object, '$.capoPosition') || ',' || "
                                                "json_extract(object, '$.tempoChange')"
                                              : "ifnull(json_array_length(object, '$.items'), 0)";
        rows += "changes of " + std::string(table == 3 ? "arrangement " : "playlist ") + id +
                " (id|datetime|change|uploaded|name|fields):\n" +
                Read(database, "SELECT id, datetime, change, ifnull(uploaded, 'pending'), "
                               "json_extract(object, '$.name'), " +
                                   fields + " FROM Changes WHERE idTable = " + std::to_string(table) +
                                   " AND idObject = " + id + " ORDER BY datetime, id;");
    }
    return rows;
}

// The changes of each named object as they went up to the web service, upload by upload in the
// order it received them: id, datetime, kind and name.
std::string Uploads(const WebServiceStandIn& service, const std::string& disagreements)
{
    std::string uploads;
    const std::vector<StandInRequest> requests = service.Requests();
    for (const auto& [table, id] : Named(disagreements))
    {
        uploads += "uploads of " + std::to_string(table) + "/" + id + " (upload: id|datetime|change|name):\n";
        int upload = 0;
        for (const StandInRequest& request : requests)
        {
            if (request.method != "PATCH" || request.target.rfind("/changes/", 0) != 0)
                continue;
            ++upload;
            ClsJson changes = ParseJson(request.body);
            for (uint32_t i = 0; i < changes.Size(); ++i)
            {
                const ClsJson& change = changes.GetElement(i);
                if (JsonToInt64(change.GetMember(ClsString("idTable"))) != table ||
                    std::to_string(JsonToInt64(change.GetMember(ClsString("idObject")))) != id)
                    continue;
                uploads += std::to_string(upload) + ": " +
                           std::to_string(JsonToInt64(change.GetMember(ClsString("id")))) + "|" +
                           JsonToString(change.GetMember(ClsString("datetime"))).CStr() + "|" +
                           std::to_string(JsonToInt64(change.GetMember(ClsString("change")))) + "|" +
                           JsonToString(change.GetMember(ClsString("object")).GetMember(ClsString("name"))).CStr() +
                           "\n";
            }
        }
    }
    return uploads;
}

// What the web service holds of the user's arrangements and playlists, as the stand-in applied
// the uploads in the order they came: per "table/id", the object's fields the test compares
// ("gone" for a deleted one).
std::map<std::string, std::string> ServiceObjects(const WebServiceStandIn& service)
{
    std::map<std::string, std::string> objects;
    for (const StandInRequest& request : service.Requests())
    {
        if (request.method != "PATCH" || request.target.rfind("/changes/", 0) != 0)
            continue;
        ClsJson changes = ParseJson(request.body);
        for (uint32_t i = 0; i < changes.Size(); ++i)
        {
            const ClsJson& change = changes.GetElement(i);
            const int64_t table = JsonToInt64(change.GetMember(ClsString("idTable")));
            if (table != 3 && table != 4)
                continue;
            const std::string key =
                std::to_string(table) + "/" + std::to_string(JsonToInt64(change.GetMember(ClsString("idObject"))));
            if (JsonToInt64(change.GetMember(ClsString("change"))) == -1)
            {
                objects[key] = "gone";
                continue;
            }
            const ClsJson& object = change.GetMember(ClsString("object"));
            std::string fields = JsonToString(object.GetMember(ClsString("name"))).CStr();
            if (table == 3)
            {
                for (const char* name : {"pitchChange", "capoPosition", "tempoChange"})
                    fields += "," + std::to_string(JsonToInt64(object.GetMember(ClsString(name))));
            }
            else
            {
                fields += "," + std::to_string(object.GetMember(ClsString("items")).Size());
            }
            objects[key] = fields;
        }
    }
    return objects;
}

// The same fields of the user's objects as the device stores them.
std::map<std::string, std::string> DeviceObjects(const std::string& database)
{
    const std::string user = std::to_string(kUser);
    std::map<std::string, std::string> objects;
    const std::string rows =
        Read(database, "SELECT '3/' || id || '=' || name || ',' || pitchChange || ',' || capoPosition || ',' || "
                       "tempoChange FROM Arrangements WHERE idUser = " +
                           user +
                           ";\nSELECT '4/' || id || '=' || name || ',' || (SELECT COUNT(*) FROM PlaylistItems i "
                           "WHERE i.idPlaylist = p.id) FROM Playlists p WHERE idUser = " +
                           user + ";");
    for (const std::string& line : SplitLines(rows))
    {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            objects[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return objects;
}
} // namespace

class KilledWhileEditingProgramTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(KilledWhileEditingProgramTest, EveryObjectIsStoredAsItsNewestChangeAndTheServiceEndsWithEveryEdit)
{
    // The account's songs include one with a default arrangement to make arrangements of.
    ClsJson data = ParseJson(StandInAccountData());
    ClsJson& songs = data.GetOrAddMember(ClsString("songs"));
    songs.GetOrAddElement(songs.Size()) = EveningSong::Json();
    ClsJson& arrangements = data.GetOrAddMember(ClsString("arrangements"));
    arrangements.GetOrAddElement(arrangements.Size()) = EveningSong::ArrangementsJson().GetElement(0);
    ProgramRun run;
    TempFolder storeRoot;
    WebServiceStandIn service;
    ObjectStoreStandIn store;
    // The web service stamps uploads an hour ahead of the device's clock, so that each reply
    // carries the changes it received after the device's last exchange.
    ClsSignedInProgram signedIn;
    {
        const std::time_t later = std::time(nullptr) + 3600;
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&later));
        signedIn.clock = stamp;
    }
    std::string failure;
    const std::string database = run.DataFolder() + "/client.db";
    // The program as SignedInProgram starts it, for the rounds after the first.
    auto variables = [&](const std::string& seed)
    {
        return std::vector<std::string>{"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                                        "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                        "CANTILUNE_INTERNET_CONNECTED=1", "CANTILUNE_HOOK_SEED=" + seed};
    };

    std::mt19937 random(GetParam());
    std::string lastLog;
    for (int round = 0; round < kKillsPerRun; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each start writes its own log: the one of the round before goes first.
        std::filesystem::remove(run.LogPath());
        if (round == 0)
        {
            ASSERT_TRUE(signedIn.Start(run, service, store, storeRoot.Path(), data, "edit-loop", failure))
                << failure;
        }
        else
        {
            ASSERT_TRUE(run.StartHooked("edit-loop", variables(std::to_string(random())))) << run.Failure();
        }
        // A few steps of editing first (the first round also waits for the library to arrive),
        // then the kill at a moment drawn from the test's seed.
        ASSERT_TRUE(WaitUntil(
            [&] { return run.Log().find("edit-loop step 5\n") != std::string::npos; },
            60000))
            << run.Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 2500));
        ASSERT_GE(run.End(SIGKILL), 0);
        const std::string disagreements = Disagreements(database);
        EXPECT_EQ(disagreements, "") << ChangeRows(database, disagreements) << Uploads(service, disagreements)
                                     << "the round before:\n"
                                     << lastLog << "this round:\n"
                                     << run.Log();
        lastLog = run.Log();
    }
    // Something of each kind was made and edited.
    EXPECT_NE(Read(database, "SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idUser = 31;"), "0\n") << lastLog;
    EXPECT_NE(Read(database, "SELECT COUNT(*) FROM Changes WHERE idTable = 4 AND idUser = 31;"), "0\n") << lastLog;

    // Started clean and synchronised as the tabs' "Synchronize with cloud" rows do it, the program
    // sends what it has not sent yet; the web service then holds each object as the device does.
    ASSERT_TRUE(run.StartHooked("sync-asking-download", variables("0"))) << run.Failure();
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return Read(database, "SELECT COUNT(*) FROM Changes WHERE uploaded IS NULL AND idUser = 31;") == "0\n" &&
                   ServiceObjects(service).size() >= DeviceObjects(database).size();
        },
        60000))
        << Read(database, "SELECT * FROM Changes WHERE uploaded IS NULL;") << testing::PrintToString(service.Lines())
        << run.Log();
    const std::string disagreements = Disagreements(database);
    EXPECT_EQ(disagreements, "") << ChangeRows(database, disagreements) << Uploads(service, disagreements)
                                 << run.Log();
    const std::map<std::string, std::string> device = DeviceObjects(database);
    const std::map<std::string, std::string> held = ServiceObjects(service);
    for (const auto& [key, fields] : held)
    {
        auto found = device.find(key);
        EXPECT_EQ(found != device.end() ? found->second : "gone", fields) << key;
    }
    for (const auto& [key, fields] : device)
        EXPECT_TRUE(held.count(key) == 1) << key << " " << fields;
    run.End(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledWhileEditingProgramTest, ::testing::Values(5301u, 5302u, 5303u, 5304u, 5305u, 5306u));
