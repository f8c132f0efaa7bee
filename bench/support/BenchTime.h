#pragma once

#include <chrono>
#include <vector>

// Timing helpers the benchmarks share: milliseconds on the monotonic clock, and the median and
// percentiles of what was measured.

using BenchClock = std::chrono::steady_clock;

double MsSince(BenchClock::time_point start);
// The median, and the value at a share (0.95: the 95th percentile, the smallest value that at
// least that share of the values do not exceed); 0 for no values.
double MedianOf(std::vector<double> values);
double PercentileOf(std::vector<double> values, double share);
