#pragma once

#include "core/String.h"
#include "data/Database.h"
#include "model/Arrangement.h"
#include "model/ArrangementSimple.h"
#include "model/Song.h"
#include "model/SongSimple.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A reply of many records (the account's catalogue of songs or default arrangements, the songs
// and arrangements a synchronisation needs whole), read on a worker thread and stored on the
// application thread in slices, each slice its own transaction: a catalogue of hundreds of
// thousands of songs then never holds the application thread for longer than one slice.
//
// Every record is stored whole within one slice, and each stands on its own (a catalogue row
// inserted, a stored song or arrangement filled with its content), so what earlier slices stored
// is sound to keep when a later slice fails or the merge is dropped: the stored copies are looked
// up again at each slice, so an edit or a download stored between slices is never overwritten,
// and whatever was not stored is fetched again by the next start or synchronisation.
class ClsReplyMerge
{
public:
    enum class Kind : int32_t
    {
        kAccountSongs,        // inserted when not stored
        kDefaultArrangements, // inserted when not stored
        kNeededSongs,         // fills the stored songs without content
        kNeededArrangements   // fills the stored arrangements without content
    };

    // The most records one slice stores, whatever its time (catalogue rows, whole songs or
    // arrangements): it keeps each transaction small where the clock is coarse.
    static constexpr size_t kSliceRows = 2000;
    static constexpr size_t kSliceWholeRecords = 200;
    // The catalogue's stored copies looked up at a time; the whole records stored between two
    // looks at the time.
    static constexpr size_t kLookupRecords = 100;
    static constexpr size_t kWholeRecordsStep = 10;

    // The kind of merge of a reply, from the request's path; false for a reply stored whole.
    static bool KindOf(const ClsString& path, Kind& kind);

    ClsReplyMerge(Kind kind, const void* body, size_t size);

    // On the worker thread: reads the reply's text (then let go); nothing but this object is
    // touched. The records read before a failure stay.
    void Read();
    // After Read: whether the whole reply read, and why not.
    bool HasRead() const { return read_; }
    const ClsString& GetReadError() const { return readError_; }

    // On the application thread: stores the next records (at most a slice's) in one transaction,
    // for about budgetMs (0: no limit of time). True when nothing is left to store: all of it
    // stored, or the slice failed (its transaction rolled back, HasFailed, the rest dropped).
    bool StoreSlice(uint64_t budgetMs);
    // Drops what is not stored yet (a reply that did not read is never stored).
    void DropRest() { next_ = ids_.size(); }
    bool HasFailed() const { return failed_; }
    bool IsNeeded() const { return kind_ == Kind::kNeededSongs || kind_ == Kind::kNeededArrangements; }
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
    // The stored copies of the records not stored yet, for the needed kinds: read again unless
    // nothing was written since the last slice.
    bool SelectStored();

    Kind kind_;
    ClsString body_;
    bool read_ = false;
    ClsString readError_;
    ClsSongSimpleSet songs_;
    ClsArrangementSimpleSet arrangements_;
    ClsSongSet neededSongs_;
    ClsArrangementSet neededArrangements_;
    ClsSongSet storedSongs_;
    ClsArrangementSet storedArrangements_;
    bool storedRead_ = false;
    ClsDatabase::WriteMark storedMark_;
    // The records' ids in the reply's order, and how many of them were dealt with.
    std::vector<int64_t> ids_;
    size_t next_ = 0;
    bool failed_ = false;
    int32_t slices_ = 0;
    uint64_t commitMs_ = 0;
};
