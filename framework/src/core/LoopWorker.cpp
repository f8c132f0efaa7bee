/*
 * Runs one piece of work on a fresh thread and posts its result to a loop, retrying until the post
 * succeeds or the owner abandons the answer. Each Start needs a Finish or Abandon before the next
 * one. Thread and owner share their state under one mutex, which is not held while the work runs.
 */
#include "core/LoopWorker.h"

#include <chrono>

namespace
{
// How long the thread waits for the loop's mutex at a time, and between tries.
constexpr int32_t kPostWaitMs = 50;
constexpr auto kRetryWait = std::chrono::milliseconds(20);
} // namespace

ClsLoopWorker::~ClsLoopWorker()
{
    Abandon();
}

bool ClsLoopWorker::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type,
                          std::function<int32_t()> work)
{
    if (thread_.joinable() || loop == nullptr || !work)
        return false;
    shared_ = std::make_shared<Shared>();
    thread_ = std::thread(
        [shared = shared_, loop, target, type, work = std::move(work)]
        {
            const int32_t result = work();
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->done = true;
            shared->result = result;
            PostAnswer(lock, shared->changed, shared->abandoned, loop, target, type, result);
        });
    return true;
}

// abandoned is a reference into the shared state, so each pass sees the owner's latest setting; if
// it is already true, nothing is posted.
void ClsLoopWorker::PostAnswer(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                               const bool& abandoned, ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type,
                               int32_t result)
{
    while (!abandoned)
    {
        // Abandon needs this mutex to set its flag, so it must be free while Post waits.
        lock.unlock();
        const bool posted = loop->Post(target, type, result, kPostWaitMs);
        lock.lock();
        if (posted)
            break;
        // A busy or closed loop: try again until the owner takes the answer or gives up.
        changed.wait_for(lock, kRetryWait);
    }
}

void ClsLoopWorker::Finish()
{
    if (thread_.joinable())
        thread_.join();
    shared_.reset();
}

bool ClsLoopWorker::Abandon(int32_t* result)
{
    if (!thread_.joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->abandoned = true;
    }
    shared_->changed.notify_all();
    thread_.join();
    // The join has ended the thread, so done and result are read without the mutex.
    const bool done = shared_->done;
    if (result != nullptr)
        *result = shared_->result;
    shared_.reset();
    return done;
}
