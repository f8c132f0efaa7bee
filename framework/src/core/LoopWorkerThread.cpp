/*
 * Feeds pieces of work one at a time to a single thread that sleeps between them. Start fills the
 * shared slot and wakes the thread, which runs the piece unlocked and posts the result through
 * ClsLoopWorker::PostAnswer. Finish only frees the owner to start the next piece, while Abandon
 * ends the thread.
 */
#include "core/LoopWorkerThread.h"

#include "core/LoopWorker.h"

ClsLoopWorkerThread::~ClsLoopWorkerThread()
{
    Abandon();
}

bool ClsLoopWorkerThread::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type,
                                std::function<int32_t()> work)
{
    if (running_ || loop == nullptr || !work)
        return false;
    // After Finish the thread is still joinable, so a second piece reuses it.
    if (!thread_.joinable())
    {
        shared_ = std::make_shared<Shared>();
        thread_ = std::thread([this] { Run(); });
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->work = std::move(work);
        shared_->loop = loop;
        shared_->target = target;
        shared_->type = type;
        shared_->abandoned = false;
        shared_->done = false;
    }
    shared_->changed.notify_all();
    running_ = true;
    return true;
}

void ClsLoopWorkerThread::Run()
{
    // Only the shared state is touched here.
    std::shared_ptr<Shared> shared = shared_;
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;)
    {
        shared->changed.wait(lock, [&] { return shared->work || shared->stop; });
        // Work is tested before stop, so a piece handed over just before Abandon still runs; the
        // next pass then ends the thread.
        if (!shared->work)
            return;
        std::function<int32_t()> work = std::move(shared->work);
        // A moved-from std::function may still hold a target, and the wait above would then take
        // the piece twice.
        shared->work = nullptr;
        lock.unlock();
        const int32_t result = work();
        lock.lock();
        shared->done = true;
        shared->result = result;
        shared->changed.notify_all();
        ClsLoopWorker::PostAnswer(lock, shared->changed, shared->abandoned, shared->loop, shared->target,
                                  shared->type, result);
    }
}

void ClsLoopWorkerThread::Finish()
{
    running_ = false;
}

bool ClsLoopWorkerThread::Abandon(int32_t* result)
{
    if (!thread_.joinable())
        return false;
    const bool wasRunning = running_;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->abandoned = true;
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    thread_.join();
    // done stays true after a finished piece, so wasRunning keeps an idle thread from reporting
    // that old result again.
    const bool done = wasRunning && shared_->done;
    if (result != nullptr && done)
        *result = shared_->result;
    shared_.reset();
    running_ = false;
    return done;
}
