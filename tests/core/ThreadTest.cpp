#include "core/Thread.h"
#include "core/String.h"
#include "platform/CrashDump.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
class CountingThread : public ClsThread
{
public:
    ~CountingThread() override { Stop(); }

    std::atomic<int> starts{0};
    std::atomic<int> runs{0};
    std::atomic<int> stops{0};
    std::atomic<bool> ranOnOwnThread{true};
    std::function<void()> onRun;

protected:
    void OnStart() override { ++starts; }
    void OnRun() override
    {
        if (!IsCurrentThread())
            ranOnOwnThread = false;
        ++runs;
        if (onRun)
            onRun();
    }
    void OnStop() override { ++stops; }
};

// True while the thread sleeps in a futex wait. The stopper sleeps only once its request is made,
// in the join that waits for the busy run to end: its locks before that are never contended here.
bool WaitsInTheKernel(pid_t threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'S')
        return false;
    std::ifstream call("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    long number = -1;
    call >> number;
    return number == SYS_futex;
}
} // namespace

TEST(ThreadTest, StartAndStopReturnAfterTheirHooksAndAlternate)
{
    CountingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    for (int round = 1; round <= 3; ++round)
    {
        ASSERT_TRUE(thread.Start());
        EXPECT_EQ(thread.starts.load(), round); // OnStart has run when Start returns
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_TRUE(thread.Start()); // a running thread is left alone
        EXPECT_EQ(thread.starts.load(), round);
        EXPECT_TRUE(thread.Stop());
        EXPECT_EQ(thread.stops.load(), round); // OnStop has run when Stop returns
        EXPECT_FALSE(thread.IsRunning());
    }
    EXPECT_TRUE(thread.Stop()); // stopping a stopped thread is harmless
    EXPECT_EQ(thread.runs.load(), 0);
}

TEST(ThreadTest, WakeModeRunsOncePerWakeOnItsOwnThread)
{
    CountingThread thread;
    thread.Start();
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 2; }));
    EXPECT_FALSE(thread.IsCurrentThread());
    thread.Stop();
    EXPECT_TRUE(thread.ranOnOwnThread.load());
}

TEST(ThreadTest, StopWinsOverAPendingWake)
{
    CountingThread thread;
    Gate gate;
    std::atomic<bool> inRun{false};
    thread.onRun = [&]
    {
        inRun = true;
        gate.Wait();
    };
    thread.Start();
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return inRun.load(); }));
    thread.Wake(); // pending while the first run is busy
    std::atomic<pid_t> stopperId{0};
    std::thread stopper([&]
    {
        stopperId = static_cast<pid_t>(::syscall(SYS_gettid));
        thread.Stop();
    });
    // The gate opens only once the stop request has arrived: a fixed pause let a loaded machine
    // open it first, and the pending wake then rightly ran.
    ASSERT_TRUE(WaitUntil([&] { return stopperId.load() != 0 && WaitsInTheKernel(stopperId.load()); }));
    gate.Open();
    stopper.join();
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(thread.stops.load(), 1);
}

TEST(ThreadTest, PeriodModeRunsUntilStopped)
{
    CountingThread thread;
    thread.SetPeriod(10);
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() >= 3; }));
    thread.Stop();
    int runs = thread.runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(thread.runs.load(), runs);
}

TEST(ThreadTest, AThreadMayAskItselfToStop)
{
    CountingThread thread;
    std::atomic<int> selfStop{-1};
    thread.onRun = [&] { selfStop = thread.Stop() ? 1 : 0; };
    thread.Start();
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(selfStop.load(), 0);
    EXPECT_EQ(thread.stops.load(), 1);
    thread.onRun = nullptr;
    ASSERT_TRUE(thread.Start()); // the ended thread is collected and a new one runs
    EXPECT_EQ(thread.starts.load(), 2);
    thread.Stop();
}

TEST(ThreadTest, AThrowingThreadWritesADumpAndStopStillReturns)
{
    TempFolder folder;
    ClsString previous = GetCrashDumpFile();
    SetCrashDumpFile(ClsString((folder / "Test.dmp").c_str()));
    SetCrashDumpVersion("Test 1.2.3");

    CountingThread thread;
    thread.onRun = [] { throw std::runtime_error("bad input"); };
    thread.Start();
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.stops.load(), 0); // the body ended early

    std::string dump = ReadWholeFile(folder / "Test.dmp");
    EXPECT_NE(dump.find("Version: Test 1.2.3"), std::string::npos) << dump;
    EXPECT_NE(dump.find("exception in a thread: bad input"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace:"), std::string::npos) << dump;

    thread.onRun = nullptr; // the object stays usable
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_EQ(thread.stops.load(), 1);
    SetCrashDumpFile(previous);
}

TEST(ThreadTest, ADelayedWakeComesUnlessAWakeOrAStopComesFirst)
{
    CountingThread thread;
    thread.Start();
    thread.WakeAfter(20);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    // A delay far away: a wake runs at once and takes the delayed one's place.
    thread.WakeAfter(600000);
    thread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 2; }));
    // A stop does not wait for a delay either.
    thread.WakeAfter(600000);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.runs.load(), 2);
}

TEST(ThreadTest, AWakeAtAMomentRunsThenAndAMomentPastRunsAtOnce)
{
    CountingThread thread;
    std::atomic<int64_t> ranAt{0};
    thread.onRun = [&] { ranAt.store(std::chrono::steady_clock::now().time_since_epoch().count()); };
    thread.Start();
    const std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    thread.WakeAt(when);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    EXPECT_GE(ranAt.load(), when.time_since_epoch().count()) << "not before its moment";
    thread.WakeAt(std::chrono::steady_clock::now() - std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 2; }));
    EXPECT_TRUE(thread.Stop());
}

TEST(ThreadTest, InPeriodModeAMomentBeforeThePeriodsEndBringsTheNextRunForward)
{
    CountingThread thread;
    thread.SetPeriod(600000); // ten minutes: no run of the period's own comes in the test
    thread.Start();
    thread.WakeAfter(20);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    // Once more from the new period (a moment that has passed runs at once), and the deadline
    // is used up by its run: the thread waits for the period again.
    thread.WakeAt(std::chrono::steady_clock::now() - std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 2; }));
    // A moment beyond the period's end does not shorten it, and a stop does not wait for either.
    thread.WakeAfter(1200000);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.runs.load(), 2);
}

namespace
{
// The nice value the calling thread runs at.
int NiceOfThisThread()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}
} // namespace

TEST(ThreadTest, AnUrgentThreadRunsAboveOrdinaryWorkWhereTheSystemAllowsIt)
{
    const int ordinary = NiceOfThisThread();
    CountingThread plain;
    CountingThread urgent;
    urgent.SetUrgent(true);
    std::atomic<int> plainNice{99};
    std::atomic<int> urgentNice{99};
    plain.onRun = [&] { plainNice = NiceOfThisThread(); };
    urgent.onRun = [&] { urgentNice = NiceOfThisThread(); };
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(urgent.Start());
    plain.Wake();
    urgent.Wake();
    ASSERT_TRUE(WaitUntil([&] { return plain.runs.load() == 1 && urgent.runs.load() == 1; }, 5000));
    EXPECT_TRUE(plain.Stop());
    EXPECT_TRUE(urgent.Stop());
    EXPECT_EQ(plainNice.load(), ordinary);
    // The thread that made the others keeps its own priority.
    EXPECT_EQ(NiceOfThisThread(), ordinary);
    if (urgentNice.load() == ordinary)
        GTEST_SKIP() << "this system lets no thread of this process run above ordinary work";
    EXPECT_LT(urgentNice.load(), ordinary);
}
