// A song's six track files (about 30 MB) downloaded by the download manager in the program's own
// application loop (session check, arrangement and song from the web-service stand-in, the files
// from the object-store stand-in over signed URLs, written and stored), beside curl fetching the
// same signed URLs from the same stand-in in parallel (--parallel --parallel-max 8) and flushing
// each file to the disk as the manager does, in the same run. Each round of ours starts with a
// new manager, whose connections are all new as curl's are (a manager keeps its connections open
// for a minute, and would otherwise reuse the last round's).
//
// Two rows. "All of it": ours from the song asked for to the song stored, against curl's whole
// run less curl's start-up (the same command fetching an empty local file, which makes no
// connection, in each round, its median taken off as for the other command-line tools). "Files
// only": curl makes none of the web-service requests, so both sides are timed from the moment
// the object store began handling their first connection (its clock is the monotonic clock this
// process reads too) to the six files in place on the disk: curl's flushed after it ended, ours
// each under its own name (which it takes once flushed); the store of the song that follows in
// ours is timed apart and printed.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/BenchTime.h"
#include "support/ObjectStoreStandIn.h"
#include "support/Rounds.h"
#include "support/ServiceBench.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/schema/UpgradeDatabase.h"
#include "net/SignedUrl.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "online/Session.h"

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

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int32_t kFiles = 6;
constexpr size_t kFileBytes = 5u * 1024u * 1024u;
constexpr char kCookie[] = "bench-download-cookie";
constexpr char kBucket[] = "bench-bucket";
constexpr char kAccessKey[] = "AKIDBENCH";
constexpr char kSecret[] = "bench-secret-4c1d";

class Listener : public ClsDownloadManagerTarget
{
public:
    void OnDownloadFinished(ClsArrangement*) override { ++finished; }
    void OnDownloadFailed(ClsArrangement*) override { ++failed; }
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
};

std::unique_ptr<ClsBenchApplication> application;
Listener* listener = nullptr;
std::string folder;
std::string curlConfig;
std::string emptyConfig;

std::string FileName(int32_t n)
{
    return "track" + std::to_string(n) + ".ogg";
}

// The song of the stand-in: the model fixture with its regions spread over the six files.
std::string AccountData()
{
    const std::string fixtures = std::string(CANTILUNE_SOURCE_DIR) + "/tests/fixtures/model/";
    ClsJson song;
    ClsJson arrangement;
    ClsString error;
    ClsJsonParser().Parse(ClsString(ReadWholeFile(fixtures + "song.json").c_str()), song, error);
    ClsJsonParser().Parse(ClsString(ReadWholeFile(fixtures + "arrangement.json").c_str()), arrangement, error);
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    int32_t region = 0;
    for (uint32_t s = 0; s < states.Size(); ++s)
    {
        ClsJson& regions = states.GetOrAddElement(s).GetOrAddMember(ClsString("regions"));
        for (uint32_t r = 0; r < regions.Size(); ++r)
            regions.GetOrAddElement(r).SetMember(ClsString("filename"),
                                                 ClsJson(ClsString(FileName(region++ % kFiles + 1).c_str())));
    }
    ClsJson data;
    ClsJsonParser().Parse(
        ClsString((std::string(R"({"accounts":[],"users":[{"id":31,"email":"ann@example.org","name":"Ann"}],)"
                               R"("sessions":[{"id":4242,"value":")") +
                   kCookie + R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00"}],)"
                             R"("clients":[{"id":11,"name":"Windows PC","buildVersion":335,"databaseVersion":69}]})")
                      .c_str()),
        data, error);
    data.GetOrAddMember(ClsString("songs")).GetOrAddElement(0) = song;
    data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(0) = arrangement;
    ClsString text;
    ClsJsonWriter().Write(data, text, false);
    return text.CStr();
}

// The song not downloaded, its files gone, and a new manager (with no connection open) and
// listener.
bool PrepareOurs()
{
    std::error_code error;
    std::filesystem::remove_all(folder + "/content", error);
    OnLoop(
        []
        {
            ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 0");
            delete listener;
            ClsDownloadManager::FreeInstance();
            listener = new Listener();
        });
    return true;
}

// When the run's six files were in place, in milliseconds of steady_clock.
double filesInPlaceMs = 0;

bool AllFilesInPlace(const std::string& prefix)
{
    for (int32_t n = 1; n <= kFiles; ++n)
        if (!std::filesystem::exists(prefix + FileName(n)))
            return false;
    return true;
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool RunOurs()
{
    const int before = listener->finished.load();
    const int failedBefore = listener->failed.load();
    const std::string prefix = folder + "/content/audio/morning-light/";
    filesInPlaceMs = 0;
    OnLoop(
        []
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            if (set.SelectById(8001, arrangement))
                ClsDownloadManager::Instance()->AddSong(arrangement);
        });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < limit)
    {
        if (listener->failed.load() != failedBefore)
            return false;
        if (filesInPlaceMs == 0 && AllFilesInPlace(prefix))
            filesInPlaceMs = NowMs();
        if (listener->finished.load() != before)
            return filesInPlaceMs > 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool PreparePeer();
bool RunPeer();
bool RunPeerStartUp();

// The moment the store began handling the first connection since its requests were cleared, in
// milliseconds of steady_clock; 0 when it had none.
double FirstConnectionMs(const ObjectStoreStandIn& store)
{
    const std::vector<double> times = store.ConnectionTimes();
    if (times.empty())
        return 0;
    return *std::min_element(times.begin(), times.end()) * 1000.0;
}

// One timed run: its whole time, the files' part (from the store's first connection to the files
// in place) and what came after the files.
bool Timed(ObjectStoreStandIn& store, bool (*prepare)(), bool (*run)(), double& wholeMs, double& filesMs,
           double& afterMs)
{
    if (!prepare())
        return false;
    store.ClearRequests();
    const double start = NowMs();
    if (!run())
        return false;
    const double end = NowMs();
    const double first = FirstConnectionMs(store);
    wholeMs = end - start;
    filesMs = first > start && filesInPlaceMs > first ? filesInPlaceMs - first : 0;
    afterMs = end - filesInPlaceMs;
    return filesMs > 0;
}

// Interleaved rounds: ours, curl, curl's start-up.
bool RunRounds(ObjectStoreStandIn& store, int32_t rounds)
{
    std::vector<double> ours, oursFiles, oursStore, peer, peerFiles, startUp;
    double whole = 0, files = 0, after = 0;
    // One of each untimed first, warming caches.
    if (!Timed(store, PrepareOurs, RunOurs, whole, files, after) ||
        !Timed(store, PreparePeer, RunPeer, whole, files, after) || !RunPeerStartUp())
        return false;
    for (int32_t round = 0; round < rounds; ++round)
    {
        if (!Timed(store, PrepareOurs, RunOurs, whole, files, after))
            return false;
        ours.push_back(whole);
        oursFiles.push_back(files);
        oursStore.push_back(after);
        if (!Timed(store, PreparePeer, RunPeer, whole, files, after))
            return false;
        peer.push_back(whole);
        peerFiles.push_back(files);
        const auto start = std::chrono::steady_clock::now();
        if (!RunPeerStartUp())
            return false;
        startUp.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double oursMs = MedianOf(ours);
    const double peerMs = MedianOf(peer) - MedianOf(startUp);
    const double oursFilesMs = MedianOf(oursFiles);
    const double peerFilesMs = MedianOf(peerFiles);
    std::printf("a song's six track files (30 MB), medians of %d rounds: ours %.2f ms, of which the files %.2f ms "
                "and the song stored after them %.2f ms; curl --parallel with the files flushed %.2f ms less its "
                "start-up %.2f ms, of which the files %.2f ms\n",
                static_cast<int>(rounds), oursMs, oursFilesMs, MedianOf(oursStore), MedianOf(peer),
                MedianOf(startUp), peerFilesMs);
    const char* peerName = "curl --parallel, files flushed";
    // The web service's three answers and the store of the song on top of the files: at most half
    // as long again as curl takes for the files alone.
    ReportComparison("a song's six track files (30 MB), all of it", oursMs, "curl --parallel less start-up",
                     peerMs, 1.5);
    ReportComparison("a song's six track files (30 MB), files only", oursFilesMs, peerName, peerFilesMs, 1.2);
    return true;
}

// curl's list of the same signed URLs, signed anew before each round as ours are.
bool PreparePeer()
{
    std::error_code error;
    std::filesystem::remove_all(folder + "/curl", error);
    std::filesystem::create_directories(folder + "/curl", error);
    const ClsString host = ClsDeploymentSettings::Get().GetString("ContentHost");
    std::string config;
    for (int32_t n = 1; n <= kFiles; ++n)
    {
        const ClsString path =
            SignContentUrl(kBucket, ClsString(("contentV2/audio/morning-light/" + FileName(n)).c_str()), kAccessKey);
        config += "url = \"https://" + std::string(host.CStr()) + path.CStr() + "\"\n";
        config += "output = \"" + folder + "/curl/" + FileName(n) + "\"\n";
    }
    WriteWholeFile(curlConfig, config);
    return !error;
}

// curl's start-up: the same command on a list of one empty local file.
bool RunPeerStartUp()
{
    return RunProgram({"curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max",
                       "8", "--cacert", TestCertificates::Get().authority, "--config", emptyConfig}) == 0;
}

// Flushes a file or folder to the disk, as the manager flushes each file it keeps.
bool Flush(const std::string& path, int flags)
{
    const int handle = open(path.c_str(), flags | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool ok = fsync(handle) == 0;
    close(handle);
    return ok;
}

// curl, then each file flushed to the disk and its folder after it: the manager keeps a file
// only once it and its folder are flushed (a power cut must not leave a song marked downloaded
// with a track cut short), and curl does not flush.
bool RunPeer()
{
    filesInPlaceMs = 0;
    if (RunProgram({"curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "8",
                    "--cacert", TestCertificates::Get().authority, "--config", curlConfig}) != 0)
        return false;
    for (int32_t n = 1; n <= kFiles; ++n)
        if (!Flush(folder + "/curl/" + FileName(n), O_RDONLY) || !Flush(folder + "/curl", O_RDONLY | O_DIRECTORY))
            return false;
    filesInPlaceMs = NowMs();
    return true;
}
} // namespace

int main()
{
    if (!PrepareServiceBench("downloadbench", true, folder))
        return 1;
    curlConfig = folder + "/curl.config";
    emptyConfig = folder + "/empty.config";
    WriteWholeFile(folder + "/empty", "");
    WriteWholeFile(emptyConfig,
                   "url = \"file://" + folder + "/empty\"\noutput = \"" + folder + "/empty-copy\"\n");
    const std::string objects = folder + "/store/contentV2/audio/morning-light";
    std::filesystem::create_directories(objects);
    for (int32_t n = 1; n <= kFiles; ++n)
    {
        std::string bytes(kFileBytes, '\0');
        uint32_t seed = 0x9e3779b9u * static_cast<uint32_t>(n);
        for (char& byte : bytes)
        {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(seed >> 24);
        }
        WriteWholeFile(objects + "/" + FileName(n), bytes);
    }

    WebServiceStandIn service;
    ObjectStoreStandIn store;
    if (!service.Start(AccountData()) || !store.Start(folder + "/store", kBucket, kAccessKey, kSecret))
    {
        std::fprintf(stderr, "could not start the stand-ins\n");
        RemoveFolder(folder);
        return 1;
    }
    ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    settings.Set("WebHost", service.Host().c_str());
    settings.Set("ContentHost", store.Host().c_str());
    settings.Set("ContentBucket", kBucket);
    settings.Set("AccessKeyId", kAccessKey);
    settings.Set("SecretAccessKey", kSecret);
    ContentFolder = ClsString((folder + "/content/").c_str());

    application = std::make_unique<ClsBenchApplication>();
    application->Start();

    // A signed-in device with the song and its default arrangement stored without content.
    bool ok = false;
    OnLoop(
        [&]
        {
            ClsString error;
            const std::string path = folder + "/client.db";
            if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000) || !UpgradeDatabase(error))
                return;
            ClsDatabase::Instance()->Execute(
                "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)");
            ClsDatabase::Instance()->SetClientId(11);
            ClsJson json;
            ClsJsonParser().Parse(ClsString((std::string(R"({"id":4242,"value":")") + kCookie +
                                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00",)"
                                             R"("user":{"id":31,"email":"ann@example.org","name":"Ann"}})")
                                                .c_str()),
                                  json, error);
            ClsSession session;
            session.FromJson(json);
            ok = session.Insert();
            ClsSettings::Instance()->SetInt("session", 4242);
            ClsSession* current = ClsSession::GetCurrent();
            current->id = 4242;
            ok = ok && current->Load();
            listener = new Listener();
        });
    // The account's songs and default arrangements, as the start-up fetches them.
    if (ok)
    {
        OnLoop([] { ClsDataManager::Instance()->UserDataRequest(); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool idle = false;
        while (!idle && std::chrono::steady_clock::now() < limit)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            OnLoop([&] { idle = ClsDataManager::Instance()->GetQueue().IsEmpty(); });
        }
        ok = idle && PrepareOurs() && RunOurs() && std::filesystem::file_size(folder + "/content/audio/morning-light/" +
                                                                             FileName(1)) == kFileBytes;
    }
    if (!ok)
        std::fprintf(stderr, "the download did not complete\n");
    else
    {
        std::printf("%d track files of %zu bytes each\n", kFiles, kFileBytes);
        if (!RunRounds(store, BenchRounds(7)))
        {
            std::fprintf(stderr, "a round failed\n");
            ok = false;
        }
    }

    OnLoop(
        []
        {
            delete listener;
            listener = nullptr;
            ClsDataManager::Free();
            ClsDownloadManager::FreeInstance();
            ClsSession::SetCurrent(ClsSession());
            ClsSettings::Free();
            ClsDatabase::Free();
        });
    application->Finish();
    application.reset();
    store.Stop();
    service.Stop();
    RemoveFolder(folder);
    return ok ? BenchExitStatus() : 1;
}
