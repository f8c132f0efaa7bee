// The row conversion into a display's B, G, R, X words: every path this processor runs against
// the rule written out pixel by pixel here, over widths that end inside and on the edges of the
// 16-pixel blocks, rows that start anywhere in memory, and shown rows that differ nowhere, in
// one pixel at a block's edge, only in the unused byte, or everywhere.
#include "platform/BgrxRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kBlock = 16;
// Bytes before and after each row that nothing may touch.
constexpr int32_t kGuard = 64;

struct Converted
{
    std::vector<uint8_t> out;
    int32_t first = 0;
    int32_t end = 0;
};

// Blocks of 16 pixels from the row's start; a block is written whole when any of its pixels,
// converted, differs from the one shown.
Converted Expected(const uint8_t* in, const uint8_t* shown, int32_t count)
{
    Converted result;
    result.out.assign(shown, shown + count * 4);
    result.first = count;
    result.end = 0;
    for (int32_t start = 0; start < count; start += kBlock)
    {
        const int32_t n = std::min(kBlock, count - start);
        std::vector<uint8_t> block(static_cast<size_t>(n) * 4);
        for (int32_t i = 0; i < n; ++i)
        {
            const uint8_t* p = in + (start + i) * 4;
            block[i * 4 + 0] = p[2];
            block[i * 4 + 1] = p[1];
            block[i * 4 + 2] = p[0];
            block[i * 4 + 3] = 0xFF;
        }
        if (std::memcmp(block.data(), shown + start * 4, block.size()) == 0)
            continue;
        std::copy(block.begin(), block.end(), result.out.begin() + start * 4);
        result.first = std::min(result.first, start);
        result.end = start + n;
    }
    return result;
}

enum class Shown
{
    Same,
    OnePixel,
    UnusedByteOnly,
    Everywhere,
};

std::string PathName(ClsBgrxPath path)
{
    switch (path)
    {
    case ClsBgrxPath::Plain:
        return "Plain";
    case ClsBgrxPath::Ssse3:
        return "Ssse3";
    case ClsBgrxPath::Avx2:
        return "Avx2";
    }
    return "?";
}

class BgrxRowTest : public ::testing::TestWithParam<ClsBgrxPath>
{
};

TEST_P(BgrxRowTest, WritesAndReportsWhatThePlainRuleDoes)
{
    const ClsBgrxPath path = GetParam();
    if (!BgrxPathRuns(path))
        GTEST_SKIP() << PathName(path) << " does not run on this processor";
    std::mt19937 random(36);
    const int32_t widths[] = {0, 1, 3, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 333, 1920, 1921};
    int32_t checked = 0;
    for (int32_t width : widths)
        for (int32_t inOffset : {0, 1, 3, 4, 13})
            for (int32_t outOffset : {0, 2, 4, 7})
                for (Shown kind : {Shown::Same, Shown::OnePixel, Shown::UnusedByteOnly, Shown::Everywhere})
                {
                    // Which pixel differs alone: the first, each side of a block edge, the last.
                    std::vector<int32_t> places = {0};
                    if (kind == Shown::OnePixel)
                        places = {0, kBlock - 1, kBlock, kBlock + 1, width / 2, width - kBlock, width - 1};
                    for (int32_t place : places)
                    {
                        if (width > 0 && (place < 0 || place >= width))
                            continue;
                        std::vector<uint8_t> inBuffer(static_cast<size_t>(width * 4 + 2 * kGuard));
                        std::vector<uint8_t> outBuffer(inBuffer.size());
                        for (uint8_t& byte : inBuffer)
                            byte = static_cast<uint8_t>(random());
                        for (uint8_t& byte : outBuffer)
                            byte = static_cast<uint8_t>(random());
                        uint8_t* in = inBuffer.data() + kGuard + inOffset;
                        uint8_t* out = outBuffer.data() + kGuard - outOffset;
                        // The shown row: the input converted, then spoilt as the case says.
                        for (int32_t x = 0; x < width; ++x)
                        {
                            out[x * 4 + 0] = in[x * 4 + 2];
                            out[x * 4 + 1] = in[x * 4 + 1];
                            out[x * 4 + 2] = in[x * 4 + 0];
                            out[x * 4 + 3] = 0xFF;
                        }
                        if (width > 0 && kind == Shown::OnePixel)
                            out[place * 4 + static_cast<int32_t>(random() % 3)] ^= 0x01;
                        if (width > 0 && kind == Shown::UnusedByteOnly)
                            out[(width - 1) * 4 + 3] = 0;
                        if (kind == Shown::Everywhere)
                            for (int32_t x = 0; x < width; ++x)
                                out[x * 4 + 1] ^= 0x80;
                        const std::vector<uint8_t> inBefore = inBuffer;
                        const std::vector<uint8_t> outBefore = outBuffer;
                        const Converted expected = Expected(in, out, width);

                        int32_t first = -1, end = -1;
                        ConvertChangedToBgrx(path, in, out, width, first, end);

                        const std::string where = PathName(path) + " width " + std::to_string(width) + " offsets " +
                                                  std::to_string(inOffset) + "/" + std::to_string(outOffset) +
                                                  " case " + std::to_string(static_cast<int32_t>(kind)) + " place " +
                                                  std::to_string(place);
                        ASSERT_EQ(first, expected.first) << where;
                        ASSERT_EQ(end, expected.end) << where;
                        ASSERT_TRUE(std::equal(expected.out.begin(), expected.out.end(), out)) << where;
                        ASSERT_EQ(inBuffer, inBefore) << where;
                        // Nothing outside the row changed.
                        const size_t rowStart = static_cast<size_t>(out - outBuffer.data());
                        const size_t rowEnd = rowStart + static_cast<size_t>(width) * 4;
                        ASSERT_TRUE(std::equal(outBuffer.begin(), outBuffer.begin() + static_cast<ptrdiff_t>(rowStart),
                                               outBefore.begin()))
                            << where;
                        ASSERT_TRUE(std::equal(outBuffer.begin() + static_cast<ptrdiff_t>(rowEnd), outBuffer.end(),
                                               outBefore.begin() + static_cast<ptrdiff_t>(rowEnd)))
                            << where;
                        ++checked;
                    }
                }
    EXPECT_GT(checked, 1000);
}

TEST(BgrxRowPathTest, TheFastestPathRunsHere)
{
    EXPECT_TRUE(BgrxPathRuns(ClsBgrxPath::Plain));
    EXPECT_TRUE(BgrxPathRuns(FastestBgrxPath()));
    // A processor with the wider shuffles has the narrower ones too.
    if (BgrxPathRuns(ClsBgrxPath::Avx2))
    {
        EXPECT_TRUE(BgrxPathRuns(ClsBgrxPath::Ssse3));
        EXPECT_EQ(FastestBgrxPath(), ClsBgrxPath::Avx2);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BgrxRowTest,
                         ::testing::Values(ClsBgrxPath::Plain, ClsBgrxPath::Ssse3, ClsBgrxPath::Avx2),
                         [](const ::testing::TestParamInfo<ClsBgrxPath>& info) { return PathName(info.param); });
} // namespace
