/*
 * Checks how signals and calls become quit requests, and how the headless main loop acts on them.
 * Requests are kept for the whole process until TakeQuitRequest takes them, so each test first
 * empties what an earlier one left. An ordinary request is put to the application on its own loop
 * thread, while a forced one ends the main loop without asking.
 */
#include "platform/Signals.h"
#include "core/Application.h"
#include "platform/MainLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

TEST(SignalsTest, QuitSignalsBecomeOneRequest)
{
    ClsList<int32_t> failed;
    ASSERT_TRUE(InstallQuitHandlers(failed));
    EXPECT_TRUE(failed.IsEmpty());
    while (TakeQuitRequest(0))
    {
    }
    EXPECT_FALSE(TakeQuitRequest(0));
    raise(SIGTERM); // handled: the test goes on
    raise(SIGINT);
    EXPECT_TRUE(TakeQuitRequest(5000));
    EXPECT_FALSE(TakeQuitRequest(0)); // two signals, one request
    raise(SIGPIPE);                   // ignored
    RequestQuit();
    EXPECT_TRUE(TakeQuitRequest(0));
}

namespace
{
class RefusingApplication : public ClsApplication
{
public:
    // Stops the loop while this class's members still exist, since CanClose writes to them from
    // the loop thread.
    ~RefusingApplication() override { loop_.Stop(); }
    bool CanClose() override
    {
        ++asked;
        onLoopThread = loop_.IsCurrentThread();
        // Refuses the first request and agrees from the second on.
        return asked > 1;
    }
    std::atomic<int> asked{0};
    std::atomic<bool> onLoopThread{false};
};
} // namespace

TEST(SignalsTest, TheHeadlessLoopEndsWhenTheApplicationAgrees)
{
    while (TakeQuitRequest(0))
    {
    }
    RefusingApplication application;
    // CanClose is asked on this loop's thread, so it has to run before the main loop gets a
    // request.
    application.GetLoop().Start();
    std::atomic<bool> ended{false};
    std::thread main(
        [&]
        {
            ClsHeadlessMainLoop loop;
            loop.Run(application);
            ended = true;
        });
    RequestQuit();
    ASSERT_TRUE(WaitUntil([&] { return application.asked.load() == 1; }));
    // Gives a loop that wrongly took the refusal as consent time to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended.load()); // the first request was refused
    RequestQuit();
    // Returns only once the second request has been agreed to.
    main.join();
    EXPECT_EQ(application.asked.load(), 2);
    EXPECT_TRUE(application.onLoopThread.load());
    application.GetLoop().Stop();
}

// The operator's own Quit is not put to the application: the loop ends at once, and every later
// request is such a quit too.
TEST(SignalsTest, AQuitTheOperatorChoseIsNotPutToTheApplication)
{
    while (TakeQuitRequest(0))
    {
    }
    RefusingApplication application;
    application.GetLoop().Start();
    // The forced mark stays set afterwards, so a test that needs the application to be asked must
    // run before this one in the same process.
    EXPECT_FALSE(IsQuitForced());
    std::thread main(
        [&]
        {
            ClsHeadlessMainLoop loop;
            loop.Run(application);
        });
    RequestQuitNow();
    main.join();
    EXPECT_EQ(application.asked.load(), 0);
    EXPECT_TRUE(IsQuitForced());
    application.GetLoop().Stop();
}
