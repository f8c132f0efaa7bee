// Feeds arbitrary bytes to the WebM reader as a file: open, list the tracks, read every frame of
// each video track, measure its rate and read again after a rewind. Any sanitizer report or
// crash is a fault; so is a frame larger than the input, or a rewind that reads differently.
#include "ui/draw/WebmReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<uint64_t> FrameSizes(ClsWebmReader& reader, uint64_t track, size_t inputSize)
{
    std::vector<uint64_t> sizes;
    ClsArray<uint8_t> frame;
    uint64_t size = 0;
    double time = 0.0;
    while (reader.ReadFrame(track, &frame, size, time))
    {
        if (size > inputSize || size > frame.Count())
            std::abort();
        sizes.push_back(size);
    }
    return sizes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (stream == nullptr)
        return 0;
    ClsWebmReader reader;
    if (!reader.Open(stream, "fuzz"))
    {
        if (reader.IsOpen())
            std::abort();
        return 0;
    }
    if (reader.FileSize() != size)
        std::abort();
    for (uint32_t i = 0; i < reader.Tracks().Count() && i < 4; ++i)
    {
        uint64_t number = reader.Tracks()[i].number;
        std::vector<uint64_t> first = FrameSizes(reader, number, size);
        reader.MeasureFrameRate(number);
        if (FrameSizes(reader, number, size) != first)
            std::abort();
        if (!reader.Rewind())
            std::abort();
    }
    return 0;
}
