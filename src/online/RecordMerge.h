#pragma once

#include "core/String.h"
#include "data/DataObjectSet.h"

#include <cstdint>

enum class ClsMergeResult : int32_t
{
    kMerged,
    kUnreadable, // the reply is not a record set: nothing was changed
    kFailed,     // a record could not be written: the whole merge was rolled back
};

// Merges a reply of the web service into a table: the reply is read into a new set of the local
// set's type (see ClsDataObjectSet::FromJson) and the local set, which the caller selected just
// before, is brought in line with it under the flags, all or nothing. error receives the reason
// of a failure.
template <class Set> ClsMergeResult MergeReply(const ClsString& body, Set& local, int32_t flags, ClsString& error)
{
    Set incoming;
    if (!incoming.FromJson(body))
    {
        error = incoming.error;
        return ClsMergeResult::kUnreadable;
    }
    if (!local.Synchronise(incoming, flags))
    {
        error = "The records of the reply cannot be stored";
        return ClsMergeResult::kFailed;
    }
    return ClsMergeResult::kMerged;
}
