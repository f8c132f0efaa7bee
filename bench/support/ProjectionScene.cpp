/*
 * Builds one fixed lyric scene in two forms, a draw tree and a series of cairo calls, so that both
 * can be timed on the same content. Picture and Layout produce the inputs, pixels and placed
 * lines, which go to BuildTree on one side and to CairoScene on the other, while the constants
 * below feed both. A CairoScene has to be opened with Open or OpenOn before Draw; Prepare creates
 * the cairo and FreeType objects that Close releases. Fade only changes the alpha that the next
 * Draw uses.
 */
#include "support/ProjectionScene.h"

#include "support/CairoFrames.h"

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
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <random>

namespace ProjectionScene
{
namespace
{
constexpr int32_t Shadow = 4;
constexpr int32_t WrapWidth = 1800;
constexpr int32_t TextTop = 250;
const uint8_t TopColour[3] = {20, 40, 110};
const uint8_t BottomColour[3] = {0, 0, 20};
const ClsRect Box(120, 230, 1800, 790);
constexpr int32_t BoxRadius = 24;
constexpr int32_t BoxAlpha = 160;
constexpr int32_t PictureAlpha = 200;

// FadingLine indexes this list, so reordering it changes which text fades. Layout gives each text
// a single row, so each one has to fit WrapWidth unbroken.
const char* const Texts[6] = {"Amazing grace, how sweet the sound", "That saved a wretch like me",
                              "I once was lost, but now am found",  "Was blind, but now I see",
                              "T'was grace that taught my heart to fear", "And grace my fears relieved"};
} // namespace

std::string FontFile()
{
    // No separator is added, so the directory macro has to end with one.
    return std::string(CANTILUNE_RESOURCE_DIR) + "nimbus_sans_l_regular.ttf";
}

std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(Width) * Height * 4);
    // A fixed seed and a generator whose sequence the C++ standard defines give the same picture
    // on every run.
    std::mt19937 random(42);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * Width + x) * 4];
            int32_t grain = static_cast<int32_t>(random() % 16);
            // The mask wraps sums above 255: at x = 1919 the ramp is 254, and with a grain of 15
            // the sum 269 is stored as 13.
            p[0] = static_cast<uint8_t>((x * 255 / Width + grain) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / Height + grain) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 127 / (Width + Height) + grain) & 0xFF);
            p[3] = 255;
        }
    return pixels;
}

std::vector<Line> Layout(ClsFontFace& face)
{
    std::vector<Line> lines;
    int32_t y = TextTop;
    for (const char* text : Texts)
    {
        ClsList<ClsTextLine> wrapped;
        ClsSurface unit;
        unit.scale = 1;
        face.WrapLines(unit, text, WrapWidth, wrapped);
        // Only the first wrapped piece is measured, though the Line keeps the whole text. A width
        // of 1000 gives x = 60 + 400 = 460, the same as centring in the frame; an empty result
        // counts as width 0.
        int32_t width = wrapped.IsEmpty() ? 0 : wrapped.Head()->value.width;
        lines.push_back({text, (Width - WrapWidth) / 2 + (WrapWidth - width) / 2, y});
        y += face.GetLineHeight();
    }
    return lines;
}

ClsDraw* BuildTree(const ClsSurface& picture, const ClsFontHandle& font, const std::vector<Line>& lines, bool fading)
{
    // Children are added in the order CairoScene::Draw paints them: gradient, picture, box, text.
    // The caller receives the bare pointer to a root made with new.
    auto* root = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                 ClsAnimatedValue(Width), ClsAnimatedValue(Height));
    root->AddDraw(new ClsGradientFillDraw(0, 0, -1, Height,
                                          ClsAnimatedColour(TopColour[0], TopColour[1], TopColour[2]),
                                          ClsAnimatedColour(BottomColour[0], BottomColour[1], BottomColour[2]), 255));
    // The extra half step means that scaling back to 0..255 and truncating yields 200 even after a
    // small rounding error.
    auto* pictureView = new ClsViewDraw(ClsAnimatedValue((PictureAlpha + 0.5) / 255.0), ClsAnimatedValue(0),
                                        ClsAnimatedValue(0), ClsAnimatedValue(Width), ClsAnimatedValue(Height));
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

CairoScene::~CairoScene()
{
    Close();
}

// Needs frame_ to be set already. After a false return the objects made so far stay in their
// fields for Close to release. A scene that is opened again needs Close first, because the fields
// are overwritten here.
bool CairoScene::Prepare(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines)
{
    lines_ = lines;
    picture_ = CairoPicture(rgba.data(), Width, Height, Width * 4, CAIRO_FORMAT_ARGB32);
    cr_ = cairo_create(frame_);
    gradient_ = cairo_pattern_create_linear(0, 0, 0, Height);
    cairo_pattern_add_color_stop_rgb(gradient_, 0, TopColour[0] / 255.0, TopColour[1] / 255.0, TopColour[2] / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient_, 1, BottomColour[0] / 255.0, BottomColour[1] / 255.0,
                                     BottomColour[2] / 255.0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    // Stored before the font is loaded, so that Close can release the library when loading fails.
    library_ = library;
    if (FT_New_Face(library, FontFile().c_str(), 0, &face) != 0)
        return false;
    face_ = face;
    font_ = cairo_ft_font_face_create_for_ft_face(face, 0);
    // cairo_create gives a context in an error state for an unusable surface, so this check also
    // catches a frame that could not be made.
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

bool CairoScene::Open(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines)
{
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    return Prepare(rgba, lines);
}

bool CairoScene::OpenOn(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines, unsigned char* pixels,
                        int32_t stride)
{
    // cairo draws straight into the caller's buffer, which therefore has to stay valid until
    // Close. The stride is in bytes per row.
    frame_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, Width, Height, stride);
    return Prepare(rgba, lines);
}

void CairoScene::Close()
{
    // The tests let a half-prepared scene be closed. The FreeType face goes after the cairo font
    // made from it, and before the library, because FT_Done_FreeType frees the remaining faces
    // itself.
    if (font_ != nullptr)
        cairo_font_face_destroy(font_);
    if (gradient_ != nullptr)
        cairo_pattern_destroy(gradient_);
    if (cr_ != nullptr)
        cairo_destroy(cr_);
    if (picture_ != nullptr)
        cairo_surface_destroy(picture_);
    if (frame_ != nullptr)
        cairo_surface_destroy(frame_);
    if (face_ != nullptr)
        FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_ != nullptr)
        FT_Done_FreeType(static_cast<FT_Library>(library_));
    // Cleared handles make a second Close do nothing, as when the destructor follows an explicit
    // Close.
    font_ = nullptr;
    gradient_ = nullptr;
    cr_ = nullptr;
    picture_ = nullptr;
    frame_ = nullptr;
    face_ = nullptr;
    library_ = nullptr;
}

void CairoScene::Fade()
{
    // Falls from 1.0 in steps of 0.001 and jumps back to 1.0 near 0.01, so one cycle takes about
    // 990 calls.
    fadingAlpha_ = fadingAlpha_ > 0.01 ? fadingAlpha_ - 0.001 : 1.0;
}

void CairoScene::Draw(const ClsRect* clip)
{
    // Clips in cairo only ever intersect, so without the matching restore each clipped Draw would
    // shrink the area left to later ones.
    cairo_save(cr_);
    if (clip != nullptr)
    {
        cairo_rectangle(cr_, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cr_);
    }
    cairo_set_source(cr_, gradient_);
    cairo_paint(cr_);
    cairo_set_source_surface(cr_, picture_, 0, 0);
    cairo_paint_with_alpha(cr_, PictureAlpha / 255.0);
    // The lyric box with quarter-circle corners.
    const double l = Box.left, t = Box.top, r = Box.right, b = Box.bottom, radius = BoxRadius;
    // Drops any current point, such as the one cairo_show_text leaves behind; otherwise the first
    // arc would be joined to it by a line.
    cairo_new_sub_path(cr_);
    // Angles grow clockwise because y points down. This arc runs around (1776, 254) from the top
    // edge to the right edge, and cairo joins the following arcs with the straight sides.
    cairo_arc(cr_, r - radius, t + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, r - radius, b - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, l + radius, b - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, l + radius, t + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    cairo_set_source_rgba(cr_, 0, 0, 0, BoxAlpha / 255.0);
    cairo_fill(cr_);
    cairo_set_font_face(cr_, font_);
    cairo_set_font_size(cr_, PixelSize);
    for (size_t i = 0; i < lines_.size(); ++i)
    {
        const double alpha = static_cast<int32_t>(i) == FadingLine ? fadingAlpha_ : 1.0;
        // A Line's y is the top of its row while cairo places text by its baseline: the first
        // line, at 250, gets its baseline at 322 and its shadow's at 326.
        const double baseline = lines_[i].y + PixelSize;
        cairo_set_source_rgba(cr_, 0, 0, 0, 0.6 * alpha);
        cairo_move_to(cr_, lines_[i].x + Shadow, baseline + Shadow);
        cairo_show_text(cr_, lines_[i].text.c_str());
        cairo_set_source_rgba(cr_, 1, 1, 1, alpha);
        cairo_move_to(cr_, lines_[i].x, baseline);
        cairo_show_text(cr_, lines_[i].text.c_str());
    }
    cairo_restore(cr_);
    // Finishes pending drawing so that the frame's pixels can be read directly, as the owner of an
    // OpenOn buffer does.
    cairo_surface_flush(frame_);
}

} // namespace ProjectionScene
