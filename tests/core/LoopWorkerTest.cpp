#include "core/LoopWorker.h"
#include "support/OnLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
constexpr int32_t kAnswer = 9;

// The owner of the work: records the answers that reach it on the loop.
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
            finished = true;
        }
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> Answers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers;
    }

    ClsLoopWorker worker;
    bool finished = false; // on the loop

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> answers;
};
} // namespace

TEST(LoopWorkerTest, TheResultComesBackAsAMessageAndTheOwnerFinishesTheWorkThere)
{
    ClsMessageLoop loop;
    loop.Start();
    Owner owner;
    Gate gate;
    ASSERT_TRUE(owner.worker.Start(&loop, &owner, kAnswer,
                                   [&]
                                   {
                                       gate.Wait();
                                       return 42;
                                   }));
    EXPECT_TRUE(owner.worker.IsRunning());
    // One piece of work at a time.
    EXPECT_FALSE(owner.worker.Start(&loop, &owner, kAnswer, [] { return 0; }));
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !owner.Answers().empty(); }));
    bool finished = false;
    RunOnLoop(loop, [&] { finished = owner.finished; });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(owner.worker.IsRunning());
    EXPECT_EQ(owner.Answers(), (std::vector<std::pair<int32_t, int32_t>>{{kAnswer, 42}}));
    // Nothing runs: nothing to abandon.
    EXPECT_FALSE(owner.worker.Abandon());
    loop.Stop();
}

// The owner's shut-down waits for the work inside a handler of the loop, which holds the loop's
// mutex: the finished work cannot post its answer, gives up, and the owner takes the result.
TEST(LoopWorkerTest, AbandonedInsideAHandlerWhileTheWorkEndsBothGoOnAndTheOwnerGetsTheResult)
{
    ClsMessageLoop loop;
    loop.Start();
    Owner owner;
    Gate gate;
    std::atomic<bool> worked{false};
    ASSERT_TRUE(owner.worker.Start(&loop, &owner, kAnswer,
                                   [&]
                                   {
                                       gate.Wait();
                                       worked = true;
                                       return 5;
                                   }));
    bool done = false;
    int32_t result = 0;
    ASSERT_TRUE(RunOnLoop(loop,
                          [&]
                          {
                              gate.Open();
                              // The work ends and posts while this handler holds the loop.
                              WaitUntil([&] { return worked.load(); });
                              done = owner.worker.Abandon(&result);
                          }));
    EXPECT_TRUE(done);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(owner.worker.IsRunning());
    // Nothing was posted behind the handler's back.
    RunOnLoop(loop, [] {});
    EXPECT_TRUE(owner.Answers().empty());
    loop.Stop();
}

// A loop closed for shut-down takes no answer: the work waits to be abandoned, and the owner's
// destruction does so.
TEST(LoopWorkerTest, AClosedLoopTakesNoAnswerAndTheWorkerEndsWhenItsOwnerGoes)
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
