#include "player/SongClock.h"

#include <algorithm>
#include <cmath>

int64_t ClsSongClock::Read(int64_t graphMs, uint64_t tickMs, double ratio)
{
    if (!anchored_ || graphMs < lastGraphMs_ || tickMs < anchorTick_ || !(ratio > 0.0))
    {
        anchored_ = ratio > 0.0;
        moving_ = false;
        anchorMs_ = lastGraphMs_ = lastMs_ = graphMs;
        anchorTick_ = tickMs;
        return graphMs;
    }
    if (!moving_)
    {
        // Until the graph has moved once the output has not begun: nothing runs yet.
        moving_ = graphMs > lastGraphMs_;
        anchorMs_ = lastGraphMs_ = lastMs_ = graphMs;
        anchorTick_ = tickMs;
        return graphMs;
    }
    lastGraphMs_ = graphMs;
    const auto elapsed = static_cast<double>(tickMs - anchorTick_);
    int64_t position = anchorMs_ + std::llround(elapsed / ratio);
    if (position < graphMs)
    {
        // The graph has stepped past: run on from there.
        anchorMs_ = position = graphMs;
        anchorTick_ = tickMs;
    }
    else if (position > graphMs + kMaxLeadMs)
    {
        // The graph has not moved for a while: wait for it.
        anchorMs_ = position = graphMs + kMaxLeadMs;
        anchorTick_ = tickMs;
    }
    lastMs_ = std::max(lastMs_, position);
    return lastMs_;
}
