// A page of projected lyrics: six lines at 72 px with a shadow, measured, wrapped and drawn
// centred into a 1920 x 1080 frame, as the projection's wrapped text draws it. Cold opens the
// font and renders and blurs every glyph afresh; warm draws from the face's caches, as every
// frame after the first does. After the usual table it prints both times per page.
#include "MillisecondReporter.h"
#include "core/String.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
constexpr int32_t FrameWidth = 1920;
constexpr int32_t FrameHeight = 1080;
constexpr int32_t PixelSize = 72;
constexpr int32_t Shadow = 4;
constexpr int32_t WrapWidth = 1800;
const uint8_t White[3] = {255, 255, 255};

const char* const Page = "Amazing grace, how sweet the sound\n"
                         "That saved a wretch like me\n"
                         "I once was lost, but now am found\n"
                         "Was blind, but now I see\n"
                         "T'was grace that taught my heart to fear\n"
                         "And grace my fears relieved";

ClsString FontFile()
{
    return ClsString(CANTILUNE_RESOURCE_DIR "nimbus_sans_l_regular.ttf");
}

ClsSurface& Frame()
{
    static ClsSurface frame;
    if (frame.pixels == nullptr)
    {
        frame.Create(FrameWidth, FrameHeight, 1);
        FillRect(frame, 0, 0, FrameWidth, FrameHeight, 20, 40, 110, 255);
    }
    return frame;
}

// Measures, wraps and draws the page, each line centred; the lines drawn.
int32_t DrawPage(ClsFontFace& face, ClsSurface& frame)
{
    ClsString text(Page);
    int32_t height = face.MeasureWrappedHeight(text, WrapWidth);
    ClsList<ClsTextLine> lines;
    face.WrapLines(frame, text, WrapWidth, lines);
    int32_t x = (FrameWidth - WrapWidth) / 2;
    int32_t y = (FrameHeight - height) / 2;
    for (const ClsTextLine& line : lines)
    {
        face.DrawText(frame, line.text, x + (WrapWidth - line.width) / 2, y, White, 255, Shadow, 0, nullptr,
                      nullptr);
        y += face.GetLineHeight();
    }
    return lines.Count();
}

void LyricPageCold(benchmark::State& state)
{
    ClsSurface& frame = Frame();
    for (auto _ : state)
    {
        ClsFontFace face;
        face.Load(FontFile(), PixelSize);
        benchmark::DoNotOptimize(DrawPage(face, frame));
    }
}

void LyricPageWarm(benchmark::State& state)
{
    ClsSurface& frame = Frame();
    ClsFontFace face;
    face.Load(FontFile(), PixelSize);
    if (DrawPage(face, frame) != 6)
        state.SkipWithError("the page did not wrap into six lines");
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawPage(face, frame));
}

} // namespace

BENCHMARK(LyricPageCold)->Unit(benchmark::kMillisecond);
BENCHMARK(LyricPageWarm)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Lyric page, six lines at 72 px with shadow, 1920 x 1080: cold %.2f ms, warm %.3f ms "
                "(target for warm: under 2 ms)\n",
                reporter.Milliseconds("LyricPageCold"), reporter.Milliseconds("LyricPageWarm"));
    return 0;
}
