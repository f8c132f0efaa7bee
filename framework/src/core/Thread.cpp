#include "core/Thread.h"

#include "core/Log.h"
#include "platform/CrashDump.h"
#include "platform/ThreadPriority.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

ClsThread::~ClsThread()
{
    Stop();
}

bool ClsThread::Start()
{
    std::lock_guard<std::mutex> control(controlMutex_);
    CollectEndedThread();
    if (thread_.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        started_ = false;
        stopped_ = false;
        stop_ = false;
    }
    try
    {
        thread_ = std::thread(&ClsThread::ThreadProc, this);
    }
    catch (const std::system_error& error)
    {
        Log("Error: ClsThread::Start %s\n", error.what());
        return false;
    }
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return started_ || stopped_; });
    return true;
}

// The wake-ups notify after letting the mutex go: a thread woken while the waker still held it
// would run only to wait for the mutex again, and on a busy processor the waker may not get it
// back before others have run (an input's answer waited for them at every hand-over).
void ClsThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        wake_ = true;
    }
    stateChanged_.notify_all();
}

void ClsThread::WakeAfter(int32_t delayMs)
{
    WakeAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0));
}

void ClsThread::WakeAt(std::chrono::steady_clock::time_point when)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        wakeAt_ = when;
        wakeAtSet_ = true;
    }
    stateChanged_.notify_all();
}

bool ClsThread::Stop()
{
    if (IsCurrentThread())
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        stop_ = true;
        stateChanged_.notify_all();
        return false;
    }
    std::lock_guard<std::mutex> control(controlMutex_);
    if (!thread_.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        stop_ = true;
        stateChanged_.notify_all();
    }
    thread_.join();
    threadId_.store(std::thread::id());
    std::lock_guard<std::mutex> lock(stateMutex_);
    stop_ = false;
    return true;
}

bool ClsThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return started_ && !stopped_;
}

bool ClsThread::IsCurrentThread() const
{
    return threadId_.load() == std::this_thread::get_id();
}

// A thread that asked itself to stop has ended on its own; join it before starting anew.
void ClsThread::CollectEndedThread()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!stopped_)
            return;
    }
    thread_.join();
    threadId_.store(std::thread::id());
}

void ClsThread::ThreadProc()
{
    threadId_.store(std::this_thread::get_id());
    void* signalStack = InstallAlternateSignalStack();
    try
    {
        Run();
    }
    catch (const std::exception& error)
    {
        char reason[512];
        std::snprintf(reason, sizeof reason, "exception in a thread: %s", error.what());
        WriteCrashDump(reason);
    }
    catch (...)
    {
        WriteCrashDump("exception in a thread");
    }
    ReleaseAlternateSignalStack(signalStack);
    std::lock_guard<std::mutex> lock(stateMutex_);
    stopped_ = true;
    stateChanged_.notify_all();
}

void ClsThread::Run()
{
    const bool urgent = urgent_.load();
    if (urgent)
        RaiseThreadPriority();
    OnStart();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        started_ = true;
        stateChanged_.notify_all();
    }
    for (;;)
    {
        int32_t period = period_.load();
        std::unique_lock<std::mutex> lock(stateMutex_);
        if (period > 0)
        {
            // Until the period's end, or a deadline set before it (also while waiting).
            const auto periodEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
            for (;;)
            {
                const auto until = wakeAtSet_ && wakeAt_ < periodEnd ? wakeAt_ : periodEnd;
                if (stop_ || std::chrono::steady_clock::now() >= until)
                    break;
                stateChanged_.wait_until(lock, until);
            }
            wakeAtSet_ = false;
        }
        else
        {
            // A delayed wake-up counts as a wake once its time has come.
            auto woken = [this]
            {
                if (!wake_ && wakeAtSet_ && std::chrono::steady_clock::now() >= wakeAt_)
                    wake_ = true;
                return stop_ || wake_;
            };
            while (!woken())
            {
                if (wakeAtSet_)
                    stateChanged_.wait_until(lock, wakeAt_);
                else
                    stateChanged_.wait(lock);
            }
            wakeAtSet_ = false;
        }
        if (stop_)
        {
            stop_ = false;
            break;
        }
        if (period <= 0)
            wake_ = false;
        lock.unlock();
        OnRun();
    }
    OnStop();
    if (urgent)
        ReleaseThreadPriority();
}
