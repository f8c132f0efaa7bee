#pragma once

#include "ui/draw/Rect.h"

#include <cstdint>

// A few rectangles standing for one area to draw again: a frame whose changes lie apart (a text
// fading at the top and another at the bottom) is drawn in those parts rather than in the one
// rectangle around both. Up to kMaxRects rectangles; beyond that the two whose joining covers
// the least new area are joined. A rectangle inside another is dropped, and two that cover no
// more joined than apart are joined, so the parts stay few; they may still overlap.
class ClsRectSet
{
public:
    static constexpr int32_t kMaxRects = 8;

    ClsRectSet() = default;
    explicit ClsRectSet(const ClsRect& rect) { Union(rect); }

    bool IsEmpty() const { return count_ == 0; }
    int32_t Count() const { return count_; }
    const ClsRect& operator[](int32_t index) const { return rects_[index]; }
    const ClsRect* begin() const { return rects_; }
    const ClsRect* end() const { return rects_ + count_; }

    void Clear() { count_ = 0; }
    // Adds the rectangle (an empty one changes nothing).
    void Union(const ClsRect& rect);
    void Union(const ClsRectSet& other);
    // Keeps only what lies inside the rectangle.
    void Intersect(const ClsRect& clip);
    void Offset(int32_t dx, int32_t dy);
    // The smallest rectangle around every part; empty for an empty region.
    ClsRect Bounds() const;
    // The pixels the parts cover, those where parts overlap counted once for each.
    int64_t Area() const;
    // Does some part hold the whole rectangle?
    bool Covers(const ClsRect& rect) const;

private:
    // Adds the rectangle without the limit on the count: joined with a part when that covers
    // no new area, dropped when a part holds it, and parts it holds dropped.
    void Add(ClsRect rect);
    void RemoveAt(int32_t index);

    ClsRect rects_[kMaxRects + 1];
    int32_t count_ = 0;
};
