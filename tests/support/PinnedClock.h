#pragma once

#include <cstdint>

// Pins the program's millisecond tick for the life of the object: time moves only when the test
// moves it. One at a time; the system clock comes back when the object goes.
class PinnedClock
{
public:
    explicit PinnedClock(uint64_t start = 1000000);
    ~PinnedClock();
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;

    void Set(uint64_t now);
    void Advance(uint64_t milliseconds);
    uint64_t Now() const;
};

class ClsDateTime;

// Pins the wall clock (what ClsDateTime::Now and NowUtc read) for the life of the object, at a
// UTC moment the test chooses; it moves only when the test moves it. One at a time.
class PinnedWallClock
{
public:
    explicit PinnedWallClock(const ClsDateTime& utc);
    ~PinnedWallClock();
    PinnedWallClock(const PinnedWallClock&) = delete;
    PinnedWallClock& operator=(const PinnedWallClock&) = delete;

    void Set(const ClsDateTime& utc);
    void Advance(int64_t seconds);
};
