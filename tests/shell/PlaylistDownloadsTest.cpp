// The answer "Yes" to the question about the songs of the playlists, in process against a real
// database file and the web-service stand-in: which arrangements reach the download manager,
// what it then fetches, and that the screens are told.
#include "core/Globals.h"
#include "model/Arrangement.h"
#include "online/DownloadManager.h"
#include "shell/PlaylistDownloads.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr char kCookie[] = "SESSION-playlists-4242";

class PlaylistDownloadsTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        oldContent = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        // The fixture song and four more of its shape, with their default arrangements.
        ClsJson data = ParseJson(StandInAccountData());
        ClsJson& songs = data.GetOrAddMember(ClsString("songs"));
        ClsJson& arrangements = data.GetOrAddMember(ClsString("arrangements"));
        for (int copy = 1; copy <= 4; ++copy)
        {
            songs.GetOrAddElement(static_cast<uint32_t>(copy)) = FixtureSong::CopyJson(copy);
            arrangements.GetOrAddElement(static_cast<uint32_t>(copy)) = FixtureSong::CopyArrangementJson(copy);
        }
        AddSignedInDevice(data, kCookie);
        ASSERT_TRUE(StartService(WriteJson(data)));
        // Every track file is on the computer already, so a download needs only the web
        // service; the songs themselves are stored as the start-up leaves them: not downloaded.
        PlaceTracks("morning-light");
        for (int copy = 1; copy <= 4; ++copy)
            PlaceTracks(FixtureSong::CopyDirectory(copy));
        StoreSession(kCookie);
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
        ASSERT_EQ(Rows("SELECT id, downloaded FROM Songs ORDER BY id;"),
                  "1001|0\n1101|0\n1201|0\n1301|0\n1401|0\n");
        service.ClearRequests();
    }

    void TearDown() override
    {
        ContentFolder = oldContent;
        OnlineTest::TearDown();
    }

    void PlaceTracks(const std::string& directory)
    {
        const std::string song = folder / ("content/audio/" + directory);
        std::filesystem::create_directories(song);
        ClsJson fixture = FixtureSong::Json();
        const ClsJson& states = fixture.GetMember(ClsString("states"));
        for (uint32_t s = 0; s < states.Size(); ++s)
        {
            const ClsJson& regions = states.GetElement(s).GetMember(ClsString("regions"));
            for (uint32_t r = 0; r < regions.Size(); ++r)
                WriteWholeFile(song + "/" + regions.GetElement(r).GetMember(ClsString("filename")).GetString().CStr(),
                               "track bytes of " + directory);
        }
    }

    // The arrangements the download manager asked the web service for, in order.
    std::vector<std::string> ArrangementRequests() const
    {
        std::vector<std::string> asked;
        for (const std::string& line : service.Lines())
        {
            if (line.rfind("GET /arrangements/?id=", 0) == 0)
                asked.push_back(line.substr(std::string("GET /arrangements/?id=").size()));
        }
        return asked;
    }

    // Rows read beside the download manager's writes, waiting for them.
    std::string Read(const std::string& sql) const { return Rows(".timeout 10000\n" + sql); }

    bool Queued(const std::string& directory)
    {
        bool queued = false;
        OnLoop([&] { queued = ClsDownloadManager::Instance()->IsQueued(ClsString(directory.c_str())); });
        return queued;
    }

    ClsString oldContent;
};
} // namespace

// Two playlists: the fixture song twice (once in each), a song that only the user's own
// arrangement brings, a song already downloaded, a song already on its way and an item without
// an arrangement; a fifth song is in no playlist. Each missing song is queued once, by its
// default arrangement; the downloaded one, the one on its way and the one in no playlist are not.
TEST_F(PlaylistDownloadsTest, EachMissingSongOfThePlaylistsIsQueuedOnceByItsDefaultArrangement)
{
    Sql("UPDATE Songs SET downloaded = 1 WHERE id = 1201");
    Sql("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
        "pitchChange, tempoChange) VALUES (8500, 1101, 31, 'Mine', '', 0, 0, 0, 0, 0)");
    Sql("INSERT INTO Playlists (id, idUser, name) VALUES (600, 31, 'Sunday'), (700, 31, 'Evening')");
    Sql("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, colourTo) VALUES "
        "(601, 600, 0, 8001, '', 0, 0), (602, 600, 1, 8500, '', 0, 0), (603, 600, 2, 8201, '', 0, 0), "
        "(604, 600, 3, NULL, 'sky.jpg', 0, 0), (701, 700, 0, 8001, '', 0, 0), (702, 700, 1, 8301, '', 0, 0)");
    const int changedBefore = listener->changed.load();
    int changedAfter = 0;
    std::vector<bool> queued;
    OnLoop(
        [&]
        {
            // The third copy is already on its way, as the Songs tab would have queued it.
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            ASSERT_TRUE(set.SelectById(8301, arrangement));
            ClsDownloadManager* downloads = ClsDownloadManager::Instance();
            downloads->AddSong(arrangement);
            QueuePlaylistSongs();
            changedAfter = listener->changed.load();
            // Read before any reply comes in: the downloads then move on by themselves.
            for (const std::string& directory : {std::string("morning-light"), FixtureSong::CopyDirectory(1),
                                                 FixtureSong::CopyDirectory(2), FixtureSong::CopyDirectory(4)})
                queued.push_back(downloads->IsQueued(ClsString(directory.c_str())));
        });
    // The screens hear of it at once, so that they show the queued songs.
    EXPECT_EQ(changedAfter, changedBefore + 1);
    EXPECT_EQ(queued, (std::vector<bool>{true, true, false, false}));

    ASSERT_TRUE(WaitUntil([&] { return Read("SELECT COUNT(*) FROM Songs WHERE downloaded = 1;") == "4\n"; }, 30000))
        << Read("SELECT id, downloaded FROM Songs;");
    ASSERT_TRUE(WaitUntil([&] { return !Queued(FixtureSong::CopyDirectory(3)); }, 30000));
    EXPECT_EQ(Read("SELECT id, downloaded FROM Songs ORDER BY id;"), "1001|1\n1101|1\n1201|1\n1301|1\n1401|0\n");
    std::vector<std::string> asked = ArrangementRequests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "8301"); // the one already waiting goes first
    std::sort(asked.begin(), asked.end());
    // Each song once, by its default arrangement: 8101, not the user's 8500.
    EXPECT_EQ(asked, (std::vector<std::string>{"8001", "8101", "8301"}));
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
}

// With every song of the playlists downloaded (or none in them), the answer does nothing: no
// download, no notice to the screens.
TEST_F(PlaylistDownloadsTest, NothingIsQueuedOrAnnouncedWhenNoPlaylistSongIsMissing)
{
    const int changedBefore = listener->changed.load();
    int changedAfter = 0;
    // No playlists at all.
    OnLoop(
        [&]
        {
            QueuePlaylistSongs();
            changedAfter = listener->changed.load();
        });
    EXPECT_EQ(changedAfter, changedBefore);

    // Playlists whose songs are all downloaded, beside a missing song in no playlist.
    Sql("UPDATE Songs SET downloaded = 1 WHERE id IN (1001, 1101)");
    Sql("INSERT INTO Playlists (id, idUser, name) VALUES (600, 31, 'Sunday')");
    Sql("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, colourTo) VALUES "
        "(601, 600, 0, 8001, '', 0, 0), (602, 600, 1, 8101, '', 0, 0), (603, 600, 2, NULL, 'sky.jpg', 0, 0)");
    OnLoop(
        [&]
        {
            QueuePlaylistSongs();
            changedAfter = listener->changed.load();
        });
    EXPECT_EQ(changedAfter, changedBefore);
    for (int copy = 1; copy <= 4; ++copy)
        EXPECT_FALSE(Queued(FixtureSong::CopyDirectory(copy))) << copy;
    EXPECT_FALSE(Queued("morning-light"));
    EXPECT_TRUE(service.Lines().empty()) << service.Lines().front();
}
