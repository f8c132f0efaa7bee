// The first synchronisation of an account with 5,000 songs (the songs' and default arrangements'
// content, 20 playlists and 500 changes from another device), fetched from the web-service
// stand-in and stored by the data manager in the program's own application loop, beside the
// `sqlite3` shell replaying the resulting database's `.dump` into an empty file in one
// transaction, in the same run. Prints both medians and the ratio of ours to the shell's time
// less its start-up.
//
// Then the account's data of a catalogue of 200,000 songs (a 46 MB song list and the default
// arrangements), fetched and stored while a probe thread hands the application loop a message
// every millisecond and waits for it to be handled: the longest wait is the longest the
// application thread was held, which input and frames would wait as long.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/Rounds.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "online/Session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr int32_t kSongs = 5000;
constexpr int32_t kPlaylists = 20;
constexpr int32_t kChanges = 500;
constexpr char kCookie[] = "bench-session-cookie";
constexpr int32_t kCatalogueSongs = 200000;

class BatchListener : public ClsDataManagerTarget
{
public:
    void OnDataChanged() override { ++changed; }
    std::atomic<int> changed{0};
};

std::unique_ptr<ClsBenchApplication> application;
BatchListener* listener = nullptr;
std::string folder;
std::string templatePath;
std::string runPath;
std::string dumpPath;
std::string peerPath;

// Runs call on the loop and waits until the batch it starts has ended; false after the limit.
bool RunBatch(std::function<void()> call, std::chrono::minutes limitMinutes = std::chrono::minutes(2))
{
    const int before = listener->changed.load();
    OnLoop(std::move(call));
    const auto limit = std::chrono::steady_clock::now() + limitMinutes;
    while (std::chrono::steady_clock::now() < limit)
    {
        if (listener->changed.load() > before)
        {
            bool idle = false;
            OnLoop([&] { idle = ClsDataManager::Instance()->GetQueue().IsEmpty(); });
            if (idle)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// On the loop: the data manager, settings and database let go.
void CloseAll()
{
    delete listener;
    listener = nullptr;
    ClsDataManager::Free();
    ClsDownloadManager::FreeInstance();
    ClsSession::SetCurrent(ClsSession());
    ClsSettings::Free();
    ClsDatabase::Free();
}

// On the loop: the database file opened for the signed-in device, a new manager and listener.
bool OpenAs(const std::string& path)
{
    if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000))
        return false;
    ClsDatabase::Instance()->SetClientId(11);
    ClsSession* current = ClsSession::GetCurrent();
    current->id = 4242;
    listener = new BatchListener();
    return current->Load();
}

// The account's device as a login leaves it: registered and signed in, nothing else stored;
// the database is left open on the loop.
bool MakeSignedIn(const std::string& path)
{
    bool ok = false;
    OnLoop(
        [&]
        {
            ClsString error;
            if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000) || !UpgradeDatabase(error))
                return;
            ClsDatabase::Instance()->Execute(
                "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)");
            ClsDatabase::Instance()->SetClientId(11);
            ClsSession session;
            ClsJson json;
            ClsJsonParser().Parse(ClsString((std::string(R"({"id":4242,"value":")") + kCookie +
                                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00",)"
                                             R"("user":{"id":31,"email":"ann@example.org","name":"Ann"}})")
                                                .c_str()),
                                  json, error);
            session.FromJson(json);
            ok = session.Insert();
            ClsSettings::Instance()->SetInt("session", 4242);
            ClsDatabase::Free();
            ClsSettings::Free();
            ok = ok && OpenAs(path);
        });
    return ok;
}

// The account's device as the start-up leaves it: registered, signed in, the songs and default
// arrangements of the account stored without their content.
bool MakeTemplate()
{
    bool ok = MakeSignedIn(templatePath);
    ok = ok && RunBatch([] { ClsDataManager::Instance()->RegisterClient(); });
    OnLoop(CloseAll);
    return ok;
}

bool PrepareOurs()
{
    bool ok = false;
    OnLoop(
        [&]
        {
            CloseAll();
            std::error_code error;
            std::filesystem::copy_file(templatePath, runPath, std::filesystem::copy_options::overwrite_existing,
                                       error);
            ok = !error && OpenAs(runPath);
        });
    return ok;
}

bool RunOurs()
{
    return RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); });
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
    OnLoop(CloseAll);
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

// The application loop's answer to a probe: the probe thread waits for it.
class Probe : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t, int32_t) override { return true; }
};

// Fetches and stores the account's data of the catalogue (the song list, the default
// arrangements) from a copy of the signed-in device's database, while a thread probes the loop;
// largestMs receives the longest a probe waited. False when the batch failed or the catalogue
// is not stored whole.
bool RunCatalogue(const std::string& signedIn, const std::string& host, double& largestMs, double& batchMs)
{
    bool ok = false;
    OnLoop(
        [&]
        {
            CloseAll();
            std::error_code error;
            std::filesystem::copy_file(signedIn, runPath, std::filesystem::copy_options::overwrite_existing, error);
            ClsDeploymentSettings::Get().Set("WebHost", host.c_str());
            ok = !error && OpenAs(runPath);
        });
    if (!ok)
        return false;
    Probe probe;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> largestUs{0};
    ClsMessageLoop& loop = ClsApplication::GetInstance()->GetLoop();
    std::thread prober(
        [&]
        {
            while (!stop.load())
            {
                const auto start = std::chrono::steady_clock::now();
                loop.Send(&probe, 0, 0);
                const int64_t waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                if (waited > largestUs.load())
                    largestUs.store(waited);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const auto start = std::chrono::steady_clock::now();
    ok = RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, std::chrono::minutes(10));
    batchMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    stop.store(true);
    prober.join();
    OnLoop([&] { probe.Detach(); });
    largestMs = static_cast<double>(largestUs.load()) / 1000.0;
    int32_t stored = 0;
    OnLoop(
        [&]
        {
            stored = static_cast<int32_t>(ClsDataManager::Instance()->GetAccountSongs().Count());
            CloseAll();
        });
    if (stored != kCatalogueSongs)
        std::fprintf(stderr, "the catalogue holds %d songs, not %d\n", stored, kCatalogueSongs);
    return ok && stored == kCatalogueSongs;
}

// The largest gaps of the application thread over rounds of storing the catalogue; false when a
// round failed.
bool MeasureCatalogue(const std::string& fixtures)
{
    const std::string data = folder + "/catalogue.json";
    const std::string command = "/usr/bin/python3 " CANTILUNE_SOURCE_DIR "/bench/support/sync_account.py --catalogue "
                                "--song " +
                                fixtures + "song.json --arrangement " + fixtures + "arrangement.json --songs " +
                                std::to_string(kCatalogueSongs) + " --playlists 0 --changes 0 --cookie " + kCookie +
                                " > " + data;
    WebServiceStandIn service;
    if (std::system(command.c_str()) != 0 || !service.Start(ReadWholeFile(data)))
    {
        std::fprintf(stderr, "could not start the catalogue's web-service stand-in\n");
        return false;
    }
    const std::string signedIn = folder + "/signed-in.db";
    if (!MakeSignedIn(signedIn))
        return false;
    OnLoop(CloseAll);
    std::vector<double> gaps;
    std::vector<double> batches;
    const int32_t rounds = BenchRounds(5);
    for (int32_t round = 0; round < rounds; ++round)
    {
        double largest = 0;
        double batch = 0;
        if (!RunCatalogue(signedIn, service.Host(), largest, batch))
            return false;
        std::printf("  round %d: largest gap %.1f ms, account data stored in %.0f ms\n", round + 1, largest, batch);
        gaps.push_back(largest);
        batches.push_back(batch);
    }
    std::sort(gaps.begin(), gaps.end());
    std::sort(batches.begin(), batches.end());
    std::printf("catalogue of %d songs: largest gap median %.1f ms, worst %.1f ms; stored in %.0f ms (median)\n",
                kCatalogueSongs, gaps[gaps.size() / 2], gaps.back(), batches[batches.size() / 2]);
    ReportMilliseconds("largest gap of the application thread, 46 MB catalogue of 200,000 songs (worst round)",
                       gaps.back(), 100.0);
    service.Stop();
    return true;
}
} // namespace

int main()
{
    // The stand-in is trusted through the test authority; the machine counts as online.
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
    {
        std::fprintf(stderr, "could not make the test certificates\n");
        return 1;
    }
    setenv("SSL_CERT_FILE", certificates.authority.c_str(), 1);
    setenv("CANTILUNE_INTERNET_CONNECTED", "1", 1);
    char made[] = "/tmp/cantilune-syncbench-XXXXXX";
    if (mkdtemp(made) == nullptr)
        return 1;
    folder = made;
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
        OnLoop(CloseAll);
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
    RunComparison(comparison);

    OnLoop(CloseAll);
    const bool catalogue = MeasureCatalogue(fixtures);
    OnLoop(CloseAll);
    application->Finish();
    application.reset();
    service.Stop();
    RemoveFolder(folder);
    return catalogue ? 0 : 1;
}
