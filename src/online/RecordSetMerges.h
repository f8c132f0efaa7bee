#pragma once

#include "core/String.h"
#include "online/RecordMerge.h"

#include <cstdint>

// The record sets that replies of the web service carry, by request path, and how each is
// merged into its table (insert new, update changed, delete missing; see the table in the .cpp):
// the local selection is made just before the merge, all or nothing.

// The flags of the path's merge; 0 when the path carries no record set that is merged.
int32_t RecordSetFlags(const ClsString& path);

// Whether the path's merge may run on a thread of its own while the database is lent to it: it
// reads only the reply and its tables, nothing of the signed-in session.
bool RecordSetMergesOffLoop(const ClsString& path);

// Merges the reply of the path into its table under the flags given (normally those of
// RecordSetFlags). kUnreadable for a path without a record set too.
ClsMergeResult MergeRecordSetReply(const ClsString& path, const ClsString& body, int32_t flags, ClsString& error);
