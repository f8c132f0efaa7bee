#pragma once

#include "ui/draw/RectSet.h"

#include <algorithm>
#include <string>
#include <vector>

// Rectangles and areas as text, so that a failed comparison shows both sides readably.
inline std::string Text(const ClsRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// An area's parts in a fixed order, so that areas are compared whatever order they keep.
inline std::string Text(const ClsRectSet& set)
{
    std::vector<std::string> parts;
    for (const ClsRect& r : set)
        parts.push_back(Text(r));
    std::sort(parts.begin(), parts.end());
    std::string all;
    for (const std::string& part : parts)
        all += part;
    return all;
}
