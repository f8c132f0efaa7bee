// Render passes of the 1920 x 1080 projection scene (support/ProjectionScene.h) under a private
// Xvfb, the whole process and the server pinned to one core (as taskset would): ours draws the
// draw tree into the frame buffer, swizzles it into a shared-memory image, puts it with
// XShmPutImage and waits for the server (what a render thread does for a frame); beside it a
// minimal SDL window whose surface cairo draws the same scene into, presented with
// SDL_UpdateWindowSurfaceRects (SDL's software framebuffer, acceleration off). Whole frames,
// then one line fading: ours redraws and presents only the area the line reports, SDL and
// cairo the same area. Rounds alternate; the figures are medians over the rounds. Afterwards
// the window is read back: outside the fading line's area nothing may have changed.
//
//   bench_RenderPassBench [rounds, at least 5]
#include "support/PresentedWindow.h"
#include "support/ProjectionScene.h"
#include "support/Rounds.h"
#include "support/XServer.h"

#include "core/String.h"
#include "platform/FramePresenter.h"
#include "platform/NativeWindow.h"
#include "ui/draw/Draw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/Surface.h"

#include <SDL2/SDL.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace Scene = ProjectionScene;

} // namespace

int main(int argc, char** argv)
{
    const int32_t rounds = BenchRounds(argc, argv, 9);

    const int core = sched_getcpu() >= 0 ? sched_getcpu() : 0;
    XvfbServer server({Scene::Width, Scene::Height * 2, true});
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "Xvfb: %s\n", server.Failure().c_str());
        return 1;
    }
    PinTo(0, core);
    PinTo(server.Pid(), core);
    ClsString failure;
    if (!StartWindowSystemOn(server.Display(), failure))
    {
        std::fprintf(stderr, "no window system: %s\n", failure.CStr());
        return 1;
    }

    std::vector<uint8_t> rgba = Scene::Picture();
    ClsSurface picture;
    picture.Create(Scene::Width, Scene::Height, 1);
    std::memcpy(picture.pixels, rgba.data(), rgba.size());
    ClsFontHandle font;
    font.Open(Scene::FontFile().c_str(), Scene::PixelSize);
    if (font.GetFace() == nullptr || !font.GetFace()->IsLoaded())
    {
        std::fprintf(stderr, "cannot open %s\n", Scene::FontFile().c_str());
        return 1;
    }
    std::vector<Scene::Line> lines = Scene::Layout(*font.GetFace());
    const ClsRect whole(0, 0, Scene::Width, Scene::Height);

    // Ours: a window of the program's kind and a presenter with its own connection.
    PresentedWindow window;
    if (!window.Open(whole, failure))
    {
        std::fprintf(stderr, "%s\n", failure.CStr());
        return 1;
    }
    ClsFramePresenter& presenter = window.presenter;
    const uint64_t windowId = window.Id();
    ClsSurface stillFrame, fadingFrame;
    stillFrame.Create(Scene::Width, Scene::Height, 1);
    fadingFrame.Create(Scene::Width, Scene::Height, 1);
    std::unique_ptr<ClsDraw> still(Scene::BuildTree(picture, font, lines, false));
    std::unique_ptr<ClsDraw> fading(Scene::BuildTree(picture, font, lines, true));
    ClsRect dirty;
    int32_t delay = 0;
    fading->Draw(fadingFrame, 255, whole, dirty, &delay);
    presenter.Present(windowId, fadingFrame, whole);
    const ClsRect lineArea = dirty;

    // The peer: SDL's own window surface, drawn by cairo.
    SDL_Window* peerWindow = SDL_CreateWindow("peer", 0, Scene::Height, Scene::Width, Scene::Height,
                                              SDL_WINDOW_BORDERLESS);
    SDL_Surface* peerSurface = peerWindow != nullptr ? SDL_GetWindowSurface(peerWindow) : nullptr;
    if (peerSurface == nullptr || peerSurface->format->BytesPerPixel != 4)
    {
        std::fprintf(stderr, "peer window: %s\n", SDL_GetError());
        return 1;
    }
    Scene::CairoScene cairo;
    if (!cairo.OpenOn(rgba, lines, static_cast<unsigned char*>(peerSurface->pixels), peerSurface->pitch))
    {
        std::fprintf(stderr, "cairo could not be set up\n");
        return 1;
    }
    const SDL_Rect peerWhole{0, 0, Scene::Width, Scene::Height};
    const SDL_Rect peerLine{lineArea.left, lineArea.top, lineArea.right - lineArea.left, lineArea.bottom - lineArea.top};
    SDL_PumpEvents();

    Rounds bench;
    bench.Add("ours: whole pass", [&]
              {
                  ClsRect changed;
                  int32_t ignored = 0;
                  still->Draw(stillFrame, 255, whole, changed, &ignored);
                  presenter.Present(windowId, stillFrame, whole);
              },
              10);
    bench.Add("SDL + cairo: whole pass", [&]
              {
                  cairo.Draw(nullptr);
                  SDL_UpdateWindowSurfaceRects(peerWindow, &peerWhole, 1);
              },
              10);
    bench.Add("ours: one line fading", [&]
              {
                  ClsRect changed;
                  int32_t wish = 0;
                  fading->Draw(fadingFrame, 255, dirty, changed, &wish);
                  presenter.Present(windowId, fadingFrame, dirty);
                  dirty = changed;
              },
              100);
    bench.Add("SDL + cairo: one line fading", [&]
              {
                  cairo.Fade();
                  cairo.Draw(&lineArea);
                  SDL_UpdateWindowSurfaceRects(peerWindow, &peerLine, 1);
              },
              100);
    bench.Run(rounds);
    SDL_PumpEvents();

    // The window after the fading passes: the still frame everywhere outside the line's area.
    {
        ClsFramePresenter again;
        again.Open(GetWindowSystemDisplayName());
        // Only the fading passes present into the window from here.
        fading->Draw(fadingFrame, 255, whole, dirty, &delay);
        again.Present(windowId, fadingFrame, whole);
        ClsRect changed = dirty;
        for (int32_t i = 0; i < 200; ++i)
        {
            ClsRect next;
            int32_t wish = 0;
            fading->Draw(fadingFrame, 255, changed, next, &wish);
            again.Present(windowId, fadingFrame, changed);
            changed = next;
        }
    }
    ClsRect ignoredChanged;
    int32_t ignoredDelay = 0;
    still->Draw(stillFrame, 255, whole, ignoredChanged, &ignoredDelay);
    XSession session(server.Display());
    std::vector<XColour> shown;
    int32_t outsideDifferences = -1;
    if (session.WindowPixels(windowId, {0, 0, Scene::Width, Scene::Height}, shown))
    {
        outsideDifferences = 0;
        for (int32_t y = 0; y < Scene::Height; ++y)
            for (int32_t x = 0; x < Scene::Width; ++x)
            {
                if (x >= lineArea.left && x < lineArea.right && y >= lineArea.top && y < lineArea.bottom)
                    continue;
                const uint8_t* p = stillFrame.pixels + y * stillFrame.stride + x * 4;
                const XColour& c = shown[static_cast<size_t>(y) * Scene::Width + x];
                outsideDifferences += c != XColour{p[0], p[1], p[2]};
            }
    }

    std::printf("Render passes of the 1920 x 1080 projection scene under Xvfb (MIT-SHM), pinned to core %d, "
                "%d rounds\n",
                core, rounds);
    bench.Print();
    const double ours = bench.MedianMs("ours: whole pass");
    const double theirs = bench.MedianMs("SDL + cairo: whole pass");
    const double oursLine = bench.MedianMs("ours: one line fading");
    const double theirsLine = bench.MedianMs("SDL + cairo: one line fading");
    std::printf("whole pass: ours %.3f ms, SDL + cairo %.3f ms, ratio %.2f (targets: within 16.7 ms, ratio at most "
                "1.5)\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::printf("fading pass (area %d x %d): ours %.3f ms, SDL + cairo %.3f ms, ratio %.2f; ours is %.1f%% of our "
                "whole pass (target at most 15%%)\n",
                lineArea.right - lineArea.left, lineArea.bottom - lineArea.top, oursLine, theirsLine,
                theirsLine > 0 ? oursLine / theirsLine : 0.0, ours > 0 ? 100.0 * oursLine / ours : 0.0);
    std::printf("pixels outside the fading line's area that changed: %d\n", outsideDifferences);
    ReportMilliseconds("Render pass, 1920 x 1080 projection, under Xvfb", ours, 16.7);
    ReportComparison("Render pass vs SDL + cairo (whole)", ours, "SDL + cairo", theirs, 1.5);
    ReportComparison("Render pass, one line fading vs SDL + cairo", oursLine, "SDL + cairo", theirsLine, 1.5);
    ReportMilliseconds("Render pass, one line fading (15% of the whole pass)", oursLine, 0.15 * ours);
    ReportCount("Render pass, pixels changed outside the fading line",
                static_cast<uint64_t>(outsideDifferences), "pixels", 0);

    cairo.Close();
    SDL_DestroyWindow(peerWindow);
    window.Close();
    StopWindowSystem();
    return BenchExitStatus();
}
