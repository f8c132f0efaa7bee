/*
 * Keeps a short list of rectangles that together cover an area, trading a little extra area for
 * few parts. New rectangles pass through Add, which merges whatever costs no new area; Union then
 * forces one more merge if the list has outgrown its limit. The order of the parts carries no
 * meaning.
 */
#include "ui/draw/RectSet.h"

namespace
{
int64_t AreaOf(const ClsRect& r)
{
    return r.IsEmpty() ? 0 : static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

bool Holds(const ClsRect& outer, const ClsRect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// What joining the two covers that neither covers apart (their overlap counted once).
int64_t Growth(const ClsRect& a, const ClsRect& b)
{
    // Zero for a pair that fills its joint rectangle: (0, 0, 10, 10) and (10, 0, 20, 10) give 200
    // - 100 - 100 + 0 = 0. Set corner to corner, (0, 0, 10, 10) and (10, 10, 20, 20) give 400 -
    // 200 = 200.
    ClsRect joined = a;
    joined.Union(b);
    ClsRect overlap = a;
    overlap.Intersect(b);
    return AreaOf(joined) - AreaOf(a) - AreaOf(b) + AreaOf(overlap);
}
} // namespace

void ClsRectSet::RemoveAt(int32_t index)
{
    for (int32_t i = index; i + 1 < count_; ++i)
        rects_[i] = rects_[i + 1];
    --count_;
}

void ClsRectSet::Add(ClsRect rect)
{
    // A joined rectangle may now hold or touch others: look again until nothing changes.
    for (bool joined = true; joined;)
    {
        joined = false;
        for (int32_t i = 0; i < count_; ++i)
        {
            // Parts already joined into rect have left the list, but rect covers them, so nothing
            // is lost by returning when another part holds it.
            if (Holds(rects_[i], rect))
                return;
            if (Holds(rect, rects_[i]) || Growth(rects_[i], rect) <= 0)
            {
                rect.Union(rects_[i]);
                RemoveAt(i);
                joined = true;
                break;
            }
        }
    }
    // May fill the ninth slot, which rects_ has beyond kMaxRects for this moment; Union brings the
    // count back down before it returns.
    rects_[count_++] = rect;
}

void ClsRectSet::Union(const ClsRect& rect)
{
    if (rect.IsEmpty())
        return;
    Add(rect);
    if (count_ <= kMaxRects)
        return;
    // One too many: the pair whose joining covers the least new area becomes one.
    int32_t bestA = 0, bestB = 1;
    // Growth is not negative for the non-empty parts kept here, so -1 can stand for no pair looked
    // at yet.
    int64_t best = -1;
    for (int32_t a = 0; a < count_; ++a)
    {
        for (int32_t b = a + 1; b < count_; ++b)
        {
            const int64_t growth = Growth(rects_[a], rects_[b]);
            if (best < 0 || growth < best)
            {
                best = growth;
                bestA = a;
                bestB = b;
            }
        }
    }
    ClsRect joined = rects_[bestA];
    joined.Union(rects_[bestB]);
    // bestB is the higher index, so removing it first leaves bestA pointing at the same part.
    RemoveAt(bestB);
    RemoveAt(bestA);
    Add(joined);
}

void ClsRectSet::Union(const ClsRectSet& other)
{
    if (&other == this)
        return;
    for (const ClsRect& rect : other)
        Union(rect);
}

void ClsRectSet::Intersect(const ClsRect& clip)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i)
    {
        ClsRect part = rects_[i];
        part.Intersect(clip);
        // kept is at most i, so writing in place does not overwrite a part still to be clipped.
        // Parts that touch or coincide after clipping are not joined again.
        if (!part.IsEmpty())
            rects_[kept++] = part;
    }
    count_ = kept;
}

void ClsRectSet::Offset(int32_t dx, int32_t dy)
{
    for (int32_t i = 0; i < count_; ++i)
        rects_[i] = ClsRect(rects_[i].left + dx, rects_[i].top + dy, rects_[i].right + dx, rects_[i].bottom + dy);
}

ClsRect ClsRectSet::Bounds() const
{
    ClsRect bounds;
    for (int32_t i = 0; i < count_; ++i)
        bounds.Union(rects_[i]);
    return bounds;
}

int64_t ClsRectSet::Area() const
{
    int64_t area = 0;
    for (int32_t i = 0; i < count_; ++i)
        area += AreaOf(rects_[i]);
    return area;
}

bool ClsRectSet::Covers(const ClsRect& rect) const
{
    // Parts are tested one by one: with (0, 0, 10, 10) and (0, 10, 5, 20), the rectangle (0, 5, 5,
    // 15) lies inside the two together but the answer is false.
    for (int32_t i = 0; i < count_; ++i)
        if (Holds(rects_[i], rect))
            return true;
    return false;
}
