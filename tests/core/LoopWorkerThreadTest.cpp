#include "core/LoopWorkerThread.h"
#include "support/OnLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kAnswer = 9;

// The owner of the work: records the answers that reach it on the loop and, while told to, hands
// the thread its next piece from the answer's handler, as a merge does its next slice.
class Owner : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t type, int32_t data) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers.push_back({type, data});
        if (type == kAnswer && worker.IsRunning())
        {
            worker.Finish();
            if (data < last)
                worker.Start(GetLoop(), this, kAnswer, [this, data] { return Piece(data + 1); });
        }
        return true;
    }
    int32_t Piece(int32_t number)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.push_back(std::this_thread::get_id());
        return number;
    }
    std::vector<std::pair<int32_t, int32_t>> Answers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads;
    }

    ClsLoopWorkerThread worker;
    int32_t last = 1;

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> answers;
    std::vector<std::thread::id> threads;
};
} // namespace

// Pieces handed one after another run in order on one thread, made once, and each answer comes
// back as a message; the thread ends when abandoned.
TEST(LoopWorkerThreadTest, PiecesInARowRunOnOneThreadAndEachIsAnswered)
{
    ClsMessageLoop loop;
    loop.Start();
    Owner owner;
    owner.last = 5;
    Gate gate;
    ASSERT_TRUE(RunOnLoop(loop,
                          [&]
                          {
                              EXPECT_TRUE(owner.worker.Start(&loop, &owner, kAnswer,
                                                             [&]
                                                             {
                                                                 gate.Wait();
                                                                 return owner.Piece(1);
                                                             }));
                              // One piece at a time.
                              EXPECT_FALSE(owner.worker.Start(&loop, &owner, kAnswer, [] { return 0; }));
                          }));
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return owner.Answers().size() == 5; }));
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t piece = 1; piece <= 5; ++piece)
        expected.push_back({kAnswer, piece});
    EXPECT_EQ(owner.Answers(), expected);
    const std::vector<std::thread::id> threads = owner.Threads();
    ASSERT_EQ(threads.size(), 5u);
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(thread, threads.front());
    bool running = true;
    bool hasThread = false;
    RunOnLoop(loop,
              [&]
              {
                  running = owner.worker.IsRunning();
                  hasThread = owner.worker.HasThread();
              });
    EXPECT_FALSE(running);
    EXPECT_TRUE(hasThread);
    // The thread waits for no piece: abandoning ends it, with nothing to answer.
    bool done = true;
    RunOnLoop(loop, [&] { done = owner.worker.Abandon(); });
    EXPECT_FALSE(done);
    EXPECT_FALSE(owner.worker.HasThread());
    loop.Stop();
}

// A piece abandoned while it runs (it may hold what its owner lent it) runs to its end, once,
// and is not answered; the owner waits for it and gets its result.
TEST(LoopWorkerThreadTest, APieceAbandonedWhileItRunsEndsOnceUnanswered)
{
    ClsMessageLoop loop;
    loop.Start();
    Owner owner;
    Gate gate;
    std::atomic<int> runs{0};
    bool done = false;
    int32_t result = 0;
    ASSERT_TRUE(RunOnLoop(loop,
                          [&]
                          {
                              ASSERT_TRUE(owner.worker.Start(&loop, &owner, kAnswer,
                                                             [&]
                                                             {
                                                                 gate.Wait();
                                                                 ++runs;
                                                                 return 7;
                                                             }));
                              std::thread opener([&] { gate.Open(); });
                              done = owner.worker.Abandon(&result);
                              opener.join();
                          }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(done);
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(owner.worker.IsRunning());
    EXPECT_FALSE(owner.worker.HasThread());
    RunOnLoop(loop, [] {});
    EXPECT_TRUE(owner.Answers().empty());
    // A new piece makes a new thread.
    ASSERT_TRUE(RunOnLoop(loop, [&] { EXPECT_TRUE(owner.worker.Start(&loop, &owner, kAnswer, [] { return 3; })); }));
    ASSERT_TRUE(WaitUntil([&] { return owner.Answers().size() == 1; }));
    EXPECT_EQ(owner.Answers().front(), std::make_pair(kAnswer, 3));
    loop.Stop();
}

// A loop closed for shut-down takes no answer: the piece waits to be abandoned, and the owner's
// destruction does so and ends the thread.
TEST(LoopWorkerThreadTest, AClosedLoopTakesNoAnswerAndTheThreadEndsWhenItsOwnerGoes)
{
    ClsMessageLoop loop;
    loop.Start();
    std::atomic<bool> worked{false};
    {
        Owner owner;
        loop.Close();
        ASSERT_TRUE(owner.worker.Start(&loop, &owner, kAnswer,
                                       [&]
                                       {
                                           worked = true;
                                           return 1;
                                       }));
        ASSERT_TRUE(WaitUntil([&] { return worked.load(); }));
        EXPECT_TRUE(owner.worker.IsRunning());
    }
    loop.Stop();
}
