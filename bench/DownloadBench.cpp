// A song's six track files (about 30 MB) downloaded by the download manager in the program's own
// application loop (session check, arrangement and song from the web-service stand-in, the files
// from the object-store stand-in over signed URLs, written and stored), beside curl fetching the
// same signed URLs from the same stand-in in parallel (--parallel --parallel-max 8) and flushing
// each file to the disk as the manager does, in the same run. curl makes none of the web-service
// requests: in the same rounds the manager also runs the song with its files already present
// (the session check, arrangement, song and store alone), and the files' part (the whole less
// that) is compared with curl too. Prints the medians and both ratios.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/ObjectStoreStandIn.h"
#include "support/Rounds.h"
#include "support/TempFolder.h"
#include "support/ServiceBench.h"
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

bool PrepareOurs()
{
    std::error_code error;
    std::filesystem::remove_all(folder + "/content", error);
    OnLoop([] { ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 0"); });
    return true;
}

bool RunOurs()
{
    const int before = listener->finished.load();
    const int failedBefore = listener->failed.load();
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
        if (listener->finished.load() != before)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool PreparePeer();
bool RunPeer();

// The song with its track files in place: only the web-service requests and the store remain.
bool PrepareWebOnly()
{
    OnLoop([] { ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 0"); });
    return std::filesystem::exists(folder + "/content/audio/morning-light/" + FileName(kFiles));
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Interleaved rounds of the three: the whole download, curl, and the web-service part alone.
bool RunRounds(int32_t rounds)
{
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> web;
    auto timed = [](bool (*prepare)(), bool (*run)(), std::vector<double>& into)
    {
        if (!prepare())
            return false;
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return false;
        into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return true;
    };
    // One of each untimed first, warming caches.
    std::vector<double> warm;
    if (!timed(PrepareOurs, RunOurs, warm) || !timed(PreparePeer, RunPeer, warm) ||
        !timed(PrepareWebOnly, RunOurs, warm))
        return false;
    for (int32_t round = 0; round < rounds; ++round)
    {
        if (!timed(PrepareOurs, RunOurs, ours) || !timed(PreparePeer, RunPeer, peer) ||
            !timed(PrepareWebOnly, RunOurs, web))
            return false;
    }
    const double oursMs = MedianOf(ours);
    const double peerMs = MedianOf(peer);
    const double webMs = MedianOf(web);
    std::printf("a song's six track files (30 MB): ours %.2f ms, of which web-service requests and store %.2f ms; "
                "curl --parallel with the files flushed %.2f ms; ratio %.2f, files only %.2f, over %d rounds\n",
                oursMs, webMs, peerMs, oursMs / peerMs, (oursMs - webMs) / peerMs, static_cast<int>(rounds));
    const char* peerName = "curl --parallel, files flushed";
    ReportComparison("a song's six track files (30 MB), all of it", oursMs, peerName, peerMs, 0);
    ReportComparison("a song's six track files (30 MB), files only", oursMs - webMs, peerName, peerMs, 1.2);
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
    if (RunProgram({"curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "8",
                    "--cacert", TestCertificates::Get().authority, "--config", curlConfig}) != 0)
        return false;
    for (int32_t n = 1; n <= kFiles; ++n)
        if (!Flush(folder + "/curl/" + FileName(n), O_RDONLY) || !Flush(folder + "/curl", O_RDONLY | O_DIRECTORY))
            return false;
    return true;
}
} // namespace

int main()
{
    if (!PrepareServiceBench("downloadbench", true, folder))
        return 1;
    curlConfig = folder + "/curl.config";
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
        if (!RunRounds(BenchRounds(7)))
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
    return ok ? 0 : 1;
}
