/*
 * Checks how a surface allocates, hands over and releases its pixels, and how it fills itself with
 * a scaled copy of another. Width and height are given in unscaled units, while stride and size
 * count bytes of the scaled pixel area, four to a pixel. The owns flag decides whether a record
 * frees its buffer, so the tests follow it through creation, moves and a record that only borrows.
 * Refused requests must leave a surface empty.
 */
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

namespace
{
// True for an empty surface too, since the loop then never touches the null pixels.
bool AllBytes(const ClsSurface& surface, uint8_t value)
{
    for (int32_t i = 0; i < surface.size; ++i)
        if (surface.pixels[i] != value)
            return false;
    return true;
}

TEST(SurfaceTest, NewRecordIsEmptyAtScaleOne)
{
    ClsSurface surface;
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_EQ(surface.size, 0);
    EXPECT_EQ(surface.scale, 1);
    EXPECT_FALSE(surface.owns);
}

TEST(SurfaceTest, CreateSizesStrideAndClip)
{
    struct Case
    {
        int32_t width, height, scale, stride;
        int32_t expectedStride, expectedSize;
    };
    // A stride of 0 asks for tightly packed rows. For 7 x 5 at scale 2 that is 7 * 2 * 4 = 56
    // bytes a row, over 5 * 2 = 10 rows, so 560 in all. A given stride is kept if it is long
    // enough: 3 * 3 * 4 = 36 fits in 48.
    const Case cases[] = {
        {7, 5, 1, 0, 28, 140},
        {7, 5, 2, 0, 56, 560},
        {7, 5, 1, 40, 40, 200},
        {3, 2, 3, 48, 48, 288},
    };
    for (const Case& c : cases)
    {
        ClsSurface surface;
        ASSERT_TRUE(surface.Create(c.width, c.height, c.scale, c.stride));
        EXPECT_EQ(surface.stride, c.expectedStride);
        EXPECT_EQ(surface.size, c.expectedSize);
        EXPECT_EQ(surface.scale, c.scale);
        EXPECT_EQ(surface.left, 0);
        EXPECT_EQ(surface.top, 0);
        // The clip stays in unscaled units: 7 wide at scale 2 still ends at 7, not 14.
        EXPECT_EQ(surface.right, c.width);
        EXPECT_EQ(surface.bottom, c.height);
        EXPECT_TRUE(surface.owns);
        EXPECT_TRUE(AllBytes(surface, 0));
    }
}

TEST(SurfaceTest, CreateRefusesSizesThatDoNotFit)
{
    struct Case
    {
        const char* name;
        int32_t width, height, scale, stride;
    };
    // A row of 10 pixels needs 40 bytes, so a stride of 39 is one short. 100000 x 100000 needs
    // 40,000,000,000 bytes, far more than the 32-bit size can hold.
    const Case cases[] = {
        {"negative width", -1, 5, 1, 0},
        {"negative height", 5, -1, 1, 0},
        {"zero scale", 5, 5, 0, 0},
        {"stride shorter than a row", 10, 2, 1, 39},
        {"byte size past 32 bits", 100000, 100000, 1, 0},
        {"row past 32 bits", INT_MAX, 1, 1, 0},
        {"scale pushes it past 32 bits", 30000, 30000, 2, 0},
    };
    for (const Case& c : cases)
    {
        ClsSurface surface;
        // Starting from a live surface shows that a refused Create also drops the earlier pixels
        // and does not leave them behind under old sizes.
        ASSERT_TRUE(surface.Create(2, 2, 1));
        EXPECT_FALSE(surface.Create(c.width, c.height, c.scale, c.stride)) << c.name;
        EXPECT_EQ(surface.pixels, nullptr) << c.name;
        EXPECT_EQ(surface.size, 0) << c.name;
        EXPECT_EQ(surface.right, 0) << c.name;
    }
}

TEST(SurfaceTest, ZeroSizeMakesAnEmptySurface)
{
    ClsSurface surface;
    // Zero is a valid size, unlike a negative one: Create succeeds but there is no buffer.
    EXPECT_TRUE(surface.Create(0, 10, 1));
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_EQ(surface.size, 0);
}

TEST(SurfaceTest, FreeAndMoveHandOverOwnership)
{
    ClsSurface a;
    ASSERT_TRUE(a.Create(4, 4, 2));
    uint8_t* pixels = a.pixels;
    ClsSurface b(std::move(a));
    // The same address proves that the buffer was handed over and not copied.
    EXPECT_EQ(b.pixels, pixels);
    EXPECT_TRUE(b.owns);
    // The moved-from record is read on purpose. It must no longer own the buffer, or both
    // destructors would free it.
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_FALSE(a.owns);
    ClsSurface c;
    c = std::move(b);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.scale, 2);
    EXPECT_TRUE(c.Free());
    EXPECT_EQ(c.pixels, nullptr);
    EXPECT_EQ(c.scale, 1);
    EXPECT_EQ(c.right, 0);
}

TEST(SurfaceTest, NonOwningRecordLeavesThePixelsAlone)
{
    ClsSurface parent;
    ASSERT_TRUE(parent.Create(4, 4, 1));
    {
        ClsSurface child;
        // The child borrows memory starting one pixel into the parent's buffer; owns keeps its
        // default of false.
        child.pixels = parent.pixels + 4;
        child.size = parent.size;
        child.right = 2;
        child.bottom = 2;
        child.stride = parent.stride;
    } // must not free the parent's pixels (ASan would report it)
    parent.pixels[0] = 7;
    EXPECT_EQ(parent.pixels[0], 7);
}

TEST(SurfaceTest, CreateScaledFillsWithOpaquePixels)
{
    ClsSurface source;
    ASSERT_TRUE(source.Create(2, 2, 1));
    // All source pixels are alike, so scaling cannot change the colours, and the alpha of 0 shows
    // that the result is made opaque regardless.
    for (int32_t i = 0; i < source.size; i += 4)
    {
        source.pixels[i] = 200;
        source.pixels[i + 1] = 100;
        source.pixels[i + 2] = 50;
        source.pixels[i + 3] = 0;
    }
    ClsSurface scaled;
    ASSERT_TRUE(scaled.CreateScaled(source, 5, 3, 2));
    EXPECT_EQ(scaled.scale, 2);
    EXPECT_EQ(scaled.right, 5);
    EXPECT_EQ(scaled.bottom, 3);
    EXPECT_EQ(scaled.stride, 40);
    for (int32_t i = 0; i < scaled.size; i += 4)
    {
        ASSERT_EQ(scaled.pixels[i], 200) << i;
        ASSERT_EQ(scaled.pixels[i + 1], 100) << i;
        ASSERT_EQ(scaled.pixels[i + 2], 50) << i;
        ASSERT_EQ(scaled.pixels[i + 3], 255) << i;
    }
}

TEST(SurfaceTest, CreateScaledReadsTheSourceAtItsScaleAndStride)
{
    // A scale-2 source whose rows are padded: its area is 4 x 2 pixels, left half black, right white.
    ClsSurface source;
    // Each row has 40 bytes, room for 10 pixels, of which 2 * 2 = 4 belong to the picture.
    // Ignoring the scale would read only black pixels, and ignoring the stride would mix in
    // padding.
    ASSERT_TRUE(source.Create(2, 1, 2, 40));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 10; ++x)
        {
            uint8_t value = x < 2 ? 0 : (x < 4 ? 255 : 99); // padding holds 99
            for (int32_t c = 0; c < 4; ++c)
                source.pixels[y * 40 + x * 4 + c] = value;
        }
    ClsSurface scaled;
    ASSERT_TRUE(scaled.CreateScaled(source, 2, 1, 1));
    EXPECT_EQ(scaled.pixels[0], 0);
    EXPECT_EQ(scaled.pixels[4], 255);
}

TEST(SurfaceTest, CreateScaledFromItself)
{
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(2, 2, 1));
    surface.pixels[0] = 255;
    // Source and target are one object, so the old pixels must still be readable while the new
    // buffer is filled.
    ASSERT_TRUE(surface.CreateScaled(surface, 4, 4, 1));
    EXPECT_EQ(surface.right, 4);
    EXPECT_EQ(surface.pixels[0], 255);
}

TEST(SurfaceTest, CreateScaledRefusesEmptySourceOrSize)
{
    ClsSurface empty;
    ClsSurface source;
    ASSERT_TRUE(source.Create(3, 3, 1));
    ClsSurface target;
    EXPECT_FALSE(target.CreateScaled(empty, 4, 4, 1));
    EXPECT_FALSE(target.CreateScaled(source, 0, 4, 1));
    EXPECT_FALSE(target.CreateScaled(source, 4, 0, 1));
    EXPECT_FALSE(target.CreateScaled(source, 4, 4, 0));
    EXPECT_EQ(target.pixels, nullptr);
}
} // namespace
