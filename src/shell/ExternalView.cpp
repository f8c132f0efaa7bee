/*
 * Places the projection page in its window and paints what the page leaves free. PageFrame alone
 * works out the page's rectangle from the zoom, and both OnResize and Draw go by it, so the bands
 * meet the page's edges exactly. The logo's place follows the page as well, while ShowLogo touches
 * only its opacity.
 */
#include "shell/ExternalView.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

namespace
{
constexpr double kParam = 1.2;
constexpr int32_t kEaseOut = 2;

template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(pointer);
    return pointer;
}
} // namespace

ClsExternalView::ClsExternalView() : page(Own(new ClsLyricsView)), logo(Own(new ClsLogoView))
{
}

ClsExternalView::~ClsExternalView()
{
    logo = ClsPointer<ClsLogoView>();
    page = ClsPointer<ClsLyricsView>();
}

void ClsExternalView::PageFrame(int32_t w, int32_t h, int32_t& pageX, int32_t& pageY, int32_t& pageWidth,
                                int32_t& pageHeight) const
{
    // Sizes are cut to whole pixels. A width of 1921 at zoom 0.5 gives a page of 960 at x 480,
    // which leaves 480 on the left and 481 on the right.
    pageWidth = static_cast<int32_t>(w * zoom);
    pageHeight = static_cast<int32_t>(h * zoom);
    pageX = (w - pageWidth) / 2;
    pageY = (h - pageHeight) / 2;
}

bool ClsExternalView::OnResize(int32_t newWidth, int32_t newHeight)
{
    int32_t x = 0, y = 0, pw = 0, ph = 0;
    PageFrame(newWidth, newHeight, x, y, pw, ph);
    page->SetPosition(x, y, 0, kEaseOut, kParam);
    page->SetSize(pw, ph, 0, kParam);
    // Measured from the page, not the window: at zoom 0.5 in 1000 x 800 the page is 500 x 400 at
    // (250, 200), and the logo sits at (265, 485).
    logo->SetPosition(x + kLogoInset, y + ph - kLogoSize - kLogoInset, 0, kEaseOut, kParam);
    logo->SetSize(kLogoSize, kLogoSize, 0, kParam);
    SetNeedsRedraw(true);
    return true;
}

bool ClsExternalView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    int32_t x = 0, y = 0, pw = 0, ph = 0;
    PageFrame(w, h, x, y, pw, ph);
    if (pw >= w && ph >= h)
        return true;
    // The bands start where the page ends: with an odd margin the right and bottom ones are a
    // pixel wider than the others, so no line of the window is left undrawn.
    const int32_t right = x + pw;
    const int32_t bottom = y + ph;
    const ClsAnimatedColour black(0, 0, 0);
    const ClsAnimatedValue opaque(255);
    auto band = [&](int32_t left, int32_t top, int32_t bandRight, int32_t bandBottom)
    {
        if (bandRight > left && bandBottom > top)
            node.AddDraw(new ClsRectDraw(ClsAnimatedValue(left), top, ClsAnimatedValue(bandRight), bandBottom, black,
                                         opaque));
    };
    // The top and bottom bands take the full width and the side ones only the page's height, so no
    // two overlap.
    band(0, 0, w, y);
    band(0, y, x, bottom);
    band(right, y, w, bottom);
    band(0, bottom, w, h);
    return true;
}

void ClsExternalView::ShowLogo(bool show)
{
    const double target = show ? 1.0 : 0.0;
    // Compares with the fade's target, not the present opacity: a repeated call does not restart
    // the fade, while the opposite call in mid-fade turns it round.
    if (logo->opacity.GetFinal() == target)
        return;
    logo->opacity.Set(kLogoFadeMs, kEaseOut, kParam, target);
    logo->SetNeedsRedraw(true);
}
