#include "online/ReplyMerge.h"

#include "core/Log.h"
#include "data/Database.h"
#include "platform/TickCount.h"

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
    CollectIds(set, ids);
    return read;
}

// Inserts the reply's records of ids[from, to) that are not stored.
template <class Set> bool InsertMissing(Set& local, Set& incoming, const std::vector<int64_t>& ids, size_t from,
                                        size_t to)
{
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

// Fills each stored copy of ids[from, to) that has no content yet (a song without sections, an
// arrangement without entries) from the reply's copy; one stored with content or not stored is
// left alone. local holds the stored copies as they stand.
template <class Set> bool FillWithoutContent(Set& local, Set& incoming, const std::vector<int64_t>& ids, size_t from,
                                             size_t to)
{
    for (size_t i = from; i < to; ++i)
    {
        auto* stored = local.Lookup(ids[i]);
        auto* record = incoming.Lookup(ids[i]);
        if (stored == nullptr || record == nullptr || !(*stored)->sections.IsEmpty())
            continue;
        if (!(*stored)->UpdateFrom(**record))
        {
            Log("Error: %lld not stored: %s\n", static_cast<long long>(ids[i]), (*stored)->error.CStr());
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
    else if (path == "/songs/?needed=true")
        kind = Kind::kNeededSongs;
    else if (path == "/arrangements/?needed=true")
        kind = Kind::kNeededArrangements;
    else
        return false;
    return true;
}

ClsReplyMerge::ClsReplyMerge(Kind kind, const void* body, size_t size)
    : kind_(kind), body_(body != nullptr ? ClsString(body, size) : ClsString())
{
}

void ClsReplyMerge::Read()
{
    switch (kind_)
    {
    case Kind::kAccountSongs:
        read_ = ReadInto(songs_, body_, ids_, readError_);
        break;
    case Kind::kDefaultArrangements:
        read_ = ReadInto(arrangements_, body_, ids_, readError_);
        break;
    case Kind::kNeededSongs:
        read_ = ReadInto(neededSongs_, body_, ids_, readError_);
        break;
    case Kind::kNeededArrangements:
        read_ = ReadInto(neededArrangements_, body_, ids_, readError_);
        break;
    }
    body_ = ClsString();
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
    case Kind::kNeededSongs:
        return FillWithoutContent(storedSongs_, neededSongs_, ids_, from, to);
    case Kind::kNeededArrangements:
        return FillWithoutContent(storedArrangements_, neededArrangements_, ids_, from, to);
    }
    return false;
}

bool ClsReplyMerge::SelectStored()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (storedRead_ && storedMark_ == database->MarkWrites())
        return true;
    // Read once for the rest of the reply (the children's tables have no index on their song, so
    // each reading scans them whole), and again only after something else wrote meanwhile.
    const ClsString where = IdsCondition(ids_, next_, ids_.size());
    bool ok = false;
    if (kind_ == Kind::kNeededSongs)
    {
        storedSongs_.Clear();
        ok = storedSongs_.Select(where);
    }
    else
    {
        storedArrangements_.Clear();
        storedArrangements_.selectDefault = true;
        storedArrangements_.selectUser = true;
        storedArrangements_.selectNeeded = true;
        ok = storedArrangements_.Select(where);
    }
    storedRead_ = ok;
    return ok;
}

bool ClsReplyMerge::StoreSlice(uint64_t budgetMs)
{
    if (next_ >= ids_.size())
        return true;
    const uint64_t start = GetTickCountMs();
    const size_t most = IsNeeded() ? kSliceWholeRecords : kSliceRows;
    const size_t last = next_ + most < ids_.size() ? next_ + most : ids_.size();
    ClsDatabase* database = ClsDatabase::Instance();
    size_t next = next_;
    // Whole records take long each: the time is looked at more often.
    const size_t step = IsNeeded() ? kWholeRecordsStep : kLookupRecords;
    const bool began = (!IsNeeded() || SelectStored()) && database->BeginTransaction();
    bool ok = began;
    while (ok && next < last)
    {
        const size_t to = next + step < last ? next + step : last;
        ok = StoreRecords(next, to);
        next = to;
        if (budgetMs != 0 && GetTickCountMs() - start >= budgetMs)
            break;
    }
    ++slices_;
    const uint64_t commit = GetTickCountMs();
    if (ok)
        ok = database->EndTransaction();
    else if (began)
        database->AbortTransaction();
    commitMs_ += GetTickCountMs() - commit;
    storedMark_ = database->MarkWrites();
    if (!ok)
    {
        failed_ = true;
        next_ = ids_.size();
        return true;
    }
    next_ = next;
    return next_ >= ids_.size();
}

const char* ClsReplyMerge::StoreFailedText() const
{
    switch (kind_)
    {
    case Kind::kAccountSongs:
        return "Failed to save purchased songs";
    case Kind::kDefaultArrangements:
        return "Failed to save default arrangements";
    case Kind::kNeededSongs:
        return "Failed to save needed songs";
    case Kind::kNeededArrangements:
        return "Failed to save needed arrangements";
    }
    return "";
}
