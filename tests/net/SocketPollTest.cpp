#include "core/Application.h"
#include "net/SocketHttpExchange.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Tells the application's own poll passes apart: asked for by the sockets, or the timer's.
class CountingApplication : public ClsApplication
{
public:
    ~CountingApplication() override { loop_.Stop(); }
    bool OnMessage(int32_t type, int32_t data) override
    {
        if (type == MessagePoll)
            ++(data == kPollAskedFor ? asked : ticks);
        return ClsApplication::OnMessage(type, data);
    }
    std::atomic<int32_t> asked{0};
    std::atomic<int32_t> ticks{0};
};

// Runs a download on the application's thread, where sockets live.
class Downloader : public ClsMessageTarget, public ClsSocketHttpExchangeTarget
{
public:
    enum : int32_t
    {
        MessageStart = 100,
        MessageEnd = 101
    };
    std::string host;
    std::string path = "/len/4000000";
    std::atomic<bool> done{false};
    bool ok = false;
    size_t size = 0;
    // Whether every byte is the server's (blocks of 1 MiB whose byte j is j % 251).
    bool bytesOk = false;

    bool OnMessage(int32_t type, int32_t) override
    {
        if (type == MessageStart)
        {
            pool_ = new ClsSocketHttpExchange();
            ClsHttpMessage request;
            request.method = "GET";
            request.host = host.c_str();
            request.path = path.c_str();
            uint64_t id = 0;
            pool_->AddRequest(this, request, id);
        }
        else if (type == MessageEnd)
        {
            delete pool_;
            pool_ = nullptr;
        }
        return true;
    }
    void OnReceivedResponse(uint64_t, bool answerOk, ClsHttpResponse*, void* body, size_t bodySize, bool*) override
    {
        ok = answerOk;
        size = bodySize;
        bytesOk = body != nullptr || bodySize == 0;
        const auto* bytes = static_cast<const unsigned char*>(body);
        for (size_t i = 0; bytesOk && i < bodySize; ++i)
            bytesOk = bytes[i] == (i % (1u << 20)) % 251;
        done = true;
    }

private:
    ClsSocketHttpExchange* pool_ = nullptr;
};
} // namespace

TEST(SocketPollTest, WorkUnderWayIsPolledAtOnceAndIdleSocketsWaitForTheTimer)
{
    ASSERT_TRUE(TestCertificates::Get().ok);
    ScopedEnvironment trust("SSL_CERT_FILE", TestCertificates::Get().authority);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    CountingApplication application;
    Downloader downloader;
    downloader.host = server.Host();
    application.GetLoop().Start();
    ASSERT_TRUE(application.GetLoop().Send(&application, ClsApplication::MessageInit, 0));
    ASSERT_TRUE(application.GetLoop().Post(&downloader, Downloader::MessageStart, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return downloader.done.load(); }));
    EXPECT_TRUE(downloader.ok);
    EXPECT_EQ(downloader.size, 4000000u);
    // The connect, the handshake and the transfer each asked for the next pass at once.
    EXPECT_GT(application.asked.load(), 0);

    // Once everything has closed nothing asks any more: only the timer's ticks poll.
    application.GetLoop().Send(&downloader, Downloader::MessageEnd, 0);
    int32_t ticks = application.ticks.load();
    ASSERT_TRUE(WaitUntil([&] { return application.ticks.load() >= ticks + 1; }));
    int32_t asked = application.asked.load();
    ticks = application.ticks.load();
    ASSERT_TRUE(WaitUntil([&] { return application.ticks.load() >= ticks + 2; }));
    EXPECT_EQ(application.asked.load(), asked);

    application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
    application.GetLoop().Stop();
}

// Without the timer's ticks (the application's start never ran), a reply that the server is
// slow to send still arrives: the sockets waiting for it are watched, and their readiness asks
// for the pass that takes it.
TEST(SocketPollTest, AReplyThatComesLateIsTakenWhenItComesNotAtTheNextTick)
{
    ASSERT_TRUE(TestCertificates::Get().ok);
    ScopedEnvironment trust("SSL_CERT_FILE", TestCertificates::Get().authority);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    CountingApplication application;
    Downloader downloader;
    downloader.host = server.Host();
    // Longer than any pass waits for readiness.
    downloader.path = "/slow/300";
    application.GetLoop().Start();
    ASSERT_TRUE(application.GetLoop().Post(&downloader, Downloader::MessageStart, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return downloader.done.load(); }));
    EXPECT_TRUE(downloader.ok);
    EXPECT_EQ(downloader.size, 4u);
    EXPECT_EQ(application.ticks.load(), 0);

    application.GetLoop().Send(&downloader, Downloader::MessageEnd, 0);
    application.GetLoop().Stop();
}

// A body far larger than a pass reads at once (the loop gets its turn between the reads while
// bytes still wait, some of them already taken in by TLS) arrives whole and in order, without
// the timer's ticks: the read left for later goes on at the next pass by itself.
TEST(SocketPollTest, ABodyReadOverManyPassesArrivesWholeWithoutTheTimer)
{
    ASSERT_TRUE(TestCertificates::Get().ok);
    ScopedEnvironment trust("SSL_CERT_FILE", TestCertificates::Get().authority);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    CountingApplication application;
    Downloader downloader;
    downloader.host = server.Host();
    downloader.path = "/len/48000000";
    application.GetLoop().Start();
    ASSERT_TRUE(application.GetLoop().Post(&downloader, Downloader::MessageStart, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return downloader.done.load(); }, 180000));
    EXPECT_TRUE(downloader.ok);
    EXPECT_EQ(downloader.size, 48000000u);
    EXPECT_TRUE(downloader.bytesOk);
    EXPECT_EQ(application.ticks.load(), 0);

    application.GetLoop().Send(&downloader, Downloader::MessageEnd, 0);
    application.GetLoop().Stop();
}

namespace
{
// Holds the application's loop for as long as it is told, as a long piece of work would.
class Busy : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t, int32_t ms) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
};
} // namespace

// A reply that comes while the loop is busy for longer than the watcher may wait to hand it the
// wake-up is still taken once the loop is free, without the timer's ticks: the wake-up is not
// dropped because the loop could not take it at once.
TEST(SocketPollTest, AReplyThatComesWhileTheLoopIsBusyIsTakenOnceItIsFree)
{
    ASSERT_TRUE(TestCertificates::Get().ok);
    ScopedEnvironment trust("SSL_CERT_FILE", TestCertificates::Get().authority);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    CountingApplication application;
    Downloader downloader;
    downloader.host = server.Host();
    downloader.path = "/slow/300";
    Busy busy;
    application.GetLoop().Start();
    ASSERT_TRUE(application.GetLoop().Post(&downloader, Downloader::MessageStart, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }));
    // From before the reply comes until well after it.
    ASSERT_TRUE(application.GetLoop().Post(&busy, 0, 1500, 0));
    ASSERT_TRUE(WaitUntil([&] { return downloader.done.load(); }));
    EXPECT_TRUE(downloader.ok);
    EXPECT_EQ(downloader.size, 4u);
    EXPECT_EQ(application.ticks.load(), 0);

    application.GetLoop().Send(&downloader, Downloader::MessageEnd, 0);
    application.GetLoop().Stop();
}
