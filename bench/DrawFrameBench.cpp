// One 1920 x 1080 projection frame drawn as a draw tree, beside cairo drawing the same scene:
// the background gradient, a full-frame picture at alpha 200, the rounded lyric box and six
// lines of 72 px text with their shadows (cairo through cairo-ft with the same font file; cairo
// has no blur, so its shadow is the text again, offset, at the same alpha, which spares it the
// wider shadow bitmaps ours blends). Then one line fades: our tree redraws only the area that
// line reports, and cairo redraws the scene clipped to that same area. Rounds alternate ours and
// cairo's; the figures are medians over the rounds, on one thread.
//
//   bench_DrawFrameBench [rounds, at least 5] [folder to write both frames to as PNG]
#include "support/CairoFrames.h"
#include "support/Rounds.h"

#include "core/List.h"
#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/GradientFillDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int32_t FrameWidth = 1920;
constexpr int32_t FrameHeight = 1080;
constexpr int32_t PixelSize = 72;
constexpr int32_t Shadow = 4;
constexpr int32_t WrapWidth = 1800;
constexpr int32_t TextTop = 250;
constexpr int32_t FadingLine = 3;
const uint8_t TopColour[3] = {20, 40, 110};
const uint8_t BottomColour[3] = {0, 0, 20};
const ClsRect Box(120, 230, 1800, 790);
constexpr int32_t BoxRadius = 24;
constexpr int32_t BoxAlpha = 160;
constexpr int32_t PictureAlpha = 200;

const char* const Lines[6] = {"Amazing grace, how sweet the sound", "That saved a wretch like me",
                              "I once was lost, but now am found",  "Was blind, but now I see",
                              "T'was grace that taught my heart to fear", "And grace my fears relieved"};

std::string FontFile()
{
    return std::string(CANTILUNE_RESOURCE_DIR) + "nimbus_sans_l_regular.ttf";
}

// A photograph-like picture: smooth colour fields with some grain, bytes R, G, B, A.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(FrameWidth) * FrameHeight * 4);
    std::mt19937 random(42);
    for (int32_t y = 0; y < FrameHeight; ++y)
        for (int32_t x = 0; x < FrameWidth; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * FrameWidth + x) * 4];
            int32_t grain = static_cast<int32_t>(random() % 16);
            p[0] = static_cast<uint8_t>((x * 255 / FrameWidth + grain) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / FrameHeight + grain) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 127 / (FrameWidth + FrameHeight) + grain) & 0xFF);
            p[3] = 255;
        }
    return pixels;
}

struct Line
{
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
};

// Each line centred in the wrap width, one line height under the other.
std::vector<Line> Layout(ClsFontFace& face)
{
    std::vector<Line> lines;
    int32_t y = TextTop;
    for (const char* text : Lines)
    {
        ClsList<ClsTextLine> wrapped;
        ClsSurface unit;
        unit.scale = 1;
        face.WrapLines(unit, text, WrapWidth, wrapped);
        int32_t width = wrapped.IsEmpty() ? 0 : wrapped.Head()->value.width;
        lines.push_back({text, (FrameWidth - WrapWidth) / 2 + (WrapWidth - width) / 2, y});
        y += face.GetLineHeight();
    }
    return lines;
}

// ------------------------------------------------------------------------------------ ours

ClsDraw* BuildTree(const ClsSurface& picture, const ClsFontHandle& font, const std::vector<Line>& lines,
                   bool fading)
{
    auto* root = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                 ClsAnimatedValue(FrameWidth), ClsAnimatedValue(FrameHeight));
    root->AddDraw(new ClsGradientFillDraw(0, 0, -1, FrameHeight, ClsAnimatedColour(TopColour[0], TopColour[1], TopColour[2]),
                                          ClsAnimatedColour(BottomColour[0], BottomColour[1], BottomColour[2]), 255));
    auto* pictureView = new ClsViewDraw(ClsAnimatedValue((PictureAlpha + 0.5) / 255.0), ClsAnimatedValue(0),
                                        ClsAnimatedValue(0), ClsAnimatedValue(FrameWidth), ClsAnimatedValue(FrameHeight));
    pictureView->AddDraw(new ClsSurfaceDraw(picture, 0, 0, true));
    root->AddDraw(pictureView);
    root->AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(Box.left), ClsAnimatedValue(Box.top),
                                         ClsAnimatedValue(Box.right), ClsAnimatedValue(Box.bottom),
                                         ClsAnimatedColour(0, 0, 0), ClsAnimatedValue(BoxAlpha), BoxRadius));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        ClsAnimatedValue alpha(255);
        // A fade long enough to last the whole benchmark.
        if (fading && static_cast<int32_t>(i) == FadingLine)
            alpha.Set(100000000, 0, 1.0, 0);
        root->AddDraw(new ClsFontDraw(font, lines[i].text.c_str(), ClsAnimatedValue(lines[i].x), lines[i].y,
                                      ClsAnimatedColour(255, 255, 255), alpha, Shadow, 0));
    }
    return root;
}

// ----------------------------------------------------------------------------------- cairo

struct CairoScene
{
    cairo_surface_t* frame = nullptr;
    cairo_surface_t* picture = nullptr;
    cairo_t* cr = nullptr;
    cairo_pattern_t* gradient = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* font = nullptr;
    std::vector<Line> lines;
    double fadingAlpha = 1.0;

    bool Open(const std::vector<uint8_t>& rgba, const std::vector<Line>& laidOut)
    {
        lines = laidOut;
        frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, FrameWidth, FrameHeight);
        picture = CairoPicture(rgba.data(), FrameWidth, FrameHeight, FrameWidth * 4, CAIRO_FORMAT_ARGB32);
        cr = cairo_create(frame);
        gradient = cairo_pattern_create_linear(0, 0, 0, FrameHeight);
        cairo_pattern_add_color_stop_rgb(gradient, 0, TopColour[0] / 255.0, TopColour[1] / 255.0, TopColour[2] / 255.0);
        cairo_pattern_add_color_stop_rgb(gradient, 1, BottomColour[0] / 255.0, BottomColour[1] / 255.0,
                                         BottomColour[2] / 255.0);
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FontFile().c_str(), 0, &face) != 0)
            return false;
        font = cairo_ft_font_face_create_for_ft_face(face, 0);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }

    void Close()
    {
        if (font != nullptr)
            cairo_font_face_destroy(font);
        if (gradient != nullptr)
            cairo_pattern_destroy(gradient);
        if (cr != nullptr)
            cairo_destroy(cr);
        if (picture != nullptr)
            cairo_surface_destroy(picture);
        if (frame != nullptr)
            cairo_surface_destroy(frame);
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    void Draw(const ClsRect* clip)
    {
        cairo_save(cr);
        if (clip != nullptr)
        {
            cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
            cairo_clip(cr);
        }
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint_with_alpha(cr, PictureAlpha / 255.0);
        // The lyric box with quarter-circle corners.
        const double l = Box.left, t = Box.top, r = Box.right, b = Box.bottom, radius = BoxRadius;
        cairo_new_sub_path(cr);
        cairo_arc(cr, r - radius, t + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, r - radius, b - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, l + radius, b - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, l + radius, t + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, BoxAlpha / 255.0);
        cairo_fill(cr);
        cairo_set_font_face(cr, font);
        cairo_set_font_size(cr, PixelSize);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const double alpha = static_cast<int32_t>(i) == FadingLine ? fadingAlpha : 1.0;
            const double baseline = lines[i].y + PixelSize;
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6 * alpha);
            cairo_move_to(cr, lines[i].x + Shadow, baseline + Shadow);
            cairo_show_text(cr, lines[i].text.c_str());
            cairo_set_source_rgba(cr, 1, 1, 1, alpha);
            cairo_move_to(cr, lines[i].x, baseline);
            cairo_show_text(cr, lines[i].text.c_str());
        }
        cairo_restore(cr);
        cairo_surface_flush(frame);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Options of other benchmark programs (bench/run.sh passes its arguments to every one) are
    // not ours.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) != 0)
            arguments.push_back(argv[i]);
    const int32_t rounds = arguments.size() > 0 && std::atoi(arguments[0].c_str()) >= 5 ? std::atoi(arguments[0].c_str()) : 9;
    const std::string folder = arguments.size() > 1 ? arguments[1] : "";

    std::vector<uint8_t> rgba = Picture();
    ClsSurface picture;
    picture.Create(FrameWidth, FrameHeight, 1);
    std::memcpy(picture.pixels, rgba.data(), rgba.size());

    ClsFontHandle font;
    font.Open(FontFile().c_str(), PixelSize);
    if (font.GetFace() == nullptr || !font.GetFace()->IsLoaded())
    {
        std::fprintf(stderr, "cannot open %s\n", FontFile().c_str());
        return 1;
    }
    std::vector<Line> lines = Layout(*font.GetFace());

    ClsSurface frame;
    frame.Create(FrameWidth, FrameHeight, 1);
    const ClsRect whole(0, 0, FrameWidth, FrameHeight);
    std::unique_ptr<ClsDraw> still(BuildTree(picture, font, lines, false));
    std::unique_ptr<ClsDraw> fading(BuildTree(picture, font, lines, true));

    CairoScene cairo;
    if (!cairo.Open(rgba, lines))
    {
        std::fprintf(stderr, "cairo could not be set up\n");
        return 1;
    }

    // The fading tree's first frame is whole; from then on it reports the fading line's area.
    ClsRect dirty = whole;
    int32_t delay = 0;
    {
        ClsRect changed;
        fading->Draw(frame, 255, whole, changed, &delay);
        dirty = changed;
    }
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
                  cairo.fadingAlpha = cairo.fadingAlpha > 0.01 ? cairo.fadingAlpha - 0.001 : 1.0;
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
    ReportComparison("One lyric line fading vs cairo (clipped)", oursLine, "cairo", theirsLine, 0);

    if (!folder.empty())
    {
        ClsRect changed;
        int32_t ignored = 0;
        still->Draw(frame, 255, whole, changed, &ignored);
        cairo.fadingAlpha = 1.0;
        cairo.Draw(nullptr);
        WriteSurfacePng(frame, folder + "/frame-ours.png");
        cairo_surface_write_to_png(cairo.frame, (folder + "/frame-cairo.png").c_str());
    }
    cairo.Close();
    return 0;
}
