/*
 * Parses a reply into a set of songs or arrangements and inserts the records not yet stored, a
 * slice per call. Read must come first: it fills the set and ids_, the list that StoreSlice walks
 * with next_. Success, failure and a drop all end the store the same way, with next_ at the end of
 * ids_. LinkSlice and FreeSlice then work through the sets in steps of their own, returning false
 * while work is left so that the caller calls again.
 */
#include "online/ReplyMerge.h"

#include "core/Log.h"
#include "data/Database.h"
#include "platform/TickCount.h"

#include <cstdlib>

namespace
{
// "id IN (1,2,3)" of ids[from, to), to > from.
ClsString IdsCondition(const std::vector<int64_t>& ids, size_t from, size_t to)
{
    ClsString condition("id IN (");
    for (size_t i = from; i < to; ++i)
    {
        ClsString number;
        number.Format(i == from ? "%lld" : ",%lld", static_cast<long long>(ids[i]));
        condition.Append(number);
    }
    condition.Append(")");
    return condition;
}

template <class Set> void CollectIds(const Set& set, std::vector<int64_t>& ids)
{
    ids.reserve(set.Count());
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
        ids.push_back(node->key);
}

template <class Set> bool ReadInto(Set& set, ClsString& body, std::vector<int64_t>& ids, ClsString& error)
{
    const bool read = set.FromJson(body);
    error = set.error;
    // The ids are collected after a failed read too, so the caller must call DropRest before
    // StoreSlice if the partial records are not to be stored.
    CollectIds(set, ids);
    return read;
}

// Inserts the reply's records of ids[from, to) that are not stored.
template <class Set> bool InsertMissing(Set& local, Set& incoming, const std::vector<int64_t>& ids, size_t from,
                                        size_t to)
{
    // One select fetches the stored copies of the whole range, instead of a query for each record.
    if (!local.Select(IdsCondition(ids, from, to)))
        return false;
    for (size_t i = from; i < to; ++i)
    {
        if (local.Contains(ids[i]))
            continue;
        auto* record = incoming.Lookup(ids[i]);
        if (record != nullptr && !(*record)->Insert())
        {
            Log("Error: %lld not stored: %s\n", static_cast<long long>(ids[i]), (*record)->error.CStr());
            return false;
        }
    }
    return true;
}

} // namespace

bool ClsReplyMerge::KindOf(const ClsString& path, Kind& kind)
{
    if (path == "/songs/?simple=true")
        kind = Kind::kAccountSongs;
    else if (path == "/arrangements/?idUser=0&simple=true")
        kind = Kind::kDefaultArrangements;
    else
        return false;
    return true;
}

ClsReplyMerge::ClsReplyMerge(Kind kind, void* body, size_t size) : kind_(kind), body_(body), size_(size)
{
}

ClsReplyMerge::~ClsReplyMerge()
{
    std::free(body_);
}

void ClsReplyMerge::Read()
{
    ClsString text(body_, size_);
    // The block is let go before the parse, and the null keeps the destructor from freeing it
    // again.
    std::free(body_);
    body_ = nullptr;
    switch (kind_)
    {
    case Kind::kAccountSongs:
        read_ = ReadInto(songs_, text, ids_, readError_);
        break;
    case Kind::kDefaultArrangements:
        read_ = ReadInto(arrangements_, text, ids_, readError_);
        break;
    }
}

bool ClsReplyMerge::StoreRecords(size_t from, size_t to)
{
    switch (kind_)
    {
    case Kind::kAccountSongs:
    {
        ClsSongSimpleSet local;
        return InsertMissing(local, songs_, ids_, from, to);
    }
    case Kind::kDefaultArrangements:
    {
        ClsArrangementSimpleSet local;
        local.selectDefault = true;
        return InsertMissing(local, arrangements_, ids_, from, to);
    }
    }
    return false;
}

bool ClsReplyMerge::StoreSlice(uint64_t budgetMs)
{
    if (next_ >= ids_.size())
        return true;
    const uint64_t start = GetTickCountMs();
    // With 4500 ids the slices end at 2000, 4000 and 4500, if time allows.
    const size_t last = next_ + kSliceRows < ids_.size() ? next_ + kSliceRows : ids_.size();
    ClsDatabase* database = ClsDatabase::Instance();
    // Progress is counted in a local, and next_ moves on only once the commit has succeeded.
    size_t next = next_;
    // Remembered apart from ok, so that a transaction that did not begin is not aborted below.
    const bool began = database->BeginTransaction();
    bool ok = began;
    while (ok && next < last && !dropped_.load(std::memory_order_relaxed))
    {
        const size_t to = next + kLookupRecords < last ? next + kLookupRecords : last;
        ok = StoreRecords(next, to);
        next = to;
        // Looked at after a lookup's records, so even a tiny budget gets up to 100 ids done per
        // slice and the store moves forward.
        if (budgetMs != 0 && GetTickCountMs() - start >= budgetMs)
            break;
    }
    // A merge dropped meanwhile is given up at once: the slice rolls back without waiting for
    // a commit, and nothing more is stored.
    if (dropped_.load(std::memory_order_relaxed))
    {
        if (began)
            database->AbortTransaction();
        // Ends the store without setting failed_, so a drop is not reported as a failure.
        next_ = ids_.size();
        return true;
    }
    ++slices_;
    const uint64_t commit = GetTickCountMs();
    if (ok)
        ok = database->EndTransaction();
    else if (began)
        database->AbortTransaction();
    commitMs_ += GetTickCountMs() - commit;
    if (!ok)
    {
        failed_ = true;
        next_ = ids_.size();
        return true;
    }
    next_ = next;
    return next_ >= ids_.size();
}

bool ClsReplyMerge::LinkSlice(const ClsSongSimpleSet& songs, uint64_t budgetMs, size_t rows)
{
    // linked_ is needed because a null linkNext_ means both not begun and finished; without it a
    // further call after the end would link everything again.
    if (linked_ || kind_ != Kind::kDefaultArrangements)
        return true;
    if (linkNext_ == nullptr)
        linkNext_ = arrangements_.First();
    const uint64_t start = GetTickCountMs();
    // With kLookupRecords at 100 the clock is read when done is 99, 199 and so on.
    for (size_t done = 0; linkNext_ != nullptr; ++done)
    {
        // The clock is read now and then only: a link costs far less than a look at it.
        if (done >= rows || (budgetMs != 0 && done % kLookupRecords == kLookupRecords - 1 &&
                             GetTickCountMs() - start >= budgetMs))
            return false;
        // An arrangement whose song is not in the set gets an empty pointer.
        ClsPointer<ClsSongSimple>* song = songs.Lookup(linkNext_->value->idSong);
        linkNext_->value->song = song != nullptr ? *song : ClsPointer<ClsSongSimple>();
        // The node is kept between calls, so it must stay in arrangements_ until linking is over.
        linkNext_ = arrangements_.Next(linkNext_);
    }
    linked_ = true;
    return true;
}

bool ClsReplyMerge::FreeSlice(uint64_t budgetMs, size_t rows)
{
    const uint64_t start = GetTickCountMs();
    for (size_t done = 0;; ++done)
    {
        // Tested before the limits: with 2000 records and rows at 2000, the pass after the last
        // removal still returns true in the same call.
        if (songs_.IsEmpty() && arrangements_.IsEmpty())
            return true;
        if (done >= rows ||
            (budgetMs != 0 && done % kLookupRecords == kLookupRecords - 1 && GetTickCountMs() - start >= budgetMs))
            return false;
        if (!songs_.IsEmpty())
            songs_.Remove(songs_.First());
        else
            arrangements_.Remove(arrangements_.First());
    }
}

const char* ClsReplyMerge::StoreFailedText() const
{
    switch (kind_)
    {
    case Kind::kAccountSongs:
        return "Failed to save purchased songs";
    case Kind::kDefaultArrangements:
        return "Failed to save default arrangements";
    }
    return "";
}
