// One 1920 x 1080 projection frame drawn the way the projection draws it: the background
// gradient, a full-frame picture scaled from 1280 x 720 and faded in over it, and the lyric box
// with rounded corners and alpha. The scaling is timed beside libyuv's ARGBScale on the same
// pictures. After the usual table it prints the frame time and the scaling ratios.
#include "MillisecondReporter.h"
#include "ui/draw/ImageScale.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include <cstdio>
#include <random>
#include <string>

namespace
{
constexpr int32_t FrameWidth = 1920;
constexpr int32_t FrameHeight = 1080;

// A photograph-like picture: smooth colour fields with some grain.
ClsSurface MakePicture(int32_t width, int32_t height)
{
    ClsSurface picture;
    picture.Create(width, height, 1);
    std::mt19937 random(42);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = picture.pixels + y * picture.stride + x * 4;
            int32_t grain = static_cast<int32_t>(random() % 16);
            p[0] = static_cast<uint8_t>((x * 255 / width + grain) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / height + grain) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 127 / (width + height) + grain) & 0xFF);
            p[3] = 255;
        }
    return picture;
}

struct Pictures
{
    ClsSurface small = MakePicture(1280, 720);
    ClsSurface large = MakePicture(3840, 2160);
    ClsSurface scaled;
    ClsSurface frame;
    Pictures()
    {
        scaled.Create(FrameWidth, FrameHeight, 1);
        frame.Create(FrameWidth, FrameHeight, 1);
    }
};

Pictures& Data()
{
    static Pictures pictures;
    return pictures;
}

const uint8_t topColour[3] = {20, 40, 110};
const uint8_t bottomColour[3] = {0, 0, 20};

void Gradient(ClsSurface& frame)
{
    FillGradient(frame, 0, 0, -1, FrameHeight, topColour, bottomColour, 255);
}

void LyricBox(ClsSurface& frame)
{
    FillRoundedRect(frame, 160, 640, 1760, 1020, 24, 0, 0, 0, 160);
}

void OursUpscale(benchmark::State& state)
{
    Pictures& d = Data();
    for (auto _ : state)
    {
        ScaleImage32(d.small.pixels, 1280, 720, d.scaled.pixels, FrameWidth, FrameHeight);
        benchmark::DoNotOptimize(d.scaled.pixels);
    }
}

void LibyuvUpscale(benchmark::State& state)
{
    Pictures& d = Data();
    for (auto _ : state)
    {
        libyuv::ARGBScale(d.small.pixels, d.small.stride, 1280, 720, d.scaled.pixels, d.scaled.stride,
                          FrameWidth, FrameHeight, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(d.scaled.pixels);
    }
}

void OursDownscale(benchmark::State& state)
{
    Pictures& d = Data();
    for (auto _ : state)
    {
        ScaleImage32(d.large.pixels, 3840, 2160, d.scaled.pixels, FrameWidth, FrameHeight);
        benchmark::DoNotOptimize(d.scaled.pixels);
    }
}

void LibyuvDownscale(benchmark::State& state)
{
    Pictures& d = Data();
    for (auto _ : state)
    {
        libyuv::ARGBScale(d.large.pixels, d.large.stride, 3840, 2160, d.scaled.pixels, d.scaled.stride,
                          FrameWidth, FrameHeight, libyuv::kFilterBox);
        benchmark::DoNotOptimize(d.scaled.pixels);
    }
}

void GradientOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        Gradient(Data().frame);
        benchmark::DoNotOptimize(Data().frame.pixels);
    }
}

void FadedBlit(benchmark::State& state)
{
    for (auto _ : state)
    {
        BlitSurface(Data().frame, Data().scaled, 0, 0, 200, false);
        benchmark::DoNotOptimize(Data().frame.pixels);
    }
}

void OpaqueBlit(benchmark::State& state)
{
    for (auto _ : state)
    {
        BlitSurface(Data().frame, Data().scaled, 0, 0, 255, true);
        benchmark::DoNotOptimize(Data().frame.pixels);
    }
}

void LyricBoxOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        LyricBox(Data().frame);
        benchmark::DoNotOptimize(Data().frame.pixels);
    }
}

// The whole frame, the picture scaled afresh each time (as when the background changes).
void Frame(benchmark::State& state)
{
    Pictures& d = Data();
    for (auto _ : state)
    {
        Gradient(d.frame);
        ScaleImage32(d.small.pixels, 1280, 720, d.scaled.pixels, FrameWidth, FrameHeight);
        BlitSurface(d.frame, d.scaled, 0, 0, 200, false);
        LyricBox(d.frame);
        benchmark::DoNotOptimize(d.frame.pixels);
    }
}

} // namespace

BENCHMARK(OursUpscale)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvUpscale)->Unit(benchmark::kMillisecond);
BENCHMARK(OursDownscale)->Unit(benchmark::kMillisecond);
BENCHMARK(LibyuvDownscale)->Unit(benchmark::kMillisecond);
BENCHMARK(GradientOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(FadedBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(OpaqueBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(LyricBoxOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double frame = reporter.Milliseconds("Frame");
    double up = reporter.Milliseconds("OursUpscale"), upYuv = reporter.Milliseconds("LibyuvUpscale");
    double down = reporter.Milliseconds("OursDownscale"), downYuv = reporter.Milliseconds("LibyuvDownscale");
    std::printf("\nframe 1920x1080: %.2f ms (target: well inside 16 ms)\n", frame);
    if (upYuv > 0)
        std::printf("scaling 1280x720 -> 1920x1080, ours / libyuv bilinear: %.2f ms / %.2f ms = %.2f "
                    "(target: 2 or less)\n",
                    up, upYuv, up / upYuv);
    if (downYuv > 0)
        std::printf("scaling 3840x2160 -> 1920x1080, ours / libyuv box: %.2f ms / %.2f ms = %.2f\n", down,
                    downYuv, down / downYuv);
    benchmark::Shutdown();
    return 0;
}
