#pragma once

#include "core/List.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "net/SocketHttpExchange.h"

#include <cstdint>

// Kept out of this header: the shell includes it beside the view toolkit, whose names must not
// meet the song model's.
class ClsArrangement;
class ClsArrangementSet;

// A listener of the download manager. A listener registers itself on construction and leaves on
// destruction; listeners are told in the order they registered. The arrangement is valid only
// during the call. A listener may call back into the manager (add, cancel, ask what is queued)
// or go away while being told. Application thread only.
class ClsDownloadManagerTarget
{
public:
    ClsDownloadManagerTarget();
    virtual ~ClsDownloadManagerTarget();
    ClsDownloadManagerTarget(const ClsDownloadManagerTarget&) = delete;
    ClsDownloadManagerTarget& operator=(const ClsDownloadManagerTarget&) = delete;

    // After each track file of an arrangement but the last; (1, 1) when nothing had to be
    // downloaded.
    virtual void OnDownloadProgress(ClsArrangement* arrangement, int32_t done, int32_t total);
    // After the arrangement and its song were stored.
    virtual void OnDownloadFinished(ClsArrangement* arrangement);
    // When a step failed; with no arrangement (null) after Cancel.
    virtual void OnDownloadFailed(ClsArrangement* arrangement);
};

// One request of the download manager in flight.
struct ClsDownloadRequest
{
    enum Kind : int32_t
    {
        kSession = 0,
        kArrangement = 1,
        kSong = 2,
        kFile = 3
    };
    int32_t kind = kSession;
    ClsPointer<ClsArrangement> arrangement; // empty for the session check
    ClsString key;                          // a track file's song directory, "/" and file name
    bool signedAgain = false;               // a track file whose signature was refused once
};

// Brings songs onto the computer, one arrangement at a time: checks the signed-in session once
// for a run of arrangements, downloads the arrangement and its song as JSON from the web
// service, fetches every track file missing from the content folder from the object store with
// a signed URL (in parallel over its own pool of connections), and stores the song, marked
// downloaded, and the arrangement. A track file arrives under a temporary name beside its place
// and takes its name only once whole, so the content folder holds only whole files.
//
// A singleton of the application thread: every call, reply and listener call runs there.
class ClsDownloadManager final : public ClsSocketHttpExchangeTarget
{
public:
    static ClsDownloadManager* Instance();
    // Deletes the manager (at shut-down): its requests are cancelled, listeners let go without
    // being told.
    static void FreeInstance();
    static bool Exists();

    // Queues the arrangement (with its song); starts when nothing is under way.
    void AddSong(ClsPointer<ClsArrangement> arrangement);
    // Drops the requests, queue entries and file progress of the arrangement's song; no listener
    // is told. When that song was the one under way, the next queued song starts.
    void CancelSong(ClsPointer<ClsArrangement> arrangement);
    // Drops everything; every listener hears OnDownloadFailed with no arrangement.
    bool Cancel();
    // Whether a song of that directory waits or is being downloaded.
    bool IsQueued(const ClsString& directory) const;
    // How many of the track files of the song of that directory have arrived, of how many in
    // all; false while none of its files is being fetched.
    bool GetFileProgress(const ClsString& directory, int32_t& done, int32_t& total) const;

    void OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;

    // The temporary name a track file arrives under.
    static ClsString PartialPath(const ClsString& path) { return ClsString(path, ".part"); }

private:
    friend class ClsDownloadManagerTarget;

    struct Progress
    {
        int32_t done = 0;
        int32_t total = 0;
    };

    ClsDownloadManager();
    ~ClsDownloadManager();

    bool CheckSignedIn(ClsString& error);
    bool SessionResponse(bool ok, ClsHttpResponse* response, const void* body, size_t size, ClsString& error);
    bool ArrangementRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool ArrangementResponse(const ClsPointer<ClsArrangement>& arrangement, bool ok, ClsHttpResponse* response,
                             const void* body, size_t size, ClsString& error);
    bool SongRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool SongResponse(const ClsPointer<ClsArrangement>& arrangement, bool ok, ClsHttpResponse* response,
                      const void* body, size_t size, ClsString& error);
    bool SongFilesRequest(const ClsPointer<ClsArrangement>& arrangement, bool& complete, ClsString& error);
    bool FileRequest(const ClsPointer<ClsArrangement>& arrangement, const ClsString& fileName, bool signedAgain,
                     ClsString& error);
    // finished: every file of the song is in place and the song was stored.
    bool FileResponse(const ClsDownloadRequest& entry, bool ok, ClsHttpResponse* response, size_t size,
                      bool& finished, ClsString& error);
    bool ArrangementInsert(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool ReplaceArrangements(ClsArrangement& arrangement, ClsArrangementSet& downloaded, ClsString& error);

    // Adds a web-service or object-store request; false when the pool refused it.
    bool Add(const ClsHttpMessage& request, const ClsDownloadRequest& entry, const ClsString& bodyFile);
    // The next queued arrangement, when nothing is under way.
    void StartNext();
    // A failed step: everything under way is dropped, the listeners are told, the error shown.
    void Fail(const ClsPointer<ClsArrangement>& arrangement, const ClsString& error);
    void Finished(const ClsPointer<ClsArrangement>& arrangement);
    // Every request cancelled, their temporaries removed, the progress forgotten.
    void DropAll();
    void RemovePartial(const ClsDownloadRequest& entry);
    void SignOut();

    void TellProgress(ClsArrangement* arrangement, int32_t done, int32_t total);
    void TellFinished(ClsArrangement* arrangement);
    void TellFailed(ClsArrangement* arrangement);
    bool IsListening(ClsDownloadManagerTarget* listener) const;

    ClsSocketHttpExchange exchange_;
    ClsList<ClsPointer<ClsArrangement>> queue_;
    ClsMap<int64_t, ClsDownloadRequest> requests_{101};
    ClsMap<ClsString, Progress> fileProgress_{101};
    ClsList<ClsDownloadManagerTarget*> listeners_;
    // Between handing a request to the pool and learning its id: the pool answers a request that
    // fails at once before AddRequest returns.
    bool adding_ = false;
    // The song being told that all its files are present, and whether a listener withdrew that
    // song (or everything) meanwhile: withdrawing some other song must not stop it being stored.
    ClsString completing_;
    bool completingWithdrawn_ = false;
    // How far the object store's clock is ahead of this PC's, in seconds, as its last refusal
    // of a signature told: it judges the hour a signature lasts by its own clock.
    int64_t storeClockAhead_ = 0;
};
