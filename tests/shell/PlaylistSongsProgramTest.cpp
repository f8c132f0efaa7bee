// The question about the songs of the playlists in the built program, against the web-service
// and object-store stand-ins: three songs that are not on the computer, one of them in two
// playlists, bring the question after a synchronisation; "Yes" in the operator window brings
// all three down, each track file fetched once.
#include "core/Globals.h"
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
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// Distinct bytes for each song's file (not audio: the download stores files as they came).
std::string TrackBytes(const std::string& directory, const std::string& name)
{
    return "track " + name + " of " + directory + std::string(20000 + name.size() * 100, 'x');
}

// Rows read beside the running program, waiting for its writes.
std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

std::string PlaylistJson(int64_t id, const char* name, const std::vector<int64_t>& arrangements)
{
    std::string items;
    for (size_t i = 0; i < arrangements.size(); ++i)
    {
        const int64_t item = id + 1 + static_cast<int64_t>(i);
        items += std::string(i == 0 ? "" : ",") + R"({"id":)" + std::to_string(item) + R"(,"idPlaylist":)" +
                 std::to_string(id) + R"(,"sequence":)" + std::to_string(i) + R"(,"idArrangement":)" +
                 std::to_string(arrangements[i]) + R"(,"background":"","colourFrom":0,"colourTo":0})";
    }
    return R"({"id":)" + std::to_string(id) + R"(,"idUser":31,"name":")" + name + R"(","items":[)" + items + "]}";
}
} // namespace

TEST(PlaylistSongsProgramTest, YesDownloadsTheMissingSongsOfThePlaylistsEachFileOnce)
{
    const std::vector<std::string> directories = {"morning-light", FixtureSong::CopyDirectory(1),
                                                  FixtureSong::CopyDirectory(2)};
    const std::vector<std::string> tracks = FixtureSong::TrackNames();
    TempFolder storeRoot;
    for (const std::string& directory : directories)
    {
        const std::string folder = storeRoot / ("contentV2/audio/" + directory);
        std::filesystem::create_directories(folder);
        for (const std::string& name : tracks)
            WriteWholeFile(folder + "/" + name, TrackBytes(directory, name));
    }
    ObjectStoreStandIn store;

    // The account: three songs with their default arrangements; "Sunday" plays the fixture song
    // and the first copy, "Evening" the fixture song again and the second copy.
    ClsJson data = ParseJson(StandInAccountData());
    for (int copy = 1; copy <= 2; ++copy)
    {
        data.GetOrAddMember(ClsString("songs")).GetOrAddElement(static_cast<uint32_t>(copy)) = FixtureSong::CopyJson(copy);
        data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(static_cast<uint32_t>(copy)) =
            FixtureSong::CopyArrangementJson(copy);
    }
    data.SetMember(ClsString("playlists"), ParseJson("[" + PlaylistJson(600, "Sunday", {8001, 8101}) + "," +
                                                     PlaylistJson(700, "Evening", {8001, 8201}) + "]"));
    WebServiceStandIn service;
    ProgramRun run;
    const std::string database = run.DataFolder() + "/client.db";
    const ClsSignedInProgram signedIn;
    std::string failure;
    ASSERT_TRUE(signedIn.Start(run, service, store, storeRoot.Path(), data, "sync-asking-download", failure))
        << failure;

    ASSERT_TRUE(run.WaitForLog("Question \"Download\": Do you want to automatically download songs you have in any "
                               "playlists?"))
        << run.Log();
    EXPECT_EQ(Read(database, "SELECT id, downloaded FROM Songs ORDER BY id;"), "1001|0\n1101|0\n1201|0\n");
    EXPECT_TRUE(store.Keys().empty());
    // "Yes" is the highlighted answer, the only accent-coloured button this wide; it counts once
    // two looks agree (the preview beside the box may go on moving).
    std::vector<XColour> pixels;
    XRect area;
    std::vector<XRect> yes;
    std::vector<XRect> before;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            if (!run.OperatorPixels(pixels, area))
                return false;
            yes = FindColourBlocks(pixels, area.width, ScreenColour(ColourAccent), 95);
            const bool settled = yes.size() == 1 && yes == before;
            before = yes;
            return settled;
        },
        60000))
        << "shot " << run.SaveShot("PlaylistSongs-question");
    run.ClickOperator(yes[0].x + yes[0].width / 2, yes[0].y + yes[0].height / 2);

    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return Read(database, "SELECT COUNT(*) FROM Songs WHERE downloaded = 1;") == "3\n";
        },
        60000))
        << Read(database, "SELECT id, downloaded FROM Songs;") << run.Log();
    // Every track file of the three songs came once, and is in place with its bytes.
    std::map<std::string, int> fetched;
    for (const std::string& key : store.Keys())
        ++fetched[key];
    EXPECT_EQ(fetched.size(), directories.size() * tracks.size());
    for (const std::string& directory : directories)
    {
        for (const std::string& name : tracks)
        {
            EXPECT_EQ(fetched["contentV2/audio/" + directory + "/" + name], 1) << directory << "/" << name;
            EXPECT_TRUE(ReadWholeFile(run.ContentFolder() + "/audio/" + directory + "/" + name) ==
                        TrackBytes(directory, name))
                << directory << "/" << name;
        }
    }
    // Each song by its default arrangement, once.
    std::vector<std::string> asked;
    for (const std::string& line : service.Lines())
    {
        if (line.rfind("GET /arrangements/?id=", 0) == 0)
            asked.push_back(line);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /arrangements/?id=8001", "GET /arrangements/?id=8101",
                                               "GET /arrangements/?id=8201"}));
    for (const ObjectStoreRequest& request : store.Requests())
        EXPECT_EQ(request.accepted, "ok") << request.key;

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = run.Log();
    EXPECT_EQ(log.find(signedIn.secret), std::string::npos);
    EXPECT_EQ(log.find(signedIn.cookie), std::string::npos);
}
