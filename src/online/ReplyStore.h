#pragma once

#include "core/DateTime.h"
#include "core/LoopWorkerThread.h"
#include "core/MessageLoop.h"
#include "core/String.h"
#include "data/Database.h"
#include "model/ArrangementSimple.h"
#include "model/SongSimple.h"
#include "online/CatalogueTexts.h"
#include "online/DataManagerRequest.h"
#include "online/RecordMerge.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ClsReplyMerge;

// What the reply store tells the one it stores for (the data manager).
class ClsReplyStoreTarget
{
public:
    virtual ~ClsReplyStoreTarget() = default;
    // A reply that Start took is stored (or could not be): the requests after it may go. start
    // is the tick count at which its reply came, to log the whole handling's time (0: not
    // logged).
    virtual void OnReplyStored(const ClsDataManagerRequest& request, uint64_t start) = 0;
};

// Stores the web service's successful replies: the device's record, the service's settings, the
// store's and the account's record sets, the needed songs and arrangements, the change log's
// reply, and the account's catalogue, which it also keeps in memory for the songs tab.
//
// Most replies are stored at once, on the application thread. The catalogue (tens of megabytes)
// is read on a worker and stored in slices, and the record sets that read nothing of the
// signed-in session are stored on the same worker with the database lent to it: their commits
// wait on the disk there, not on the application thread. The needed songs and arrangements of a
// synchronisation (the whole library's content at the first one) are stored in one transaction
// on a thread of their own, the database lent to it the same way, each piece of the reply as
// soon as helper threads have read it. While such a reply is being stored
// the requests after it wait, so that replies are stored in the order they were asked for.
//
// Application thread only (but for the work on its worker).
class ClsReplyStore : public ClsMessageTarget
{
public:
    explicit ClsReplyStore(ClsReplyStoreTarget* target);
    ~ClsReplyStore() override;

    // Takes the reply of the request to store it off the loop or in slices: true when it did
    // (its target hears OnReplyStored once it is stored; a catalogue has taken the body,
    // *freeBody false); false when the reply is for Store.
    bool Start(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody, uint64_t start);
    // Stores the reply of the path at once; false when the path's reply is none of those it
    // stores.
    bool Store(const ClsDataManagerRequest& request, const ClsString& body);
    // The tiers: merged, then the tiers the reply lacks deleted. False when that deletion
    // failed the first time: the request is to be repeated after the rest of its batch.
    bool StoreSubscribables(const ClsDataManagerRequest& request, const ClsString& body);
    // Stores and replays the changes of the web service's change reply; a failure is shown.
    // The mark goes back to the one given when needed data of the synchronisation could not be
    // stored, so that it is fetched again.
    void StoreChanges(const ClsString& body, const ClsDateTime& markBefore);

    // Whether a reply is being stored (the requests after it wait).
    bool IsStoring() const { return merge_ != nullptr || records_ != nullptr || needed_ != nullptr; }
    // Drops the reply being stored and waits for its worker (a slice being stored rolls back);
    // what the slices before stored stays. No OnReplyStored comes for it.
    void Drop();
    // Needed data of the synchronisation under way could not be stored; ForgetNeeded starts
    // afresh.
    bool NeededFailed() const { return neededFailed_; }
    void ForgetNeeded() { neededFailed_ = false; }

    // The catalogue as the data manager hands it out (see there).
    ClsArrangementSimpleSet& GetArrangements();
    ClsArrangementSimpleSet& ReadArrangements();
    ClsArrangementSimpleSet& ReadArrangementTexts();
    bool ArrangementTextsPending() const { return textsPending_; }
    bool ReadArrangementTextsInBackground();
    bool IsReadingArrangementTexts() const { return texts_.IsRunning(); }
    bool ArrangementsAreStored();
    ClsSongSimpleSet& GetAccountSongs() { return accountSongs_; }

    bool OnMessage(int32_t type, int32_t data) override;

private:
    // Messages to itself on the application loop; their data is the generation of the merge
    // they belong to.
    enum : int32_t
    {
        kMessageMergeRead = 1,
        kMessageMergeSlice = 2,
        kMessageTextsRead = 3,
        kMessageRetiredSlice = 4,
        kMessageMergeStored = 5,
        kMessageRecordsStored = 6,
        kMessageNeededStored = 7,
        kMessageNeededFreed = 8
    };
    // A needed-data reply stored on a thread of its own (see needed_).
    struct NeededMerge;
    // How long the texts' own connection waits for the database while it is being written.
    static constexpr int32_t kTextsBusyTimeoutMs = 10000;
    // How long one slice of a large reply's merge writes before its commit (what an operator's
    // edit made meanwhile may wait for, besides the commit), and how long linking or freeing
    // its records may hold the application thread at a time.
    static constexpr uint64_t kMergeSliceMs = 12;

    void ShowError(const char* text);
    // The account's catalogue: read on a worker, then stored in slices, each written and
    // committed on the worker with the database lent to it, and linked in slices on the loop.
    // False when the path's reply is stored whole; otherwise the merge has taken the body
    // (*freeBody false).
    bool StartMerge(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody);
    void OnMergeRead(int32_t generation);
    void OnMergeSlice(int32_t generation);
    // Lends the database to the worker for the merge's next slice; false when it cannot be lent
    // (a transaction or statement of ours is open, or there is no loop to answer on).
    bool StoreSliceOnWorker(int32_t generation);
    // The worker stored its slice.
    void OnMergeStored(int32_t generation);
    // The merge is over (stored, failed or not read): the sets kept in memory take the reply's
    // records, and the target hears of it.
    void FinishMerge();
    // A finished merge, holding the sets' former records: they are freed a slice at a time.
    void RetireMerge(std::unique_ptr<ClsReplyMerge> merge);
    void OnRetiredSlice();

    void ClientsReply(const ClsString& body);
    void SettingsReply(const ClsString& body);
    void RecordsReply(const ClsDataManagerRequest& request, const ClsString& body);
    // What follows a record set's merge, on the loop: its failure told, the account reloaded.
    void RecordsMerged(const ClsDataManagerRequest& request, ClsMergeResult result, const ClsString& error);
    // Stores a reply of record sets on the merge's thread with the database lent to it; false
    // when it is for the loop to store (a merge that reads the session, no loop, the database
    // in use).
    bool StartRecordsMerge(const ClsDataManagerRequest& request, const void* body, size_t size, uint64_t start);
    void OnRecordsStored(int32_t generation);
    void NeededSongsReply(const ClsString& body);
    void NeededArrangementsReply(const ClsString& body);
    // Stores a needed-data reply (read, then the stored copies filled) on neededWorker_ with the
    // database lent to it, so that the application thread keeps drawing and answering meanwhile
    // (5,000 songs take most of a second); false when it is for the loop to store (no loop, the
    // database in use). The connection's buffer of the reply is taken over (*freeBody false)
    // when the store started.
    bool StartNeededMerge(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody,
                          uint64_t start);
    void OnNeededStored(int32_t generation);
    // What a needed-data reply came to (a NeededOutcome of the .cpp): a failure logged and
    // shown, and the batch's needed data marked as not stored.
    void NeededStored(int32_t outcome, const char* notSavedText);
    // Frees the objects of a stored needed-data reply on freeWorker_, after the one it frees
    // (here when there is no loop to answer on).
    void FreeOnThread(std::unique_ptr<NeededMerge> needed);
    void OnNeededFreed(int32_t generation);

    ClsReplyStoreTarget* target_;
    ClsArrangementSimpleSet defaultArrangements_;
    // The database's mark of writes when defaultArrangements_ was read from it; empty while it
    // holds the service's copy (or nothing).
    ClsDatabase::WriteMark arrangementsReadAt_;
    // Whether defaultArrangements_ was read from the database without its songs' texts.
    bool textsPending_ = false;
    // Those texts being read on a thread of their own.
    ClsCatalogueTexts texts_;
    ClsSongSimpleSet accountSongs_;
    bool subscribablesRetried_ = false;
    // A needed-data reply of the batch under way could not be stored.
    bool neededFailed_ = false;
    // The reply being read or stored in slices, and its request; null when none.
    std::unique_ptr<ClsReplyMerge> merge_;
    ClsDataManagerRequest mergeRequest_;
    int32_t mergeGeneration_ = 0;
    // A reply of record sets being stored on the merge's thread; null when none. Its commits
    // wait on the disk there, not on the application thread.
    struct RecordsMerge
    {
        ClsDataManagerRequest request;
        ClsString body;
        ClsMergeResult result = ClsMergeResult::kFailed;
        ClsString error;
        // When the reply came.
        uint64_t start = 0;
    };
    std::unique_ptr<RecordsMerge> records_;
    // A needed-data reply being stored on neededWorker_; null when none. Its parsed and
    // selected objects are freed on freeWorker_ afterwards: freeing thousands of songs took a
    // tenth of their storing, and the next request need not wait for it.
    std::unique_ptr<NeededMerge> needed_;
    // The threads that store the needed data and free it afterwards. They wait between
    // synchronisations rather than end: each keeps the memory it was given (its allocator's
    // arena), which a new thread would have to map and fault in again.
    ClsLoopWorkerThread neededWorker_;
    ClsLoopWorkerThread freeWorker_;
    // Which freeing freeWorker_ answers (a late answer of one abandoned is ignored).
    int32_t freeGeneration_ = 0;
    // Replies stored while freeWorker_ was still freeing one before: freed after it, one at a
    // time, rather than waited for on the application thread.
    std::vector<std::unique_ptr<NeededMerge>> toFree_;
    // The merge whose former records are being freed; null when none.
    std::unique_ptr<ClsReplyMerge> retired_;
    uint64_t mergeStart_ = 0;
    // The merge's one thread: reads the reply, then stores its slices, one at a time; it ends
    // with the merge.
    ClsLoopWorkerThread mergeWorker_;
};
