/*
 * Blurs a one-byte-a-pixel picture with three box blurs whose widths together match the spread of
 * the Gaussian. GaussianBlur takes the widths from BoxesForGauss, and for each one blurs rows from
 * the picture into a scratch buffer, then columns from there back into the picture. Both
 * directions share BoxLine, whose running sum makes the cost of a pixel independent of the radius.
 */
#include "ui/draw/Blur.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace
{
// One running-sum box pass over count values spaced step apart. Positions outside
// 0 .. count - 1 read the nearer end, which also serves lines shorter than the box.
void BoxLine(const uint8_t* in, uint8_t* out, int32_t count, int32_t step, int32_t r, double factor)
{
    const int32_t last = count - 1;
    auto at = [&](int32_t index) -> int32_t
    {
        if (index < 0)
            index = 0;
        else if (index > last)
            index = last;
        return in[static_cast<ptrdiff_t>(index) * step];
    };
    // The window before the first output: r + 1 copies of the first value and the next r values.
    int64_t sum = static_cast<int64_t>(r + 1) * at(0);
    // This window is centred on -1, so the loop below can slide it before every output. For 10,
    // 20, 30 and r = 1 the sum starts at 30, then becomes 40, 60 and 80, giving 13, 20 and 27.
    for (int32_t k = 0; k < r; ++k)
        sum += at(k);
    for (int32_t k = 0; k < count; ++k)
    {
        // The value leaving the window is read again from the input after its place has been
        // output, which is why in and out must not overlap.
        sum += at(k + r) - at(k - r - 1);
        out[static_cast<ptrdiff_t>(k) * step] =
            static_cast<uint8_t>(std::round(static_cast<double>(sum) * factor));
    }
}

int32_t BoxRadius(double radius)
{
    return radius > 0 ? static_cast<int32_t>(radius) : 0;
}
} // namespace

std::array<int32_t, 3> BoxesForGauss(double sigma)
{
    double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    auto wl = static_cast<int32_t>(std::floor(ideal));
    // An odd width gives the box a centre pixel and a whole radius on both sides.
    if (wl % 2 == 0)
        --wl;
    int32_t wu = wl + 2;
    // The number of narrow boxes for which the three variances, (w * w - 1) / 12 each, add up to
    // sigma squared. Sigma 3 gives wl = 5, wu = 7 and 1.5, rounded to 2 narrow boxes.
    double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    auto m = static_cast<int32_t>(std::round(mIdeal));
    std::array<int32_t, 3> boxes{};
    for (int32_t k = 0; k < 3; ++k)
        boxes[static_cast<size_t>(k)] = k < m ? wl : wu;
    return boxes;
}

void BoxBlurHorizontal(int32_t width, int32_t height, double radius, const uint8_t* source,
                       uint8_t* destination)
{
    if (width <= 0 || height <= 0)
        return;
    int32_t r = BoxRadius(radius);
    double factor = 1.0 / (r + r + 1);
    for (int32_t i = 0; i < height; ++i)
    {
        ptrdiff_t row = static_cast<ptrdiff_t>(i) * width;
        BoxLine(source + row, destination + row, width, 1, r, factor);
    }
}

void BoxBlurVertical(int32_t width, int32_t height, double radius, const uint8_t* source,
                     uint8_t* destination)
{
    if (width <= 0 || height <= 0)
        return;
    int32_t r = BoxRadius(radius);
    double factor = 1.0 / (r + r + 1);
    for (int32_t j = 0; j < width; ++j)
        BoxLine(source + j, destination + j, height, width, r, factor);
}

bool GaussianBlur(int32_t width, int32_t height, double sigma, uint8_t* pixels)
{
    // An empty picture counts as done; malloc of 0 bytes may return null, which would look like a
    // failure.
    if (width <= 0 || height <= 0)
        return true;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* scratch = static_cast<uint8_t*>(std::malloc(bytes));
    if (scratch == nullptr)
        return false;
    for (int32_t box : BoxesForGauss(sigma))
    {
        double radius = (box - 1) / 2;
        BoxBlurHorizontal(width, height, radius, pixels, scratch);
        BoxBlurVertical(width, height, radius, scratch, pixels);
    }
    std::free(scratch);
    return true;
}
