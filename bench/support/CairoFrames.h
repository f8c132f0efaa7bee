#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

class ClsSurface;

// Frames between our surfaces (bytes R, G, B, A) and cairo's image surfaces (native 32-bit
// words 0xAARRGGBB), for the benchmarks that draw beside cairo.

// A cairo copy of opaque pixels in the format (RGB24 or ARGB32); destroy it with
// cairo_surface_destroy.
cairo_surface_t* CairoPicture(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                              cairo_format_t format = CAIRO_FORMAT_RGB24);
// Writes the surface's pixels from (0, 0) to its clip's right and bottom as a PNG.
void WriteSurfacePng(const ClsSurface& frame, const std::string& path);
