/*
 * Runs a ClsTimer against a ClsMessageLoop and checks which messages reach a target, how many and
 * when. The timer queues its ticks on the loop, and the started loop passes them to
 * TickTarget::OnMessage, which counts them for the test to poll. Tests that need a tick to stay
 * queued leave the loop unstarted. Checks that nothing more arrives stop the timer first and then
 * sleep.
 */
#include "core/Timer.h"
#include "core/MessageLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{
class TickTarget : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t type, int32_t data) override
    {
        lastType = type;
        lastData = data;
        // The count goes up last, so a test that sees a new count also finds the type and data of
        // that message or of a later one.
        ++ticks;
        if (onTick)
            onTick();
        return true;
    }
    std::atomic<int> ticks{0};
    std::atomic<int32_t> lastType{-1};
    std::atomic<int32_t> lastData{-1};
    // Not atomic, unlike the counters, so it has to be set before the timer starts.
    std::function<void()> onTick;
};

using Milliseconds = std::chrono::milliseconds;
} // namespace

TEST(TimerTest, TicksArriveWithTheTypeAndDataZero)
{
    ClsMessageLoop loop;
    TickTarget target;
    ClsTimer timer;
    loop.Start();
    ASSERT_TRUE(timer.Start(&loop, &target, 42, 20));
    ASSERT_TRUE(WaitUntil([&] { return target.ticks.load() >= 3; }));
    EXPECT_EQ(target.lastType.load(), 42);
    EXPECT_EQ(target.lastData.load(), 0);
    EXPECT_TRUE(timer.Stop());
    loop.Stop();
}

TEST(TimerTest, TicksCoalesceToOnePendingWhileTheLoopDoesNotRun)
{
    ClsMessageLoop loop; // not started: every tick stays queued
    TickTarget target;
    ClsTimer timer;
    timer.Start(&loop, &target, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return loop.QueuedCount() == 1; }));
    std::this_thread::sleep_for(Milliseconds(200)); // twenty periods
    EXPECT_EQ(loop.QueuedCount(), 1);
    timer.Stop();
    loop.Start();
    ASSERT_TRUE(WaitUntil([&] { return target.ticks.load() == 1; }));
    std::this_thread::sleep_for(Milliseconds(50));
    EXPECT_EQ(target.ticks.load(), 1); // the stopped timer's queued tick came, and nothing after
    loop.Stop();
}

TEST(TimerTest, ASlowHandlerGetsOneTickAfterItNotOnePerPeriod)
{
    ClsMessageLoop loop;
    TickTarget target;
    Gate gate;
    std::atomic<bool> blocking{false};
    target.onTick = [&]
    {
        // exchange answers the old value, so just the first tick sees false and waits; later ones
        // pass straight through.
        if (!blocking.exchange(true))
            gate.Wait(); // the first tick's handler takes twenty periods
    };
    ClsTimer timer;
    loop.Start();
    timer.Start(&loop, &target, 1, 20);
    ASSERT_TRUE(WaitUntil([&] { return blocking.load(); }));
    std::this_thread::sleep_for(Milliseconds(400));
    // Stopped before the gate opens, so that no new tick can follow the one already waiting.
    timer.Stop();
    gate.Open();
    // A target of its own keeps this message out of the tick count.
    TickTarget drain;
    loop.Send(&drain, 9, 0); // everything queued before it has been handled
    EXPECT_GE(target.ticks.load(), 1);
    EXPECT_LE(target.ticks.load(), 2); // the slow one and at most one that waited
    loop.Stop();
}

TEST(TimerTest, StartingARunningTimerRetargetsIt)
{
    ClsMessageLoop loop;
    TickTarget first;
    TickTarget second;
    ClsTimer timer;
    loop.Start();
    timer.Start(&loop, &first, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return first.ticks.load() >= 1; }));
    timer.Start(&loop, &second, 2, 10);
    int firstTicks = first.ticks.load();
    ASSERT_TRUE(WaitUntil([&] { return second.ticks.load() >= 3; }));
    EXPECT_EQ(second.lastType.load(), 2);
    EXPECT_LE(first.ticks.load(), firstTicks + 1); // at most a tick delivered during the switch
    timer.Stop();
    loop.Stop();
}

TEST(TimerTest, AStoppedTimerStartsAgain)
{
    ClsMessageLoop loop;
    TickTarget target;
    ClsTimer timer;
    loop.Start();
    timer.Start(&loop, &target, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return target.ticks.load() >= 1; }));
    timer.Stop();
    loop.Send(&target, 5, 0); // drain a tick that was still queued
    // Read after the sent message, which counts as a tick too.
    int ticks = target.ticks.load();
    std::this_thread::sleep_for(Milliseconds(60));
    EXPECT_EQ(target.ticks.load(), ticks);
    timer.Start(&loop, &target, 1, 10);
    // Asks for at least two new ticks: from 3 the count must reach 5.
    ASSERT_TRUE(WaitUntil([&] { return target.ticks.load() > ticks + 1; }));
    timer.Stop();
    loop.Stop();
}

TEST(TimerTest, ADestroyedTimerDropsItsQueuedTick)
{
    ClsMessageLoop loop;
    TickTarget target;
    {
        // The end of this block destroys the timer while its tick is queued and before the loop
        // starts.
        ClsTimer timer;
        timer.Start(&loop, &target, 1, 10);
        ASSERT_TRUE(WaitUntil([&] { return loop.QueuedCount() == 1; }));
    }
    loop.Start();
    loop.Send(&target, 5, 0);
    EXPECT_EQ(target.ticks.load(), 1); // only the sent message
    EXPECT_EQ(target.lastType.load(), 5);
    loop.Stop();
}
