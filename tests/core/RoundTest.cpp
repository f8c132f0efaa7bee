/*
 * Pins Round with a table: halves go away from zero, values outside int32_t stop at its limits,
 * and NaN gives 0.
 */
#include "core/Round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(RoundTest, HalvesAwayFromZero)
{
    struct Case
    {
        double value;
        int32_t rounded;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.49, 0},
        {-0.49, 0},
        {0.0, 0},
        {1.5, 2},
        {-1.5, -2},
        {7.4999, 7},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.value), c.rounded) << c.value;
}
