/*
 * Tests ClsSocketData through Probe, a subclass that records each callback, against local peers:
 * HttpTestServer for TLS and RawPeer for exact bytes over plain TCP. On an asynchronous socket a
 * test starts one operation, pumps the socket layer until the callback is recorded, and then
 * checks its value and often that it came once. Tests that need their own hosts file or name
 * server run themselves again inside a ResolverSandbox. One test puts the sockets on an
 * application's loop thread, and another replaces the clock to hit a deadline exactly.
 */
#include "core/Application.h"
#include "net/NameLookup.h"
#include "net/SocketData.h"
#include "platform/SocketLayer.h"
#include "platform/TickCount.h"
#include "support/OnLoop.h"
#include "support/ResolverSandbox.h"
#include "support/SocketPump.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A socket that records every event it is told.
class Probe : public ClsSocketData
{
public:
    struct Received
    {
        bool ok;
        std::string data;
    };

    // The socket is closed here and not left to the base class, because OnClose must still find
    // this class's override and its vectors. Once this destructor has finished, a virtual call
    // would reach the base version.
    ~Probe() override
    {
        Close(1000);
        Close(0);
    }

    std::vector<int32_t> connects;
    std::vector<int32_t> secures;
    std::vector<int32_t> closes;
    std::vector<std::pair<bool, size_t>> sent;
    std::vector<Received> received;
    // Whether the buffer handed to the next OnReceivedData is ours to free.
    bool ownsReceived = true;

    size_t Answers() const { return connects.size(); }

protected:
    void OnConnect(int32_t result) override { connects.push_back(result); }
    void OnSecure(int32_t result) override { secures.push_back(result); }
    // The base class handles the close first, so a test that sees an entry in closes can rely on
    // that work being done, for instance when it checks IsOpen.
    void OnClose(int32_t result) override
    {
        ClsSocketData::OnClose(result);
        closes.push_back(result);
    }
    void OnSentData(bool ok, size_t size, void*) override { sent.emplace_back(ok, size); }
    void OnReceivedData(bool ok, size_t size, void* data) override
    {
        received.push_back(Received{ok, data != nullptr ? std::string(static_cast<char*>(data), size) : ""});
        // The receives that grow (until a delimiter or until close) hand over a heap buffer that
        // has to be freed here. ReceiveData fills the caller's own array, and freeing that would
        // corrupt the heap, so tests clear the flag before they call it.
        if (ownsReceived)
            std::free(data);
    }
};

// A one-connection TCP peer on 127.0.0.1 that sends fixed bytes in one write, then closes or
// waits for our end.
class RawPeer
{
public:
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    // listen comes before the thread starts and before the constructor returns, so a client may
    // connect at once: the connection waits in the queue until Serve accepts it.
    RawPeer(std::string bytes, bool closeAfterSending) : bytes_(std::move(bytes)), close_(closeAfterSending)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    // shutdown wakes an accept that no client ever answered; without it join would wait forever.
    // The descriptor is closed only after the join, so its number can't be reused while the thread
    // still works with it. With closeAfterSending false the thread ends when the client closes, so
    // a Probe must be declared after its RawPeer and thus be destroyed first.
    ~RawPeer()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }

private:
    void Serve()
    {
        int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        size_t done = 0;
        while (done < bytes_.size())
        {
            // send may take only part of the bytes, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a client that has already gone into an error return instead of a
            // SIGPIPE.
            ssize_t n = send(peer, bytes_.data() + done, bytes_.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // Reads and discards until recv returns 0 for the client's close, or an error. This keeps
        // the connection open and silent for as long as the test needs it.
        if (!close_)
        {
            char scratch[256];
            while (recv(peer, scratch, sizeof scratch, 0) > 0)
            {
            }
        }
        close(peer);
    }

    std::string bytes_;
    bool close_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(TestCertificates::Get().ok); }

    ScopedEnvironment trust_{"SSL_CERT_FILE", TestCertificates::Get().authority};
};

// The program's application object: its loop, its timer and the socket layer's passes on its
// thread, each pass counted.
class PassCountingApplication : public ClsApplication
{
public:
    // Stops the loop's thread while the object is still whole. This matters when a failed ASSERT
    // leaves the test before its own Stop.
    ~PassCountingApplication() override { loop_.Stop(); }
    // Static because the hook takes a plain function pointer. The count is atomic since the loop's
    // thread raises it and the test's thread reads it.
    static bool CountedPass()
    {
        ++passes;
        return ClsSocket::PollFromApplication();
    }
    static inline std::atomic<int32_t> passes{0};
};

// A clock that stands still until a test moves it, used through SetTickCountSource.
uint64_t fakeNow = 0;
uint64_t FakeTick()
{
    return fakeNow;
}
} // namespace

TEST_F(SocketTest, TlsConnectSendsServerNameAndMovesWholeTransfers)
{
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    Probe probe;
    ASSERT_TRUE(probe.Open(true, true, true));
    EXPECT_FALSE(probe.Open(true, true, true)) << "a second Open must change nothing";
    ASSERT_TRUE(probe.Connect("localhost", server.Port(), 60000));
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_EQ(probe.connects, std::vector<int32_t>{0});
    EXPECT_TRUE(probe.IsConnected());

    static const char request[] = "GET /len/100000 HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The minus one leaves out the terminating zero of the string literal.
    ASSERT_TRUE(probe.SendData(request, sizeof request - 1));
    ASSERT_TRUE(PumpSockets([&] { return !probe.sent.empty(); }));
    EXPECT_EQ(probe.sent[0], std::make_pair(true, sizeof request - 1));

    ASSERT_TRUE(probe.ReceiveDataUntilDelimiter("\r\n\r\n", 4));
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    EXPECT_TRUE(probe.received[0].ok);
    // The delimiter is consumed but not delivered: the text stops before the blank line, and the
    // next receive starts at the body's first byte.
    EXPECT_EQ(probe.received[0].data, "HTTP/1.1 200 OK\r\nContent-Length: 100000");

    std::vector<char> body(100000);
    probe.ownsReceived = false;
    ASSERT_TRUE(probe.ReceiveData(body.data(), body.size()));
    ASSERT_TRUE(PumpSockets([&] { return probe.received.size() == 2; }));
    EXPECT_TRUE(probe.received[1].ok);
    // Byte i of the body is i % 251. Checking one byte in 997 is enough to notice shifted or
    // repeated blocks: the first samples are 0 at index 0 and 244 at index 997.
    for (size_t i = 0; i < body.size(); i += 997)
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 251) << i;

    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    ASSERT_TRUE(probe.Close(60000));
    ASSERT_TRUE(PumpSockets([&] { return !probe.closes.empty(); }));
    EXPECT_EQ(probe.closes[0], 0);
    EXPECT_FALSE(probe.IsOpen());
}

TEST_F(SocketTest, WritingToATlsPeerThatVanishedIsAFailureNotASignal)
{
    // With SIGPIPE's default action, a signal raised by a write would end this test program.
    struct sigaction fatal = {};
    struct sigaction old = {};
    // The old action is kept and put back at the end, because signal actions belong to the whole
    // process and other tests share it.
    fatal.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fatal, &old);
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    Probe probe;
    ASSERT_TRUE(probe.Open(true, true, true));
    ASSERT_TRUE(probe.Connect("localhost", server.Port(), 60000));
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_EQ(probe.connects, std::vector<int32_t>{0});
    // The server cuts the connection without answering; what we write afterwards has nowhere
    // to go.
    static const char request[] = "GET /drop HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_TRUE(probe.SendData(request, sizeof request - 1));
    ASSERT_TRUE(PumpSockets([&] { return !probe.sent.empty(); }));
    // Waits until the server has seen the request, so that the cut is on its way before the large
    // writes begin.
    ASSERT_TRUE(PumpSockets([&] { return server.Requests().size() == 1; }));
    std::vector<char> block(1 << 20, 'x');
    bool failed = false;
    // The first writes may well succeed, since the system buffers them before it learns that the
    // peer is gone. Hence up to 64 blocks of 1 MiB are tried until one fails.
    for (int i = 0; i < 64 && !failed; ++i)
    {
        // The count from before the send lets the wait below tell this send's answer from earlier
        // ones.
        size_t before = probe.sent.size();
        probe.SendData(block.data(), block.size());
        ASSERT_TRUE(PumpSockets([&] { return probe.sent.size() > before || !probe.closes.empty(); }));
        // The failure may show as a close or as a failed send. sent can't be empty here, because
        // the request's own entry was waited for above.
        failed = !probe.closes.empty() || !probe.sent.back().first;
    }
    EXPECT_TRUE(failed);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(SocketTest, ServersThatCannotBeTrustedFailTheConnection)
{
    const TestCertificates& certificates = TestCertificates::Get();
    struct Case
    {
        const char* what;
        std::string cert;
        std::string key;
    };
    // Each server presents a certificate with a different defect, and each must make the
    // connection fail.
    const Case cases[] = {
        {"wrong host name", certificates.wrongNameCert, certificates.wrongNameKey},
        {"untrusted chain", certificates.untrustedCert, certificates.untrustedKey},
        {"expired", certificates.expiredCert, certificates.expiredKey},
    };
    for (const Case& c : cases)
    {
        HttpTestServer server;
        ASSERT_TRUE(server.Start(c.cert, c.key)) << c.what;
        Probe probe;
        ASSERT_TRUE(probe.Open(true, true, true));
        probe.Connect("localhost", server.Port(), 60000);
        // The verdict is taken from OnConnect: on a TLS socket the connection counts as made only
        // once the handshake and the certificate check are over.
        ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); })) << c.what;
        ASSERT_EQ(probe.connects.size(), 1u) << c.what;
        EXPECT_LT(probe.connects[0], -2) << c.what << ": a verification failure carries the library's code";
        EXPECT_FALSE(probe.IsConnected()) << c.what;
    }
}

TEST_F(SocketTest, AddressLiteralIsVerifiedAgainstTheCertificateAddress)
{
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    Probe probe;
    ASSERT_TRUE(probe.Open(true, true, true));
    probe.Connect("127.0.0.1", server.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    EXPECT_EQ(probe.connects, std::vector<int32_t>{0});
    // An address is never sent as a server name. (The server notes the connection once its side
    // of the handshake is done, a little after ours.)
    ASSERT_TRUE(PumpSockets([&] { return !server.ServerNames().empty(); }));
    // "-" is what the test server notes for a connection that named no server.
    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"-"});
}

TEST_F(SocketTest, RefusedAndUnresolvableConnectionsAnswerOnceWithTheirCause)
{
    Probe refused;
    ASSERT_TRUE(refused.Open(false, true, true));
    refused.Connect("127.0.0.1", FreeLoopbackPort(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !refused.connects.empty(); }));
    // More polls after the answer show that a failed connection isn't reported a second time.
    for (int i = 0; i < 20; ++i)
        ClsSocket::Poll();
    ASSERT_EQ(refused.connects.size(), 1u);
    // A system error is reported as the negative of the base plus errno, which keeps it apart from
    // small codes such as the -1 of a time-out.
    EXPECT_EQ(refused.connects[0], -(kSocketErrorBase + ECONNREFUSED));

    // The look-up's answer comes back from its worker at a later poll.
    Probe unknown;
    ASSERT_TRUE(unknown.Open(true, true, true));
    // Names under .invalid are reserved and never resolve, so the look-up fails on any network.
    unknown.Connect("no-such-host.invalid", 443, 60000);
    ASSERT_TRUE(PumpSockets([&] { return !unknown.connects.empty(); }));
    for (int i = 0; i < 20; ++i)
        ClsSocket::Poll();
    ASSERT_EQ(unknown.connects.size(), 1u);
    // Look-up failures have a range of their own, from -kLookupErrorBase downwards. Which code
    // arrives depends on the resolver, so only the range is checked.
    EXPECT_LE(unknown.connects[0], -kLookupErrorBase);
}

// A LAN whose name server has gone: the look-up waits on the worker, every poll returns at once
// meanwhile, and the connection fails when its own time-out passes, the look-up still hanging.
TEST_F(SocketTest, LookupThatHangsNeverHoldsThePollAndFailsAtTheTimeOut)
{
    // The first run, outside the sandbox, only prepares the hosts file and starts this same test
    // again inside, where this branch is skipped. The name passed to RunTestInside must match the
    // test's own, so rename both together.
    if (!ResolverSandbox::IsInside())
    {
        ResolverSandbox sandbox("127.0.0.1 localhost\n");
        ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
        EXPECT_TRUE(sandbox.RunTestInside("SocketTest.LookupThatHangsNeverHoldsThePollAndFailsAtTheTimeOut"));
        return;
    }
    SilentNameServer nameServer;
    ASSERT_TRUE(nameServer.IsRunning());
    // Look-ups are counted for the whole process, so the check further down compares with this
    // number instead of with zero.
    int32_t runningBefore = ClsNameLookup::Running();
    Probe probe;
    ASSERT_TRUE(probe.Open(true, true, true));
    // True means that the attempt has started. No answer may be recorded yet, as the next line
    // checks.
    EXPECT_TRUE(probe.Connect("service.cantilune.test", 443, 3000));
    EXPECT_TRUE(probe.connects.empty());
    // The question reached the name server, which never answers: the look-up hangs for far
    // longer than this whole test, so every poll below that returns did so while it hung.
    ASSERT_TRUE(PumpSockets([&] { return nameServer.Questions() > 0; }, 60000));
    int32_t polls = 0;
    ASSERT_TRUE(PumpSockets(
        [&]
        {
            ++polls;
            return !probe.connects.empty();
        },
        60000));
    // The look-up is still running when the connection has already failed, so the failure came
    // from the connection's own 3000 ms and not from the resolver.
    EXPECT_GT(ClsNameLookup::Running(), runningBefore) << "the look-up ended before the time-out";
    EXPECT_GT(polls, 1);
    // -1 is the answer for a connection that timed out.
    EXPECT_EQ(probe.connects, std::vector<int32_t>{-1});
    for (int i = 0; i < 20; ++i)
        ClsSocket::Poll();
    EXPECT_EQ(probe.connects.size(), 1u);
}

// While a look-up hangs, the application thread wakes for the timer's ticks and the look-up's
// end only: the socket that waits for the look-up is not connected yet, and the system calls it
// ready at once, which woke the thread without end when it was watched.
TEST_F(SocketTest, LookupThatHangsLeavesTheApplicationThreadAtRest)
{
    if (!ResolverSandbox::IsInside())
    {
        ResolverSandbox sandbox("127.0.0.1 localhost\n");
        ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
        EXPECT_TRUE(sandbox.RunTestInside("SocketTest.LookupThatHangsLeavesTheApplicationThreadAtRest"));
        return;
    }
    SilentNameServer nameServer;
    ASSERT_TRUE(nameServer.IsRunning());
    PassCountingApplication application;
    ClsMessageLoop& loop = application.GetLoop();
    loop.Start();
    // MessageInit starts the application's timer, whose ticks are part of the count below.
    ASSERT_TRUE(loop.Send(&application, ClsApplication::MessageInit, 0));
    // Declared here but filled and emptied on the loop's thread, because the socket has to live on
    // the thread that polls it.
    std::unique_ptr<Probe> probe;
    ASSERT_TRUE(RunOnLoop(loop,
                          [&]
                          {
                              probe = std::make_unique<Probe>();
                              ASSERT_TRUE(probe->Open(true, true, true));
                              // Set before Connect, so that the passes Connect asks for are
                              // counted from the first one.
                              ClsApplication::SetHook(ClsApplicationHook::SocketPoll,
                                                      &PassCountingApplication::CountedPass);
                              EXPECT_TRUE(probe->Connect("service.cantilune.test", 443, 3000));
                          }));
    // Until the connection's time-out fails it: the look-up hangs far longer.
    std::vector<int32_t> connects;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            // The vector is copied on the loop's thread, which is the one that writes it; reading
            // it directly from here would be a data race.
            RunOnLoop(loop, [&] { connects = probe->connects; });
            return !connects.empty();
        },
        60000));
    EXPECT_EQ(connects, std::vector<int32_t>{-1});
    // Over the three seconds: the timer's six ticks and a few asked-for passes (a busy thread
    // made thousands).
    EXPECT_LT(PassCountingApplication::passes.load(), 100);
    // The probe goes first and on its own thread, while the loop still runs. The application is
    // freed and the loop stopped after that.
    RunOnLoop(loop, [&] { probe.reset(); });
    loop.Send(&application, ClsApplication::MessageFree, 0);
    // The hook is set for the class, not for this object, so it would still be in place for later
    // tests.
    ClsApplication::SetHook(ClsApplicationHook::SocketPoll, nullptr);
    loop.Stop();
}

// A host may have only IPv6 addresses, or addresses of both families of which only some answer:
// each is tried in the order the system prefers.
TEST_F(SocketTest, HostsAreReachedOverEitherFamilyInTheirOrder)
{
    if (!ResolverSandbox::IsInside())
    {
        // One name has the IPv6 loopback alone. The other has both families, the IPv6 line first.
        ResolverSandbox sandbox("127.0.0.1 localhost\n::1 sixonly.cantilune.test\n"
                                "::1 both.cantilune.test\n127.0.0.1 both.cantilune.test\n");
        ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
        EXPECT_TRUE(sandbox.RunTestInside("SocketTest.HostsAreReachedOverEitherFamilyInTheirOrder"));
        return;
    }
    // A peer on the IPv6 loopback only.
    int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(listener, 4), 0);
    {
        Probe probe;
        ASSERT_TRUE(probe.Open(false, true, true));
        probe.Connect("sixonly.cantilune.test", ntohs(address.sin6_port), 60000);
        ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
        EXPECT_EQ(probe.connects, std::vector<int32_t>{0});
        sockaddr_in6 peer{};
        socklen_t peerLength = sizeof peer;
        // The system completes the connection from the listen queue, so the probe could already
        // report success before this accept.
        int accepted = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(peer.sin6_family, AF_INET6);
        if (accepted >= 0)
            close(accepted);
    }
    close(listener);

    // The IPv6 address comes first and is refused; the IPv4 one answers.
    RawPeer fourOnly("hello", true);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("both.cantilune.test", fourOnly.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    EXPECT_EQ(probe.connects, std::vector<int32_t>{0});
    char buffer[5];
    probe.ownsReceived = false;
    // Reading the peer's bytes proves that the connection reached the IPv4 listener and not just
    // some address.
    ASSERT_TRUE(probe.ReceiveData(buffer, sizeof buffer));
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    EXPECT_EQ(probe.received[0].data, "hello");
}

TEST_F(SocketTest, ClosingTheLastTlsSocketFreesTheSharedContext)
{
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    // The second round shows that the context is built afresh after it has been freed.
    for (int round = 0; round < 2; ++round)
    {
        Probe probe;
        ASSERT_TRUE(probe.Open(true, true, true));
        probe.Connect("localhost", server.Port(), 60000);
        ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
        ASSERT_EQ(probe.connects, std::vector<int32_t>{0});
        EXPECT_TRUE(ClsSocket::HasTlsContext());
        probe.Close(60000);
        ASSERT_TRUE(PumpSockets([&] { return !probe.IsOpen(); }));
        // The TLS context is shared by all TLS sockets and goes with the last one. The check
        // therefore needs every other TLS socket in the process to be closed by now.
        EXPECT_FALSE(ClsSocket::HasTlsContext());
    }
}

TEST_F(SocketTest, WaitTimesOutOnlyStrictlyAfterItsDeadline)
{
    RawPeer silent("", false);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", silent.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_EQ(probe.connects, std::vector<int32_t>{0});

    // The clock is replaced only after the connect, so the receive is the one wait that is
    // measured with it. The receive starts at 1000000 with a limit of 60000 ms: the poll at
    // 1060000 must leave it alone, and the poll at 1060001 must end it.
    fakeNow = 1000000;
    SetTickCountSource(FakeTick);
    char buffer[16];
    probe.ownsReceived = false;
    ASSERT_TRUE(probe.ReceiveData(buffer, sizeof buffer));
    fakeNow += 60000;
    ClsSocket::Poll();
    EXPECT_TRUE(probe.received.empty()) << "a poll at exactly the deadline must not fire";
    fakeNow += 1;
    ClsSocket::Poll();
    // The real clock is put back before the checks, since a failing ASSERT returns at once and
    // would leave the fake one to later tests.
    SetTickCountSource(nullptr);
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_FALSE(probe.received[0].ok);
    EXPECT_TRUE(probe.IsOpen()) << "a timed-out receive leaves the decision to the owner";
}

TEST_F(SocketTest, BytesBehindADelimiterServeTheNextReceive)
{
    // Header, delimiter and body go out in a single write, so the read that finds the delimiter
    // can also pick up "body". Those bytes must be kept, not lost.
    RawPeer peer(std::string("HTTP/1.1 200 OK") + "\r\n\r\n" + "body", false);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_TRUE(probe.ReceiveDataUntilDelimiter("\r\n\r\n", 4));
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    EXPECT_EQ(probe.received[0].data, "HTTP/1.1 200 OK");

    char body[4];
    // Cleared before the call because the callback runs inside it.
    probe.ownsReceived = false;
    // The kept bytes complete the receive inside the call, before any poll.
    ASSERT_TRUE(probe.ReceiveData(body, sizeof body));
    ASSERT_EQ(probe.received.size(), 2u);
    EXPECT_EQ(std::string(body, 4), "body");
}

// The match counts how many delimiter bytes fit so far. In "ab\r\r\ncd\r\n" the first \r fits, the
// second doesn't fit where \n is expected, and the count drops to zero without trying that \r as a
// new start. The \n after it then fits nothing, so the match comes only at the final "\r\n". An
// ordinary search would have stopped after "ab\r".
TEST_F(SocketTest, DelimiterMatchDoesNotRetryTheMismatchingByte)
{
    RawPeer peer("ab\r\r\ncd\r\n", false);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_TRUE(probe.ReceiveDataUntilDelimiter("\r\n", 2));
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    EXPECT_EQ(probe.received[0].data, "ab\r\r\ncd");
}

TEST_F(SocketTest, ReceiveUntilCloseDeliversEverythingWhenThePeerEnds)
{
    RawPeer peer(std::string(70000, 'z'), true);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    ASSERT_TRUE(probe.ReceiveDataUntilClose());
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    // The peer's end is the normal finish of this kind of receive: the 70000 bytes come as one
    // successful delivery, followed by a close with result 0.
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_TRUE(probe.received[0].ok);
    EXPECT_EQ(probe.received[0].data, std::string(70000, 'z'));
    ASSERT_TRUE(PumpSockets([&] { return !probe.closes.empty(); }));
    EXPECT_EQ(probe.closes, std::vector<int32_t>{0});
}

TEST_F(SocketTest, PeerEndDuringAnExactReceiveClosesWithoutDelivering)
{
    RawPeer peer("short", true);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    char buffer[100];
    probe.ownsReceived = false;
    // Asks for 100 bytes when the peer sends 5 and closes. An exact receive that can't be filled
    // is dropped without OnReceivedData, and the owner learns of it through OnClose alone.
    ASSERT_TRUE(probe.ReceiveData(buffer, sizeof buffer));
    ASSERT_TRUE(PumpSockets([&] { return !probe.closes.empty(); }));
    EXPECT_TRUE(probe.received.empty());
    EXPECT_FALSE(probe.IsOpen());
}

TEST_F(SocketTest, GrowingReceivesStopAtTheirLimit)
{
    RawPeer peer(std::string(200000, 'h'), false);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    // The peer sends 200000 bytes without the delimiter, so the search would go on growing its
    // buffer. At the limit of 100000 the receive ends as failed, and what it hands over stays
    // within the limit.
    probe.ReceiveDataUntilDelimiter("\r\n\r\n", 4, 100000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.received.empty(); }));
    EXPECT_FALSE(probe.received[0].ok);
    EXPECT_LE(probe.received[0].data.size(), 100000u);
}

TEST_F(SocketTest, SendingNothingIsReportedAsAFailedSend)
{
    RawPeer peer("", false);
    Probe probe;
    ASSERT_TRUE(probe.Open(false, true, true));
    probe.Connect("127.0.0.1", peer.Port(), 60000);
    ASSERT_TRUE(PumpSockets([&] { return !probe.connects.empty(); }));
    // The failure is reported twice over, by the return value and by an OnSentData(false, 0) made
    // inside the call; there is no poll between the call and the check.
    EXPECT_FALSE(probe.SendData("", 0));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0], std::make_pair(false, size_t{0}));
}

TEST_F(SocketTest, BlockingSocketRunsEachStepInsideTheCall)
{
    HttpTestServer server;
    ASSERT_TRUE(server.StartTls());
    Probe probe;
    // With the second argument false the socket blocks. There is no pumping in this test: each
    // call has made its callback by the time it returns, and Connect includes the TLS handshake.
    ASSERT_TRUE(probe.Open(true, false, true));
    ASSERT_TRUE(probe.Connect("localhost", server.Port(), 10000));
    ASSERT_EQ(probe.connects, std::vector<int32_t>{0});
    static const char request[] = "GET /len/5 HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_TRUE(probe.SendData(request, sizeof request - 1));
    ASSERT_EQ(probe.sent.size(), 1u);
    ASSERT_TRUE(probe.ReceiveDataUntilDelimiter("\r\n\r\n", 4));
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_EQ(probe.received[0].data, "HTTP/1.1 200 OK\r\nContent-Length: 5");
}
