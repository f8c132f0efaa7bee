// The operator window of the built program as the operator uses it: the pane buttons slide
// between "Songs" and "Playing", the pointer over the preview brings up "Hide" and it fades
// away, "Hide" folds the panel away and shows the shortcuts until "Don't Show Again", F11
// toggles the full screen, and a narrowed window always shows the stack; "Songs" slides the
// library in one way only and the panel comes to rest.
#include "support/ProgramRun.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
// The blocks of a colour inside an area of the operator window, once it is still.
using Accept = std::function<bool(const XColour&)>;

Accept Exactly(const XColour& colour)
{
    return [colour](const XColour& seen)
    { return std::abs(seen.r - colour.r) <= 4 && std::abs(seen.g - colour.g) <= 4 && std::abs(seen.b - colour.b) <= 4; };
}

// The accent colour of a button, also under the light that hovering, or a click, puts on it.
bool AccentButton(const XColour& seen)
{
    return seen.b >= 245 && seen.r >= 60 && seen.r <= 170 && seen.g >= 150 && seen.g <= 215;
}

std::vector<XRect> BlocksIn(ProgramRun& run, const Accept& accept, const XRect& area, int32_t minWidth)
{
    std::vector<XColour> pixels;
    XRect whole;
    run.WaitUntilStill();
    std::vector<XRect> found;
    if (!run.OperatorPixels(pixels, whole))
        return found;
    for (const XRect& block : FindBlocks(pixels, whole.width, accept, minWidth))
    {
        if (block.x >= area.x && block.y >= area.y && block.x + block.width <= area.x + area.width &&
            block.y + block.height <= area.y + area.height)
            found.push_back(block);
    }
    return found;
}

std::vector<XRect> BlocksIn(ProgramRun& run, const XColour& colour, const XRect& area, int32_t minWidth)
{
    return BlocksIn(run, Exactly(colour), area, minWidth);
}

// Waits until the area holds a block of the colour (or, with present false, none); the blocks
// seen in it at that moment.
std::vector<XRect> WaitForBlocks(ProgramRun& run, const Accept& accept, const XRect& area, int32_t minWidth,
                                 bool present, bool* met = nullptr, int32_t limitMs = 20000)
{
    std::vector<XRect> seen;
    const bool ok = WaitUntil(
        [&]
        {
            std::vector<XColour> pixels;
            XRect whole;
            seen.clear();
            if (!run.OperatorPixels(pixels, whole))
                return false;
            for (const XRect& block : FindBlocks(pixels, whole.width, accept, minWidth))
            {
                if (block.x >= area.x && block.y >= area.y && block.x + block.width <= area.x + area.width &&
                    block.y + block.height <= area.y + area.height)
                    seen.push_back(block);
            }
            return seen.empty() != present;
        },
        limitMs);
    if (met != nullptr)
        *met = ok;
    return seen;
}

bool WaitForBlock(ProgramRun& run, const Accept& accept, const XRect& area, int32_t minWidth, bool present,
                  int32_t limitMs = 20000)
{
    bool met = false;
    WaitForBlocks(run, accept, area, minWidth, present, &met, limitMs);
    return met;
}

bool WaitForBlock(ProgramRun& run, const XColour& colour, const XRect& area, int32_t minWidth, bool present,
                  int32_t limitMs = 20000)
{
    return WaitForBlock(run, Exactly(colour), area, minWidth, present, limitMs);
}

// Waits for "Hide" over the preview, which comes with a move of the pointer there and goes two
// seconds after the last.
bool WaitForHide(ProgramRun& run, const XColour& accent, const XRect& area, XRect* found = nullptr)
{
    return run.WaitForBlockAfterMoves(800, 400, accent, area, found);
}

// A stored setting's value, read beside the running program ("" when it is not there).
std::string StoredSetting(const std::string& path, const std::string& key)
{
    sqlite3* connection = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout(connection, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT value FROM Settings WHERE key = ?", -1, &statement, nullptr) ==
            SQLITE_OK)
        {
            sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return value;
}

void Key(ProgramRun& run, const std::string& key)
{
    RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
}
} // namespace

TEST(OperatorWindowProgramTest, PanesHideButtonShortcutsFullScreenAndNarrowing)
{
    ProgramRun run;
    ASSERT_TRUE(run.Start()) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("ClsInternalView::Build()"));
    const XColour accent = ScreenColour(ColourAccent);
    const XColour black{0, 0, 0};
    const XRect topLeft{0, 0, 100, 45};
    const XRect panelTopRight{300, 0, 100, 45};
    const XRect hideArea{400, 0, 100, 45};
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name); };

    // At start: "Songs" at the top left, no "Playing" button, no "Hide" until the pointer moves.
    std::vector<XRect> songs = BlocksIn(run, AccentButton, topLeft, 60);
    ASSERT_EQ(songs.size(), 1u) << shot("Operator-start");
    EXPECT_EQ(songs[0].x, 4);
    EXPECT_EQ(songs[0].width, 87);
    EXPECT_TRUE(BlocksIn(run, black, panelTopRight, 60).empty());
    EXPECT_TRUE(BlocksIn(run, accent, hideArea, 60).empty());

    // "Songs" slides the library in: its button fades, "Playing" comes up at the panel's right.
    run.ClickOperator(songs[0].x + 40, songs[0].y + 16);
    run.MoveOperator(200, 400);
    run.MoveOperator(210, 400);
    EXPECT_TRUE(WaitForBlock(run, black, panelTopRight, 60, true)) << shot("Operator-songs");
    // The button slides in: it is judged where it comes to rest.
    std::vector<XRect> playingButton;
    WaitUntil(
        [&]
        {
            playingButton = BlocksIn(run, black, panelTopRight, 60);
            return playingButton.size() == 1 && playingButton[0].x == 400 - 91;
        },
        10000);
    ASSERT_EQ(playingButton.size(), 1u) << shot("Operator-songs");
    EXPECT_EQ(playingButton[0].x, 400 - 91);
    EXPECT_TRUE(BlocksIn(run, AccentButton, topLeft, 60).empty()) << shot("Operator-songs");
    // "Playing" slides back.
    run.ClickOperator(playingButton[0].x + 40, playingButton[0].y + 16);
    // The pointer moves on over the panel: the button it lit on the way out goes dark again.
    run.MoveOperator(200, 400);
    run.MoveOperator(210, 400);
    EXPECT_TRUE(WaitForBlock(run, AccentButton, topLeft, 60, true)) << shot("Operator-playing");
    EXPECT_TRUE(BlocksIn(run, black, panelTopRight, 60).empty()) << shot("Operator-playing");

    // Over the panel nothing comes; over the preview "Hide" comes at (405, 5) and fades away.
    run.MoveOperator(200, 400);
    run.MoveOperator(210, 400);
    EXPECT_TRUE(BlocksIn(run, accent, hideArea, 60).empty());
    XRect hide{};
    ASSERT_TRUE(WaitForHide(run, accent, hideArea, &hide)) << shot("Operator-hide");
    EXPECT_EQ(hide.x, 405);
    EXPECT_TRUE(WaitForBlock(run, accent, hideArea, 60, false, 10000)) << shot("Operator-hide-faded");

    // "Hide" folds the panel away and shows the shortcuts; "Don't Show Again" is stored.
    ASSERT_TRUE(WaitForHide(run, accent, hideArea)) << shot("Operator-hide-again");
    run.ClickOperator(445, 20);
    const XColour plain = ScreenColour(0.0f, 0.0f, 0.7f);
    const XRect anywhere{0, 0, 1720, 880};
    ASSERT_TRUE(WaitForBlock(run, plain, anywhere, 60, true)) << shot("Operator-shortcuts");
    std::vector<XRect> dontShow = BlocksIn(run, plain, anywhere, 60);
    ASSERT_EQ(dontShow.size(), 1u) << shot("Operator-shortcuts");
    run.ClickOperator(dontShow[0].x + dontShow[0].width / 2, dontShow[0].y + dontShow[0].height / 2);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return StoredSetting(run.DataFolder() + "/client.db", "showKeyboardShortcuts") == "0";
        },
        20000))
        << shot("Operator-dont-show");
    EXPECT_TRUE(WaitForBlock(run, plain, anywhere, 60, false)) << shot("Operator-dont-show");
    // The panel is away: the stack's "Songs" button no longer shows at the top left.
    EXPECT_TRUE(BlocksIn(run, AccentButton, XRect{30, 0, 70, 45}, 60).empty()) << shot("Operator-hidden");

    // The small button at (5, 5) brings the panel back; hiding it again shows no help now.
    run.MoveOperator(600, 400);
    run.MoveOperator(16, 20);
    run.ClickOperator(16, 20);
    run.MoveOperator(200, 400);
    run.MoveOperator(210, 400);
    EXPECT_TRUE(WaitForBlock(run, AccentButton, topLeft, 60, true)) << shot("Operator-shown-again");
    ASSERT_TRUE(WaitForHide(run, accent, hideArea)) << shot("Operator-hide-third");
    run.ClickOperator(445, 20);
    run.WaitUntilStill();
    EXPECT_TRUE(BlocksIn(run, plain, anywhere, 60).empty()) << shot("Operator-no-help");

    // F11: the whole monitor, then the 100-pixel inset again.
    XRect window = run.OperatorRect();
    EXPECT_TRUE(window == (XRect{100, 100, 1720, 880}));
    Key(run, "F11");
    EXPECT_TRUE(WaitUntil([&] { return run.OperatorRect() == (XRect{0, 0, 1920, 1080}); }, 20000))
        << run.OperatorRect().x << "," << run.OperatorRect().width;
    Key(run, "F11");
    EXPECT_TRUE(WaitUntil([&] { return run.OperatorRect() == (XRect{100, 100, 1720, 880}); }, 20000))
        << run.OperatorRect().x << "," << run.OperatorRect().width;

    // Hidden at this width, then narrowed to 600: the stack shows with its "Songs" button.
    EXPECT_TRUE(BlocksIn(run, AccentButton, topLeft, 60).empty()) << shot("Operator-hidden-wide");
    RunOnDisplay(run.server.Display(),
                 {"xdotool", "windowsize", std::to_string(run.operatorWindow), "600", "880"});
    EXPECT_TRUE(WaitUntil([&] { return run.OperatorRect().width == 600; }, 20000));
    EXPECT_TRUE(WaitForBlock(run, AccentButton, topLeft, 60, true)) << shot("Operator-narrow");

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = run.Log();
    size_t lastLine = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << log;
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.dmp"));
}

namespace
{
// How far the playing pane has moved right in a look at the panel: the shift at which the
// look's bottom band (the transport buttons) best matches the pane at rest. The pane's width
// when nothing of it matches any more.
int32_t PlayingPaneShift(const std::vector<XColour>& rest, const std::vector<XColour>& look, int32_t width,
                         int32_t height)
{
    const int32_t top = height - 140;
    const int32_t bottom = height - 4;
    int32_t best = width;
    double bestShare = 0.2; // below this no shift is a match
    for (int32_t shift = 0; shift < width - 40; ++shift)
    {
        int32_t same = 0;
        int32_t compared = 0;
        for (int32_t y = top; y < bottom; y += 2)
        {
            for (int32_t x = shift; x < width; x += 2)
            {
                const XColour& a = look[static_cast<size_t>(y * width + x)];
                const XColour& b = rest[static_cast<size_t>(y * width + x - shift)];
                same += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 12 ? 1 : 0;
                ++compared;
            }
        }
        const double share = compared > 0 ? static_cast<double>(same) / compared : 0.0;
        if (share > bestShare + 0.02)
        {
            bestShare = share;
            best = shift;
        }
    }
    return best;
}
} // namespace

TEST(OperatorWindowProgramTest, SongsSlidesTheLibraryInSteadilyAndComesToRest)
{
    ProgramRun run;
    ASSERT_TRUE(run.Start()) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("ClsInternalView::Build()"));
    const XRect topLeft{0, 0, 100, 45};
    std::vector<XRect> songs = BlocksIn(run, AccentButton, topLeft, 60);
    ASSERT_EQ(songs.size(), 1u) << "shot " << run.SaveShot("Slide-start");
    // The pointer rests away from the panel, so no light moves with it during the looks.
    run.MoveOperator(800, 700);
    ASSERT_TRUE(run.WaitUntilStill());

    XRect whole;
    std::vector<XColour> pixels;
    ASSERT_TRUE(run.OperatorPixels(pixels, whole));
    const XRect panel{0, 0, 400, whole.height};
    std::vector<XColour> rest;
    ASSERT_TRUE(run.session->WindowPixels(run.operatorWindow, panel, rest));

    // Looks at the panel every 50 ms from the click until the playing pane has gone and the
    // panel stands still.
    struct Look
    {
        int64_t atMs;
        int32_t shift;
        std::vector<XColour> pixels;
    };
    std::vector<Look> looks;
    run.ClickOperator(songs[0].x + 40, songs[0].y + 16);
    const auto clicked = std::chrono::steady_clock::now();
    auto next = clicked;
    while (looks.size() < 200)
    {
        Look look;
        ASSERT_TRUE(run.session->WindowPixels(run.operatorWindow, panel, look.pixels));
        look.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked)
                        .count();
        // (the shifts are found afterwards, so that the looks keep their pace; a stall half-way
        // on a busy machine is no rest)
        const bool still = !looks.empty() && looks.back().pixels == look.pixels &&
                           PlayingPaneShift(rest, look.pixels, panel.width, panel.height) == panel.width;
        looks.push_back(std::move(look));
        if (still)
            break;
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(run.WaitUntilStill());
    std::vector<XColour> after;
    ASSERT_TRUE(run.session->WindowPixels(run.operatorWindow, panel, after));
    ASSERT_TRUE(after != rest) << "shot " << run.SaveShot("Slide-after");

    // The playing pane moves one way only until it has gone; the panel then rests as it stays.
    int32_t last = 0;
    std::string shifts;
    for (Look& look : looks)
        look.shift = PlayingPaneShift(rest, look.pixels, panel.width, panel.height);
    for (const Look& look : looks)
        shifts += std::to_string(look.atMs) + " ms: " + std::to_string(look.shift) + "\n";
    for (const Look& look : looks)
    {
        EXPECT_GE(look.shift, last - 2) << shifts;
        last = std::max(last, look.shift);
    }
    EXPECT_TRUE(looks.back().pixels == after) << shifts << "shot " << run.SaveShot("Slide-after");
    EXPECT_EQ(last, panel.width) << shifts;
}
