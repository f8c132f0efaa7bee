// The Playlists tab in the built program, signed in, as the operator uses it: XTest clicks create
// the playlist "Sunday", xdotool types its name, the user's own arrangement "Evening" (two
// semitones up, Intro, Chorus, End), a picture of the background index and a pause are added;
// the database holds them in that order. "Play Playlist" and Space then play: SDL's disk driver
// captures the arrangement's order two semitones up, and the projection window shows the picture
// and then, for the pause, neither lyrics nor the logo.
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "support/AudioCapture.h"
#include "support/LineUpFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
constexpr char kCookie[] = "SESSION-playlists-4711";
constexpr int64_t kEvening = 1111;
const double kTwoUp = std::pow(2.0, 2.0 / 12.0);

// Signed in as user 31, with the player's song on this device (files and all) and the user's own
// arrangement "Evening" of it: two semitones up, Intro, Chorus, End.
void SeedLibrary(ProgramRun& run)
{
    const std::string database = run.DataFolder() + "/client.db";
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    SeedSignedInDatabase(database, kCookie);
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(database.c_str()), 30000));
    ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    ASSERT_TRUE(LineUpSong::Store(run.ContentFolder() + "/", failure)) << failure;
    ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1"));
    ClsJson json = EveningSong::ArrangementsJson().GetElement(0);
    json.GetOrAddMember(ClsString("id")).SetInteger(kEvening);
    json.GetOrAddMember(ClsString("idUser")).SetInteger(31);
    json.GetOrAddMember(ClsString("name")).SetString(ClsString("Evening"));
    json.GetOrAddMember(ClsString("pitchChange")).SetInteger(2);
    ClsJson& entries = json.GetOrAddMember(ClsString("sections"));
    ClsJson kept[3] = {entries.GetElement(0), entries.GetElement(2), entries.GetElement(3)};
    entries.Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        kept[i].GetOrAddMember(ClsString("id")).SetInteger(1301 + i);
        kept[i].GetOrAddMember(ClsString("idArrangement")).SetInteger(kEvening);
        kept[i].GetOrAddMember(ClsString("sequence")).SetInteger(i);
        kept[i].GetOrAddMember(ClsString("overriddenPages")).Resize(0);
        entries.GetOrAddElement(i) = kept[i];
    }
    ClsArrangement evening;
    ASSERT_TRUE(evening.FromJson(json)) << evening.error.CStr();
    ASSERT_TRUE(evening.Insert()) << evening.error.CStr();
    ClsSettings::Free();
    ClsDatabase::Free();
}

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

// The place the program logged for a row of a screen: "screen <title> row <s> <r> x y w h", the
// last one logged after `from` in the log.
bool RowPlace(const ProgramRun& run, const std::string& title, int32_t section, int32_t row, size_t from,
              XRect& rect)
{
    const std::string log = run.Log();
    const std::string key = "screen " + title + " row " + std::to_string(section) + " " + std::to_string(row) + " ";
    const size_t at = log.rfind(key);
    return at != std::string::npos && at >= from &&
           std::sscanf(log.c_str() + at + key.size(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height) == 4;
}

// Waits for the row to be logged after `from`, waits for the window to stand still and clicks
// the row's middle; the log's length before the click.
size_t ClickRow(ProgramRun& run, const std::string& title, int32_t section, int32_t row, size_t from)
{
    XRect rect;
    EXPECT_TRUE(WaitUntil([&] { return RowPlace(run, title, section, row, from, rect); }, 30000))
        << title << " " << section << " " << row << "\n"
        << run.Log();
    run.WaitUntilStill();
    const size_t before = run.Log().size();
    run.ClickOperator(rect.x + rect.width / 2, rect.y + rect.height / 2);
    return before;
}

// The projection window's pixels.
bool ProjectionPixels(ProgramRun& run, std::vector<XColour>& pixels)
{
    XRect area;
    return run.session->Geometry(run.projectionWindow, area) &&
           run.session->WindowPixels(run.projectionWindow, XRect{0, 0, area.width, area.height}, pixels);
}

// The share of the pixels the test accepts.
double Share(const std::vector<XColour>& pixels, bool (*accept)(const XColour&))
{
    if (pixels.empty())
        return 0.0;
    return static_cast<double>(std::count_if(pixels.begin(), pixels.end(), accept)) /
           static_cast<double>(pixels.size());
}

bool IsGreen(const XColour& c)
{
    return std::abs(c.r - 20) < 12 && std::abs(c.g - 200) < 12 && std::abs(c.b - 60) < 12;
}

// Whether every row of the picture is one colour (within a step or two): a gradient from top to
// bottom, with no lyric and no logo on it.
bool RowsAreEven(const std::vector<XColour>& pixels, int32_t width)
{
    for (size_t row = 0; row + static_cast<size_t>(width) <= pixels.size(); row += static_cast<size_t>(width))
    {
        const XColour& first = pixels[row];
        for (int32_t x = 1; x < width; ++x)
        {
            const XColour& p = pixels[row + static_cast<size_t>(x)];
            if (std::abs(p.r - first.r) > 3 || std::abs(p.g - first.g) > 3 || std::abs(p.b - first.b) > 3)
                return false;
        }
    }
    return true;
}

// The loudest stretch of a tenth of a second of the tone between two frames.
double Loudest(const DiskCapture& capture, double tone, int64_t from, int64_t to)
{
    double loudest = 0.0;
    for (int64_t at = std::max<int64_t>(from, 0); at + 4410 <= to && at + 4410 <= capture.Frames(); at += 2205)
        loudest = std::max(loudest, capture.Amplitude(tone, at, 4410));
    return loudest;
}

// The frequency, among those within 3% of the tone, that the capture holds most strongly over
// the frames given, in steps of 0.05%.
double StrongestNear(const DiskCapture& capture, double tone, int64_t from, int64_t count)
{
    double best = 0.0;
    double bestLevel = -1.0;
    for (double f = tone * 0.97; f <= tone * 1.03; f += tone * 0.0005)
    {
        const double level = capture.Amplitude(f, from, count);
        if (level > bestLevel)
        {
            bestLevel = level;
            best = f;
        }
    }
    return best;
}
} // namespace

TEST(PlaylistsProgramTest, SundayIsBuiltFromTheTabAndPlaysItsOwnArrangementPictureAndPause)
{
    TempFolder store;
    WriteWholeFile(store / "contentV1/visual2/index.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>backgrounds</key><array><dict>"
                   "<key>Picture</key><string>lineup/green.png</string>"
                   "<key>PictureSmall</key><string>lineup/green.png</string></dict></array></dict></plist>");
    HttpTestServer server;
    server.ServeFolder(store / "");
    ASSERT_TRUE(server.Start());

    ProgramRun run;
    SeedLibrary(run);
    const std::string database = run.DataFolder() + "/client.db";
    WriteWholeFile(run.home / "deployment.conf", "ContentHost=" + server.Host() + "\n");
    ASSERT_TRUE(run.StartHooked("screens", {"CANTILUNE_INTERNET_CONNECTED=0",
                                            "CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf"}))
        << run.Failure();
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    const XRect window = run.OperatorRect();

    // The library pane, its Playlists tab, "Create New Playlist...". Each row is clicked where
    // the program logged it once its screen had been built (after the log position given).
    run.ClickOperator(47, 20);
    ASSERT_TRUE(run.WaitUntilStill());
    run.ClickOperator(250, window.height - 35);
    const size_t created = ClickRow(run, "Playlists", 0, 0, 0);
    // The new playlist's screen, titled with its empty name: the name typed into its row.
    ClickRow(run, "", 1, 0, created);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "type", "--delay", "60", "Sunday"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT name FROM Playlists;") == "Sunday\n"; }, 20000))
        << shot("Playlists-name");

    // "Add an arrangement...": the user's own "Evening" from the chooser. The screen comes back
    // built again, titled "Sunday".
    const size_t choosing = ClickRow(run, "", 3, 1, created);
    size_t added = ClickRow(run, "Choose arrangement...", 1, 0, choosing);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM PlaylistItems;") == "1\n"; }, 20000))
        << shot("Playlists-arrangement");
    // "Add a picture...": the index's picture, the tile beside the import tile.
    const size_t picking = ClickRow(run, "Sunday", 3, 2, added);
    XRect grid;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::string log = run.Log();
            const size_t at = log.find("screen Background grid ", picking);
            return at != std::string::npos && std::sscanf(log.c_str() + at + 23, "%d %d %d %d", &grid.x, &grid.y,
                                                          &grid.width, &grid.height) == 4;
        },
        30000))
        << run.Log();
    ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }, 20000));
    ASSERT_TRUE(run.WaitUntilStill());
    added = run.Log().size();
    run.ClickOperator(grid.x + grid.width * 3 / 4, grid.y + 40 + 63);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM PlaylistItems;") == "2\n"; }, 20000))
        << shot("Playlists-picture");
    // "Add a pause".
    added = ClickRow(run, "Sunday", 3, 3, added);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM PlaylistItems;") == "3\n"; }, 20000))
        << shot("Playlists-pause");
    EXPECT_EQ(Read(database, "SELECT sequence, ifnull(idArrangement, 0), background, colourFrom, colourTo FROM "
                             "PlaylistItems ORDER BY sequence;"),
              "0|" + std::to_string(kEvening) + "||0|0\n1|0|lineup/green.png|0|0\n2|0||0|0\n");
    // Every step is in the change log for the next synchronisation.
    const std::string logged = Read(database, "SELECT change, object FROM Changes WHERE idTable = 4;");
    EXPECT_EQ(logged.substr(0, 2), "1|") << logged;
    EXPECT_NE(logged.find("green.png"), std::string::npos) << logged;

    // "Play Playlist" slides the playing pane in with the line-up; Space plays it.
    const size_t playing = ClickRow(run, "Sunday", 0, 0, added);
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", playing) != std::string::npos; },
                          30000))
        << shot("Playlists-lined-up");
    ASSERT_TRUE(run.WaitUntilStill());
    run.MoveOperator(200, 300);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "key", "space"}), 0);
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << shot("Playlists-playing");

    // After the song the projection shows the picture.
    std::vector<XColour> pixels;
    ASSERT_TRUE(WaitUntil([&] { return ProjectionPixels(run, pixels) && Share(pixels, IsGreen) > 0.9; }, 60000))
        << shot("Playlists-picture-shown");
    run.SaveShot("Playlists-picture-shown");
    // Space goes on to the pause: the background alone, neither lyrics nor the logo.
    run.MoveOperator(200, 300);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "key", "space"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProjectionPixels(run, pixels) && Share(pixels, IsGreen) == 0.0; }, 20000))
        << shot("Playlists-pause-shown");
    // Looked at again two seconds on: a logo would be fading in by then.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(ProjectionPixels(run, pixels));
    XRect projection;
    ASSERT_TRUE(run.session->Geometry(run.projectionWindow, projection));
    EXPECT_TRUE(RowsAreEven(pixels, projection.width)) << shot("Playlists-pause-still");
    run.SaveShot("Playlists-pause-shown");

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The sound: Intro, Chorus and End two semitones up, in that order; no Verse.
    ClsAudioDeviceReport report;
    const bool placed = ReportFromLog(run.Log(), report);
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(placed ? capture.Load(report) : capture.Load());
    const double level = EveningSong::kToneLevel / 8;
    const int64_t intro = capture.Onset(200.0 * kTwoUp, level, 0);
    ASSERT_GE(intro, 0);
    const int64_t chorus = capture.Onset(400.0 * kTwoUp, level, intro);
    ASSERT_GT(chorus, intro);
    const int64_t end = capture.Onset(600.0 * kTwoUp, level, chorus);
    ASSERT_GT(end, chorus);
    const double introLevel = Loudest(capture, 200.0 * kTwoUp, intro, chorus);
    EXPECT_LT(Loudest(capture, 300.0 * kTwoUp, intro, end + 44100), introLevel / 4) << "the Verse played";
    // Each tone within 0.5% of two semitones up, over a second of its own, read in the frames
    // the output played: a dry spell (the silence the device plays while a loaded machine keeps
    // the program behind) breaks the tone's phase, and a few of them inside the second move its
    // strongest frequency by as much as the tolerance.
    DiskCapture played = capture;
    for (uint32_t r = 0; placed && r < report.runStarts.Count(); ++r)
    {
        if (capture.Heard(r, 0) <= intro && (r + 1 == report.runStarts.Count() || intro < capture.Heard(r + 1, 0)))
            played = capture.Played(r);
    }
    const int64_t playedIntro = played.Onset(200.0 * kTwoUp, level, 0);
    ASSERT_GE(playedIntro, 0);
    const int64_t playedChorus = played.Onset(400.0 * kTwoUp, level, playedIntro);
    ASSERT_GT(playedChorus, playedIntro);
    for (const auto& [tone, at] : std::vector<std::pair<double, int64_t>>{{200.0, playedIntro}, {400.0, playedChorus}})
    {
        const double heard = StrongestNear(played, tone * kTwoUp, at + 8820, 44100);
        EXPECT_NEAR(heard / (tone * kTwoUp), 1.0, 0.005)
            << tone << " heard at " << heard << (placed ? "" : " (the device's report is incomplete)") << "; "
            << DescribeDropouts(report);
    }
}
