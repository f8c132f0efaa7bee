#pragma once

#include "support/BenchTime.h"
#include "support/XServer.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

struct SDL_Window;

// What the screen benchmarks share: timing from an XTest input to the pixels an X server shows
// (read back with XGetImage), the minimal SDL program each of them runs beside ours (cairo
// drawing straight into the window's surface, presented with SDL_UpdateWindowSurface), and the
// built program started on a private Xvfb in a scratch home.

// One line: the median and 95th percentile of ours and the peer's, and the ratio of the medians.
void PrintLatencies(const char* what, const std::vector<double>& ours, const std::vector<double>& peer);

// A window of an X server, looked at through XGetImage.
class ScreenWatch
{
public:
    ScreenWatch(XSession& session, uint64_t window) : session_(session), window_(window) {}

    uint64_t Window() const { return window_; }
    bool Grab(const XRect& area, std::vector<XColour>& pixels);
    // Waits until the area has shown the same pixels for stillMs (a hover light, a fade or a
    // slide has ended); false when it has not within limitMs.
    bool Still(const XRect& area, int32_t stillMs = 150, int32_t limitMs = 10000);
    // Polls the area from start on until it differs from shown (which then holds the new
    // pixels): the milliseconds since start, or -1 when nothing changed within limitMs.
    double WaitForChange(const XRect& area, std::vector<XColour>& shown, BenchClock::time_point start,
                         int32_t limitMs = 3000);
    // Polls a pixel until the test holds: the milliseconds since start, or -1 after limitMs.
    double WaitForPixel(int32_t x, int32_t y, BenchClock::time_point start,
                        const std::function<bool(const XColour&)>& test, int32_t limitMs = 3000);

private:
    XSession& session_;
    uint64_t window_;
};

// Takes every event already sent on a connection watching a window's damage (XDamage, reports
// of kind eventBase + XDamageNotify): true when a report fell inside the area.
bool TakeDamageReports(Display* display, int eventBase, const XRect& area);

// The peer's window: SDL's video without acceleration, a window titled "Peer", each frame drawn
// by cairo into the window's surface and presented with SDL_UpdateWindowSurface.
class PeerWindow
{
public:
    PeerWindow() = default;
    ~PeerWindow();
    PeerWindow(const PeerWindow&) = delete;
    PeerWindow& operator=(const PeerWindow&) = delete;

    // False (with SDL's reason on the standard error) when SDL or the window did not come.
    bool Open(int32_t x, int32_t y, int32_t width, int32_t height);
    bool Present(const std::function<void(cairo_t*)>& draw);

private:
    SDL_Window* window_ = nullptr;
    bool initialised_ = false;
};

// The built program (or a test build of it) on an X server, in a scratch home of its own: its
// XDG folders and runtime folder, a deployment that reaches nothing, no network, its sound
// written by SDL's disk driver into the scratch home. Ended with SIGTERM and the home removed
// with the object.
class BenchProgram
{
public:
    explicit BenchProgram(const char* prefix);
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    std::string DataFolder() const { return home_ + "/config/Cantilune"; }
    std::string ContentFolder() const { return home_ + "/data/Cantilune"; }
    // What its sound output played (SDL's disk driver): 16-bit stereo frames at 44.1 kHz, written
    // as the device plays them.
    std::string SoundFile() const { return home_ + "/sound.raw"; }
    std::string Log() const;
    // Waits until the log holds the text after the offset given; its place, or npos.
    size_t WaitForLog(const std::string& text, size_t from = 0, int32_t limitMs = 30000) const;

    // The monitors as "x,y,w,h;x,y,w,h", the further variables as "NAME=value".
    bool Start(const std::vector<std::string>& command, const std::string& display,
               const std::string& monitors, const std::vector<std::string>& variables = {});
    // Ends it with SIGTERM; its wait status (-1 when it did not end).
    int32_t Stop();
    pid_t Pid() const { return pid_; }

private:
    std::string home_;
    pid_t pid_ = -1;
};

// Waits for the program's two windows, titled "Cantilune": the one on the first monitor (left of
// monitorWidth) is the operator's, the other the projection's. False when either did not come.
bool FindProgramWindows(XSession& session, int32_t monitorWidth, uint64_t& operatorWindow,
                        uint64_t& projectionWindow);

// Ends a program started for a benchmark with SIGTERM and waits for it.
void EndProgram(pid_t pid, int32_t limitMs = 20000);

// The programs started from now on (an X server, ours, the peer) run on one processor, the last
// this process may use: the benchmark compares them on the same single core. Once
// RestoreProcessors has run, the benchmark's own polling runs on the other processors it may
// use (on that one only when it has no other). False when the limit could not be set.
bool LimitChildrenToOneProcessor(int32_t& processor);
void RestoreProcessors();
