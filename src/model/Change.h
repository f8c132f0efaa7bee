#pragma once

#include "core/DateTime.h"
#include "core/Json.h"
#include "data/DataObject.h"

#include <cstdint>
#include <functional>

class ClsRecordset;

// The tables whose objects the change log carries (idTable). This device records plays,
// arrangements and playlists; songs only ever arrive from the web service.
enum ClsChangeTable : int32_t
{
    kChangeTablePlays = 1,
    kChangeTableSongs = 2,
    kChangeTableArrangements = 3,
    kChangeTablePlaylists = 4,
};

// What happened to the object (change).
enum ClsChangeKind : int32_t
{
    kChangeInsert = 1,
    kChangeUpdate = 0,
    kChangeDelete = -1,
};

// One entry of the change log, a row of Changes: which object of which table, whose, when (UTC)
// and how it changed, with the object's whole JSON after the change. The user's edits travel
// between the user's devices in this form through the web service, which stamps each change
// with the time it received it (uploaded). Application thread only.
//
// An editor keeps one change for the whole editing of one object and calls Record after every
// save: saves between two exchanges rewrite one row, whose datetime follows the clock and whose
// object is the latest state; once the row has reached the web service, the next save starts a
// new row, so that an id the web service has acknowledged never carries other content. This
// device's changes of one object order by datetime, then id, in the order they were made.
class ClsChange : public ClsDataObject<ClsChange>
{
public:
    int32_t idTable = 0;
    int64_t idObject = 0;
    int64_t idUser = 0; // the object's owner; 0 is NULL
    ClsDateTime datetime;
    int32_t change = kChangeInsert;
    ClsJson object;       // null when not known
    ClsDateTime uploaded; // empty until the web service has the change

    // Writes the change of the object just stored: for an update or insert, the object's JSON
    // (nothing is written when it equals the JSON this change already holds); a deletion keeps
    // the JSON it holds. True without writing when the change has no owner (edits that are
    // not logged), false without an object id or table code, or when the JSON cannot be built
    // or the row cannot be written. This device's own edit is written whatever its date.
    bool Record(const ClsDataObjectBase& obj);

    // Stores an edit of a user object and records its change in one commit: write stores obj
    // (its insert, update or deletion; its own transactions nest inside), then the change is
    // recorded. Either both reach the disk or neither does, so that neither a kill nor a failed
    // write leaves an object that differs from its newest change, which a later synchronisation
    // would take for the web service's older copy. Without a change (an edit that is not logged)
    // write runs alone. False when write, the record or the commit failed: the change is then as
    // it was when called (a caller that set the kind for a deletion sets it back) and error
    // says why.
    static bool Commit(ClsChange* change, const ClsDataObjectBase& obj, const std::function<bool()>& write);

    // A change received from the web service, written under its own id (a 0 id gets one of this
    // device's range). One dated before the cutoff has expired: true, nothing is written.
    bool Insert() override;
    // Writes every column over the stored row (an id of 0 is refused).
    bool Update() override;
    // Single changes are never deleted; ConsolidateChanges removes the old ones.
    bool Delete() override { return false; }
    // The keys of ToJson; "object" is copied as a JSON value (a missing one gives null).
    bool FromJson(const ClsJson& in) override;
    // As FromJson, but the object is taken out of in rather than copied.
    bool TakeJson(ClsJson& in);
    bool ToJson(ClsJson& out) const override;
    // Nothing is written when the two are the same (objects compared as they are stored);
    // otherwise the other change is written over the row in a transaction.
    bool UpdateFrom(ClsChange& other) override;

    // Whether the two record the same edit: the same object, owner, kind and time. The object
    // JSON is left out: the web service may write it back in a form of its own.
    bool IsSameEdit(const ClsChange& other) const;
    // The same edit with the same object JSON (compared as stored).
    bool SameContent(const ClsChange& other) const;
    // Whether this change, made after earlier, carries all that earlier did, so that earlier
    // need not reach the web service: the same object and owner, and the same kind. The one rule
    // wherever an edit is left out for a later one: an update never stands in for an insert
    // (the web service would get an update of an object it never had), nor a deletion for
    // either.
    bool Supersedes(const ClsChange& earlier) const;

    // Gives the change its id (0 gets one of this device's range) and inserts it, whatever its
    // date.
    bool InsertRow();

    // "changeCutoff": changes dated before it are no longer kept; empty when not set.
    static ClsDateTime GetCutoff();
    // "changeLastSychronization": the mark of the last change exchange; empty before the first.
    static ClsDateTime GetLastSynchronisation();
    static bool SetLastSynchronisation(const ClsDateTime& mark);
    // After a transaction that moved the mark was rolled back: the mark as the file holds it
    // again (the settings keep what was written in memory).
    static void ReloadLastSynchronisation();
    // Deletes the changes that the web service has and that are dated before the cutoff. A
    // change that never reached it is kept, whatever its date: it is this device's only copy
    // of an edit.
    static bool ConsolidateChanges();

private:
    // The latest datetime among this device's stored changes of the object (empty for none).
    ClsDateTime LatestOwnDateTime() const;
    // Moves the stored row to the next id of this device's range.
    bool Renumber();
    void FieldsFromJson(const ClsJson& in);
    // Binds the columns from idTable to uploaded from index first on.
    bool BindColumns(ClsRecordset& rs, int32_t first) const;
};

// Whether two object JSONs are the same once stored: both as the column holds them (written
// compact and read back), numbers compared by value whether written as integer or double.
bool SameStoredJson(const ClsJson& a, const ClsJson& b);
