/*
 * Checks how a message loop queues, delivers and drops messages, with the test thread on one side
 * and the loop's own thread on the other. A recording target notes what reaches it and then runs a
 * hook, through which a test makes a handler block, post, send or close the loop. Messages can be
 * queued while the loop is stopped and wait there for its start. What the two threads share goes
 * through atomics or the target's mutex, and the tests wait for a condition, a send or a join
 * before they check what the handlers did.
 */
#include "core/MessageLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace
{
// Records what it receives, in order, and whether it ran on its loop's thread.
class RecordingTarget : public ClsMessageTarget
{
public:
    explicit RecordingTarget(ClsMessageLoop& loop) : loop_(loop) {}
    bool OnMessage(int32_t type, int32_t data) override
    {
        {
            // The lock covers the recording alone: a hook may call Received() from inside this
            // handler, and one thread cannot lock a std::mutex twice.
            std::lock_guard<std::mutex> lock(mutex_);
            received.push_back({type, data});
        }
        if (!loop_.IsCurrentThread())
            offThread = true;
        if (onMessage)
            onMessage(type, data);
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> Received()
    {
        // Hands out a copy, so a test can compare it while the loop's thread goes on recording.
        std::lock_guard<std::mutex> lock(mutex_);
        return received;
    }
    size_t Count() { return Received().size(); }

    // Runs on the loop's thread without a lock, so the tests set it before they start the loop.
    std::function<void(int32_t, int32_t)> onMessage;
    std::atomic<bool> offThread{false};

private:
    ClsMessageLoop& loop_;
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> received;
};

using Milliseconds = std::chrono::milliseconds;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

TEST(MessageLoopTest, PostedMessagesArriveInOrderOnTheLoopThread)
{
    ClsMessageLoop loop;
    // Made after the loop, so it is destroyed before the loop it refers to.
    RecordingTarget target(loop);
    loop.Start();
    // Type and data differ in sign, 3 arriving as {3, -3}, so a swap of the two would show as well
    // as a wrong order.
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_TRUE(loop.Post(&target, i, -i, 0));
    ASSERT_TRUE(WaitUntil([&] { return target.Count() == 50; }));
    auto received = target.Received();
    for (int32_t i = 0; i < 50; ++i)
        EXPECT_EQ(received[i], std::make_pair(i, -i));
    EXPECT_FALSE(target.offThread.load());
    EXPECT_EQ(target.GetLoop(), &loop);
    loop.Stop();
}

TEST(MessageLoopTest, HandlersHoldTheLoopMutex)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    Gate gate;
    std::atomic<bool> inHandler{false};
    target.onMessage = [&](int32_t, int32_t)
    {
        inHandler = true;
        gate.Wait();
    };
    loop.Start();
    loop.Post(&target, 1, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
    // The mutex is recursive, so the check means something only because the test thread asks: on
    // the loop's thread the lock would succeed.
    EXPECT_FALSE(loop.Mutex().try_lock());
    gate.Open();
    loop.Stop();
}

TEST(MessageLoopTest, SendWaitsForItsHandler)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    std::atomic<bool> handled{false};
    target.onMessage = [&](int32_t, int32_t)
    {
        // Long enough that a send which did not wait would return while handled is still false.
        std::this_thread::sleep_for(Milliseconds(100));
        handled = true;
    };
    loop.Start();
    EXPECT_TRUE(loop.Send(&target, 7, 8));
    EXPECT_TRUE(handled.load());
    EXPECT_EQ(target.GetLoop(), nullptr); // a send does not record the loop in the target
    loop.Stop();
}

TEST(MessageLoopTest, SendOnTheLoopsOwnThreadIsRefused)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    RecordingTarget other(loop);
    std::atomic<int> answer{-1};
    // The send would wait for a handler that only this busy thread can run, so it has to answer
    // false. The initial -1 tells a refusal from a hook that never ran.
    target.onMessage = [&](int32_t, int32_t) { answer = loop.Send(&other, 1, 0) ? 1 : 0; };
    loop.Start();
    loop.Send(&target, 1, 0);
    EXPECT_EQ(answer.load(), 0);
    loop.Stop();
}

TEST(MessageLoopTest, DestroyedTargetGetsNothingAndItsSenderIsReleased)
{
    ClsMessageLoop loop;
    auto* target = new RecordingTarget(loop);
    std::atomic<int> delivered{0};
    target->onMessage = [&](int32_t, int32_t) { ++delivered; };
    // The loop is stopped, so all three messages wait in its queue.
    loop.Post(target, 1, 0, 0);
    loop.Post(target, 2, 0, 0);
    std::atomic<bool> sendReturned{false};
    std::thread sender(
        [&]
        {
            loop.Send(target, 3, 0);
            sendReturned = true;
        });
    // The send must be in the queue before the target goes; otherwise the sender's thread could
    // pass on a deleted pointer.
    ASSERT_TRUE(WaitUntil([&] { return loop.QueuedCount() == 3; }));
    delete target;
    loop.Start();
    // A sender still waiting for the deleted target would hang the test here.
    sender.join();
    EXPECT_TRUE(sendReturned.load());
    EXPECT_EQ(delivered.load(), 0);
    loop.Stop();
}

TEST(MessageLoopTest, PostGivesUpAfterItsTimeOutWhileAHandlerRuns)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    Gate gate;
    std::atomic<bool> inHandler{false};
    target.onMessage = [&](int32_t type, int32_t)
    {
        if (type == 1)
        {
            inHandler = true;
            gate.Wait();
        }
    };
    loop.Start();
    loop.Post(&target, 1, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.Post(&target, 2, 0, 300));
    // The handler holds the loop's mutex throughout, so the post waits out its 300 ms; the bound
    // of 250 leaves some room for timing.
    EXPECT_GE(ElapsedMs(start), 250);

    // Without a time-out the post waits for the handler.
    std::atomic<bool> posted{false};
    std::thread poster([&] { posted = loop.Post(&target, 3, 0, 0); });
    std::this_thread::sleep_for(Milliseconds(100));
    EXPECT_FALSE(posted.load());
    gate.Open();
    poster.join();
    EXPECT_TRUE(posted.load());
    ASSERT_TRUE(WaitUntil([&] { return target.Count() == 2; }));
    EXPECT_EQ(target.Received()[1].first, 3); // the timed-out message was never queued
    loop.Stop();
}

TEST(MessageLoopTest, AHandlerPostsToItsOwnLoopAtOnce)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    std::atomic<int> postAnswer{-1};
    std::atomic<size_t> seenWhilePosting{0};
    target.onMessage = [&](int32_t type, int32_t)
    {
        if (type == 1)
        {
            // This thread already holds the recursive mutex, so a time-out of 10 ms is enough
            // although a handler is running.
            postAnswer = loop.Post(&target, 2, 0, 10) ? 1 : 0;
            // Counts message 1 alone; a post that called the handler directly would make it 2.
            seenWhilePosting = target.Received().size();
        }
    };
    loop.Start();
    loop.Post(&target, 1, 0, 0);
    // Message 2 is recorded only after the hook for message 1 has returned, so both atomics are
    // set by then.
    ASSERT_TRUE(WaitUntil([&] { return target.Count() == 2; }));
    EXPECT_EQ(postAnswer.load(), 1);
    EXPECT_EQ(seenWhilePosting.load(), 1u); // handled later, not inside the post
    loop.Stop();
}

TEST(MessageLoopTest, MessagesQueuedAcrossAStopArriveAfterTheRestartInOrder)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    loop.Start();
    loop.Stop();
    for (int32_t i = 0; i < 5; ++i)
        loop.Post(&target, i, 0, 0);
    // Gives a loop that still delivered after its stop the time to show it.
    std::this_thread::sleep_for(Milliseconds(30));
    EXPECT_EQ(target.Count(), 0u);
    loop.Start();
    ASSERT_TRUE(WaitUntil([&] { return target.Count() == 5; }));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(target.Received()[i].first, i);
    loop.Stop();
}

TEST(MessageLoopTest, ADestroyedLoopReleasesItsSendersWithFalse)
{
    auto* loop = new ClsMessageLoop;
    // Outlives the loop it refers to, which works because the reference is read only in OnMessage
    // and no message arrives.
    RecordingTarget target(*loop);
    std::atomic<int> answer{-1};
    std::thread sender([&] { answer = loop->Send(&target, 1, 0) ? 1 : 0; });
    // Without this wait the loop could be deleted before the sender has reached it.
    ASSERT_TRUE(WaitUntil([&] { return loop->QueuedCount() == 1; }));
    delete loop;
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(target.Count(), 0u);
}

// A handler that closes its loop (the shut-down): what was queued behind it and what comes
// afterwards is never handled, posts and sends answer false, and no sender is left waiting.
TEST(MessageLoopTest, AClosedLoopDeliversNothingMore)
{
    ClsMessageLoop loop;
    RecordingTarget target(loop);
    target.onMessage = [&](int32_t type, int32_t)
    {
        if (type == 1)
            loop.Close();
    };
    loop.Start();
    {
        // Keeps the loop from handling message 1 until message 2 is queued too. Otherwise the
        // close could come between the posts, and the second would be refused instead of dropped
        // from the queue. The posts themselves pass because the mutex is recursive.
        std::lock_guard<std::recursive_timed_mutex> hold(loop.Mutex());
        loop.Post(&target, 1, 0, 0);
        loop.Post(&target, 2, 0, 0);
    }
    EXPECT_FALSE(loop.Send(&target, 3, 0)); // queued behind the close
    EXPECT_TRUE(loop.IsClosed());
    EXPECT_FALSE(loop.Post(&target, 4, 0, 0));
    EXPECT_FALSE(loop.Send(&target, 5, 0));
    loop.Stop();
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.Received()[0].first, 1);
}
