#pragma once

#include "support/TempFolder.h"
#include "support/XServer.h"
#include "ui/draw/AnimatedColour.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// The built program as an operator meets it: its own Xvfb of two 1920 x 1080 monitors side by
// side (whose keys do not repeat: a tap is a tap however late its release comes), a scratch HOME
// with its own XDG folders and runtime folder, SDL's disk driver for the sound. Tests prepare
// its folders (a database, a crash dump) before Start, then find its two windows, look at them
// through XGetImage and drive them through XTest. A failed expectation's screen is kept as a
// picture beside the test's build folder.
class ProgramRun
{
public:
    static constexpr int32_t kMonitorWidth = 1920;
    static constexpr int32_t kMonitorHeight = 1080;

    ProgramRun();
    ~ProgramRun();

    // Starts the program with the further variables ("NAME=value") and waits for both its
    // windows; false (with the log in Failure) when they did not come.
    bool Start(const std::vector<std::string>& variables = {});
    // The same with the test build of the program that runs one step of the test's own once the
    // windows are open (tests/support/probes/HookedProgram.cpp names them).
    bool StartHooked(const std::string& hook, const std::vector<std::string>& variables = {});
    // The same with a command that starts the program itself (a launcher that runs it as its
    // child, like the demo's): the command's pid stands for the program's.
    bool StartCommand(const std::vector<std::string>& command, const std::vector<std::string>& variables = {});
    const std::string& Failure() const { return failure_; }

    std::string DataFolder() const { return home / "config/Cantilune"; }
    std::string ContentFolder() const { return home / "data/Cantilune"; }
    std::string LogPath() const { return ContentFolder() + "/Cantilune.log"; }
    // The program's standard error, kept in a file of its home (shown when the test failed).
    std::string ErrorPath() const { return home / "stderr.txt"; }
    std::string Log() const;
    bool WaitForLog(const std::string& text, int32_t limitMs = 60000) const;

    // The operator window's client area and pixels, in its own coordinates.
    XRect OperatorRect();
    bool OperatorPixels(std::vector<XColour>& pixels, XRect& area);
    // Waits until the operator window has shown the same picture for 300 ms.
    bool WaitUntilStill(int32_t limitMs = 20000);
    // The same over one part of the window (window coordinates): the place the next click goes,
    // while a playing song moves things elsewhere (its pages on the preview, the countdowns).
    // A small part is also read faster, so that a loaded machine's slow looks do not run into
    // the next change.
    bool WaitUntilStill(const XRect& area, int32_t limitMs = 20000);
    // Solid blocks of the colour at least minWidth wide in the operator window, once it is still.
    std::vector<XRect> Blocks(const XColour& colour, int32_t minWidth);
    // Waits for a block of the colour and size (within 10 pixels; a height of 0 takes any);
    // empty when none came within the limit.
    XRect WaitForBlock(const XColour& colour, int32_t width, int32_t height, int32_t limitMs = 30000);
    // A click (XTest press and release) at a point of the operator window.
    void ClickOperator(int32_t x, int32_t y);
    void MoveOperator(int32_t x, int32_t y);
    // Moves the pointer to a point of the operator window (and ten pixels right, by turns) until
    // a block of the colour at least 60 wide shows wholly inside the area: something a move
    // brings up for a while, like the "Hide" button. Each move is followed by looks at the
    // area alone for a second and a half, so that a slow look on a busy machine does not keep
    // missing it. The block, in window coordinates, through found.
    bool WaitForBlockAfterMoves(int32_t x, int32_t y, const XColour& colour, const XRect& area,
                                XRect* found = nullptr, int32_t limitMs = 30000);
    // Writes the whole screen as a PPM picture under the build's tests/shots folder; its path.
    std::string SaveShot(const std::string& name);

    // Ends the program with the signal; its wait status (-1 when it did not end).
    int32_t End(int signalNumber);
    // Waits for the program's own end; its wait status (-1 when it did not end).
    int32_t WaitForEnd(int32_t limitMs = 60000);
    pid_t Pid() const { return pid_; }

    // Whether a start waits for both windows: a run that may end at once (one that kills itself
    // at a chosen moment of its first work) may be gone before they are seen.
    bool awaitWindows = true;
    // The program started: the built program, unless a test runs a probe built from it.
    std::string program = CANTILUNE_BINARY_DIR "/src/cantilune";
    // A command that runs the program (its arguments follow), for a test that sets up what the
    // program sees around it: a resolver sandbox's Wrap({}). The program keeps its process.
    std::vector<std::string> launcher;
    TempFolder home;
    XvfbServer server;
    std::unique_ptr<XSession> session;
    uint64_t operatorWindow = 0;
    uint64_t projectionWindow = 0;

private:
    bool Launch(const std::vector<std::string>& command, const std::vector<std::string>& variables);

    pid_t pid_ = -1;
    bool ended_ = false;
    std::string failure_;
};

// Solid blocks of one colour in a picture of the given width (runs at least minWidth long,
// joined where they overlap a run at most 16 rows above), top first: buttons found by their colour.
std::vector<XRect> FindColourBlocks(const std::vector<XColour>& pixels, int32_t width, const XColour& colour,
                                    int32_t minWidth, int32_t tolerance = 4);
// The same for pixels that the test's predicate accepts (a colour with or without a hover light).
std::vector<XRect> FindBlocks(const std::vector<XColour>& pixels, int32_t width,
                              const std::function<bool(const XColour&)>& accept, int32_t minWidth);
// The colour as the window shows it.
XColour ScreenColour(float hue, float saturation, float value);
XColour ScreenColour(const ClsAnimatedColour& colour);
