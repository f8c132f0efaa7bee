#pragma once

#include <cstdint>

// The system's monotonic millisecond counter: network time-outs, animations, double clicks.
uint64_t GetTickCountMs();

// Tests replace the clock with their own function; null puts the system clock back.
using TickCountSource = uint64_t (*)();
void SetTickCountSource(TickCountSource source);

// Holds the calling thread's tick at the moment the object was made, for as long as it lives: a
// render pass draws every node at one moment and reads the clock once.
class ClsFrameTick
{
public:
    ClsFrameTick();
    ~ClsFrameTick();
    ClsFrameTick(const ClsFrameTick&) = delete;
    ClsFrameTick& operator=(const ClsFrameTick&) = delete;

private:
    bool outer_ = false; // an outer object holds the tick already
};
