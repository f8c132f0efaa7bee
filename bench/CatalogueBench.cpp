// The account's data of a catalogue of 200,000 songs (a 46 MB song list and their default
// arrangements), fetched from the web-service stand-in and stored by the data manager in the
// program's own application loop, while a probe thread hands the loop a message every
// millisecond and waits for it to be handled: each wait is how long the application thread was
// held at that moment, which input and frames would wait as long. Reports the longest wait of
// the worst round (the goal is 100 ms) and the 99th percentile of the waits (a frame).
//
// The peer, interleaved with ours in the same run, does the same work the plainest way: curl
// fetches the same six requests over one connection (its start-up, the same command on an empty
// local file, taken off as for the other command-line tools), RapidJSON parses each answer, and
// SQLite stores the same rows (the user, the songs and their default arrangements, foreign keys
// checked as ours are) with statements prepared once and bound, in one transaction, on a copy of
// the same database. What differs is what ours adds to that work: the data objects made and
// linked to their songs, the merge against what is stored, and the storing in slices that keep
// the loop answering; the peer's parts are printed apart. The peer's rows are checked once
// against ours.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/ServiceBench.h"
#include "support/SignedInDevice.h"
#include "support/SqlitePeer.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include "core/DeploymentSettings.h"
#include "core/Log.h"
#include "online/DataManager.h"

#include <rapidjson/document.h>
#include <sqlite3.h>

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
    double Percentile(double share) const { return PercentileOf(waits, share); }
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

// The six requests of the account's data, as the data manager sends them.
const char* const kRequests[] = {"/users/",
                                 "/songs/?simple=true",
                                 "/arrangements/?idUser=0&simple=true",
                                 "/products/?purchased=true",
                                 "/transactions/",
                                 "/subscriptions/"};
constexpr size_t kRequestCount = sizeof kRequests / sizeof kRequests[0];

std::string webHost;

std::string PeerAnswer(size_t n)
{
    return folder + "/peer-answer" + std::to_string(n) + ".json";
}

// curl fetching the six requests one after another over one connection, each answer to a file;
// with startUpOnly, the same command on an empty local file (no connection): its start-up.
bool PeerFetch(bool startUpOnly)
{
    std::vector<std::string> arguments = {"curl",   "--silent", "--show-error",
                                          "--fail", "--cacert", TestCertificates::Get().authority};
    if (startUpOnly)
    {
        arguments.insert(arguments.end(),
                         {"--output", folder + "/empty-copy", "file://" + folder + "/empty"});
        return RunProgram(arguments) == 0;
    }
    arguments.insert(arguments.end(), {"--header", std::string("Cookie: SESSIONID=") + kCookie});
    for (size_t n = 0; n < kRequestCount; ++n)
        arguments.insert(arguments.end(), {"--output", PeerAnswer(n), "https://" + webHost + kRequests[n]});
    return RunProgram(arguments) == 0;
}

// RapidJSON's trees of the six answers.
bool PeerParse(std::vector<rapidjson::Document>& documents)
{
    documents.clear();
    documents.resize(kRequestCount);
    for (size_t n = 0; n < kRequestCount; ++n)
    {
        const std::string text = ReadWholeFile(PeerAnswer(n));
        documents[n].Parse(text.c_str(), text.size());
        if (documents[n].HasParseError() || !documents[n].IsArray())
            return false;
    }
    return documents[1].Size() == kCatalogueSongs && documents[2].Size() == kCatalogueSongs;
}

// Binds a member as the column's value: text, integer or NULL as the JSON has it.
void Bind(sqlite3_stmt* statement, int column, const rapidjson::Value& object, const char* name)
{
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || member->value.IsNull())
        sqlite3_bind_null(statement, column);
    else if (member->value.IsString())
        sqlite3_bind_text(statement, column, member->value.GetString(),
                          static_cast<int>(member->value.GetStringLength()), SQLITE_STATIC);
    else if (member->value.IsInt64())
        sqlite3_bind_int64(statement, column, member->value.GetInt64());
    else if (member->value.IsBool())
        sqlite3_bind_int(statement, column, member->value.GetBool() ? 1 : 0);
    else
        sqlite3_bind_null(statement, column);
}

// Each element of the array through the statement, its members bound in order; false when one
// failed.
bool InsertAll(sqlite3* connection, const char* sql, const std::vector<const char*>& members,
               const rapidjson::Value& array)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const rapidjson::Value& element : array.GetArray())
    {
        for (size_t m = 0; m < members.size(); ++m)
            Bind(statement, static_cast<int>(m) + 1, element, members[m]);
        ok = sqlite3_step(statement) == SQLITE_DONE && ok;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return ok;
}

// The user, the songs and their default arrangements into the database file, in one transaction.
bool PeerStore(const std::vector<rapidjson::Document>& documents, const std::string& database)
{
    sqlite3* connection = nullptr;
    bool ok =
        sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(connection, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && documents[0].Size() == 1 &&
         InsertAll(connection, "UPDATE Users SET email = ?2, name = ?3, maxClients = ?4 WHERE id = ?1",
                   {"id", "email", "name", "maxClients"}, documents[0]);
    ok = ok &&
         InsertAll(
             connection,
             "INSERT INTO Songs(id, cnlID, productID, directory, title, subtitle, composer, version, "
             "downloaded, key) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
             {"id", "cnlID", "productID", "directory", "title", "subtitle", "composer", "version", "key"},
             documents[1]);
    ok = ok &&
         InsertAll(connection,
                   "INSERT INTO Arrangements(id, idSong, idUser, name, background, colourFrom, colourTo, "
                   "capoPosition, pitchChange, tempoChange) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {"id", "idSong", "idUser", "name", "background", "colourFrom", "colourTo", "capoPosition",
                    "pitchChange", "tempoChange"},
                   documents[2]);
    ok = ok && sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(connection);
    return ok;
}

// The peer's parts of one round, in milliseconds.
struct PeerRound
{
    double fetchMs = 0;
    double parseMs = 0;
    double storeMs = 0;
};

// The whole peer on a fresh copy of the signed-in database, timed part by part.
bool RunPeer(PeerRound& round)
{
    if (!CopyFile(signedInPath, peerPath))
        return false;
    // Fresh answer files, so that the fetch does not pay for dropping the last round's.
    for (size_t n = 0; n < kRequestCount; ++n)
        std::remove(PeerAnswer(n).c_str());
    // The same settled disk as ours starts on.
    ::sync();
    std::vector<rapidjson::Document> documents;
    BenchClock::time_point start = BenchClock::now();
    if (!PeerFetch(false))
        return false;
    round.fetchMs = MsSince(start);
    start = BenchClock::now();
    if (!PeerParse(documents))
        return false;
    round.parseMs = MsSince(start);
    start = BenchClock::now();
    if (!PeerStore(documents, peerPath))
        return false;
    round.storeMs = MsSince(start);
    return true;
}

// Whether the peer's songs and arrangements are ours, row for row.
bool SameRows(const std::string& ours, const std::string& peer)
{
    const char* rows = "SELECT * FROM Songs ORDER BY id; SELECT * FROM Arrangements ORDER BY id";
    ClsSqlitePeer a, b;
    if (!a.Open(ours) || !b.Open(peer) || !a.Run(rows) || !b.Run(rows))
        return false;
    return a.Rows() == b.Rows() && a.Rows() == 2u * kCatalogueSongs && a.Checksum() == b.Checksum();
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
    webHost = service.Host();
    WriteWholeFile(folder + "/empty", "");

    // CANTILUNE_BENCH_LOG names a trace log: each request with the time its reply took to store.
    if (const char* log = std::getenv("CANTILUNE_BENCH_LOG"))
        OpenLogFile(ClsString(log), false);
    auto application = std::make_unique<ClsBenchApplication>();
    application->Start();

    // One round of each untimed first (warming caches), and the peer's rows checked against ours.
    bool ok = MakeSignedInDevice(signedInPath, kCookie);
    CloseSignedInDevice();
    PeerRound peerRound;
    {
        Gaps gaps;
        ok = ok && PrepareOurs() && RunOurs(gaps) && RunPeer(peerRound) && PeerFetch(true);
        if (!ok)
            std::fprintf(stderr, "the catalogue could not be stored\n");
        else if (!SameRows(runPath, peerPath))
        {
            std::fprintf(stderr, "the peer did not store the songs and arrangements ours stored\n");
            ok = false;
        }
    }

    std::vector<double> largest;
    std::vector<double> p99;
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    std::vector<double> fetchMs, parseMs, storeMs, startUpMs;
    const int32_t rounds = BenchRounds(5);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        Gaps gaps;
        ok = PrepareOurs();
        // The peer's round and the copy above leave some 100 MB for the disk to write: the
        // account's own small commit at the batch's start waited on it, a wait this round's work
        // did not make. Each side of a round starts on a settled disk.
        ::sync();
        BenchClock::time_point start = BenchClock::now();
        ok = ok && RunOurs(gaps);
        oursMs.push_back(MsSince(start));
        ok = ok && RunPeer(peerRound);
        start = BenchClock::now();
        ok = ok && PeerFetch(true);
        startUpMs.push_back(MsSince(start));
        if (!ok)
        {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            break;
        }
        fetchMs.push_back(peerRound.fetchMs);
        parseMs.push_back(peerRound.parseMs);
        storeMs.push_back(peerRound.storeMs);
        peerMs.push_back(peerRound.fetchMs + peerRound.parseMs + peerRound.storeMs);
        largest.push_back(gaps.Largest());
        p99.push_back(gaps.Percentile(0.99));
        std::printf(
            "  round %d: largest gap %.1f ms, p99 %.2f ms, %zu of %zu waits over 100 ms; stored in %.0f ms, "
            "peer %.0f ms (fetched %.0f, parsed %.0f, stored %.0f)\n",
            round + 1, largest.back(), p99.back(), gaps.Over(100.0), gaps.waits.size(), oursMs.back(),
            peerMs.back(), fetchMs.back(), parseMs.back(), storeMs.back());
    }
    CloseSignedInDevice();
    application->Finish();
    application.reset();
    service.Stop();
    RemoveFolder(folder);
    if (!ok)
        return 1;

    const double peerLessStartUp = MedianOf(peerMs) - MedianOf(startUpMs);
    std::printf(
        "catalogue fetched and stored in %.0f ms (median); the peer %.0f ms less curl's start-up %.0f ms: "
        "fetched %.0f ms, parsed %.0f ms, stored %.0f ms (medians); ratio %.2f\n",
        MedianOf(oursMs), MedianOf(peerMs), MedianOf(startUpMs), MedianOf(fetchMs), MedianOf(parseMs),
        MedianOf(storeMs), MedianOf(oursMs) / peerLessStartUp);
    ReportComparison("46 MB catalogue of 200,000 songs fetched and stored", MedianOf(oursMs),
                     "curl, RapidJSON, SQLite in one transaction", peerLessStartUp, 1.5);
    ReportMilliseconds("largest gap of the application thread, 46 MB catalogue (worst round)",
                       *std::max_element(largest.begin(), largest.end()), 100.0);
    ReportMilliseconds("99th percentile of the application thread's gaps, 46 MB catalogue (median round)",
                       MedianOf(p99), 16.7);
    return BenchExitStatus();
}
