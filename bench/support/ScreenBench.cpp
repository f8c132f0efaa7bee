/*
 * Supports measurements of how fast a program's window reacts, for our program and for a peer
 * drawn with SDL and cairo. BenchProgram starts ours in a temporary home and follows its log,
 * FindProgramWindows tells its two windows apart, and ScreenWatch polls window pixels against a
 * start time from the caller. Programs to be held to one processor have to be started between
 * LimitChildrenToOneProcessor and RestoreProcessors, which share the state kept near the end.
 */
#include "support/ScreenBench.h"

#include "support/BenchAudio.h"
#include "support/TempFolder.h"

#include <SDL2/SDL.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sched.h>

// The ratio is printed as 0.00 when the peer's median is not above 0. The closing pair gives the
// number of samples on each side.
void PrintLatencies(const char* what, const std::vector<double>& ours, const std::vector<double>& peer)
{
    const double oursMedian = MedianOf(ours);
    const double peerMedian = MedianOf(peer);
    std::printf(
        "  %-28s ours median %7.2f ms  p95 %7.2f ms | peer median %7.2f ms  p95 %7.2f ms | ratio %.2f  "
        "(%zu / %zu)\n",
        what, oursMedian, PercentileOf(ours, 0.95), peerMedian, PercentileOf(peer, 0.95),
        peerMedian > 0 ? oursMedian / peerMedian : 0.0, ours.size(), peer.size());
}

// ------------------------------------------------------------------------------ watching

bool ScreenWatch::Grab(const XRect& area, std::vector<XColour>& pixels)
{
    return session_.WindowPixels(window_, area, pixels);
}

// Succeeds once the area has shown no difference for stillMs, and each change seen restarts that
// period. With stillMs at 200 and a last change seen at 350 ms, it returns true at about 550 ms,
// so limitMs has to leave room beyond stillMs. A failed grab ends the wait at once.
bool ScreenWatch::Still(const XRect& area, int32_t stillMs, int32_t limitMs)
{
    std::vector<XColour> last;
    if (!Grab(area, last))
        return false;
    BenchClock::time_point since = BenchClock::now();
    const BenchClock::time_point start = BenchClock::now();
    while (MsSince(start) < limitMs)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<XColour> now;
        if (!Grab(area, now))
            return false;
        if (now != last)
        {
            last.swap(now);
            since = BenchClock::now();
        }
        else if (MsSince(since) >= stillMs)
            return true;
    }
    return false;
}

// Here shown is both input and output: it holds the picture to compare with and receives the new
// one, so the next call waits for the next change. On a timeout it is left alone and -1 is
// returned. Time spent between start and the call counts towards both the result and the limit.
double ScreenWatch::WaitForChange(const XRect& area, std::vector<XColour>& shown,
                                  BenchClock::time_point start, int32_t limitMs)
{
    std::vector<XColour> now;
    while (MsSince(start) < limitMs)
    {
        // A failed grab counts as no change and is tried again until the limit.
        if (Grab(area, now) && now != shown)
        {
            // Read before the swap, so the result covers the grab that saw the change and nothing
            // after it.
            const double ms = MsSince(start);
            shown.swap(now);
            return ms;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
}

double ScreenWatch::WaitForPixel(int32_t x, int32_t y, BenchClock::time_point start,
                                 const std::function<bool(const XColour&)>& test, int32_t limitMs)
{
    XColour colour;
    while (MsSince(start) < limitMs)
    {
        // The test runs only on a colour that was actually read.
        if (session_.WindowPixel(window_, x, y, colour) && test(colour))
            return MsSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
}

// Empties the queue without blocking and says whether any damage touched the area. It goes on
// after the first hit, so that older reports are not taken for new ones by the next call. Events
// of other kinds are discarded, so the connection should not carry any that are needed elsewhere.
bool TakeDamageReports(Display* display, int eventBase, const XRect& area)
{
    bool inside = false;
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != eventBase + XDamageNotify)
            continue;
        const XRectangle& r = reinterpret_cast<XDamageNotifyEvent*>(&event)->area;
        // Strict comparisons leave out rectangles that merely touch: for an area from x = 100 with
        // width 50, damage starting at 150 does not count.
        inside = inside || (r.x < area.x + area.width && r.x + r.width > area.x && r.y < area.y + area.height &&
                            r.y + r.height > area.y);
    }
    return inside;
}

// ------------------------------------------------------------------------------- the peer

PeerWindow::~PeerWindow()
{
    // The window has to go before SDL_Quit shuts down the video system it belongs to.
    if (window_ != nullptr)
        SDL_DestroyWindow(window_);
    if (initialised_)
        SDL_Quit();
}

bool PeerWindow::Open(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Asks SDL for a window surface without 3D acceleration, and is set before the window exists.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "peer: %s\n", SDL_GetError());
        return false;
    }
    // Set before the window is created, so the destructor also shuts SDL down when creation fails.
    initialised_ = true;
    window_ = SDL_CreateWindow("Peer", x, y, width, height, SDL_WINDOW_SHOWN);
    if (window_ == nullptr)
    {
        std::fprintf(stderr, "peer: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

bool PeerWindow::Present(const std::function<void(cairo_t*)>& draw)
{
    // Fetched anew for each frame because SDL invalidates the surface when the window is resized.
    // SDL owns it, so it is not freed here.
    SDL_Surface* surface = window_ != nullptr ? SDL_GetWindowSurface(window_) : nullptr;
    // cairo's RGB24 format takes four bytes per pixel, so another pixel size cannot be wrapped.
    if (surface == nullptr || surface->format->BytesPerPixel != 4)
        return false;
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                                            surface->w, surface->h, surface->pitch);
    cairo_t* cr = cairo_create(target);
    draw(cr);
    cairo_destroy(cr);
    // cairo has to finish writing to the shared pixels before SDL sends them to the window.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return SDL_UpdateWindowSurface(window_) == 0;
}

// ---------------------------------------------------------------------------- our program

BenchProgram::BenchProgram(const char* prefix) : home_(MakeTempFolder(prefix)) {}

BenchProgram::~BenchProgram()
{
    // Stopped first, so that the program is asked to end and waited for before its folder goes.
    Stop();
    RemoveFolder(home_);
}

std::string BenchProgram::Log() const
{
    return ReadWholeFile(ContentFolder() + "/Cantilune.log");
}

size_t BenchProgram::WaitForLog(const std::string& text, size_t from, int32_t limitMs) const
{
    const BenchClock::time_point start = BenchClock::now();
    for (;;)
    {
        // Reads the whole log again on each pass and searches from the given offset, so a caller
        // can look past an earlier match. The log is searched at least once even with a limit of
        // 0, and a timeout returns npos.
        const size_t found = Log().find(text, from);
        if (found != std::string::npos || MsSince(start) >= limitMs)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool BenchProgram::Start(const std::vector<std::string>& command, const std::string& display,
                         const std::string& monitors, const std::vector<std::string>& variables)
{
    std::filesystem::create_directories(home_ + "/run");
    WriteWholeFile(home_ + "/deployment.conf", "WebHost=127.0.0.1:9\nContentHost=127.0.0.1:9\n");
    // Settings, data and runtime files all land under the temporary home, apart from the user's
    // own. SDL's disk driver writes the sound to SoundFile() instead of playing it.
    std::vector<std::string> all = {"DISPLAY=" + display,
                                    "HOME=" + home_,
                                    "XDG_CONFIG_HOME=" + home_ + "/config",
                                    "XDG_DATA_HOME=" + home_ + "/data",
                                    "XDG_RUNTIME_DIR=" + home_ + "/run",
                                    "XDG_CACHE_HOME=",
                                    "WAYLAND_DISPLAY=",
                                    "CANTILUNE_MONITORS=" + monitors,
                                    "CANTILUNE_DEPLOYMENT=" + home_ + "/deployment.conf",
                                    "CANTILUNE_INTERNET_CONNECTED=0",
                                    "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + SoundFile()};
    all.insert(all.end(), variables.begin(), variables.end());
    pid_ = StartWithEnvironment(command, all);
    return pid_ > 0;
}

int32_t BenchProgram::Stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    const int32_t status = WaitForExit(pid_, 30000);
    // Forgotten after the wait, so that a second Stop, as from the destructor, cannot signal a
    // process that has since received the same number.
    pid_ = -1;
    return status;
}

// Tells the windows apart by their left edge, assuming monitors side by side: with a width of
// 1920, a window at x = 0 is the operator's and one at 1920 the projection. If both lie on the
// same side, one output stays 0 and the result is false.
bool FindProgramWindows(XSession& session, int32_t monitorWidth, uint64_t& operatorWindow,
                        uint64_t& projectionWindow)
{
    operatorWindow = 0;
    projectionWindow = 0;
    for (uint64_t window : session.WaitForWindows("Cantilune", 2, 60000))
    {
        XRect rect;
        if (session.Geometry(window, rect))
            (rect.x < monitorWidth ? operatorWindow : projectionWindow) = window;
    }
    return operatorWindow != 0 && projectionWindow != 0;
}

void EndProgram(pid_t pid, int32_t limitMs)
{
    // kill with 0 or -1 would signal a whole group of processes, so only a real process number
    // goes through.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    WaitForExit(pid, limitMs);
}

// ----------------------------------------------------------------------------- processors

namespace
{
// The processors allowed before the limit was set, kept for RestoreProcessors.
cpu_set_t g_allowed;
bool g_limited = false;
int32_t g_children = -1;
} // namespace

// Narrows the calling thread to one processor, which programs started from it then inherit. The
// loop keeps the last match, so from 0 to 3 it picks 3.
bool LimitChildrenToOneProcessor(int32_t& processor)
{
    if (sched_getaffinity(0, sizeof(g_allowed), &g_allowed) != 0)
        return false;
    processor = -1;
    for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &g_allowed))
            processor = cpu;
    if (processor < 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    g_limited = sched_setaffinity(0, sizeof(one), &one) == 0;
    g_children = g_limited ? processor : -1;
    return g_limited;
}

void RestoreProcessors()
{
    // Programs already started keep their own setting. With 0 to 3 allowed and the programs on 3,
    // this thread gets 0 to 2; with a single processor allowed, it shares that one.
    if (g_limited)
    {
        // The polling keeps off the programs' processor when there is another: reading the
        // screen there would take turns with what it measures, and weigh most on the side whose
        // answer passes through the most threads.
        cpu_set_t others = g_allowed;
        if (g_children >= 0)
            CPU_CLR(g_children, &others);
        if (CPU_COUNT(&others) > 0)
            sched_setaffinity(0, sizeof(others), &others);
        else
            sched_setaffinity(0, sizeof(g_allowed), &g_allowed);
    }
    g_limited = false;
    g_children = -1;
}
