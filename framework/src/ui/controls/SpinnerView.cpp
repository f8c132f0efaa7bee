/*
 * Draws a turning ring of dots whose places follow from the clock alone. The view hands its size,
 * `startTime` and the accent colour to a draw node, which works out the phase afresh in each pass
 * and asks for the next one, so the motion needs no rebuilt tree.
 */
#include "ui/controls/SpinnerView.h"

#include "platform/TickCount.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kDots = 10;
constexpr int32_t kRadius = 30;
constexpr int32_t kReach = 34; // the ring and a dot's radius
} // namespace

bool ClsSpinnerView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsSpinnerDraw(GetWidth(), GetHeight(), startTime, ColourAccent));
    return false;
}

bool ClsSpinnerView::OnResize(int32_t, int32_t)
{
    SetNeedsRedraw(true);
    return true;
}

ClsSpinnerDraw::ClsSpinnerDraw(int32_t viewWidth, int32_t viewHeight, uint64_t start, const ClsAnimatedColour& dotColour)
    : centreX((viewWidth - 4) / 2), centreY((viewHeight - 4) / 2), right((viewWidth + 4) / 2),
      bottom((viewHeight + 4) / 2), startTime(start), colour(dotColour)
{
}

void ClsSpinnerDraw::Draw(ClsSurface& surface, int32_t alpha, const ClsRect&, ClsRect& changed, int32_t* delay)
{
    RequestFrame(delay, -1);
    // The whole square is reported on each pass, so the next one also repaints the places the dots
    // are leaving.
    changed.Union(ClsRect(centreX - kReach, centreY - kReach, centreX + kReach, centreY + kReach));
    colour.Update();
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    // The phase in double precision: a float would step by whole radians after weeks of uptime.
    const uint64_t now = GetTickCountMs();
    const double phase = static_cast<double>(now - startTime) / 100.0;
    for (int32_t i = 0; i < kDots; ++i)
    {
        // Each dot trails by 0.4 radian: 250 ms after the start the first is at 2.5 and the second
        // at 2.1.
        const double angle = phase - 0.4 * i;
        const int32_t x = centreX + static_cast<int32_t>(kRadius * std::cos(angle));
        const int32_t y = centreY + static_cast<int32_t>(kRadius * std::sin(angle));
        // At alpha 255 the last dot gets 255 - 225 = 30; at alpha 200 it would get -25, hence the
        // floor of 0.
        FillDot(surface, x, y, rgb[0], rgb[1], rgb[2], std::max(0, alpha - 25 * i));
    }
}
