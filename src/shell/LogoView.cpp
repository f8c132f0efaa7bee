/*
 * Draws the three-part logo with sizes and places in proportion to the view. OnResize must have
 * run with a positive height before any word appears, as it opens the fonts that Draw uses.
 */
#include "shell/LogoView.h"

#include "core/Globals.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

namespace
{
// The factors are single precision: the sizes and places they give (a "lune" at y 52 in a
// 100-high logo, from 52.999996) are the logo's look.
int32_t Times(int32_t value, float factor)
{
    return static_cast<int32_t>(static_cast<float>(value) * factor);
}

void OpenAt(ClsFontHandle& font, const char* file, int32_t size)
{
    // A font that is open only changes its size, so resizing does not open the file again. One
    // that failed to open is tried again at the next resize.
    if (font.IsOpen())
        font.SetSize(size);
    else
        font.Open(ClsString(FontFolder, file), size);
}
} // namespace

ClsLogoView::~ClsLogoView()
{
    fontC.Close();
    fontAnti.Close();
    fontLune.Close();
}

bool ClsLogoView::OnResize(int32_t newWidth, int32_t newHeight)
{
    (void)newWidth;
    if (newHeight < 1)
        return true;
    // A height of 100 gives the sizes 35, 48 and 23.
    OpenAt(fontC, FontBold, Times(newHeight, 0.35f));
    OpenAt(fontAnti, FontBold, Times(newHeight, 0.48f));
    OpenAt(fontLune, FontRegular, Times(newHeight, 0.23f));
    SetNeedsRedraw(true);
    return true;
}

bool ClsLogoView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    // Added first so that it lies beneath the words; the corner radius is a tenth of the height.
    if (background)
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(w),
                                            ClsAnimatedValue(h), ClsAnimatedColour(ColourAccent.hue, 0.8f, 0.9f),
                                            ClsAnimatedValue(255), h / 10));
    const ClsAnimatedColour white(255, 255, 255);
    const ClsAnimatedValue opaque(255);
    // Each word depends on its own font: if one did not open, the others are still drawn.
    if (fontC.IsOpen())
        node.AddDraw(new ClsFontDraw(fontC, "C", ClsAnimatedValue(0), Times(h, 0.2f), white, opaque, 0, 0));
    if (fontAnti.IsOpen())
        node.AddDraw(new ClsFontDraw(fontAnti, "anti", ClsAnimatedValue(Times(w, 0.075f)), Times(h, 0.08f), white,
                                     opaque, 0, h / 30));
    if (fontLune.IsOpen())
        node.AddDraw(new ClsFontDraw(fontLune, "lune", ClsAnimatedValue(Times(w, 0.02f)), Times(h, 0.53f), white,
                                     opaque, 0, h / 50));
    return true;
}
