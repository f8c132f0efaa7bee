#pragma once

#include <cstdint>

// The system's monotonic millisecond counter: network time-outs, animations, double clicks.
uint64_t GetTickCountMs();

// Tests replace the clock with their own function; null puts the system clock back.
using TickCountSource = uint64_t (*)();
void SetTickCountSource(TickCountSource source);
