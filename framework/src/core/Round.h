#pragma once

#include <cstdint>

// Rounds to the nearest integer, halves away from zero. Values beyond the 32-bit range give
// the nearest end of it, and NaN gives 0.
int32_t Round(double value);
