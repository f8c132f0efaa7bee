// The playing screen's answer to the operator's input, in the built program on a private Xvfb of
// two 1920 x 1080 monitors: each XTest input timed to the first changed pixel read back with
// XGetImage.
// - Right and Left on the operator window: the "Next" label moves to the row lined up (the
//   line-up steps while idle), timed through a column that crosses the label in every row;
//   beside it, the same steps to the first change of the rows' colours (a veil of 200 ms). These
//   are timed from the X server's damage reports when it has the extension (the area is read
//   back after each report), else by polling;
// - a double click on the row lined up: the projection shows (and hides) the row's lyric;
// - Enter: the song starts and the projection's logo fades (stopped untimed with Escape after),
//   timed through a line of the logo.
// Ours is the program with a step of the tests' own that lines up an arrangement of the line-up
// tests' song, as the songs tab does. Beside it on the same Xvfb, in the same run, a minimal SDL
// program (this program started with --peer) recolours a rectangle with cairo and presents it
// with SDL_UpdateWindowSurface on the same key or double click. Rounds alternate (ours, peer,
// ours, peer ...). The X server and both programs share one processor; the polling runs on the
// other processors when there are any. Prints medians and 95th percentiles and the ratio of the
// medians.
//
//   bench_PlayingInputBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/DynamicsFixtures.h"
#include "support/DynamicsLibrary.h"
#include "support/Rounds.h"
#include "support/ScreenBench.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "shell/ExternalView.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kMonitorWidth = 1920;
constexpr int32_t kMonitorHeight = 1080;
constexpr int32_t kPeerX = 2 * kMonitorWidth + 50;
constexpr int32_t kPeerY = 100;
constexpr int32_t kPeerWidth = 400;
constexpr int32_t kPeerHeight = 300;
constexpr int32_t kDoubleClickMs = 400;
constexpr int32_t kStepsPerRound = 8; // four on, four back
constexpr int32_t kStartsPerRound = 2;
constexpr int32_t kPanel = 400; // the panel of the operator window beside the preview
// How long an answer may take before the run fails: generous, for a loaded machine (the figures
// are the times measured, never this).
constexpr int32_t kAnswerLimitMs = 20000;

// ------------------------------------------------------------------------------- the peer

// A rectangle that changes colour on Right, Left, Enter and a double click on it.
int RunPeer()
{
    PeerWindow window;
    if (!window.Open(kPeerX, kPeerY, kPeerWidth, kPeerHeight))
        return 1;
    bool lit = false;
    auto present = [&]
    {
        window.Present(
            [&](cairo_t* cr)
            {
                cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
                cairo_paint(cr);
                if (lit)
                    cairo_set_source_rgb(cr, 0.9, 0.6, 0.1);
                else
                    cairo_set_source_rgb(cr, 0.2, 0.3, 0.6);
                cairo_rectangle(cr, 50, 50, 300, 200);
                cairo_fill(cr);
            });
    };
    present();
    uint32_t lastPress = 0;
    bool pending = false; // a first press waits for its second
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
    {
        if (event.type == SDL_QUIT)
            break;
        bool redraw = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            redraw = true;
        else if (event.type == SDL_KEYDOWN && !event.key.repeat &&
                 (event.key.keysym.sym == SDLK_RIGHT || event.key.keysym.sym == SDLK_LEFT ||
                  event.key.keysym.sym == SDLK_RETURN))
        {
            lit = !lit;
            redraw = true;
        }
        else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
        {
            const uint32_t now = event.button.timestamp;
            if (pending && now - lastPress < kDoubleClickMs)
            {
                lit = !lit;
                redraw = true;
                pending = false;
            }
            else
            {
                pending = true;
                lastPress = now;
            }
        }
        if (redraw)
            present();
    }
    return 0;
}

// ------------------------------------------------------------------------------ measuring

XColour Of(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t bytes[3];
    c.GetBytes(bytes);
    return {bytes[0], bytes[1], bytes[2]};
}

bool Near(const XColour& a, const XColour& b)
{
    return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
}

// The row that changes most between two pictures of a window of the given width: a line there
// shows the change as soon as the window does.
int32_t MostChangedRow(const std::vector<XColour>& before, const std::vector<XColour>& after, int32_t width)
{
    int32_t best = -1;
    int32_t most = 0;
    const size_t w = static_cast<size_t>(std::max(0, width));
    for (size_t y = 0; w > 0 && (y + 1) * w <= std::min(before.size(), after.size()); ++y)
    {
        int32_t changed = 0;
        for (size_t x = 0; x < w; ++x)
            changed += before[y * w + x] != after[y * w + x] ? 1 : 0;
        if (changed > most)
        {
            most = changed;
            best = static_cast<int32_t>(y);
        }
    }
    return best;
}

struct Latencies
{
    std::vector<double> stepMs;    // Right / Left to the "Next" label
    std::vector<double> veilMs;    // the same steps to the rows' colours' first change
    std::vector<double> previewMs; // second click to the projection
    std::vector<double> startMs;   // Enter to the projection
};

// The moment an area of a window changes, from the X server's damage reports: this process
// sleeps until the server reports a drawing into the window, stamps the report as it arrives and
// only then reads the area back. Unlike polling, it takes no turns on the programs' processor
// while they answer, and both sides pay the same report's way to this process.
class DamageClock
{
public:
    // Closing the connection frees the damage too (its window may be gone by then).
    ~DamageClock()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }

    bool Open(const std::string& name, uint64_t window)
    {
        display_ = XOpenDisplay(name.c_str());
        int errorBase = 0;
        if (display_ == nullptr || !XDamageQueryExtension(display_, &eventBase_, &errorBase))
            return false;
        window_ = static_cast<::Window>(window);
        damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
        XSync(display_, False);
        return true;
    }

    // Forgets the reports so far: what comes after is the answer to the next input.
    void Drain()
    {
        XSync(display_, False);
        while (XPending(display_) > 0)
        {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // The milliseconds from start to the first report after which the area differs from shown
    // (which then holds the new pixels); -1 when none came within limitMs.
    double WaitForChange(ScreenWatch& watch, const XRect& area, std::vector<XColour>& shown,
                         BenchClock::time_point start, int32_t limitMs)
    {
        std::vector<XColour> now;
        while (MsSince(start) < limitMs)
        {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            if (XPending(display_) == 0 && poll(&fd, 1, 20) <= 0)
                continue;
            const double stamp = MsSince(start);
            const bool inside = TakeDamageReports(display_, eventBase_, area);
            if (inside && watch.Grab(area, now) && now != shown)
            {
                shown.swap(now);
                return stamp;
            }
        }
        return -1;
    }

private:
    Display* display_ = nullptr;
    ::Window window_ = 0;
    Damage damage_ = 0;
    int eventBase_ = 0;
};

// One side: where its input goes and where its answer shows.
struct Side
{
    Side(const char* sideName, XSession& xsession, uint64_t keys, uint64_t steps, uint64_t previews)
        : name(sideName), session(xsession), keyWindow(keys), stepWatch(xsession, steps),
          previewWatch(xsession, previews)
    {
    }

    const char* name;
    XSession& session;
    uint64_t keyWindow = 0;
    XRect keyWindowRect;   // where the pointer rests while keys are sent, root coordinates
    ScreenWatch stepWatch; // the window the step shows in
    std::unique_ptr<DamageClock> stepDamage; // times the steps when the server reports damage
    XRect stepArea;
    XRect veilArea; // where the rows' colours show a step (none: the step area tells)
    ScreenWatch previewWatch; // the window the preview and the start show in
    XRect previewArea;
    XRect startArea;
    int32_t clickX = 0; // the double click, root coordinates
    int32_t clickY = 0;
    std::function<bool()> stop; // after a start, untimed
    std::string failure;

    bool Fail(const std::string& why)
    {
        failure = std::string(name) + ": " + why;
        return false;
    }

    double Press(const char* key, ScreenWatch& watch, const XRect& area, int32_t limitMs)
    {
        std::vector<XColour> shown;
        if (!watch.Still(area) || !watch.Grab(area, shown))
            return -1;
        const BenchClock::time_point start = BenchClock::now();
        session.Key(key, true);
        const double ms = watch.WaitForChange(area, shown, start, limitMs);
        session.Key(key, false);
        return ms;
    }

    // A step timed twice from one press: to the label, then (from the same moment, with what the
    // colours showed before the press) to the colours' first change, which comes later.
    bool Step(const char* key, Latencies& into)
    {
        if (veilArea.width == 0)
        {
            const double ms = Press(key, stepWatch, stepArea, kAnswerLimitMs);
            into.stepMs.push_back(ms);
            into.veilMs.push_back(ms);
            return ms >= 0;
        }
        std::vector<XColour> label;
        std::vector<XColour> colours;
        if (!stepWatch.Still(stepArea) || !stepWatch.Still(veilArea) || !stepWatch.Grab(stepArea, label) ||
            !stepWatch.Grab(veilArea, colours))
            return false;
        if (stepDamage)
            stepDamage->Drain();
        const BenchClock::time_point start = BenchClock::now();
        session.Key(key, true);
        double ms = -1, veilMs = -1;
        if (stepDamage)
        {
            // The label and the colours from the same reports: the label's change comes first.
            ms = stepDamage->WaitForChange(stepWatch, stepArea, label, start, kAnswerLimitMs);
            veilMs = ms < 0 ? -1 : stepDamage->WaitForChange(stepWatch, veilArea, colours, start, kAnswerLimitMs);
        }
        else
        {
            ms = stepWatch.WaitForChange(stepArea, label, start, kAnswerLimitMs);
            veilMs = ms < 0 ? -1 : stepWatch.WaitForChange(veilArea, colours, start, kAnswerLimitMs);
        }
        session.Key(key, false);
        into.stepMs.push_back(ms);
        into.veilMs.push_back(veilMs);
        return ms >= 0 && veilMs >= 0;
    }

    bool Steps(Latencies& into)
    {
        session.MovePointer(keyWindowRect.x + keyWindowRect.width / 2,
                            keyWindowRect.y + keyWindowRect.height / 2);
        session.Focus(keyWindow);
        for (int32_t i = 0; i < kStepsPerRound; ++i)
        {
            if (!Step(i < kStepsPerRound / 2 ? "Right" : "Left", into))
                return Fail("a step did not show");
        }
        return true;
    }

    // A double click shows the preview, the next one hides it; each timed from its second click.
    bool Previews(Latencies& into)
    {
        session.MovePointer(clickX, clickY);
        for (int32_t i = 0; i < 2; ++i)
        {
            if (!previewWatch.Still(previewArea, 300, kAnswerLimitMs))
                return Fail("the projection did not come to rest");
            session.Click(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::vector<XColour> shown;
            previewWatch.Grab(previewArea, shown);
            const BenchClock::time_point start = BenchClock::now();
            session.Button(1, true);
            const double ms = previewWatch.WaitForChange(previewArea, shown, start, kAnswerLimitMs);
            session.Button(1, false);
            if (ms < 0)
                return Fail("a preview did not show");
            into.previewMs.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(kDoubleClickMs + 50));
        }
        return true;
    }

    bool Starts(Latencies& into)
    {
        for (int32_t i = 0; i < kStartsPerRound; ++i)
        {
            session.MovePointer(keyWindowRect.x + keyWindowRect.width / 2,
                                keyWindowRect.y + keyWindowRect.height / 2);
            session.Focus(keyWindow);
            const double ms = Press("Return", previewWatch, startArea, kAnswerLimitMs);
            if (ms < 0)
                return Fail("a start did not show");
            into.startMs.push_back(ms);
            if (stop && !stop())
                return Fail("playback did not stop");
        }
        return true;
    }
};

int Run(int32_t rounds, const char* self)
{
    int32_t processor = -1;
    const bool single = LimitChildrenToOneProcessor(processor);
    XvfbServer server({kPeerX + kPeerWidth + 50, kMonitorHeight, true});
    if (!server.IsRunning())
    {
        RestoreProcessors();
        std::fprintf(stderr, "no Xvfb: %s\n", server.Failure().c_str());
        return 1;
    }
    XSession session(server.Display());
    BenchProgram ours("cantilune-playinginput");
    if (!MakeDynamicsLibrary(ours))
    {
        RestoreProcessors();
        return 1;
    }
    const std::string monitors = "0,0,1920,1080;1920,0,1920,1080";
    ours.Start({CANTILUNE_HOOKED, "line-up"}, server.Display(), monitors,
               {"CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic)});
    const pid_t peer = StartWithEnvironment({self, "--peer"}, {"DISPLAY=" + server.Display()});
    RestoreProcessors();
    cpu_set_t polling;
    CPU_ZERO(&polling);
    const bool apart = single && sched_getaffinity(0, sizeof(polling), &polling) == 0 && !CPU_ISSET(processor, &polling);
    if (single)
        std::printf("The X server and both programs run on processor %d, the screen is read %s.\n", processor,
                    apart ? "from the others" : "from it too (no other to use)");
    else
        std::printf("The X server and both programs share all processors (one could not be set aside).\n");

    uint64_t operatorWindow = 0;
    uint64_t projectionWindow = 0;
    const bool found = FindProgramWindows(session, kMonitorWidth, operatorWindow, projectionWindow);
    const std::vector<uint64_t> peers = session.WaitForWindows("Peer", 1, 20000);
    XRect operatorRect;
    XRect projectionRect;
    XRect peerRect;
    const bool windows = found && !peers.empty() &&
                         session.Geometry(operatorWindow, operatorRect) &&
                         session.Geometry(projectionWindow, projectionRect) &&
                         session.Geometry(peers[0], peerRect);
    if (!windows || ours.WaitForLog("ClsPlayingView buttons: Clear | Start", 0, 60000) == std::string::npos)
    {
        std::fprintf(stderr, "the windows or the line-up did not come:\n%s\n", ours.Log().c_str());
        EndProgram(peer);
        return 1;
    }

    // Ours: columns through the rows of the line-up (in the panel beside the preview), the
    // pointer at rest over the preview while the keys go to the operator window: one in the
    // middle of the rows for their colours, one through the "Next" label (drawn at the same place
    // in every row, at their right).
    Side oursSide("ours", session, operatorWindow, operatorWindow, projectionWindow);
    oursSide.keyWindowRect = {operatorRect.x + kPanel + 100, operatorRect.y + 100, 400, 300};
    oursSide.veilArea = {kPanel / 2, 40, 1, operatorRect.height - 160};
    std::vector<XColour> column;
    const XColour next = Of(ClsAnimatedColour(ColourAccent.hue, 0.1f, 0.4f));
    int32_t nextTop = -1;
    oursSide.stepWatch.Still(oursSide.veilArea, 300);
    oursSide.stepWatch.Grab(oursSide.veilArea, column);
    for (size_t y = 0; y < column.size() && nextTop < 0; ++y)
        if (Near(column[y], next))
            nextTop = static_cast<int32_t>(y) + oursSide.veilArea.y;
    // The label's column: the one in the right part of the "Next" row with the most pixels of
    // the label's light grey (a stroke of a letter).
    const XRect labelSearch{kPanel - 150, std::max(0, nextTop), 150, 40};
    std::vector<XColour> rowPixels;
    int32_t labelX = -1;
    int32_t labelPixels = 0;
    if (nextTop >= 0 && oursSide.stepWatch.Grab(labelSearch, rowPixels))
    {
        const XColour labelGrey{192, 192, 192};
        for (int32_t x = 0; x < labelSearch.width; ++x)
        {
            int32_t count = 0;
            for (int32_t y = 0; y < labelSearch.height; ++y)
            {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(labelSearch.width) + static_cast<size_t>(x);
                count += at < rowPixels.size() && Near(rowPixels[at], labelGrey) ? 1 : 0;
            }
            if (count > labelPixels)
            {
                labelPixels = count;
                labelX = labelSearch.x + x;
            }
        }
    }
    if (nextTop < 0 || labelPixels < 5)
    {
        std::fprintf(stderr, "no row shows \"Next\" (row top %d, label pixels %d)\n", nextTop, labelPixels);
        EndProgram(peer);
        return 1;
    }
    oursSide.stepArea = {labelX, 40, 1, operatorRect.height - 160};
    std::printf("The \"Next\" label is timed through x = %d, the rows' colours through x = %d.\n", labelX,
                oursSide.veilArea.x);
    oursSide.clickX = operatorRect.x + kPanel / 2;
    oursSide.clickY = operatorRect.y + nextTop + 20;
    const XRect wholeProjection{0, 0, projectionRect.width, projectionRect.height};
    // Where the projection changes: a line through the most changed row of a first (untimed)
    // preview and a first start.
    std::vector<XColour> before;
    std::vector<XColour> after;
    // A double click (two clicks 60 ms apart), then the projection's answer: a change, and the
    // projection at rest after it. A loaded machine may answer late, so the change is waited
    // for before the rest: at rest too early, the picture would be the one before.
    auto answered = [&](std::vector<XColour>& pixels)
    {
        std::vector<XColour> shown = pixels;
        const BenchClock::time_point start = BenchClock::now();
        return oursSide.previewWatch.WaitForChange(wholeProjection, shown, start, kAnswerLimitMs) >= 0 &&
               oursSide.previewWatch.Still(wholeProjection, 300, kAnswerLimitMs) &&
               oursSide.previewWatch.Grab(wholeProjection, pixels);
    };
    auto doubleClick = [&]
    {
        session.Click(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        session.Click(1);
    };
    oursSide.previewWatch.Still(wholeProjection, 300, kAnswerLimitMs);
    oursSide.previewWatch.Grab(wholeProjection, before);
    session.MovePointer(oursSide.clickX, oursSide.clickY);
    after = before;
    doubleClick();
    const bool previewShown = answered(after);
    const int32_t previewRow = previewShown ? MostChangedRow(before, after, projectionRect.width) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kDoubleClickMs + 50));
    before = after;
    doubleClick();
    const bool previewHidden = answered(before);
    size_t seen = ours.Log().size();
    // Stops what a start began: Escape until the buttons offer "Start" again, then the
    // projection at rest. The song may also stop by itself between two presses (its End played
    // out while it faded): the buttons are looked for from the start on, not only after a press.
    oursSide.stop = [&]
    {
        const char* idle = "ClsPlayingView buttons: Clear | Start";
        const size_t started = seen;
        size_t pressedAt = seen;
        for (int32_t press = 0; press < 10; ++press)
        {
            size_t stopped = ours.WaitForLog(idle, started, 0);
            if (stopped == std::string::npos)
            {
                session.Key("Escape", true);
                session.Key("Escape", false);
                const size_t pressed = ours.WaitForLog("ClsPlayingView::OnFadeButton()", pressedAt, 10000);
                if (pressed == std::string::npos)
                    return false;
                pressedAt = pressed + 1;
                stopped = ours.WaitForLog(idle, started, 1500);
            }
            if (stopped != std::string::npos)
            {
                seen = stopped + 1;
                return oursSide.previewWatch.Still(oursSide.startArea, 300);
            }
        }
        return false;
    };
    session.MovePointer(oursSide.keyWindowRect.x + 200, oursSide.keyWindowRect.y + 150);
    session.Focus(operatorWindow);
    // The logo's corner, until the start has faded it out.
    constexpr int32_t kLogoSize = ClsExternalView::kLogoSize;
    constexpr int32_t kLogoInset = ClsExternalView::kLogoInset;
    const int32_t logoTop = projectionRect.height - kLogoSize - kLogoInset;
    const XRect logo{kLogoInset, std::max(0, logoTop), kLogoSize, kLogoSize};
    std::vector<XColour> logoShown;
    oursSide.previewWatch.Grab(logo, logoShown);
    const BenchClock::time_point pressed = BenchClock::now();
    session.Key("Return", true);
    session.Key("Return", false);
    const bool logoFaded = oursSide.previewWatch.WaitForChange(logo, logoShown, pressed, kAnswerLimitMs) >= 0 &&
                           oursSide.previewWatch.Still(logo, 300, kAnswerLimitMs);
    oursSide.previewWatch.Grab(wholeProjection, after);
    // The start: a line through the logo (in the page's bottom-left corner; the page fills the
    // window at the zoom of 1), where it changed most. Elsewhere the page changes later: the
    // song's first words come with its first section.
    int32_t startRow = -1;
    int32_t mostChanged = 0;
    for (int32_t y = std::max(0, logoTop); y < logoTop + kLogoSize && y < projectionRect.height; ++y)
    {
        int32_t changed = 0;
        for (int32_t x = kLogoInset; x < kLogoInset + kLogoSize; ++x)
        {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(projectionRect.width) + static_cast<size_t>(x);
            changed += at < before.size() && at < after.size() && before[at] != after[at] ? 1 : 0;
        }
        if (changed > mostChanged)
        {
            mostChanged = changed;
            startRow = y;
        }
    }
    oursSide.startArea = {kLogoInset, std::max(0, startRow), kLogoSize, 1};
    if (!previewShown || !previewHidden || !logoFaded || previewRow < 0 || startRow < 0 || !oursSide.stop())
    {
        std::fprintf(stderr,
                     "the projection did not change as asked (preview %s, hidden %s, logo %s; preview row %d, "
                     "start row %d):\n%s\n",
                     previewShown ? "shown" : "not shown", previewHidden ? "yes" : "no",
                     logoFaded ? "faded" : "not faded", previewRow, startRow, ours.Log().c_str());
        EndProgram(peer);
        return 1;
    }
    oursSide.previewArea = {0, previewRow, projectionRect.width, 1};

    // The peer: one line through its rectangle for everything.
    Side peerSide("peer", session, peers[0], peers[0], peers[0]);
    peerSide.keyWindowRect = peerRect;
    peerSide.stepArea = peerSide.previewArea = peerSide.startArea = {50, 150, 300, 1};
    peerSide.clickX = peerRect.x + 200;
    peerSide.clickY = peerRect.y + 150;

    // One untimed round of steps each first (caches, first frames).
    Latencies warm;
    // Steps are timed from the server's damage reports when it has the extension, else polled.
    bool damageClocks = true;
    for (Side* side : {&oursSide, &peerSide})
    {
        auto clock = std::make_unique<DamageClock>();
        if (clock->Open(server.Display(), side->stepWatch.Window()))
            side->stepDamage = std::move(clock);
        else
            damageClocks = false;
    }
    if (!damageClocks)
    {
        oursSide.stepDamage.reset();
        peerSide.stepDamage.reset();
    }
    std::printf("Right/Left are timed %s.\n", damageClocks ? "from the X server's damage reports" : "by polling the screen");
    bool ok = oursSide.Steps(warm) && peerSide.Steps(warm);
    Latencies oursTimes;
    Latencies peerTimes;
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        ok = oursSide.Steps(oursTimes) && peerSide.Steps(peerTimes) && oursSide.Previews(oursTimes) &&
             peerSide.Previews(peerTimes) && oursSide.Starts(oursTimes) && peerSide.Starts(peerTimes);
    }
    EndProgram(peer);
    if (!ok)
    {
        const std::string log = ours.Log();
        std::fprintf(stderr, "%s%s\nthe program's log ends:\n%s\n", oursSide.failure.c_str(),
                     peerSide.failure.c_str(),
                     log.substr(log.size() > 12000 ? log.size() - 12000 : 0).c_str());
        return 1;
    }

    std::printf("Playing screen, input to screen under Xvfb, %d interleaved rounds:\n", rounds);
    PrintLatencies("Right/Left, \"Next\" moves", oursTimes.stepMs, peerTimes.stepMs);
    PrintLatencies("Right/Left, rows' colours", oursTimes.veilMs, peerTimes.veilMs);
    PrintLatencies("double click, preview", oursTimes.previewMs, peerTimes.previewMs);
    PrintLatencies("Enter, projection's logo", oursTimes.startMs, peerTimes.startMs);
    // Into the table at the end of bench/run.sh: the operator window against one 60 Hz frame and
    // the peer, the projection against its 100 ms fade's first frame at the 95th percentile. The
    // peer's projection figures, printed above, are a rectangle recoloured on the same input: ours
    // goes through the player's tick to the lyric or the logo, which the peer has no part of, so
    // they are not set against each other.
    ReportMilliseconds("Playing: Right/Left to \"Next\" (median)", MedianOf(oursTimes.stepMs), 16.7);
    ReportComparison("Playing: Right/Left to \"Next\" vs SDL + cairo", MedianOf(oursTimes.stepMs),
                     "SDL + cairo", MedianOf(peerTimes.stepMs), 1.5);
    ReportMilliseconds("Playing: double click to projection (p95)", PercentileOf(oursTimes.previewMs, 0.95),
                       116.7);
    ReportMilliseconds("Playing: Enter to projection (p95)", PercentileOf(oursTimes.startMs, 0.95), 116.7);
    return BenchExitStatus();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer();
    int32_t rounds = BenchRounds(5);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    return Run(rounds, argv[0]);
}
