/*
 * Manages the life of a pixel buffer: allocation, resampling into a new buffer, handing over by
 * move, and release. The owns flag decides whether Free returns the memory or merely forgets the
 * pointer, so one record at a time may hold it set for a given allocation. Create and move
 * assignment begin by freeing what the record held.
 */
#include "ui/draw/Surface.h"

#include "core/Log.h"
#include "ui/draw/ImageScale.h"

#include <cstdlib>
#include <utility>

ClsSurface::~ClsSurface()
{
    Free();
}

ClsSurface::ClsSurface(ClsSurface&& other) noexcept
    : size(other.size), pixels(other.pixels), left(other.left), top(other.top), right(other.right),
      bottom(other.bottom), scale(other.scale), stride(other.stride), owns(other.owns)
{
    // Ownership has already passed to this record; clearing the flag first makes Free reset the
    // other's fields without releasing the shared pixels.
    other.owns = false;
    other.Free();
}

ClsSurface& ClsSurface::operator=(ClsSurface&& other) noexcept
{
    if (this != &other)
    {
        Free();
        size = other.size;
        pixels = other.pixels;
        left = other.left;
        top = other.top;
        right = other.right;
        bottom = other.bottom;
        scale = other.scale;
        stride = other.stride;
        owns = other.owns;
        other.owns = false;
        other.Free();
    }
    return *this;
}

bool ClsSurface::Create(int32_t width, int32_t height, int32_t newScale, int32_t newStride)
{
    // Comes before the checks, so a refused size also drops the old pixels and leaves the record
    // empty.
    Free();
    if (width < 0 || height < 0 || newScale <= 0 || newStride < 0)
    {
        Log("Error: ClsSurface::Create(%d, %d, %d, %d) invalid size\n", width, height, newScale, newStride);
        return false;
    }
    int64_t rowBytes = static_cast<int64_t>(width) * newScale * 4;
    int64_t rowStride = newStride == 0 ? rowBytes : newStride;
    int64_t bytes = static_cast<int64_t>(height) * newScale * rowStride;
    // For example, 30000 x 30000 units at scale 1 need 3,600,000,000 bytes, more than INT32_MAX
    // (2,147,483,647), and are refused.
    if (rowStride < rowBytes || bytes > INT32_MAX)
    {
        Log("Error: ClsSurface::Create(%d, %d, %d, %d) too large\n", width, height, newScale, newStride);
        return false;
    }
    uint8_t* memory = nullptr;
    if (bytes > 0)
    {
        memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        if (memory == nullptr)
        {
            Log("Error: ClsSurface::Create(%d, %d, %d, %d) out of memory\n", width, height, newScale,
                newStride);
            return false;
        }
    }
    size = static_cast<int32_t>(bytes);
    pixels = memory;
    left = 0;
    top = 0;
    right = width;
    bottom = height;
    scale = newScale;
    stride = static_cast<int32_t>(rowStride);
    // With zero bytes nothing was allocated: pixels stays null and there is nothing to own, yet
    // the call succeeds.
    owns = memory != nullptr;
    return true;
}

bool ClsSurface::CreateScaled(const ClsSurface& source, int32_t width, int32_t height, int32_t newScale)
{
    if (source.pixels == nullptr || width <= 0 || height <= 0 || newScale <= 0)
        return false;
    // Right and bottom are measured from pixel (0, 0), so the clip's left and top play no part. A
    // right of 100 at scale 2 means 200 pixels, or 800 bytes that the stride must hold; the last
    // row needs just those bytes, not a full stride.
    int64_t sourceWidth = static_cast<int64_t>(source.right) * source.scale;
    int64_t sourceHeight = static_cast<int64_t>(source.bottom) * source.scale;
    // The area read must lie inside the source's buffer.
    if (sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth * 4 > source.stride ||
        (sourceHeight - 1) * source.stride + sourceWidth * 4 > source.size)
        return false;
    // Built aside, so that a surface may be scaled from itself.
    ClsSurface scaled;
    if (!scaled.Create(width, height, newScale, 0))
        return false;
    if (!ScaleImage32(source.pixels, static_cast<int32_t>(sourceWidth), static_cast<int32_t>(sourceHeight),
                      source.stride, scaled.pixels, width * newScale, height * newScale, scaled.stride))
        return false;
    // The alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
    for (int32_t i = 3; i < scaled.size; i += 4)
        scaled.pixels[i] = 255;
    *this = std::move(scaled);
    return true;
}

bool ClsSurface::Free()
{
    if (owns)
        std::free(pixels);
    size = 0;
    pixels = nullptr;
    left = top = right = bottom = 0;
    scale = 1;
    stride = 0;
    owns = false;
    return true;
}
