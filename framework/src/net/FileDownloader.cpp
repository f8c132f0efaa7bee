/*
 * Runs a first-in, first-out queue of GET requests over a fixed set of connection slots.
 * AddRequest queues a request and calls Start, which hands the queue's head to a slot through
 * TakeHead; the connection's events then drive the slot on, from OnConnect to SendGet to
 * OnReceivedResponse. Each ending, good or bad, goes through Answer, which tells the target, and
 * Start runs again so that the queue moves on. Targets may add requests from inside OnDownloaded,
 * so a slot can already hold another request when a call returns. The idle, pending and taken
 * fields exist to keep that straight.
 */
#include "net/FileDownloader.h"

#include "core/DeploymentSettings.h"
#include "core/File.h"
#include "core/Log.h"

#include <cstdio>

namespace
{
ClsFileDownloader* instance = nullptr;
} // namespace

ClsFileDownloader* ClsFileDownloader::GetInstance()
{
    if (instance == nullptr)
        instance = new ClsFileDownloader();
    return instance;
}

ClsFileDownloader* ClsFileDownloader::GetExisting()
{
    return instance;
}

void ClsFileDownloader::FreeInstance()
{
    delete instance;
    instance = nullptr;
}

ClsFileDownloader::ClsFileDownloader()
{
    ClsLogScope scope("ClsFileDownloader::ClsFileDownloader()\n");
    for (int32_t i = 0; i < kSlots; ++i)
    {
        Slot* slot = new Slot();
        // The slot's index travels as the connection's id, and the event methods use it to find
        // the slot again.
        slot->connection.SetTarget(this, i);
        slots_.Add(slot);
    }
}

ClsFileDownloader::~ClsFileDownloader()
{
    // All connections are detached before they are closed, so closing cannot call back into an
    // object being destroyed. Slots are deleted only after every connection was closed. Requests
    // still running or queued get no answer.
    for (Slot* slot : slots_)
    {
        slot->pending = false;
        slot->connection.SetTarget(nullptr, 0);
        slot->connection.Close(kCloseTimeoutMs);
    }
    for (Slot* slot : slots_)
        delete slot;
    slots_.Clear();
    queue_.Clear();
}

bool ClsFileDownloader::AddRequest(ClsFileDownloaderTarget* target, const ClsString& path,
                                   const ClsString& localFile)
{
    Request request;
    request.target = target;
    request.host = ClsDeploymentSettings::Get().GetString("PreviewContentHost");
    request.secure = false;
    request.path = path;
    request.localFile = localFile;
    Log("ClsFileDownloader::AddRequest(%p, %s, %s, %s, %s)\n", static_cast<void*>(target),
        request.host.CStr(), path.CStr(), localFile.CStr(), "no");
    // Requests for content in memory are not merged; each one is fetched by itself.
    if (!localFile.IsEmpty())
    {
        // Lets an earlier request serve this one. If A asked for a file and was then removed, its
        // request has a null target; when B asks for the same file, B takes the request over and
        // is answered once. A request of another target still present is not taken over.
        auto same = [&](Request& earlier)
        {
            if (earlier.localFile != localFile || earlier.path != path || earlier.host != request.host ||
                (earlier.target != nullptr && earlier.target != target))
                return false;
            earlier.target = target;
            return true;
        };
        for (Slot* slot : slots_)
        {
            // A finished slot keeps its old request, so without the pending test a new request
            // could be matched to one already answered.
            if (slot->pending && same(slot->request))
            {
                Log("ClsFileDownloader::AddRequest %s is on its way already\n", localFile.CStr());
                return true;
            }
        }
        for (Request& queued : queue_)
        {
            if (same(queued))
                return true;
        }
    }
    queue_.Append(request);
    // A request that fails at once is answered inside this call, so the target must be ready for
    // OnDownloaded before AddRequest returns.
    Start();
    return true;
}

void ClsFileDownloader::ClearRequests()
{
    // The dropped requests are not answered; their targets hear nothing more of them.
    queue_.Clear();
}

void ClsFileDownloader::ClearRequests(ClsFileDownloaderTarget* target)
{
    ClsList<Request> kept;
    for (const Request& request : queue_)
    {
        if (request.target != target)
            kept.Append(request);
    }
    queue_ = kept;
}

void ClsFileDownloader::RemoveTarget(ClsFileDownloaderTarget* target)
{
    for (Request& request : queue_)
    {
        if (request.target == target)
            request.target = nullptr;
    }
    for (Slot* slot : slots_)
    {
        // pending is left as it is, so the transfer runs to its normal end and Answer merely skips
        // the call.
        if (slot->request.target == target)
            slot->request.target = nullptr;
    }
}

void ClsFileDownloader::Answer(Slot& slot, bool ok, const ClsString& result)
{
    if (!slot.pending)
        return;
    // Cleared before the call, because the target may add a request that takes this very slot and
    // sets pending for itself. It also makes a later event for the same request, such as the close
    // after a response, find nothing to answer.
    slot.pending = false;
    if (slot.request.target != nullptr)
        slot.request.target->OnDownloaded(ok, result);
}

bool ClsFileDownloader::SendGet(int32_t index)
{
    Slot& slot = *slots_[static_cast<uint32_t>(index)];
    ClsHttpMessage get;
    get.method = "GET";
    get.host = slot.request.host;
    get.path = slot.request.path;
    // A file's body goes straight to its temporary name as it arrives.
    slot.connection.SetResponseFile(
        slot.request.localFile.IsEmpty() ? ClsString() : ClsString(slot.request.localFile, ".part"));
    return slot.connection.SendRequest(get, nullptr, 0);
}

void ClsFileDownloader::FailSlot(int32_t index)
{
    Slot& slot = *slots_[static_cast<uint32_t>(index)];
    slot.connection.Close(kCloseTimeoutMs);
    // The slot is freed before the target is told, so that a request added from OnDownloaded finds
    // it idle.
    slot.idle = true;
    Answer(slot, false, slot.request.localFile);
}

// The queue must not be empty. A false answer leaves the head queued for another slot or a later
// Start.
bool ClsFileDownloader::TakeHead(int32_t index)
{
    Slot& slot = *slots_[static_cast<uint32_t>(index)];
    ClsSocketHttp& connection = slot.connection;
    if (!slot.idle || slot.pending)
        return false;
    // This refers into the queue and is not to be used after PopFront; from there on slot.request
    // is read.
    const Request& head = queue_.Head()->value;
    if (connection.IsConnected())
    {
        // An open connection is reused only for the host it is connected to.
        if (!connection.IsIdle() || head.host != slot.request.host)
            return false;
        slot.request = queue_.PopFront();
        slot.idle = false;
        slot.pending = true;
        ++slot.taken;
        if (!SendGet(index))
            FailSlot(index);
        return true;
    }
    if (connection.IsOpen())
        return false; // still closing
    // Opened before the head is taken out, so a connection that cannot be opened does not cost the
    // queue a request.
    connection.Open(head.secure, true);
    if (!connection.IsOpen())
        return false;
    slot.request = queue_.PopFront();
    slot.idle = false;
    slot.pending = true;
    // Remembers which request this call started. If it is number 7 and its failure is answered
    // inside Connect, the slot may have moved on to number 8; the numbers then differ and the
    // cleanup below must leave it alone.
    const uint64_t taken = ++slot.taken;
    if (!connection.Connect(slot.request.host, true))
    {
        // The failure's answer may have started the next request on this slot already (the
        // queue moves on, or the target added a request); that one goes on undisturbed.
        if (slot.taken != taken)
            return true;
        // Its failure was reported through OnConnect; make sure the slot is free again.
        if (slot.pending)
            FailSlot(index);
        else if (connection.IsOpen() && !connection.IsConnected())
            connection.Close(kCloseTimeoutMs);
        slot.idle = true;
    }
    return true;
}

void ClsFileDownloader::Start()
{
    Log("ClsFileDownloader::Start()\n");
    // Each round places one request and begins again at the first slot; it ends when no slot takes
    // the head. Later requests never overtake it, even when a slot connected to their host is
    // free.
    while (!queue_.IsEmpty())
    {
        bool taken = false;
        for (int32_t i = 0; i < static_cast<int32_t>(slots_.Count()) && !queue_.IsEmpty() && !taken; ++i)
            taken = TakeHead(i);
        if (!taken)
            break;
    }
}

bool ClsFileDownloader::KeepFile(const ClsString& path)
{
    ClsString part(path, ".part");
    // Both names lie in the same folder, so the rename does not copy, and on POSIX systems it
    // replaces an older file in one step. On failure the temporary file is removed.
    if (std::rename(part.CStr(), path.CStr()) == 0)
        return true;
    Log("Error: writing %s failed\n", path.CStr());
    std::remove(part.CStr());
    return false;
}

void ClsFileDownloader::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsFileDownloader::OnConnect(%d, %d)\n", id, result);
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    if (result == 0 && slot.pending)
    {
        // A failed send may have been answered already through OnSentRequest. pending is then
        // false and there is nothing left to fail.
        if (!SendGet(id) && slot.pending)
        {
            FailSlot(id);
            Start();
        }
        return;
    }
    FailSlot(id);
    // The slot is free again: queued requests must not wait for an event that never comes.
    Start();
}

// A successful send needs no action, as the slot waits for its response; only a failure ends the
// request here.
void ClsFileDownloader::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    if (ok || !ValidSlot(id))
        return;
    ClsLogScope scope("ClsFileDownloader::OnSentRequest(%d, no)\n", id);
    FailSlot(id);
    Start();
}

void ClsFileDownloader::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body,
                                           size_t size, bool*)
{
    ClsLogScope scope("ClsFileDownloader::OnReceivedResponse(%d, %s)\n", id, ok ? "yes" : "no");
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    if (ok && response != nullptr)
    {
        // Only 2xx counts as success: 204 passes, while a redirect such as 302 is a failure and is
        // not followed.
        if (response->status < 200 || response->status > 299)
        {
            ok = false;
        }
        else
        {
            Log("Received file: %s\n", slot.request.localFile.CStr());
            // The body was written under a temporary name beside its place as it arrived.
            if (!slot.request.localFile.IsEmpty())
                ok = KeepFile(slot.request.localFile);
        }
    }
    slot.idle = true;
    if (slot.request.localFile.IsEmpty())
        Answer(slot, ok, body != nullptr ? ClsString(body, size) : ClsString());
    else
        Answer(slot, ok, slot.request.localFile);
    Start();
    // Still idle after Start means no queued request took this connection, so it is closed rather
    // than held open. If one did, idle is false and the connection must stay.
    if (slot.idle && slot.connection.IsOpen())
        slot.connection.Close(kCloseTimeoutMs);
}

void ClsFileDownloader::OnClose(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsFileDownloader::OnClose(%d, %s)\n", id, result != 0 ? "yes" : "no");
    if (!ValidSlot(id))
        return;
    Slot& slot = *slots_[static_cast<uint32_t>(id)];
    slot.idle = true;
    // Reports a failure only if the connection closed before the response was answered; after a
    // normal download pending is false and this does nothing.
    Answer(slot, false, slot.request.localFile);
    if (slot.connection.IsOpen())
        return;
    // TakeHead passes over a slot whose connection is still closing, so a request may have been
    // waiting for exactly this event.
    Start();
}
