#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// One operating-system thread that runs OnRun either every period (period above 0, timed from
// the end of the previous run) or once per Wake (period 0). Start returns after OnStart has run
// on the new thread; Stop returns after OnStop has run. Start and Stop may alternate any number
// of times. A stop request wins over a pending wake-up.
//
// An exception that escapes the thread's hooks writes a crash dump and ends the thread; Stop
// still returns.
//
// A derived class must stop the thread in its own destructor: once it is destroyed, the thread
// must no longer call its hooks.
class ClsThread
{
public:
    ClsThread() = default;
    virtual ~ClsThread();
    ClsThread(const ClsThread&) = delete;
    ClsThread& operator=(const ClsThread&) = delete;

    // False only when the thread could not be created. Does nothing when it runs already.
    bool Start();
    void Wake();
    // In wake mode: wakes the thread after the delay unless a Wake or a stop comes first; a
    // later call replaces the earlier deadline. In period mode: a deadline before the end of the
    // period under way brings the next run forward to it, and the period after that run counts
    // from its end; a later deadline changes nothing.
    void WakeAfter(int32_t delayMs);
    // The same at a moment of the steady clock (at once when it has passed).
    void WakeAt(std::chrono::steady_clock::time_point when);
    // Called on the thread itself it only asks the thread to end after the current run and
    // returns false; the next Start or Stop from elsewhere collects it.
    bool Stop();

    bool IsRunning() const;
    bool IsCurrentThread() const;

    // Milliseconds; 0 selects wake mode. May change while the thread runs: the next wait uses it.
    void SetPeriod(int32_t periodMs) { period_.store(periodMs); }
    // Whether the thread runs above ordinary work (RaiseThreadPriority): set before Start, for
    // the threads that bring what the operator sees to the screen on time.
    void SetUrgent(bool urgent) { urgent_.store(urgent); }
    int32_t GetPeriod() const { return period_.load(); }

protected:
    virtual void OnStart() {}
    virtual void OnRun() = 0;
    virtual void OnStop() {}

private:
    void ThreadProc();
    void Run();
    void CollectEndedThread();

    std::mutex controlMutex_; // serialises Start and Stop
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<int32_t> period_{0};
    std::atomic<bool> urgent_{false};
    // The four signals of the thread's life, each cleared by the side that waits for it.
    bool started_ = false;
    bool wake_ = false;
    bool stop_ = false;
    bool stopped_ = false;
    bool wakeAtSet_ = false;
    std::chrono::steady_clock::time_point wakeAt_;
};
