#pragma once

#include "core/String.h"
#include "model/ArrangementSimple.h"
#include "model/SongSimple.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The account's catalogue (its songs or its default arrangements), read on a worker thread and
// stored in slices, each slice its own transaction, one slice at a time on a worker thread that
// the database is lent to: the statements and above all the commits (hundreds of milliseconds
// on a busy disk) of a catalogue of hundreds of thousands of songs then never hold the
// application thread, which waits for a slice only when it uses the database itself. The songs
// and arrangements a synchronisation needs whole are not sliced: their one transaction is what
// keeps a first synchronisation quick.
//
// Every row is inserted whole within one slice and stands on its own, so what earlier slices
// stored is sound to keep when a later slice fails or the merge is dropped: the stored copies
// are looked up again at each slice, so a row stored by other work between slices is never
// overwritten, and whatever was not stored is fetched again by the next start.
class ClsReplyMerge
{
public:
    enum class Kind : int32_t
    {
        kAccountSongs,       // inserted when not stored
        kDefaultArrangements // inserted when not stored
    };

    // The most rows one slice stores, whatever its time: it keeps each transaction small where
    // the clock is coarse.
    static constexpr size_t kSliceRows = 2000;
    // The stored copies looked up at a time, and the rows stored between two looks at the time.
    static constexpr size_t kLookupRecords = 100;

    // The kind of merge of a reply, from the request's path; false for a reply stored whole.
    static bool KindOf(const ClsString& path, Kind& kind);

    // Takes the reply's body, a block of malloc's that it frees: copying or freeing a body of
    // tens of megabytes is work the application thread leaves to the reader.
    ClsReplyMerge(Kind kind, void* body, size_t size);
    ~ClsReplyMerge();
    ClsReplyMerge(const ClsReplyMerge&) = delete;
    ClsReplyMerge& operator=(const ClsReplyMerge&) = delete;

    // On the worker thread: reads the reply's text (then let go); nothing but this object is
    // touched. The records read before a failure stay.
    void Read();
    // After Read: whether the whole reply read, and why not.
    bool HasRead() const { return read_; }
    const ClsString& GetReadError() const { return readError_; }

    // On the application thread, or on a worker while the database is lent to it: stores the
    // next records (at most a slice's) in one transaction, for about budgetMs (0: no limit of
    // time). True when nothing is left to store: all of it stored, the slice failed (its
    // transaction rolled back, HasFailed, the rest dropped) or the merge was dropped (the
    // slice rolled back).
    bool StoreSlice(uint64_t budgetMs);
    // Whether nothing is left to store.
    bool IsStoreOver() const { return next_ >= ids_.size(); }
    // After the store, on the application thread: links the default arrangements read to the
    // account's songs (as the data manager keeps them), at most rows of them and for about
    // budgetMs (0: no limit of time) at a time; true when all are linked. Nothing to link for
    // the account's songs.
    bool LinkSlice(const ClsSongSimpleSet& songs, uint64_t budgetMs, size_t rows = kSliceRows);
    // Frees what the sets hold (once the data manager has swapped its former sets into them),
    // as many records and for as long at a time; true when they are empty. Freeing hundreds of
    // thousands of records at once held the application thread for a third of a second.
    bool FreeSlice(uint64_t budgetMs, size_t rows = kSliceRows);
    // Drops what is not stored yet (a reply that did not read is never stored).
    void DropRest() { next_ = ids_.size(); }
    // From the application thread while a slice may be being stored on a worker: that slice
    // rolls back at its next look (between two lookups) and nothing more is stored. The slices
    // committed before stay, each whole.
    void Drop() { dropped_.store(true, std::memory_order_relaxed); }
    bool HasFailed() const { return failed_; }
    Kind GetKind() const { return kind_; }
    // The failure's box.
    const char* StoreFailedText() const;

    // The slices stored so far, and the time their commits took (for the trace log).
    int32_t GetSlices() const { return slices_; }
    uint64_t GetCommitMs() const { return commitMs_; }

    // The catalogue as read, for the data manager to keep.
    ClsSongSimpleSet& GetSongs() { return songs_; }
    ClsArrangementSimpleSet& GetArrangements() { return arrangements_; }

private:
    bool StoreRecords(size_t from, size_t to);

    Kind kind_;
    void* body_ = nullptr;
    size_t size_ = 0;
    bool read_ = false;
    ClsString readError_;
    ClsSongSimpleSet songs_;
    ClsArrangementSimpleSet arrangements_;
    // The records' ids in the reply's order, and how many of them were dealt with.
    std::vector<int64_t> ids_;
    size_t next_ = 0;
    // The next arrangement to link; null before linking begins or once it ended.
    ClsArrangementSimpleSet::Node* linkNext_ = nullptr;
    bool linked_ = false;
    bool failed_ = false;
    std::atomic<bool> dropped_{false};
    int32_t slices_ = 0;
    uint64_t commitMs_ = 0;
};
