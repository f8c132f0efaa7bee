#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "online/DownloadManager.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/ObjectStoreStandIn.h"
#include "support/OnlineFixtures.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The download manager against both stand-ins: the web service for the session check, the
// arrangement and the song, the object store for the track files with their signatures.

namespace
{
constexpr char kCookie[] = "SESSION-download-4242";
constexpr char kBucket[] = "cantilune-content";
constexpr char kAccessKey[] = "AKIDTESTONLY";
constexpr char kSecret[] = "store-secret-9b1e55d0";
constexpr int kStems = 6;

std::string Stem(int n)
{
    return "stem" + std::to_string(n) + ".ogg";
}

// Distinct bytes per stem (not audio: the manager stores files exactly as they came).
std::string StemBytes(int n)
{
    std::string bytes(150000 + n * 1000, '\0');
    uint32_t seed = 2654435761u * static_cast<uint32_t>(n);
    for (char& byte : bytes)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// What the manager tells its listeners, as text: "progress 3/6", "finished 8001", "failed 8001",
// "failed -" (no arrangement).
class RecordingListener : public ClsDownloadManagerTarget
{
public:
    void OnDownloadProgress(ClsArrangement* arrangement, int32_t done, int32_t total) override
    {
        (void)arrangement;
        Add("progress " + std::to_string(done) + "/" + std::to_string(total));
    }
    void OnDownloadFinished(ClsArrangement* arrangement) override
    {
        Add("finished " + std::to_string(arrangement->id));
    }
    void OnDownloadFailed(ClsArrangement* arrangement) override
    {
        Add(arrangement == nullptr ? std::string("failed -") : "failed " + std::to_string(arrangement->id));
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    // Whether the last event ends a download (finished or failed).
    bool Ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return !events_.empty() && events_.back().rfind("progress", 0) != 0;
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class DownloadManagerTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        oldContent = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        for (int n = 1; n <= kStems; ++n)
        {
            std::filesystem::create_directories(folder / "store/contentV2/audio/morning-light");
            WriteWholeFile(folder / ("store/contentV2/audio/morning-light/" + Stem(n)), StemBytes(n));
        }
        ASSERT_TRUE(store.Start(folder / "store", kBucket, kAccessKey, kSecret));
        // Signed in, the song and its default arrangement stored as the start-up leaves them:
        // without content.
        ASSERT_TRUE(StartSignedInAccount(FixtureSong::JsonWithStems(kStems), kCookie, store, kBucket, kAccessKey, kSecret));
        ASSERT_EQ(Rows("SELECT COUNT(*) FROM Sections; SELECT downloaded FROM Songs WHERE id = 1001;"), "0\n0\n");
        OnLoop([this] { downloads = new RecordingListener(); });
        service.ClearRequests();
        prompts.Clear();
    }

    void TearDown() override
    {
        OnLoop(
            [this]
            {
                delete downloads;
                downloads = nullptr;
                ClsDownloadManager::FreeInstance();
            });
        ForgetObjectStore();
        store.Stop();
        ContentFolder = oldContent;
        OnlineTest::TearDown();
    }

    // The default arrangement 8001 as a screen selects it, handed to the manager; waits until
    // the download finished or failed.
    bool Download(int limitMs = 20000)
    {
        downloads->Clear();
        OnLoop(
            []
            {
                ClsArrangementSet set;
                set.selectDefault = true;
                ClsPointer<ClsArrangement> arrangement;
                ASSERT_TRUE(set.SelectById(8001, arrangement));
                ClsDownloadManager::Instance()->AddSong(arrangement);
            });
        const bool ended = WaitUntil([this] { return downloads->Ended(); }, limitMs);
        // Listeners hear of the end before the manager shows its message box, on the same pass
        // of the loop: a turn of the loop makes sure that pass is over before anything is read.
        OnLoop([] {});
        return ended;
    }

    std::string SongFolder() const { return folder / "content/audio/morning-light"; }

    // The files of the song's folder (temporaries included) with whether each holds its stem's
    // bytes: "stem1.ogg" whole, "stem1.ogg?" otherwise.
    std::set<std::string> ContentFiles() const
    {
        std::set<std::string> files;
        if (!std::filesystem::exists(SongFolder()))
            return files;
        for (const auto& entry : std::filesystem::directory_iterator(SongFolder()))
        {
            std::string name = entry.path().filename().string();
            bool whole = false;
            for (int n = 1; n <= kStems; ++n)
                whole = whole || (name == Stem(n) && ReadWholeFile(entry.path().string()) == StemBytes(n));
            files.insert(whole ? name : name + "?");
        }
        return files;
    }

    void PlaceStem(int n)
    {
        std::filesystem::create_directories(SongFolder());
        WriteWholeFile(SongFolder() + "/" + Stem(n), StemBytes(n));
    }

    // The database as text, but for the sizes kept of the track files that arrived (a failed
    // song leaves those of its files that came whole and lie in place: see KeptSize).
    std::string Dump()
    {
        std::istringstream lines(SqliteShell(DbPath(), ".dump"));
        std::string dump;
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("INSERT INTO TrackFiles", 0) != 0)
                dump += line + "\n";
        }
        return dump;
    }

    // The size kept for a stem of the song, as text; empty when none is kept.
    std::string KeptSize(int n)
    {
        std::string size = Rows("SELECT size FROM TrackFiles WHERE name = 'morning-light/" + Stem(n) + "';");
        return size.empty() ? size : size.substr(0, size.size() - 1);
    }

    ObjectStoreStandIn store;
    RecordingListener* downloads = nullptr;
    ClsString oldContent;
};

std::set<std::string> AllStems()
{
    std::set<std::string> stems;
    for (int n = 1; n <= kStems; ++n)
        stems.insert(Stem(n));
    return stems;
}

std::string StoreKey(int n)
{
    return "contentV2/audio/morning-light/" + Stem(n);
}
} // namespace

TEST_F(DownloadManagerTest, ASongWithTwoStemsPresentFetchesTheOtherFourAndIsStored)
{
    PlaceStem(2);
    PlaceStem(5);
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events(),
              (std::vector<std::string>{"progress 3/6", "progress 4/6", "progress 5/6", "finished 8001"}));
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    EXPECT_EQ(ContentFiles(), AllStems());
    std::vector<std::string> keys = store.Keys();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
              (std::set<std::string>{StoreKey(1), StoreKey(3), StoreKey(4), StoreKey(6)}));
    EXPECT_EQ(keys.size(), 4u); // a file two regions name is fetched once
    for (const ObjectStoreRequest& request : store.Requests())
        EXPECT_EQ(request.accepted, "ok");
    EXPECT_EQ(service.Lines(),
              (std::vector<std::string>{"GET /sessions/", "GET /arrangements/?id=8001", "GET /songs/?id=1001"}));
    for (const StandInRequest& request : service.Requests())
        EXPECT_EQ(request.cookie, kCookie);
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"
                   "SELECT COUNT(*) FROM Sections WHERE idSong = 1001;"
                   "SELECT COUNT(*) FROM Regions;"
                   "SELECT COUNT(*) FROM ArrangementSections WHERE idArrangement = 8001;"),
              "1\n5\n13\n5\n");
    // The signed queries are credentials: neither they nor the secret reach the log.
    const std::string log = LogText();
    EXPECT_EQ(log.find("Signature="), std::string::npos);
    EXPECT_EQ(log.find(kSecret), std::string::npos);
    EXPECT_NE(log.find("ClsDownloadManager::ArrangementInsert(morning-light, )"), std::string::npos);
}

TEST_F(DownloadManagerTest, NothingToFetchReportsOneOfOneAndTwoSongsInARowCheckTheSessionOnce)
{
    for (int n = 1; n <= kStems; ++n)
        PlaceStem(n);
    downloads->Clear();
    OnLoop(
        []
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            ASSERT_TRUE(set.SelectById(8001, arrangement));
            ClsDownloadManager::Instance()->AddSong(arrangement);
            // The second waits behind the first.
            ClsDownloadManager::Instance()->AddSong(arrangement);
            EXPECT_TRUE(ClsDownloadManager::Instance()->IsQueued("morning-light"));
            EXPECT_FALSE(ClsDownloadManager::Instance()->IsQueued("morning"));
        });
    ASSERT_TRUE(WaitUntil([this] { return downloads->Events().size() >= 4; }));
    EXPECT_EQ(downloads->Events(),
              (std::vector<std::string>{"progress 1/1", "finished 8001", "progress 1/1", "finished 8001"}));
    EXPECT_TRUE(store.Keys().empty());
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/", "GET /arrangements/?id=8001",
                                                          "GET /songs/?id=1001", "GET /arrangements/?id=8001",
                                                          "GET /songs/?id=1001"}));
    bool queued = true;
    OnLoop([&] { queued = ClsDownloadManager::Instance()->IsQueued("morning-light"); });
    EXPECT_FALSE(queued);
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "1\n");

    // A song without regions has nothing to fetch either.
    ClsJson song = FixtureSong::JsonWithStems(kStems);
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    for (uint32_t s = 0; s < states.Size(); ++s)
        states.GetOrAddElement(s).SetMember(ClsString("regions"), ParseJson("[]"));
    ClsJson reply = ParseJson("[]");
    reply.GetOrAddElement(0) = song;
    ClsJson fault = ParseJson(R"([{"path":"/songs/?id=1001","times":1}])");
    fault.GetOrAddElement(0).SetMember(ClsString("body"), ClsJson(ClsString(WriteJson(reply).c_str())));
    service.SetFaults(WriteJson(fault));
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events(), (std::vector<std::string>{"progress 1/1", "finished 8001"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Regions;"), "0\n");
}

// Each fault ends the song with the step's message, leaves only whole files and changes no
// row; the next attempt fetches only what is missing and completes.
TEST_F(DownloadManagerTest, FaultsFailTheSongCleanlyAndTheNextAttemptFetchesOnlyWhatIsMissing)
{
    ClsJson outside = ParseJson("[]");
    {
        ClsJson song = FixtureSong::JsonWithStems(kStems);
        song.GetOrAddMember(ClsString("states")).GetOrAddElement(2).GetOrAddMember(ClsString("regions")).GetOrAddElement(0).SetMember(
            ClsString("filename"), ClsJson("../../escaped.ogg"));
        outside.GetOrAddElement(0) = song;
    }
    struct Case
    {
        const char* name;
        std::string webFaults;
        std::string storeFaults;
        const char* message;
        bool wrongSecret = false;
        bool blockStem3 = false;
    };
    auto body = [](const std::string& path, const std::string& text)
    {
        ClsJson fault = ParseJson(R"([{"times":1}])");
        fault.GetOrAddElement(0).SetMember(ClsString("path"), ClsJson(ClsString(path.c_str())));
        fault.GetOrAddElement(0).SetMember(ClsString("body"), ClsJson(ClsString(text.c_str())));
        return WriteJson(fault);
    };
    const std::vector<Case> cases = {
        {"missing object", "", R"([{"key":")" + StoreKey(3) + R"(","status":404,"times":1}])",
         "Failed to download arrangement file"},
        {"cut with close notice", "", R"([{"key":")" + StoreKey(3) + R"(","cut":5000,"closeNotify":true,"times":1}])",
         "Failed to download arrangement file"},
        {"cut without close notice", "", R"([{"key":")" + StoreKey(3) + R"(","cut":5000,"times":1}])",
         "Failed to download arrangement file"},
        {"store error", "", R"([{"key":")" + StoreKey(3) + R"(","status":500,"times":1}])",
         "Failed to download arrangement file"},
        {"bad signature", "", "[]", "Failed to download arrangement file", true},
        {"song 500", R"([{"path":"/songs/?id=1001","status":500,"body":"busy","times":1}])", "[]",
         "Failed to download song data"},
        {"unparsable song", body("/songs/?id=1001", "[{\"id\":1001,"), "[]", "Failed to parse song data"},
        {"no song", body("/songs/?id=1001", "[]"), "[]", "Failed to find song data"},
        {"name leaving the folder", body("/songs/?id=1001", WriteJson(outside)), "[]", "Failed to apply song data"},
        {"file that cannot be written", "", "[]", "Failed to download arrangement file", false, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(folder / "content");
        PlaceStem(1);
        if (test.blockStem3)
            std::filesystem::create_directories(SongFolder() + "/" + ClsDownloadManager::PartialPath(Stem(3).c_str()).CStr());
        if (test.wrongSecret)
            ClsDeploymentSettings::Get().Set("SecretAccessKey", "not-the-secret");
        service.SetFaults(test.webFaults.empty() ? "[]" : test.webFaults);
        store.SetFaults(test.storeFaults);
        const std::string before = Dump();
        prompts.Clear();
        store.ClearRequests();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events().back(), "failed 8001");
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{std::string("Error|") + test.message + "|"});
        EXPECT_EQ(Dump(), before);
        std::set<std::string> files = ContentFiles();
        if (test.blockStem3)
            files.erase(ClsDownloadManager::PartialPath(Stem(3).c_str()).CStr() + std::string("?"));
        for (const std::string& file : files)
            EXPECT_EQ(file.find('?'), std::string::npos) << file;
        // A file that came whole is in place with the size the store announced kept for it.
        for (int n = 2; n <= kStems; ++n)
        {
            if (files.count(Stem(n)))
            {
                EXPECT_EQ(KeptSize(n), std::to_string(StemBytes(n).size())) << Stem(n);
            }
        }
        if (std::string(test.name) == "name leaving the folder")
        {
            EXPECT_TRUE(store.Keys().empty());
            EXPECT_FALSE(PathExists(folder / "content/escaped.ogg"));
        }
        if (test.wrongSecret)
        {
            // Refused, signed again once, refused again.
            std::vector<ObjectStoreRequest> requests = store.Requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_NE(requests.front().accepted, "ok");
        }

        // Mended: the next attempt asks only for what is missing.
        ClsDeploymentSettings::Get().Set("SecretAccessKey", kSecret);
        if (test.blockStem3)
            std::filesystem::remove_all(SongFolder() + "/" + ClsDownloadManager::PartialPath(Stem(3).c_str()).CStr());
        service.SetFaults("[]");
        store.SetFaults("[]");
        std::set<std::string> missing;
        for (int n = 1; n <= kStems; ++n)
        {
            if (!files.count(Stem(n)))
                missing.insert(StoreKey(n));
        }
        store.ClearRequests();
        prompts.Clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events().back(), "finished 8001");
        std::vector<std::string> keys = store.Keys();
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), missing);
        EXPECT_EQ(keys.size(), missing.size());
        EXPECT_EQ(ContentFiles(), AllStems());
        EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "1\n");
        // Back to a song not downloaded for the next case.
        Sql("UPDATE Songs SET downloaded = 0 WHERE id = 1001");
    }
}

TEST_F(DownloadManagerTest, ASignatureThatExpiredOnceIsSignedAgain)
{
    store.SetFaults(R"([{"key":")" + StoreKey(4) + R"(","expired":true,"times":1}])");
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "finished 8001");
    EXPECT_TRUE(prompts.Messages().empty());
    std::vector<std::string> answers;
    for (const ObjectStoreRequest& request : store.Requests())
    {
        if (request.key == StoreKey(4))
            answers.push_back(request.accepted);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"Request has expired", "ok"}));
    EXPECT_EQ(ContentFiles(), AllStems());
}

// The store judges a signature's hour by its own clock: a PC whose clock is hours behind it had
// every signature refused, even when signed again. The first refusal's date tells how far apart
// the clocks are, and the song downloads. A PC ahead of the store signs for longer than the
// hour, which the store takes.
TEST_F(DownloadManagerTest, AStoreClockHoursApartFromThePcsStillServesEverySong)
{
    for (int64_t ahead : {3 * 3600, -3 * 3600})
    {
        SCOPED_TRACE(ahead);
        store.SetClockAhead(ahead);
        store.ClearRequests();
        prompts.Clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events().back(), "finished 8001");
        EXPECT_TRUE(prompts.Messages().empty());
        EXPECT_EQ(ContentFiles(), AllStems());
        EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "1\n");
        // Back to a song not downloaded for the next case.
        std::filesystem::remove_all(folder / "content");
        Sql("UPDATE Songs SET downloaded = 0 WHERE id = 1001");
    }
}

TEST_F(DownloadManagerTest, OnlyAnEmptySessionListSignsTheDeviceOut)
{
    for (const char* reply : {"null", "{}", "", R"([{"value":"x"}])"})
    {
        SCOPED_TRACE(reply);
        ClsJson fault = ParseJson(R"([{"path":"/sessions/","times":1}])");
        fault.GetOrAddElement(0).SetMember(ClsString("body"), ClsJson(reply));
        service.SetFaults(WriteJson(fault));
        prompts.Clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events(), std::vector<std::string>{"failed -"});
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Error|Failed to parse session data|"});
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sessions; SELECT value FROM Settings WHERE key = 'session';"),
                  "1\n4242\n");
    }

    service.SetFaults(R"([{"path":"/sessions/","body":"[]","times":1}])");
    prompts.Clear();
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events(), std::vector<std::string>{"failed -"});
    std::vector<std::string> messages = prompts.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().rfind("Login|This device has been logged out by another sign-in.", 0), 0u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sessions; SELECT COUNT(*) FROM Settings WHERE key = 'session';"), "0\n0\n");
    bool queued = true;
    int64_t user = -1;
    OnLoop(
        [&]
        {
            queued = ClsDownloadManager::Instance()->IsQueued("morning-light");
            user = ClsSession::GetCurrent()->idUser;
        });
    EXPECT_FALSE(queued);
    EXPECT_EQ(user, 0);
}

// The light path made to fail (a user's arrangement of the song in the way of its entries):
// the replace path keeps only the downloaded arrangement and points the playlist items that
// used any of the song's arrangements at it. A failure there rolls all of it back.
TEST_F(DownloadManagerTest, TheReplacePathRepointsPlaylistItemsAndRollsBackWhenItFails)
{
    for (int n = 1; n <= kStems; ++n)
        PlaceStem(n);
    Sql("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
        "pitchChange, tempoChange) VALUES (8500, 1001, 31, 'Mine', '', 0, 0, 0, 0, 0)");
    Sql("INSERT INTO Playlists (id, idUser, name) VALUES (600, 31, 'Sunday')");
    Sql("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, colourTo) VALUES "
        "(601, 600, 0, 8500, '', 0, 0), (602, 600, 1, 8001, '', 0, 0), (603, 600, 2, NULL, 'sky.jpg', 0, 0)");
    const std::string items = "SELECT sequence, quote(idArrangement), id = 601 OR id = 602 FROM PlaylistItems "
                              "ORDER BY sequence;";

    // Always failing: both paths fail, and the replace path leaves every row as it was.
    Sql("CREATE TRIGGER NoEntries BEFORE INSERT ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = Rows("SELECT * FROM Arrangements ORDER BY id; " + items);
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "failed 8001");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Error|Failed to insert default arrangement|"});
    EXPECT_EQ(Rows("SELECT * FROM Arrangements ORDER BY id; " + items), before);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ArrangementSections;"), "0\n");
    Sql("DROP TRIGGER NoEntries");

    // Failing only while the user's arrangement is there: the light path fails, the replace
    // path succeeds.
    Sql("CREATE TRIGGER NoEntriesBesideMine BEFORE INSERT ON ArrangementSections "
        "WHEN EXISTS (SELECT 1 FROM Arrangements WHERE id = 8500) BEGIN SELECT RAISE(ABORT, 'in the way'); END");
    prompts.Clear();
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "finished 8001");
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    EXPECT_EQ(Rows("SELECT id FROM Arrangements WHERE idSong = 1001;"
                   "SELECT COUNT(*) FROM ArrangementSections WHERE idArrangement = 8001;"
                   "SELECT downloaded FROM Songs WHERE id = 1001;"),
              "8001\n5\n1\n");
    // Both items that played the song now play the downloaded arrangement, under new ids; the
    // picture is untouched.
    EXPECT_EQ(Rows(items), "0|8001|0\n1|8001|0\n2|NULL|0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PlaylistItems WHERE id = 603;"), "1\n");
}

// Listeners that cancel, queue again or go away while being told leave the manager sound.
TEST_F(DownloadManagerTest, ListenersMayCancelQueueOrLeaveWhileBeingTold)
{
    class Reentrant : public ClsDownloadManagerTarget
    {
    public:
        enum Mode
        {
            kCancelOnProgress,
            kLeaveOnProgress,
            kAddOnFailed
        };
        explicit Reentrant(Mode mode) : mode_(mode) {}
        void OnDownloadProgress(ClsArrangement*, int32_t, int32_t) override
        {
            if (mode_ == kCancelOnProgress && !done_)
            {
                done_ = true;
                ClsDownloadManager::Instance()->Cancel();
            }
            else if (mode_ == kLeaveOnProgress)
            {
                delete this;
            }
        }
        void OnDownloadFailed(ClsArrangement* arrangement) override
        {
            if (mode_ == kAddOnFailed && arrangement != nullptr && !done_)
            {
                done_ = true;
                ClsArrangementSet set;
                set.selectDefault = true;
                ClsPointer<ClsArrangement> again;
                if (set.SelectById(8001, again))
                    ClsDownloadManager::Instance()->AddSong(again);
            }
        }

    private:
        Mode mode_;
        bool done_ = false;
    };

    // A cancel inside the first progress report: the rest is dropped, nothing stored.
    Reentrant* canceller = nullptr;
    OnLoop([&] { canceller = new Reentrant(Reentrant::kCancelOnProgress); });
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events(), (std::vector<std::string>{"progress 1/6", "failed -"}));
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "0\n");
    bool queued = true;
    OnLoop([&] { queued = ClsDownloadManager::Instance()->IsQueued("morning-light"); });
    EXPECT_FALSE(queued);
    OnLoop([&] { delete canceller; });
    for (const std::string& file : ContentFiles())
        EXPECT_EQ(file.find('?'), std::string::npos) << file;

    // A listener that goes away inside a report; the download goes on.
    OnLoop([&] { new Reentrant(Reentrant::kLeaveOnProgress); });
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "finished 8001");

    // A listener that queues the song again when it failed: the second attempt completes.
    Sql("UPDATE Songs SET downloaded = 0 WHERE id = 1001");
    std::filesystem::remove(SongFolder() + "/" + Stem(2));
    Reentrant* adder = nullptr;
    OnLoop([&] { adder = new Reentrant(Reentrant::kAddOnFailed); });
    store.SetFaults(R"([{"key":")" + StoreKey(2) + R"(","status":404,"times":1}])");
    ASSERT_TRUE(Download());
    ASSERT_TRUE(WaitUntil([this] { return downloads->Events().back() == "finished 8001"; }));
    // Queued again, the song finds its other files present and completes with the one missing.
    EXPECT_EQ(downloads->Events(), (std::vector<std::string>{"failed 8001", "finished 8001"}));
    OnLoop([&] { delete adder; });
}

TEST_F(DownloadManagerTest, StoppingTheNetworkCancelsTheDownloads)
{
    downloads->Clear();
    bool queued = true;
    OnLoop(
        [&]
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            ASSERT_TRUE(set.SelectById(8001, arrangement));
            ClsDownloadManager::Instance()->AddSong(arrangement);
            ClsDataManager::Instance()->Stop();
            queued = ClsDownloadManager::Instance()->IsQueued("morning-light");
        });
    EXPECT_EQ(downloads->Events(), std::vector<std::string>{"failed -"});
    EXPECT_FALSE(queued);
    // The song can be asked for again.
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "finished 8001");
}

namespace
{
// A second song of the account (copy 1 of the fixture song, its own folder "morning-light-1"):
// stored as the start-up leaves it, its stems in the store, and the web service's answers for
// its arrangement 8101 and song 1101.
class TwoSongDownloadTest : public DownloadManagerTest
{
protected:
    static constexpr int64_t kSecond = 8101;

    void SetUp() override
    {
        DownloadManagerTest::SetUp();
        ClsJson song = FixtureSong::CopyJson(1);
        ClsJson& states = song.GetOrAddMember(ClsString("states"));
        int region = 0;
        for (uint32_t s = 0; s < states.Size(); ++s)
        {
            ClsJson& regions = states.GetOrAddElement(s).GetOrAddMember(ClsString("regions"));
            for (uint32_t r = 0; r < regions.Size(); ++r)
                regions.GetOrAddElement(r).SetMember(ClsString("filename"),
                                                     ClsJson(ClsString(Stem(region++ % 2 + 1).c_str())));
        }
        std::filesystem::create_directories(folder / "store/contentV2/audio/morning-light-1");
        for (int n = 1; n <= 2; ++n)
            WriteWholeFile(folder / ("store/contentV2/audio/morning-light-1/" + Stem(n)), StemBytes(n));
        const ClsJson arrangement = FixtureSong::CopyArrangementJson(1);
        OnLoop(
            [&]
            {
                ClsSong stored;
                ASSERT_TRUE(stored.FromJson(FixtureSong::CopyJson(1))) << stored.error.CStr();
                ASSERT_TRUE(stored.Insert()) << stored.error.CStr();
                ClsArrangement row;
                ASSERT_TRUE(row.FromJson(arrangement)) << row.error.CStr();
                ASSERT_TRUE(row.Insert()) << row.error.CStr();
            });
        ClsJson faults = ParseJson(R"([{"path":"/arrangements/?id=8101"},{"path":"/songs/?id=1101"}])");
        faults.GetOrAddElement(0).SetMember(ClsString("body"), ClsJson(ClsString(("[" + WriteJson(arrangement) + "]").c_str())));
        faults.GetOrAddElement(1).SetMember(ClsString("body"), ClsJson(ClsString(("[" + WriteJson(song) + "]").c_str())));
        service.SetFaults(WriteJson(faults));
    }

    // Queues the arrangement as the songs tab does (on the loop).
    static void Queue(int64_t id)
    {
        ClsArrangementSet set;
        set.selectDefault = true;
        ClsPointer<ClsArrangement> arrangement;
        ASSERT_TRUE(set.SelectById(id, arrangement));
        ClsDownloadManager::Instance()->AddSong(arrangement);
    }
    static void Withdraw(int64_t id)
    {
        ClsArrangementSet set;
        set.selectDefault = true;
        ClsPointer<ClsArrangement> arrangement;
        ASSERT_TRUE(set.SelectById(id, arrangement));
        ClsDownloadManager::Instance()->CancelSong(arrangement);
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    bool Has(const std::string& event)
    {
        const std::vector<std::string> events = downloads->Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};
} // namespace

// The song under way withdrawn while one of its files is awaited: nothing of it is stored or
// left half written, and the song queued behind it downloads at once.
TEST_F(TwoSongDownloadTest, WithdrawingTheSongUnderWayStartsTheNextQueuedSong)
{
    store.SetFaults(R"([{"key":")" + StoreKey(1) + R"(","delay":4000}])");
    downloads->Clear();
    OnLoop(
        []
        {
            Queue(8001);
            Queue(kSecond);
        });
    ASSERT_TRUE(WaitUntil([this] { return Has("progress 5/6"); })) << LogText();
    bool progress = true;
    bool first = true;
    bool second = false;
    OnLoop(
        [&]
        {
            Withdraw(8001);
            int32_t done = 0, total = 0;
            progress = ClsDownloadManager::Instance()->GetFileProgress("morning-light", done, total);
            first = ClsDownloadManager::Instance()->IsQueued("morning-light");
            second = ClsDownloadManager::Instance()->IsQueued("morning-light-1");
        });
    EXPECT_FALSE(progress);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    ASSERT_TRUE(WaitUntil([this] { return downloads->Ended(); })) << LogText();
    OnLoop([] {});
    EXPECT_EQ(downloads->Events().back(), "finished 8101");
    EXPECT_FALSE(Has("finished 8001"));
    EXPECT_EQ(Rows("SELECT id, downloaded FROM Songs WHERE id IN (1001, 1101) ORDER BY id;"), "1001|0\n1101|1\n");
    // The session was checked once for the run.
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/", "GET /arrangements/?id=8001",
                                                          "GET /songs/?id=1001", "GET /arrangements/?id=8101",
                                                          "GET /songs/?id=1101"}));
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    for (const std::string& file : ContentFiles())
        EXPECT_EQ(file.find('?'), std::string::npos) << file;
    EXPECT_EQ(ReadWholeFile(folder / "content/audio/morning-light-1/stem2.ogg"), StemBytes(2));
}

// A listener that withdraws the song as it hears that nothing had to be fetched: the song is not
// stored, and the run goes on with the next one. A listener withdrawing a song after a failure
// does not restart the queue, which waits for the next AddSong as after any failure.
TEST_F(TwoSongDownloadTest, AWithdrawalWhileBeingToldGoesOnWithTheQueueButNotAfterAFailure)
{
    class Withdrawer : public ClsDownloadManagerTarget
    {
    public:
        void OnDownloadProgress(ClsArrangement* arrangement, int32_t, int32_t) override
        {
            if (arrangement != nullptr && arrangement->id == 8001)
                Withdraw(8001);
        }
        void OnDownloadFailed(ClsArrangement* arrangement) override
        {
            if (arrangement != nullptr && arrangement->id == 8001)
                Withdraw(8001);
        }
    };
    for (int n = 1; n <= kStems; ++n)
        PlaceStem(n);
    Withdrawer* withdrawer = nullptr;
    OnLoop([&] { withdrawer = new Withdrawer; });
    downloads->Clear();
    OnLoop(
        []
        {
            Queue(8001);
            Queue(kSecond);
        });
    ASSERT_TRUE(WaitUntil([this] { return downloads->Ended(); })) << LogText();
    OnLoop([] {});
    EXPECT_EQ(downloads->Events(), (std::vector<std::string>{"progress 1/1", "progress 1/2", "finished 8101"}));
    EXPECT_EQ(Rows("SELECT id, downloaded FROM Songs WHERE id IN (1001, 1101) ORDER BY id;"), "1001|0\n1101|1\n");

    // A failure of the first (its arrangement refused): the second stays queued, not started.
    Sql("UPDATE Songs SET downloaded = 0 WHERE id = 1101");
    std::filesystem::remove_all(folder / "content/audio/morning-light-1");
    service.SetFaults(R"([{"path":"/arrangements/?id=8001","status":500,"body":"down"}])");
    downloads->Clear();
    service.ClearRequests();
    const size_t requestedBefore = Count(LogText(), "ArrangementRequest(morning-light-1");
    bool queued = false;
    OnLoop(
        [&]
        {
            Queue(8001);
            Queue(kSecond);
        });
    ASSERT_TRUE(WaitUntil([this] { return downloads->Ended(); })) << LogText();
    OnLoop([&] { queued = ClsDownloadManager::Instance()->IsQueued("morning-light-1"); });
    EXPECT_EQ(downloads->Events(), std::vector<std::string>{"failed 8001"});
    EXPECT_TRUE(queued);
    // The second is asked for on the pass that reports the failure, or not at all.
    EXPECT_EQ(Count(LogText(), "ArrangementRequest(morning-light-1"), requestedBefore);
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/", "GET /arrangements/?id=8001"}));
    OnLoop([&] { delete withdrawer; });
}

// A listener that withdraws the song queued behind as it hears that the first had nothing to
// fetch: the first is still stored, the second is never asked for.
TEST_F(TwoSongDownloadTest, WithdrawingAnotherSongWhileBeingToldStillStoresTheSongThatIsComplete)
{
    class Withdrawer : public ClsDownloadManagerTarget
    {
    public:
        void OnDownloadProgress(ClsArrangement* arrangement, int32_t, int32_t) override
        {
            if (arrangement != nullptr && arrangement->id == 8001)
                Withdraw(kSecond);
        }
    };
    for (int n = 1; n <= kStems; ++n)
        PlaceStem(n);
    Withdrawer* withdrawer = nullptr;
    OnLoop([&] { withdrawer = new Withdrawer; });
    downloads->Clear();
    OnLoop(
        []
        {
            Queue(8001);
            Queue(kSecond);
        });
    ASSERT_TRUE(WaitUntil([this] { return downloads->Ended(); })) << LogText();
    OnLoop([] {});
    EXPECT_EQ(downloads->Events(), (std::vector<std::string>{"progress 1/1", "finished 8001"}));
    EXPECT_EQ(Rows("SELECT id, downloaded FROM Songs WHERE id IN (1001, 1101) ORDER BY id;"), "1001|1\n1101|0\n");
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/", "GET /arrangements/?id=8001",
                                                          "GET /songs/?id=1001"}));
    OnLoop([&] { delete withdrawer; });
}

// Storing refused at each point after the song's parts (its downloaded mark, then the
// arrangement's entries): the song, its parts and its downloaded mark are not stored either, so that it never counts as
// downloaded with an arrangement that plays nothing. Allowed again, the song is stored whole.
TEST_F(DownloadManagerTest, AnArrangementThatCannotBeStoredLeavesNoDownload)
{
    for (int n = 1; n <= kStems; ++n)
        PlaceStem(n);
    const std::string stored = "SELECT downloaded FROM Songs WHERE id = 1001;"
                               "SELECT COUNT(*) FROM Sections WHERE idSong = 1001;"
                               "SELECT COUNT(*) FROM ArrangementSections WHERE idArrangement = 8001;";
    for (const char* trigger :
         {"CREATE TRIGGER Refused BEFORE UPDATE OF downloaded ON Songs BEGIN SELECT RAISE(ABORT, 'refused'); END",
          "CREATE TRIGGER Refused BEFORE INSERT ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END"})
    {
        SCOPED_TRACE(trigger);
        Sql(trigger);
        const std::string before = Dump();
        prompts.Clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events().back(), "failed 8001");
        EXPECT_EQ(Rows(stored), "0\n0\n0\n");
        EXPECT_EQ(Dump(), before);
        Sql("DROP TRIGGER Refused");
    }
    prompts.Clear();
    ASSERT_TRUE(Download());
    EXPECT_EQ(downloads->Events().back(), "finished 8001");
    EXPECT_EQ(Rows(stored), "1\n5\n5\n");
}

// A track file cut short after its song was downloaded (to nothing, as a power cut before it
// reached the disk leaves it, or to some of its bytes, as a failing disk or a copy that stopped
// leaves it) or grown past what the object store announced no longer counts: the song is not
// playable, and the next download fetches that file again, whole, and nothing else.
TEST_F(DownloadManagerTest, ATrackOfAnotherSizeThanAnnouncedIsFetchedAgain)
{
    ASSERT_TRUE(Download());
    ASSERT_EQ(downloads->Events().back(), "finished 8001");
    const uintmax_t whole = StemBytes(3).size();
    for (uintmax_t size : {uintmax_t{0}, uintmax_t{1}, whole / 2, whole - 1, whole + 100})
    {
        SCOPED_TRACE("cut to " + std::to_string(size));
        std::filesystem::resize_file(SongFolder() + "/" + Stem(3), size);
        bool playable = true;
        OnLoop(
            [&]
            {
                ClsArrangementSet set;
                set.selectDefault = true;
                ClsPointer<ClsArrangement> arrangement;
                ASSERT_TRUE(set.SelectById(8001, arrangement));
                playable = arrangement->HasContent(ContentFolder);
            });
        EXPECT_FALSE(playable);
        store.ClearRequests();
        ASSERT_TRUE(Download());
        EXPECT_EQ(downloads->Events().back(), "finished 8001");
        EXPECT_EQ(store.Keys(), std::vector<std::string>{StoreKey(3)});
        EXPECT_EQ(ContentFiles(), AllStems());
    }
}
