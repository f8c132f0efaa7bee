#include "online/RecordSetMerges.h"

#include "data/DataObjectSet.h"
#include "model/Arrangement.h"
#include "model/ArrangementSimple.h"
#include "model/ChangeList.h"
#include "model/Playlist.h"
#include "model/SongSimple.h"
#include "online/Client.h"
#include "online/Country.h"
#include "online/Currency.h"
#include "online/OwnedRecords.h"
#include "online/Plan.h"
#include "online/PriceBand.h"
#include "online/Product.h"
#include "online/Subscribable.h"
#include "online/Subscription.h"
#include "online/Transaction.h"
#include "online/User.h"

#include <cstring>

namespace
{
template <class Set> ClsMergeResult Merge(Set& local, const ClsString& where, const ClsString& body, int32_t flags,
                                          ClsString& error)
{
    local.Select(where);
    return MergeReply(body, local, flags, error);
}

template <class Set> ClsMergeResult MergeAll(const ClsString& body, int32_t flags, ClsString& error)
{
    Set local;
    return Merge(local, ClsString(), body, flags, error);
}

template <class Set> ClsMergeResult MergeCurrentUsers(const ClsString& body, int32_t flags, ClsString& error)
{
    Set local;
    return Merge(local, CurrentUserCondition(ClsString()), body, flags, error);
}

ClsMergeResult MergeDefaultArrangements(const ClsString& body, int32_t flags, ClsString& error)
{
    ClsArrangementSimpleSet local;
    local.selectDefault = true;
    return Merge(local, ClsString(), body, flags, error);
}

// A mirror of the user's own objects that leaves alone every object with an edit that has not
// reached the web service yet: the reply cannot know it, so merging would delete an object made
// here or undo an edit, and our own change coming back is not replayed. The upload that follows
// carries the edit.
template <class Set>
ClsMergeResult MergeKeepingUnsent(Set& local, int32_t table, const ClsString& body, int32_t flags, ClsString& error)
{
    Set incoming;
    if (!incoming.FromJson(body))
    {
        error = incoming.error;
        return ClsMergeResult::kUnreadable;
    }
    local.Select(ClsString());
    ClsChangeList unsent;
    ClsString where;
    where.Format("uploaded IS NULL AND idTable = %d", table);
    unsent.Select(where, ClsString());
    for (const ClsPointer<ClsChange>& change : unsent)
    {
        local.RemoveKey(change->idObject);
        incoming.RemoveKey(change->idObject);
    }
    if (!local.Synchronise(incoming, flags))
    {
        error = "The records of the reply cannot be stored";
        return ClsMergeResult::kFailed;
    }
    return ClsMergeResult::kMerged;
}

ClsMergeResult MergeUserArrangements(const ClsString& body, int32_t flags, ClsString& error)
{
    ClsArrangementSet local;
    local.selectUser = true;
    return MergeKeepingUnsent(local, kChangeTableArrangements, body, flags, error);
}

ClsMergeResult MergePlaylists(const ClsString& body, int32_t flags, ClsString& error)
{
    ClsPlaylistSet local;
    return MergeKeepingUnsent(local, kChangeTablePlaylists, body, flags, error);
}

using MergeFunction = ClsMergeResult (*)(const ClsString& body, int32_t flags, ClsString& error);

struct RecordSetReply
{
    const char* path;
    bool prefix; // the path only begins so
    int32_t flags;
    MergeFunction merge;
    // The merge reads nothing but the reply and its own tables (not the signed-in session), so
    // it may run on another thread with the database lent to it.
    bool offLoop = false;
};

const RecordSetReply kReplies[] = {
    {"/clients/", true, kSynchroniseAll, MergeAll<ClsClientSet>},
    {"/currencies/", false, kSynchroniseAll, MergeAll<ClsCurrencySet>, true},
    {"/countries/", false, kSynchroniseAll, MergeAll<ClsCountrySet>, true},
    // Updated first and then pruned, in two merges: see the data manager.
    {"/subscribables/", false, kSynchroniseInsert | kSynchroniseUpdate, MergeAll<ClsSubscribableSet>},
    {"/priceBands/", false, kSynchroniseAll, MergeAll<ClsPriceBandSet>, true},
    {"/plans/", false, kSynchroniseAll, MergeAll<ClsPlanSet>, true},
    {"/users/", false, kSynchroniseInsert | kSynchroniseUpdate, MergeAll<ClsUserSet>, true},
    {"/songs/?simple=true", false, kSynchroniseInsert, MergeAll<ClsSongSimpleSet>},
    {"/arrangements/?idUser=0&simple=true", false, kSynchroniseInsert, MergeDefaultArrangements},
    {"/products/?purchased=true", false, kSynchroniseInsert | kSynchroniseUpdate, MergeAll<ClsProductSet>, true},
    {"/transactions/", false, kSynchroniseAll, MergeCurrentUsers<ClsTransactionSet>},
    {"/subscriptions/", false, kSynchroniseAll, MergeCurrentUsers<ClsSubscriptionSet>},
    {"/arrangements/?user=true", false, kSynchroniseAll, MergeUserArrangements},
    {"/playlists/", false, kSynchroniseAll, MergePlaylists},
};

const RecordSetReply* Find(const ClsString& path)
{
    for (const RecordSetReply& reply : kReplies)
    {
        const size_t length = std::strlen(reply.path);
        if (reply.prefix ? path.Length() >= length && std::memcmp(path.CStr(), reply.path, length) == 0
                         : path == reply.path)
            return &reply;
    }
    return nullptr;
}
} // namespace

int32_t RecordSetFlags(const ClsString& path)
{
    const RecordSetReply* reply = Find(path);
    return reply != nullptr ? reply->flags : 0;
}

bool RecordSetMergesOffLoop(const ClsString& path)
{
    const RecordSetReply* reply = Find(path);
    return reply != nullptr && reply->offLoop;
}

ClsMergeResult MergeRecordSetReply(const ClsString& path, const ClsString& body, int32_t flags, ClsString& error)
{
    const RecordSetReply* reply = Find(path);
    if (reply == nullptr)
    {
        error = "No record set is merged from this reply";
        return ClsMergeResult::kUnreadable;
    }
    return reply->merge(body, flags, error);
}
