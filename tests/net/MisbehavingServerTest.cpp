// Servers that misbehave as real ones do: answers cut short or mis-framed, interim answers,
// bodies framed by the connection's end, lengths they never send. Whatever the server does,
// every request gets exactly one answer, a request made from inside a failure's answer goes
// out (over a sound connection), no answer carries a byte the server did not send, and what
// the client allocates follows what arrived rather than what was announced.

#include "core/DeploymentSettings.h"
#include "net/FileDownloader.h"
#include "net/SocketHttpExchange.h"
#include "support/MemoryUse.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
struct Case
{
    const char* path;
    bool ok;
    // The body of a good answer; of a failed one, what the server sent of it (an answer may
    // carry at most these bytes).
    std::string body;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"/cut", false, std::string(100, 'x')},          // dropped mid-body
        {"/chunkcut", false, std::string(50, 'c')},      // chunked, cut inside a chunk
        {"/chunknocrlf", false, "abcde"},                 // a chunk without its line end
        {"/shortclose", false, std::string(50, 's')},    // short of its Content-Length, then closed
        {"/duplen", false, "abcdefHTTP/"},               // two Content-Lengths that disagree
        {"/continue", true, "present"},                  // 100 Continue before the answer
        {"/http10", true, "until the connection ends"},  // HTTP/1.0, body to the connection's end
        {"/huge", false, "abc"},                         // 1 GiB announced, 3 bytes sent
    };
    return cases;
}

std::string Pattern(size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(i % 251);
    return bytes;
}

// Bodies are compared whole, and only their sizes are printed when they differ.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " others were expected";
}

bool IsPrefix(const std::string& part, const std::string& whole)
{
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Allocations beyond what the test started with, at their highest, sampled at every poll.
class PeakMemory
{
public:
    void Sample()
    {
        size_t now = AllocatedBytes();
        if (now > base_ && now - base_ > peak_)
            peak_ = now - base_;
    }
    size_t Peak() const { return peak_; }

private:
    size_t base_ = AllocatedBytes();
    size_t peak_ = 0;
};

// Nothing received here is larger than a few kilobytes; buffers of a few hundred kilobytes are
// the connections' own working room.
constexpr size_t kMemoryLimit = 4u << 20;

struct PoolAnswer
{
    bool ok;
    int32_t status;
    std::string body;
};

// Asks for a follow-up from inside the answer to the first request, as a download queue does.
class PoolOwner : public ClsSocketHttpExchangeTarget
{
public:
    ClsSocketHttpExchange* pool = nullptr;
    std::string host;
    uint64_t first = 0;
    uint64_t followUp = 0;
    std::map<uint64_t, std::vector<PoolAnswer>> answers;

    size_t Count() const
    {
        size_t count = 0;
        for (const auto& entry : answers)
            count += entry.second.size();
        return count;
    }

    void OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body, size_t size, bool*) override
    {
        answers[id].push_back(
            PoolAnswer{ok, response->status, body != nullptr ? std::string(static_cast<char*>(body), size) : ""});
        if (id == first)
        {
            ClsHttpMessage next;
            next.method = "GET";
            next.host = host.c_str();
            next.path = "/len/300";
            pool->AddRequest(this, next, followUp);
        }
    }
};

ClsHttpMessage Get(const std::string& host, const char* path)
{
    ClsHttpMessage message;
    message.method = "GET";
    message.host = host.c_str();
    message.path = path;
    return message;
}

// Polls a little longer, so that an answer given twice would show.
void PollAWhile()
{
    for (int i = 0; i < 200; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
}
} // namespace

TEST(MisbehavingServerTest, ThePoolAnswersEveryRequestOnceAndNeverReusesABrokenConnection)
{
    ASSERT_TRUE(TestCertificates::Get().ok);
    ScopedEnvironment trust("SSL_CERT_FILE", TestCertificates::Get().authority);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    for (const Case& c : Cases())
    {
        PeakMemory memory;
        ClsSocketHttpExchange pool;
        PoolOwner owner;
        owner.pool = &pool;
        owner.host = server.Host();
        pool.AddRequest(&owner, Get(server.Host(), c.path), owner.first);
        ASSERT_TRUE(PumpSockets([&] {
            memory.Sample();
            return owner.followUp != 0 && !owner.answers[owner.followUp].empty();
        }, 30000)) << c.path;
        // A request after all that: its own answer, over whatever connection is left.
        uint64_t last = 0;
        pool.AddRequest(&owner, Get(server.Host(), "/len/1000"), last);
        ASSERT_TRUE(PumpSockets([&] {
            memory.Sample();
            return !owner.answers[last].empty();
        })) << c.path;
        PollAWhile();

        ASSERT_EQ(owner.answers[owner.first].size(), 1u) << c.path;
        const PoolAnswer& answer = owner.answers[owner.first][0];
        EXPECT_EQ(answer.ok, c.ok) << c.path;
        if (c.ok)
        {
            EXPECT_EQ(answer.status, 200) << c.path;
            EXPECT_TRUE(SameBytes(answer.body, c.body)) << c.path;
        }
        else
        {
            EXPECT_EQ(answer.status, 0) << c.path;
            EXPECT_TRUE(answer.body.empty()) << c.path;
        }
        ASSERT_EQ(owner.answers[owner.followUp].size(), 1u) << c.path;
        EXPECT_TRUE(owner.answers[owner.followUp][0].ok) << c.path;
        EXPECT_EQ(owner.answers[owner.followUp][0].status, 200) << c.path;
        EXPECT_TRUE(SameBytes(owner.answers[owner.followUp][0].body, Pattern(300))) << c.path;
        ASSERT_EQ(owner.answers[last].size(), 1u) << c.path;
        EXPECT_TRUE(owner.answers[last][0].ok) << c.path;
        EXPECT_TRUE(SameBytes(owner.answers[last][0].body, Pattern(1000))) << c.path;
        EXPECT_EQ(owner.Count(), 3u) << c.path;
        EXPECT_LT(memory.Peak(), kMemoryLimit) << c.path;
    }
}

namespace
{
class DownloadReceiver : public ClsFileDownloaderTarget
{
public:
    ClsFileDownloader* downloader = nullptr;
    std::vector<std::pair<bool, std::string>> results;

    void OnDownloaded(bool ok, const ClsString& result) override
    {
        results.emplace_back(ok, std::string(result.CStr(), result.Length()));
        if (results.size() == 1)
            downloader->AddRequest(this, "/len/300", "");
    }
};
} // namespace

TEST(MisbehavingServerTest, TheDownloaderAnswersEveryFileOnceAndNeverReusesABrokenConnection)
{
    HttpTestServer server;
    ASSERT_TRUE(server.Start());
    ClsDeploymentSettings::Get().Set("PreviewContentHost", server.Host().c_str());
    TempFolder folder;
    for (const Case& c : Cases())
    {
        // In memory: the content handed over is what arrived, and only that.
        {
            PeakMemory memory;
            ClsFileDownloader downloader;
            DownloadReceiver receiver;
            receiver.downloader = &downloader;
            downloader.AddRequest(&receiver, c.path, "");
            ASSERT_TRUE(PumpSockets([&] {
                memory.Sample();
                return receiver.results.size() == 2;
            }, 30000)) << c.path;
            downloader.AddRequest(&receiver, "/len/1000", "");
            ASSERT_TRUE(PumpSockets([&] {
                memory.Sample();
                return receiver.results.size() == 3;
            })) << c.path;
            PollAWhile();

            ASSERT_EQ(receiver.results.size(), 3u) << c.path;
            EXPECT_EQ(receiver.results[0].first, c.ok) << c.path;
            if (c.ok)
                EXPECT_TRUE(SameBytes(receiver.results[0].second, c.body)) << c.path;
            else
                EXPECT_TRUE(IsPrefix(receiver.results[0].second, c.body)) << c.path;
            EXPECT_TRUE(receiver.results[1].first) << c.path;
            EXPECT_TRUE(SameBytes(receiver.results[1].second, Pattern(300))) << c.path;
            EXPECT_TRUE(receiver.results[2].first) << c.path;
            EXPECT_TRUE(SameBytes(receiver.results[2].second, Pattern(1000))) << c.path;
            EXPECT_LT(memory.Peak(), kMemoryLimit) << c.path;
        }
        // To a file: a failed download leaves nothing behind.
        {
            ClsFileDownloader downloader;
            DownloadReceiver receiver;
            receiver.downloader = &downloader;
            std::string path = folder / (std::string("file") + (c.path + 1));
            downloader.AddRequest(&receiver, c.path, path.c_str());
            ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 2; }, 30000)) << c.path;
            PollAWhile();
            ASSERT_EQ(receiver.results.size(), 2u) << c.path;
            EXPECT_EQ(receiver.results[0], std::make_pair(c.ok, path)) << c.path;
            if (c.ok)
                EXPECT_TRUE(SameBytes(ReadWholeFile(path), c.body)) << c.path;
            else
                EXPECT_FALSE(PathExists(path)) << c.path;
            EXPECT_TRUE(receiver.results[1].first) << c.path;
        }
    }
    ClsDeploymentSettings::Get().Set("PreviewContentHost", "");
}
