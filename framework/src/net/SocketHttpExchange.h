#pragma once

#include "core/Array.h"
#include "core/List.h"
#include "net/SocketHttp.h"

#include <cstdint>

// The owner of requests in a ClsSocketHttpExchange. Each request gets exactly one answer:
// the server's response (ok true, whatever its status), or a failure (ok false, an empty
// response, no body), unless its owner cancelled it. The body rule is that of
// ClsSocketHttpTarget.
class ClsSocketHttpExchangeTarget
{
public:
    virtual void OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                    bool* freeBody) = 0;

protected:
    ~ClsSocketHttpExchangeTarget() = default;
};

// Runs HTTPS requests over a pool of eight keep-alive connections. Requests wait first in, first
// out until a connection is free; a connection that finished is reused for the next request to
// the same host. Owners must cancel their requests (CancelAll) before they go away.
class ClsSocketHttpExchange : public ClsSocketHttpTarget
{
public:
    static constexpr int32_t kSlots = 8;
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    ClsSocketHttpExchange();
    virtual ~ClsSocketHttpExchange();
    ClsSocketHttpExchange(const ClsSocketHttpExchange&) = delete;
    ClsSocketHttpExchange& operator=(const ClsSocketHttpExchange&) = delete;

    // id is written before anything else happens. False when the request was started and
    // failed at once; its owner has been told already.
    //
    // With a body file, a 2xx answer's body is written to that file as it arrives (folders made,
    // an existing file replaced) rather than held in memory: the answer then carries no body,
    // only the number of bytes written. A failed answer leaves no file behind; an answer of
    // another status carries its body as usual.
    bool AddRequest(ClsSocketHttpExchangeTarget* owner, const ClsHttpMessage& request, uint64_t& id,
                    const ClsString& bodyFile = ClsString());
    // Drops the request without calling its owner; a running one loses its connection.
    bool Cancel(ClsSocketHttpExchangeTarget* owner, uint64_t id);
    bool CancelAll(ClsSocketHttpExchangeTarget* owner);
    // Hands the queue's head to the first slot that can take it.
    bool Start();
    // Hands the queue's head to this slot if it can take it.
    bool Start(int32_t slot, bool& started);

    int32_t QueuedCount() const { return queue_.Count(); }

protected:
    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size, bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    void OnClose(int32_t id, int32_t result) override;

private:
    struct Queued
    {
        uint64_t id = 0;
        ClsSocketHttpExchangeTarget* owner = nullptr;
        ClsHttpMessage request;
        ClsString bodyFile;
    };
    struct Slot
    {
        uint64_t id = 0;
        ClsSocketHttpExchangeTarget* owner = nullptr;
        ClsHttpMessage request;
        ClsString bodyFile;
        // The request on this slot still owes its owner an answer.
        bool pending = false;
        ClsSocketHttp connection;
    };

    bool Hand(int32_t index, bool& started);
    // Sends the slot's request on its connection.
    bool Send(Slot& slot);
    void TakeHead(Slot& slot);
    // Tells the slot's owner that its request failed, unless it was answered already.
    void Fail(Slot& slot);
    // After a failure: closes the slot's connection and lets the queue move on.
    void Recover(int32_t index);
    bool ValidSlot(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(slots_.Count()); }

    uint64_t counter_ = 0;
    ClsList<Queued> queue_;
    ClsArray<Slot*> slots_;
};
