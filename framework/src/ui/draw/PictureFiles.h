#pragma once

#include <cstdint>

class ClsString;
class ClsSurface;

// Picture files to and from 32-bit surfaces (bytes R, G, B, A; scale 1 when loaded).
//
// Loading refuses, with a line in the log, a file that cannot be opened or decoded, is cut
// short or damaged, or states a size beyond PictureSideLimit on a side. The size is checked on
// the file's header, before anything is allocated for the pixels, so that a few bytes claiming a
// huge picture cost nothing. After a failure the surface may hold part of the picture and is the
// caller's to discard.

// The largest width or height a picture file may have: far beyond any screen a background or an
// imported picture is shown on, and a surface of it (1 GiB) still fits.
constexpr int32_t PictureSideLimit = 16384;

// Any PNG: 16-bit samples are cut to 8, palette and grey pictures become RGB, a transparency
// chunk becomes the alpha channel, pictures without alpha get 255.
bool LoadPng(const ClsString& path, ClsSurface& surface);
// Any JPEG that the library can turn into RGB; alpha is 255.
bool LoadJpeg(const ClsString& path, ClsSurface& surface);
// The width and height a PNG or JPEG file states in its header, read without decoding any
// pixels (to judge a picture before paying for it). False for a file that is neither.
bool ReadPictureSize(const ClsString& path, uint32_t& width, uint32_t& height);

// Writes the surface's clip area (every pixel of it at the surface's scale) as an RGB JPEG of
// quality 90, creating missing folders. The third argument is not used. A failed write leaves
// no file behind.
bool SaveJpeg(const ClsString& path, const ClsSurface& surface, const char* unused = nullptr);
