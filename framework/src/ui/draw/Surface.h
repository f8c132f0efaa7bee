#pragma once

#include <cstdint>

// A 32-bit pixel buffer (bytes R, G, B, A in that order) with a clip rectangle in logical units
// and an integer scale (pixels per logical unit). Logical point (x, y) is the pixel at byte
// offset (y x stride + x x 4) x scale from pixels. Drawing never touches pixels outside the clip.
//
// A sub-surface for a child area shares its parent's bytes: pixels points at the child's origin
// (which may lie outside the buffer; the clip keeps every access inside) and owns is false.
// Records are not copied, only moved: a copy would free the same pixels twice.
class ClsSurface
{
public:
    ClsSurface() = default;
    ~ClsSurface();
    ClsSurface(const ClsSurface&) = delete;
    ClsSurface& operator=(const ClsSurface&) = delete;
    ClsSurface(ClsSurface&& other) noexcept;
    ClsSurface& operator=(ClsSurface&& other) noexcept;

    // A zero-filled buffer of width x height logical units at the scale; stride 0 means
    // width x scale x 4. The clip covers it all. False, with the record left empty, when a value
    // is negative, the scale not positive, the stride shorter than a row, the byte size beyond
    // 32 bits or the allocation fails. A zero width or height makes an empty surface.
    bool Create(int32_t width, int32_t height, int32_t scale, int32_t stride = 0);
    // A width x height surface at the scale holding the source's area from (0, 0) to its clip's
    // right and bottom, resampled to fill it, every alpha 255. False for a source without pixels
    // or a size or scale that is not positive.
    bool CreateScaled(const ClsSurface& source, int32_t width, int32_t height, int32_t scale);
    // Frees owned pixels; the record becomes empty with scale 1.
    bool Free();

    int32_t ClipWidth() const { return right - left; }
    int32_t ClipHeight() const { return bottom - top; }

    int32_t size = 0;          // byte size of the buffer
    uint8_t* pixels = nullptr; // pixel (0, 0)
    int32_t left = 0;          // clip, logical units
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t scale = 1;  // pixels per logical unit
    int32_t stride = 0; // bytes per pixel row
    bool owns = false;  // pixels were allocated here and are freed here
};
