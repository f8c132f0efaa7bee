// The first synchronisation of an account with 5,000 songs (the songs' and default arrangements'
// content, 20 playlists and 500 changes from another device), fetched from the web-service
// stand-in and stored by the data manager in the program's own application loop, beside the
// `sqlite3` shell replaying the resulting database's `.dump` into an empty file in one
// transaction, in the same run. Prints both medians and the ratio of ours to the shell's time
// less its start-up. (The account's catalogue of 200,000 songs has a benchmark of its own,
// CatalogueBench.)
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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
    if (!MakeTemplate() || !MakeDump(counts))
    {
        std::fprintf(stderr, "the first synchronisation failed\n");
        CloseSignedInDevice();
        application.reset();
        RemoveFolder(folder);
        return 1;
    }
    std::printf("songs|sections|states|arrangements|arrangement sections|playlists|items|changes|plays: %s",
                counts.c_str());

    ClsBenchComparison comparison;
    comparison.title = "first synchronisation of 5,000 songs";
    comparison.ours = {"ours", RunOurs, PrepareOurs};
    comparison.peer = {"sqlite3 .dump replayed", RunPeer, PreparePeer};
    comparison.peerOverhead = {"sqlite3 start-up", RunPeerStartUp, nullptr};
    comparison.target = 1.5;
    comparison.rounds = BenchRounds(5);
    const ClsBenchResult result = RunComparison(comparison);

    CloseSignedInDevice();
    application->Finish();
    application.reset();
    service.Stop();
    RemoveFolder(folder);
    return result.ok ? 0 : 1;
}
