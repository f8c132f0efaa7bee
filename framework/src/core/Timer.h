#pragma once

#include "core/MessageLoop.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A thread that posts a tick (target's OnMessage(type, 0)) to a loop every period, with at most
// one tick waiting in the loop at any time: ticks that fall due while one waits are dropped,
// not counted. The post waits at most one period for the loop's mutex, so a busy loop costs a
// tick and never deadlocks the timer. WakeAfter and WakeAt bring the next tick forward to a
// moment before the period's end; the period then counts from that tick.
class ClsTimer : public ClsThread, public ClsMessageTarget
{
public:
    ClsTimer() = default;
    ~ClsTimer() override;

    // Starts the timer, or retargets and re-times a running one in place (no second thread).
    bool Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type, int32_t periodMs);
    // A tick already queued stays queued and is still delivered.
    bool Stop() { return ClsThread::Stop(); }

    // Delivers a tick on the loop's thread.
    bool OnMessage(int32_t type, int32_t data) override;

protected:
    void OnRun() override;

private:
    std::timed_mutex mutex_;
    ClsMessageLoop* tickLoop_ = nullptr;
    ClsMessageTarget* target_ = nullptr;
    int32_t type_ = 0;
    int32_t data_ = 0;
    std::atomic<int32_t> postTimeoutMs_{0};
    bool pending_ = false;
};
