// The account's data of a catalogue of 200,000 songs (a 46 MB song list and their default
// arrangements), fetched from the web-service stand-in and stored by the data manager in the
// program's own application loop, while a probe thread hands the loop a message every
// millisecond and waits for it to be handled: each wait is how long the application thread was
// held at that moment, which input and frames would wait as long. Reports the longest wait of
// the worst round (the goal is 100 ms: a frame or two) and the 99th percentile of the waits.
//
// The peer, interleaved with ours in the same run: SQLite storing the very rows our merge wrote
// (its statements traced once), on a copy of the same database, in one transaction, in this
// process. That is the plainest store of the same rows; the ratio says what fetching, reading
// and storing in slices that keep the loop answering costs beside it.
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/Rounds.h"
#include "support/SignedInDevice.h"
#include "support/SqlitePeer.h"
#include "support/TempFolder.h"
#include "support/ServiceBench.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include "core/DeploymentSettings.h"
#include "core/Log.h"
#include "online/DataManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr char kCookie[] = "bench-session-cookie";
constexpr int32_t kCatalogueSongs = 200000;

std::string folder;
std::string signedInPath;
std::string runPath;
std::string peerPath;

// The application loop's answer to a probe: the probe thread waits for it.
class Probe : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t, int32_t) override { return true; }
};

// The loop's waits over one round, in milliseconds.
struct Gaps
{
    std::vector<double> waits;

    double Largest() const { return waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()); }
    double Percentile(double share) const
    {
        if (waits.empty())
            return 0;
        std::vector<double> sorted = waits;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * static_cast<double>(sorted.size())))];
    }
    // How many waits were longer than the limit.
    size_t Over(double limitMs) const
    {
        return static_cast<size_t>(std::count_if(waits.begin(), waits.end(), [&](double w) { return w > limitMs; }));
    }
};

bool CopyFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// The songs the data manager keeps after the batch; closes the device.
int32_t StoredAndClose()
{
    int32_t stored = 0;
    OnLoop([&] { stored = static_cast<int32_t>(ClsDataManager::Instance()->GetAccountSongs().Count()); });
    CloseSignedInDevice();
    return stored;
}

bool PrepareOurs()
{
    CloseSignedInDevice();
    return CopyFile(signedInPath, runPath) && OpenSignedInDevice(runPath);
}

// Fetches and stores the account's data while a thread probes the loop; gaps receives every
// wait. False when the batch failed or the catalogue is not kept whole.
bool RunOurs(Gaps& gaps)
{
    Probe probe;
    std::atomic<bool> stop{false};
    ClsMessageLoop& loop = ClsApplication::GetInstance()->GetLoop();
    std::thread prober(
        [&]
        {
            while (!stop.load())
            {
                const auto start = std::chrono::steady_clock::now();
                loop.Send(&probe, 0, 0);
                gaps.waits.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const bool ok =
        RunDataManagerBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, std::chrono::minutes(10));
    stop.store(true);
    prober.join();
    OnLoop([&] { probe.Detach(); });
    const int32_t stored = StoredAndClose();
    if (stored != kCatalogueSongs)
        std::fprintf(stderr, "the catalogue holds %d songs, not %d\n", stored, kCatalogueSongs);
    return ok && stored == kCatalogueSongs;
}

// The writes of one batch of ours, as SQLite ran them, in one transaction.
bool TraceWrites(std::vector<std::string>& writes)
{
    std::vector<std::string> statements;
    if (!PrepareOurs() ||
        !TraceStatements(
            [] { return RunDataManagerBatch([] { ClsDataManager::Instance()->UserDataRequest(); },
                                            std::chrono::minutes(10)); },
            statements) ||
        StoredAndClose() != kCatalogueSongs)
        return false;
    writes.push_back("BEGIN");
    for (const std::string& statement : statements)
    {
        // Reads and our own transactions' bounds are left out: the peer writes in one.
        if (statement.rfind("SELECT", 0) == 0 || statement.rfind("BEGIN", 0) == 0 ||
            statement.rfind("COMMIT", 0) == 0 || statement.rfind("END", 0) == 0 ||
            statement.rfind("ROLLBACK", 0) == 0)
            continue;
        writes.push_back(statement);
    }
    writes.push_back("COMMIT");
    return writes.size() > 2;
}
} // namespace

int main()
{
    // The stand-in is trusted through the test authority; the machine counts as online.
    if (!PrepareServiceBench("cataloguebench", true, folder))
        return 1;
    signedInPath = folder + "/signed-in.db";
    runPath = folder + "/client.db";
    peerPath = folder + "/peer.db";

    const std::string data = folder + "/catalogue.json";
    const std::string fixtures = std::string(CANTILUNE_SOURCE_DIR) + "/tests/fixtures/model/";
    const std::string command = "/usr/bin/python3 " CANTILUNE_SOURCE_DIR "/bench/support/sync_account.py --catalogue "
                                "--song " +
                                fixtures + "song.json --arrangement " + fixtures + "arrangement.json --songs " +
                                std::to_string(kCatalogueSongs) + " --playlists 0 --changes 0 --cookie " + kCookie +
                                " > " + data;
    WebServiceStandIn service;
    if (std::system(command.c_str()) != 0 || !service.Start(ReadWholeFile(data)))
    {
        std::fprintf(stderr, "could not start the catalogue's web-service stand-in\n");
        RemoveFolder(folder);
        return 1;
    }
    ClsDeploymentSettings::Get().Set("WebHost", service.Host().c_str());

    // CANTILUNE_BENCH_LOG names a trace log: each request with the time its reply took to store.
    if (const char* log = std::getenv("CANTILUNE_BENCH_LOG"))
        OpenLogFile(ClsString(log), false);
    auto application = std::make_unique<ClsBenchApplication>();
    application->Start();

    bool ok = MakeSignedInDevice(signedInPath, kCookie);
    CloseSignedInDevice();
    std::vector<std::string> writes;
    ok = ok && TraceWrites(writes);
    if (!ok)
        std::fprintf(stderr, "the catalogue could not be stored\n");

    std::vector<double> largest;
    std::vector<double> p99;
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    const int32_t rounds = BenchRounds(5);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        Gaps gaps;
        ok = PrepareOurs();
        // The peer's round and the copy above leave some 100 MB for the disk to write: the
        // account's own small commit at the batch's start waited on it, a wait this round's work
        // did not make. Each side of a round starts on a settled disk.
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        ok = ok && RunOurs(gaps);
        oursMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

        ClsSqlitePeer peer;
        ok = ok && CopyFile(signedInPath, peerPath) && peer.Open(peerPath);
        // The same settled disk for the peer.
        ::sync();
        const auto peerStart = std::chrono::steady_clock::now();
        ok = ok && peer.Run(writes);
        peerMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - peerStart).count());
        peer.Close();
        if (!ok)
        {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            break;
        }
        largest.push_back(gaps.Largest());
        p99.push_back(gaps.Percentile(0.99));
        std::printf("  round %d: largest gap %.1f ms, p99 %.2f ms, %zu of %zu waits over 100 ms; stored in %.0f ms, "
                    "peer %.0f ms\n",
                    round + 1, largest.back(), p99.back(), gaps.Over(100.0), gaps.waits.size(), oursMs.back(),
                    peerMs.back());
    }
    CloseSignedInDevice();
    application->Finish();
    application.reset();
    service.Stop();
    RemoveFolder(folder);
    if (!ok)
        return 1;

    const auto median = [](std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("catalogue fetched and stored in %.0f ms (median), SQLite's same writes in one transaction %.0f ms: "
                "ratio %.2f\n",
                median(oursMs), median(peerMs), median(oursMs) / median(peerMs));
    ReportComparison("46 MB catalogue of 200,000 songs fetched and stored", median(oursMs),
                     "SQLite: the same writes in one transaction", median(peerMs), 0);
    ReportMilliseconds("largest gap of the application thread, 46 MB catalogue (worst round)",
                       *std::max_element(largest.begin(), largest.end()), 100.0);
    ReportMilliseconds("99th percentile of the application thread's gaps, 46 MB catalogue (median round)",
                       median(p99), 0);
    return 0;
}
