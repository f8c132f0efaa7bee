/*
 * Takes a private copy of a picture's clip area when the node is built and blits that copy on each
 * render. The constructor checks the clip against the source's buffer before copying; where it
 * returns early, the copy keeps its empty default state.
 */
#include "ui/draw/SurfaceDraw.h"

#include "core/Log.h"
#include "ui/draw/Rasterisers.h"

#include <cstring>

ClsSurfaceDraw::ClsSurfaceDraw(const ClsSurface& source, int32_t xValue, int32_t yValue, bool opaqueValue)
    : x(xValue), y(yValue), opaque(opaqueValue)
{
    if (source.pixels == nullptr || source.left >= source.right || source.top >= source.bottom || source.scale <= 0)
        return;
    const int64_t scale = source.scale;
    const int64_t columns = (static_cast<int64_t>(source.right) - source.left) * scale;
    const int64_t rows = (static_cast<int64_t>(source.bottom) - source.top) * scale;
    // Byte offset of the clip's first pixel: left 10, top 5, scale 2 and stride 800 give (5 x 800
    // + 10 x 4) x 2 = 8080. last is one past the final byte, ending with the last row's pixels
    // rather than its stride.
    const int64_t first = (static_cast<int64_t>(source.top) * source.stride + static_cast<int64_t>(source.left) * 4) * scale;
    const int64_t last = first + (rows - 1) * source.stride + columns * 4;
    // The clip must lie inside the buffer: a picture is never read beyond its bytes.
    if (source.left < 0 || source.top < 0 || columns * 4 > source.stride || first < 0 || last > source.size)
    {
        Log("Error: ClsSurfaceDraw clip (%d, %d, %d, %d) outside the picture\n", source.left, source.top,
            source.right, source.bottom);
        return;
    }
    if (!copy.Create(source.right - source.left, source.bottom - source.top, source.scale))
        return;
    // Copied row by row because the strides may differ: the copy's rows are packed, the source's
    // may be padded or wider than the clip.
    for (int64_t row = 0; row < rows; ++row)
        std::memcpy(copy.pixels + row * copy.stride, source.pixels + first + row * source.stride,
                    static_cast<size_t>(columns) * 4);
}

void ClsSurfaceDraw::Render(ClsSurface& surface, int32_t alpha, int32_t*)
{
    BlitSurface(surface, copy, x, y, alpha, opaque);
}
