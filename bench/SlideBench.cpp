// The slide between the operator window's two panes: an XTest click on "Songs" (and back on
// "Playing") timed to the first changed pixel of the button it fades, and the gaps between the
// frames of the 400 ms slide. A frame is a presentation into the panes' part of the window, as the
// X server reports it (XDamage): the button's pixels alone miss frames, since the pane that
// slides in lies on top of the button that fades and, in a 700-wide window, hides it for most of
// the slide back to "Playing" while showing an area of one colour there. Two layouts: the operator window 700
// x 1080, where the stack fills it, and full screen 1920 x 1080 (F11), where the stack is the 400-pixel panel
// beside the preview. Ours is the built program. Beside it on the same Xvfb, in the same run, a minimal SDL
// program (this program started with --peer) draws the same panes and buttons with cairo and
// slides them over the same 400 ms with the same easing, presenting each frame with
// SDL_UpdateWindowSurface. Both are paced alike: ours draws the next frame of an animation as
// soon as it can for the first 16 ms after the click (at most one a millisecond), then a display
// refresh (60 Hz) after the last was due, in either case once the X server has taken the last;
// and so does the peer (whose present waits for the server). Rounds alternate (ours, peer, ours,
// peer ...).
// Gaps are counted over the first 350 ms of each slide, from its first frame.
// After the interleaved rounds, as many slides again in which both sides slide at the same
// moments (ours clicked, then the peer at once): a pause that the machine or the X server makes
// stops both, so for our largest gap of each such slide the peer's longest pause inside it is
// told apart from the rest of it, the part that the peer did not share (and the same of the
// peer's largest gaps, where ours showed frames).
// The largest gap's target is two refreshes (33 ms). With frames a refresh apart, a single frame
// that the machine runs more than a refresh late breaks it, and on a loaded machine that befalls
// the peer as much as ours: the worst slide's gap is reported beside the peer's worst from the
// same rounds ("missed, peer too" where the peer missed it too, still a miss), and as a ratio of
// the medians of each slide's largest gap, which tells whether ours pauses more than the peer
// does. Of the slides at the same moments, the part of our largest gap that the peer did not
// share is held to one refresh: a gap of two refreshes while the peer drew every refresh.
//
//   bench_SlideBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"
#include "support/ScreenBench.h"

#include "ui/draw/AnimatedColour.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kSlideMs = 400;
constexpr int32_t kGapWindowMs = 350;
constexpr int32_t kSlidesPerRound = 3; // each there and back
// How long a slide may take to show and end. Only a machine that runs neither program for
// seconds comes near it (at a load average of 27 on 8 processors a slide came after 3 s): the
// watch ends as soon as the slide has, so a generous limit costs nothing.
constexpr int32_t kSlideLimitMs = 10000;
// Without a frame for this long after a slide's time, a side's slide has ended.
constexpr int32_t kEndedAfterMs = 150;
constexpr int32_t kButtonWidth = 87;
constexpr int32_t kButtonHeight = 32;
constexpr int32_t kPanel = 400; // the panel's width beside the preview

struct Rgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

Rgb Of(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t bytes[3];
    c.GetBytes(bytes);
    return {bytes[0], bytes[1], bytes[2]};
}

// ------------------------------------------------------------------------------- the peer

// The slide's easing: slow at both ends, exponential in between.
double Ease(double w)
{
    const double p = 1.2;
    const double k = std::pow(p, -10.0);
    if (w < 0.5)
        return 0.5 * std::pow(p, 10.0 * (2.0 * w - 1.0)) + (w - 0.5) * k;
    return 0.5 * (2.0 - std::pow(p, -10.0 * (2.0 * w - 1.0))) + (w - 0.5) * k;
}

struct PeerScene
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t stackWidth = 0; // the panes' width
    Rgb dark;
    Rgb accent;
    double progress = 1.0;  // of the current slide
    bool rightShown = true; // the playing pane

    double Eased() const { return Ease(std::clamp(progress, 0.0, 1.0)); }

    void Fill(cairo_t* cr, double x, double y, double w, double h, const Rgb& c, double alpha) const
    {
        cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    }

    void Button(cairo_t* cr, double x, const Rgb& c, double alpha, const char* text) const
    {
        if (alpha <= 0)
            return;
        Fill(cr, x, 4, kButtonWidth, kButtonHeight, c, alpha);
        cairo_set_source_rgba(cr, 1, 1, 1, alpha);
        cairo_move_to(cr, x + 22, 26);
        cairo_show_text(cr, text);
    }

    void Draw(cairo_t* cr) const
    {
        const double e = Eased();
        // Where each pane and button stands: towards the right pane when it is shown.
        const double towardsRight = rightShown ? e : 1.0 - e;
        const double leftX = -(stackWidth / 2) * towardsRight;
        const double rightX = stackWidth * (1.0 - towardsRight);
        Fill(cr, 0, 0, width, height, dark, 1.0); // the preview beside the panel
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, stackWidth, height);
        cairo_clip(cr);
        Fill(cr, leftX, 0, stackWidth, height, dark, 1.0);
        Fill(cr, rightX, 0, stackWidth, height, dark, 1.0);
        Button(cr, 4, accent, towardsRight, "Songs");
        Button(cr, stackWidth - 91, Rgb{0, 0, 0}, 1.0 - towardsRight, "Playing");
        cairo_restore(cr);
    }

    bool InSongs(int32_t x, int32_t y) const { return x >= 4 && x < 4 + kButtonWidth && y >= 4 && y < 36; }
    bool InPlaying(int32_t x, int32_t y) const
    {
        return x >= stackWidth - 91 && x < stackWidth - 4 && y >= 4 && y < 36;
    }
};

// --peer x y width height
int RunPeer(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    PeerScene scene;
    const int32_t x = std::atoi(argv[2]);
    const int32_t y = std::atoi(argv[3]);
    scene.width = std::atoi(argv[4]);
    scene.height = std::atoi(argv[5]);
    scene.stackWidth = scene.width > 700 ? kPanel : scene.width;
    scene.dark = Of(ClsAnimatedColour(210.0f, 0.1f, 0.1f));
    scene.accent = Of(ClsAnimatedColour(210.0f, 0.7f, 1.0f));
    PeerWindow window;
    if (!window.Open(x, y, scene.width, scene.height))
        return 1;
    auto present = [&] { window.Present([&](cairo_t* cr) { scene.Draw(cr); }); };
    present();
    using Clock = std::chrono::steady_clock;
    Clock::time_point slideStart;
    bool sliding = false;
    bool quit = false;
    // The next frame a refresh after the last was due, once the last has been presented: our
    // render thread's pace while something animates. A frame drawn late is followed that much
    // sooner; one more than half a refresh late counts the refresh from itself. For the first
    // 16 ms of a slide, the next millisecond at the soonest instead.
    const auto refresh = std::chrono::microseconds(16667);
    Clock::time_point nextFrame = Clock::now();
    while (!quit)
    {
        SDL_Event event;
        const bool got = sliding ? SDL_PollEvent(&event) != 0 : SDL_WaitEvent(&event) != 0;
        if (got)
        {
            if (event.type == SDL_QUIT)
                quit = true;
            else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
                present();
            else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
            {
                const bool toLeft = scene.rightShown && scene.InSongs(event.button.x, event.button.y);
                const bool toRight = !scene.rightShown && scene.InPlaying(event.button.x, event.button.y);
                if (toLeft || toRight)
                {
                    scene.rightShown = toRight;
                    scene.progress = 0;
                    sliding = true;
                    slideStart = Clock::now();
                    nextFrame = slideStart;
                }
            }
            continue; // every waiting event first
        }
        if (!sliding)
            continue;
        const Clock::time_point now = Clock::now();
        if (now < nextFrame)
        {
            std::this_thread::sleep_until(nextFrame);
            continue;
        }
        scene.progress = std::chrono::duration<double, std::milli>(now - slideStart).count() / kSlideMs;
        present();
        sliding = scene.progress < 1.0;
        if (now - slideStart < std::chrono::milliseconds(16))
            nextFrame = std::chrono::time_point_cast<std::chrono::milliseconds>(now) + std::chrono::milliseconds(1);
        else
            nextFrame = now >= nextFrame + refresh / 2 ? now + refresh : nextFrame + refresh;
    }
    return 0;
}

// ------------------------------------------------------------------------------ measuring

using Clock = BenchClock;

struct Slides
{
    std::vector<double> latencyMs;  // click to the first changed pixel
    std::vector<double> intervalMs; // every gap between frames inside the gap window
    std::vector<double> largestMs;  // the largest such gap of each slide
    std::vector<double> frames;     // frames seen in the gap window
};

// The presentations into an area of a window, as its X server reports the damage they do, each
// stamped as it is read.
class FrameWatch
{
public:
    FrameWatch() = default;
    // Closing the connection frees its damage object; the window may have gone before it.
    ~FrameWatch()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    bool Open(const std::string& displayName, uint64_t window, const XRect& area)
    {
        display_ = XOpenDisplay(displayName.c_str());
        int errorBase = 0;
        if (display_ == nullptr || !XDamageQueryExtension(display_, &eventBase_, &errorBase))
            return false;
        area_ = area;
        XDamageCreate(display_, static_cast<Window>(window), XDamageReportRawRectangles);
        XSync(display_, False);
        return true;
    }
    // Forgets the reports so far.
    void Drain()
    {
        XSync(display_, False);
        TakeDamageReports(display_, eventBase_, area_);
    }
    // Whether a report inside the area has come since the last call.
    bool Presented() { return TakeDamageReports(display_, eventBase_, area_); }

private:
    Display* display_ = nullptr;
    int eventBase_ = 0;
    XRect area_;
};

// The largest gap between the frames of a slide inside the gap window, and where it lies.
struct Gap
{
    double ms = 0;
    double from = 0;
    double to = 0;
};

Gap LargestGap(const std::vector<double>& presented)
{
    Gap largest;
    for (size_t i = 1; i < presented.size() && presented[i] - presented.front() <= kGapWindowMs; ++i)
    {
        if (presented[i] - presented[i - 1] > largest.ms)
            largest = {presented[i] - presented[i - 1], presented[i - 1], presented[i]};
    }
    return largest;
}

// The longest time inside [from, to] in which none of the frames came.
double LongestWithout(const std::vector<double>& presented, double from, double to)
{
    double last = from;
    double longest = 0;
    for (double at : presented)
    {
        if (at <= from)
            continue;
        if (at >= to)
            break;
        longest = std::max(longest, at - last);
        last = at;
    }
    return std::max(longest, to - last);
}

// One side on the shared X server: a window, where its two buttons are, and the slides timed.
class Side
{
public:
    Side(const char* sideName, XSession& xsession, uint64_t sideWindow, int32_t stackWidth, int32_t height)
        : name(sideName), session(xsession), window(sideWindow), watch(xsession, sideWindow),
          songs{4, 4, kButtonWidth, kButtonHeight}, playing{stackWidth - 91, 4, kButtonWidth, kButtonHeight},
          panes{0, 0, stackWidth, height}
    {
    }

    bool Open(const std::string& displayName) { return frameWatch.Open(displayName, window, panes); }

    // The button's centre on the screen; false when the window is gone.
    bool Centre(const XRect& button, int32_t& x, int32_t& y)
    {
        XRect rect;
        if (!session.Geometry(window, rect))
            return false;
        x = rect.x + button.x + button.width / 2;
        y = rect.y + button.y + button.height / 2;
        return true;
    }

    // Clicks the button and times what the area it fades shows until the slide has ended.
    bool Slide(const XRect& button, Slides& into)
    {
        XRect rect;
        if (!session.Geometry(window, rect))
            return false;
        session.MovePointer(rect.x + button.x + button.width / 2, rect.y + button.y + button.height / 2);
        if (!watch.Still(button))
            return false;
        std::vector<XColour> shown;
        watch.Grab(button, shown);
        frameWatch.Drain();
        const Clock::time_point start = Clock::now();
        session.Button(1, true);
        session.Button(1, false);
        std::vector<double> changes;
        std::vector<double> presented;
        Clock::time_point lastChange = start;
        while (MsSince(start) < kSlideLimitMs)
        {
            // The parts of one frame reach the server within a fraction of a millisecond, and
            // neither side presents more than one frame a millisecond.
            if (frameWatch.Presented() && (presented.empty() || MsSince(start) - presented.back() > 0.6))
                presented.push_back(MsSince(start));
            std::vector<XColour> now;
            if (!watch.Grab(button, now))
                return false;
            if (now != shown)
            {
                changes.push_back(MsSince(start));
                lastChange = Clock::now();
                shown.swap(now);
            }
            else if (!changes.empty() && changes.back() >= kSlideMs && MsSince(lastChange) >= kEndedAfterMs)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (changes.empty() || presented.empty())
        {
            failure = std::string(name) + ": the slide did not show";
            return false;
        }
        into.latencyMs.push_back(changes.front());
        int32_t frames = 1;
        for (size_t i = 1; i < presented.size() && presented[i] - presented.front() <= kGapWindowMs; ++i)
        {
            into.intervalMs.push_back(presented[i] - presented[i - 1]);
            ++frames;
        }
        into.largestMs.push_back(LargestGap(presented).ms);
        into.frames.push_back(frames);
        return true;
    }

    bool Round(Slides& into)
    {
        for (int32_t i = 0; i < kSlidesPerRound; ++i)
        {
            if (!Slide(songs, into) || !Slide(playing, into))
                return false;
        }
        return true;
    }

    const char* name;
    XSession& session;
    uint64_t window;
    ScreenWatch watch;
    XRect songs;
    XRect playing;
    XRect panes; // the stack's part of the window, where the slide draws
    FrameWatch frameWatch;
    std::string failure;
};

// Slides in which both sides slide at the same moments, and where ours paused: our largest gap
// of each, and the longest time inside it in which the peer showed no frame either (a machine
// too busy to run either program, or an X server too busy to take their frames, stops both).
struct SharedSlides
{
    std::vector<double> oursLargestMs;
    std::vector<double> peerLargestMs;
    std::vector<double> peerStillMs; // inside our largest gap
    std::vector<double> oursStillMs; // inside the peer's largest gap
};

// Clicks ours, then at once the peer, and records the frames of both until both have ended.
bool SlideTogether(Side& ours, Side& peer, bool toSongs, SharedSlides& into)
{
    const XRect& oursButton = toSongs ? ours.songs : ours.playing;
    const XRect& peerButton = toSongs ? peer.songs : peer.playing;
    int32_t ox = 0, oy = 0, px = 0, py = 0;
    if (!ours.Centre(oursButton, ox, oy) || !peer.Centre(peerButton, px, py) || !ours.watch.Still(oursButton) ||
        !peer.watch.Still(peerButton))
        return false;
    ours.frameWatch.Drain();
    peer.frameWatch.Drain();
    XSession& session = ours.session;
    const Clock::time_point start = Clock::now();
    session.MovePointer(ox, oy);
    session.Button(1, true);
    session.Button(1, false);
    session.MovePointer(px, py);
    session.Button(1, true);
    session.Button(1, false);
    std::vector<double> oursFrames;
    std::vector<double> peerFrames;
    // Each slide lasts 400 ms from when its click is handled, which on a busy machine may come
    // late; the gap window is what follows its first frame. Both are watched until each has shown
    // its slide and ended it.
    auto ended = [](const std::vector<double>& frames, double now)
    { return !frames.empty() && now - frames.front() >= kSlideMs && now - frames.back() >= kEndedAfterMs; };
    for (;;)
    {
        const double now = MsSince(start);
        if (now >= kSlideLimitMs || (ended(oursFrames, now) && ended(peerFrames, now)))
            break;
        if (ours.frameWatch.Presented() && (oursFrames.empty() || now - oursFrames.back() > 0.6))
            oursFrames.push_back(now);
        if (peer.frameWatch.Presented() && (peerFrames.empty() || now - peerFrames.back() > 0.6))
            peerFrames.push_back(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (oursFrames.empty() || peerFrames.empty() || !ours.watch.Still(oursButton) || !peer.watch.Still(peerButton))
        return false;
    const Gap oursGap = LargestGap(oursFrames);
    into.oursLargestMs.push_back(oursGap.ms);
    const Gap peerGap = LargestGap(peerFrames);
    into.peerLargestMs.push_back(peerGap.ms);
    into.peerStillMs.push_back(oursGap.ms > 0 ? LongestWithout(peerFrames, oursGap.from, oursGap.to) : 0);
    into.oursStillMs.push_back(peerGap.ms > 0 ? LongestWithout(oursFrames, peerGap.from, peerGap.to) : 0);
    return true;
}

struct Layout
{
    const char* title;
    int32_t monitorWidth;
    int32_t monitorHeight;
    bool fullScreen;
    int32_t width;
    int32_t height;
};

// Both sides in one Xvfb: ours on its two monitors, the peer's window to their right.
bool RunLayout(const Layout& layout, int32_t rounds, const char* self)
{
    const int32_t peerX = 2 * layout.monitorWidth;
    const int32_t peerY = layout.fullScreen ? 0 : 100;
    XvfbServer server({peerX + layout.width, std::max(layout.monitorHeight, peerY + layout.height), true});
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "no Xvfb: %s\n", server.Failure().c_str());
        return false;
    }
    XSession session(server.Display());
    const std::string monitors = "0,0," + std::to_string(layout.monitorWidth) + "," +
                                 std::to_string(layout.monitorHeight) + ";" + std::to_string(layout.monitorWidth) +
                                 ",0," + std::to_string(layout.monitorWidth) + "," +
                                 std::to_string(layout.monitorHeight);
    BenchProgram ours("cantilune-slidebench");
    ours.Start({CANTILUNE_PROGRAM}, server.Display(), monitors);
    pid_t peer = StartWithEnvironment({self, "--peer", std::to_string(peerX), std::to_string(peerY),
                                       std::to_string(layout.width), std::to_string(layout.height)},
                                      {"DISPLAY=" + server.Display()});
    bool ok = ours.Pid() > 0 && peer > 0;
    uint64_t operatorWindow = 0;
    for (uint64_t window : ok ? session.WaitForWindows("Cantilune", 2, 60000) : std::vector<uint64_t>())
    {
        XRect rect;
        if (session.Geometry(window, rect) && rect.x < layout.monitorWidth)
            operatorWindow = window;
    }
    std::vector<uint64_t> peers = ok ? session.WaitForWindows("Peer", 1, 20000) : std::vector<uint64_t>();
    ok = ok && operatorWindow != 0 && !peers.empty();
    if (ok && layout.fullScreen)
    {
        XRect rect;
        session.Geometry(operatorWindow, rect);
        session.MovePointer(rect.x + 200, rect.y + 600);
        RunOnDisplay(server.Display(), {"xdotool", "key", "F11"});
        const Clock::time_point start = Clock::now();
        while (MsSince(start) < 20000 && !(session.Geometry(operatorWindow, rect) && rect.width == layout.width &&
                                         rect.height == layout.height))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XRect rect;
    ok = ok && session.Geometry(operatorWindow, rect) && rect.width == layout.width && rect.height == layout.height;
    if (!ok)
        std::fprintf(stderr, "%s: the windows did not come as wanted (%d x %d)\n", layout.title, rect.width,
                     rect.height);
    const int32_t stackWidth = layout.width > 700 ? kPanel : layout.width;
    Side oursSide("ours", session, operatorWindow, stackWidth, layout.height);
    Side peerSide("peer", session, ok ? peers[0] : 0, stackWidth, layout.height);
    if (ok && !(oursSide.Open(server.Display()) && peerSide.Open(server.Display())))
    {
        std::fprintf(stderr, "%s: no damage reports from the X server\n", layout.title);
        ok = false;
    }
    Slides oursSlides;
    Slides peerSlides;
    // One untimed slide there and back each first (first frames, caches).
    if (ok)
    {
        Slides warm;
        ok = oursSide.Slide(oursSide.songs, warm) && oursSide.Slide(oursSide.playing, warm) &&
             peerSide.Slide(peerSide.songs, warm) && peerSide.Slide(peerSide.playing, warm);
    }
    for (int32_t round = 0; ok && round < rounds; ++round)
        ok = oursSide.Round(oursSlides) && peerSide.Round(peerSlides);
    if (!ok)
        std::fprintf(stderr, "%s: %s%s\n", layout.title, oursSide.failure.c_str(), peerSide.failure.c_str());
    SharedSlides shared;
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        for (int32_t i = 0; ok && i < kSlidesPerRound; ++i)
            ok = SlideTogether(oursSide, peerSide, true, shared) && SlideTogether(oursSide, peerSide, false, shared);
        if (!ok)
            std::fprintf(stderr, "%s: the slides at the same moments did not show\n", layout.title);
    }
    ours.Stop();
    EndProgram(peer, 30000);
    if (!ok)
        return false;

    const std::string title = std::string("Slide, ") + layout.title;
    std::printf("%s, %d interleaved rounds of %d slides each way:\n", title.c_str(), rounds, kSlidesPerRound);
    std::printf("  click to first pixel   ours %7.2f ms | peer %7.2f ms | ratio %.2f\n", MedianOf(oursSlides.latencyMs),
                MedianOf(peerSlides.latencyMs), MedianOf(oursSlides.latencyMs) / MedianOf(peerSlides.latencyMs));
    std::printf("  frame interval         ours %7.2f ms | peer %7.2f ms | ratio %.2f\n",
                MedianOf(oursSlides.intervalMs),
                MedianOf(peerSlides.intervalMs), MedianOf(oursSlides.intervalMs) / MedianOf(peerSlides.intervalMs));
    std::printf("  frames in %d ms        ours %7.1f    | peer %7.1f\n", kGapWindowMs, MedianOf(oursSlides.frames),
                MedianOf(peerSlides.frames));
    const double oursWorst = *std::max_element(oursSlides.largestMs.begin(), oursSlides.largestMs.end());
    const double peerWorst = *std::max_element(peerSlides.largestMs.begin(), peerSlides.largestMs.end());
    std::printf("  largest gap per slide  ours median %7.2f ms, worst %7.2f ms | peer median %7.2f ms, worst %7.2f ms\n",
                MedianOf(oursSlides.largestMs), oursWorst, MedianOf(peerSlides.largestMs), peerWorst);
    // Where ours paused while the peer slid at the same moments: what of each of our largest
    // gaps lies outside the peer's longest pause inside it.
    double oursAlone = 0;
    double peerAlone = 0; // the same of the peer's gaps, where ours showed frames
    double worstShared = 0;
    double peerStillThen = 0;
    for (size_t i = 0; i < shared.oursLargestMs.size(); ++i)
    {
        oursAlone = std::max(oursAlone, shared.oursLargestMs[i] - shared.peerStillMs[i]);
        peerAlone = std::max(peerAlone, shared.peerLargestMs[i] - shared.oursStillMs[i]);
        if (shared.oursLargestMs[i] > worstShared)
        {
            worstShared = shared.oursLargestMs[i];
            peerStillThen = shared.peerStillMs[i];
        }
    }
    std::printf("  sliding at the same moments (%zu slides each): largest gap per slide ours median %7.2f ms, worst "
                "%7.2f ms | peer median %7.2f ms, worst %7.2f ms\n",
                shared.oursLargestMs.size(), MedianOf(shared.oursLargestMs), worstShared,
                MedianOf(shared.peerLargestMs),
                *std::max_element(shared.peerLargestMs.begin(), shared.peerLargestMs.end()));
    std::printf(
        "  our worst gap there %7.2f ms, in which the peer showed no frame for %7.2f ms; the most of any of "
        "our gaps in which the peer showed frames %7.2f ms, of the peer's gaps in which ours showed frames "
        "%7.2f ms\n",
        worstShared, peerStillThen, oursAlone, peerAlone);
    ReportComparison(title + ": click to first pixel", MedianOf(oursSlides.latencyMs), "SDL + cairo",
                     MedianOf(peerSlides.latencyMs), 1.5);
    ReportComparison(title + ": frame interval", MedianOf(oursSlides.intervalMs), "SDL + cairo",
                     MedianOf(peerSlides.intervalMs), 1.5);
    // The largest gap against two refreshes (33 ms), beside the peer's from the same interleaved
    // rounds. Both sides draw a frame a refresh after the last was due, so one frame that the
    // machine runs late (its thread not scheduled, the X server not taking frames) makes a gap
    // over 33 ms whichever program it is: on a loaded machine the verdict then reads "missed,
    // peer too". The ratio of the medians of each slide's largest gap, and the slides at the same
    // moments below, tell what of the gaps is ours.
    ReportMillisecondsBeside(title + ": largest frame gap (worst slide)", oursWorst, "SDL + cairo", peerWorst,
                             33);
    ReportComparison(title + ": largest frame gap per slide (median)", MedianOf(oursSlides.largestMs),
                     "SDL + cairo", MedianOf(peerSlides.largestMs), 1.5);
    ReportMillisecondsBeside(title + ": largest frame gap sliding at the same moments (worst slide)",
                             worstShared, "SDL + cairo",
                             *std::max_element(shared.peerLargestMs.begin(), shared.peerLargestMs.end()), 33);
    // Nothing at all where the peer showed no frame throughout each of our largest gaps. (The
    // same of the peer's gaps, printed above, tells whether the machine stops one program at a
    // time.)
    ReportMilliseconds(title + ": largest frame gap the peer did not share (worst slide)", oursAlone, 16.7,
                       true);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer(argc, argv);
    int32_t rounds = BenchRounds(5);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    const Layout layouts[] = {
        {"operator window 700 x 1080", 900, 1280, false, 700, 1080},
        {"full screen 1920 x 1080", 1920, 1080, true, 1920, 1080},
    };
    bool ok = true;
    for (const Layout& layout : layouts)
        ok = RunLayout(layout, rounds, argv[0]) && ok;
    return ok ? BenchExitStatus() : 1;
}
