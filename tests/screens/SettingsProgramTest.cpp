// The display settings in the built program, as the operator uses them while a song plays: the
// test build of the program plays a section that repeats and logs where the screen on show has
// its rows; XTest opens the library pane, its Settings tab and "Display" there, clicks the
// toggles and the slider, the projection window is looked at on the second monitor and the
// database read back.
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
// A database the program's own upgrade made, with the player's test song downloaded.
void SeedPlayableSong(const ProgramRun& run)
{
    const std::string path = run.DataFolder() + "/client.db";
    std::filesystem::create_directories(run.DataFolder());
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ClsDatabase::Instance()->SetClientId(11);
    ClsSong song;
    song.FromJson(EveningSong::Json());
    EXPECT_TRUE(song.Insert()) << song.error.CStr();
    const ClsJson arrangements = EveningSong::ArrangementsJson();
    for (uint32_t i = 0; i < arrangements.Size(); ++i)
    {
        ClsArrangement arrangement;
        arrangement.FromJson(arrangements.GetElement(i));
        EXPECT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
    }
    ClsSettings::Free();
    ClsDatabase::Free();
    ASSERT_TRUE(EveningSong::WriteTrackFiles(run.ContentFolder() + "/"));
}

// The place the program logged last after the text, "x y w h".
bool LoggedRect(const ProgramRun& run, const std::string& text, XRect& rect)
{
    const std::string log = run.Log();
    const size_t at = log.rfind(text);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + text.size(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height) == 4;
}

class SettingsProgramTest : public ::testing::Test
{
protected:
    std::string Stored(const std::string& key)
    {
        return SqliteShell(run.DataFolder() + "/client.db",
                           ".timeout 10000\nSELECT value FROM Settings WHERE key = '" + key + "';");
    }
    bool WaitForStored(const std::string& key, const std::string& value)
    {
        std::string now;
        const bool stored = WaitUntil(
            [&]
            {
                now = Stored(key);
                return now == value + "\n";
            },
            20000);
        EXPECT_TRUE(stored) << key << " is " << now;
        return stored;
    }
    // Clicks the middle of what the program logged after the text.
    void ClickLogged(const std::string& text)
    {
        XRect rect;
        ASSERT_TRUE(LoggedRect(run, text, rect)) << text << "\n" << run.Log();
        run.ClickOperator(rect.x + rect.width / 2, rect.y + rect.height / 2);
    }
    XRect Projection()
    {
        XRect rect;
        run.session->Geometry(run.projectionWindow, rect);
        return rect;
    }
    // The pixels of the projection window's lyric area (the middle, away from the credits at the
    // bottom left and the next line's strip at the bottom right) that are nearly white.
    int32_t LyricPixels()
    {
        const XRect area{1920 / 5, 1080 / 10, 1920 * 3 / 5, 1080 * 6 / 10};
        std::vector<XColour> pixels;
        if (!run.session->WindowPixels(run.projectionWindow, area, pixels))
            return -1;
        int32_t bright = 0;
        for (const XColour& colour : pixels)
            bright += colour.r > 200 && colour.g > 200 && colour.b > 200;
        return bright;
    }
    bool Black(int32_t x, int32_t y)
    {
        XColour colour;
        return run.session->WindowPixel(run.projectionWindow, x, y, colour) && colour.r == 0 && colour.g == 0 &&
               colour.b == 0;
    }

    ProgramRun run;
};
} // namespace

TEST_F(SettingsProgramTest, TheDisplaySettingsChangeTheProjectionWhileASongPlays)
{
    SeedPlayableSong(run);
    ASSERT_TRUE(run.StartHooked("settings-playing", {"CANTILUNE_INTERNET_CONNECTED=0"})) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("settings hook playing 1")) << run.Log();

    // The library pane ("Songs" at the top left), its Settings tab, "Display".
    run.ClickOperator(47, 20);
    // The tabs are logged again once the pane has slid in: the first tab then starts at the
    // window's left edge.
    XRect first;
    ASSERT_TRUE(WaitUntil([&] { return LoggedRect(run, "library tab 0 ", first) && first.x == 0; }, 20000))
        << run.Log();
    ClickLogged("library tab 3 ");
    ASSERT_TRUE(run.WaitForLog("screen Settings done")) << run.Log();
    ClickLogged("screen Settings row 2 0 ");
    ASSERT_TRUE(run.WaitForLog("screen Display Settings done")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsLyricsView::OnLyric(Verse line one) smooth 1")) << run.Log();
    EXPECT_EQ(Projection().x, 1920);
    int32_t lyric = 0;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            lyric = LyricPixels();
            return lyric > 200;
        },
        20000))
        << lyric << " " << run.SaveShot("settings-lyric-shown");

    // "Show lyrics" Off takes the lyric off the projection.
    ClickLogged("screen Display Settings option 2 0 0 ");
    WaitForStored("showLyrics", "0");
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            lyric = LyricPixels();
            return lyric == 0;
        },
        20000))
        << lyric << " " << run.SaveShot("settings-lyric-hidden");

    // The first monitor (the operator's) and back to the second: "  2  ".
    ClickLogged("screen Display Settings option 2 2 2 ");
    WaitForStored("monitorSelection", "2");
    EXPECT_TRUE(WaitUntil([&] { return Projection().x == 0; }, 20000)) << Projection().x;
    ClickLogged("screen Display Settings option 2 2 3 ");
    WaitForStored("monitorSelection", "3");
    XRect moved;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            moved = Projection();
            return moved.x == 1920 && moved.y == 0 && moved.width == 1920 && moved.height == 1080;
        },
        20000))
        << moved.x << "," << moved.y << " " << moved.width << "x" << moved.height;
    run.SaveShot("settings-second-monitor");

    // The advanced page: zoom down to 0.9 with a press at the slider's left end.
    ClickLogged("screen Display Settings row 2 1 ");
    ASSERT_TRUE(run.WaitForLog("screen Advanced Settings done")) << run.Log();
    XRect slider;
    ASSERT_TRUE(LoggedRect(run, "screen Advanced Settings slider 1 0 ", slider)) << run.Log();
    run.ClickOperator(slider.x + 1, slider.y + slider.height / 2);
    WaitForStored("zoom", "0.900000");
    // The page is 1728 x 972 at (96, 54), black bands around it.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            return Black(95, 540) && !Black(96, 540) && !Black(1823, 540) && Black(1824, 540) && Black(200, 53) &&
                   !Black(200, 54) && !Black(200, 1025) && Black(200, 1026);
        },
        20000))
        << run.SaveShot("settings-zoom");

    // "When playing": the window stays while the song plays and goes once it stops.
    ClickLogged("screen Advanced Settings option 2 0 0 ");
    WaitForStored("showExternalAlways", "0");
    EXPECT_TRUE(run.session->IsMapped(run.projectionWindow));
    std::ofstream(run.ContentFolder() + "/stop-playing").put('\n');
    ASSERT_TRUE(run.WaitForLog("playing stopped")) << run.Log();
    EXPECT_TRUE(WaitUntil([&] { return !run.session->IsMapped(run.projectionWindow); }, 20000))
        << run.SaveShot("settings-stopped");
    const int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
