#include "shell/DynamicsCountdown.h"

int64_t ClsDynamicsCountdown::Seconds(int64_t due, int64_t position, double ratio)
{
    if (due <= 0 || due <= position || !(ratio > 0.0))
        return 1;
    // Wall milliseconds left, truncated: a change 2999.9 ms ahead is under way in its third second.
    const auto left = static_cast<int64_t>(static_cast<double>(due - position) * ratio);
    return left / 1000 + 1;
}
