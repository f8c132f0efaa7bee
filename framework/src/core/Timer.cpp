/*
 * The timer's thread posts this object to the loop from OnRun, and the loop's side answers in
 * OnMessage, which hands the stored type and data to the target. Both sides share pending_ under
 * mutex_, which keeps a second tick from being queued.
 */
#include "core/Timer.h"

#include <chrono>

ClsTimer::~ClsTimer()
{
    // A thread still running could post a new tick after Detach, so it stops first.
    ClsThread::Stop();
    Detach(); // a queued tick is dropped
}

bool ClsTimer::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type, int32_t periodMs)
{
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        tickLoop_ = loop;
        target_ = target;
        type_ = type;
        data_ = 0;
        postTimeoutMs_ = periodMs;
    }
    SetPeriod(periodMs);
    return ClsThread::Start();
}

bool ClsTimer::OnMessage(int32_t, int32_t)
{
    ClsMessageTarget* target;
    int32_t type;
    int32_t data;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        pending_ = false;
        target = target_;
        type = type_;
        data = data_;
    }
    // Called with the mutex released, so the target may itself call Start, which locks it.
    return target != nullptr ? target->OnMessage(type, data) : false;
}

void ClsTimer::OnRun()
{
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    int32_t timeoutMs = postTimeoutMs_.load();
    if (timeoutMs > 0)
    {
        if (!lock.try_lock_for(std::chrono::milliseconds(timeoutMs)))
            return;
    }
    else
    {
        lock.lock();
    }
    if (!pending_ && tickLoop_ != nullptr && tickLoop_->Post(this, 0, 0, timeoutMs))
        pending_ = true;
}
