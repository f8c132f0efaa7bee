/*
 * Image scaling is checked against a slow, plain version of the same arithmetic, and against
 * results worked out by hand. Noise makes a random source, Scale runs the production code into a
 * prefilled buffer, Reference computes the expected bytes, and FirstDifference turns a mismatch
 * into a readable position. Pixels are four bytes: three colour channels and a fourth that comes
 * out as 0. The remaining tests cover corner values, block averages, one-pixel sources, flat and
 * graded pictures, row strides and refused arguments.
 */
#include "ui/draw/ImageScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using Picture = std::vector<uint8_t>;

// The resampling rules written out plainly, one destination pixel at a time: four weighted
// neighbours when enlarging both ways, a weighted area average otherwise. The production code
// splits and vectorises this; it must agree byte for byte. A source one pixel wide or high takes
// its only pixel as its own neighbour.
Picture Reference(const Picture& source, int32_t w, int32_t h, int32_t W, int32_t H)
{
    Picture out(static_cast<size_t>(W) * H * 4);
    // Positions are in 1/256 of a source pixel. From 2 to 4 pixels the step is 512 / 4 = 128, half
    // a source pixel per destination pixel.
    float sx = static_cast<float>(w * 256) / static_cast<float>(W);
    float sy = static_cast<float>(h * 256) / static_cast<float>(H);
    // One source pixel can add nearly 2^24 to a sum: a weight of up to 256 x 256 times a byte. The
    // integer divisions plus one estimate how many pixels meet in one destination pixel, and c
    // compares the product with about 2^32. If c is above 1, the weights lose enough low bits to
    // keep a 32-bit sum in range.
    double c = (h / H + 1) * (w / W + 1) * std::pow(2.0, 24) / 4.294967e9;
    int32_t shift = c > 1 ? std::min(15, static_cast<int32_t>(std::ceil(std::log(c) / std::log(2.0)))) : 0;
    auto px = [&](int32_t x, int32_t y, int32_t k)
    { return source[static_cast<size_t>((y * w + x) * 4 + k)]; };
    for (int32_t i = 0; i < H; ++i)
        for (int32_t j = 0; j < W; ++j)
        {
            uint8_t* d = &out[static_cast<size_t>((i * W + j) * 4)];
            if (w < W && h < H)
            {
                // The cap stops at the last pair of source pixels, at fraction 255. With w = 2 it
                // is 255, so for W = 4 the positions 256 and 384 both become 255. For w = 1 it
                // would be negative, hence the max with 0.
                int32_t x =
                    std::min(static_cast<int32_t>(static_cast<float>(j) * sx), std::max(w * 256 - 257, 0));
                int32_t y =
                    std::min(static_cast<int32_t>(static_cast<float>(i) * sy), std::max(h * 256 - 257, 0));
                int32_t fx = x % 256, fy = y % 256, x0 = x / 256, y0 = y / 256;
                // After the cap, x0 + 1 is inside the source whenever w is at least 2, so the min
                // acts only on a source one pixel wide or high.
                int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                // The four weights add up to 256 x 256 = 65536, which the >> 16 below divides out,
                // so equal neighbours return their exact colour. The shift is 0 in this branch,
                // because w / W and h / H are both 0.
                uint32_t w00 = static_cast<uint32_t>((256 - fx) * (256 - fy)) >> shift;
                uint32_t w01 = static_cast<uint32_t>(fx * (256 - fy)) >> shift;
                uint32_t w10 = static_cast<uint32_t>((256 - fx) * fy) >> shift;
                uint32_t w11 = static_cast<uint32_t>(fx * fy) >> shift;
                for (int32_t k = 0; k < 3; ++k)
                    d[k] = static_cast<uint8_t>((w00 * px(x0, y0, k) + w01 * px(x1, y0, k) +
                                                 w10 * px(x0, y1, k) + w11 * px(x1, y1, k)) >>
                                                16);
                d[3] = 0;
                continue;
            }
            int32_t x0 = static_cast<int32_t>(static_cast<float>(j) * sx);
            // Along an axis that shrinks or keeps its size, the window ends where the next one
            // starts. Along one that grows, it is always one source pixel wide, so it blends at
            // most two neighbours.
            int32_t x1 = w < W ? x0 + 256 : static_cast<int32_t>(static_cast<float>(j + 1) * sx);
            // The end is kept inside the last source pixel. From 4 to 2, the second window would
            // run from 512 to 1024; cut to 1023, its last index is 3 and not 4, and pixel 3 weighs
            // 255.
            x1 = std::min(x1, w * 256 - 1);
            int32_t y0 = static_cast<int32_t>(static_cast<float>(i) * sy);
            int32_t y1 = h < H ? y0 + 256 : static_cast<int32_t>(static_cast<float>(i + 1) * sy);
            y1 = std::min(y1, h * 256 - 1);
            // Coverage of one source pixel along one axis, out of 256. From 4 to 2, the first
            // window runs from 0 to 512: pixels 0 and 1 count fully, and pixel 2 is visited with
            // weight 512 % 256 = 0.
            auto weight = [](int32_t index, int32_t first, int32_t last, int32_t p0, int32_t p1) -> uint32_t
            {
                // A window inside a single pixel gives it full weight; the division by the total
                // cancels the scale.
                if (first == last)
                    return 256;
                if (index == first)
                    return static_cast<uint32_t>(256 - p0 % 256);
                if (index == last)
                    return static_cast<uint32_t>(p1 % 256);
                return 256;
            };
            // 64-bit sums cannot overflow at these sizes, so the reference needs the shift only to
            // round as the production code does.
            uint64_t sums[3] = {0, 0, 0}, total = 0;
            for (int32_t yy = y0 / 256; yy <= y1 / 256; ++yy)
                for (int32_t xx = x0 / 256; xx <= x1 / 256; ++xx)
                {
                    // The shift comes after the multiplication and drops low bits pixel by pixel.
                    // The total therefore has to add up the shifted weights; dividing by the
                    // nominal area would darken the result.
                    uint32_t wgt =
                        (weight(yy, y0 / 256, y1 / 256, y0, y1) * weight(xx, x0 / 256, x1 / 256, x0, x1)) >>
                        shift;
                    for (int32_t k = 0; k < 3; ++k)
                        sums[k] += wgt * px(xx, yy, k);
                    total += wgt;
                }
            for (int32_t k = 0; k < 3; ++k)
                d[k] = static_cast<uint8_t>(sums[k] / total);
            d[3] = 0;
        }
    return out;
}

// The standard fixes the output of mt19937 for a given seed, so a failing picture can be made
// again on another platform.
Picture Noise(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    Picture p(static_cast<size_t>(w) * h * 4);
    for (uint8_t& b : p)
        b = static_cast<uint8_t>(random());
    return p;
}

Picture Scale(const Picture& source, int32_t w, int32_t h, int32_t W, int32_t H)
{
    // The fill makes bytes that the scaler leaves unwritten stand out in the comparison.
    Picture out(static_cast<size_t>(W) * H * 4, 0xAA);
    EXPECT_TRUE(ScaleImage32(source.data(), w, h, out.data(), W, H));
    return out;
}

// Returns an empty string when the pictures agree. Byte 37 at W = 4 belongs to pixel 9 and is
// reported as pixel (1, 2) byte 1. b must be at least as long as a.
std::string FirstDifference(const Picture& a, const Picture& b, int32_t W)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "pixel (" + std::to_string(i / 4 % W) + ", " + std::to_string(i / 4 / W) + ") byte " +
                   std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    return "";
}

TEST(ImageScaleTest, AgreesWithThePlainRulesOnNoise)
{
    struct Size
    {
        int32_t w, h, W, H;
    };
    // The sizes reach both branches of the rules: growing both ways, shrinking both ways, and one
    // axis each way, as in 30x20 to 31x19. An unchanged size such as 17x17 goes through the
    // averaging branch and must return the colours as they were.
    const Size sizes[] = {
        {2, 2, 4, 4},     {3, 2, 7, 5},       {16, 9, 24, 14},   {64, 36, 96, 54}, {5, 7, 6, 8},
        {13, 11, 29, 31}, {1, 1, 3, 3},       {1, 5, 4, 9},      {5, 1, 9, 4},     {4, 4, 2, 2},
        {1000, 1, 10, 1}, {100, 100, 10, 10}, {37, 23, 10, 7},   {30, 20, 31, 19}, {20, 30, 19, 31},
        {17, 17, 17, 17}, {8, 8, 3, 5},       {3, 50, 7, 9},     {50, 3, 9, 7},    {1, 1, 1, 1},
        {9, 9, 1, 1},     {2, 3, 200, 1},     {640, 360, 13, 7}, {7, 3, 1920, 5},  {33, 19, 100, 57},
        {64, 36, 32, 18}, {38, 22, 19, 11},   {90, 60, 30, 20},  {2, 2, 1, 1},     {400, 6, 200, 3},
    };
    uint32_t seed = 1;
    for (const Size& s : sizes)
    {
        Picture source = Noise(s.w, s.h, seed++);
        Picture drawn = Scale(source, s.w, s.h, s.W, s.H);
        Picture expected = Reference(source, s.w, s.h, s.W, s.H);
        EXPECT_EQ(FirstDifference(drawn, expected, s.W), "")
            << s.w << "x" << s.h << " -> " << s.W << "x" << s.H;
    }
}

TEST(ImageScaleTest, TwoByTwoToFourByFour)
{
    // The last destination column and row take the last source pair at fraction 255/256, so
    // the far corners come out one step short of the source colour where neighbours differ.
    Picture source = {0, 0, 0, 9, 255, 255, 255, 9, 255, 255, 255, 9, 0, 0, 0, 9};
    Picture out = Scale(source, 2, 2, 4, 4);
    auto at = [&](int32_t x, int32_t y) { return out[static_cast<size_t>((y * 4 + x) * 4)]; };
    EXPECT_EQ(at(0, 0), 0);   // the first corner is exactly the first pixel
    // Weight 128 x 256 on the white pixel: (32768 x 255) >> 16 = 127, rounded down from 127.5.
    EXPECT_EQ(at(1, 0), 127); // half way between black and white
    EXPECT_EQ(at(0, 1), 127);
    EXPECT_EQ(at(3, 0), 254); // (255 x 255 x 256) >> 16
    EXPECT_EQ(at(0, 3), 254);
    // The two white neighbours weigh 255 each, so the sum is 2 x 255 x 255 = 130050, and >> 16
    // leaves 1.
    EXPECT_EQ(at(3, 3), 1); // mostly the lower-right black, a little of the white ones
    for (size_t i = 3; i < out.size(); i += 4)
        EXPECT_EQ(out[i], 0);
}

TEST(ImageScaleTest, ThousandToTenAveragesBlocks)
{
    // c = 101 x 101 / 256, about 39.8. Its base-2 logarithm is about 5.3, rounded up to 6.
    EXPECT_EQ(ScaleImageShift(1000, 1000, 10, 10), 6);
    EXPECT_EQ(ScaleImageShift(2, 2, 4, 4), 0);
    EXPECT_EQ(ScaleImageShift(100, 100, 100, 100), 0); // c = 4 / 256
    // The formula asks for 26 here and is capped at 15, which still leaves a fully covered pixel a
    // weight of 65536 >> 15 = 2.
    EXPECT_EQ(ScaleImageShift(100000, 100000, 1, 1), 15);
    // Each 100 x 100 block holds one colour with a little noise that averages out exactly.
    Picture source(1000u * 1000u * 4);
    for (int32_t y = 0; y < 1000; ++y)
        for (int32_t x = 0; x < 1000; ++x)
        {
            uint8_t* p = &source[static_cast<size_t>((y * 1000 + x) * 4)];
            int32_t block = (y / 100) * 10 + x / 100;
            p[0] = static_cast<uint8_t>(block * 2);
            p[1] = static_cast<uint8_t>(255 - block);
            p[2] = static_cast<uint8_t>((block * 7) & 0xFF);
            p[3] = 77;
        }
    // The step is exactly 100 source pixels, so a window only touches the next block with weight 0
    // and no colour leaks across the borders.
    Picture out = Scale(source, 1000, 1000, 10, 10);
    for (int32_t block = 0; block < 100; ++block)
    {
        const uint8_t* p = &out[static_cast<size_t>(block * 4)];
        EXPECT_EQ(p[0], block * 2) << block;
        EXPECT_EQ(p[1], 255 - block) << block;
        EXPECT_EQ(p[2], (block * 7) & 0xFF) << block;
        EXPECT_EQ(p[3], 0) << block;
    }
}

TEST(ImageScaleTest, OnePixelSourceFillsEverything)
{
    Picture source = {12, 34, 56, 255};
    // The sizes cover an unchanged picture, growth along one axis, which is averaged, and growth
    // along both, which is interpolated.
    for (auto [W, H] : {std::pair{1, 1}, {5, 1}, {1, 5}, {7, 9}})
    {
        Picture out = Scale(source, 1, 1, W, H);
        for (size_t i = 0; i < out.size(); i += 4)
        {
            EXPECT_EQ(out[i], 12);
            EXPECT_EQ(out[i + 1], 34);
            EXPECT_EQ(out[i + 2], 56);
            EXPECT_EQ(out[i + 3], 0);
        }
    }
}

TEST(ImageScaleTest, OnePixelWideOrHighSourceInterpolatesAlongItsLength)
{
    // A column from black to white, enlarged: each row is uniform and rows grow brighter.
    Picture column(16, 255);
    for (size_t y = 0; y < 4; ++y)
    {
        for (size_t channel = 0; channel < 3; ++channel)
            column[y * 4 + channel] = static_cast<uint8_t>(y * 85);
    }
    // With a single source column, both horizontal neighbours are the same pixel, so columns
    // within a row may not differ.
    Picture out = Scale(column, 1, 4, 3, 10);
    for (int32_t y = 0; y < 10; ++y)
    {
        for (int32_t x = 1; x < 3; ++x)
            EXPECT_EQ(out[static_cast<size_t>((y * 3 + x) * 4)], out[static_cast<size_t>(y * 3 * 4)]);
        if (y > 0)
        {
            EXPECT_GE(out[static_cast<size_t>(y * 3 * 4)], out[static_cast<size_t>((y - 1) * 3 * 4)]);
        }
    }
    EXPECT_EQ(out[0], 0);
    // The last row mixes the values 170 and 255 at fraction 255: (170 + 255 x 255) / 256 is about
    // 254.7, cut to 254.
    EXPECT_EQ(out[static_cast<size_t>(9 * 3 * 4)], 254); // the last row: 255/256 of the way to white
}

TEST(ImageScaleTest, FlatColourStaysFlatAndRampsStayOrdered)
{
    // One case grows both ways, one shrinks both ways, and one gets narrower but taller.
    for (auto [w, h, W, H] : {std::tuple{40, 30, 97, 71}, {97, 71, 40, 30}, {40, 30, 20, 90}})
    {
        Picture flat(static_cast<size_t>(w) * h * 4);
        Picture ramp(static_cast<size_t>(w) * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                uint8_t* f = &flat[static_cast<size_t>((y * w + x) * 4)];
                f[0] = 90, f[1] = 180, f[2] = 45, f[3] = 1;
                uint8_t* r = &ramp[static_cast<size_t>((y * w + x) * 4)];
                // The first channel climbs from 0 at the left edge to 255 at the right, the second
                // likewise from top to bottom. Both need a source more than one pixel wide and
                // high.
                r[0] = static_cast<uint8_t>(x * 255 / (w - 1));
                r[1] = static_cast<uint8_t>(y * 255 / (h - 1));
                r[2] = 0, r[3] = 0;
            }
        Picture flatOut = Scale(flat, w, h, W, H);
        for (size_t i = 0; i < flatOut.size(); i += 4)
        {
            // Flat colour must come back exactly, not nearly: the weights are divided out by the
            // same sum that was applied.
            ASSERT_EQ(flatOut[i], 90);
            ASSERT_EQ(flatOut[i + 1], 180);
            ASSERT_EQ(flatOut[i + 2], 45);
        }
        Picture rampOut = Scale(ramp, w, h, W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 1; x < W; ++x)
                ASSERT_GE(rampOut[static_cast<size_t>((y * W + x) * 4)],
                          rampOut[static_cast<size_t>((y * W + x - 1) * 4)]);
        // The second channel is compared with the row above, so the vertical direction is checked
        // apart from the horizontal one.
        for (int32_t y = 1; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                ASSERT_GE(rampOut[static_cast<size_t>((y * W + x) * 4 + 1)],
                          rampOut[static_cast<size_t>(((y - 1) * W + x) * 4 + 1)]);
    }
}

TEST(ImageScaleTest, StridedRowsMatchPackedRows)
{
    const int32_t w = 11, h = 7, W = 23, H = 5;
    Picture packed = Noise(w, h, 99);
    // Each source row gets 12 extra bytes of a marker value. A scaler that stepped by the packed
    // width would read them as pixels and fail the comparison.
    Picture padded(static_cast<size_t>(w * 4 + 12) * h, 0xEE);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(&packed[static_cast<size_t>(y * w * 4)], w * 4,
                    &padded[static_cast<size_t>(y * (w * 4 + 12))]);
    // The destination has its own padding of 8 bytes per row, so mixing up the two strides would
    // show too.
    Picture out(static_cast<size_t>(W * 4 + 8) * H, 0x55);
    ASSERT_TRUE(ScaleImage32(padded.data(), w, h, w * 4 + 12, out.data(), W, H, W * 4 + 8));
    Picture expected = Reference(packed, w, h, W, H);
    for (int32_t y = 0; y < H; ++y)
    {
        EXPECT_TRUE(std::equal(expected.begin() + y * W * 4, expected.begin() + (y + 1) * W * 4,
                               out.begin() + y * (W * 4 + 8)));
        EXPECT_EQ(out[static_cast<size_t>(y * (W * 4 + 8) + W * 4)], 0x55); // padding untouched
    }
}

TEST(ImageScaleTest, RefusesSizesItCannotWorkWith)
{
    // Both buffers hold exactly one 2x2 picture, so each call below has a single argument that
    // gives a reason to refuse.
    Picture source(16, 1), out(16, 0x33);
    EXPECT_FALSE(ScaleImage32(source.data(), 0, 2, out.data(), 2, 2));
    EXPECT_FALSE(ScaleImage32(source.data(), 2, 2, out.data(), 2, -1));
    EXPECT_FALSE(ScaleImage32(nullptr, 2, 2, out.data(), 2, 2));
    EXPECT_FALSE(ScaleImage32(source.data(), 2, 2, 7, out.data(), 2, 2, 8)); // stride shorter than a row
    // The fill is still there, so the refused calls left the start of the destination alone.
    EXPECT_EQ(out[0], 0x33);
}
} // namespace
