// The built program killed (SIGKILL) at random moments while it downloads and stores the songs
// of a playlist from the web service's and object store's stand-ins: after every kill each song
// is either not downloaded, or downloaded whole (its sections, its default arrangement's entries
// and every track file with the store's bytes), never marked downloaded with an arrangement that
// plays nothing; and the program started clean afterwards downloads every song still missing.
// The test build of the program queues the songs as the answer "Yes" after a synchronisation
// does (tests/support/probes/HookedProgram.cpp, "download-playlists").
#include "support/ModelFixtures.h"
#include "support/ObjectStoreStandIn.h"
#include "support/OnlineFixtures.h"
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
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
// The fixture song and its copies 1 to 5, all in one playlist.
constexpr int kCopies = 5;
constexpr int kSongs = kCopies + 1;
// Two kills in each of the seeds' runs: twelve kills in runs short enough to go beside the rest
// of the suite.
constexpr int kKillsPerRun = 2;

std::string Directory(int song)
{
    return song == 0 ? std::string("morning-light") : FixtureSong::CopyDirectory(song);
}

// Distinct bytes for each song's file (not audio: the download stores files as they came).
std::string TrackBytes(const std::string& directory, const std::string& name)
{
    return "track " + name + " of " + directory + std::string(20000 + name.size() * 100, 'x');
}

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

int Count(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Every song marked downloaded that is not whole, one line each ("<directory> <what>"): its
// sections, regions and default arrangement's entries not all stored, or a track file missing
// or not the store's. Empty when every song is either not downloaded or whole.
std::string Broken(const std::string& database, const std::string& content)
{
    const ClsJson song = FixtureSong::Json();
    const ClsJson arrangement = FixtureSong::ArrangementJson();
    uint32_t regions = 0;
    const ClsJson& states = song.GetMember(ClsString("states"));
    for (uint32_t s = 0; s < states.Size(); ++s)
        regions += states.GetElement(s).GetMember(ClsString("regions")).Size();
    const std::string whole = std::to_string(song.GetMember(ClsString("sections")).Size()) + "|" +
                              std::to_string(regions) + "|" +
                              std::to_string(arrangement.GetMember(ClsString("sections")).Size());
    std::istringstream rows(Read(
        database,
        "SELECT s.directory, (SELECT COUNT(*) FROM Sections x WHERE x.idSong = s.id) || '|' || (SELECT COUNT(*) "
        "FROM Regions r JOIN States t ON t.id = r.idState WHERE t.idSong = s.id) || '|' || (SELECT COUNT(*) FROM "
        "ArrangementSections e JOIN Arrangements a ON a.id = e.idArrangement WHERE a.idSong = s.id AND "
        "ifnull(a.idUser, 0) = 0) FROM Songs s WHERE s.downloaded = 1;"));
    std::string broken;
    std::string row;
    while (std::getline(rows, row))
    {
        const std::string directory = row.substr(0, row.find('|'));
        const std::string counts = row.substr(directory.size() + 1);
        if (counts != whole)
            broken += directory + " stored " + counts + " of " + whole + "\n";
        for (const std::string& name : FixtureSong::TrackNames())
        {
            if (ReadWholeFile(content + "/audio/" + directory + "/" + name) != TrackBytes(directory, name))
                broken += directory + " track " + name + "\n";
        }
    }
    return broken;
}
} // namespace

class KilledWhileDownloadingProgramTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(KilledWhileDownloadingProgramTest, EverySongIsNotDownloadedOrWholeAndARestartFetchesTheRest)
{
    TempFolder storeRoot;
    const std::vector<std::string> tracks = FixtureSong::TrackNames();
    ClsJson data = ParseJson(StandInAccountData());
    std::string items;
    for (int song = 0; song < kSongs; ++song)
    {
        const std::string folder = storeRoot / ("contentV2/audio/" + Directory(song));
        std::filesystem::create_directories(folder);
        for (const std::string& name : tracks)
            WriteWholeFile(folder + "/" + name, TrackBytes(Directory(song), name));
        if (song > 0)
        {
            data.GetOrAddMember(ClsString("songs")).GetOrAddElement(static_cast<uint32_t>(song)) =
                FixtureSong::CopyJson(song);
            data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(static_cast<uint32_t>(song)) =
                FixtureSong::CopyArrangementJson(song);
        }
        items += std::string(song == 0 ? "" : ",") + R"({"id":)" + std::to_string(601 + song) +
                 R"(,"idPlaylist":600,"sequence":)" + std::to_string(song) + R"(,"idArrangement":)" +
                 std::to_string(8001 + 100 * song) + R"(,"background":"","colourFrom":0,"colourTo":0})";
    }
    data.SetMember(ClsString("playlists"),
                   ParseJson(R"([{"id":600,"idUser":31,"name":"Sunday","items":[)" + items + "]}]"));
    WebServiceStandIn service;
    ObjectStoreStandIn store;
    ProgramRun run;
    const ClsSignedInProgram signedIn;
    const std::string database = run.DataFolder() + "/client.db";
    const std::vector<std::string> variables = {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                                                "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                                "CANTILUNE_INTERNET_CONNECTED=1"};
    std::string failure;

    std::mt19937 random(GetParam());
    for (int round = 0; round < kKillsPerRun; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(run.LogPath());
        if (round == 0)
        {
            ASSERT_TRUE(signedIn.Start(run, service, store, storeRoot.Path(), data, "download-playlists", failure))
                << failure;
        }
        else
        {
            // As after the operator removed the songs' files: every song is fetched again, so
            // that each round has the whole run of stores to be killed in.
            Read(database, "UPDATE Songs SET downloaded = 0;");
            std::filesystem::remove_all(run.ContentFolder() + "/audio");
            ASSERT_TRUE(run.StartHooked("download-playlists", variables)) << run.Failure();
        }
        // The kill comes a moment (drawn from the seed) after the store of a song drawn from the
        // seed began: in that store, or while the next song's files arrive.
        const int stores = 1 + static_cast<int>(random() % (kSongs - 2));
        ASSERT_TRUE(WaitUntil(
            [&] { return Count(run.Log(), "ClsDownloadManager::ArrangementInsert(") >= stores; }, 90000))
            << run.Log();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ASSERT_GE(run.End(SIGKILL), 0);
        EXPECT_EQ(Broken(database, run.ContentFolder()), "")
            << Read(database, "SELECT id, downloaded FROM Songs;") << run.Log();
    }

    // Started clean, the program fetches what the last kill left missing, and every song ends
    // downloaded whole.
    std::filesystem::remove(run.LogPath());
    ASSERT_TRUE(run.StartHooked("download-playlists", variables)) << run.Failure();
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return Read(database, "SELECT COUNT(*) FROM Songs WHERE downloaded = 1;") ==
                   std::to_string(kSongs) + "\n";
        },
        90000))
        << Read(database, "SELECT id, downloaded FROM Songs;") << run.Log();
    EXPECT_EQ(Broken(database, run.ContentFolder()), "") << run.Log();
    for (const ObjectStoreRequest& request : store.Requests())
        EXPECT_EQ(request.accepted, "ok") << request.key;
    const int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledWhileDownloadingProgramTest,
                         ::testing::Values(5311u, 5312u, 5313u, 5314u, 5315u, 5316u));
