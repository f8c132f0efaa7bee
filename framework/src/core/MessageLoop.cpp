#include "core/MessageLoop.h"

#include "core/Log.h"
#include "core/MessageRecords.h"

#include <chrono>
#include <thread>

namespace
{
// How long the loop's thread lets waiting posters in before it takes the mutex again.
constexpr std::chrono::milliseconds kLetInMs(5);
} // namespace

ClsMessageTarget::~ClsMessageTarget()
{
    Detach();
}

void ClsMessageTarget::Detach()
{
    ClsMessageLoop* loop = loop_.exchange(nullptr);
    if (loop != nullptr)
        loop->ForgetTarget(this);
    // Records of messages that will now never be handled.
    DiscardMessageRecords(this);
}

void ClsMessageLoop::ClsSendCompletion::Signal(bool wasHandled)
{
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
    handled = wasHandled;
    done.notify_all();
}

ClsMessageLoop::~ClsMessageLoop()
{
    Stop();
    std::unique_lock<std::recursive_timed_mutex> lock(mutex_);
    // Senders still waiting are released with a false answer instead of waiting for ever.
    while (!queue_.IsEmpty())
    {
        ClsMessage message = queue_.PopFront();
        if (message.completion)
            message.completion->Signal(false);
    }
    lock.unlock();
    while (waking_.load() > 0)
        std::this_thread::yield();
}

bool ClsMessageLoop::Post(ClsMessageTarget* target, int32_t type, int32_t data, int32_t timeoutMs)
{
    if (target != nullptr)
    {
        ClsMessageLoop* none = nullptr;
        target->loop_.compare_exchange_strong(none, this);
    }
    std::unique_lock<std::recursive_timed_mutex> lock(mutex_, std::defer_lock);
    const bool outside = !IsCurrentThread();
    if (outside)
        ++waiting_;
    bool locked = true;
    if (timeoutMs > 0)
        locked = lock.try_lock_for(std::chrono::milliseconds(timeoutMs));
    else
        lock.lock();
    if (outside)
        --waiting_;
    if (!locked)
        return false;
    if (closed_)
        return false;
    queue_.Append(ClsMessage{target, type, data, nullptr});
    // The loop's thread takes the mutex first thing when it wakes: woken only once it is free.
    lock.unlock();
    Wake();
    return true;
}

bool ClsMessageLoop::Send(ClsMessageTarget* target, int32_t type, int32_t data)
{
    if (IsCurrentThread())
    {
        Log("Error: ClsMessageLoop::Send(%d) on the loop's own thread\n", type);
        return false;
    }
    auto completion = std::make_shared<ClsSendCompletion>();
    {
        ++waiting_;
        std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
        --waiting_;
        if (closed_)
            return false;
        queue_.Append(ClsMessage{target, type, data, completion});
        ++waking_;
    }
    Wake();
    // The last touch of the loop: from here on only the completion, which outlives it.
    --waking_;
    std::unique_lock<std::mutex> wait(completion->mutex);
    completion->done.wait(wait, [&] { return completion->signalled; });
    return completion->handled;
}

void ClsMessageLoop::Close()
{
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    closed_ = true;
    while (!queue_.IsEmpty())
    {
        ClsMessage message = queue_.PopFront();
        if (message.completion)
            message.completion->Signal(false);
    }
}

bool ClsMessageLoop::IsClosed()
{
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    return closed_;
}

int32_t ClsMessageLoop::QueuedCount()
{
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    return queue_.Count();
}

void ClsMessageLoop::OnStart()
{
    // Messages queued while the thread was stopped are delivered now.
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    if (!queue_.IsEmpty())
        Wake();
}

void ClsMessageLoop::OnRun()
{
    // Threads waiting to queue a message go first (for a moment at most: one that is slow to
    // be scheduled does not hold the loop up).
    if (waiting_.load() > 0)
    {
        const auto until = std::chrono::steady_clock::now() + kLetInMs;
        while (waiting_.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    if (queue_.IsEmpty())
        return;
    ClsMessage message = queue_.PopFront();
    if (!queue_.IsEmpty())
        Wake(); // one message per wake-up keeps stop requests responsive
    // The sender is released even when the handler throws.
    struct Release
    {
        ClsSendCompletion* completion;
        ~Release()
        {
            if (completion != nullptr)
                completion->Signal(true);
        }
    } release{message.completion.get()};
    if (message.target != nullptr)
        message.target->OnMessage(message.type, message.data);
}

void ClsMessageLoop::ForgetTarget(ClsMessageTarget* target)
{
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    for (ClsMessage& message : queue_)
    {
        if (message.target == target)
            message.target = nullptr;
    }
}
