// The playing screen in the program as the operator meets it, signed in: an arrangement lined up
// as the songs tab lines one up, then keys and clicks (XTest) on the operator window start it,
// step on, end the song and take the end back, ask for Soft, Talk and Full and stop it; the
// buttons' texts come from the program's log, the line-up's rows from the screen, the sound from
// SDL's disk driver and the plays from client.db.
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Playlist.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/Session.h"
#include "support/AudioCapture.h"
#include "support/DynamicsFixtures.h"
#include "support/LineUpFixtures.h"
#include "support/ModelFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr int32_t kPane = 400;

// The library: the song with its talk section, a playlist of a second arrangement of it, the
// picture and a pause; signed in (plays are recorded for a user), "talkVolume" 0.25.
void MakeLibrary(ProgramRun& run)
{
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString((run.DataFolder() + "/client.db").c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ASSERT_TRUE(ClsDatabase::Instance()->Execute(
        "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)"));
    ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    ASSERT_TRUE(DynamicsSong::Store(run.ContentFolder() + "/", failure)) << failure;
    // Its track files are there: the playlist's "Play Playlist" plays only songs on the device.
    ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1"));
    ClsSession session;
    session.FromJson(ParseJson(R"({"id":4242,"value":"cookie","idUser":31,"idClient":11,)"
                               R"("timeout":"2030-01-01 00:00:00","user":{"id":31,"email":"ann@example.org",)"
                               R"("password":"digest","salt":"s","name":"Ann","maxClients":3}})"));
    ASSERT_TRUE(session.Insert()) << session.error.CStr();
    ClsPlaylist playlist;
    playlist.id = 77;
    playlist.idUser = 31;
    playlist.name = "Sunday";
    playlist.items.Append(LineUpSong::SongItem(LineUpSong::kShort, 0));
    playlist.items.Append(LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 1));
    playlist.items.Append(LineUpSong::PauseItem(2));
    ASSERT_TRUE(playlist.Insert()) << playlist.error.CStr();
    ClsSettings::Instance()->SetInt("session", 4242);
    ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
    ClsSettings::Free();
    ClsDatabase::Free();
}

void Key(ProgramRun& run, const char* key)
{
    RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
}

// The tops of the rows in the "Next" colour ("Next" and "Lined Up") in the playing pane.
std::vector<int32_t> NextRows(ProgramRun& run)
{
    std::vector<int32_t> tops;
    std::vector<XColour> pixels;
    XRect window;
    if (!run.OperatorPixels(pixels, window))
        return tops;
    const XColour next = ScreenColour(AccentColour.hue, 0.1f, 0.4f);
    for (const XRect& block : FindColourBlocks(pixels, window.width, next, 200))
        if (block.x < kPane && block.y >= 40)
            tops.push_back(block.y);
    return tops;
}
} // namespace

TEST(PlayingProgramTest, TheOperatorPlaysEndsTakesBackTalksAndStopsASong)
{
    ProgramRun run;
    MakeLibrary(run);
    ASSERT_TRUE(run.StartHooked("line-up", {"CANTILUNE_INTERNET_CONNECTED=0",
                                            "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic)}))
        << run.Failure();
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    // Waits for a line of the buttons' log after everything logged so far.
    size_t seenUpTo = 0;
    auto buttons = [&](const std::string& texts)
    {
        const std::string line = "ClsPlayingView buttons: " + texts + "\n";
        size_t found = std::string::npos;
        WaitUntil(
            [&]
            {
                found = run.Log().find(line, seenUpTo);
                return found != std::string::npos;
            },
            60000);
        if (found != std::string::npos)
            seenUpTo = found + line.size();
        return found != std::string::npos;
    };
    ASSERT_TRUE(run.WaitForLog("hook: the arrangement 1106 is lined up")) << run.Log();
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Playing-idle");
    ASSERT_TRUE(WaitUntil([&] { return !NextRows(run).empty(); })) << shot("Playing-idle-next");
    run.SaveShot("Playing-idle");

    // Enter starts the song; the playlist comes after it.
    Key(run, "Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Playing-started");
    ASSERT_TRUE(run.WaitForLog("hook: the playlist is appended")) << run.Log();
    // Escape lines up the End; Enter takes the song back to where it was. Both within the Chorus
    // (5.5 s: the row after it is lined up as it starts), so that the End cannot play first.
    ASSERT_TRUE(run.WaitForLog("ClsArrangementPlayer::LineUp(1106, " + std::to_string(DynamicsSong::kSoftChorus) +
                               ")"))
        << run.Log();
    Key(run, "Escape");
    ASSERT_TRUE(buttons("Fade | Resume, Talk | Soft | Full")) << shot("Playing-end");
    Key(run, "Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Playing-resumed");

    // Talk, before the song gets to its End: a countdown, then the talk section plays again and
    // again and the End is not offered.
    XRect window = run.OperatorRect();
    const int32_t dynamicsY = window.height - 112 + 10 + 52 + 20;
    const int32_t t = (kPane - 36) / 3;
    const int32_t talkX = kPane / 2 - t / 2 - t - 8 + t / 2;
    const int32_t softX = kPane / 2;
    const int32_t fullX = kPane / 2 + t / 2 + 8 + t / 2;
    run.ClickOperator(talkX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog(", Talk in ")) << shot("Playing-talk-asked");
    ASSERT_TRUE(buttons("Fade | Playing, Talk | Soft | Full")) << shot("Playing-talking");
    run.SaveShot("Playing-talking");

    // The arrows reach the line-up's steps (Up and Down too: the list's own scrolling does not
    // take them), and the rows show where the line-up stands.
    for (const auto& [key, step] : std::vector<std::pair<const char*, const char*>>{
             {"Right", "Move(false)"}, {"Down", "Move(false)"}, {"Up", "Move(true)"}, {"Left", "Move(true)"}})
    {
        Key(run, key);
        const std::string line = std::string("ClsPlayingListView::") + step;
        ASSERT_TRUE(WaitUntil([&] { return run.Log().find(line, seenUpTo) != std::string::npos; })) << key;
        seenUpTo = run.Log().find(line, seenUpTo) + line.size();
    }
    run.SaveShot("Playing-steps");

    // Soft and then Full, each counting down to its change.
    run.ClickOperator(softX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog("| Soft in ")) << shot("Playing-soft");
    run.ClickOperator(fullX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog("| Full in ")) << shot("Playing-full");

    // Escape until playback stops: the End (unless the song has got there by itself), then the
    // fade, faster, and at once.
    const size_t stopping = seenUpTo;
    size_t pressed = stopping;
    for (int32_t press = 0; press < 8 && run.Log().find("ClsPlayingView buttons: Clear | Start", stopping) ==
                                             std::string::npos;
         ++press)
    {
        Key(run, "Escape");
        WaitUntil([&] { return run.Log().find("ClsPlayingView::OnFadeButton()", pressed) != std::string::npos; });
        pressed = run.Log().find("ClsPlayingView::OnFadeButton()", pressed) + 1;
    }
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Playing-stopped");
    EXPECT_NE(run.Log().find("ClsPlayingView buttons: Stop | Play", stopping), std::string::npos);
    run.SaveShot("Playing-stopped");

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The sound: the talk section 12 dB below the Intro ("talkVolume" 0.25). Each tone's level is
    // its loudest stretch of 2048 frames (the talk section glides out once Full is asked for).
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(capture.Load());
    auto loudest = [&](double frequency)
    {
        double level = 0.0;
        for (int64_t at = 0; at + 2048 <= capture.Frames(); at += 1024)
            level = std::max(level, capture.Amplitude(frequency, at, 2048));
        return level;
    };
    const double introLevel = loudest(200.0);
    const double talkLevel = loudest(DynamicsSong::kBreakDownTone);
    ASSERT_GT(introLevel, 0.0);
    ASSERT_GT(talkLevel, 0.0);
    EXPECT_NEAR(20.0 * std::log10(talkLevel / introLevel), -12.04, 0.5) << introLevel << " " << talkLevel;

    // A play of the song (and of the playlist's, when it got there), on the projection, each with
    // its change record.
    const std::string database = run.DataFolder() + "/client.db";
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) > 0, MIN(externalScreen), MIN(idUser), MAX(idUser), "
                                    "MIN(idSong) FROM Plays;"),
              "1|1|31|31|501\n")
        << SqliteShell(database, "SELECT * FROM Plays;");
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) = (SELECT COUNT(*) FROM Plays) FROM Changes WHERE idTable = 1 "
                                    "AND idObject IN (SELECT id FROM Plays);"),
              "1\n");
}
