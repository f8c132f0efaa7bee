/*
 * Drives a ClsApplication through its message loop and checks what the init, stop, free and
 * unknown messages do, and what destruction leaves behind. Most tests start the loop, use Send to
 * deliver a message and read the outcome on the test thread, which relies on Send returning only
 * after OnMessage has run. The subclass and the hook functions run on the loop side and leave
 * their results in atomics and a mutex-guarded string. Hooks are static to ClsApplication, so the
 * fixture installs the poll counter before each test and clears all hooks afterwards.
 */
#include "core/Application.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace
{
std::atomic<int> polls{0};
std::atomic<bool> pollOffThread{false};
std::mutex orderMutex;
std::string freeOrder;

// Records what the loop thread does so the test thread can check it. The destructor stops the loop
// while the derived fields and overrides still exist, which also covers a test that a failed
// ASSERT ends before its own Stop.
class TestApplication : public ClsApplication
{
public:
    ~TestApplication() override { loop_.Stop(); }

    bool OnMessage(int32_t type, int32_t data) override
    {
        bool answer = ClsApplication::OnMessage(type, data);
        lastType = type;
        lastAnswer = answer;
        return answer;
    }
    bool Init() override
    {
        ++inits;
        initOnLoopThread = loop_.IsCurrentThread();
        return ClsApplication::Init();
    }
    bool IsTimerRunning() const { return timer_.IsRunning(); }

    std::atomic<int> inits{0};
    std::atomic<bool> initOnLoopThread{false};
    std::atomic<int32_t> lastType{-1};
    std::atomic<bool> lastAnswer{false};
};

// Borrowed pointer, set before Start by the tests that let the timer run. While it is null,
// CountPoll still counts but skips the thread check.
TestApplication* current = nullptr;

bool CountPoll()
{
    ++polls;
    if (current != nullptr && !current->GetLoop().IsCurrentThread())
        pollOffThread = true;
    return true;
}

// Each letter yields a separate function with the same signature, so a hook that receives no
// argument can still tell which one ran.
template <char Letter> bool Record()
{
    std::lock_guard<std::mutex> lock(orderMutex);
    freeOrder += Letter;
    return true;
}

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        polls = 0;
        pollOffThread = false;
        freeOrder.clear();
        ClsApplication::SetHook(ClsApplicationHook::SocketPoll, CountPoll);
    }
    void TearDown() override
    {
        // Walks every hook value from 0 up to Count, so the Record hooks of one test cannot fire
        // in the next.
        for (int32_t hook = 0; hook < static_cast<int32_t>(ClsApplicationHook::Count); ++hook)
            ClsApplication::SetHook(static_cast<ClsApplicationHook>(hook), nullptr);
        current = nullptr;
    }
};
} // namespace

TEST_F(ApplicationTest, InitRunsOnTheApplicationThreadAndTheTimerPolls)
{
    TestApplication application;
    current = &application;
    EXPECT_EQ(ClsApplication::GetInstance(), &application);
    application.GetLoop().Start();
    ASSERT_TRUE(application.GetLoop().Send(&application, ClsApplication::MessageInit, 0));
    EXPECT_EQ(application.inits.load(), 1);
    EXPECT_TRUE(application.initOnLoopThread.load());
    EXPECT_TRUE(application.IsTimerRunning());
    // A second poll shows that the timer repeats; one alone could come from a single shot.
    ASSERT_TRUE(WaitUntil([] { return polls.load() >= 2; })); // 500 ms apart
    EXPECT_FALSE(pollOffThread.load());

    application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
    application.GetLoop().Stop();
}

TEST_F(ApplicationTest, UnknownMessageAnswersFalseAndChangesNothing)
{
    TestApplication application;
    application.GetLoop().Start();
    application.GetLoop().Send(&application, 7, 0);
    EXPECT_EQ(application.lastType.load(), 7);
    EXPECT_FALSE(application.lastAnswer.load());
    EXPECT_EQ(application.inits.load(), 0);
    EXPECT_FALSE(application.IsTimerRunning());
    // In contrast to 7, these two types are recognised and answer true.
    for (int32_t type : {ClsApplication::MessageStop, ClsApplication::MessageUnnamed})
    {
        application.GetLoop().Send(&application, type, 0);
        EXPECT_TRUE(application.lastAnswer.load());
    }
    application.GetLoop().Stop();
}

TEST_F(ApplicationTest, InitTwiceKeepsOneTimer)
{
    TestApplication application;
    current = &application;
    application.GetLoop().Start();
    application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);
    application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);
    EXPECT_EQ(application.inits.load(), 2);
    EXPECT_TRUE(application.IsTimerRunning());
    // One timer posts at most one pending tick; with the loop idle it never piles up.
    ASSERT_TRUE(WaitUntil([] { return polls.load() >= 1; }));
    EXPECT_LE(application.GetLoop().QueuedCount(), 1);
    application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
    application.GetLoop().Stop();
}

TEST_F(ApplicationTest, FreeRunsItsHooksInOrderAndNoTickFollows)
{
    ClsApplication::SetHook(ClsApplicationHook::FreeRemoteControlManager, Record<'r'>);
    ClsApplication::SetHook(ClsApplicationHook::FreeKeyboardManager, Record<'k'>);
    ClsApplication::SetHook(ClsApplicationHook::FreeSettings, Record<'s'>);
    ClsApplication::SetHook(ClsApplicationHook::FreeDatabase, Record<'d'>);
    TestApplication application;
    current = &application;
    application.GetLoop().Start();
    application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);
    ASSERT_TRUE(WaitUntil([] { return polls.load() >= 1; }));

    application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
    EXPECT_EQ(freeOrder, "rksd");
    EXPECT_FALSE(application.IsTimerRunning());
    // A tick queued just before Free may still arrive; none after it.
    application.GetLoop().Send(&application, 99, 0);
    // Message 99 serves as a barrier: once its Send returns, a tick queued ahead of it has been
    // counted, so this is the final value. A timer still running would raise it by about two
    // during the 1200 ms sleep.
    int afterFree = polls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // more than two periods
    EXPECT_EQ(polls.load(), afterFree);
    application.GetLoop().Stop();
}

TEST_F(ApplicationTest, DestroyingDropsQueuedMessagesAndClearsTheInstance)
{
    {
        // The loop is never started, so neither message is handled, and the inner scope destroys
        // the object before the instance is checked.
        TestApplication application;
        // Posted while the loop is stopped: still queued when the object goes.
        application.GetLoop().Post(&application, ClsApplication::MessageInit, 0, 0);
        application.GetLoop().Post(&application, 7, 0, 0);
    }
    EXPECT_EQ(ClsApplication::GetInstance(), nullptr);
}
