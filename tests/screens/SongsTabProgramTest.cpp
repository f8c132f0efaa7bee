// The songs tab in the built program, signed in against the web-service and object-store
// stand-ins: the operator types a search, downloads a song with a click (the green bar, then the
// song on disk and in the database), lines it up with a click on its row (the playing pane slides
// in), and removes it again through "Downloaded", "Edit..." and "Remove".
#include "support/DemoSteps.h"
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
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// The panel of the operator window (its stack) and the songs tab's rows in it.
constexpr int32_t kPanelWidth = 400;
constexpr int32_t kSearchY = 295;  // the search field's row: 270 to 320
constexpr int32_t kFilterY = 195;  // the filter toggle's row: 170 to 220
constexpr int32_t kAboveTabs = 700; // the tab bar lies at the window's bottom (880 high)

std::string TrackBytes(const std::string& name)
{
    return "track " + name + std::string(30000 + name.size() * 100, 'y');
}

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

bool Xdotool(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunOnDisplay(run.server.Display(), command) == 0;
}

XColour Hsv(float hue, float saturation, float value)
{
    ClsAnimatedColour colour(hue, saturation, value);
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Blocks of the colour in the panel below the top given, once two looks 100 ms apart agree (the
// screens slide in).
std::vector<XRect> WaitForBlocks(ProgramRun& run, const XColour& colour, int32_t minWidth, int32_t top)
{
    std::vector<XRect> found;
    std::vector<XRect> before;
    WaitUntil(
        [&]
        {
            std::vector<XColour> pixels;
            XRect area;
            if (!run.OperatorPixels(pixels, area))
                return false;
            found.clear();
            for (const XRect& block : FindColourBlocks(pixels, area.width, colour, minWidth))
            {
                if (block.x < kPanelWidth && block.x + block.width <= kPanelWidth && block.y >= top && block.y < kAboveTabs)
                    found.push_back(block);
            }
            const bool settled = !found.empty() && found == before;
            before = found;
            return settled;
        },
        20000);
    return found;
}

XRect Bounds(const std::vector<XRect>& blocks)
{
    if (blocks.empty())
        return XRect{};
    int32_t left = blocks[0].x, top = blocks[0].y, right = left, bottom = top;
    for (const XRect& block : blocks)
    {
        left = std::min(left, block.x);
        top = std::min(top, block.y);
        right = std::max(right, block.x + block.width);
        bottom = std::max(bottom, block.y + block.height);
    }
    return XRect{left, top, right - left, bottom - top};
}

// The blocks of the line-up's "Next" colour ("Next" and "Lined Up" rows) in the operator window.
std::vector<XRect> NextBlocks(ProgramRun& run)
{
    std::vector<XColour> pixels;
    XRect area;
    if (!run.OperatorPixels(pixels, area))
        return {};
    return FindColourBlocks(pixels, area.width, ScreenColour(ColourAccent.hue, 0.1f, 0.4f), 200);
}

// The tops of the line-up's rows in the panel.
std::vector<int32_t> LineUpRows(ProgramRun& run)
{
    std::vector<int32_t> tops;
    for (const XRect& block : NextBlocks(run))
        if (block.x < kPanelWidth && block.y >= 40)
            tops.push_back(block.y);
    return tops;
}

// Whether the line-up's first row spans the panel from its left edge: the playing pane has slid
// all the way in, and its buttons are where a click finds them.
bool PlayingPaneInPlace(ProgramRun& run)
{
    for (const XRect& block : NextBlocks(run))
        if (block.x == 0 && block.y >= 40)
            return true;
    return false;
}

// How often the log holds the text so far.
size_t Occurrences(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// Whether any pixel of the row at y (a band 20 high, left part of the row) leans green: the bar.
bool GreenBarAt(ProgramRun& run, int32_t y)
{
    std::vector<XColour> pixels;
    XRect area;
    if (!run.OperatorPixels(pixels, area))
        return false;
    for (int32_t row = std::max(0, y - 10); row < std::min(area.height, y + 10); ++row)
    {
        const XColour& p = pixels[static_cast<size_t>(row) * static_cast<size_t>(area.width) + 20];
        if (p.g > p.r + 15 && p.g > p.b + 15)
            return true;
    }
    return false;
}
} // namespace

TEST(SongsTabProgramTest, SearchDownloadAndRemoveInTheRunningProgram)
{
    const std::vector<std::string> tracks = FixtureSong::TrackNames();
    const std::string directory = FixtureSong::CopyDirectory(1);
    TempFolder storeRoot;
    std::filesystem::create_directories(storeRoot / ("contentV2/audio/" + directory));
    for (const std::string& name : tracks)
        WriteWholeFile(storeRoot / ("contentV2/audio/" + directory + "/" + name), TrackBytes(name));
    ObjectStoreStandIn store;

    // The account: the fixture song and five copies under other titles.
    const std::vector<std::string> titles = {"Amazing Grace", "Grace Alone", "Holy Night", "River", "Evening Song"};
    ClsJson data = ParseJson(StandInAccountData());
    for (int copy = 1; copy <= 5; ++copy)
    {
        ClsJson song = FixtureSong::CopyJson(copy);
        song.SetMember(ClsString("title"), ClsJson(ClsString(titles[static_cast<size_t>(copy - 1)].c_str())));
        data.GetOrAddMember(ClsString("songs")).GetOrAddElement(static_cast<uint32_t>(copy)) = song;
        data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(static_cast<uint32_t>(copy)) =
            FixtureSong::CopyArrangementJson(copy);
    }
    WebServiceStandIn service;
    ProgramRun run;
    const std::string database = run.DataFolder() + "/client.db";
    const ClsSignedInProgram signedIn;
    std::string failure;
    ASSERT_TRUE(signedIn.Start(run, service, store, storeRoot.Path(), data, "", failure)) << failure;
    // One file comes late, so that the bar can be seen while the others are in.
    store.SetFaults(R"([{"key": "contentV2/audio/)" + directory + "/" + tracks.back() + R"(", "delay": 3000}])");
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Arrangements;") == "6\n"; }, 60000))
        << run.Log();

    // The library pane: every song has its preview button (green), one row each.
    run.ClickOperator(47, 20);
    const XColour green = Hsv(120.0f, 0.7f, 0.7f);
    const XColour accentDark = Hsv(210.0f, 0.7f, 0.9f);
    ASSERT_TRUE(WaitUntil([&] { return SongsPanelRows(run, green).size() == 6; }, 30000))
        << "shot " << run.SaveShot("SongsTab-all");

    // The search: typed into the field, only the two songs with "grace" in their title stay.
    // The rows' buttons show in their column before the pane has come to rest, so the click
    // waits for it.
    ASSERT_TRUE(run.WaitUntilStill());
    run.ClickOperator(kPanelWidth / 2, kSearchY);
    ASSERT_TRUE(Xdotool(run, {"type", "--delay", "60", "grace"}));
    ASSERT_TRUE(WaitUntil([&] { return SongsPanelRows(run, green).size() == 2; }, 20000))
        << "shot " << run.SaveShot("SongsTab-search");
    EXPECT_EQ(SongsPanelRows(run, accentDark).size(), 2u) << "two download buttons";

    // The download of the first ("Amazing Grace"): the bar shows while the late file is awaited.
    const std::vector<int32_t> downloads = SongsPanelRows(run, accentDark);
    ASSERT_FALSE(downloads.empty());
    const int32_t rowY = downloads[0] + 10;
    run.ClickOperator(kPanelWidth - 14 - 20, rowY);
    ASSERT_TRUE(WaitUntil([&] { return GreenBarAt(run, rowY); }, 20000)) << "shot " << run.SaveShot("SongsTab-bar");
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT downloaded FROM Songs WHERE id = 1101;") == "1\n"; },
                          60000))
        << run.Log();
    for (const std::string& name : tracks)
        EXPECT_TRUE(ReadWholeFile(run.ContentFolder() + "/audio/" + directory + "/" + name) == TrackBytes(name))
            << name;
    // Finished: no bar, and the row's right button is the information glyph (still the accent).
    ASSERT_TRUE(WaitUntil([&] { return !GreenBarAt(run, rowY); }, 20000)) << "shot " << run.SaveShot("SongsTab-done");

    // A click on the downloaded song's row lines it up and slides to the playing pane, whose
    // line-up shows its rows; "Clear" empties the line-up again (a lined-up song keeps its files)
    // and "Songs" slides back to the library.
    std::string arrangement = Read(database, "SELECT id FROM Arrangements WHERE idSong = 1101;");
    ASSERT_FALSE(arrangement.empty());
    arrangement.pop_back();
    run.ClickOperator(kPanelWidth / 4, rowY);
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView::AddArrangement(" + arrangement + ")")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: Clear | Start")) << run.Log();
    ASSERT_TRUE(WaitUntil([&] { return !LineUpRows(run).empty(); }, 20000)) << "shot " << run.SaveShot("SongsTab-lined-up");
    EXPECT_TRUE(WaitUntil([&] { return SongsPanelRows(run, green).empty(); }, 20000)) << "the songs tab has slid away";
    // The download buttons are covered long before the pane coming in from the right reaches
    // "Clear" at the left; a click there earlier would land on the songs tab sliding away.
    ASSERT_TRUE(WaitUntil([&] { return PlayingPaneInPlace(run); }, 20000))
        << "shot " << run.SaveShot("SongsTab-playing-pane");
    const XRect window = run.OperatorRect();
    const std::string cleared = "ClsPlayingView buttons: Stop | Start";
    const size_t before = Occurrences(run.Log(), cleared);
    run.ClickOperator(108, window.height - 80);
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(run.Log(), cleared) > before; }, 20000))
        << "shot " << run.SaveShot("SongsTab-cleared");
    run.ClickOperator(47, 20);
    ASSERT_TRUE(WaitUntil([&] { return SongsPanelRows(run, green).size() == 2; }, 20000))
        << "shot " << run.SaveShot("SongsTab-back");
    ASSERT_TRUE(run.WaitUntilStill());

    // "Downloaded" lists only that song; "Edit..." opens the removal list; "Remove" deletes it.
    run.ClickOperator(kPanelWidth * 5 / 6, kFilterY);
    ASSERT_TRUE(WaitUntil([&] { return SongsPanelRows(run, green).size() == 1; }, 20000))
        << "shot " << run.SaveShot("SongsTab-downloaded");
    // "Edit..." (the accent button in the trailing header, below the one row) opens the removal
    // list.
    // Its caption cuts the button's colour into several runs: the button is their bounding box
    // (the lowest accent runs: the row's writers and button backings above it are accent too).
    std::vector<XRect> editRuns = WaitForBlocks(run, Hsv(210.0f, 0.7f, 1.0f), 10, 330);
    int32_t lowest = 0;
    for (const XRect& r : editRuns)
        lowest = std::max(lowest, r.y);
    editRuns.erase(std::remove_if(editRuns.begin(), editRuns.end(),
                                  [lowest](const XRect& r) { return r.y < lowest - 30 || r.x < 250; }),
                   editRuns.end());
    const XRect edit = Bounds(editRuns);
    ASSERT_GT(edit.width, 40) << "shot " << run.SaveShot("SongsTab-edit");
    ASSERT_LT(edit.width, 120) << "shot " << run.SaveShot("SongsTab-edit");
    ASSERT_LT(edit.height, 50) << "shot " << run.SaveShot("SongsTab-edit");
    run.ClickOperator(edit.x + edit.width / 2, edit.y + edit.height / 2);
    const XRect remove = Bounds(WaitForBlocks(run, Hsv(0.0f, 0.7f, 0.9f), 10, 40));
    ASSERT_GT(remove.width, 40) << "shot " << run.SaveShot("SongsTab-remove");
    ASSERT_LT(remove.height, 50) << "shot " << run.SaveShot("SongsTab-remove");
    run.ClickOperator(remove.x + remove.width / 2, remove.y + remove.height / 2);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT downloaded FROM Songs WHERE id = 1101;") == "0\n"; },
                          20000))
        << run.Log();
    for (const std::string& name : tracks)
        EXPECT_FALSE(std::filesystem::exists(run.ContentFolder() + "/audio/" + directory + "/" + name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(run.ContentFolder() + "/audio/" + directory));

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = run.Log();
    EXPECT_EQ(log.find(signedIn.secret), std::string::npos);
    EXPECT_EQ(log.find(signedIn.cookie), std::string::npos);
}
