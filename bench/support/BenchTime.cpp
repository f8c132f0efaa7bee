/*
 * Turns raw timings into milliseconds, medians and percentiles; lists come by value, so sorting
 * leaves the caller's order alone.
 */
#include "support/BenchTime.h"

#include <algorithm>
#include <cmath>

double MsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double PercentileOf(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Ten values at 0.95 give rank ceil(9.5) = 10, index 9; a share of 0 gives rank 0, held at
    // index 0.
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}
