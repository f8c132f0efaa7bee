// The demo as a newcomer meets it: the launcher that scripts/run.sh starts when no web service
// is configured brings up the local demo service and the program, and prints the demo account.
// With that account the operator signs in on the welcome page, finds a demo song in the songs
// tab, downloads it, lines it up, plays it to its end (the sound device hears it all) and sees
// its lyric pages with chords on the projection screen; when the program ends, nothing of the
// demo runs on. Started again, the demo still knows the program's device, session and changes,
// and a song with a picture background shows it on the projection screen.
#include "net/HttpMessage.h"
#include "support/DemoSteps.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// The demo song the newcomer plays: "Wide Open Road", the third of the catalogue, and its
// default arrangement: Verse 1, Chorus, Verse 2, Chorus and End, 18 bars at 112 beats a minute.
constexpr char kSong[] = "5201";
constexpr char kArrangement[] = "8201";
constexpr char kDirectory[] = "demo-wide-open-road";
constexpr double kSongSeconds = 18 * 4 * 60.0 / 112.0;
// The demo song with a picture background: "Morning Over the Harbour", the first.
constexpr char kPictureSong[] = "5001";
constexpr char kPictureArrangement[] = "8001";

// Every change of the account the demo's web service holds, as it answers an upload of none to
// the account's e-mail address and password (percent-encoded, as the login sends it); the
// authority the demo made is the only one trusted.
std::string ServiceChanges(ProgramRun& run, const std::string& folder, const DemoAccount& account)
{
    static const std::regex kHost("WebHost=(\\S+)");
    std::smatch host;
    const std::string deployment = ReadWholeFile(folder + "/deployment.conf");
    if (!std::regex_search(deployment, host, kHost))
        return "no WebHost in: " + deployment;
    std::string output;
    RunOnDisplay(run.server.Display(),
                 {"curl", "-sS", "--max-time", "30", "--cacert", folder + "/authority.pem", "-X", "PATCH", "-H",
                  "email: " + account.email, "-H",
                  std::string("password: ") + UrlEncode(ClsString(account.password.c_str())).CStr(), "--data-binary",
                  "[]", "https://" + host[1].str() + "/changes/?since=2000-01-01"},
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
} // namespace

TEST(DemoProgramTest, ANewcomerSignsInDownloadsPlaysAndProjectsADemoSong)
{
    ProgramRun run;
    const std::string printed = run.home / "printed.txt";
    const std::string demoFolder = run.home / "data/cantilune-demo";
    const std::string database = run.DataFolder() + "/client.db";
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    std::string failure;
    auto end = [&]
    {
        // Closing the program ends the demo: the launcher goes with it, and the stand-ins with that.
        const int32_t status = run.End(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(WaitUntil([&] { return !AnyProcessNaming(demoFolder); }, 20000)) << "a demo process runs on";
    };

    // A first run makes the demo's folder and the program's database, and reaches the service.
    DemoAccount firstRun;
    ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, firstRun, failure)) << failure;
    EXPECT_EQ(firstRun.folder, demoFolder);
    ASSERT_TRUE(WaitUntil([&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Countries;") == "1\n"; }, 60000))
        << shot("Demo-first");
    end();
    // The newcomer has chords shown on both screens (the display settings' "Show chords").
    ReadDatabase(database, "INSERT INTO Settings (key, value) VALUES ('showChordsInternal', '1'), ('showChordsExternal', '1');");
    // A made secret or password may begin with "-" (one in 64 does): the object store must still
    // take the secret, which the downloads below are signed with, and the password is typed in
    // as it is.
    {
        std::string kept = ReadWholeFile(demoFolder + "/account.json");
        for (const std::string name : {"\"secret\": \"", "\"password\": \""})
        {
            const size_t at = kept.find(name);
            ASSERT_NE(at, std::string::npos) << kept;
            kept.insert(at + name.size(), "-");
        }
        WriteWholeFile(demoFolder + "/account.json", kept);
    }

    // The next run keeps the demo's account: the password made on the first run, kept there.
    DemoAccount account;
    ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, account, failure)) << failure;
    EXPECT_EQ(account.password, "-" + firstRun.password);
    EXPECT_NE(ReadWholeFile(demoFolder + "/account.json").find(account.password), std::string::npos);
    // The store's secret is on no command line, which every user of the computer may read.
    {
        const std::string kept = ReadWholeFile(demoFolder + "/account.json");
        const size_t at = kept.find("\"secret\": \"") + 11;
        const std::string secret = kept.substr(at, kept.find('"', at) - at);
        ASSERT_GE(secret.size(), 20u) << kept;
        EXPECT_FALSE(AnyProcessNaming(secret));
    }

    // "Log In" on the welcome page, the printed address and password, Enter.
    ASSERT_TRUE(LogInToDemo(run, account, failure)) << failure;
    ASSERT_TRUE(WaitUntil([&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Arrangements;") == "3\n"; }, 60000))
        << shot("Demo-catalogue");

    // The songs tab: the three demo songs; a search leaves the one to play, and its download
    // button brings its files.
    const int32_t rowY = DownloadDemoSong(run, "open road", kSong, failure);
    ASSERT_GE(rowY, 0) << failure;
    EXPECT_TRUE(PathExists(run.ContentFolder() + "/audio/" + kDirectory + "/verse1_vocal.ogg"));

    // A click on its row lines it up; Enter plays it to its end.
    ASSERT_TRUE(LineUpDemoSong(run, rowY, kArrangement, failure)) << failure;
    const size_t before = run.Log().size();
    DemoKeys(run, {"key", "Return"});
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
        [&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Changes WHERE uploaded IS NOT NULL;") != "0\n"; }, 60000))
        << run.Log();

    end();

    // The sound device heard the whole song: sound from its first note to its last (the End's
    // chord rings on a little past its length), and music, not a murmur, in between.
    double heard = 0, loudness = 0;
    ASSERT_TRUE(HeardSound(run.home / "capture.raw", heard, loudness, failure, run.Log())) << failure;
    EXPECT_GE(heard, kSongSeconds - 1.0) << failure;
    EXPECT_LE(heard, kSongSeconds + 6.0) << failure;
    EXPECT_GT(loudness, 0.02);

    // The demo kept what the program sent its service. A third run finds the program still
    // signed in: its device and session are known to the service (an unknown device would have
    // its database set aside), and the changes it uploaded are there.
    const std::string cookie = ReadDatabase(database, "SELECT value FROM Sessions;");
    ASSERT_FALSE(cookie.empty());
    const std::string uploaded = ReadDatabase(database, "SELECT id FROM Changes WHERE uploaded IS NOT NULL ORDER BY id;");
    ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, account, failure)) << failure;
    const std::string changes = ServiceChanges(run, demoFolder, account);
    for (size_t at = 0, next; at < uploaded.size(); at = next + 1)
    {
        next = uploaded.find('\n', at);
        const std::string id = uploaded.substr(at, next - at);
        EXPECT_NE(changes.find("\"id\":" + id + ","), std::string::npos) << id << " is not on the service: " << changes;
    }
    // The start-up's requests go in turn (the program's log starts afresh with each run): once
    // the settings came, the session's and the device's answers have been taken.
    ASSERT_TRUE(run.WaitForLog("GET /settings/")) << run.Log();
    EXPECT_EQ(ReadDatabase(database, "SELECT value FROM Sessions;"), cookie) << run.Log();

    // A song with a picture background: downloaded, lined up and played, its picture fills the
    // projection screen behind the words.
    const int32_t pictureRowY = DownloadDemoSong(run, "harbour", kPictureSong, failure);
    ASSERT_GE(pictureRowY, 0) << failure;
    ASSERT_TRUE(LineUpDemoSong(run, pictureRowY, kPictureArrangement, failure)) << failure;
    DemoKeys(run, {"key", "Return"});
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
    DemoKeys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons:", ending) != std::string::npos; },
                          30000))
        << shot("Demo-picture-end-song");
    DemoKeys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", ending) !=
                                       std::string::npos; },
                          120000))
        << shot("Demo-picture-end");
    end();
}
