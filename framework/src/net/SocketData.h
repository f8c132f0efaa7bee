#pragma once

#include "net/Socket.h"

#include <cstddef>
#include <cstdint>

// Whole transfers over ClsSocket: send a buffer completely, receive exactly n bytes, receive
// until the peer closes, or receive until a delimiter. Each direction runs its own state machine
// (Cycle), re-entered from the socket's OnSend/OnReceive; the end of a transfer is told through
// OnSentData / OnReceivedData.
//
// ReceiveDataUntilClose and ReceiveDataUntilDelimiter allocate their buffer with malloc and hand
// it to OnReceivedData, which owns it from then on (release it with free). Their buffer never
// grows past maxSize bytes: a peer that sends more makes the receive fail.
class ClsSocketData : public ClsSocket
{
public:
    static constexpr uint32_t kInitialReceive = 65536;
    static constexpr uint32_t kDefaultMaxReceive = 1u << 30;

    ClsSocketData();
    ~ClsSocketData() override;

    // A new connection starts with nothing of the last one: no transfer under way and no bytes
    // kept from it.
    bool Open(bool secure, bool async, bool stream) override;

    bool SendData(const void* data, size_t size);
    bool ReceiveData(void* buffer, size_t size);
    bool ReceiveDataUntilClose(uint32_t maxSize = kDefaultMaxReceive);
    // The delimiter is not copied: it must outlive the receive (a constant).
    bool ReceiveDataUntilDelimiter(const char* delimiter, size_t length, uint32_t maxSize = kDefaultMaxReceive);

    bool IsSending() const { return directions_[kSend].state != kStart; }
    bool IsReceiving() const { return directions_[kReceive].state != kStart; }

    // The limit of each send and receive step (from its start or the socket's last readiness);
    // 60 seconds unless set.
    void SetStepTimeout(uint64_t timeoutMs) { stepTimeoutMs_ = timeoutMs; }
    // Whether a transfer failed because its step timed out, since the connection opened or the
    // last send began: a request's owner can then say "timed out" rather than nothing.
    bool HasTimedOut() const { return timedOut_; }

protected:
    void OnSecure(int32_t result) override;
    void OnSend(int32_t result) override;
    void OnReceive(int32_t result) override;
    void OnClose(int32_t result) override;

    virtual void OnSentData(bool ok, size_t size, void* data) = 0;
    virtual void OnReceivedData(bool ok, size_t size, void* data) = 0;

    // Bytes the receive under way has placed in its buffer so far.
    size_t ReceivedSoFar() const { return directions_[kReceive].state != kStart ? directions_[kReceive].done : 0; }

private:
    enum
    {
        kSend = 0,
        kReceive = 1
    };
    enum State
    {
        kStart = 0,
        kTransfer = 1,
        kTransferred = 2,
        kFinish = 3
    };
    struct Direction
    {
        uint32_t size = 0;
        uint32_t done = 0;
        uint8_t* data = nullptr;
        bool owned = false;
        State state = kStart;
        int32_t result = 0;
        bool busy = false;
        // Counts resets, so that a Cycle up the stack notices that its transfer was dropped.
        uint32_t generation = 0;
    };

    bool Cycle(int direction);
    // Grows an owned receive buffer; false when the limit is reached or memory ran out.
    bool GrowReceive(Direction& receive);
    // Looks for the delimiter in the received bytes; true when found (the rest is kept).
    bool FindDelimiter(Direction& receive);
    void ClearDirection(Direction& direction);
    // Drops both transfers, the kept bytes and the delimiter.
    void Reset();
    void FreeKept();

    Direction directions_[2];
    bool untilClose_ = false;
    const char* delimiter_ = nullptr;
    size_t delimiterLength_ = 0;
    uint32_t maxReceive_ = kDefaultMaxReceive;
    uint64_t stepTimeoutMs_ = 60000;
    bool timedOut_ = false;
    uint8_t* kept_ = nullptr;
    size_t keptLength_ = 0;
    size_t keptOffset_ = 0;
};
