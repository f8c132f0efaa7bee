#pragma once

#include "ui/draw/Rect.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

class ClsDraw;
class ClsFontFace;
class ClsFontHandle;
class ClsSurface;

// The projection scene the drawing benchmarks draw, as a draw tree and with cairo: a 1920 x 1080
// frame with the background gradient, a full-frame picture at alpha 200, the rounded lyric box
// and six lines of 72 px text with their shadows (cairo through cairo-ft with the same font
// file; cairo has no blur, so its shadow is the text again, offset, at the same alpha, which
// spares it the wider shadow bitmaps ours blends). One line may fade.
namespace ProjectionScene
{
constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;
constexpr int32_t PixelSize = 72;
constexpr int32_t FadingLine = 3;

struct Line
{
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
};

std::string FontFile();
// A photograph-like picture: smooth colour fields with some grain, bytes R, G, B, A.
std::vector<uint8_t> Picture();
// Each line centred in the wrap width, one line height under the other.
std::vector<Line> Layout(ClsFontFace& face);
// The scene as a draw tree; with fading, one line's alpha falls slowly for the whole run.
ClsDraw* BuildTree(const ClsSurface& picture, const ClsFontHandle& font, const std::vector<Line>& lines, bool fading);

// The scene drawn by cairo into a surface of its own or into pixels it is given.
class CairoScene
{
public:
    ~CairoScene();
    // Draws into a frame of its own.
    bool Open(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines);
    // Draws into the pixels given (32 bits, B, G, R, X in memory), for instance a window's.
    bool OpenOn(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines, unsigned char* pixels,
                int32_t stride);
    void Close();
    // The whole scene, or only what lies inside the clip.
    void Draw(const ClsRect* clip);
    // Lowers the fading line's alpha a little (round and round).
    void Fade();
    cairo_surface_t* Frame() const { return frame_; }

private:
    bool Prepare(const std::vector<uint8_t>& rgba, const std::vector<Line>& lines);

    cairo_surface_t* frame_ = nullptr;
    cairo_surface_t* picture_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_pattern_t* gradient_ = nullptr;
    void* library_ = nullptr; // FT_Library
    void* face_ = nullptr;    // FT_Face
    cairo_font_face_t* font_ = nullptr;
    std::vector<Line> lines_;
    double fadingAlpha_ = 1.0;
};
} // namespace ProjectionScene
