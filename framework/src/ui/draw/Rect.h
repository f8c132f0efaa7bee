#pragma once

#include <cstdint>

// An integer rectangle; right and bottom are exclusive. All zero stands for nothing to do.
class ClsRect
{
public:
    ClsRect() = default;
    ClsRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    // Inverted rectangles count as empty too, so that they never widen a union.
    bool IsEmpty() const { return left >= right || top >= bottom; }

    // The smallest rectangle covering both; an empty side changes nothing.
    void Union(const ClsRect& o)
    {
        if (o.IsEmpty())
            return;
        if (IsEmpty())
        {
            *this = o;
            return;
        }
        if (o.left < left)
            left = o.left;
        if (o.top < top)
            top = o.top;
        if (o.right > right)
            right = o.right;
        if (o.bottom > bottom)
            bottom = o.bottom;
    }

    // The overlap of both, all zero when there is none.
    void Intersect(const ClsRect& o)
    {
        int32_t l = left > o.left ? left : o.left;
        int32_t t = top > o.top ? top : o.top;
        int32_t r = right < o.right ? right : o.right;
        int32_t b = bottom < o.bottom ? bottom : o.bottom;
        if (l >= r || t >= b)
            *this = ClsRect();
        else
            *this = ClsRect(l, t, r, b);
    }

    bool operator==(const ClsRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const ClsRect& o) const { return !(*this == o); }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
