#pragma once

#include <cstdint>

// The song's position between the audio graph's steps. The graph's clock (the current deck's
// position) moves only when the filler renders a piece, some 60 ms of song at a time, and by more
// at once when it catches up on a busy machine: read as it stands, a page whose moment falls
// between two steps is seen only at the second, and a tick brought forward to the page's moment
// finds the clock still short of it.
//
// So between the steps the position runs on with the monotonic clock at the tempo's pace, from
// the last moment the graph's clock was seen ahead of it, once it has been seen to move at all
// (before, the output has not begun). It never runs more than kMaxLeadMs
// ahead of the graph's clock (a device that has stopped taking sound stops the song after that),
// and never backwards, unless the graph's clock itself went back (the output stopped and began
// again), where it starts afresh from the graph's.
class ClsSongClock
{
public:
    // Two of the filler's pieces: the graph's clock moves at least this often while it plays.
    static constexpr int64_t kMaxLeadMs = 120;

    // The song time (ms) for the graph's clock read at the tick count (ms); ratio is the wall time
    // a millisecond of song takes at the tempo (positive).
    int64_t Read(int64_t graphMs, uint64_t tickMs, double ratio);
    // The next reading starts from the graph's clock as it stands then.
    void Reset() { anchored_ = false; }

private:
    bool anchored_ = false;
    // Whether the graph's clock has moved since the first reading.
    bool moving_ = false;
    // The song time at anchorTick_, from which the position runs on.
    int64_t anchorMs_ = 0;
    uint64_t anchorTick_ = 0;
    int64_t lastGraphMs_ = 0;
    int64_t lastMs_ = 0;
};
