#pragma once

#include "core/MessageLoop.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Slow work (a mail, a copy) on a thread of its own, whose answer comes back to a target on a
// loop as a message: OnMessage(type, the work's result). The thread never waits for the loop's
// mutex for long, because the owner may wait for the thread from inside a handler of that very
// loop (shut-down), which holds the mutex: there the owner abandons the work, the thread gives
// up posting and ends, and the owner takes the result itself.
class ClsLoopWorker
{
public:
    // On a worker's thread, holding lock (the mutex of what it shares with its owner): posts a
    // piece of work's result to target on loop, letting lock go while it waits for the loop's
    // mutex (a moment at a time) and trying again until it is posted or abandoned turns true.
    static void PostAnswer(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                           const bool& abandoned, ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type,
                           int32_t result);

public:
    ClsLoopWorker() = default;
    // Abandons work still running and waits for it.
    ~ClsLoopWorker();
    ClsLoopWorker(const ClsLoopWorker&) = delete;
    ClsLoopWorker& operator=(const ClsLoopWorker&) = delete;

    // Runs work on a new thread and posts its result to target on loop. False while earlier work
    // has not been finished or abandoned.
    bool Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type, std::function<int32_t()> work);
    // True from Start until Finish or Abandon. An answer that arrives while nothing runs is the
    // late answer of abandoned work: its owner ignores it.
    bool IsRunning() const { return thread_.joinable(); }
    // In the target's handler of the answer: the thread has posted and ends; waits for it.
    void Finish();
    // Tells the thread not to answer and waits for it to end (as long as the work takes). True
    // when the work had ended, with its result; false when nothing ran. An answer already
    // posted stays queued on the loop.
    bool Abandon(int32_t* result = nullptr);

private:
    // What the thread and the owner share; it outlives whichever goes first.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool abandoned = false;
        bool done = false;
        int32_t result = 0;
    };

    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};
