#pragma once

class ClsString;
class ClsSurface;

// Picture files to and from 32-bit surfaces (bytes R, G, B, A; scale 1 when loaded).
//
// Loading refuses, with a line in the log, a file that cannot be opened or decoded, is cut
// short, or states a size whose pixels would not fit a surface. After a failure the surface may
// hold part of the picture and is the caller's to discard.

// Any PNG: 16-bit samples are cut to 8, palette and grey pictures become RGB, a transparency
// chunk becomes the alpha channel, pictures without alpha get 255.
bool LoadPng(const ClsString& path, ClsSurface& surface);
// Any JPEG that the library can turn into RGB; alpha is 255.
bool LoadJpeg(const ClsString& path, ClsSurface& surface);
// Writes the surface's clip area (every pixel of it at the surface's scale) as an RGB JPEG of
// quality 90, creating missing folders. The third argument is not used. A failed write leaves
// no file behind.
bool SaveJpeg(const ClsString& path, const ClsSurface& surface, const char* unused = nullptr);
