// The first synchronisation of an account with 5,000 songs (the songs' and default arrangements'
// content, 20 playlists and 500 changes from another device), fetched from the web-service
// stand-in and stored by the data manager in the program's own application loop, beside two
// peers in the same interleaved rounds:
//   - the `sqlite3` shell replaying the resulting database's `.dump` into an empty file in one
//     transaction (its start-up, measured in each round, taken off);
//   - the floor: SQLite copying the same rows, table by table with `INSERT ... SELECT` from the
//     resulting database attached, into an empty file of the same schema with foreign keys on,
//     in one transaction (parents before children, so every key is checked as it is written).
// Prints the medians and the ratios of ours to each. (The account's catalogue of 200,000 songs
// has a benchmark of its own, CatalogueBench.)
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/Rounds.h"
#include "support/SignedInDevice.h"
#include "support/TempFolder.h"
#include "support/ServiceBench.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include "core/DeploymentSettings.h"
#include "core/Log.h"
#include "online/DataManager.h"

#include "support/BenchTime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSongs = 5000;
constexpr int32_t kPlaylists = 20;
constexpr int32_t kChanges = 500;
constexpr char kCookie[] = "bench-session-cookie";

std::unique_ptr<ClsBenchApplication> application;
std::string folder;
std::string templatePath;
std::string runPath;
std::string dumpPath;
std::string peerPath;
// The floor's empty file with the schema, copied before each of its runs, and its statements.
std::string schemaPath;
std::string floorPath;
std::string floorSql;

// The account's device as the start-up leaves it: registered, signed in, the songs and default
// arrangements of the account stored without their content.
bool MakeTemplate()
{
    bool ok = MakeSignedInDevice(templatePath, kCookie);
    ok = ok && RunDataManagerBatch([] { ClsDataManager::Instance()->RegisterClient(); });
    CloseSignedInDevice();
    return ok;
}

bool PrepareOurs()
{
    CloseSignedInDevice();
    std::error_code error;
    std::filesystem::copy_file(templatePath, runPath, std::filesystem::copy_options::overwrite_existing, error);
    return !error && OpenSignedInDevice(runPath);
}

bool RunOurs()
{
    return RunDataManagerBatch([] { ClsDataManager::Instance()->SyncRequest(false); });
}

bool PreparePeer()
{
    std::remove(peerPath.c_str());
    return true;
}

bool RunPeer()
{
    return RunProgram({"sqlite3", "-batch", peerPath, ".read " + dumpPath}) == 0;
}

bool RunPeerStartUp()
{
    return RunProgram({"sqlite3", "-batch", ":memory:", "SELECT 1;"}) == 0;
}

// Reads every row of the first column of a statement on the connection.
std::vector<std::string> Column(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return values;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    return values;
}

// The floor's setting up (untimed): an empty file with the schema of the database our
// synchronisation left, and the statements that copy its rows into it, every table after the
// tables its foreign keys name.
bool MakeFloor()
{
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(runPath.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(source);
        return false;
    }
    const std::vector<std::string> schema =
        Column(source, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY type = 'table' DESC, rowid");
    const std::vector<std::string> named =
        Column(source, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    // Tables without rows have nothing to copy (and one names a parent table this database
    // does not have, which SQLite refuses to write to with foreign keys on).
    std::vector<std::string> tables;
    for (const std::string& table : named)
        if (Column(source, "SELECT 1 FROM \"" + table + "\" LIMIT 1").size() == 1)
            tables.push_back(table);
    std::map<std::string, std::set<std::string>> parents;
    for (const std::string& table : tables)
        for (const std::string& parent : Column(source, "SELECT \"table\" FROM pragma_foreign_key_list('" + table + "')"))
            if (parent != table)
                parents[table].insert(parent);
    sqlite3_close(source);

    std::vector<std::string> order;
    std::set<std::string> placed;
    while (order.size() < tables.size())
    {
        const size_t before = order.size();
        for (const std::string& table : tables)
        {
            if (placed.count(table) != 0)
                continue;
            bool ready = true;
            for (const std::string& parent : parents[table])
                ready = ready && (placed.count(parent) != 0 || std::find(tables.begin(), tables.end(), parent) == tables.end());
            if (ready)
            {
                order.push_back(table);
                placed.insert(table);
            }
        }
        if (order.size() == before)
        {
            std::fprintf(stderr, "the tables' foreign keys go round in a circle\n");
            return false;
        }
    }

    std::remove(schemaPath.c_str());
    sqlite3* empty = nullptr;
    bool ok = sqlite3_open_v2(schemaPath.c_str(), &empty, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    for (const std::string& sql : schema)
        ok = ok && sqlite3_exec(empty, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(empty);
    floorSql = "PRAGMA foreign_keys = ON; ATTACH '" + runPath + "' AS source; BEGIN;";
    for (const std::string& table : order)
        floorSql += " INSERT INTO main.\"" + table + "\" SELECT * FROM source.\"" + table + "\";";
    floorSql += " COMMIT; DETACH source;";
    return ok;
}

bool PrepareFloor()
{
    std::error_code error;
    std::filesystem::copy_file(schemaPath, floorPath, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

bool RunFloor()
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(floorPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, floorSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "the floor's copy failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// The shell's task: the database as our first synchronisation left it, as SQL text.
bool MakeDump(std::string& counts)
{
    if (!PrepareOurs() || !RunOurs())
        return false;
    CloseSignedInDevice();
    if (RunProgram({"sqlite3", "-batch", runPath, "-cmd", ".output " + dumpPath, ".dump"}) != 0)
        return false;
    counts = folder + "/counts.txt";
    RunProgram({"sqlite3", "-batch", runPath, "-cmd", ".output " + counts,
                "SELECT (SELECT COUNT(*) FROM Songs), (SELECT COUNT(*) FROM Sections), (SELECT COUNT(*) FROM States),"
                " (SELECT COUNT(*) FROM Arrangements), (SELECT COUNT(*) FROM ArrangementSections),"
                " (SELECT COUNT(*) FROM Playlists), (SELECT COUNT(*) FROM PlaylistItems),"
                " (SELECT COUNT(*) FROM Changes), (SELECT COUNT(*) FROM Plays);"});
    counts = ReadWholeFile(counts);
    return true;
}

} // namespace

int main()
{
    // The stand-in is trusted through the test authority; the machine counts as online.
    if (!PrepareServiceBench("syncbench", true, folder))
        return 1;
    templatePath = folder + "/template.db";
    runPath = folder + "/client.db";
    dumpPath = folder + "/dump.sql";
    peerPath = folder + "/peer.db";
    schemaPath = folder + "/schema.db";
    floorPath = folder + "/floor.db";

    const std::string data = folder + "/account.json";
    const std::string fixtures = std::string(CANTILUNE_SOURCE_DIR) + "/tests/fixtures/model/";
    std::string command = "/usr/bin/python3 " CANTILUNE_SOURCE_DIR "/bench/support/sync_account.py --song " +
                          fixtures + "song.json --arrangement " + fixtures + "arrangement.json --songs " +
                          std::to_string(kSongs) + " --playlists " + std::to_string(kPlaylists) + " --changes " +
                          std::to_string(kChanges) + " --cookie " + kCookie + " > " + data;
    WebServiceStandIn service;
    if (std::system(command.c_str()) != 0 || !service.Start(ReadWholeFile(data)))
    {
        std::fprintf(stderr, "could not start the web-service stand-in\n");
        RemoveFolder(folder);
        return 1;
    }
    ClsDeploymentSettings::Get().Set("WebHost", service.Host().c_str());

    // CANTILUNE_BENCH_LOG names a trace log: each request with the time its reply took to store.
    if (const char* log = std::getenv("CANTILUNE_BENCH_LOG"))
        OpenLogFile(ClsString(log), false);
    application = std::make_unique<ClsBenchApplication>();
    application->Start();

    std::string counts;
    if (!MakeTemplate() || !MakeDump(counts) || !MakeFloor())
    {
        std::fprintf(stderr, "the first synchronisation failed\n");
        CloseSignedInDevice();
        application.reset();
        RemoveFolder(folder);
        return 1;
    }
    std::printf("songs|sections|states|arrangements|arrangement sections|playlists|items|changes|plays: %s",
                counts.c_str());

    // Interleaved rounds of the three (one untimed warm-up of each first), each run's
    // preparation untimed.
    struct Side
    {
        bool (*prepare)();
        bool (*run)();
        std::vector<double> ms;
    };
    Side ours{PrepareOurs, RunOurs, {}}, dump{PreparePeer, RunPeer, {}}, floorCopy{PrepareFloor, RunFloor, {}};
    Side startUp{nullptr, RunPeerStartUp, {}};
    bool ok = true;
    const int32_t rounds = BenchRounds(5);
    for (int32_t round = 0; round <= rounds && ok; ++round)
    {
        for (Side* side : {&ours, &dump, &startUp, &floorCopy})
        {
            if (side->prepare != nullptr && !side->prepare())
            {
                ok = false;
                break;
            }
            const BenchClock::time_point start = BenchClock::now();
            ok = side->run() && ok;
            if (round > 0)
                side->ms.push_back(MsSince(start));
        }
    }
    if (!ok)
        std::fprintf(stderr, "a round failed\n");
    const double oursMs = ok ? MedianOf(ours.ms) : 0;
    const double dumpMs = ok ? MedianOf(dump.ms) - MedianOf(startUp.ms) : 0;
    const double floorMs = ok ? MedianOf(floorCopy.ms) : 0;
    std::printf("first synchronisation of 5,000 songs: ours %.1f ms, sqlite3 .dump replayed %.1f ms (its start-up "
                "taken off), INSERT ... SELECT floor %.1f ms; ratios %.2f and %.2f over %d rounds\n",
                oursMs, dumpMs, floorMs, dumpMs > 0 ? oursMs / dumpMs : 0.0, floorMs > 0 ? oursMs / floorMs : 0.0,
                rounds);
    ReportComparison("first synchronisation of 5,000 songs", oursMs, "sqlite3 .dump replayed", dumpMs, 1.5);
    ReportComparison("first synchronisation of 5,000 songs, the copy's floor", oursMs, "INSERT ... SELECT", floorMs,
                     3.0);

    CloseSignedInDevice();
    application->Finish();
    application.reset();
    service.Stop();
    RemoveFolder(folder);
    return ok ? 0 : 1;
}
