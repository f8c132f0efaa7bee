#include "net/Socket.h"

#include "core/Application.h"
#include "core/DateTime.h"
#include "core/Log.h"
#include "net/NameLookup.h"
#include "platform/SocketLayer.h"
#include "platform/SocketWatch.h"
#include "platform/TickCount.h"
#include "platform/TlsLayer.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace
{
// Process-wide state. The counts and the TLS context are shared with blocking sockets on other
// threads; the poll's state belongs to the application loop, where every asynchronous socket
// lives.
std::atomic<int32_t> openSockets{0};
std::mutex tlsMutex; // guards the two below
int32_t tlsSockets = 0;
TlsContext* tlsContext = nullptr;
// A poll pass is running.
bool polling = false;
// Work is under way: a continuation ran because its side was ready, or one was armed outside a
// pass. The application then polls again at once instead of at its next tick.
bool active = false;
// How long a pass of the application's may wait for readiness while work is under way: the
// next bytes of a transfer usually arrive within it, so the transfer keeps its pace.
constexpr int32_t kActiveWaitMs = 10;
// How long reads may follow one another before the loop gets its turn: a peer that sends
// faster than we read (tens of megabytes over a fast network) would otherwise hold the
// application thread until its last byte.
constexpr uint64_t kReadRunMs = 8;

uint64_t TickMs()
{
    return GetTickCountMs();
}

const char* YesNo(bool value)
{
    return value ? "true" : "false";
}

void LogSocketFailure(const char* call, int32_t error)
{
    Log("%s() failed; error = %d\n", call, error);
    Log("Error: %s: %s\n", call, SockErrorText(error));
}

void LogTlsFailure(const char* call, uint32_t code)
{
    if (code == 0)
    {
        Log("%s() failed\n", call);
        return;
    }
    char text[256];
    Log("%s() failed; SSL error = %lu:%s\n", call, static_cast<unsigned long>(code),
        TlsErrorText(code, text, sizeof text));
}

// A TLS set-up failure as a negated result: a socket-layer or library code, -1 when there is none.
int32_t TlsResult(uint32_t code)
{
    return code == 0 ? -1 : -static_cast<int32_t>(code & 0x7fffffffu);
}

// A failed send or receive as a negated result. Here -1 and -2 mean "waiting" and "timed out",
// so a failure that came without a code (or with one that would read as either) is reported as
// the connection being aborted: a failure must never look like a wait.
int32_t TransferFailure(uint32_t code)
{
    int32_t result = -static_cast<int32_t>(code & 0x7fffffffu);
    if (result == 0 || result == -1 || result == -2)
        result = -(kSocketErrorBase + ECONNABORTED);
    return result;
}
} // namespace

ClsList<ClsSocket::Node>& ClsSocket::Nodes()
{
    // The sockets that Poll walks. Nodes of closed sockets lose their socket pointer and are
    // unlinked by the next poll.
    static ClsList<Node> nodes;
    return nodes;
}

ClsSocket::ClsSocket()
{
    ClsLogScope scope("ClsSocket::ClsSocket()\n");
}

ClsSocket::~ClsSocket()
{
    ClsLogScope scope("%d: ClsSocket::~ClsSocket()\n", handle_);
    Close3(false);
    if (node_ != nullptr)
        node_->value.socket = nullptr;
}

int32_t ClsSocket::OpenCount()
{
    return openSockets;
}

bool ClsSocket::HasTlsContext()
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    return tlsContext != nullptr;
}

void ClsSocket::CountTls()
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    if (tlsSockets == 0)
        TlsInitialise();
    ++tlsSockets;
}

void ClsSocket::UncountTls()
{
    std::lock_guard<std::mutex> lock(tlsMutex);
    if (tlsSockets > 0 && --tlsSockets == 0)
    {
        TlsContextFree(tlsContext);
        tlsContext = nullptr;
    }
}

bool ClsSocket::Open(bool secure, bool async, bool stream)
{
    ClsLogScope scope("%d: ClsSocket::Open(%s, %s)\n", handle_, YesNo(secure), YesNo(async));
    if (handle_ != -1)
        return false;
    int32_t error = 0;
    int32_t handle = SockCreate(stream, error);
    if (handle < 0)
    {
        LogSocketFailure("socket", error);
        return false;
    }
    handle_ = handle;
    if (openSockets++ == 0)
    {
        // From the first open socket on, the application's timer drives the poll.
        ClsApplication::SetHook(ClsApplicationHook::SocketPoll, &ClsSocket::PollFromApplication);
    }
    if (secure && stream)
    {
        CountTls();
        tls_ = true;
    }
    Log("ClsSocket::Opening new socket %d\n", handle_);
    // A fresh socket blocks; SetAsynchronous only acts on a change.
    async_ = false;
    return SetAsynchronous(async);
}

bool ClsSocket::SetAsynchronous(bool async)
{
    ClsLogScope scope("%d: ClsSocket::SetAsynchronous(%s)\n", handle_, YesNo(async));
    if (async == async_)
        return true;
    int32_t error = 0;
    if (!SockSetBlocking(handle_, !async, error))
    {
        LogSocketFailure("ioctlsocket", error);
        return false;
    }
    async_ = async;
    return true;
}

void ClsSocket::ApplyBlockingTimeout(uint64_t timeoutMs)
{
    if (async_ || handle_ == -1)
        return;
    int32_t error = 0;
    uint32_t limit = timeoutMs > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(timeoutMs);
    if (!SockSetTimeouts(handle_, limit, error))
        LogSocketFailure("setsockopt", error);
}

void ClsSocket::Join()
{
    // Only a socket that waits for the poll joins its list, on the loop that polls; a blocking
    // socket never does.
    if (node_ == nullptr)
        node_ = Nodes().InsertBefore(nullptr, Node{this, -1});
}

void ClsSocket::Arm(int side, Step step)
{
    Join();
    sides_[side].continuation = step;
    if (!polling)
        MarkActive();
}

void ClsSocket::MarkActive()
{
    active = true;
    if (async_)
        ClsApplication::PollSoon();
}

void ClsSocket::ArmCrossed(int ownSide, Step step)
{
    int other = 1 - ownSide;
    if (sides_[other].continuation == nullptr)
    {
        sides_[other].startTick = sides_[ownSide].startTick;
        sides_[other].timeoutMs = sides_[ownSide].timeoutMs;
        Join();
        sides_[other].continuation = step;
        if (!polling)
            MarkActive();
    }
    else
    {
        // The other side waits for its own transfer; retry from this side, whose readiness
        // comes round at every poll.
        Arm(ownSide, step);
    }
}

bool ClsSocket::Connect(const ClsString& host, int32_t port, uint64_t timeoutMs)
{
    ClsLogScope scope("%d: ClsSocket::Connect(%s, %d, %llu)\n", handle_, host.CStr(), port,
                      static_cast<unsigned long long>(timeoutMs));
    if (connected_)
        return false;
    host_ = host;
    int32_t error = 0;
    if (port < 0 || port > 65535)
    {
        Log("Error: port %d out of range\n", port);
        OnConnect(-1);
        return false;
    }
    if (handle_ == -1)
    {
        LogSocketFailure("connect", kSocketErrorBase + EBADF);
        OnConnect(-(kSocketErrorBase + EBADF));
        return false;
    }
    addresses_.clear();
    nextAddress_ = 0;
    sides_[kWrite].startTick = TickMs();
    sides_[kWrite].timeoutMs = timeoutMs;
    // No name (no host configured) fails at once, as it always has, without asking anyone.
    if (async_ && !host.IsEmpty())
    {
        // The look-up may wait on a name server for long: a worker runs it, and the write side
        // waits for its answer under the connection's time-out.
        lookup_ = ClsNameLookup::Start(host.CStr(), static_cast<uint16_t>(port));
        Arm(kWrite, &ClsSocket::Resolve2);
        return true;
    }
    if (!SockResolve(host.CStr(), static_cast<uint16_t>(port), addresses_, error))
    {
        LogSocketFailure("getaddrinfo", error);
        OnConnect(-error);
        return false;
    }
    ApplyBlockingTimeout(timeoutMs);
    return ConnectNext();
}

bool ClsSocket::Resolve2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Resolve2(%s)\n", handle_, YesNo(timedOut));
    // An answer that came in by the time-out's pass is used; only a look-up still running fails.
    std::shared_ptr<ClsNameLookup> lookup = std::move(lookup_);
    lookup_.reset();
    if (lookup == nullptr || !lookup->IsDone())
    {
        // The worker finishes on its own; its late answer is dropped with the record.
        Log("getaddrinfo() failed; timed out\n");
        OnConnect(-1);
        return false;
    }
    if (!lookup->Succeeded())
    {
        LogSocketFailure("getaddrinfo", lookup->Error());
        OnConnect(-lookup->Error());
        return false;
    }
    addresses_ = lookup->Addresses();
    nextAddress_ = 0;
    return ConnectNext();
}

bool ClsSocket::ConnectNext()
{
    int32_t error = kSocketErrorBase + ECONNREFUSED;
    while (nextAddress_ < addresses_.size())
    {
        const SockAddress& address = addresses_[nextAddress_++];
        if (!SockFitsAddress(handle_, address))
        {
            // A socket is made for one family: the address may need the other one. The old
            // handle goes only once the new one is ready, so a failure leaves the socket whole.
            int32_t handle = SockCreateFor(address, error);
            if (handle < 0)
            {
                LogSocketFailure("socket", error);
                continue;
            }
            int32_t spare = 0;
            if (async_ && !SockSetBlocking(handle, false, error))
            {
                LogSocketFailure("ioctlsocket", error);
                SockClose(handle, spare);
                continue;
            }
            if (!SockClose(handle_, spare))
                LogSocketFailure("close", spare);
            handle_ = handle;
            ApplyBlockingTimeout(sides_[kWrite].timeoutMs);
        }
        int32_t result = SockConnect(handle_, address, error);
        if (result == 0)
            return Connect2(false);
        if (result == 1 && async_)
        {
            Arm(kWrite, &ClsSocket::Connect2);
            return true;
        }
        if (result == 1)
        {
            // A blocking connect that ran into its time-out.
            OnConnect(-1);
            return false;
        }
        LogSocketFailure("connect", error);
    }
    OnConnect(-error);
    return false;
}

bool ClsSocket::Connect2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Connect2(%s)\n", handle_, YesNo(timedOut));
    if (timedOut)
    {
        OnConnect(-1);
        return false;
    }
    if (async_)
    {
        // A refused or unreachable connection also shows as ready; its cause is waiting here.
        int32_t error = SockConnectResult(handle_);
        if (error != 0)
        {
            LogSocketFailure("connect", error);
            if (nextAddress_ < addresses_.size())
                return ConnectNext();
            OnConnect(-error);
            return false;
        }
    }
    if (!tls_)
    {
        connected_ = true;
        OnConnect(0);
        return true;
    }
    int32_t failure = PrepareTls();
    if (failure != 0)
    {
        OnConnect(failure);
        return false;
    }
    host_ = ClsString();
    return Connect3(false);
}

int32_t ClsSocket::PrepareTls()
{
    // This socket is counted, so the context stays until it goes; the lock keeps a blocking
    // socket of another thread from making or reading it at the same moment.
    std::lock_guard<std::mutex> lock(tlsMutex);
    if (tlsContext == nullptr)
    {
        uint32_t code = 0;
        tlsContext = TlsContextCreate(code);
        if (tlsContext == nullptr)
        {
            LogTlsFailure("SSL_CTX_new", code);
            return TlsResult(code);
        }
    }
    if (ssl_ == nullptr)
    {
        uint32_t code = 0;
        const char* failedCall = "SSL_new";
        ssl_ = TlsConnectionCreate(tlsContext, handle_, host_.CStr(), code, failedCall);
        if (ssl_ == nullptr)
        {
            if (host_.IsEmpty())
                Log("Error: no host name to verify the server against\n");
            LogTlsFailure(failedCall, code);
            return TlsResult(code);
        }
    }
    return 0;
}

bool ClsSocket::Connect3(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Connect3(%s)\n", handle_, YesNo(timedOut));
    return Handshake(timedOut, false);
}

bool ClsSocket::Secure2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Secure2(%s)\n", handle_, YesNo(timedOut));
    return Handshake(timedOut, true);
}

void ClsSocket::ReportHandshake(bool forSecure, int32_t result)
{
    if (forSecure)
        OnSecure(result);
    else
        OnConnect(result);
}

bool ClsSocket::Handshake(bool timedOut, bool forSecure)
{
    Step self = forSecure ? &ClsSocket::Secure2 : &ClsSocket::Connect3;
    if (timedOut || ssl_ == nullptr)
    {
        ReportHandshake(forSecure, -1);
        return false;
    }
    uint32_t code = 0;
    TlsStatus status = TlsHandshake(ssl_, code);
    switch (status)
    {
    case TlsStatus::Done:
        connected_ = true;
        ReportHandshake(forSecure, 0);
        return true;
    case TlsStatus::WantWrite:
    case TlsStatus::WantRead:
        if (!async_)
        {
            // A blocking handshake only stops like this when its time-out ran out.
            ReportHandshake(forSecure, -1);
            return false;
        }
        if (status == TlsStatus::WantWrite)
            Arm(kWrite, self);
        else
            ArmCrossed(kWrite, self);
        return true;
    case TlsStatus::SystemError:
        LogSocketFailure("SSL_connect", static_cast<int32_t>(code));
        ReportHandshake(forSecure, TlsResult(code));
        return false;
    default:
        LogTlsFailure("SSL_connect", code);
        ReportHandshake(forSecure, TlsResult(code));
        return false;
    }
}

bool ClsSocket::Secure(uint64_t timeoutMs)
{
    ClsLogScope scope("%d: ClsSocket::Secure(%llu)\n", handle_, static_cast<unsigned long long>(timeoutMs));
    if (tls_)
        return true;
    CountTls();
    tls_ = true;
    if (!connected_)
    {
        // The handshake runs when Connect finishes.
        OnSecure(0);
        return true;
    }
    sides_[kWrite].startTick = TickMs();
    sides_[kWrite].timeoutMs = timeoutMs;
    ApplyBlockingTimeout(timeoutMs);
    int32_t failure = PrepareTls();
    host_ = ClsString();
    if (failure != 0)
    {
        OnSecure(failure);
        return false;
    }
    return Secure2(false);
}

bool ClsSocket::Send(const void* data, int32_t length, uint64_t timeoutMs)
{
    ClsLogScope scope("%d: ClsSocket::Send(%p, %d, %llu)\n", handle_, data, length,
                      static_cast<unsigned long long>(timeoutMs));
    Side& side = sides_[kWrite];
    side.data = static_cast<uint8_t*>(const_cast<void*>(data));
    side.length = length < 0 ? 0 : length;
    side.startTick = TickMs();
    side.timeoutMs = timeoutMs;
    ApplyBlockingTimeout(timeoutMs);
    return Send2(false);
}

bool ClsSocket::Send2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Send2(%s)\n", handle_, YesNo(timedOut));
    Side& side = sides_[kWrite];
    if (timedOut)
    {
        OnSend(-2);
        return false;
    }
    if (tls_)
    {
        if (ssl_ == nullptr || !connected_)
        {
            // Never let bytes meant for a TLS peer go out in the clear.
            LogSocketFailure("SSL_write", kSocketErrorBase + ENOTCONN);
            OnSend(-(kSocketErrorBase + ENOTCONN));
            return false;
        }
        size_t written = 0;
        uint32_t code = 0;
        TlsStatus status = TlsWrite(ssl_, side.data, static_cast<size_t>(side.length), written, code);
        switch (status)
        {
        case TlsStatus::Done:
            side.data = nullptr;
            side.length = 0;
            OnSend(static_cast<int32_t>(written));
            return true;
        case TlsStatus::WantWrite:
        case TlsStatus::WantRead:
            if (!async_)
            {
                OnSend(-2);
                return false;
            }
            if (status == TlsStatus::WantWrite)
                Arm(kWrite, &ClsSocket::Send2);
            else
                ArmCrossed(kWrite, &ClsSocket::Send2);
            OnSend(-1);
            return true;
        case TlsStatus::SystemError:
            LogSocketFailure("SSL_write", static_cast<int32_t>(code));
            OnSend(TransferFailure(code));
            return false;
        default:
            LogTlsFailure("SSL_write", code);
            OnSend(TransferFailure(code));
            return false;
        }
    }
    int32_t error = 0;
    int32_t sent = SockSend(handle_, side.data, static_cast<size_t>(side.length), error);
    if (sent >= 0)
    {
        side.data = nullptr;
        side.length = 0;
        OnSend(sent);
        return true;
    }
    if (SockIsWouldBlock(error))
    {
        if (!async_)
        {
            OnSend(-2);
            return false;
        }
        Arm(kWrite, &ClsSocket::Send2);
        OnSend(-1);
        return true;
    }
    LogSocketFailure("send", error);
    OnSend(TransferFailure(static_cast<uint32_t>(error)));
    return false;
}

bool ClsSocket::Receive(void* buffer, int32_t size, uint64_t timeoutMs)
{
    ClsLogScope scope("%d: ClsSocket::Receive(%p, %d, %llu)\n", handle_, buffer, size,
                      static_cast<unsigned long long>(timeoutMs));
    Side& side = sides_[kRead];
    side.data = static_cast<uint8_t*>(buffer);
    side.length = size < 0 ? 0 : size;
    side.startTick = TickMs();
    side.timeoutMs = timeoutMs;
    ApplyBlockingTimeout(timeoutMs);
    return Receive2(false);
}

bool ClsSocket::Receive2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Receive2(%s)\n", handle_, YesNo(timedOut));
    Side& side = sides_[kRead];
    if (timedOut)
    {
        if (connected_)
        {
            OnReceive(-2);
        }
        else
        {
            Close3(true);
            OnClose(-2);
        }
        return false;
    }
    // While a close waits for the peer's end, bytes that no transfer asked for are read into a
    // scratch buffer and dropped (a read of 0 bytes would look like the peer's end).
    uint8_t scratch[4096];
    bool draining = closing_ && (side.data == nullptr || side.length == 0);
    if (!draining && YieldRead())
        return true;
    uint8_t* target = draining ? scratch : side.data;
    size_t room = draining ? sizeof scratch : static_cast<size_t>(side.length);
    int32_t failure = 0;
    if (tls_ && ssl_ != nullptr)
    {
        size_t read = 0;
        uint32_t code = 0;
        TlsStatus status = TlsRead(ssl_, target, room, read, code);
        switch (status)
        {
        case TlsStatus::Done:
            if (draining)
                return Drain();
            side.data = nullptr;
            side.length = 0;
            OnReceive(static_cast<int32_t>(read));
            return true;
        case TlsStatus::WantRead:
        case TlsStatus::WantWrite:
            if (!async_)
            {
                if (connected_)
                    OnReceive(-2);
                else
                {
                    Close3(true);
                    OnClose(-2);
                }
                return false;
            }
            readingSince_ = 0;
            if (status == TlsStatus::WantRead)
                Arm(kRead, &ClsSocket::Receive2);
            else
                ArmCrossed(kRead, &ClsSocket::Receive2);
            if (!draining)
                OnReceive(-1);
            return true;
        case TlsStatus::Closed:
            return Close2(false);
        case TlsStatus::SystemError:
            LogSocketFailure("SSL_read", static_cast<int32_t>(code));
            failure = TransferFailure(code);
            break;
        default:
            LogTlsFailure("SSL_read", code);
            failure = TransferFailure(code);
            break;
        }
    }
    else
    {
        int32_t error = 0;
        int32_t received = SockReceive(handle_, target, room, error);
        if (received >= 1)
        {
            if (draining)
                return Drain();
            side.data = nullptr;
            side.length = 0;
            OnReceive(received);
            return true;
        }
        if (received == 0)
            return Close2(false);
        if (SockIsWouldBlock(error))
        {
            if (!async_)
            {
                if (connected_)
                    OnReceive(-2);
                else
                {
                    Close3(true);
                    OnClose(-2);
                }
                return false;
            }
            readingSince_ = 0;
            Arm(kRead, &ClsSocket::Receive2);
            if (!draining)
                OnReceive(-1);
            return true;
        }
        LogSocketFailure("receive", error);
        failure = TransferFailure(static_cast<uint32_t>(error));
    }
    if (closing_)
    {
        Close3(false);
        OnClose(failure);
    }
    else
    {
        OnReceive(failure);
    }
    return false;
}

bool ClsSocket::YieldRead()
{
    if (!async_)
        return false;
    const uint64_t now = TickMs();
    if (readingSince_ == 0)
    {
        readingSince_ = now;
        return false;
    }
    if (now - readingSince_ < kReadRunMs)
        return false;
    readingSince_ = 0;
    // The buffer and its time-out stay as they are; the transfer waits as for the network.
    sides_[kRead].due = true;
    Arm(kRead, &ClsSocket::Receive2);
    active = true;
    OnReceive(-1);
    return true;
}

bool ClsSocket::Drain()
{
    // Bytes that arrive during a close are dropped until the peer's end or a wait.
    for (int32_t rounds = 0; rounds < 4096; ++rounds)
    {
        uint8_t scratch[4096];
        int32_t error = 0;
        uint32_t code = 0;
        size_t read = 0;
        if (tls_ && ssl_ != nullptr)
        {
            TlsStatus status = TlsRead(ssl_, scratch, sizeof scratch, read, code);
            if (status != TlsStatus::Done)
                return Receive2(false);
        }
        else if (SockReceive(handle_, scratch, sizeof scratch, error) <= 0)
        {
            return Receive2(false);
        }
    }
    return Receive2(false);
}

bool ClsSocket::Close(uint64_t timeoutMs)
{
    ClsLogScope scope("%d: ClsSocket::Close(%llu)\n", handle_, static_cast<unsigned long long>(timeoutMs));
    if (connected_)
    {
        connected_ = false;
        sides_[kRead].startTick = TickMs();
        sides_[kRead].timeoutMs = timeoutMs;
        ApplyBlockingTimeout(timeoutMs);
        return Close2(false);
    }
    return Close3(false);
}

bool ClsSocket::Abort()
{
    ClsLogScope scope("%d: ClsSocket::Abort()\n", handle_);
    return Close3(false);
}

bool ClsSocket::Close2(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Close2(%s)\n", handle_, YesNo(timedOut));
    if (timedOut)
    {
        Close3(true);
        OnClose(-2);
        return false;
    }
    // The shutdown answers "sent" at most twice (ours out, then the peer's awaited) before it
    // asks to wait; the bound only guards against a library that keeps saying so.
    for (int round = 0; tls_ && ssl_ != nullptr && round < 4; ++round)
    {
        uint32_t code = 0;
        closing_ = true;
        TlsStatus status = TlsShutdown(ssl_, code);
        if (status == TlsStatus::Done)
        {
            TlsConnectionFree(ssl_);
            ssl_ = nullptr;
            UncountTls();
            tls_ = false;
            closing_ = false;
            break;
        }
        if (status == TlsStatus::Sent)
            continue;
        if (status == TlsStatus::WantWrite && async_)
        {
            Log("SSL_shutdown = SSL_ERROR_WANT_WRITE\n");
            ArmCrossed(kRead, &ClsSocket::Close2);
            return true;
        }
        if (status == TlsStatus::WantRead && async_)
        {
            Log("SSL_shutdown = SSL_ERROR_WANT_READ\n");
            Arm(kRead, &ClsSocket::Close2);
            return true;
        }
        if (status == TlsStatus::WantRead || status == TlsStatus::WantWrite)
        {
            Close3(true);
            OnClose(-2);
            return false;
        }
        if (status == TlsStatus::SystemError)
            LogSocketFailure("SSL_shutdown", static_cast<int32_t>(code));
        else
            LogTlsFailure("SSL_shutdown", code);
        Close3(false);
        OnClose(TlsResult(code));
        return false;
    }
    if (tls_ && ssl_ != nullptr)
    {
        Close3(false);
        OnClose(-1);
        return false;
    }
    if (closing_)
    {
        Close3(false);
        OnClose(0);
        return true;
    }
    int32_t error = 0;
    if (!SockShutdownSend(handle_, error))
    {
        LogSocketFailure("shutdown", error);
        Close3(false);
        OnClose(-error);
        return false;
    }
    closing_ = true;
    return Receive2(false);
}

bool ClsSocket::Close3(bool timedOut)
{
    ClsLogScope scope("%d: ClsSocket::Close3(%s)\n", handle_, YesNo(timedOut));
    if (handle_ == -1)
        return true;
    if (async_)
    {
        int32_t error = 0;
        if (!SockSetBlocking(handle_, true, error))
        {
            LogSocketFailure("ioctlsocket", error);
            return false;
        }
        async_ = false;
    }
    closing_ = false;
    int32_t error = 0;
    if (connected_)
    {
        if (!SockSetNoLinger(handle_, error))
            LogSocketFailure("setsockopt", error);
        connected_ = false;
    }
    if (!SockClose(handle_, error))
        LogSocketFailure("close", error);
    handle_ = -1;
    sides_[kWrite] = Side();
    sides_[kRead] = Side();
    readingSince_ = 0;
    // A look-up still running finishes on its own; nobody reads its answer.
    lookup_.reset();
    addresses_.clear();
    nextAddress_ = 0;
    if (node_ != nullptr)
    {
        Log("ClsSocket::Set socket to NULL\n");
        node_->value.socket = nullptr;
        node_ = nullptr;
    }
    if (tls_)
    {
        TlsConnectionFree(ssl_);
        ssl_ = nullptr;
        UncountTls();
        tls_ = false;
    }
    int32_t open = openSockets.load();
    while (open > 0 && !openSockets.compare_exchange_weak(open, open - 1))
    {
    }
    return true;
}

bool ClsSocket::Poll()
{
    return PollWaiting(0);
}

bool ClsSocket::PollFromApplication()
{
    bool wasActive = active;
    // Never waits while other messages wait on the loop (input, a slice of stored records).
    ClsApplication* application = ClsApplication::GetInstance();
    const bool othersWait = application != nullptr && application->GetLoop().QueuedCount() > 0;
    bool result = PollWaiting(wasActive && !othersWait ? kActiveWaitMs : 0);
    if (active)
        ClsApplication::PollSoon();
    else if (!polling)
        WatchWaiting();
    return result;
}

void ClsSocket::WatchWaiting()
{
    // Sockets that wait on a slow peer (a reply being prepared, a handshake under load) are
    // watched from another thread, which asks for a pass as soon as one of them is ready: their
    // work then goes on at the network's pace rather than at the timer's.
    std::vector<SockPollEntry> entries;
    for (ClsListNode<Node>* node = Nodes().Head(); node != nullptr; node = node->next)
    {
        const ClsSocket* socket = node->value.socket;
        // A socket whose write side waits for a look-up is not connected yet: the system reports
        // it ready at once, and watching it woke the application thread without end while a
        // name server kept silent. The look-up's worker asks for a pass itself once it answers.
        if (socket == nullptr || socket->handle_ == -1 || !socket->async_ || socket->lookup_ != nullptr)
            continue;
        SockPollEntry entry;
        entry.handle = socket->handle_;
        entry.wantWrite = socket->sides_[kWrite].continuation != nullptr;
        entry.wantRead = socket->sides_[kRead].continuation != nullptr;
        if (entry.wantRead || entry.wantWrite)
            entries.push_back(entry);
    }
    ClsSocketWatch::Watch(entries.data(), entries.size(), &ClsApplication::PollSoonFromWorker);
}

bool ClsSocket::PollWaiting(int32_t waitMs)
{
    // A continuation that waits for the network itself must not walk the list under this pass.
    if (polling)
        return true;
    active = false;
    ClsList<Node>& nodes = Nodes();
    if (nodes.IsEmpty())
        return true;
    polling = true;
    bool result = PollPass(nodes, waitMs);
    polling = false;
    return result;
}

bool ClsSocket::PollPass(ClsList<Node>& nodes, int32_t waitMs)
{
    std::vector<SockPollEntry> entries;
    int32_t lookups = 0;
    for (ClsListNode<Node>* node = nodes.Head(); node != nullptr;)
    {
        ClsListNode<Node>* next = node->next;
        ClsSocket* socket = node->value.socket;
        node->value.pollIndex = -1;
        if (socket == nullptr)
        {
            Log("Removing null socket\n");
            nodes.Remove(node);
        }
        else if (socket->handle_ != -1 && socket->lookup_ != nullptr)
        {
            // The write side waits for a look-up's answer, not for the socket.
            ++lookups;
        }
        else if (socket->handle_ != -1 &&
                 (socket->sides_[kWrite].continuation != nullptr || socket->sides_[kRead].continuation != nullptr))
        {
            SockPollEntry entry;
            entry.handle = socket->handle_;
            entry.wantWrite = socket->sides_[kWrite].continuation != nullptr;
            entry.wantRead = socket->sides_[kRead].continuation != nullptr;
            node->value.pollIndex = static_cast<int32_t>(entries.size());
            entries.push_back(entry);
            // A side that is due goes on now: nothing is waited for.
            if (socket->sides_[kRead].due && entry.wantRead)
                waitMs = 0;
        }
        node = next;
    }
    if (entries.empty() && lookups == 0)
        return true;
    int32_t error = 0;
    if (!entries.empty() && !SockPoll(entries.data(), entries.size(), waitMs, error))
    {
        if (error != 0)
            Log("select() failed; error = %d\n", error);
        return false;
    }
    uint64_t now = TickMs();
    // Only nodes that were polled above can be ready: a socket opened by a continuation in this
    // pass may reuse the number of one just closed, and must not inherit its readiness.
    ClsListNode<Node>* last = nodes.Tail();
    for (ClsListNode<Node>* node = nodes.Head(); node != nullptr;)
    {
        bool wasLast = node == last;
        if (node->value.socket != nullptr && node->value.socket->handle_ != -1)
        {
            int32_t index = node->value.pollIndex;
            for (int sideIndex = kWrite; sideIndex <= kRead; ++sideIndex)
            {
                ClsSocket* socket = node->value.socket;
                if (socket == nullptr || socket->handle_ == -1)
                    break;
                Side& side = socket->sides_[sideIndex];
                bool timedOut = side.startTick != 0 && side.timeoutMs != 0 && now > side.startTick + side.timeoutMs;
                bool ready = index >= 0 && (sideIndex == kWrite ? entries[static_cast<size_t>(index)].writeReady
                                                                 : entries[static_cast<size_t>(index)].readReady);
                if (side.due && side.continuation != nullptr)
                    ready = true;
                side.due = false;
                if (sideIndex == kWrite && socket->lookup_ != nullptr)
                    ready = socket->lookup_->IsDone();
                if (!ready && !timedOut)
                    continue;
                if (IsLogOpen())
                    Log(sideIndex == kWrite ? "ClsSocket::Poll() starting write callback for %d at %s\n"
                                            : "ClsSocket::Poll() starting read callback for %d at %s\n",
                        socket->handle_, ClsDateTime::Now().Format("%x %X").CStr());
                side.startTick = now;
                Step step = side.continuation;
                side.continuation = nullptr;
                if (step != nullptr && ready)
                    active = true;
                if (step != nullptr)
                    (socket->*step)(timedOut);
            }
        }
        ClsListNode<Node>* next = node->next;
        if (node->value.socket == nullptr || node->value.socket->handle_ == -1)
        {
            if (node->value.socket == nullptr)
                Log("ClsSocket::Poll removing null socket\n");
            else
                node->value.socket->node_ = nullptr;
            nodes.Remove(node);
        }
        if (wasLast)
            break;
        node = next;
    }
    return true;
}
