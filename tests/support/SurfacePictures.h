#pragma once

#include <cstdint>
#include <string>

class ClsSurface;

// Comparing drawn surfaces, and keeping what was drawn when a comparison fails.

// Writes the surface's clip area (from (0, 0) to its right and bottom) as an RGB PNG under the
// build's test-output folder; the path written.
std::string WriteActual(const ClsSurface& surface, const std::string& name);

// Compares the surface (from (0, 0) to its clip's right and bottom) with a stored PNG, given by
// its path under the test fixtures ("fonts/lyric-line.png"), and fails the test when a pixel
// differs; the actual picture is then written (WriteActual, under the stored one's file name).
void CompareWithReference(const ClsSurface& actual, const std::string& fixture);

// The number of pixels from (0, 0) to the clip's right and bottom whose colour (R, G, B)
// differs; both surfaces must be at least that large.
int32_t CountDifferences(const ClsSurface& actual, const ClsSurface& expected);
