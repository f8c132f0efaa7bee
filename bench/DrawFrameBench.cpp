// One 1920 x 1080 projection frame drawn as a draw tree, beside cairo drawing the same scene
// (support/ProjectionScene.h). Then one line fades: our tree redraws only the area that line
// reports, and cairo redraws the scene clipped to that same area. Rounds alternate ours and
// cairo's; the figures are medians over the rounds, on one thread.
//
//   bench_DrawFrameBench [rounds, at least 5] [folder to write both frames to as PNG]
#include "support/CairoFrames.h"
#include "support/ProjectionScene.h"
#include "support/Rounds.h"

#include "ui/draw/Draw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/Surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    namespace Scene = ProjectionScene;
    // Options of other benchmark programs (bench/run.sh passes its arguments to every one) are
    // not ours.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) != 0)
            arguments.push_back(argv[i]);
    const int32_t rounds =
        arguments.size() > 0 && std::atoi(arguments[0].c_str()) >= 5 ? std::atoi(arguments[0].c_str()) : 9;
    const std::string folder = arguments.size() > 1 ? arguments[1] : "";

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

    ClsSurface frame;
    frame.Create(Scene::Width, Scene::Height, 1);
    const ClsRect whole(0, 0, Scene::Width, Scene::Height);
    std::unique_ptr<ClsDraw> still(Scene::BuildTree(picture, font, lines, false));
    std::unique_ptr<ClsDraw> fading(Scene::BuildTree(picture, font, lines, true));

    Scene::CairoScene cairo;
    if (!cairo.Open(rgba, lines))
    {
        std::fprintf(stderr, "cairo could not be set up\n");
        return 1;
    }

    // The fading tree's first frame is whole; from then on it reports the fading line's area.
    ClsRect dirty;
    int32_t delay = 0;
    fading->Draw(frame, 255, whole, dirty, &delay);
    if (dirty.IsEmpty() || delay == 0)
    {
        std::fprintf(stderr, "the fading line reports nothing to redraw\n");
        return 1;
    }
    const ClsRect lineArea = dirty;

    Rounds bench;
    bench.Add("ours: whole frame", [&]
              {
                  ClsRect changed;
                  int32_t ignored = 0;
                  still->Draw(frame, 255, whole, changed, &ignored);
              },
              20);
    bench.Add("cairo: whole frame", [&] { cairo.Draw(nullptr); }, 20);
    bench.Add("ours: one line fading", [&]
              {
                  ClsRect changed;
                  int32_t wish = 0;
                  fading->Draw(frame, 255, dirty, changed, &wish);
                  dirty = changed;
              },
              200);
    bench.Add("cairo: one line fading (clipped)", [&]
              {
                  cairo.Fade();
                  cairo.Draw(&lineArea);
              },
              200);
    bench.Run(rounds);

    std::printf("Projection frame 1920 x 1080 (gradient, picture at alpha 200, rounded box, six 72 px lines "
                "with shadow), %d rounds, one thread\n",
                rounds);
    bench.Print();
    const double ours = bench.MedianMs("ours: whole frame");
    const double theirs = bench.MedianMs("cairo: whole frame");
    const double oursLine = bench.MedianMs("ours: one line fading");
    const double theirsLine = bench.MedianMs("cairo: one line fading (clipped)");
    std::printf("whole frame: ours %.3f ms, cairo %.3f ms, ratio ours/cairo %.2f (target at most 1.5, and "
                "within 8 ms)\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::printf("fading line (area %d x %d): ours %.3f ms, cairo %.3f ms, ratio ours/cairo %.2f; ours is %.1f%% "
                "of our whole frame (target at most 15%%)\n",
                lineArea.right - lineArea.left, lineArea.bottom - lineArea.top, oursLine, theirsLine,
                theirsLine > 0 ? oursLine / theirsLine : 0.0, ours > 0 ? 100.0 * oursLine / ours : 0.0);
    ReportComparison("Projection frame as a draw tree vs cairo", ours, "cairo", theirs, 1.5);
    ReportMilliseconds("Projection frame as a draw tree", ours, 8.0);
    ReportComparison("One lyric line fading vs cairo (clipped)", oursLine, "cairo", theirsLine, 1.5);
    ReportMilliseconds("One lyric line fading (15% of the whole frame)", oursLine, 0.15 * ours);

    if (!folder.empty())
    {
        ClsRect changed;
        int32_t ignored = 0;
        still->Draw(frame, 255, whole, changed, &ignored);
        Scene::CairoScene fresh;
        fresh.Open(rgba, lines);
        fresh.Draw(nullptr);
        WriteSurfacePng(frame, folder + "/frame-ours.png");
        cairo_surface_write_to_png(fresh.Frame(), (folder + "/frame-cairo.png").c_str());
    }
    return BenchExitStatus();
}
