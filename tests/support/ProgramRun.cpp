/*
 * Runs the built program on a virtual X screen of its own and lets a test look at it and drive it.
 * Start, StartHooked and StartCommand end in Launch, which sets up the environment, starts the
 * process and tells its windows apart by their place on the screen. The looking methods then read
 * the operator window's pixels and search them for blocks of a colour, which tell a test where to
 * click. They share the window ids that Launch fills in, so a start that waits for the windows has
 * to succeed first.
 */
#include "support/ProgramRun.h"

#include "support/Wait.h"
#include "support/TempFolder.h"
#include "ui/draw/AnimatedColour.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>

namespace
{
// The largest difference in one channel, not a sum: (10, 20, 30) and (12, 20, 25) are 5 apart.
int32_t Distance(const XColour& a, const XColour& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
} // namespace

ProgramRun::ProgramRun() : server({2 * kMonitorWidth, kMonitorHeight, true, false})
{
    // Without a server the session stays null; Launch then refuses to start, and the methods that
    // look or click need a session.
    if (server.IsRunning())
        session = std::make_unique<XSession>(server.Display());
}

// The members are still alive in this body, so the error file can be read before the scratch home
// goes. Afterwards they go in reverse order of declaration: the session, then the server, then the
// home.
ProgramRun::~ProgramRun()
{
    if (pid_ > 0 && !ended_)
    {
        // SIGKILL cannot be caught, so the program cannot hold up the waitpid below by ignoring
        // it. The wait also reaps the child, which would otherwise stay a zombie while the suite
        // runs.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // The program's own complaints go with a failed test's report.
    if (::testing::Test::HasFailure())
    {
        std::string error = ReadWholeFile(ErrorPath());
        // Only the end is printed: of 10000 bytes the first 1808 are dropped.
        if (error.size() > 8192)
            error = "..." + error.substr(error.size() - 8192);
        if (!error.empty())
            std::fprintf(stderr, "The program's standard error:\n%s\n", error.c_str());
    }
}

bool ProgramRun::Start(const std::vector<std::string>& variables)
{
    return Launch({program}, variables);
}

bool ProgramRun::StartHooked(const std::string& hook, const std::vector<std::string>& variables)
{
    return Launch({CANTILUNE_BINARY_DIR "/src/cantilune_hooked", hook}, variables);
}

bool ProgramRun::StartCommand(const std::vector<std::string>& command, const std::vector<std::string>& variables)
{
    return Launch(command, variables);
}

bool ProgramRun::Launch(const std::vector<std::string>& command, const std::vector<std::string>& variables)
{
    if (!server.IsRunning())
    {
        failure_ = "no X server: " + server.Failure();
        return false;
    }
    // Folders that are already there are no error, which lets a second start use the same home.
    std::filesystem::create_directories(home / "run");
    std::vector<std::string> all = {"HOME=" + home.Path(),
                                    "XDG_DATA_HOME=" + home / "data",
                                    "XDG_CONFIG_HOME=" + home / "config",
                                    "XDG_RUNTIME_DIR=" + home / "run",
                                    "XDG_CACHE_HOME=",
                                    "XDG_DATA_DIRS=",
                                    "WAYLAND_DISPLAY=",
                                    "DISPLAY=" + server.Display(),
                                    "CANTILUNE_MONITORS=0,0,1920,1080;1920,0,1920,1080",
                                    "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + home / "capture.raw"};
    all.insert(all.end(), variables.begin(), variables.end());
    // A test may start the program again in the same home once the earlier run has ended.
    ended_ = false;
    // Ids of an earlier run must not pass the check for missing windows further down.
    operatorWindow = 0;
    projectionWindow = 0;
    std::vector<std::string> launched = launcher;
    launched.insert(launched.end(), command.begin(), command.end());
    pid_ = StartWithEnvironment(launched, all, ErrorPath());
    if (pid_ <= 0)
    {
        failure_ = "the program did not start";
        return false;
    }
    // Such a run returns with both window ids still 0, so the methods that use the operator window
    // have nothing to work on.
    if (!awaitWindows)
        return true;
    std::vector<uint64_t> windows = session->WaitForWindows("Cantilune", 2, 60000);
    for (uint64_t window : windows)
    {
        XRect rect;
        if (!session->Geometry(window, rect))
            continue;
        // The left edge decides: x = 0 is on the first monitor, x = 1920 on the second. Two
        // windows on one monitor leave the other id 0, and the start counts as failed.
        if (rect.x < kMonitorWidth)
            operatorWindow = window;
        else
            projectionWindow = window;
    }
    if (operatorWindow == 0 || projectionWindow == 0)
    {
        failure_ = "the windows did not come:\n" + Log();
        return false;
    }
    return true;
}

std::string ProgramRun::Log() const
{
    return ReadWholeFile(LogPath());
}

bool ProgramRun::WaitForLog(const std::string& text, int32_t limitMs) const
{
    return WaitForFileText(LogPath(), text, limitMs);
}

XRect ProgramRun::OperatorRect()
{
    XRect rect;
    session->Geometry(operatorWindow, rect);
    return rect;
}

bool ProgramRun::OperatorPixels(std::vector<XColour>& pixels, XRect& area)
{
    XRect rect = OperatorRect();
    area = {0, 0, rect.width, rect.height};
    return rect.width > 0 && session->WindowPixels(operatorWindow, area, pixels);
}

std::vector<XRect> ProgramRun::Blocks(const XColour& colour, int32_t minWidth)
{
    std::vector<XColour> pixels;
    XRect area;
    // An empty answer means that no block was found, or that the picture did not settle or could
    // not be read; the caller cannot tell these apart.
    if (!WaitUntilStill() || !OperatorPixels(pixels, area))
        return {};
    return FindColourBlocks(pixels, area.width, colour, minWidth);
}

XRect ProgramRun::WaitForBlock(const XColour& colour, int32_t width, int32_t height, int32_t limitMs)
{
    XRect found;
    WaitUntil(
        [&]
        {
            // Runs up to ten pixels narrower are let in, to match the lower bound of the width
            // check: for a width of 200, blocks of 190 to 210 pass.
            for (const XRect& block : Blocks(colour, width - 10))
            {
                if (std::abs(block.width - width) <= 10 && (height == 0 || std::abs(block.height - height) <= 10))
                {
                    found = block;
                    return true;
                }
            }
            return false;
        },
        limitMs);
    return found;
}

bool ProgramRun::WaitUntilStill(int32_t limitMs)
{
    return WaitUntilStill(XRect{}, limitMs);
}

bool ProgramRun::WaitUntilStill(const XRect& area, int32_t limitMs)
{
    // Two shots alike a moment apart are not enough on a loaded machine: a program kept off the
    // processor for that moment shows an animation frozen half-way. The picture must hold for a
    // few shots over 300 ms. An empty area stands for the whole window.
    std::vector<XColour> before;
    auto stillSince = std::chrono::steady_clock::now();
    return WaitUntil(
        [&]
        {
            std::vector<XColour> now;
            XRect whole;
            if (area.width > 0 ? !session->WindowPixels(operatorWindow, area, now) : !OperatorPixels(now, whole))
                return false;
            const auto at = std::chrono::steady_clock::now();
            // The first look normally differs from the empty picture before it and starts the
            // clock. A later change starts it again, so true comes at the earliest 300 ms after
            // the last change seen.
            if (now != before)
            {
                before.swap(now);
                stillSince = at;
            }
            else if (at - stillSince >= std::chrono::milliseconds(300))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        limitMs);
}

void ProgramRun::MoveOperator(int32_t x, int32_t y)
{
    XRect rect = OperatorRect();
    session->MovePointer(rect.x + x, rect.y + y);
    session->Sync();
}

bool ProgramRun::WaitForBlockAfterMoves(int32_t x, int32_t y, const XColour& colour, const XRect& area,
                                        XRect* found, int32_t limitMs)
{
    int32_t step = 0;
    return WaitUntil(
        [&]
        {
            // The target alternates between x and x + 10, because a pointer put where it already
            // stands has not moved.
            MoveOperator(x + (step++ % 2) * 10, y);
            const auto moved = std::chrono::steady_clock::now();
            do
            {
                // Blocks is not used here: it waits for a still picture, and what the move brought
                // up may be gone by then.
                std::vector<XColour> pixels;
                if (!session->WindowPixels(operatorWindow, area, pixels))
                    return false;
                for (const XRect& block : FindColourBlocks(pixels, area.width, colour, 60))
                {
                    // Blocks found in the area count from its corner: with area.x = 100 a block at
                    // 20 lies at 120 in the window.
                    if (found != nullptr)
                        *found = XRect{area.x + block.x, area.y + block.y, block.width, block.height};
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } while (std::chrono::steady_clock::now() - moved < std::chrono::milliseconds(1500));
            return false;
        },
        limitMs);
}

void ProgramRun::ClickOperator(int32_t x, int32_t y)
{
    MoveOperator(x, y);
    session->Button(1, true);
    session->Sync();
    session->Button(1, false);
    session->Sync();
}

std::string ProgramRun::SaveShot(const std::string& name)
{
    const std::string folder = CANTILUNE_BINARY_DIR "/tests/shots";
    std::filesystem::create_directories(folder);
    XRect area{0, 0, 2 * kMonitorWidth, kMonitorHeight};
    std::string path = folder + "/" + name + ".ppm";
    std::string bytes;
    if (!session->ScreenBytes(area, bytes))
        return "";
    // Written aside and renamed: two runs of the suite in one build folder may keep the same shot.
    const std::string part = path + "." + std::to_string(getpid());
    WriteWholeFile(part, "P6\n" + std::to_string(area.width) + " " + std::to_string(area.height) + "\n255\n" + bytes);
    std::rename(part.c_str(), path.c_str());
    return path;
}

int32_t ProgramRun::End(int signalNumber)
{
    // Also -1 when nothing was started or the end was already waited for; the pid may belong to
    // another process by then.
    if (pid_ <= 0 || ended_)
        return -1;
    kill(pid_, signalNumber);
    return WaitForEnd();
}

int32_t ProgramRun::WaitForEnd(int32_t limitMs)
{
    if (pid_ <= 0 || ended_)
        return -1;
    int32_t status = ::WaitForExit(pid_, limitMs);
    ended_ = true;
    return status;
}

std::vector<XRect> FindBlocks(const std::vector<XColour>& pixels, int32_t width,
                              const std::function<bool(const XColour&)>& accept, int32_t minWidth)
{
    std::vector<XRect> blocks;
    std::vector<int32_t> lastRow; // the row each block was last extended on
    // A caption across a button leaves rows of shorter runs: a block spans such a gap.
    constexpr int32_t kGap = 16;
    if (width <= 0)
        return blocks;
    const int32_t height = static_cast<int32_t>(pixels.size()) / width;
    for (int32_t y = 0; y < height; ++y)
    {
        int32_t x = 0;
        while (x < width)
        {
            if (!accept(pixels[static_cast<size_t>(y * width + x)]))
            {
                ++x;
                continue;
            }
            int32_t start = x;
            while (x < width && accept(pixels[static_cast<size_t>(y * width + x)]))
                ++x;
            if (x - start < minWidth)
                continue;
            bool joined = false;
            for (size_t i = 0; i < blocks.size() && !joined; ++i)
            {
                XRect& b = blocks[i];
                // A run joins a block that it overlaps and that was last extended 1 to 16 rows
                // above. A block already extended on this row is passed over, so two buttons side
                // by side stay two. Example: a button starts on row 10 and its caption breaks the
                // runs from row 18 to 30. On row 31 its last row is 17, not below 31 - 16 = 15, so
                // the run joins and the height becomes 31 - 10 + 1 = 22.
                if (lastRow[i] >= y - kGap && lastRow[i] < y && start < b.x + b.width && x > b.x)
                {
                    int32_t left = std::min(b.x, start);
                    int32_t right = std::max(b.x + b.width, x);
                    b.x = left;
                    b.width = right - left;
                    b.height = y - b.y + 1;
                    lastRow[i] = y;
                    joined = true;
                }
            }
            if (!joined)
            {
                blocks.push_back({start, y, x - start, 1});
                lastRow.push_back(y);
            }
        }
    }
    return blocks;
}

std::vector<XRect> FindColourBlocks(const std::vector<XColour>& pixels, int32_t width, const XColour& colour,
                                    int32_t minWidth, int32_t tolerance)
{
    return FindBlocks(
        pixels, width, [&](const XColour& seen) { return Distance(seen, colour) <= tolerance; }, minWidth);
}

XColour ScreenColour(float hue, float saturation, float value)
{
    return ScreenColour(ClsAnimatedColour(hue, saturation, value));
}

XColour ScreenColour(const ClsAnimatedColour& colour)
{
    // The bytes are taken from a copy, which leaves the caller's colour untouched.
    ClsAnimatedColour copy = colour;
    uint8_t rgb[3];
    copy.GetBytes(rgb);
    return {rgb[0], rgb[1], rgb[2]};
}
