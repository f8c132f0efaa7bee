#pragma once

#include "core/List.h"
#include "core/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ClsMessageLoop;

// The receiver of loop messages. It remembers the loop that first posted to it; destroying it
// (or Detach) drops every message still queued for it there. The recorded loop must outlive
// the target, or the target must Detach before the loop goes.
class ClsMessageTarget
{
public:
    ClsMessageTarget() = default;
    virtual ~ClsMessageTarget();
    ClsMessageTarget(const ClsMessageTarget&) = delete;
    ClsMessageTarget& operator=(const ClsMessageTarget&) = delete;

    // Runs on the loop's thread with the loop's mutex held. The loop ignores the answer.
    virtual bool OnMessage(int32_t type, int32_t data) = 0;

    // Drops the messages queued for this target on its loop and forgets the loop.
    void Detach();
    ClsMessageLoop* GetLoop() const { return loop_.load(); }

private:
    friend class ClsMessageLoop;
    std::atomic<ClsMessageLoop*> loop_{nullptr};
};

// A thread that delivers queued messages one per wake-up, in order, to their targets. Every
// handler runs with the loop's mutex held; the mutex is re-entrant, so a handler may post to
// its own loop and destroy targets of its own loop. Messages queued while the thread is stopped
// wait for the next start; a destroyed loop drops them.
class ClsMessageLoop : public ClsThread
{
public:
    ClsMessageLoop() = default;
    ~ClsMessageLoop() override;

    // Queues a message. timeoutMs limits the wait for the loop's mutex (0: no limit); when it
    // runs out nothing is queued and the answer is false. data is often a heap record that the
    // handler frees.
    bool Post(ClsMessageTarget* target, int32_t type, int32_t data, int32_t timeoutMs);
    // Queues a message and waits until the loop has handled it. Never call it on the loop's own
    // thread (it answers false there). False too when the loop was destroyed before handling it.
    bool Send(ClsMessageTarget* target, int32_t type, int32_t data);

    // Shut-down: from now on nothing is delivered. Messages queued are dropped (their senders
    // answered false), later posts and sends answer false. A handler may close its own loop:
    // what it or any other thread queues afterwards is never handled.
    void Close();
    bool IsClosed();

    // Taken by handlers' callers; other code may take it to keep the loop's handlers out.
    std::recursive_timed_mutex& Mutex() { return mutex_; }
    int32_t QueuedCount();

protected:
    void OnStart() override;
    void OnRun() override;

private:
    friend class ClsMessageTarget;

    // The completion signal of a sent message, shared by the sender and the loop.
    struct ClsSendCompletion
    {
        std::mutex mutex;
        std::condition_variable done;
        bool signalled = false;
        bool handled = false;
        void Signal(bool wasHandled);
    };
    struct ClsMessage
    {
        ClsMessageTarget* target = nullptr;
        int32_t type = 0;
        int32_t data = 0;
        std::shared_ptr<ClsSendCompletion> completion; // null for posted messages
    };

    void ForgetTarget(ClsMessageTarget* target);

    std::recursive_timed_mutex mutex_;
    // Other threads waiting for the mutex to queue a message. The loop's thread lets them in
    // before it takes the mutex for the next message: taking it again at once after each
    // message kept a poster out for seconds while messages followed one another (the slices
    // of a large merge), so that input and answers from other threads waited as long.
    std::atomic<int32_t> waiting_{0};
    // Senders whose message is queued and who are still waking the loop's thread, which they do
    // after letting the mutex go. Their message can be answered (false) by the destructor at
    // once, so the destructor waits for them to be done with the loop before it is freed.
    std::atomic<int32_t> waking_{0};
    ClsList<ClsMessage> queue_;
    bool closed_ = false; // under mutex_
};
