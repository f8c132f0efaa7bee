// Input-to-screen latency of a 1920 x 1080 operator window under a private Xvfb: XTest presses on
// a button that changes colour when pressed, then wheel turns over a list, each timed from the
// XTest call to the changed pixel read back with XGetImage. A wheel turn is timed to the first
// change of the list's pixels, so a list that glides and one that jumps are timed alike. Turns
// are timed twice: each from a list at rest on both sides (the comparison), and each sent as
// soon as the list shows its target, while ours still finishes its glide below a pixel (shown
// for what it costs, not compared: the peer has no glide to finish). Ours is the display probe of the
// tests showing its input scene (tests/support/probes/InputScene.h): SDL's events, the view
// tree's routing on the application thread, a new draw tree, the render thread's pass and its
// presentation. Beside it, measured alike in the same run, a minimal SDL program (this program
// started with --peer) that on the same press or wheel turn redraws the same scene with cairo
// and presents it with SDL_UpdateWindowSurface. Each has its own Xvfb; rounds alternate (ours,
// peer, ours, peer ...). Prints medians and 95th percentiles and the ratio of the medians.
//
//   bench_InputLatencyBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"
#include "support/ScreenBench.h"
#include "support/probes/InputScene.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace Scene = InputScene;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kInset = 100; // the operator window's inset on its monitor
constexpr int32_t kPressesPerRound = 40;
constexpr int32_t kTurnsPerRound = 16; // half down, half back up
constexpr int32_t kCodeY = 300;
// A wheel turn from rest is sent this long after the previous one: ours glides for 400 ms.
constexpr int32_t kRestMs = 450;
// How long a press or a turn may take to show before the run gives up.
constexpr int32_t kShowLimitMs = 10000;

// ------------------------------------------------------------------------------- the peer

void SetColour(cairo_t* cr, const Scene::Colour& c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void FillRect(cairo_t* cr, int32_t x, int32_t y, int32_t w, int32_t h, const Scene::Colour& c, double alpha = 1.0)
{
    SetColour(cr, c, alpha);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// The scene as the probe lays it out for a 1920 x 1080 root.
struct PeerScene
{
    int32_t offset = 0;
    bool buttonOn = false;
    cairo_surface_t* code = nullptr;

    PeerScene()
    {
        code = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Scene::CodeWidth, Scene::ContentHeight);
        unsigned char* pixels = cairo_image_surface_get_data(code);
        const int32_t stride = cairo_image_surface_get_stride(code);
        for (int32_t y = 0; y < Scene::ContentHeight; ++y)
            for (int32_t x = 0; x < Scene::CodeWidth; ++x)
            {
                uint32_t* p = reinterpret_cast<uint32_t*>(pixels + y * stride) + x;
                *p = (static_cast<uint32_t>(y & 255) << 16) | (static_cast<uint32_t>(y >> 8) << 8) | 77u;
            }
        cairo_surface_mark_dirty(code);
    }
    ~PeerScene() { cairo_surface_destroy(code); }

    void Draw(cairo_t* cr) const
    {
        FillRect(cr, 0, 0, kWidth, kHeight, Scene::Background);
        const int32_t listWidth = Scene::ListWidth(kWidth);
        const int32_t contentWidth = listWidth - 18;
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, contentWidth, kHeight);
        cairo_clip(cr);
        for (int32_t row = offset / Scene::RowHeight; row * Scene::RowHeight < offset + kHeight; ++row)
            FillRect(cr, Scene::CodeWidth, row * Scene::RowHeight - offset, contentWidth - Scene::CodeWidth,
                     Scene::RowHeight, Scene::RowColours[row % 2]);
        cairo_set_source_surface(cr, code, 0, -offset);
        cairo_rectangle(cr, 0, 0, Scene::CodeWidth, kHeight);
        cairo_fill(cr);
        FillRect(cr, Scene::ItemX, Scene::ItemY - offset, Scene::ItemWidth, Scene::ItemHeight, Scene::ItemOff);
        cairo_restore(cr);
        // The bar column and its thumb.
        FillRect(cr, contentWidth, 0, 18, kHeight, {32, 30, 28});
        const int32_t thumb = std::max(100, kHeight * kHeight / Scene::ContentHeight);
        const int32_t range = Scene::ContentHeight - kHeight;
        FillRect(cr, listWidth - 15, (kHeight - thumb) * offset / range, 12, thumb, {200, 200, 200}, 50 / 255.0);
        const int32_t x = Scene::ControlsX(kWidth);
        FillRect(cr, x, Scene::ButtonY, Scene::ControlWidth, Scene::ControlHeight,
                 buttonOn ? Scene::ButtonOn : Scene::ButtonOff);
        FillRect(cr, x, Scene::FocusAY, Scene::ControlWidth, Scene::ControlHeight, Scene::Unfocused);
        FillRect(cr, x, Scene::FocusBY, Scene::ControlWidth, Scene::ControlHeight, Scene::Unfocused);
    }
};

int RunPeer()
{
    PeerWindow window;
    if (!window.Open(kInset, kInset, kWidth, kHeight))
        return 1;
    PeerScene scene;
    auto present = [&] { window.Present([&](cairo_t* cr) { scene.Draw(cr); }); };
    present();
    const int32_t maxOffset = Scene::ContentHeight - kHeight;
    const int32_t x = Scene::ControlsX(kWidth);
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
    {
        if (event.type == SDL_QUIT)
            break;
        bool redraw = false;
        if (event.type == SDL_WINDOWEVENT &&
            (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            redraw = true;
        else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT &&
                 event.button.x >= x && event.button.x < x + Scene::ControlWidth && event.button.y >= Scene::ButtonY &&
                 event.button.y < Scene::ButtonY + Scene::ControlHeight)
        {
            scene.buttonOn = !scene.buttonOn;
            redraw = true;
        }
        else if (event.type == SDL_MOUSEWHEEL)
        {
            double notches = event.wheel.preciseY;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            const int32_t delta = static_cast<int32_t>(std::lround(notches * 120.0));
            const int32_t next = std::clamp(scene.offset - delta, 0, maxOffset);
            redraw = next != scene.offset;
            scene.offset = next;
        }
        if (redraw)
            present();
    }
    return 0;
}

// ------------------------------------------------------------------------------ measuring

using Clock = BenchClock;

XColour Of(const Scene::Colour& c)
{
    return {c.r, c.g, c.b};
}

// One contender: its X server, the program showing the scene, and a connection to drive it.
class Contender
{
public:
    Contender(const char* contenderName, std::vector<std::string> arguments, std::vector<std::string> variables,
              const char* windowTitle)
        : name(contenderName), server(XvfbServer::Options{kWidth + 2 * kInset, kHeight + 2 * kInset, true})
    {
        if (!server.IsRunning())
        {
            failure = "Xvfb: " + server.Failure();
            return;
        }
        variables.push_back("DISPLAY=" + server.Display());
        pid = StartWithEnvironment(arguments, variables);
        session = std::make_unique<XSession>(server.Display());
        std::vector<uint64_t> windows = session->WaitForWindows(windowTitle, 1);
        if (windows.empty())
        {
            failure = std::string(name) + ": no window";
            return;
        }
        window = windows[0];
        watch = std::make_unique<ScreenWatch>(*session, window);
        if (!session->WaitForPixel(window, Scene::ControlsX(kWidth) + 10, Scene::ButtonY + 10, Of(Scene::ButtonOff)))
            failure = std::string(name) + ": the scene did not show";
    }
    ~Contender() { EndProgram(pid); }

    bool Pixel(int32_t x, int32_t y, XColour& colour) { return session->WindowPixel(window, x, y, colour); }
    // Presses and releases the button, each press timed to its new colour.
    bool Presses(int32_t count)
    {
        const int32_t x = Scene::ControlsX(kWidth) + Scene::ControlWidth / 2;
        const int32_t y = Scene::ButtonY + Scene::ControlHeight / 2;
        session->MovePointer(x + kInset, y + kInset);
        for (int32_t i = 0; i < count; ++i)
        {
            buttonOn = !buttonOn;
            const XColour expected = Of(buttonOn ? Scene::ButtonOn : Scene::ButtonOff);
            const Clock::time_point start = Clock::now();
            session->Button(1, true);
            const double ms = watch->WaitForPixel(
                x, y, start, [&](const XColour& c) { return c == expected; }, kShowLimitMs);
            session->Button(1, false);
            if (ms < 0)
            {
                failure = std::string(name) + ": a press did not show";
                return false;
            }
            pressMs.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // How far the list is scrolled, from its code column; -1 when no code shows.
    int32_t Offset()
    {
        XColour c;
        if (!Pixel(2, kCodeY, c))
            return -1;
        const int32_t row = Scene::CodeRow(c.r, c.g, c.b);
        return row < 0 ? -1 : row - kCodeY;
    }

    // Wheel notches over the list, each timed to the first change of the list's pixels; the
    // next notch waits until the list has arrived, and with fromRest until it has come to rest
    // as well (until kRestMs after the notch, alike for both sides).
    bool Turns(int32_t count, bool fromRest)
    {
        session->MovePointer(200 + kInset, 500 + kInset);
        for (int32_t i = 0; i < count; ++i)
        {
            const bool down = i < count / 2;
            const int32_t before = Offset();
            const int32_t target = before + (down ? 120 : -120);
            XColour shown;
            Pixel(2, kCodeY, shown);
            const Clock::time_point start = Clock::now();
            session->Click(down ? 5 : 4);
            // Generous limits: a loaded machine has held either side for seconds, and the wait
            // ends as soon as the list shows the turn.
            const double ms = watch->WaitForPixel(
                2, kCodeY, start, [&](const XColour& c) { return c != shown; }, kShowLimitMs);
            const Clock::time_point settle = Clock::now();
            while (Offset() != target && MsSince(settle) < kShowLimitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (ms < 0 || Offset() != target)
            {
                failure = std::string(name) + ": a wheel turn did not show";
                return false;
            }
            while (fromRest && MsSince(start) < kRestMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            (fromRest ? turnMs : glideTurnMs).push_back(ms);
        }
        return true;
    }

    const char* name;
    XvfbServer server;
    pid_t pid = -1;
    std::unique_ptr<XSession> session;
    std::unique_ptr<ScreenWatch> watch;
    uint64_t window = 0;
    bool buttonOn = false;
    std::string failure;
    std::vector<double> pressMs;
    std::vector<double> turnMs;      // from rest
    std::vector<double> glideTurnMs; // sent while ours still glides
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer();
    int32_t rounds = BenchRounds(5);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) != 0 && std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);

    const std::string monitors = "CANTILUNE_MONITORS=0,0," + std::to_string(kWidth + 2 * kInset) + "," +
                                 std::to_string(kHeight + 2 * kInset);
    Contender ours("ours", {CANTILUNE_INPUT_PROBE}, {monitors, "PROBE_EXTERNAL=0", "PROBE_SCENE=input"}, "Probe");
    Contender peer("peer", {argv[0], "--peer"}, {}, "Peer");
    for (Contender* c : {&ours, &peer})
    {
        if (!c->failure.empty())
        {
            std::fprintf(stderr, "%s\n", c->failure.c_str());
            return 1;
        }
    }
    // One untimed press each first (caches, first frames).
    ours.Presses(1);
    peer.Presses(1);
    ours.pressMs.clear();
    peer.pressMs.clear();
    for (int32_t round = 0; round < rounds; ++round)
    {
        for (Contender* c : {&ours, &peer})
        {
            if (!c->Presses(kPressesPerRound))
            {
                std::fprintf(stderr, "%s\n", c->failure.c_str());
                return 1;
            }
        }
    }
    for (int32_t round = 0; round < rounds; ++round)
    {
        for (bool fromRest : {true, false})
        {
            for (Contender* c : {&ours, &peer})
            {
                if (!c->Turns(kTurnsPerRound, fromRest))
                {
                    std::fprintf(stderr, "%s\n", c->failure.c_str());
                    return 1;
                }
            }
        }
    }
    std::printf("Input to screen, 1920 x 1080 window under Xvfb, %d interleaved rounds:\n", rounds);
    PrintLatencies("press", ours.pressMs, peer.pressMs);
    PrintLatencies("wheel", ours.turnMs, peer.turnMs);
    PrintLatencies("wheel, glide", ours.glideTurnMs, peer.glideTurnMs);
    // Into the table at the end of bench/run.sh: the medians against one 60 Hz frame and
    // against the peer's.
    ReportMilliseconds("Input: press to screen (median)", MedianOf(ours.pressMs), 16.7);
    ReportComparison("Input: press to screen vs SDL + cairo", MedianOf(ours.pressMs), "SDL + cairo",
                     MedianOf(peer.pressMs), 1.5);
    ReportMilliseconds("Input: wheel to screen (median)", MedianOf(ours.turnMs), 16.7);
    ReportComparison("Input: wheel to screen vs SDL + cairo", MedianOf(ours.turnMs), "SDL + cairo",
                     MedianOf(peer.turnMs), 1.5);
    return BenchExitStatus();
}
