// One 1920 x 1080 projection frame drawn the way the projection draws it: the background
// gradient, a full-frame picture scaled from 1280 x 720 and faded in over it, and the lyric box
// with rounded corners and alpha. The scaling is timed beside libyuv's ARGBScale on the same
// pictures (bilinear up, box down), in interleaved rounds of ten pictures each.
#include "support/Rounds.h"
#include "ui/draw/ImageScale.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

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

constexpr int32_t kPerRound = 10;

// Runs work kPerRound times.
template <class Work> ClsBenchWork Repeated(const char* name, Work work)
{
    return {name, [work] {
                for (int32_t i = 0; i < kPerRound; ++i)
                    work();
                return true;
            },
            nullptr};
}

void OursUpscale()
{
    Pictures& d = Data();
    ScaleImage32(d.small.pixels, 1280, 720, d.scaled.pixels, FrameWidth, FrameHeight);
}

void LibyuvUpscale()
{
    Pictures& d = Data();
    libyuv::ARGBScale(d.small.pixels, d.small.stride, 1280, 720, d.scaled.pixels, d.scaled.stride, FrameWidth,
                      FrameHeight, libyuv::kFilterBilinear);
}

void OursDownscale()
{
    Pictures& d = Data();
    ScaleImage32(d.large.pixels, 3840, 2160, d.scaled.pixels, FrameWidth, FrameHeight);
}

void LibyuvDownscale()
{
    Pictures& d = Data();
    libyuv::ARGBScale(d.large.pixels, d.large.stride, 3840, 2160, d.scaled.pixels, d.scaled.stride, FrameWidth,
                      FrameHeight, libyuv::kFilterBox);
}

// The whole frame, the picture scaled afresh (as when the background changes).
void Frame()
{
    Pictures& d = Data();
    Gradient(d.frame);
    ScaleImage32(d.small.pixels, 1280, 720, d.scaled.pixels, FrameWidth, FrameHeight);
    BlitSurface(d.frame, d.scaled, 0, 0, 200, false);
    LyricBox(d.frame);
}

void Compare(const char* title, ClsBenchWork ours, ClsBenchWork peer, double target)
{
    ClsBenchComparison comparison;
    comparison.title = title;
    comparison.ours = std::move(ours);
    comparison.peer = std::move(peer);
    comparison.target = target;
    comparison.rounds = BenchRounds(9);
    RunComparison(comparison);
}

// A frame's part on its own, printed beside the whole frame's row.
void Part(const char* title, void (*work)())
{
    ClsBenchWork one = {"ours", [work] {
                            for (int32_t i = 0; i < kPerRound; ++i)
                                work();
                            return true;
                        },
                        nullptr};
    MeasureSolo(title, one, BenchRounds(9));
}
} // namespace

int main()
{
    Data();
    std::printf("each round: %d pictures or frames\n", kPerRound);
    Compare("Scaling 3840x2160 -> 1920x1080 (x10) vs libyuv box", Repeated("ours", OursDownscale),
            Repeated("libyuv", LibyuvDownscale), 2.0);
    Compare("Scaling 1280x720 -> 1920x1080 (x10) vs libyuv bilinear", Repeated("ours", OursUpscale),
            Repeated("libyuv", LibyuvUpscale), 2.0);
    RunSolo("Projection frame 1920x1080 (x10)",
            {"ours",
             []
             {
                 for (int32_t i = 0; i < kPerRound; ++i)
                     Frame();
                 return true;
             },
             nullptr},
            16.0 * kPerRound, BenchRounds(9));
    Part("Frame part: gradient (x10)", [] { Gradient(Data().frame); });
    Part("Frame part: faded blit (x10)", [] { BlitSurface(Data().frame, Data().scaled, 0, 0, 200, false); });
    Part("Frame part: opaque blit (x10)", [] { BlitSurface(Data().frame, Data().scaled, 0, 0, 255, true); });
    Part("Frame part: lyric box (x10)", [] { LyricBox(Data().frame); });
    return BenchExitStatus();
}
