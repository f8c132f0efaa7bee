// A page of projected lyrics: six lines at 72 px with a shadow, measured, wrapped and drawn
// centred into a 1920 x 1080 frame, as the projection's wrapped text draws it. Cold opens the
// font and renders and blurs every glyph afresh; warm draws from the face's caches, as every
// frame after the first does. Medians of rounds of ten pages each.
#include "support/Rounds.h"

#include "core/String.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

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

constexpr int32_t kPerRound = 10;

bool LyricPageCold()
{
    ClsSurface& frame = Frame();
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        ClsFontFace face;
        if (!face.Load(FontFile(), PixelSize) || DrawPage(face, frame) != 6)
            return false;
    }
    return true;
}

// The face is loaded and its caches filled once, before the first round.
ClsFontFace& WarmFace()
{
    static ClsFontFace face;
    static bool loaded = face.Load(FontFile(), PixelSize) && DrawPage(face, Frame()) == 6;
    (void)loaded;
    return face;
}

bool LyricPageWarm()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        if (DrawPage(WarmFace(), Frame()) != 6)
            return false;
    }
    return true;
}
} // namespace

int main()
{
    std::printf("a lyric page: six lines at 72 px with shadow, 1920 x 1080; %d pages a round\n", kPerRound);
    // Within a frame a page whose glyphs are all new, so that a page's first showing is not late.
    RunSolo("Lyric page, cold (x10)", {"ours", LyricPageCold, nullptr}, 16.7 * kPerRound, BenchRounds(7));
    // Under 2 ms a page from the caches.
    RunSolo("Lyric page, warm (x10)", {"ours", LyricPageWarm, nullptr}, 2.0 * kPerRound, BenchRounds(7));
    return BenchExitStatus();
}
