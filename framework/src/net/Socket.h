#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TlsConnection;
struct SockAddress;
class ClsNameLookup;

// A stream socket (IPv4 or IPv6) with optional TLS. An asynchronous socket never waits inside a
// call: each step completes at once or arms a one-shot continuation on its write or read side,
// which ClsSocket::Poll runs once the side is ready or its wait timed out. Its name look-up runs
// on a worker (ClsNameLookup), watched by the poll like a side that waits. A blocking socket
// runs every step to its end inside the call, each wait bounded by the step's time-out.
//
// Results handed to the On... operations: > 0 bytes moved; 0 success (connect, secure) or an
// orderly close; -1 waiting with a continuation armed (send, receive) or a connect or handshake
// that timed out or failed without a code; -2 a send or receive that timed out, or a close whose
// deadline passed; other negative values a negated error code of the socket or TLS layer.
//
// Asynchronous sockets live on the application loop only. A blocking socket may live on a
// thread of its own (a diagnostic mail sent while the windows go on): it never joins the list
// that the poll walks, and the counts and the shared TLS context that it shares with the
// others are guarded.
class ClsSocket
{
public:
    ClsSocket();
    virtual ~ClsSocket();
    ClsSocket(const ClsSocket&) = delete;
    ClsSocket& operator=(const ClsSocket&) = delete;

    virtual bool Open(bool secure, bool async, bool stream);
    bool Connect(const ClsString& host, int32_t port, uint64_t timeoutMs);
    // Upgrades the connection to TLS, verifying the server against the stored host name.
    bool Secure(uint64_t timeoutMs);
    bool Send(const void* data, int32_t length, uint64_t timeoutMs);
    bool Receive(void* buffer, int32_t size, uint64_t timeoutMs);
    bool Close(uint64_t timeoutMs);
    // Ends the connection at once: no close handshake, no wait for the peer, nothing reported.
    // For a peer that stopped answering, where an orderly close would only wait again.
    bool Abort();
    bool SetAsynchronous(bool async);

    // The host name the next TLS set-up sends and verifies (Connect stores its own).
    void SetHost(const ClsString& host) { host_ = host; }
    int32_t GetHandle() const { return handle_; }
    bool IsOpen() const { return handle_ != -1; }
    bool IsConnected() const { return connected_; }
    bool IsAsynchronous() const { return async_; }
    bool IsSecure() const { return tls_; }

    // One pass over every open socket: runs the continuations whose side is ready or whose
    // wait timed out.
    static bool Poll();
    // The pass the application's loop runs on each tick. While work is under way (a side was
    // ready in the last pass, or a new wait was armed since) the pass may wait a few
    // milliseconds for readiness and asks the application for the next pass at once, so that
    // transfers keep their pace between ticks; idle sockets wait for the next tick.
    static bool PollFromApplication();
    // Sockets open in this process.
    static int32_t OpenCount();
    // Whether the shared TLS client context exists.
    static bool HasTlsContext();

protected:
    // Marks a stretch of code that calls out to owners, who may destroy this object on the way;
    // IsAlive tells afterwards whether members may still be touched. Guards nest as calls do.
    class ClsLifeGuard
    {
    public:
        explicit ClsLifeGuard(const ClsSocket& socket) : token_(socket.life_) {}
        bool IsAlive() const { return !token_.expired(); }

    private:
        std::weak_ptr<const char> token_;
    };

    virtual void OnConnect(int32_t result) = 0;
    virtual void OnSecure(int32_t result) = 0;
    virtual void OnSend(int32_t result) = 0;
    virtual void OnReceive(int32_t result) = 0;
    virtual void OnClose(int32_t result) = 0;

private:
    using Step = bool (ClsSocket::*)(bool timedOut);
    struct Side
    {
        Step continuation = nullptr;
        uint64_t startTick = 0;
        uint64_t timeoutMs = 0;
        uint8_t* data = nullptr;
        int32_t length = 0;
        // The continuation runs at the next pass whether or not the socket is ready: a read
        // that gave the loop its turn while bytes were still waiting.
        bool due = false;
    };
    struct Node
    {
        ClsSocket* socket = nullptr;
        // Where this node's handle sits in the current poll pass; -1 = not polled.
        int32_t pollIndex = -1;
    };
    enum
    {
        kWrite = 0,
        kRead = 1
    };

    static ClsList<Node>& Nodes();
    static bool PollWaiting(int32_t waitMs);
    // Hands the sockets waiting for readiness to the watching thread.
    static void WatchWaiting();
    static bool PollPass(ClsList<Node>& nodes, int32_t waitMs);

    bool Resolve2(bool timedOut);
    // Connects to the next address of the look-up's answer; a failure moves on to the one after.
    bool ConnectNext();
    bool Connect2(bool timedOut);
    bool Connect3(bool timedOut);
    bool Secure2(bool timedOut);
    bool Send2(bool timedOut);
    bool Receive2(bool timedOut);
    // Whether reading has held the application thread long enough without a wait: the read is
    // then left to the next pass (armed as due), after whatever else waits on the loop.
    bool YieldRead();
    bool Drain();
    bool Close2(bool timedOut);
    bool Close3(bool timedOut);

    bool Handshake(bool timedOut, bool forSecure);
    void ReportHandshake(bool forSecure, int32_t result);
    // Creates the shared context and this socket's TLS connection; 0 or the failure's code.
    int32_t PrepareTls();
    void CountTls();
    void UncountTls();
    // Puts this socket on the poll's list once.
    void Join();
    void Arm(int side, Step step);
    // New work was armed outside a poll pass: the application polls soon.
    void MarkActive();
    // Arms step on the other side when that side is free, else on its own side.
    void ArmCrossed(int ownSide, Step step);
    void ApplyBlockingTimeout(uint64_t timeoutMs);

    int32_t handle_ = -1;
    TlsConnection* ssl_ = nullptr;
    bool tls_ = false;
    bool async_ = false;
    bool connected_ = false;
    bool closing_ = false;
    Side sides_[2];
    // When the current run of reads without a wait began; 0 when none runs.
    uint64_t readingSince_ = 0;
    ClsString host_;
    // The look-up under way (the write side waits for it), then the addresses still to try.
    std::shared_ptr<ClsNameLookup> lookup_;
    std::vector<SockAddress> addresses_;
    size_t nextAddress_ = 0;
    ClsListNode<Node>* node_ = nullptr;
    // Expires with this object; guards watch it.
    std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};
