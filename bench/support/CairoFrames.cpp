/*
 * Copies R, G, B, A pixels into cairo image surfaces, and writes a frame as a PNG through such a
 * copy.
 */
#include "support/CairoFrames.h"

#include "ui/draw/Surface.h"

#include <cstring>

cairo_surface_t* CairoPicture(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                              cairo_format_t format)
{
    cairo_surface_t* picture = cairo_image_surface_create(format, width, height);
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    // Cairo chooses its own row length, so it may differ from the source's stride.
    const int pictureStride = cairo_image_surface_get_stride(picture);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* in = rgba + y * stride + x * 4;
            // The source alpha is ignored and 255 put in its place: bytes 0x10, 0x20, 0x30 become
            // 0xFF102030.
            uint32_t pixel = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
            std::memcpy(data + y * pictureStride + x * 4, &pixel, 4);
        }
    // Cairo must be told its pixels were written directly, or it may keep using what it cached.
    cairo_surface_mark_dirty(picture);
    return picture;
}

void WriteSurfacePng(const ClsSurface& frame, const std::string& path)
{
    cairo_surface_t* out = CairoPicture(frame.pixels, frame.right, frame.bottom, frame.stride);
    cairo_surface_write_to_png(out, path.c_str());
    cairo_surface_destroy(out);
}
