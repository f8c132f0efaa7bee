#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// IPv4 and IPv6 stream sockets over the system's socket calls. Handles are small non-negative numbers,
// -1 when there is none.
//
// Error codes are positive and never 1 or 2, so that a negated code cannot be mistaken for the
// socket layer's own results (-1 waiting, -2 time-out): a system error is kSocketErrorBase plus
// errno, a failed name look-up kLookupErrorBase plus the look-up's own code.
constexpr int32_t kSocketErrorBase = 10000;
constexpr int32_t kLookupErrorBase = 11000;

// The address of one resolved peer, of either family.
struct SockAddress
{
    uint8_t bytes[32] = {};
    uint32_t length = 0;
};

// True when the code says that a non-blocking call would have had to wait.
bool SockIsWouldBlock(int32_t error);
// A short text for a code of this layer.
const char* SockErrorText(int32_t error);

// Creates a socket (stream or datagram); -1 with error set on failure.
int32_t SockCreate(bool stream, int32_t& error);
bool SockClose(int32_t handle, int32_t& error);
bool SockSetBlocking(int32_t handle, bool blocking, int32_t& error);
// Bounds every later blocking send and receive (and a blocking connect) to timeoutMs; 0 = none.
bool SockSetTimeouts(int32_t handle, uint32_t timeoutMs, int32_t& error);
// Closing sends a normal FIN rather than a reset, whatever is still unsent.
bool SockSetNoLinger(int32_t handle, int32_t& error);

// Resolves host to its addresses of both families, in the order the system prefers them;
// blocks while the look-up runs, so only a worker (or a socket that blocks anyway) calls it.
bool SockResolve(const char* host, uint16_t port, std::vector<SockAddress>& addresses, int32_t& error);
// Whether the socket's family is the address's (a socket is made for one family).
bool SockFitsAddress(int32_t handle, const SockAddress& address);
// Creates a stream socket of the address's family; -1 with error set on failure.
int32_t SockCreateFor(const SockAddress& address, int32_t& error);
// 0 when connected at once, 1 when the connection is under way, -1 on failure.
int32_t SockConnect(int32_t handle, const SockAddress& address, int32_t& error);
// The outcome of a connection that was under way: 0 or an error code.
int32_t SockConnectResult(int32_t handle);

// Bytes moved (0 on receive: the peer closed), or -1 with error set. Sending never raises a
// signal when the peer has gone.
int32_t SockSend(int32_t handle, const void* data, size_t length, int32_t& error);
int32_t SockReceive(int32_t handle, void* buffer, size_t size, int32_t& error);
bool SockShutdownSend(int32_t handle, int32_t& error);

// One readiness check without waiting. Each entry asks for reading and/or writing; ready
// answers what is ready. An error or hang-up on a handle counts as ready for what was asked,
// so that the next call on it finds out what happened. waitMs is how long to wait for
// readiness (0 = not at all).
struct SockPollEntry
{
    int32_t handle = -1;
    bool wantRead = false;
    bool wantWrite = false;
    bool readReady = false;
    bool writeReady = false;
};
bool SockPoll(SockPollEntry* entries, size_t count, int32_t waitMs, int32_t& error);
