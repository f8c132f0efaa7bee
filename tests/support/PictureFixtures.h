#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pictures made at test time, so that every case is exactly what a test says it is.

// A PNG described sample by sample. Samples are row-major, channels per pixel by colour type
// (grey 1, RGB 3, palette index 1, grey and alpha 2, RGBA 4), each at the bit depth.
struct PngFixture
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int32_t bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;      // RGB triples
    std::vector<uint8_t> transparency; // the tRNS chunk's bytes; none when empty
};

int32_t PngChannels(int32_t colourType);
// The whole file: signature, IHDR, PLTE, tRNS, one IDAT (rows unfiltered, Adam7 passes when
// interlaced) and IEND.
std::string EncodePng(const PngFixture& picture);
// One chunk with its length and CRC, for crafting broken files.
std::string PngChunk(const std::string& type, const std::string& data);
// A big-endian 32-bit number as four bytes.
std::string BigEndian32(uint32_t value);
