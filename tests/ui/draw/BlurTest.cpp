#include "ui/draw/Blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Bitmap = std::vector<uint8_t>;

// The box average written out: 2r + 1 inputs, ends repeated, rounded half away from zero.
uint8_t BoxAverage(const Bitmap& in, int32_t count, int32_t step, int32_t start, int32_t k, int32_t r)
{
    int64_t sum = 0;
    for (int32_t t = k - r; t <= k + r; ++t)
        sum += in[static_cast<size_t>(start + std::clamp(t, 0, count - 1) * step)];
    return static_cast<uint8_t>(std::round(static_cast<double>(sum) / (2 * r + 1)));
}

Bitmap Noise(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    Bitmap b(static_cast<size_t>(w) * h);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(random());
    return b;
}

TEST(BlurTest, BoxesForGauss)
{
    struct Case
    {
        double sigma;
        std::array<int32_t, 3> boxes;
    };
    const Case cases[] = {
        {3.0, {5, 5, 7}}, {1.0, {1, 1, 3}}, {2.0, {3, 3, 5}}, {0.0, {1, 1, 1}}, {10.0, {19, 19, 21}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxesForGauss(c.sigma), c.boxes) << c.sigma;
}

TEST(BlurTest, PassesMatchThePlainAverage)
{
    struct Case
    {
        int32_t w, h, r;
    };
    // Lines shorter than the box, as long as it, and longer.
    const Case cases[] = {{12, 9, 2}, {5, 5, 3}, {1, 7, 2}, {7, 1, 3}, {3, 4, 5}, {9, 9, 4}, {40, 3, 0}};
    uint32_t seed = 7;
    for (const Case& c : cases)
    {
        Bitmap in = Noise(c.w, c.h, seed++);
        Bitmap across(in.size()), down(in.size());
        BoxBlurHorizontal(c.w, c.h, c.r, in.data(), across.data());
        BoxBlurVertical(c.w, c.h, c.r, in.data(), down.data());
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
            {
                size_t at = static_cast<size_t>(y * c.w + x);
                ASSERT_EQ(across[at], BoxAverage(in, c.w, 1, y * c.w, x, c.r))
                    << c.w << "x" << c.h << " r" << c.r;
                ASSERT_EQ(down[at], BoxAverage(in, c.h, c.w, x, y, c.r)) << c.w << "x" << c.h << " r" << c.r;
            }
    }
}

TEST(BlurTest, ShortRowRepeatsItsEnds)
{
    // Two pixels, radius 2: the window of the first holds 0 three times and 250 twice.
    Bitmap in = {0, 250}, out(2);
    BoxBlurHorizontal(2, 1, 2, in.data(), out.data());
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 150);
}

TEST(BlurTest, GlyphShadowSpreadsOneLitPixelIntoASmoothSpot)
{
    // A 1 x 1 glyph padded by 3 on each side, blurred with sigma 3.
    const int32_t size = 7;
    Bitmap shadow(size * size, 0);
    shadow[3 * size + 3] = 255;
    ASSERT_TRUE(GaussianBlur(size, size, 3.0, shadow.data()));
    auto at = [&](int32_t x, int32_t y) { return shadow[static_cast<size_t>(y * size + x)]; };
    EXPECT_GT(at(3, 3), 0);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            EXPECT_EQ(at(x, y), at(size - 1 - x, y));
            EXPECT_EQ(at(x, y), at(x, size - 1 - y));
            // Rows are rounded before columns, so the diagonal mirror may differ by a step.
            EXPECT_NEAR(at(x, y), at(y, x), 1);
            // No higher than the centre, falling off outward along rows.
            EXPECT_LE(at(x, y), at(3, 3));
            if (x < 3)
            {
                EXPECT_LE(at(x, y), at(x + 1, y));
            }
        }
    Bitmap empty(size * size, 0);
    ASSERT_TRUE(GaussianBlur(size, size, 3.0, empty.data()));
    EXPECT_EQ(empty, Bitmap(size * size, 0));
}

TEST(BlurTest, GaussianBlurKeepsAFlatField)
{
    Bitmap flat(20 * 10, 180);
    ASSERT_TRUE(GaussianBlur(20, 10, 3.0, flat.data()));
    EXPECT_EQ(flat, Bitmap(20 * 10, 180));
}
} // namespace
