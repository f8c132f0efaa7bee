// Pointer and keyboard input through a real window: the display probe shows the input scene
// (support/probes/InputScene.h) under a private Xvfb, xdotool drives it with XTest, and the
// window's pixels are read back after each step: a click that waits for its release inside the
// list, a button that clicks on the press, the focus moved by clicks and Tab, a drag that scrolls
// by the pointer's travel, wheel notches of 120 units and a flick that glides on.
#include "support/ProbeRun.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "support/probes/InputScene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
namespace Scene = InputScene;

// The operator's window sits 100 pixels in from the monitor's corner; the scene's coordinates
// are the window's.
constexpr int32_t kInset = 100;
constexpr int32_t kWidth = 800;
constexpr int32_t kCodeY = 300; // the window row where the list's code column is read

XColour Expected(const Scene::Colour& c)
{
    return {c.r, c.g, c.b};
}

class InputWindow
{
public:
    InputWindow() : run({"CANTILUNE_MONITORS=0,0,1000,800", "PROBE_EXTERNAL=0", "PROBE_SCENE=input"}, {1000, 800, true})
    {
    }
    bool Start()
    {
        if (!run.server.IsRunning())
            return false;
        std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 1);
        if (windows.size() != 1)
            return false;
        window = windows[0];
        return run.WaitFor("resize internal 800x600") && WaitForOffset(0);
    }
    // How far the list is scrolled, read from its code column; -1 when no code shows there.
    int32_t Offset()
    {
        XColour c;
        if (!run.session->WindowPixel(window, 2, kCodeY, c))
            return -1;
        const int32_t row = Scene::CodeRow(c.r, c.g, c.b);
        return row < 0 ? -1 : row - kCodeY;
    }
    bool WaitForOffset(int32_t offset)
    {
        return WaitUntil([&] { return Offset() == offset; }, 10000);
    }
    bool WaitForColour(int32_t x, int32_t y, const Scene::Colour& c)
    {
        return run.session->WaitForPixel(window, x, y, Expected(c), 10000);
    }
    // Runs xdotool with the words given; points are in window coordinates through At.
    bool Xdotool(const std::vector<std::string>& words)
    {
        std::vector<std::string> arguments{"xdotool"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return RunOnDisplay(run.server.Display(), arguments) == 0;
    }
    static std::vector<std::string> MoveTo(int32_t x, int32_t y)
    {
        return {"mousemove", std::to_string(x + kInset), std::to_string(y + kInset)};
    }
    // Whether the log has the line since the mark, and a new mark.
    bool Logged(const std::string& line)
    {
        return WaitUntil([&] { return run.Log().find(line + "\n", mark) != std::string::npos; }, 10000);
    }
    void Mark() { mark = run.Log().size(); }

    ProbeRun run;
    uint64_t window = 0;
    size_t mark = 0;
};

// A sequence of xdotool words: each step a move, with a pause after it.
void AddMoves(std::vector<std::string>& words, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps,
              const char* pause)
{
    for (int32_t i = 1; i <= steps; ++i)
    {
        for (const std::string& w : InputWindow::MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps))
            words.push_back(w);
        words.push_back("sleep");
        words.push_back(pause);
    }
}
} // namespace

TEST(InputWindowTest, ClicksFocusDragsWheelAndFlicksWithRealInput)
{
    InputWindow w;
    ASSERT_TRUE(w.Start()) << w.run.server.Failure() << "\n" << w.run.Log();
    const int32_t controls = Scene::ControlsX(kWidth) + Scene::ControlWidth / 2;

    // Inside the list the item's click waits for the release; a release within 5 units of the
    // press still clicks.
    std::vector<std::string> words = InputWindow::MoveTo(100, 50);
    words.insert(words.end(), {"mousedown", "1"});
    AddMoves(words, 100, 50, 104, 54, 2, "0.02");
    words.insert(words.end(), {"mouseup", "1"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.WaitForColour(100, 50, Scene::ItemOn)) << w.run.Log();
    EXPECT_TRUE(w.Logged("click item"));
    EXPECT_EQ(w.Offset(), 0) << "the press did not scroll";

    // The button is in no scrolling view: it clicks on the press.
    words = InputWindow::MoveTo(controls, Scene::ButtonY + 30);
    words.insert(words.end(), {"mousedown", "1"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.WaitForColour(controls, Scene::ButtonY + 30, Scene::ButtonOn)) << w.run.Log();
    ASSERT_TRUE(w.Xdotool({"mouseup", "1"}));

    // A click gives a focus view the focus; Tab and Shift+Tab move it along the chain (keys go
    // to the window under the pointer, as there is no window manager).
    words = InputWindow::MoveTo(controls, Scene::FocusAY + 30);
    words.insert(words.end(), {"click", "1"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.WaitForColour(controls, Scene::FocusAY + 30, Scene::Focused)) << w.run.Log();
    ASSERT_TRUE(w.Xdotool({"key", "Tab"}));
    EXPECT_TRUE(w.WaitForColour(controls, Scene::FocusBY + 30, Scene::Focused)) << w.run.Log();
    EXPECT_TRUE(w.WaitForColour(controls, Scene::FocusAY + 30, Scene::Unfocused));
    ASSERT_TRUE(w.Xdotool({"key", "shift+Tab"}));
    EXPECT_TRUE(w.WaitForColour(controls, Scene::FocusAY + 30, Scene::Focused)) << w.run.Log();
    // A press on another clickable view takes the focus away.
    words = InputWindow::MoveTo(controls, Scene::ButtonY + 30);
    words.insert(words.end(), {"click", "1"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.WaitForColour(controls, Scene::FocusAY + 30, Scene::Unfocused)) << w.run.Log();

    // A slow drag up by 200 units scrolls the list by 200; the pointer then rests (sideways
    // moves, which the list ignores, let the speed die down) so the release does not fling.
    w.Mark();
    words = InputWindow::MoveTo(100, 400);
    words.insert(words.end(), {"mousedown", "1"});
    AddMoves(words, 100, 400, 100, 200, 20, "0.02");
    AddMoves(words, 100, 200, 110, 200, 5, "0.05");
    words.insert(words.end(), {"mouseup", "1"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.Logged("offset 200")) << w.run.Log().substr(w.mark);
    EXPECT_TRUE(w.WaitForOffset(200)) << w.Offset();
    EXPECT_EQ(w.run.Log().find("click", w.mark), std::string::npos) << "the drag clicked nothing";

    // Wheel notches (buttons 5 and 4) move the list by 120 units each.
    words = InputWindow::MoveTo(100, 300);
    words.insert(words.end(), {"click", "5"});
    ASSERT_TRUE(w.Xdotool(words));
    EXPECT_TRUE(w.WaitForOffset(320)) << w.Offset();
    ASSERT_TRUE(w.Xdotool({"click", "5", "click", "5"}));
    EXPECT_TRUE(w.WaitForOffset(560)) << w.Offset();
    ASSERT_TRUE(w.Xdotool({"click", "4"}));
    EXPECT_TRUE(w.WaitForOffset(440)) << w.Offset();

    // A quick flick up by 60 units glides on beyond the pointer's travel, by 200 ms of its speed
    // at the release.
    // The speed comes from the times the program reads the events, which a loaded machine
    // spreads or bunches (this flick has read from 0.18 to 0.5 units a millisecond), so the
    // glide is judged against the speed the list was given rather than a fixed length. A machine
    // that held the release back long enough for the speed to die gives none: the list then
    // rests where the pointer left it, and the flick is tried again from there.
    int32_t from = 440;
    bool flung = false;
    for (int attempt = 0; attempt < 4 && !flung; ++attempt)
    {
        w.Mark();
        words = InputWindow::MoveTo(100, 400);
        words.insert(words.end(), {"mousedown", "1"});
        AddMoves(words, 100, 400, 100, 340, 3, "0.01");
        words.insert(words.end(), {"mouseup", "1"});
        // (the release comes 10 ms after the last move: a quarter of the speed is left then)
        ASSERT_TRUE(w.Xdotool(words));
        ASSERT_TRUE(WaitUntil([&] { return w.run.Log().find("offset", w.mark) != std::string::npos; }))
            << w.run.Log().substr(w.mark);
        const std::string log = w.run.Log().substr(w.mark);
        const int32_t target = std::stoi(log.substr(log.find("offset ") + 7));
        ASSERT_NE(log.find("release speed "), std::string::npos) << log;
        const double speed = std::stod(log.substr(log.find("release speed ") + 14));
        ASSERT_LE(speed, 0) << log;
        if (speed < 0)
        {
            flung = true;
            EXPECT_GT(target, from + 60) << log;
            EXPECT_NEAR(target, from + 60 - speed * 200, 1.0) << log;
        }
        else
            EXPECT_EQ(target, from + 60) << log;
        EXPECT_TRUE(w.WaitForOffset(target)) << w.Offset() << " on the way to " << target;
        from = target;
    }
    EXPECT_TRUE(flung) << "no flick of four was read with a speed";

    w.run.program.Signal(SIGTERM);
    EXPECT_NE(w.run.program.WaitForExit(), -1);
}
