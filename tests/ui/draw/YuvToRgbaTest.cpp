// The conversion of 4:2:0 pictures to R, G, B, A: every path this processor runs against the rule
// written out pixel by pixel here, for every (Y, U, V) there is, and over sizes that end inside
// and on the edges of the 32-pixel steps, odd heights, padded strides and pictures that start
// anywhere in memory, with nothing written beside them.
#include "ui/draw/YuvToRgba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace
{
// Bytes before and after the picture that nothing may touch.
constexpr int32_t kGuard = 64;

// Strong colours leave the byte range: Y 255 with V 255 gives a red of 481 before clamping, and Y
// 0 gives a negative luma.
uint8_t Clamp(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The rule of YuvToRgba.h (libyuv's BT.601 studio range) for one pixel: R, G, B, A.
std::array<uint8_t, 4> Rule(int32_t y, int32_t u, int32_t v)
{
    // Multiplying by 257 stretches the byte to 16 bits (255 becomes 65535), and the result is luma
    // in 64ths. Y 16 gives 1191 - 1160 = 31, which shifts down to 0; Y 235 gives 17506 - 1160 =
    // 16346, which shifts down to 255. The largest product, 65535 * 18997, still fits in 32 bits.
    const int32_t luma = ((y * 257 * 18997) >> 16) - 1160;
    // A chroma value of 128 means no colour; with both at 128, red, green and blue are all luma >>
    // 6.
    u -= 128;
    v -= 128;
    // For Y 16, U 128, V 255 the luma is 31, so red is (31 + 102 * 127) >> 6 = 202, while green
    // falls below zero and is clamped to 0.
    return {Clamp((luma + 102 * v) >> 6), Clamp((luma - 25 * u - 52 * v) >> 6), Clamp((luma + 128 * u) >> 6), 255};
}

// These names also become the suffixes of the parameterised tests, so they must be unique and made
// of letters, digits or underscores. A new path needs its own case here, as "?" is not a valid
// test name.
std::string PathName(ClsRgbaPath path)
{
    switch (path)
    {
    case ClsRgbaPath::Library:
        return "Library";
    case ClsRgbaPath::Avx2:
        return "Avx2";
    case ClsRgbaPath::Avx2Streaming:
        return "Avx2Streaming";
    }
    return "?";
}

// A picture's planes, each row followed by padding bytes of noise.
struct Planes
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t yStride = 0;
    int32_t cStride = 0;
    std::vector<uint8_t> y, u, v;

    // Chroma sizes round up, so an odd last column or row still has a sample: a width of 33 needs
    // 17. The padding is filled with noise too, so a conversion that takes padding for picture
    // gives wrong colours.
    Planes(int32_t w, int32_t h, int32_t padding, std::mt19937& random)
        : width(w), height(h), yStride(w + padding), cStride((w + 1) / 2 + padding)
    {
        y.resize(static_cast<size_t>(yStride) * h);
        u.resize(static_cast<size_t>(cStride) * ((h + 1) / 2));
        v.resize(u.size());
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& byte : *plane)
                byte = static_cast<uint8_t>(random());
    }

    int32_t Y(int32_t x, int32_t row) const { return y[static_cast<size_t>(row) * yStride + x]; }
    // Each 2 x 2 block of pixels shares one sample: pixel (5, 3) reads sample 2 of chroma row 1.
    int32_t U(int32_t x, int32_t row) const { return u[static_cast<size_t>(row / 2) * cStride + x / 2]; }
    int32_t V(int32_t x, int32_t row) const { return v[static_cast<size_t>(row / 2) * cStride + x / 2]; }
};

// Holds no state; it only lets the TEST_P bodies run once for each path.
class YuvToRgbaTest : public ::testing::TestWithParam<ClsRgbaPath>
{
};

TEST_P(YuvToRgbaTest, EveryYuvComesOutAsTheRuleSays)
{
    const ClsRgbaPath path = GetParam();
    // Running instructions the processor lacks would end the whole test program, so such a path is
    // skipped.
    if (!RgbaPathRuns(path))
        GTEST_SKIP() << PathName(path) << " does not run on this processor";
    // 256 x 256 colour samples hold every (U, V) once; each pass gives the four pixels that share
    // a sample four luma values of their own, so 64 passes meet every (Y, U, V).
    constexpr int32_t kSide = 512;
    std::vector<uint8_t> y(kSide * kSide), u(kSide / 2 * kSide / 2), v(u.size());
    for (int32_t i = 0; i < kSide / 2 * kSide / 2; ++i)
    {
        // U changes fastest: sample 513 holds U 1 and V 2.
        u[i] = static_cast<uint8_t>(i % 256);
        v[i] = static_cast<uint8_t>(i / 256);
    }
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 4);
    int64_t wrong = 0;
    for (int32_t pass = 0; pass < 64; ++pass)
    {
        // In pass 10 each block has luma 40 and 41 above 42 and 43; pass 63 ends at 255.
        for (int32_t row = 0; row < kSide; ++row)
            for (int32_t x = 0; x < kSide; ++x)
                y[row * kSide + x] = static_cast<uint8_t>(pass * 4 + (row % 2) * 2 + x % 2);
        ASSERT_TRUE(ConvertI420ToRgba(path, y.data(), kSide, u.data(), kSide / 2, v.data(), kSide / 2, out.data(),
                                      kSide * 4, kSide, kSide));
        for (int32_t row = 0; row < kSide; ++row)
            for (int32_t x = 0; x < kSide; ++x)
            {
                const int32_t sample = row / 2 * (kSide / 2) + x / 2;
                const std::array<uint8_t, 4> expected = Rule(y[row * kSide + x], u[sample], v[sample]);
                const uint8_t* got = out.data() + (static_cast<size_t>(row) * kSide + x) * 4;
                // The count goes up only on a mismatch, and only the first five are described,
                // since a broken path could otherwise report millions of pixels.
                if (!std::equal(expected.begin(), expected.end(), got) && ++wrong <= 5)
                    ADD_FAILURE() << PathName(path) << " Y " << static_cast<int32_t>(y[row * kSide + x]) << " U "
                                  << static_cast<int32_t>(u[sample]) << " V " << static_cast<int32_t>(v[sample])
                                  << ": " << static_cast<int32_t>(got[0]) << " " << static_cast<int32_t>(got[1])
                                  << " " << static_cast<int32_t>(got[2]) << " " << static_cast<int32_t>(got[3])
                                  << " instead of " << static_cast<int32_t>(expected[0]) << " "
                                  << static_cast<int32_t>(expected[1]) << " " << static_cast<int32_t>(expected[2]);
            }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(YuvToRgbaTest, AnySizeStrideAndPlaceWritesThePictureAndNothingElse)
{
    const ClsRgbaPath path = GetParam();
    if (!RgbaPathRuns(path))
        GTEST_SKIP() << PathName(path) << " does not run on this processor";
    // The fixed seed makes a failure repeat with the same bytes.
    std::mt19937 random(420);
    // Widths of whole steps and not; 36 and 100 also with rows that may stream and a tail.
    const int32_t widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 34, 36, 63, 64, 65, 95, 96, 97, 100, 333};
    const int32_t heights[] = {1, 2, 3, 4, 7};
    int32_t checked = 0;
    for (int32_t width : widths)
        for (int32_t height : heights)
            for (int32_t padding : {0, 5, 32})
                // Output that starts on 16 bytes (where streaming stores can run) and beside it.
                for (int32_t outOffset : {0, 4, 7})
                {
                    Planes planes(width, height, padding, random);
                    // The gap of 12 bytes shifts the rows against 16-byte boundaries: at width 32
                    // a row takes 140 bytes, so each starts 12 bytes further on within its 16.
                    const int32_t outStride = width * 4 + (padding == 5 ? 12 : padding);
                    // The 16 spare bytes make room for outOffset, which is at most 7, so the guard
                    // behind the picture stays at least kGuard long.
                    std::vector<uint8_t> buffer(static_cast<size_t>(outStride) * height + 2 * kGuard + 16);
                    for (uint8_t& byte : buffer)
                        byte = static_cast<uint8_t>(random());
                    const std::vector<uint8_t> before = buffer;
                    uint8_t* out = buffer.data() + kGuard + outOffset;
                    const std::string where = PathName(path) + " " + std::to_string(width) + " x " +
                                              std::to_string(height) + " padding " + std::to_string(padding) +
                                              " offset " + std::to_string(outOffset);
                    ASSERT_TRUE(ConvertI420ToRgba(path, planes.y.data(), planes.yStride, planes.u.data(),
                                                  planes.cStride, planes.v.data(), planes.cStride, out, outStride,
                                                  width, height))
                        << where;
                    for (size_t at = 0; at < buffer.size(); ++at)
                    {
                        // The offset is signed because bytes of the front guard lie before the
                        // picture. They get row -1 explicitly, since integer division rounds
                        // towards zero and would put offset -1 in row 0.
                        const ptrdiff_t offset = static_cast<ptrdiff_t>(at) - (kGuard + outOffset);
                        const int32_t row = offset >= 0 ? static_cast<int32_t>(offset / outStride) : -1;
                        const int32_t column = offset >= 0 ? static_cast<int32_t>(offset % outStride) : -1;
                        // This covers the guards before and after the picture and the gaps between
                        // rows. With width 2 and padding 5 the stride is 20, so offset 27 is row
                        // 1, column 7: the alpha of pixel 1.
                        if (row < 0 || row >= height || column >= width * 4)
                        {
                            ASSERT_EQ(buffer[at], before[at]) << where << ": byte " << at << " outside the picture";
                            continue;
                        }
                        const int32_t x = column / 4;
                        const std::array<uint8_t, 4> expected =
                            Rule(planes.Y(x, row), planes.U(x, row), planes.V(x, row));
                        ASSERT_EQ(buffer[at], expected[column % 4])
                            << where << ": pixel " << x << ", " << row << " channel " << column % 4;
                    }
                    ++checked;
                }
    // Shows that no combination was passed over; changing one of the lists above means changing
    // its factor here.
    EXPECT_EQ(checked, 19 * 5 * 3 * 3);
}

TEST_P(YuvToRgbaTest, RefusesEmptySizes)
{
    const ClsRgbaPath path = GetParam();
    if (!RgbaPathRuns(path))
        GTEST_SKIP() << PathName(path) << " does not run on this processor";
    uint8_t plane[4] = {};
    // The nonzero bytes show that a refused call leaves the output alone.
    uint8_t out[16] = {1, 2, 3};
    EXPECT_FALSE(ConvertI420ToRgba(path, plane, 2, plane, 1, plane, 1, out, 8, 0, 2));
    EXPECT_FALSE(ConvertI420ToRgba(path, plane, 2, plane, 1, plane, 1, out, 8, 2, 0));
    EXPECT_FALSE(ConvertI420ToRgba(path, plane, 2, plane, 1, plane, 1, out, 8, -2, 2));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
}

TEST(YuvToRgbaPathTest, TheFastestPathRunsHereAndStreamsOnlyLargePictures)
{
    EXPECT_TRUE(RgbaPathRuns(ClsRgbaPath::Library));
    EXPECT_TRUE(RgbaPathRuns(FastestRgbaPath(96, 72)));
    EXPECT_TRUE(RgbaPathRuns(FastestRgbaPath(1920, 1080)));
    // Both paths need the same processor support, so they run or fail to run together.
    EXPECT_EQ(RgbaPathRuns(ClsRgbaPath::Avx2), RgbaPathRuns(ClsRgbaPath::Avx2Streaming));
    if (RgbaPathRuns(ClsRgbaPath::Avx2))
    {
        EXPECT_EQ(FastestRgbaPath(96, 72), ClsRgbaPath::Avx2);
        // The switch to streaming lies somewhere between these two sizes; the test does not fix
        // the exact point.
        EXPECT_EQ(FastestRgbaPath(1280, 720), ClsRgbaPath::Avx2);
        EXPECT_EQ(FastestRgbaPath(1920, 1080), ClsRgbaPath::Avx2Streaming);
    }
    else
    {
        EXPECT_EQ(FastestRgbaPath(1920, 1080), ClsRgbaPath::Library);
    }
}

// The suite runs once for each path listed, under names such as
// Paths/YuvToRgbaTest.RefusesEmptySizes/Avx2. A path left out of this list is not tested.
INSTANTIATE_TEST_SUITE_P(Paths, YuvToRgbaTest,
                         ::testing::Values(ClsRgbaPath::Library, ClsRgbaPath::Avx2, ClsRgbaPath::Avx2Streaming),
                         [](const ::testing::TestParamInfo<ClsRgbaPath>& info) { return PathName(info.param); });
} // namespace
