/*
 * Spreads queued HTTP requests over a fixed set of connections, each carrying one request at a
 * time. A request waits in the queue until Hand moves the head into a slot, either by opening a
 * closed connection or by reusing an idle one to the same host. The connection's callbacks then
 * drive the slot: OnConnect sends, OnReceivedResponse answers the owner, and OnClose lets the slot
 * take the next request. A slot's pending flag means its owner is still owed an answer; it is
 * cleared before the owner is called, because that call may add requests and re-enter this code.
 */
#include "net/SocketHttpExchange.h"

#include "core/Log.h"

ClsSocketHttpExchange::ClsSocketHttpExchange()
{
    ClsLogScope scope("ClsSocketHttpExchange::ClsSocketHttpExchange()\n");
    for (int32_t i = 0; i < kSlots; ++i)
    {
        Slot* slot = new Slot();
        // The slot's index is the id its connection reports, so the callbacks find the slot again
        // by indexing slots_.
        slot->connection.SetTarget(this, i);
        slots_.Add(slot);
    }
}

ClsSocketHttpExchange::~ClsSocketHttpExchange()
{
    for (Slot* slot : slots_)
    {
        // With pending and the target cleared first, closing neither answers an owner nor calls
        // back into this object while it is being destroyed.
        slot->pending = false;
        slot->connection.SetTarget(nullptr, 0);
        slot->connection.Close(kCloseTimeoutMs);
    }
    for (Slot* slot : slots_)
        delete slot;
    slots_.Clear();
    queue_.Clear();
}

bool ClsSocketHttpExchange::AddRequest(ClsSocketHttpExchangeTarget* owner, const ClsHttpMessage& request,
                                       uint64_t& id, const ClsString& bodyFile)
{
    // A signed object-store path carries its signature in the query, which stays out of the log.
    int32_t mark = request.path.Find("?");
    ClsString pathOnly = mark >= 0 ? request.path.Left(static_cast<size_t>(mark)) : request.path;
    Log("ClsSocketHttpExchange::AddRequest(%p, %s, %s)\n", static_cast<void*>(owner), request.host.CStr(),
        pathOnly.CStr());
    id = ++counter_;
    queue_.Append(Queued{id, owner, request, bodyFile});
    // The result concerns the head of the queue, which can be an older request than this one. True
    // also covers a request that merely waits.
    return Start();
}

bool ClsSocketHttpExchange::Cancel(ClsSocketHttpExchangeTarget* owner, uint64_t id)
{
    for (int32_t i = 0; i < static_cast<int32_t>(slots_.Count()); ++i)
    {
        Slot& slot = *slots_[static_cast<uint32_t>(i)];
        // Cancelled slots hold id 0, so 0 must not match. An answered slot keeps its id and owner
        // until it takes another request, so cancelling a finished id still closes that
        // connection.
        if (slot.owner != owner || slot.id != id || id == 0)
            continue;
        slot.id = 0;
        slot.owner = nullptr;
        slot.pending = false;
        slot.request.Clear();
        Recover(i);
    }
    for (ClsList<Queued>::Node* node = queue_.Head(); node != nullptr;)
    {
        ClsList<Queued>::Node* next = node->next;
        if (node->value.owner == owner && node->value.id == id)
            queue_.Remove(node);
        node = next;
    }
    return true;
}

bool ClsSocketHttpExchange::CancelAll(ClsSocketHttpExchangeTarget* owner)
{
    // The queue is purged before the slots, since Recover can start the next queued request and
    // would otherwise pick up one of this owner's.
    for (ClsList<Queued>::Node* node = queue_.Head(); node != nullptr;)
    {
        ClsList<Queued>::Node* next = node->next;
        if (node->value.owner == owner)
            queue_.Remove(node);
        node = next;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(slots_.Count()); ++i)
    {
        Slot& slot = *slots_[static_cast<uint32_t>(i)];
        if (slot.owner != owner || owner == nullptr)
            continue;
        slot.id = 0;
        slot.owner = nullptr;
        slot.pending = false;
        slot.request.Clear();
        Recover(i);
    }
    return true;
}

// The queue must not be empty. Pending is set here, before Connect or Send, so that a callback
// arriving during those calls finds the request in place.
void ClsSocketHttpExchange::TakeHead(Slot& slot)
{
    Queued head = queue_.PopFront();
    slot.id = head.id;
    slot.owner = head.owner;
    slot.request.Swap(head.request);
    slot.bodyFile = head.bodyFile;
    slot.pending = true;
}

bool ClsSocketHttpExchange::Send(Slot& slot)
{
    // Set for each request, even when empty, so that a path left from an earlier request is not
    // used.
    slot.connection.SetResponseFile(slot.bodyFile);
    return slot.connection.SendRequest(slot.request, nullptr, 0);
}

// Answers the owner with an empty failed response, at most once per request: a second call finds
// pending cleared and does nothing.
void ClsSocketHttpExchange::Fail(Slot& slot)
{
    if (!slot.pending)
        return;
    slot.pending = false;
    ClsHttpResponse empty;
    bool freeBody = true;
    if (slot.owner != nullptr)
        slot.owner->OnReceivedResponse(slot.id, false, &empty, nullptr, 0, &freeBody);
}

void ClsSocketHttpExchange::Recover(int32_t index)
{
    Slot& slot = *slots_[static_cast<uint32_t>(index)];
    slot.connection.Close(kCloseTimeoutMs);
    // A connection that closed at once (it was not connected) reports no close of its own.
    if (!slot.connection.IsOpen() && !slot.pending)
    {
        bool started = false;
        Start(index, started);
    }
}

// Needs a non-empty queue. Started tells whether the head was taken; the result is false only when
// it was taken and failed at once, so true with started false means the request still waits.
bool ClsSocketHttpExchange::Hand(int32_t index, bool& started)
{
    started = false;
    Slot& slot = *slots_[static_cast<uint32_t>(index)];
    ClsSocketHttp& connection = slot.connection;
    if (slot.pending)
        return true;
    if (!connection.IsOpen())
    {
        connection.Open(true, true);
        // The head is taken only after opening worked, so a failure here leaves it queued for
        // another slot.
        if (!connection.IsOpen())
            return true;
        TakeHead(slot);
        uint64_t id = slot.id;
        started = true;
        // Callbacks inside Connect may already have failed this request and given the slot
        // another; comparing ids keeps the newer one from being failed in its place.
        if (!connection.Connect(slot.request.host, true) && slot.id == id)
        {
            Fail(slot);
            if (connection.IsOpen())
                connection.Close(kCloseTimeoutMs);
            return false;
        }
        return true;
    }
    // Hosts are compared as written, so "host" and "host:443" do not share a connection. A
    // cancelled slot has an empty host and is not reused.
    if (connection.IsIdle() && slot.request.host == queue_.Head()->value.request.host && !slot.request.host.IsEmpty())
    {
        TakeHead(slot);
        uint64_t id = slot.id;
        started = true;
        if (!Send(slot) && slot.id == id)
        {
            Fail(slot);
            Recover(index);
            return false;
        }
    }
    return true;
}

bool ClsSocketHttpExchange::Start()
{
    Log("ClsSocketHttpExchange::Start()\n");
    // Hands out at most one request, to the first slot that takes it. A closed slot 0 is therefore
    // opened even if slot 1 idles on the right host.
    for (int32_t i = 0; i < static_cast<int32_t>(slots_.Count()) && !queue_.IsEmpty(); ++i)
    {
        Log("ClsSocketHttpExchange::Start(%d)\n", i);
        bool started = false;
        bool ok = Hand(i, started);
        if (started)
            return ok;
    }
    return true;
}

bool ClsSocketHttpExchange::Start(int32_t slot, bool& started)
{
    Log("ClsSocketHttpExchange::Start(%d)\n", slot);
    started = false;
    if (queue_.IsEmpty() || !ValidSlot(slot))
        return true;
    return Hand(slot, started);
}

void ClsSocketHttpExchange::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsSocketHttpExchange::OnConnect(%d, %d)\n", id, result);
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    if (result == 0 && slot.pending)
    {
        uint64_t request = slot.id;
        // Nothing more to do if the request is on its way, or if the slot moved on to another
        // request during Send.
        if (Send(slot) || slot.id != request)
            return;
    }
    Fail(slot);
    Recover(id);
}

void ClsSocketHttpExchange::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    ClsLogScope scope("ClsSocketHttpExchange::OnSentRequest(%d, %s)\n", id, ok ? "yes" : "no");
    // A successful send needs no action, as the slot stays pending until its response or a close.
    if (ok || !ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    Fail(slot);
    Recover(id);
}

void ClsSocketHttpExchange::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body,
                                               size_t size, bool* freeBody)
{
    ClsLogScope scope("ClsSocketHttpExchange::OnReceivedResponse(%d, %s)\n", id, ok ? "yes" : "no");
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    if (slot.pending)
    {
        slot.pending = false;
        if (slot.owner != nullptr)
        {
            if (ok)
            {
                slot.owner->OnReceivedResponse(slot.id, true, response, body, size, freeBody);
            }
            else
            {
                // Failures carry nothing of a half-read answer.
                ClsHttpResponse empty;
                // The owner gets no body, and the connection's own freeBody stays true, so the
                // connection frees whatever had arrived.
                bool unused = true;
                slot.owner->OnReceivedResponse(slot.id, false, &empty, nullptr, 0, &unused);
            }
        }
    }
    if (slot.pending)
        return; // the owner's callback already put a new request on this slot
    if (!ok)
    {
        Recover(id);
        return;
    }
    bool started = false;
    // An idle connection the head cannot use is closed, also when the queue is empty. If the slot
    // served host A and the head wants host B, Hand takes nothing, the connection closes, and
    // OnClose then opens it for B.
    if (Start(id, started) && !started && slot.connection.IsIdle())
        slot.connection.Close(kCloseTimeoutMs);
}

void ClsSocketHttpExchange::OnClose(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsSocketHttpExchange::OnClose(%d, %d)\n", id, result);
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    // A close while a request is pending counts as its failure. The owner's callback may reopen
    // this connection, hence the check that follows.
    Fail(slot);
    if (slot.connection.IsOpen())
        return;
    bool started = false;
    Start(id, started);
}
