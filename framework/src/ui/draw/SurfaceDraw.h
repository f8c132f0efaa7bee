#pragma once

#include "ui/draw/Draw.h"
#include "ui/draw/Surface.h"

// A picture drawn at (x, y) from the node's own copy of it, so that the application thread may
// change or free its surface as soon as the tree is built.
class ClsSurfaceDraw : public ClsDraw
{
public:
    // Copies the source's clip area at the source's scale. A source without pixels, with an
    // empty clip or with a clip that reaches beyond its buffer gives an empty copy that draws
    // nothing.
    ClsSurfaceDraw(const ClsSurface& source, int32_t x, int32_t y, bool opaque);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;

    ClsSurface copy;
    int32_t x = 0;
    int32_t y = 0;
    bool opaque = false;
};
