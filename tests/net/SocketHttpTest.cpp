#include "core/Globals.h"
#include "core/Log.h"
#include "net/SocketHttp.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Answer
{
    bool sent; // false: a response; true: a failed send
    bool ok;
    int32_t status;
    std::string body;
};

class Recorder : public ClsSocketHttpTarget
{
public:
    std::vector<int32_t> connects;
    std::vector<int32_t> closes;
    std::vector<Answer> answers;

    void OnConnect(int32_t, int32_t result) override { connects.push_back(result); }
    void OnSentRequest(int32_t, bool ok, ClsHttpMessage*, void*, size_t, bool*) override
    {
        if (!ok)
            answers.push_back(Answer{true, false, 0, ""});
    }
    void OnReceivedResponse(int32_t, bool ok, ClsHttpResponse* response, void* body, size_t size, bool*) override
    {
        answers.push_back(Answer{false, ok, response->status, std::string(static_cast<char*>(body), body ? size : 0)});
    }
    void OnClose(int32_t, int32_t result) override { closes.push_back(result); }
};

ClsHttpMessage Get(const std::string& path)
{
    ClsHttpMessage message;
    message.method = "GET";
    message.path = path.c_str();
    return message;
}

// Sets the process's proxy for a test and clears it afterwards.
class ScopedProxy
{
public:
    ScopedProxy(const char* host, int32_t port)
    {
        ProxyHost = host;
        ProxyPort = port;
    }
    ~ScopedProxy()
    {
        ProxyHost = "";
        ProxyPort = 0;
    }
};

// Sets the hosts reached without the proxy for a test and clears them afterwards.
class ScopedBypass
{
public:
    explicit ScopedBypass(const char* list) { ProxyBypass = list; }
    ~ScopedBypass() { ProxyBypass = ""; }
};

class SocketHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok);
        ASSERT_TRUE(server.StartTls());
        connection.SetTarget(&recorder, 3);
    }

    // Opens and connects; true once connected.
    bool ConnectTo(const std::string& host, bool secure = true, bool keepAlive = true)
    {
        if (!connection.Open(secure, true))
            return false;
        connection.Connect(host.c_str(), keepAlive);
        return PumpSockets([&] { return !recorder.connects.empty(); }) && recorder.connects.back() == 0;
    }

    // Sends a request and waits for its one answer.
    bool Exchange(const ClsHttpMessage& message, void* body = nullptr, size_t size = 0)
    {
        size_t before = recorder.answers.size();
        connection.SendRequest(message, body, size);
        return PumpSockets([&] { return recorder.answers.size() > before; });
    }

    ScopedEnvironment trust{"SSL_CERT_FILE", TestCertificates::Get().authority};
    HttpTestServer server;
    Recorder recorder;
    ClsSocketHttp connection;
};
} // namespace

TEST_F(SocketHttpTest, RequestBytesOnTheWire)
{
    ASSERT_TRUE(ConnectTo(server.Host()));
    ClsHttpMessage message = Get("/echo");
    message.AddHeader("X-Test", "1");
    message.AddQueryParameter("q", "a b");
    ASSERT_TRUE(Exchange(message));
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_TRUE(recorder.answers[0].ok);
    EXPECT_EQ(recorder.answers[0].body, "GET /echo?q=a%20b HTTP/1.1\r\nX-Test: 1\r\nHost: " + server.Host() +
                                            "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");

    ClsHttpMessage post = Get("/echo");
    post.method = "POST";
    post.AddHeader("Content-Type", "application/json");
    char* body = static_cast<char*>(std::malloc(7));
    std::memcpy(body, "{\"a\":1}", 7);
    ASSERT_TRUE(Exchange(post, body, 7));
    EXPECT_EQ(recorder.answers[1].body, "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nHost: " +
                                            server.Host() +
                                            "\r\nContent-Length: 7\r\nConnection: keep-alive\r\n\r\n{\"a\":1}");
    EXPECT_EQ(server.ConnectionCount(), 1) << "both requests go over the kept-alive connection";
}

TEST_F(SocketHttpTest, ConnectionWithoutKeepAliveAsksToClose)
{
    ASSERT_TRUE(ConnectTo(server.Host(), true, false));
    ASSERT_TRUE(Exchange(Get("/echo")));
    EXPECT_EQ(recorder.answers[0].body, "GET /echo HTTP/1.1\r\nHost: " + server.Host() + "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(PumpSockets([&] { return !recorder.closes.empty(); }));
}

TEST_F(SocketHttpTest, BodyFramings)
{
    struct Case
    {
        const char* path;
        bool ok;
        int32_t status;
        std::string body;
    };
    std::string lengthBody;
    for (int i = 0; i < 70000; ++i)
        lengthBody += static_cast<char>(i % 251);
    const Case cases[] = {
        {"/len/70000", true, 200, lengthBody},
        {"/len/0", true, 200, ""},
        {"/chunked", true, 200, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
        {"/noframe", true, 200, "no frame"}, // no framing at all: the body runs to the close
        {"/missing", true, 404, "Not Found"},
        {"/close", true, 200, "until the end"},
    };
    for (const Case& c : cases)
    {
        Recorder fresh;
        connection.SetTarget(&fresh, 3);
        if (!connection.IsConnected())
        {
            connection.Open(true, true);
            connection.Connect(server.Host().c_str(), true);
            ASSERT_TRUE(PumpSockets([&] { return !fresh.connects.empty(); })) << c.path;
        }
        connection.SendRequest(Get(c.path), nullptr, 0);
        ASSERT_TRUE(PumpSockets([&] { return !fresh.answers.empty(); })) << c.path;
        for (int i = 0; i < 20; ++i)
            ClsSocket::Poll();
        ASSERT_EQ(fresh.answers.size(), 1u) << c.path;
        EXPECT_EQ(fresh.answers[0].ok, c.ok) << c.path;
        EXPECT_EQ(fresh.answers[0].status, c.status) << c.path;
        EXPECT_EQ(fresh.answers[0].body, c.body) << c.path;
        connection.SetTarget(&recorder, 3);
    }
}

TEST_F(SocketHttpTest, BrokenAnswersFailExactlyOnce)
{
    // Each of these ends in one failed answer, however the connection ends afterwards.
    const char* paths[] = {"/badlen", "/drop", "/cut", "/closecut"};
    for (const char* path : paths)
    {
        Recorder fresh;
        connection.SetTarget(&fresh, 3);
        connection.Close(1000);
        PumpSockets([&] { return !connection.IsOpen(); });
        connection.Open(true, true);
        connection.Connect(server.Host().c_str(), true);
        ASSERT_TRUE(PumpSockets([&] { return !fresh.connects.empty(); })) << path;
        ASSERT_EQ(fresh.connects[0], 0);
        connection.SendRequest(Get(path), nullptr, 0);
        ASSERT_TRUE(PumpSockets([&] { return !fresh.answers.empty(); })) << path;
        connection.Close(1000);
        PumpSockets([&] { return !connection.IsOpen(); });
        for (int i = 0; i < 20; ++i)
            ClsSocket::Poll();
        ASSERT_EQ(fresh.answers.size(), 1u) << path;
        EXPECT_FALSE(fresh.answers[0].ok) << path;
        connection.SetTarget(&recorder, 3);
    }
}

TEST_F(SocketHttpTest, PlainProxyGetsTheAbsoluteForm)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    HttpTestServer plain;
    ASSERT_TRUE(plain.Start());
    ScopedProxy through("127.0.0.1", proxy.Port());
    ASSERT_TRUE(ConnectTo(plain.Host(), false));
    ASSERT_TRUE(Exchange(Get("/echo")));
    ASSERT_TRUE(recorder.answers[0].ok);
    std::vector<std::string> requests = plain.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // tinyproxy passes the request on in origin form; what it received carried the absolute form,
    // which it could only have resolved to this server from the request line's host.
    EXPECT_EQ(requests[0], "GET /echo");
    EXPECT_NE(recorder.answers[0].body.find("Host: " + plain.Host()), std::string::npos);
}

TEST_F(SocketHttpTest, SecureDestinationThroughAProxyTunnel)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    ScopedProxy through("127.0.0.1", proxy.Port());
    ASSERT_TRUE(ConnectTo(server.Host()));
    EXPECT_EQ(recorder.connects, std::vector<int32_t>{0}) << "one OnConnect, after TLS inside the tunnel";
    ASSERT_TRUE(PumpSockets([&] { return !server.ServerNames().empty(); }));
    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    ASSERT_TRUE(Exchange(Get("/len/10")));
    EXPECT_TRUE(recorder.answers[0].ok);
    EXPECT_EQ(recorder.answers[0].body.size(), 10u);
}

TEST_F(SocketHttpTest, TunnelRefusedByTheProxy)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start("user", "secret"));
    ScopedProxy through("127.0.0.1", proxy.Port());
    ASSERT_TRUE(connection.Open(true, true));
    connection.Connect(server.Host().c_str(), true);
    ASSERT_TRUE(PumpSockets([&] { return !recorder.connects.empty(); }));
    EXPECT_EQ(recorder.connects, std::vector<int32_t>{-1});
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// A host that no_proxy names is reached directly, with TLS from the start of the connection or
// plain with the request in origin form; the proxy, which would refuse, sees nothing of it.
TEST_F(SocketHttpTest, AHostTheProxyIsBypassedForIsReachedDirectly)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start("user", "secret"));
    ScopedProxy through("127.0.0.1", proxy.Port());
    ScopedBypass bypass("example.org, LOCALHOST:8080");
    ASSERT_TRUE(ConnectTo(server.Host()));
    EXPECT_EQ(recorder.connects, std::vector<int32_t>{0});
    ASSERT_TRUE(PumpSockets([&] { return !server.ServerNames().empty(); }));
    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    ASSERT_TRUE(Exchange(Get("/len/10")));
    EXPECT_TRUE(recorder.answers[0].ok);
    EXPECT_EQ(recorder.answers[0].body.size(), 10u);

    HttpTestServer plain;
    ASSERT_TRUE(plain.Start());
    ClsSocketHttp direct;
    Recorder directRecorder;
    direct.SetTarget(&directRecorder, 4);
    ASSERT_TRUE(direct.Open(false, true));
    direct.Connect(plain.Host().c_str(), true);
    ASSERT_TRUE(PumpSockets([&] { return !directRecorder.connects.empty(); }));
    ASSERT_EQ(directRecorder.connects, std::vector<int32_t>{0});
    direct.SendRequest(Get("/echo"), nullptr, 0);
    ASSERT_TRUE(PumpSockets([&] { return !directRecorder.answers.empty(); }));
    EXPECT_EQ(directRecorder.answers[0].body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << directRecorder.answers[0].body;
    direct.Close(1000);
}

TEST_F(SocketHttpTest, LineBreakInAPathRefusesTheRequest)
{
    ASSERT_TRUE(ConnectTo(server.Host()));
    EXPECT_FALSE(connection.SendRequest(Get("/echo HTTP/1.1\r\nX-Injected: 1\r\n"), nullptr, 0));
    ASSERT_TRUE(Exchange(Get("/echo")));
    EXPECT_EQ(recorder.answers.size(), 1u);
    EXPECT_EQ(recorder.answers[0].body.find("X-Injected"), std::string::npos);
}

TEST_F(SocketHttpTest, PlainProxyRequestLineOnTheWire)
{
    // The test server stands in for the proxy and echoes what it was sent.
    HttpTestServer proxy;
    ASSERT_TRUE(proxy.Start());
    ScopedProxy through("127.0.0.1", proxy.Port());
    ASSERT_TRUE(ConnectTo("example.invalid", false));
    ASSERT_TRUE(Exchange(Get("/echo")));
    EXPECT_EQ(recorder.answers[0].body, "GET http://example.invalid/echo HTTP/1.1\r\nHost: example.invalid\r\n"
                                        "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(SocketHttpTest, AnswerFromAServerThatClosedAlreadyKeepsItsStatusAndHeaders)
{
    // The whole answer and the server's end are waiting before the client reads anything, so
    // the client's own close completes while the answer is being handed over.
    HttpTestServer plain;
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(ConnectTo(plain.Host(), false));
    connection.SendRequest(Get("/lenclose"), nullptr, 0);
    ASSERT_TRUE(WaitUntil([&] { return !plain.Closed().empty(); }));
    ASSERT_TRUE(PumpSockets([&] { return !recorder.answers.empty(); }));
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_TRUE(recorder.answers[0].ok);
    EXPECT_EQ(recorder.answers[0].status, 200);
    EXPECT_EQ(recorder.answers[0].body, "closing");
    ASSERT_TRUE(PumpSockets([&] { return !recorder.closes.empty(); }));
    EXPECT_EQ(recorder.answers.size(), 1u);
}

TEST_F(SocketHttpTest, BlockingConnectionHandsOutTheWholeAnswer)
{
    HttpTestServer plain;
    ASSERT_TRUE(plain.Start());
    const char* paths[] = {"/len/10", "/close"};
    const char* bodies[] = {"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", "until the end"};
    const size_t sizes[] = {10, 13};
    for (int i = 0; i < 2; ++i)
    {
        ClsSocketHttp blocking;
        ASSERT_TRUE(blocking.Open(false, false)) << paths[i];
        ASSERT_TRUE(blocking.Connect(plain.Host().c_str(), true)) << paths[i];
        ASSERT_TRUE(blocking.SendRequest(Get(paths[i]), nullptr, 0)) << paths[i];
        ClsHttpResponse response;
        void* body = nullptr;
        size_t size = 0;
        EXPECT_TRUE(blocking.ReceiveResponse(&response, &body, &size)) << paths[i];
        EXPECT_EQ(response.status, 200) << paths[i];
        ASSERT_EQ(size, sizes[i]) << paths[i];
        EXPECT_EQ(std::string(static_cast<char*>(body), size), std::string(bodies[i], sizes[i])) << paths[i];
        std::free(body);
    }

    // An answer cut short is a failure, not the success of the answer before it.
    ClsSocketHttp blocking;
    ASSERT_TRUE(blocking.Open(false, false));
    ASSERT_TRUE(blocking.Connect(plain.Host().c_str(), true));
    ClsHttpResponse response;
    void* body = nullptr;
    size_t size = 0;
    ASSERT_TRUE(blocking.SendRequest(Get("/len/10"), nullptr, 0));
    EXPECT_TRUE(blocking.ReceiveResponse(&response, &body, &size));
    std::free(body);
    body = nullptr;
    ASSERT_TRUE(blocking.SendRequest(Get("/cut"), nullptr, 0));
    EXPECT_FALSE(blocking.ReceiveResponse(&response, &body, &size));
    std::free(body);
}

TEST_F(SocketHttpTest, TheLogHoldsNoCookiePasswordOrCredential)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "http.log").c_str()), false);
    ASSERT_TRUE(ConnectTo(server.Host()));
    ClsHttpMessage message = Get("/cookie");
    message.SetCookie("SESSIONID", "session-value-9X");
    message.AddHeader("cookie", "lower-case-cookie-4R");
    message.AddHeader("password", "password-value-2W");
    message.AddHeader("Authorization", "Basic credential-value-5T");
    message.AddHeader("PROXY-AUTHORIZATION", "Basic proxy-credential-8Z");
    ASSERT_TRUE(Exchange(message));
    CloseLogFile();
    ASSERT_EQ(recorder.answers.size(), 1u);
    // Everything did go over the wire.
    EXPECT_NE(recorder.answers[0].body.find("session-value-9X"), std::string::npos);
    EXPECT_NE(recorder.answers[0].body.find("credential-value-5T"), std::string::npos);
    std::string log = ReadWholeFile(folder / "http.log");
    EXPECT_NE(log.find("/cookie"), std::string::npos);
    for (const char* secret : {"session-value-9X", "lower-case-cookie-4R", "password-value-2W", "credential-value-5T",
                               "proxy-credential-8Z", "from-the-server-7Q", "answer-token-3K"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_NE(log.find("Set-Cookie: <removed>"), std::string::npos);
}
