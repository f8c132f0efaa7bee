#pragma once

#include <cstdint>

// How a row of our R, G, B, A pixels becomes the B, G, R, X words that a 24-bit TrueColor image
// of a little-endian display holds: the plain rule, or the processor's byte shuffles (16 or 32
// bytes at a time). Every path writes the same bytes and reports the same span; the shuffles
// only make it cheaper, which matters because every presented pixel goes through here.
enum class ClsBgrxPath
{
    Plain,
    Ssse3,
    Avx2
};

// Whether this processor runs the path (the plain rule runs everywhere).
bool BgrxPathRuns(ClsBgrxPath path);
// The fastest path this processor runs, found once.
ClsBgrxPath FastestBgrxPath();

// Converts count pixels of `in` over `out`, which holds what the window shows, writing only the
// blocks of 16 pixels (the last one may be shorter) in which a converted pixel differs from the
// one shown. first and end: the first pixel of the first block written and one past the last
// block written (first == count and end == 0 when nothing differs). The two rows may not
// overlap; neither needs any alignment. The path must be one that runs here.
void ConvertChangedToBgrx(ClsBgrxPath path, const uint8_t* in, uint8_t* out, int32_t count, int32_t& first,
                          int32_t& end);
