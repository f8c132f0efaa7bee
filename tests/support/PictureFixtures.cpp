/*
 * Encodes a sample-by-sample picture description as a PNG file in memory. EncodePng gathers the
 * rows through AppendRows, once for a plain picture or once per Adam7 pass, compresses them
 * together and wraps the parts with PngChunk. Nothing checks the description, so samples must hold
 * at least width * height * channels values.
 */
#include "support/PictureFixtures.h"

#include <zlib.h>

#include <stdexcept>

int32_t PngChannels(int32_t colourType)
{
    switch (colourType)
    {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    // Grey and palette index have one channel; an unknown type counts as one too.
    default:
        return 1;
    }
}

std::string BigEndian32(uint32_t value)
{
    std::string bytes(4, '\0');
    // Highest byte first: 258 (0x0102) gives 00 00 01 02.
    for (int32_t i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string body = type + data;
    // The CRC covers type and data, while the length counts the data alone: IEND has length 0 but
    // a CRC over its four letters.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian32(static_cast<uint32_t>(data.size())) + body + BigEndian32(static_cast<uint32_t>(crc));
}

namespace
{
// The filtered rows (filter 0) of the pixels at (x0 + i dx, y0 + j dy).
void AppendRows(const PngFixture& p, int32_t x0, int32_t y0, int32_t dx, int32_t dy, std::string& out)
{
    const int32_t channels = PngChannels(p.colourType);
    for (int32_t y = y0; y < p.height; y += dy)
    {
        std::string row(1, '\0');
        uint32_t bits = 0;
        int32_t bitCount = 0;
        bool any = false;
        for (int32_t x = x0; x < p.width; x += dx)
        {
            any = true;
            for (int32_t c = 0; c < channels; ++c)
            {
                uint16_t sample = p.samples[static_cast<size_t>((y * p.width + x) * channels + c)];
                if (p.bitDepth == 16)
                {
                    row.push_back(static_cast<char>(sample >> 8));
                    row.push_back(static_cast<char>(sample & 0xFF));
                    continue;
                }
                // Depths below 16 are packed from the high bit down: at depth 2 the samples 1, 2,
                // 3, 0 give 01101100. Samples are not masked, so one too large for the depth would
                // spill into its neighbours.
                bits = (bits << p.bitDepth) | sample;
                bitCount += p.bitDepth;
                if (bitCount == 8)
                {
                    row.push_back(static_cast<char>(bits));
                    bits = 0;
                    bitCount = 0;
                }
            }
        }
        // A row ends on a whole byte, padded with zeros on the right: three 1-bit samples 1, 0, 1
        // become 10100000.
        if (bitCount > 0)
            row.push_back(static_cast<char>(bits << (8 - bitCount)));
        // A pass with no column in a narrow picture adds nothing, not even the filter byte; the
        // second pass starts at x = 4 and is empty up to width 4.
        if (any)
            out += row;
    }
}
} // namespace

std::string EncodePng(const PngFixture& p)
{
    std::string raw;
    if (p.interlaced)
    {
        // Each pass is x0, y0, dx, dy. In an 8 by 8 picture the first takes one pixel and the last
        // takes rows 1, 3, 5 and 7 whole.
        const int32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes)
            AppendRows(p, pass[0], pass[1], pass[2], pass[3], raw);
    }
    else
    {
        AppendRows(p, 0, 0, 1, 1, raw);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    // compress2 has put the real length in size, and the unused rest of the bound must not reach
    // IDAT.
    compressed.resize(size);

    std::string header =
        BigEndian32(static_cast<uint32_t>(p.width)) + BigEndian32(static_cast<uint32_t>(p.height));
    header.push_back(static_cast<char>(p.bitDepth));
    header.push_back(static_cast<char>(p.colourType));
    header.push_back(0);
    header.push_back(0);
    header.push_back(static_cast<char>(p.interlaced ? 1 : 0));
    std::string file("\x89PNG\r\n\x1a\n", 8);
    file += PngChunk("IHDR", header);
    // PNG wants PLTE before tRNS and both before IDAT.
    if (!p.palette.empty())
        file += PngChunk("PLTE", std::string(p.palette.begin(), p.palette.end()));
    if (!p.transparency.empty())
        file += PngChunk("tRNS", std::string(p.transparency.begin(), p.transparency.end()));
    file += PngChunk("IDAT", compressed);
    file += PngChunk("IEND", "");
    return file;
}
