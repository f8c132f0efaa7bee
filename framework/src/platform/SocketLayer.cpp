/*
 * Wraps the system's socket calls so that callers get plain handles and results, with errno and
 * look-up failures folded into one range of codes. A client resolves a host, creates a socket for
 * the family of one of its addresses and connects it. When SockConnect answers 1, SockPoll shows
 * when the socket becomes writable and SockConnectResult then gives the outcome. Functions with an
 * error parameter leave it untouched on success.
 */
#include "platform/SocketLayer.h"

#include "platform/SocketWatch.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

// SockAddress must hold the larger of the two address kinds; SockResolve skips whatever is longer
// than its bytes.
static_assert(sizeof(sockaddr_in6) <= sizeof(SockAddress::bytes));

namespace
{
// Call it straight after the failed call, before anything else can change errno. ECONNREFUSED, 111
// on Linux, becomes 10111.
int32_t SystemError()
{
    return kSocketErrorBase + errno;
}
} // namespace

bool SockIsWouldBlock(int32_t error)
{
    // EINPROGRESS is what a non-blocking connect reports while it is under way.
    return error == kSocketErrorBase + EAGAIN || error == kSocketErrorBase + EWOULDBLOCK ||
           error == kSocketErrorBase + EINPROGRESS;
}

const char* SockErrorText(int32_t error)
{
    // Look-up codes also lie above kSocketErrorBase, so their range is tested first. They are
    // stored with the sign turned: 11002 goes to gai_strerror as -2.
    if (error >= kLookupErrorBase)
        return gai_strerror(-(error - kLookupErrorBase));
    if (error >= kSocketErrorBase)
        return std::strerror(error - kSocketErrorBase);
    return "unknown error";
}

int32_t SockCreate(bool stream, int32_t& error)
{
    int handle = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (handle < 0)
        error = SystemError();
    return handle;
}

bool SockClose(int32_t handle, int32_t& error)
{
    // Must come before close: afterwards another thread may be given the same number, and
    // forgetting it would hit the wrong socket.
    ClsSocketWatch::Forget(handle);
    if (close(handle) == 0)
        return true;
    error = SystemError();
    return false;
}

bool SockSetBlocking(int32_t handle, bool blocking, int32_t& error)
{
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
    {
        error = SystemError();
        return false;
    }
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(handle, F_SETFL, flags) < 0)
    {
        error = SystemError();
        return false;
    }
    return true;
}

bool SockSetTimeouts(int32_t handle, uint32_t timeoutMs, int32_t& error)
{
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 us. Zero gives an all-zero timeval, which the system takes as
    // no limit.
    limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    if (setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
    {
        error = SystemError();
        return false;
    }
    return true;
}

bool SockSetNoLinger(int32_t handle, int32_t& error)
{
    // Zeroed, l_onoff is 0: close returns at once and the system goes on sending what is queued.
    linger value{};
    if (setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
    {
        error = SystemError();
        return false;
    }
    return true;
}

bool SockResolve(const char* host, uint16_t port, std::vector<SockAddress>& addresses, int32_t& error)
{
    addresses.clear();
    addrinfo hints{};
    // Both families: a host that has only IPv6 addresses must be reachable too.
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    // Room for the longest port, 65535, and its terminator.
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* found = nullptr;
    int result = getaddrinfo(host, service, &hints, &found);
    if (result != 0)
    {
        // EAI_SYSTEM leaves the real cause in errno.
        error = result == EAI_SYSTEM ? SystemError() : kLookupErrorBase + (result < 0 ? -result : result);
        return false;
    }
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || entry->ai_addr == nullptr ||
            entry->ai_addrlen > sizeof SockAddress::bytes)
            continue;
        SockAddress address;
        std::memcpy(address.bytes, entry->ai_addr, entry->ai_addrlen);
        address.length = static_cast<uint32_t>(entry->ai_addrlen);
        addresses.push_back(address);
    }
    if (found != nullptr)
        freeaddrinfo(found);
    if (addresses.empty())
    {
        // EAI_NONAME is negative, so subtracting it adds: 11000 - (-2) = 11002, the same code a
        // failed look-up gives above.
        error = kLookupErrorBase - EAI_NONAME;
        return false;
    }
    return true;
}

namespace
{
int AddressFamily(const SockAddress& address)
{
    // Copied into aligned storage, as a plain byte array need not be aligned for a sockaddr. An
    // empty address yields family 0, AF_UNSPEC.
    sockaddr_storage peer{};
    std::memcpy(&peer, address.bytes, std::min<size_t>(address.length, sizeof peer));
    return peer.ss_family;
}
} // namespace

bool SockFitsAddress(int32_t handle, const SockAddress& address)
{
    int domain = 0;
    socklen_t length = sizeof domain;
    // A handle whose family cannot be read counts as not fitting.
    if (getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    return domain == AddressFamily(address);
}

int32_t SockCreateFor(const SockAddress& address, int32_t& error)
{
    int handle = socket(AddressFamily(address), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        error = SystemError();
    return handle;
}

int32_t SockConnect(int32_t handle, const SockAddress& address, int32_t& error)
{
    sockaddr_storage peer{};
    socklen_t length = static_cast<socklen_t>(std::min<size_t>(address.length, sizeof peer));
    std::memcpy(&peer, address.bytes, length);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&peer), length) == 0)
        return 0;
    error = SystemError();
    // error is filled for a connection under way too, so callers must go by the result.
    return SockIsWouldBlock(error) ? 1 : -1;
}

int32_t SockConnectResult(int32_t handle)
{
    int value = 0;
    socklen_t length = sizeof value;
    // Reading SO_ERROR also clears it: the outcome of a failed connection can be fetched only
    // once.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &length) != 0)
        return SystemError();
    return value == 0 ? 0 : kSocketErrorBase + value;
}

int32_t SockSend(int32_t handle, const void* data, size_t length, int32_t& error)
{
    ssize_t sent = send(handle, data, length, MSG_NOSIGNAL);
    if (sent < 0)
    {
        error = SystemError();
        return -1;
    }
    // May be less than length; the caller has to send the rest.
    return static_cast<int32_t>(sent);
}

int32_t SockReceive(int32_t handle, void* buffer, size_t size, int32_t& error)
{
    ssize_t received = recv(handle, buffer, size, 0);
    if (received < 0)
    {
        error = SystemError();
        return -1;
    }
    return static_cast<int32_t>(received);
}

bool SockShutdownSend(int32_t handle, int32_t& error)
{
    // Ends only the sending half: the peer reads an end of data, while this side can still
    // receive.
    if (shutdown(handle, SHUT_WR) == 0)
        return true;
    error = SystemError();
    return false;
}

bool SockPoll(SockPollEntry* entries, size_t count, int32_t waitMs, int32_t& error)
{
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i)
    {
        // poll skips negative descriptors and leaves their revents at 0, so an entry without a
        // handle comes back not ready.
        fds[i].fd = entries[i].handle;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        // Cleared before the wait, so that a failed poll leaves no stale answers behind.
        entries[i].readReady = entries[i].writeReady = false;
    }
    int result;
    do
        result = poll(fds.data(), fds.size(), waitMs);
    while (result < 0 && errno == EINTR);
    if (result < 0)
    {
        error = SystemError();
        return false;
    }
    for (size_t i = 0; i < count; ++i)
    {
        short got = fds[i].revents;
        bool trouble = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // poll reports trouble unasked, so it is matched with what the entry wants. A refused
        // connection waited on for writing gives POLLERR, hence writeReady, and SockConnectResult
        // then tells why.
        entries[i].readReady = entries[i].wantRead && ((got & POLLIN) != 0 || trouble);
        entries[i].writeReady = entries[i].wantWrite && ((got & POLLOUT) != 0 || trouble);
    }
    return true;
}
