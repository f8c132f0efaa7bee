#pragma once

#include "core/Array.h"
#include "core/List.h"
#include "net/SocketHttp.h"

// Told once per request: result is the local file's path when the request named one, else the
// downloaded content.
class ClsFileDownloaderTarget
{
public:
    virtual void OnDownloaded(bool ok, const ClsString& result) = 0;
    virtual ~ClsFileDownloaderTarget() = default;
};

// Fetches whole files with plain GET requests from the preview content host (the deployment
// setting "PreviewContentHost", which may carry ":port") over up to five connections, and
// stores each at a local path or hands its content over in memory.
//
// A file is written under a temporary name beside its place as it arrives, and moved there only
// when it arrived whole, so a failed download or write never leaves a cut file where a good one
// was; a large file never sits in memory.
class ClsFileDownloader : public ClsSocketHttpTarget
{
public:
    static constexpr int32_t kSlots = 5;
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    ClsFileDownloader();
    virtual ~ClsFileDownloader();
    // The program's one downloader, made on first use on the application thread.
    static ClsFileDownloader* GetInstance();
    // Null when none was made.
    static ClsFileDownloader* GetExisting();
    static void FreeInstance();
    ClsFileDownloader(const ClsFileDownloader&) = delete;
    ClsFileDownloader& operator=(const ClsFileDownloader&) = delete;

    // localFile empty: the content is delivered in memory. A file already on its way to the same
    // place for the same target, or for a target that went, is not fetched a second time (two
    // writers of one temporary file would cut each other's copy): that request answers this
    // target instead.
    bool AddRequest(ClsFileDownloaderTarget* target, const ClsString& path, const ClsString& localFile);
    // Drops every queued request; requests already on a connection go on.
    void ClearRequests();
    // Drops the target's queued requests only; the others' stay queued.
    void ClearRequests(ClsFileDownloaderTarget* target);
    // Forgets the target in every request, queued or on a connection: a target that is going
    // away is never called again. Its requests still run.
    void RemoveTarget(ClsFileDownloaderTarget* target);
    void Start();

    int32_t QueuedCount() const { return queue_.Count(); }

protected:
    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size,
                       bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    void OnClose(int32_t id, int32_t result) override;

private:
    struct Request
    {
        ClsFileDownloaderTarget* target = nullptr;
        ClsString host;
        bool secure = false;
        ClsString path;
        ClsString localFile;
    };
    struct Slot
    {
        Request request;
        ClsSocketHttp connection;
        bool idle = true;
        // The request on this slot still owes its target an answer.
        bool pending = false;
        // Counts the requests the slot took, so that a caller can tell whether the request it
        // handed over is still the slot's after calls that may have started another.
        uint64_t taken = 0;
    };

    // Tries to hand the queue's head to the slot; true when it took it.
    bool TakeHead(int32_t index);
    bool SendGet(int32_t index);
    void Answer(Slot& slot, bool ok, const ClsString& result);
    // Ends the slot's request as failed and frees the slot.
    void FailSlot(int32_t index);
    // Moves a file that arrived whole from its temporary name to its place.
    static bool KeepFile(const ClsString& path);
    bool ValidSlot(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(slots_.Count()); }

    ClsList<Request> queue_;
    ClsArray<Slot*> slots_;
};
