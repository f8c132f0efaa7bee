#pragma once

#include "core/MessageLoop.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Pieces of slow work handed one after another to one thread of its own, each piece's result
// coming back to a target on a loop as a message (OnMessage(type, result)), as ClsLoopWorker
// does for a single piece. The thread is made with the first piece and lives until Abandon, so
// that hundreds of short pieces in a row (the slices of a large merge) neither make nor join a
// thread each. A piece handed over always runs, even when it is abandoned before it began (it
// may hold something the owner lent it); only its answer is then left out. The thread never
// waits for the loop's mutex for long, for the same reason as ClsLoopWorker's.
class ClsLoopWorkerThread
{
public:
    ClsLoopWorkerThread() = default;
    // Abandons the piece still running and ends the thread.
    ~ClsLoopWorkerThread();
    ClsLoopWorkerThread(const ClsLoopWorkerThread&) = delete;
    ClsLoopWorkerThread& operator=(const ClsLoopWorkerThread&) = delete;

    // Hands work to the thread (making it when there is none) and posts its result to target on
    // loop. False while the piece before has not been finished or abandoned.
    bool Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type, std::function<int32_t()> work);
    // True from Start until Finish or Abandon. An answer that arrives while nothing runs is the
    // late answer of abandoned work: its owner ignores it.
    bool IsRunning() const { return running_; }
    // In the target's handler of the answer: the piece is over; the thread waits for the next.
    void Finish();
    // Tells the thread not to answer the piece under way, waits for it (as long as it takes)
    // and ends the thread. True when a piece had been handed over and ended, with its result;
    // false when none was running. An answer already posted stays queued on the loop.
    bool Abandon(int32_t* result = nullptr);
    // Whether the thread exists (from the first Start until Abandon).
    bool HasThread() const { return thread_.joinable(); }

private:
    // What the thread and the owner share.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        // The piece handed over and not yet taken by the thread.
        std::function<int32_t()> work;
        ClsMessageLoop* loop = nullptr;
        ClsMessageTarget* target = nullptr;
        int32_t type = 0;
        // The piece under way is not to be answered.
        bool abandoned = false;
        // The thread is to end once no piece is left.
        bool stop = false;
        // The piece handed over last has ended.
        bool done = false;
        int32_t result = 0;
    };
    void Run();

    std::thread thread_;
    std::shared_ptr<Shared> shared_;
    bool running_ = false; // on the owner's thread
};
