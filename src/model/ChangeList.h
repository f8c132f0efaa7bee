#pragma once

#include "core/DateTime.h"
#include "core/Json.h"
#include "core/String.h"
#include "data/DataObjectList.h"
#include "model/Change.h"

#include <cstdint>

class ClsPlaySet;
class ClsSongSet;
class ClsArrangementSet;
class ClsPlaylistSet;

// Changes in order, and the change log's side of an exchange with the web service: the
// outgoing changes go up as one JSON array; the changes that come back (other devices' and our
// own, now stamped with the time the web service received them) are stored and replayed object
// by object in the order the web service accepted them, so that each object ends as the web
// service holds it, with this device's edits it has not yet received on top. Application thread
// only.
class ClsChangeList : public ClsDataObjectList<ClsChange>
{
public:
    // The mark of the last exchange: what the web service had received by then is not selected.
    ClsDateTime since;

    // Appends the signed-in user's changes and the ownerless ones that have not reached the web
    // service or reached it after since, also matching where when it is not empty, in orderBy
    // order (empty: datetime, then id). where and orderBy are fixed SQL. Always true.
    bool Select(const ClsString& where, const ClsString& orderBy) override;
    // Appends the changes matching where (fixed SQL; empty: all) in orderBy order (empty:
    // datetime, then id). A change read without its object JSON (rows older than that column)
    // gets the current object's JSON, in memory only. Always true: a failed statement is
    // logged and yields no rows.
    bool SelectRows(const ClsString& where, const ClsString& orderBy);

    // The outgoing array in list order. Of a run of consecutive changes of one object with the
    // same kind only the last goes out, each dropped one being logged. Null when a change's
    // JSON cannot be built.
    bool ToJson(ClsJson& out) const;
    // The latest of since and every change's uploaded time.
    ClsDateTime GetLastUploaded() const;

    // This is the local list of an exchange (Select with since set), incoming the changes the
    // web service sent back. Stores them (flags: kSynchroniseInsert writes the ones not stored
    // yet, kSynchroniseUpdate writes the others over the stored rows), then replays every change
    // of the objects they concern that the web service accepted from the first of them on, in
    // the order it accepted them (uploaded, then id), and after those this device's changes it
    // has not received yet; never in the order of the computers' clocks (datetime). A change
    // that cannot be replayed is logged, stays stored and is left out. The rows and the objects
    // are one commit (nested in the caller's transaction, if any): false when it failed, nothing
    // of it is then stored.
    //
    // An incoming change is replayed when it is new here or records another edit (object,
    // owner, kind or time) than the stored row of its id; our own changes coming back are not.
    // An edit of ours is never written over by another edit: one that has not reached the web
    // service, or one under an id of this device's range, is first kept under a new id, to be
    // sent at the next exchange.
    bool Synchronise(ClsDataObjectList<ClsChange>& incoming, int32_t flags) override;

    // Replays one change on the current objects of its table (the set, selected with the objects
    // the change concerns): an insert or update inserts the change's object or brings the
    // existing one up to it; a deletion deletes the existing one; the set follows. Logged
    // either way; false when the change could not be carried out.
    static bool ApplyChange(const ClsChange& change, ClsPlaySet& set);
    static bool ApplyChange(const ClsChange& change, ClsSongSet& set);
    static bool ApplyChange(const ClsChange& change, ClsArrangementSet& set);
    static bool ApplyChange(const ClsChange& change, ClsPlaylistSet& set);

    // What the data manager calls for one exchange, once it has made sure of the mark
    // (ClsChange::GetLastSynchronisation; when it is not later than the cutoff, it fetches fresh
    // copies and sets the mark to now):
    //
    // The body of the change request, compact JSON, and the mark it was selected with, whose
    // text travels with it as "since". False when the array cannot be written.
    static bool WriteOutgoing(ClsString& body, ClsDateTime& mark);
    // The same with the mark given (a synchronisation under way may have set its own). An
    // edit left out for a later one of the same object is deleted, never to go out alone later;
    // an empty list gives "[]".
    static bool WriteOutgoingSince(const ClsDateTime& mark, ClsString& body);
    // Stores and replays the changes of the web service's reply and moves the mark to the
    // latest uploaded time among them, all in one commit. A reply that is not a JSON array of
    // changes is ignored: false with the error text, nothing stored and the mark as it was. So
    // is a failure to store, apply or commit, after which the next exchange sends and receives
    // the same changes again.
    static bool ReceiveIncoming(const ClsString& reply, ClsString& error);
};
