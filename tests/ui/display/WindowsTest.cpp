// The two windows on a real X server: placement on the monitors, presentation pixel for pixel
// (with and without shared memory, after covering and uncovering, after resizes), the close
// query, and the keyboard and clipboard driven with xdotool and xclip. Each test has its own
// Xvfb and runs the display probe (tests/support/probes) against it.
#include "support/ProbeRun.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "ui/display/DisplayWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// Both windows carry this title, so a search by title finds them together and the tests tell them
// apart by window id.
const char* const kTitle = "Probe";

// The probe's picture (see DisplayProbe.cpp).
XColour Pattern(int32_t x, int32_t y, int32_t salt)
{
    // The casts wrap at 256, so the colours change from pixel to pixel and a shifted or stale
    // picture shows up. At x 40, y 10, salt 0 the red is 280 + 30 = 310, stored as 54, the green
    // 200 and the blue 110. The salt differs between the windows, so one frame cannot pass for the
    // other.
    return {static_cast<uint8_t>(x * 7 + y * 3 + salt), static_cast<uint8_t>(x * 5 + salt * 3),
            static_cast<uint8_t>(y * 11)};
}

// Counts the pixels of the window's area that differ from the probe's picture.
int32_t PatternDifferences(XSession& session, uint64_t window, const XRect& area, int32_t salt)
{
    std::vector<XColour> pixels;
    // A failed read gives -1, not 0, so a wait for "no differences" goes on trying instead of
    // succeeding without a picture.
    if (!session.WindowPixels(window, area, pixels))
        return -1;
    int32_t differences = 0;
    for (int32_t y = 0; y < area.height; ++y)
        for (int32_t x = 0; x < area.width; ++x)
            differences += pixels[static_cast<size_t>(y * area.width + x)] != Pattern(area.x + x, area.y + y, salt);
    return differences;
}

std::string Describe(const XRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}
} // namespace

TEST(WindowPlacementTest, WhereEachWindowGoesForMonitorsSelectionsAndFullScreen)
{
    using S = ClsWindowStyle;
    // Rectangles are left, top, right, bottom. A lies to the right of the primary and is 3200 -
    // 1920 = 1280 wide; B lies to its left, at negative coordinates.
    const ClsMonitor P{ClsRect(0, 0, 1920, 1080), true};
    const ClsMonitor A{ClsRect(1920, 0, 3200, 1024), false};
    const ClsMonitor B{ClsRect(-1024, 0, 0, 768), false};
    struct Case
    {
        const char* name;
        std::vector<ClsMonitor> monitors;
        bool external;
        bool shown;
        // 0 means no monitor, 1 the first one that is not primary, and from 2 on the monitor at
        // place selection - 1 in the order listed, the primary included. With P, A, B a 3 gives A;
        // with two monitors a 5 points past the end and hides the window.
        int32_t selection;
        bool fullScreen;
        bool dialog;
        S style;
        ClsRect rect;
    };
    // A framed operator window keeps 100 pixels free on each side of its monitor and a framed
    // projection 10, so on A the projection spans 1930 to 3190. Full screen uses the whole monitor
    // without a frame. An open file dialog puts the operator's window back in its frame and hides
    // the projection.
    const Case cases[] = {
        {"operator window inset on the primary", {B, P, A}, false, true, 1, false, false, S::Framed,
         ClsRect(100, 100, 1820, 980)},
        {"operator full screen", {P, A}, false, true, 1, true, false, S::Popup, ClsRect(0, 0, 1920, 1080)},
        {"operator while a file dialog is open", {P, A}, false, true, 1, true, true, S::Framed,
         ClsRect(100, 100, 1820, 980)},
        {"selection 1: the first secondary monitor", {P, A, B}, true, true, 1, false, false, S::Framed,
         ClsRect(1930, 10, 3190, 1014)},
        {"selection 1 when the primary comes second", {B, P, A}, true, true, 1, false, false, S::Framed,
         ClsRect(-1014, 10, -10, 758)},
        {"selection 3: the second monitor enumerated", {P, A, B}, true, true, 3, false, false, S::Framed,
         ClsRect(1930, 10, 3190, 1014)},
        {"selection 2: the first monitor enumerated", {P, A, B}, true, true, 2, false, false, S::Framed,
         ClsRect(10, 10, 1910, 1070)},
        {"full screen on the second", {P, A}, true, true, 1, true, false, S::Popup, ClsRect(1920, 0, 3200, 1024)},
        {"no secondary monitor", {P}, true, true, 1, false, false, S::Hidden, ClsRect()},
        {"no secondary monitor, full screen", {P}, true, true, 1, true, false, S::Hidden, ClsRect()},
        {"a selection beyond the monitors", {P, A}, true, true, 5, false, false, S::Hidden, ClsRect()},
        {"selection 0: none", {P, A}, true, true, 0, false, false, S::Hidden, ClsRect()},
        {"not shown", {P, A}, true, false, 1, false, false, S::Hidden, ClsRect()},
        {"a file dialog hides the projection", {P, A}, true, true, 1, true, true, S::Hidden, ClsRect()},
    };
    for (const Case& c : cases)
    {
        // The order of appending is the order of enumeration, which decides selections: with B, P,
        // A selection 1 is B, with P, A, B it is A.
        ClsList<ClsMonitor> monitors;
        for (const ClsMonitor& m : c.monitors)
            monitors.Append(m);
        ClsWindowPlacement placement =
            ClsDisplayWindows::ComputePlacement(monitors, c.external, c.shown, c.selection, c.fullScreen, c.dialog);
        EXPECT_EQ(placement.style, c.style) << c.name;
        EXPECT_EQ(placement.rect, c.rect) << c.name;
    }
}

TEST(WindowPlacementTest, TheMonitorSettingIsReadAsAList)
{
    ClsList<ClsMonitor> monitors;
    // Entries are x, y, width, height, and the first is the primary. The second becomes a
    // rectangle with its right edge at 1600 + 1280 = 2880.
    ASSERT_TRUE(ParseMonitorList("0,0,1600,1200;1600,0,1280,1024", monitors));
    ASSERT_EQ(monitors.Count(), 2);
    EXPECT_TRUE(monitors.Head()->value.primary);
    EXPECT_FALSE(monitors.Tail()->value.primary);
    EXPECT_EQ(monitors.Tail()->value.bounds, ClsRect(1600, 0, 2880, 1024));
    // Refused are an empty setting, a missing number, a zero width, letters, a bad entry after a
    // good one, and a fifth number. One bad entry spoils the whole setting.
    for (const char* broken : {"", "0,0,1600", "0,0,0,100", "a,b,c,d", "0,0,10,10;x", "0,0,10,10,5"})
        EXPECT_FALSE(ParseMonitorList(broken, monitors)) << broken;
}

TEST(WindowsTest, BothWindowsArePlacedAndTheProjectionFollowsItsSettingsRightBehindTheOperator)
{
    // The screen of 1800 by 700 just holds both monitors side by side, 1000 + 800 wide. The last
    // value turns the server's shared memory on.
    ProbeRun run({"CANTILUNE_MONITORS=0,0,1000,700;1000,0,800,600"}, {1800, 700, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows(kTitle, 2);
    ASSERT_EQ(windows.size(), 2u) << run.Log();
    auto geometry = [&](uint64_t window)
    {
        XRect r;
        run.session->Geometry(window, r);
        return r;
    };
    // The operator's window is made first.
    const uint64_t operatorWindow = std::min(windows[0], windows[1]);
    // The client's window ids grow as it creates windows, so the larger id belongs to the one made
    // second.
    const uint64_t projection = std::max(windows[0], windows[1]);
    // Bottom of the stack first: the projection directly behind the operator's window.
    EXPECT_TRUE(WaitUntil(
        [&] { return run.session->TopLevelWindows() == std::vector<uint64_t>{projection, operatorWindow}; }));
    // 100 free on each side of 1000 by 700 leaves 800 by 500; the projection's margin of 10 on 800
    // by 600 leaves 780 by 580.
    ASSERT_TRUE(WaitUntil([&] { return geometry(operatorWindow) == XRect{100, 100, 800, 500}; }))
        << Describe(geometry(operatorWindow));
    ASSERT_TRUE(WaitUntil([&] { return geometry(projection) == XRect{1010, 10, 780, 580}; }))
        << Describe(geometry(projection));

    // The order is sent to the probe as a line and comes back in its log after "done". The
    // rectangle is not looked at for steps that hide the window.
    struct Step
    {
        const char* order;
        bool mapped;
        XRect rect;
    };
    // The steps build on each other: "monitor 2" is still full screen and so fills the first
    // monitor, and "fullscreen 0" then insets it there to 980 by 680. Reordering them changes the
    // expected rectangles.
    const Step steps[] = {
        {"fullscreen 1", true, {1000, 0, 800, 600}},
        {"monitor 2", true, {0, 0, 1000, 700}},
        {"fullscreen 0", true, {10, 10, 980, 680}},
        {"monitor 0", false, {}},
        {"monitor 1", true, {1010, 10, 780, 580}},
        {"shown 0", false, {}},
        {"shown 1", true, {1010, 10, 780, 580}},
        // The same selection again moves nothing.
        {"monitor 1", true, {1010, 10, 780, 580}},
    };
    bool wasMapped = true;
    for (const Step& step : steps)
    {
        ASSERT_TRUE(run.program.Say(step.order));
        // A projection that moves while shown is never seen in its new place in front of the
        // operator's window: moved onto the operator's monitor, it would take the operator's
        // clicks until restacked.
        bool coveredOnce = false;
        // Only a move from shown to shown can be caught in front of the operator's window this
        // way; a window that was hidden has no earlier place to move from.
        const bool moving = wasMapped && step.mapped;
        wasMapped = step.mapped;
        if (moving)
            WaitUntil(
                [&]
                {
                    // Geometry is polled first and the stack read right after the new place is
                    // seen. The wait then ends whatever the order was, so the flag keeps that
                    // first sight and not a later, corrected one.
                    if (!(geometry(projection) == step.rect))
                        return false;
                    coveredOnce = run.session->TopLevelWindows() != std::vector<uint64_t>{projection, operatorWindow};
                    return true;
                });
        EXPECT_FALSE(coveredOnce) << step.order << ": the projection was moved before it was put behind";
        // Waited for after the stacking check, because by the time the probe reports the order as
        // done a brief wrong order would have gone unseen.
        ASSERT_TRUE(run.WaitFor(std::string("done ") + step.order)) << run.Log();
        if (!step.mapped)
        {
            EXPECT_TRUE(WaitUntil([&] { return !run.session->IsMapped(projection); })) << step.order;
            continue;
        }
        EXPECT_TRUE(WaitUntil([&] { return run.session->IsMapped(projection) && geometry(projection) == step.rect; }))
            << step.order << ": " << Describe(geometry(projection));
        EXPECT_TRUE(WaitUntil(
            [&] { return run.session->TopLevelWindows() == std::vector<uint64_t>{projection, operatorWindow}; }))
            << step.order << ": the projection is not right behind the operator's window";
    }
    run.program.Signal(SIGTERM);
    int32_t status = run.program.WaitForExit();
    // SIGTERM has to lead to an ordinary exit with status 0. A process killed by the signal itself
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The parameter says whether the X server offers shared memory, so presentation is checked both
// with it and without it.
class WindowPixelsTest : public ::testing::TestWithParam<bool>
{
};

// Each window shows its frame pixel for pixel; X keeps no window contents, so an uncovered part
// is presented again from the frame buffer.
TEST_P(WindowPixelsTest, EachWindowShowsItsFrameAlsoAfterBeingCoveredAndUncovered)
{
    ProbeRun run({"CANTILUNE_MONITORS=0,0,640,480;640,0,400,300"}, {1040, 480, GetParam()});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows(kTitle, 2);
    ASSERT_EQ(windows.size(), 2u) << run.Log();
    const uint64_t operatorWindow = std::min(windows[0], windows[1]);
    const uint64_t projection = std::max(windows[0], windows[1]);
    // The operator's client area: 640 - 200 by 480 - 200.
    const XRect whole{0, 0, 440, 280};
    ASSERT_TRUE(WaitUntil([&] { return PatternDifferences(*run.session, operatorWindow, whole, 0) == 0; }))
        << PatternDifferences(*run.session, operatorWindow, whole, 0) << " pixels differ";
    // The projection's margin is 10 on each side, so 400 by 300 leaves 380 by 280. Its picture
    // uses salt 101.
    const XRect projectionWhole{0, 0, 380, 280};
    ASSERT_TRUE(WaitUntil([&] { return PatternDifferences(*run.session, projection, projectionWhole, 101) == 0; }));

    // In screen coordinates. The operator's window spans 100 to 540 across and 100 to 380 down, so
    // the cover lies wholly inside it and hides part of its picture.
    uint64_t cover = run.session->CoverWith({150, 150, 200, 120});
    XColour covered;
    ASSERT_TRUE(run.session->ScreenPixel(200, 200, covered));
    // Seeing the cover's colour proves that the window really was hidden there; otherwise the
    // comparison after the uncover would pass without anything having been presented again.
    EXPECT_EQ(covered, (XColour{255, 0, 255}));
    run.session->Uncover(cover);
    EXPECT_TRUE(WaitUntil([&] { return PatternDifferences(*run.session, operatorWindow, whole, 0) == 0; }))
        << PatternDifferences(*run.session, operatorWindow, whole, 0) << " pixels differ after the uncover";
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, WindowPixelsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("WithShm") : std::string("WithoutShm"); });

TEST(WindowsTest, ResizesShowTheNewSizeWhole)
{
    // PROBE_EXTERNAL=0 leaves the projection out, so a single window is waited for.
    ProbeRun run({"CANTILUNE_MONITORS=0,0,800,600", "PROBE_EXTERNAL=0"}, {800, 600, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows(kTitle, 1);
    ASSERT_EQ(windows.size(), 1u) << run.server.Display() << "\n" << run.Log();
    const uint64_t window = windows[0];
    // The first layout is 800 - 200 by 600 - 200. Waiting for it keeps the changes below from
    // running into the window's own placement.
    ASSERT_TRUE(run.WaitFor("resize internal 600x400"));
    for (const char* size : {"500 300", "650 420", "300 200", "420 360"})
    {
        // Splits "500 300" at the blank into the two arguments that xdotool expects.
        std::string w = std::string(size).substr(0, std::string(size).find(' '));
        std::string h = std::string(size).substr(std::string(size).find(' ') + 1);
        ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "windowsize", std::to_string(window), w, h}), 0);
    }
    // However many resize messages the quick changes made, the last size is laid out and shown.
    ASSERT_TRUE(run.WaitFor("resize internal 420x360")) << run.Log();
    // The last size is larger than the 300 by 200 before it, so the picture must also fill the
    // area that a smaller frame would not have covered.
    const XRect whole{0, 0, 420, 360};
    EXPECT_TRUE(WaitUntil([&] { return PatternDifferences(*run.session, window, whole, 0) == 0; }))
        << PatternDifferences(*run.session, window, whole, 0) << " pixels differ";
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

TEST(WindowsTest, TheCloseQueryKeepsOrEndsTheProgram)
{
    {
        // The inner scope ends the run that refuses to close before the second server and probe
        // are started.
        ProbeRun run({"CANTILUNE_MONITORS=0,0,800,600", "PROBE_EXTERNAL=0", "PROBE_REFUSE_CLOSE=1"}, {800, 600, true});
        ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
        std::vector<uint64_t> windows = run.session->WaitForWindows(kTitle, 1);
        ASSERT_EQ(windows.size(), 1u) << run.server.Display() << "\n" << run.Log();
        run.session->SendClose(windows[0]);
        // The log line shows that the query was answered; checked any earlier, a window still
        // mapped would prove nothing.
        ASSERT_TRUE(run.WaitFor("close refused")) << run.Log();
        EXPECT_TRUE(run.session->IsMapped(windows[0]));
        EXPECT_EQ(run.Log().find("loop ended"), std::string::npos);
    }
    ProbeRun run({"CANTILUNE_MONITORS=0,0,800,600", "PROBE_EXTERNAL=0"}, {800, 600, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows(kTitle, 1);
    ASSERT_EQ(windows.size(), 1u) << run.server.Display() << "\n" << run.Log();
    run.session->SendClose(windows[0]);
    // No signal is sent here, so the exit with status 0 has to come from the close query alone.
    int32_t status = run.program.WaitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Searched as one string, which also fixes the order: the loop ends directly after the close
    // was allowed.
    EXPECT_NE(run.Log().find("close allowed\nloop ended"), std::string::npos) << run.Log();
}

TEST(WindowsTest, KeysTextAndTheClipboardWithRealInput)
{
    ProbeRun run({"CANTILUNE_MONITORS=0,0,800,600", "PROBE_EXTERNAL=0", "PROBE_CLIP_TEXT=from the program"},
                 {800, 600, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    ASSERT_EQ(run.session->WaitForWindows(kTitle, 1).size(), 1u) << run.server.Display() << "\n" << run.Log();
    // Input sent before the first layout could miss the window, so the test waits until that is
    // logged.
    ASSERT_TRUE(run.WaitFor("resize internal"));
    const std::string& display = run.server.Display();
    // Without a window manager keys go to the window under the pointer.
    run.session->MovePointer(300, 300);
    // "é" and "😀" get keys of their own up front (see BindKeysyms).
    ASSERT_TRUE(run.session->BindKeysyms({0x00e9, 0x0101f600}));

    // What comes out of the clipboard when pasting: xclip serves it until the program takes
    // the clipboard over with its copy.
    BackgroundProgram owner;
    // With -quiet xclip stays in the foreground, so the started process is itself the one that
    // serves the clipboard.
    ASSERT_TRUE(owner.Start({"xclip", "-selection", "clipboard", "-i", "-quiet"}, {"DISPLAY=" + display}));
    owner.Say("from xclip");
    // xclip reads its input to the end before it offers the text, so the pipe has to be closed.
    owner.CloseInput();
    std::string clipboard;
    // Taking the clipboard happens in another process at its own pace, so it is read back until
    // the text appears. Comparing the beginning allows for the line end after it.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return RunOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, &clipboard) == 0 &&
                   clipboard.find("from xclip") == 0;
        }));

    struct Case
    {
        const char* keys;
        const char* logged;
    };
    // The paste has to come before the cuts and the copy: those put the program's own text on the
    // clipboard and xclip's would be gone. The line end within the paste's entry belongs to the
    // pasted text.
    const Case cases[] = {
        {"Tab", "key 0"},
        {"shift+Tab", "key 0 shift"},
        {"Return", "key 1"},
        {"KP_Enter", "key 1"},
        {"BackSpace", "key 2"},
        {"Delete", "key 3"},
        {"shift+Left", "key 4 shift"},
        {"ctrl+Right", "key 5 ctrl"},
        {"Up", "key 6"},
        {"Down", "key 7"},
        {"End", "key 8"},
        {"Home", "key 9"},
        {"Prior", "key 10"},
        {"Next", "key 11"},
        {"Escape", "key 12"},
        {"F11", "key 13"},
        {"shift+Insert", "command 2 from xclip\n"},
        {"ctrl+z", "command 3"},
        {"ctrl+y", "command 4"},
        {"ctrl+shift+z", "command 4"},
        {"ctrl+a", "command 5"},
        {"shift+Delete", "command 0"},
        {"ctrl+x", "command 0"},
        {"ctrl+Insert", "command 1"},
    };
    // The log only grows, so each search starts where the previous case left off. Ctrl+Y and
    // Ctrl+Shift+Z both log "command 4", and without this the second would be satisfied by the
    // first one's line.
    size_t seen = 0;
    for (const Case& c : cases)
    {
        ASSERT_EQ(RunOnDisplay(display, {"xdotool", "key", c.keys}), 0) << c.keys;
        // The closing line end makes the match exact at its end: "key 1" would otherwise be found
        // in "key 10", and "key 0" in "key 0 shift".
        const std::string expected = std::string(c.logged) + "\n";
        EXPECT_TRUE(WaitUntil([&] { return run.Log().find(expected, seen) != std::string::npos; }))
            << c.keys << "\n" << run.Log().substr(seen);
        seen = run.Log().size();
    }
    // The copy gave the program's text to the clipboard.
    ASSERT_EQ(RunOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, &clipboard), 0);
    // Compared whole, since the program's text has no line end added to it.
    EXPECT_EQ(clipboard, "from the program");

    // Text arrives whole, also beyond the basic plane; a space is text, not a key.
    ASSERT_EQ(RunOnDisplay(display, {"xdotool", "type", "--delay", "30", "é😀 "}), 0);
    EXPECT_TRUE(run.WaitFor("text é\ntext 😀\ntext  \n")) << run.Log().substr(seen);
    // Moves past the earlier lines so that the Down key from the table is not counted among the
    // repeats.
    seen = run.Log().size();

    // A held key repeats.
    ASSERT_EQ(RunOnDisplay(display, {"xdotool", "keydown", "Down", "sleep", "1", "keyup", "Down"}), 0);
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            std::string log = run.Log().substr(seen);
            size_t count = 0;
            for (size_t at = log.find("key 7\n"); at != std::string::npos; at = log.find("key 7\n", at + 1))
                ++count;
            // The press accounts for one line; the others can only come from the key being held
            // for the second.
            return count >= 3;
        }))
        << run.Log().substr(seen);
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

TEST(WindowsTest, ACopyThatGivesNoTextLeavesTheClipboardAsItWas)
{
    // PROBE_CLIP_TEXT is not set, so the probe has nothing to give when asked for a copy.
    ProbeRun run({"CANTILUNE_MONITORS=0,0,800,600", "PROBE_EXTERNAL=0"}, {800, 600, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    ASSERT_EQ(run.session->WaitForWindows(kTitle, 1).size(), 1u) << run.server.Display() << "\n" << run.Log();
    ASSERT_TRUE(run.WaitFor("resize internal"));
    const std::string& display = run.server.Display();
    run.session->MovePointer(300, 300);
    std::string before = "kept";
    // xclip serves the selection until it is taken over.
    BackgroundProgram owner;
    ASSERT_TRUE(owner.Start({"xclip", "-selection", "clipboard", "-i", "-quiet"}, {"DISPLAY=" + display}));
    ASSERT_TRUE(owner.Say(before));
    owner.CloseInput();
    std::string clipboard;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return RunOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, &clipboard) == 0 &&
                   clipboard.find(before) == 0;
        }));
    ASSERT_EQ(RunOnDisplay(display, {"xdotool", "key", "ctrl+c"}), 0);
    // Once the command is logged the copy has been asked for, so the clipboard is read after the
    // attempt and not before it.
    ASSERT_TRUE(run.WaitFor("command 1"));
    ASSERT_EQ(RunOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, &clipboard), 0);
    // The text is still served by the xclip started above. An empty clipboard would fail here,
    // because the search would find nothing.
    EXPECT_EQ(clipboard.find(before), 0u) << clipboard;
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}
