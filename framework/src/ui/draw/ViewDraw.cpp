#include "ui/draw/ViewDraw.h"

#include "core/Round.h"
#include "ui/draw/RectSet.h"
#include "ui/draw/Surface.h"

#include <algorithm>
#include <cstddef>

namespace
{
struct Box
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// The rectangle covering every place the view can take until its values come to rest: the
// lowest left and top, and the highest left and top plus the largest size.
ClsRect ReachOf(const ClsViewDraw& view)
{
    double x0, x1, y0, y1, w0, w1, h0, h1;
    view.x.GetRange(&x0, &x1);
    view.y.GetRange(&y0, &y1);
    view.width.GetRange(&w0, &w1);
    view.height.GetRange(&h0, &h1);
    return ClsRect(Round(x0), Round(y0), Round(x1) + std::max(Round(w1), 0),
                   Round(y1) + std::max(Round(h1), 0));
}

// The opacity as a byte. Kept within 0 to 255 rather than wrapped, so that a value a hair above
// 1 never turns a view invisible.
int32_t AlphaOf(double opacity)
{
    double scaled = opacity * 255.0;
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255)
        return 255;
    return static_cast<int32_t>(scaled);
}
} // namespace

ClsViewDraw::ClsViewDraw(const ClsAnimatedValue& opacityValue, const ClsAnimatedValue& xValue,
                         const ClsAnimatedValue& yValue, const ClsAnimatedValue& widthValue,
                         const ClsAnimatedValue& heightValue)
    : opacity(opacityValue), x(xValue), y(yValue), width(widthValue), height(heightValue)
{
    // A view says where it changes: its own moves, and for its children what they report or,
    // for a child that does not say, all of the view.
    reportsOwnChanges = true;
}

ClsViewDraw::~ClsViewDraw()
{
    for (ClsDraw* child : children)
        delete child;
    children.Clear();
}

void ClsViewDraw::AddDraw(ClsDraw* node)
{
    if (node != nullptr)
        children.Append(node);
}

bool ClsViewDraw::GetRect(int32_t* px, int32_t* py, int32_t* pw, int32_t* ph)
{
    *px = Round(x.value);
    *py = Round(y.value);
    *pw = Round(width.value);
    *ph = Round(height.value);
    return true;
}

void ClsViewDraw::Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed, int32_t* delay)
{
    ClsRectSet parts;
    DrawParts(surface, alpha, dirty, parts, delay);
    changed.Union(parts.Bounds());
}

bool ClsViewDraw::AddInk(int32_t, ClsRectSet& area)
{
    area.Union(ReachOf(*this));
    return true;
}

void ClsViewDraw::DrawParts(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRectSet& changed,
                            int32_t* delay)
{
    Box old;
    GetRect(&old.x, &old.y, &old.w, &old.h);
    // Every value advances, whichever moved.
    const bool faded = opacity.Update();
    bool moved = x.Update();
    moved = y.Update() || moved;
    moved = width.Update() || moved;
    moved = height.Update() || moved;
    Box now;
    GetRect(&now.x, &now.y, &now.w, &now.h);

    if (moved || faded)
    {
        // The area the view leaves, the area it covers now, and (so that the next frame, drawn
        // only inside what is reported here, finds the view wherever it has got to) every area
        // it will reach before it comes to rest.
        ClsRect area(std::min(old.x, now.x), std::min(old.y, now.y), std::max(old.x, now.x) + std::max(old.w, now.w),
                     std::max(old.y, now.y) + std::max(old.h, now.h));
        area.Union(ReachOf(*this));
        // Fading where it stands, the view changes only where its children draw, when each of
        // them can tell where that is.
        ClsRectSet ink;
        bool told = !moved;
        for (auto* entry = children.Head(); told && entry != nullptr; entry = entry->next)
            told = entry->value->AddInk(surface.scale, ink);
        if (told)
        {
            ink.Offset(now.x, now.y);
            ink.Intersect(ClsRect(now.x, now.y, now.x + now.w, now.y + now.h));
            changed.Union(ink);
        }
        else
            changed.Union(area);
        RequestFrame(delay, frameInterval);
    }

    const int32_t own = AlphaOf(opacity.value);
    if (own == 0 || now.x + now.w < surface.left || now.x >= surface.right || now.y + now.h < surface.top ||
        now.y >= surface.bottom)
        return;

    // The children draw into the same pixels with their origin at the view's corner. The
    // origin may lie outside the buffer; the clip keeps every access inside it.
    ClsSurface child;
    child.size = surface.size;
    child.scale = surface.scale;
    child.stride = surface.stride;
    child.owns = false;
    if (surface.pixels != nullptr)
        child.pixels = surface.pixels + (static_cast<ptrdiff_t>(now.y) * surface.stride +
                                         static_cast<ptrdiff_t>(now.x) * 4) * surface.scale;
    ClsRect visible(0, 0, now.w, now.h);
    visible.Intersect(ClsRect(surface.left - now.x, surface.top - now.y, surface.right - now.x,
                              surface.bottom - now.y));
    ClsRect clip = visible;
    const ClsRect movedDirty(dirty.left - now.x, dirty.top - now.y, dirty.right - now.x, dirty.bottom - now.y);
    clip.Intersect(movedDirty);
    child.left = clip.left;
    child.top = clip.top;
    child.right = clip.right;
    child.bottom = clip.bottom;

    const int32_t childAlpha = ((alpha + 1) * own) >> 8;
    ClsRectSet childrenChanged;
    for (ClsDraw* node : children)
    {
        ClsRectSet parts;
        int32_t wish = 0;
        node->DrawParts(child, childAlpha, movedDirty, parts, &wish);
        // A child that animates without saying where stands for all of the view it can show.
        if (wish != 0 && parts.IsEmpty() && !node->reportsOwnChanges)
            parts.Union(visible);
        RequestFrame(delay, wish);
        childrenChanged.Union(parts);
    }
    // The child surface shares the pixels: it must not free them.
    child.pixels = nullptr;
    child.owns = false;

    if (!childrenChanged.IsEmpty())
    {
        childrenChanged.Offset(now.x, now.y);
        // Children draw only inside the view; what they report beyond it needs no redraw.
        childrenChanged.Intersect(ClsRect(now.x, now.y, now.x + now.w, now.y + now.h));
        changed.Union(childrenChanged);
    }
}

void ClsViewDraw::CollectChanges(ClsRect& area, int32_t* delay)
{
    ClsRect inside;
    for (ClsDraw* node : children)
        node->CollectChanges(inside, delay);
    if (inside.IsEmpty())
        return;
    Box now;
    GetRect(&now.x, &now.y, &now.w, &now.h);
    ClsRect moved(inside.left + now.x, inside.top + now.y, inside.right + now.x, inside.bottom + now.y);
    moved.Intersect(ClsRect(now.x, now.y, now.x + now.w, now.y + now.h));
    area.Union(moved);
}
