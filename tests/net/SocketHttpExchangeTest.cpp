#include "core/Log.h"
#include "net/SocketHttpExchange.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
class Owner : public ClsSocketHttpExchangeTarget
{
public:
    struct Answer
    {
        bool ok;
        int32_t status;
        std::string body;
        size_t size;
    };
    std::map<uint64_t, std::vector<Answer>> answers;

    size_t AnswerCount() const
    {
        size_t count = 0;
        for (const auto& entry : answers)
            count += entry.second.size();
        return count;
    }

    void OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body, size_t size, bool*) override
    {
        answers[id].push_back(
            Answer{ok, response->status, body != nullptr ? std::string(static_cast<char*>(body), size) : "", size});
    }
};

ClsHttpMessage Get(const std::string& host, const std::string& path)
{
    ClsHttpMessage message;
    message.method = "GET";
    message.host = host.c_str();
    message.path = path.c_str();
    return message;
}

class SocketHttpExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok);
        ASSERT_TRUE(server.StartTls());
    }

    ScopedEnvironment trust{"SSL_CERT_FILE", TestCertificates::Get().authority};
    HttpTestServer server;
    Owner owner;
};
} // namespace

TEST_F(SocketHttpExchangeTest, TenRequestsShareEightKeptAliveConnections)
{
    ClsSocketHttpExchange pool;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 10; ++i)
    {
        uint64_t id = 0;
        EXPECT_TRUE(pool.AddRequest(&owner, Get(server.Host(), "/slow/300"), id));
        ids.push_back(id);
    }
    EXPECT_EQ(ids.front(), 1u);
    EXPECT_EQ(pool.QueuedCount(), 2);
    ASSERT_TRUE(PumpSockets([&] { return owner.AnswerCount() == 10; }, 60000));
    for (uint64_t id : ids)
    {
        ASSERT_EQ(owner.answers[id].size(), 1u) << id;
        EXPECT_TRUE(owner.answers[id][0].ok);
        EXPECT_EQ(owner.answers[id][0].body, "slow");
    }
    EXPECT_EQ(server.ConnectionCount(), 8);
    EXPECT_EQ(server.Requests().size(), 10u);
}

TEST_F(SocketHttpExchangeTest, NotFoundIsAnAnswerAndTheConnectionIsReused)
{
    ClsSocketHttpExchange pool;
    uint64_t first = 0;
    uint64_t second = 0;
    pool.AddRequest(&owner, Get(server.Host(), "/slow/200"), first);
    for (int i = 0; i < 7; ++i)
    {
        uint64_t id = 0;
        pool.AddRequest(&owner, Get(server.Host(), "/slow/1000"), id);
    }
    pool.AddRequest(&owner, Get(server.Host(), "/missing"), second);
    ASSERT_TRUE(PumpSockets([&] { return !owner.answers[second].empty(); }, 30000));
    EXPECT_TRUE(owner.answers[second][0].ok);
    EXPECT_EQ(owner.answers[second][0].status, 404);
    ASSERT_TRUE(PumpSockets([&] { return owner.AnswerCount() == 9; }, 30000));
    EXPECT_EQ(server.ConnectionCount(), 8) << "the 404 went out over the first connection again";
}

TEST_F(SocketHttpExchangeTest, CancelledRequestGetsNoAnswerAndIdsKeepGrowing)
{
    ClsSocketHttpExchange pool;
    uint64_t slow = 0;
    uint64_t queued = 0;
    pool.AddRequest(&owner, Get(server.Host(), "/slow/500"), slow);
    ASSERT_TRUE(PumpSockets([&] { return server.Requests().size() == 1; }));
    pool.Cancel(&owner, slow);
    uint64_t next = 0;
    pool.AddRequest(&owner, Get(server.Host(), "/len/3"), next);
    EXPECT_GT(next, slow);
    ASSERT_TRUE(PumpSockets([&] { return !owner.answers[next].empty(); }));
    for (int i = 0; i < 700; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    EXPECT_TRUE(owner.answers[slow].empty());
    EXPECT_EQ(owner.answers[next].size(), 1u);

    // A queued request that is cancelled never goes out.
    for (int i = 0; i < 8; ++i)
    {
        uint64_t id = 0;
        pool.AddRequest(&owner, Get(server.Host(), "/slow/300"), id);
    }
    pool.AddRequest(&owner, Get(server.Host(), "/len/9"), queued);
    EXPECT_EQ(pool.QueuedCount(), 1);
    pool.Cancel(&owner, queued);
    EXPECT_EQ(pool.QueuedCount(), 0);
    ASSERT_TRUE(PumpSockets([&] { return owner.AnswerCount() == 9; }, 30000));
    EXPECT_TRUE(owner.answers[queued].empty());
}

TEST_F(SocketHttpExchangeTest, EveryFailureIsAnsweredExactlyOnce)
{
    ClsSocketHttpExchange pool;
    std::vector<uint64_t> ids;
    std::vector<ClsHttpMessage> requests = {
        Get("no-such-host.invalid", "/"),
        Get("127.0.0.1:" + std::to_string(FreeLoopbackPort()), "/"),
        Get(server.Host(), "/drop"),
        Get(server.Host(), "/cut"),
        Get(server.Host(), "/closecut"),
        Get(server.Host(), "/badlen"),
    };
    for (const ClsHttpMessage& request : requests)
    {
        uint64_t id = 0;
        pool.AddRequest(&owner, request, id);
        ids.push_back(id);
    }
    ASSERT_TRUE(PumpSockets([&] { return owner.AnswerCount() >= ids.size(); }, 30000));
    for (int i = 0; i < 300; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    for (uint64_t id : ids)
    {
        ASSERT_EQ(owner.answers[id].size(), 1u) << id;
        EXPECT_FALSE(owner.answers[id][0].ok) << id;
        EXPECT_EQ(owner.answers[id][0].status, 0) << id;
    }
    // The pool is still usable afterwards.
    uint64_t good = 0;
    pool.AddRequest(&owner, Get(server.Host(), "/len/4"), good);
    ASSERT_TRUE(PumpSockets([&] { return !owner.answers[good].empty(); }));
    EXPECT_TRUE(owner.answers[good][0].ok);
}

TEST_F(SocketHttpExchangeTest, SignedPathsKeepTheirQueryOutOfTheLog)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "exchange.log").c_str()), false);
    {
        ClsSocketHttpExchange exchange;
        uint64_t id = 0;
        exchange.AddRequest(&owner, Get(server.Host(), "/len/4?AWSAccessKeyId=AKID&Expires=1&Signature=SIGNED%2B"),
                            id);
        PumpSockets([&] { return owner.AnswerCount() == 1; });
        EXPECT_EQ(owner.AnswerCount(), 1u);
    }
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "exchange.log");
    EXPECT_NE(log.find("/len/4"), std::string::npos);
    EXPECT_EQ(log.find("SIGNED"), std::string::npos);
}

TEST_F(SocketHttpExchangeTest, BodiesOfGoodAnswersGoStraightToTheirFile)
{
    struct Case
    {
        const char* path;
        bool ok;
        int32_t status;
        std::string file;   // what the file holds afterwards; "-": no body went to it
        std::string body;   // what the answer carries in memory
        size_t size;
    };
    std::string pattern;
    for (int i = 0; i < 700000; ++i)
        pattern += static_cast<char>(i % 251);
    const Case cases[] = {
        {"/len/700000", true, 200, pattern, "", 700000},              // pieces of a long body
        {"/chunked", true, 200, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", "", 31},
        {"/len/0", true, 200, "", "", 0},                             // an empty file
        {"/missing", true, 404, "-", "Not Found", 9},                 // another status: in memory
        {"/cut", false, 0, "-", "", 0},                               // a failure leaves no file
        {"/chunkcut", false, 0, "-", "", 0},
    };
    TempFolder folder;
    ClsSocketHttpExchange pool;
    for (const Case& c : cases)
    {
        std::string path = folder / (std::string("answers") + c.path + ".bin");
        WriteWholeFile(path, "old content");
        uint64_t id = 0;
        pool.AddRequest(&owner, Get(server.Host(), c.path), id, path.c_str());
        ASSERT_TRUE(PumpSockets([&] { return !owner.answers[id].empty(); })) << c.path;
        const Owner::Answer& answer = owner.answers[id][0];
        EXPECT_EQ(answer.ok, c.ok) << c.path;
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
        EXPECT_EQ(answer.size, c.size) << c.path;
        if (c.file != "-")
        {
            EXPECT_TRUE(ReadWholeFile(path) == c.file) << c.path << ": " << ReadWholeFile(path).size() << " bytes";
        }
        else if (c.ok)
        {
            EXPECT_EQ(ReadWholeFile(path), "old content") << c.path; // untouched
        }
        else
        {
            EXPECT_FALSE(PathExists(path)) << c.path; // the file a failed answer began is gone
        }
    }
}
