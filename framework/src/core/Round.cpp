/*
 * Shifts by half and truncates, so -2.5 becomes -3, and clamps before the cast, which is undefined
 * out of range.
 */
#include "core/Round.h"

#include <cmath>

int32_t Round(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}
