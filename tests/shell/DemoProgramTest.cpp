// The demo as a newcomer meets it: the launcher that scripts/run.sh starts when no web service
// is configured brings up the local demo service and the program, and prints the demo account.
// With that account the operator signs in on the welcome page, finds a demo song in the songs
// tab, downloads it, lines it up, plays it to its end (the sound device hears it all) and sees
// its lyric pages with chords on the projection screen; when the program ends, nothing of the
// demo runs on. Started again, the demo still knows the program's device, session and changes,
// and a song with a picture background shows it on the projection screen.
#include "support/AudioCapture.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// The songs tab's panel in the operator window.
constexpr int32_t kPanelWidth = 400;
constexpr int32_t kSearchY = 295;
// The demo song the newcomer plays: "Wide Open Road", the third of the catalogue, and its
// default arrangement: Verse 1, Chorus, Verse 2, Chorus and End, 18 bars at 112 beats a minute.
constexpr char kSong[] = "5201";
constexpr char kArrangement[] = "8201";
constexpr char kDirectory[] = "demo-wide-open-road";
constexpr double kSongSeconds = 18 * 4 * 60.0 / 112.0;
// The demo song with a picture background: "Morning Over the Harbour", the first.
constexpr char kPictureSong[] = "5001";
constexpr char kPictureArrangement[] = "8001";

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

void Keys(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunOnDisplay(run.server.Display(), command);
}

// Solid blocks of the colour in the operator window, once it is still.
std::vector<XRect> Blocks(ProgramRun& run, const XColour& colour, int32_t minWidth)
{
    std::vector<XColour> pixels;
    XRect area;
    if (!run.WaitUntilStill() || !run.OperatorPixels(pixels, area))
        return {};
    return FindColourBlocks(pixels, area.width, colour, minWidth);
}

// Waits for a block of the colour about that wide; empty when none came.
XRect WaitForBlock(ProgramRun& run, const XColour& colour, int32_t width)
{
    XRect found;
    WaitUntil(
        [&]
        {
            for (const XRect& block : Blocks(run, colour, width - 10))
                if (std::abs(block.width - width) <= 10)
                {
                    found = block;
                    return true;
                }
            return false;
        },
        30000);
    return found;
}

// The glyphs of one colour in the songs panel's button column, the top of each, one per row.
std::vector<int32_t> GlyphRows(ProgramRun& run, const XColour& colour)
{
    std::vector<XColour> pixels;
    XRect area;
    std::vector<int32_t> rows;
    if (!run.OperatorPixels(pixels, area))
        return rows;
    for (const XRect& block : FindColourBlocks(pixels, area.width, colour, 2, 12))
    {
        if (block.x < kPanelWidth - 110 || block.x >= kPanelWidth || block.y < 40)
            continue;
        if (rows.empty() || block.y - rows.back() > 30)
            rows.push_back(block.y);
    }
    return rows;
}

// Every change the demo's web service holds, as it answers an upload of none; the authority the
// demo made is the only one trusted.
std::string ServiceChanges(ProgramRun& run, const std::string& folder)
{
    static const std::regex kHost("WebHost=(\\S+)");
    std::smatch host;
    const std::string deployment = ReadWholeFile(folder + "/deployment.conf");
    if (!std::regex_search(deployment, host, kHost))
        return "no WebHost in: " + deployment;
    std::string output;
    RunOnDisplay(run.server.Display(),
                 {"curl", "-sS", "--max-time", "30", "--cacert", folder + "/authority.pem", "-X", "PATCH",
                  "--data-binary", "[]", "https://" + host[1].str() + "/changes/?since=2000-01-01"},
                 &output);
    return output;
}

// How much of the picture is the warm brown and gold of the demo's harbour background (the page
// without a picture has a blue to violet gradient, its words are white).
double WarmShare(const std::vector<XColour>& pixels)
{
    size_t warm = 0;
    for (const XColour& c : pixels)
        warm += c.r >= c.b + 40 && c.r > 60;
    return pixels.empty() ? 0.0 : double(warm) / double(pixels.size());
}

// Whether any process still runs with the text in its command line.
bool AnyProcessNaming(const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace

TEST(DemoProgramTest, ANewcomerSignsInDownloadsPlaysAndProjectsADemoSong)
{
    ProgramRun run;
    const std::string printed = run.home / "printed.txt";
    const std::string demoFolder = run.home / "data/cantilune-demo";
    const std::string database = run.DataFolder() + "/client.db";
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    // Starts the demo as scripts/run.sh does, its output kept for reading; what it printed: the
    // account's e-mail and password and the demo's folder.
    auto start = [&](std::smatch& account, std::string& text)
    {
        std::filesystem::remove(printed);
        if (!run.StartCommand({"/bin/sh", "-c", "exec /usr/bin/python3 \"$0\" --program \"$1\" --catalogue \"$2\" >\"$3\"",
                               CANTILUNE_SOURCE_DIR "/service/demo.py", CANTILUNE_BINARY_DIR "/src/cantilune",
                               CANTILUNE_DEMO_DIR, printed},
                              {"CANTILUNE_DEPLOYMENT=", "SSL_CERT_FILE=", "CANTILUNE_INTERNET_CONNECTED="}))
            return false;
        static const std::regex kAccount("e-mail: +(\\S+)\\n +password: +(\\S+)\\n +The demo's data: +(\\S+)");
        return WaitUntil(
            [&]
            {
                text = ReadWholeFile(printed);
                return std::regex_search(text, account, kAccount);
            },
            30000);
    };
    auto end = [&]
    {
        // Closing the program ends the demo: the launcher goes with it, and the stand-ins with that.
        const int32_t status = run.End(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(WaitUntil([&] { return !AnyProcessNaming(demoFolder); }, 20000)) << "a demo process runs on";
    };

    // A first run makes the demo's folder and the program's database, and reaches the service.
    std::smatch firstRun;
    std::string text;
    ASSERT_TRUE(start(firstRun, text)) << run.Failure() << text;
    const std::string firstPassword = firstRun[2].str();
    EXPECT_EQ(firstRun[3].str(), demoFolder);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Countries;") == "1\n"; }, 60000))
        << shot("Demo-first");
    end();
    // The newcomer has chords shown on both screens (the display settings' "Show chords").
    Read(database, "INSERT INTO Settings (key, value) VALUES ('showChordsInternal', '1'), ('showChordsExternal', '1');");
    // A made secret may begin with "-" (one in 64 does): the object store must still take it, and
    // the downloads below are signed with it.
    {
        std::string kept = ReadWholeFile(demoFolder + "/account.json");
        const size_t at = kept.find("\"secret\": \"");
        ASSERT_NE(at, std::string::npos) << kept;
        kept.insert(at + 11, "-");
        WriteWholeFile(demoFolder + "/account.json", kept);
    }

    // The next run keeps the demo's account: the password made on the first run, kept there.
    std::smatch account;
    ASSERT_TRUE(start(account, text)) << run.Failure() << text;
    const std::string email = account[1].str();
    const std::string password = account[2].str();
    EXPECT_EQ(password, firstPassword);
    EXPECT_NE(ReadWholeFile(demoFolder + "/account.json").find(password), std::string::npos);
    // The store's secret is on no command line, which every user of the computer may read.
    {
        const std::string kept = ReadWholeFile(demoFolder + "/account.json");
        const size_t at = kept.find("\"secret\": \"") + 11;
        const std::string secret = kept.substr(at, kept.find('"', at) - at);
        ASSERT_GE(secret.size(), 20u) << kept;
        EXPECT_FALSE(AnyProcessNaming(secret));
    }

    // "Log In" on the welcome page, the printed address and password, Enter.
    const XRect logIn = WaitForBlock(run, ScreenColour(210.0f, 0.0f, 1.0f), 200);
    ASSERT_GT(logIn.width, 0) << shot("Demo-welcome");
    run.ClickOperator(logIn.x + logIn.width / 2, logIn.y + logIn.height / 2);
    ASSERT_GT(WaitForBlock(run, ScreenColour(210.0f, 0.1f, 0.3f), 350).width, 0) << shot("Demo-form");
    Keys(run, {"type", "--delay", "20", email});
    Keys(run, {"key", "Tab"});
    Keys(run, {"type", "--delay", "20", password});
    Keys(run, {"key", "Tab"});
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Sessions;") == "1\n"; }, 60000))
        << shot("Demo-login");
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Arrangements;") == "3\n"; }, 60000))
        << shot("Demo-catalogue");

    // The songs tab: the three demo songs; a search leaves the one to play, and its download
    // button brings its files. The song's row, or -1 (with the failure said) when it did not come.
    const XColour green = ScreenColour(120.0f, 0.7f, 0.7f);
    const XColour download = ScreenColour(210.0f, 0.7f, 0.9f);
    auto downloadOne = [&](const std::string& search, const std::string& song) -> int32_t
    {
        run.ClickOperator(47, 20);
        if (!WaitUntil([&] { return GlyphRows(run, green).size() == 3; }, 30000))
            return ADD_FAILURE() << "not three songs; " << shot("Demo-songs"), -1;
        run.ClickOperator(kPanelWidth / 2, kSearchY);
        Keys(run, {"type", "--delay", "60", search});
        if (!WaitUntil([&] { return GlyphRows(run, green).size() == 1; }, 20000))
            return ADD_FAILURE() << "not one song; " << shot("Demo-search"), -1;
        const std::vector<int32_t> buttons = GlyphRows(run, download);
        if (buttons.size() != 1u)
            return ADD_FAILURE() << "no download button; " << shot("Demo-download-button"), -1;
        const int32_t rowY = buttons[0] + 10;
        run.ClickOperator(kPanelWidth - 14 - 20, rowY);
        if (!WaitUntil([&] { return Read(database, "SELECT downloaded FROM Songs WHERE id = " + song + ";") == "1\n"; },
                       120000))
            return ADD_FAILURE() << "not downloaded; " << shot("Demo-download"), -1;
        return rowY;
    };
    const int32_t rowY = downloadOne("open road", kSong);
    ASSERT_GE(rowY, 0);
    EXPECT_TRUE(PathExists(run.ContentFolder() + "/audio/" + kDirectory + "/verse1_vocal.ogg"));

    // A click on its row lines it up; Enter plays it to its end.
    run.ClickOperator(kPanelWidth / 4, rowY);
    ASSERT_TRUE(run.WaitForLog(std::string("ClsPlayingView::AddArrangement(") + kArrangement + ")")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: Clear | Start")) << shot("Demo-lined-up");
    const size_t before = run.Log().size();
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << shot("Demo-playing");

    // The first verse's page, with its chords, on the projection screen.
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("Maps on the dashboard", before) != std::string::npos; },
                          60000))
        << run.Log();
    std::vector<XColour> projected;
    XRect screen;
    // The projection window's pixels, into those two.
    auto readProjection = [&]
    {
        return run.session->Geometry(run.projectionWindow, screen) &&
               run.session->WindowPixels(run.projectionWindow, XRect{0, 0, screen.width, screen.height}, projected);
    };
    bool lettered = WaitUntil(
        [&]
        {
            if (!readProjection())
                return false;
            // The words are light on the dark page. The page's two lines each carry a line of
            // chords above them: four bands of light rows above the next page's line at the
            // bottom (two without the chords).
            int32_t bands = 0;
            int32_t dark = 3;
            for (int32_t y = 0; y < screen.height * 4 / 5; ++y)
            {
                int32_t light = 0;
                for (int32_t x = 0; x < screen.width; ++x)
                {
                    const XColour& c = projected[size_t(y) * size_t(screen.width) + size_t(x)];
                    light += c.r > 180 && c.g > 180 && c.b > 180;
                }
                if (light >= 3)
                {
                    bands += dark >= 3;
                    dark = 0;
                }
                else
                    ++dark;
            }
            return bands >= 4;
        },
        30000);
    const std::string projection = run.SaveShot("Demo-projection");
    EXPECT_TRUE(lettered) << "shot " << projection;
    // scripts/make-screenshots.sh asks for the picture of both windows during the song, for the
    // README.
    if (const char* folder = std::getenv("CANTILUNE_SCREENSHOTS"); folder != nullptr && folder[0] != 0)
    {
        EXPECT_EQ(RunOnDisplay(run.server.Display(), {"convert", projection, "-resize", "50%",
                                                      std::string(folder) + "/playing.png"}),
                  0);
    }

    // The song plays through its End; the line-up is ready again.
    const size_t started = run.Log().size();
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", started) !=
                                       std::string::npos; },
                          int(kSongSeconds * 1000) * 4 + 60000))
        << shot("Demo-end");
    // The play it recorded goes up to the service with the synchronisation that follows.
    ASSERT_TRUE(WaitUntil(
        [&] { return Read(database, "SELECT COUNT(*) FROM Changes WHERE uploaded IS NOT NULL;") != "0\n"; }, 60000))
        << run.Log();

    end();

    // The sound device heard the whole song: sound from its first note to its last (the End's
    // chord rings on a little past its length), and music, not a murmur, in between.
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(capture.Load());
    int64_t first = -1, last = -1;
    double sum = 0;
    for (int64_t f = 0; f < capture.Frames(); ++f)
    {
        const float v = capture.At(f)[0];
        sum += double(v) * v;
        if (std::abs(v) > 0.002f)
        {
            first = first < 0 ? f : first;
            last = f;
        }
    }
    ASSERT_GE(first, 0) << "silent";
    const double heard = double(last - first) / 44100.0;
    EXPECT_GE(heard, kSongSeconds - 1.0) << capture.Frames() << " frames";
    EXPECT_LE(heard, kSongSeconds + 6.0) << capture.Frames() << " frames";
    EXPECT_GT(std::sqrt(sum / double(last - first + 1)), 0.02);

    // The demo kept what the program sent its service. A third run finds the program still
    // signed in: its device and session are known to the service (an unknown device would have
    // its database set aside), and the changes it uploaded are there.
    const std::string cookie = Read(database, "SELECT value FROM Sessions;");
    ASSERT_FALSE(cookie.empty());
    const std::string uploaded = Read(database, "SELECT id FROM Changes WHERE uploaded IS NOT NULL ORDER BY id;");
    ASSERT_TRUE(start(account, text)) << run.Failure() << text;
    const std::string changes = ServiceChanges(run, demoFolder);
    for (size_t at = 0, next; at < uploaded.size(); at = next + 1)
    {
        next = uploaded.find('\n', at);
        const std::string id = uploaded.substr(at, next - at);
        EXPECT_NE(changes.find("\"id\":" + id + ","), std::string::npos) << id << " is not on the service: " << changes;
    }
    // The start-up's requests go in turn (the program's log starts afresh with each run): once
    // the settings came, the session's and the device's answers have been taken.
    ASSERT_TRUE(run.WaitForLog("GET /settings/")) << run.Log();
    EXPECT_EQ(Read(database, "SELECT value FROM Sessions;"), cookie) << run.Log();

    // A song with a picture background: downloaded, lined up and played, its picture fills the
    // projection screen behind the words.
    const int32_t pictureRowY = downloadOne("harbour", kPictureSong);
    ASSERT_GE(pictureRowY, 0);
    run.ClickOperator(kPanelWidth / 4, pictureRowY);
    ASSERT_TRUE(run.WaitForLog(std::string("ClsPlayingView::AddArrangement(") + kPictureArrangement + ")"))
        << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: Clear | Start")) << shot("Demo-picture-lined-up");
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << shot("Demo-picture-playing");
    double warm = 0;
    const bool pictured = WaitUntil(
        [&]
        {
            warm = readProjection() ? WarmShare(projected) : 0.0;
            return warm > 0.3;
        },
        60000);
    const std::string pictureShot = run.SaveShot("Demo-picture-projection");
    EXPECT_TRUE(pictured) << warm << " of it warm; shot " << pictureShot;
    // The program refuses to quit in the middle of a song: Escape lines up its End, and once more
    // fades it out.
    const size_t ending = run.Log().size();
    Keys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons:", ending) != std::string::npos; },
                          30000))
        << shot("Demo-picture-end-song");
    Keys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", ending) !=
                                       std::string::npos; },
                          120000))
        << shot("Demo-picture-end");
    end();
}
