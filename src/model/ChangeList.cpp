#include "model/ChangeList.h"

#include "core/Log.h"
#include "core/Map.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "model/Arrangement.h"
#include "model/Play.h"
#include "model/Playlist.h"
#include "model/Song.h"
#include "online/Session.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
const char* const kColumns = "id, idTable, idObject, idUser, datetime, change, object, uploaded";

// Statements bind at most this many ids or keys (four values each): well under SQLite's limit
// on parameters, however many changes a reply brings.
constexpr uint32_t kValuesPerStatement = 2000;

using ChangePointer = ClsPointer<ClsChange>;

// Reads the current row of a statement that selects kColumns in order.
ChangePointer ReadChange(ClsRecordset& rs)
{
    ChangePointer change(new ClsChange());
    rs.GetInt64(0, change->id, false);
    rs.GetInt(1, change->idTable);
    rs.GetInt64(2, change->idObject, false);
    rs.GetInt64(3, change->idUser, true);
    rs.GetDateTime(4, change->datetime);
    rs.GetInt(5, change->change);
    rs.GetJson(6, change->object, true);
    rs.GetDateTime(7, change->uploaded);
    return change;
}

// Runs a statement selecting kColumns after bind has bound its values, and appends the rows.
template <class Bind> void ReadChanges(const ClsString& sql, Bind bind, ClsList<ChangePointer>& into)
{
    ClsRecordset rs;
    if (rs.Prepare(sql) && bind(rs))
    {
        while (rs.Next())
            into.Append(ReadChange(rs));
    }
    rs.Finalize();
}

bool IsReplayedTable(int32_t idTable)
{
    return idTable >= kChangeTablePlays && idTable <= kChangeTablePlaylists;
}

// The current objects of the change log's tables, each set selected once with the ids of all
// the changes that concern it.
class ClsChangedObjects
{
public:
    ClsChangedObjects() { arrangements.selectUser = true; }

    // Gathers the object of every change that passes wanted under its table.
    template <class Wanted> void Gather(const ClsList<ChangePointer>& changes, Wanted wanted)
    {
        for (const ChangePointer& change : changes)
        {
            if (IsReplayedTable(change->idTable) && wanted(*change))
                ids_[change->idTable].Append(change->idObject);
        }
    }
    void Select()
    {
        plays.SelectByIds(ids_[kChangeTablePlays]);
        songs.SelectByIds(ids_[kChangeTableSongs]);
        arrangements.SelectByIds(ids_[kChangeTableArrangements]);
        playlists.SelectByIds(ids_[kChangeTablePlaylists]);
    }

    // The JSON of the object of the table and id, when it was selected.
    bool ToJson(int32_t idTable, int64_t idObject, ClsJson& out) const
    {
        switch (idTable)
        {
        case kChangeTablePlays:
            return ObjectToJson(plays, idObject, out);
        case kChangeTableSongs:
            return ObjectToJson(songs, idObject, out);
        case kChangeTableArrangements:
            return ObjectToJson(arrangements, idObject, out);
        case kChangeTablePlaylists:
            return ObjectToJson(playlists, idObject, out);
        default:
            return false;
        }
    }

    bool Apply(const ClsChange& change)
    {
        switch (change.idTable)
        {
        case kChangeTablePlays:
            return ClsChangeList::ApplyChange(change, plays);
        case kChangeTableSongs:
            return ClsChangeList::ApplyChange(change, songs);
        case kChangeTableArrangements:
            return ClsChangeList::ApplyChange(change, arrangements);
        case kChangeTablePlaylists:
            return ClsChangeList::ApplyChange(change, playlists);
        default:
            return false;
        }
    }

    ClsPlaySet plays;
    ClsSongSet songs;
    ClsArrangementSet arrangements;
    ClsPlaylistSet playlists;

private:
    template <class Set> static bool ObjectToJson(const Set& set, int64_t idObject, ClsJson& out)
    {
        auto* found = set.Lookup(idObject);
        return found != nullptr && (*found)->ToJson(out);
    }

    ClsList<int64_t> ids_[kChangeTablePlaylists + 1];
};

// Fills in memory the object JSON of the changes from first on that were read without one.
void FillMissingObjects(ClsList<ChangePointer>::Node* first)
{
    if (first == nullptr)
        return;
    auto missing = [](const ClsChange& change)
    { return change.object.IsNull() && change.change != kChangeDelete && IsReplayedTable(change.idTable); };
    ClsList<ChangePointer> read;
    for (auto* node = first; node != nullptr; node = node->next)
        read.Append(node->value);
    ClsChangedObjects objects;
    objects.Gather(read, missing);
    objects.Select();
    for (ChangePointer& change : read)
    {
        if (missing(*change))
            objects.ToJson(change->idTable, change->idObject, change->object);
    }
}

template <class T, class Set> bool Replay(const ClsChange& change, Set& set)
{
    const long long idChange = static_cast<long long>(change.id);
    const long long idObject = static_cast<long long>(change.idObject);
    ClsPointer<T>* existing = set.Lookup(change.idObject);
    ClsPointer<T> candidate;
    if (!change.object.IsNull())
    {
        candidate = ClsPointer<T>(new T());
        // An object that cannot be read whole is not stored in part.
        if (!candidate->FromJson(change.object))
        {
            Log("Warning: change %lld cannot read object %lld: %s\n", idChange, idObject,
                candidate->error.CStr());
            return false;
        }
    }

    switch (change.change)
    {
    case kChangeInsert:
    case kChangeUpdate:
        if (candidate.IsEmpty())
        {
            Log("Warning: change %lld cannot update blank object %lld\n", idChange, idObject);
            return false;
        }
        // The object must be the one the change names: the set is keyed by that id.
        if (candidate->id != change.idObject)
        {
            Log("Warning: change %lld cannot update object %lld\n", idChange, idObject);
            return false;
        }
        if (existing == nullptr)
        {
            if (!candidate->CanInsert())
            {
                Log("Warning: change %lld cannot insert object %lld\n", idChange, idObject);
                return false;
            }
            if (!candidate->Insert())
            {
                Log("Warning: change %lld failed to insert object %lld\n", idChange, idObject);
                return false;
            }
            Log("Change %lld inserted object %lld\n", idChange, idObject);
            set.Set(change.idObject, candidate);
            return true;
        }
        if (!(*existing)->CanUpdateFrom(*candidate))
        {
            Log("Warning: change %lld cannot update object %lld\n", idChange, idObject);
            return false;
        }
        if (!(*existing)->UpdateFrom(*candidate))
        {
            Log("Warning: change %lld failed to update object %lld\n", idChange, idObject);
            return false;
        }
        Log("Change %lld updated object %lld\n", idChange, idObject);
        set.Set(change.idObject, candidate);
        return true;
    case kChangeDelete:
        if (existing == nullptr)
        {
            Log("Warning: change %lld no object %lld to delete\n", idChange, idObject);
            return false;
        }
        if (!(*existing)->CanDelete())
        {
            Log("Warning: change %lld cannot delete object %lld\n", idChange, idObject);
            return false;
        }
        if (!(*existing)->Delete())
        {
            Log("Warning: change %lld failed to delete object %lld\n", idChange, idObject);
            return false;
        }
        Log("Change %lld deleted object %lld\n", idChange, idObject);
        set.RemoveKey(change.idObject);
        return true;
    default:
        return true;
    }
}

// The new change of one object that the web service accepted first.
struct ClsChangedKey
{
    int64_t idUser = 0;
    int32_t idTable = 0;
    int64_t idObject = 0;
    ClsDateTime earliest; // its uploaded time
};

// The order in which the changes of an object are replayed: the order in which the web service
// accepted them (uploaded, by id where two are equal), which is the order in which it applied
// them to its own copy, then this device's changes that it has not accepted yet, which it will
// accept after all of those, in the order they were made. A computer's clock (datetime) never
// decides between two devices' edits: one clock set a day or a minute wrong would let an older
// edit win here while the web service and the other device keep the newer.
const char* const kReplayOrder = "Changes.uploaded IS NULL, Changes.uploaded, "
                                 "CASE WHEN Changes.uploaded IS NULL THEN Changes.datetime END, Changes.id";

bool Earlier(const ChangePointer& a, const ChangePointer& b)
{
    if (a->uploaded.IsEmpty() != b->uploaded.IsEmpty())
        return b->uploaded.IsEmpty();
    if (a->uploaded != b->uploaded)
        return a->uploaded < b->uploaded;
    if (a->uploaded.IsEmpty() && a->datetime != b->datetime)
        return a->datetime < b->datetime;
    return a->id < b->id;
}

// Every stored change of the keys' objects that the web service accepted no earlier than the
// key's earliest new change, and every one it has not accepted yet, in the replay order.
void SelectAffected(const ClsList<ClsChangedKey>& keys, ClsList<ChangePointer>& affected)
{
    uint32_t statements = 0;
    auto* node = keys.Head();
    while (node != nullptr)
    {
        ClsString sql("WITH Changed(idUser, idTable, idObject, uploaded) AS (VALUES ");
        auto* last = node;
        uint32_t count = 0;
        for (; last != nullptr && count < kValuesPerStatement; last = last->next, ++count)
            sql.Append(count == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)");
        sql.Append(
            ") SELECT Changes.id, Changes.idTable, Changes.idObject, Changes.idUser, Changes.datetime, "
            "Changes.change, Changes.object, Changes.uploaded FROM Changes JOIN Changed ON "
            "Changes.idUser = Changed.idUser AND Changes.idTable = Changed.idTable AND "
            "Changes.idObject = Changed.idObject WHERE Changes.uploaded >= Changed.uploaded OR "
            "Changes.uploaded IS NULL ORDER BY ");
        sql.Append(kReplayOrder);
        auto* from = node;
        ReadChanges(
            sql,
            [from, last](ClsRecordset& rs)
            {
                int32_t index = 0;
                for (auto* key = from; key != last; key = key->next)
                {
                    if (!rs.BindInt64(index, key->value.idUser, false) ||
                        !rs.BindInt(index + 1, key->value.idTable) ||
                        !rs.BindInt64(index + 2, key->value.idObject, false) ||
                        !rs.BindDateTime(index + 3, key->value.earliest))
                        return false;
                    index += 4;
                }
                return true;
            },
            affected);
        node = last;
        ++statements;
    }
    if (statements > 1)
    {
        std::vector<ChangePointer> sorted;
        for (const ChangePointer& change : affected)
            sorted.push_back(change);
        std::stable_sort(sorted.begin(), sorted.end(), Earlier);
        affected.Clear();
        for (const ChangePointer& change : sorted)
            affected.Append(change);
    }
}
} // namespace

bool ClsChangeList::Select(const ClsString& where, const ClsString& orderBy)
{
    ClsString filter("(idUser = ? OR idUser IS NULL) AND (uploaded > ? OR uploaded IS NULL)");
    if (!where.IsEmpty())
    {
        filter.Append(" AND ");
        filter.Append(where);
    }
    ClsString sql;
    sql.Format("SELECT %s FROM Changes WHERE %s ORDER BY %s", kColumns, filter.CStr(),
               orderBy.IsEmpty() ? "datetime, id" : orderBy.CStr());
    const int64_t user = ClsSession::GetCurrent()->idUser;
    const ClsString mark = since.ToString();
    auto* before = Tail();
    ReadChanges(
        sql, [&](ClsRecordset& rs) { return rs.BindInt64(0, user, false) && rs.BindText(1, mark); }, *this);
    FillMissingObjects(before != nullptr ? before->next : Head());
    return true;
}

bool ClsChangeList::SelectRows(const ClsString& where, const ClsString& orderBy)
{
    ClsString sql;
    sql.Format("SELECT %s FROM Changes", kColumns);
    if (!where.IsEmpty())
    {
        sql.Append(" WHERE ");
        sql.Append(where);
    }
    sql.Append(" ORDER BY ");
    sql.Append(orderBy.IsEmpty() ? ClsString("datetime, id") : orderBy);
    auto* before = Tail();
    ReadChanges(
        sql, [](ClsRecordset&) { return true; }, *this);
    FillMissingObjects(before != nullptr ? before->next : Head());
    return true;
}

bool ClsChangeList::ToJson(ClsJson& out) const
{
    ClsJson array;
    array.Resize(static_cast<uint32_t>(Count()));
    uint32_t written = 0;
    const ClsChange* previous = nullptr;
    auto write = [&](const ClsChange& change) { return change.ToJson(array.GetOrAddElement(written++)); };
    for (const ChangePointer& change : *this)
    {
        if (previous != nullptr)
        {
            if (change->Supersedes(*previous))
            {
                Log("\tIgnored outgoing change %lld\n", static_cast<long long>(previous->id));
            }
            else if (!write(*previous))
            {
                out.SetNull();
                return false;
            }
        }
        previous = change.Get();
    }
    if (previous != nullptr && !write(*previous))
    {
        out.SetNull();
        return false;
    }
    array.Resize(written);
    out = std::move(array);
    return true;
}

ClsDateTime ClsChangeList::GetLastUploaded() const
{
    ClsDateTime latest = since;
    for (const ChangePointer& change : *this)
    {
        if (latest <= change->uploaded)
            latest = change->uploaded;
    }
    return latest;
}

namespace
{
// Replays the changes of the objects that the new changes concern, inside the caller's
// transaction (see ClsChangeList::Synchronise).
void ReplayChangedObjects(const ClsList<ChangePointer>& fresh)
{
    // The new change of each object of the signed-in user that the web service accepted first.
    const int64_t user = ClsSession::GetCurrent()->idUser;
    ClsMap<ClsString, ClsChangedKey> earliest(101);
    for (const ChangePointer& change : fresh)
    {
        if (change->idUser == 0 || !IsReplayedTable(change->idTable))
            continue;
        if (change->idUser != user)
        {
            Log("Warning: change %lld of another user is not replayed\n", static_cast<long long>(change->id));
            continue;
        }
        ClsString name;
        name.Format("%lld/%d/%lld", static_cast<long long>(change->idUser), static_cast<int>(change->idTable),
                    static_cast<long long>(change->idObject));
        ClsChangedKey* key = earliest.Lookup(name);
        if (key == nullptr)
        {
            ClsChangedKey added;
            added.idUser = change->idUser;
            added.idTable = change->idTable;
            added.idObject = change->idObject;
            added.earliest = change->uploaded;
            earliest.Set(name, added);
        }
        else if (change->uploaded < key->earliest)
        {
            key->earliest = change->uploaded;
        }
    }
    if (earliest.IsEmpty())
        return;

    ClsList<ClsChangedKey> keys;
    for (auto* node = earliest.First(); node != nullptr; node = earliest.Next(node))
        keys.Append(node->value);
    ClsList<ChangePointer> affected;
    SelectAffected(keys, affected);

    ClsChangedObjects objects;
    objects.Gather(affected, [](const ClsChange&) { return true; });
    objects.Select();
    // Each change is applied whole or not at all; one that cannot be is left out.
    ClsDatabase* database = ClsDatabase::Instance();
    for (const ChangePointer& change : affected)
    {
        if (database->BeginSavepoint())
            database->EndSavepoint(objects.Apply(*change));
    }
}

} // namespace

bool ClsChangeList::Synchronise(ClsDataObjectList<ClsChange>& incoming, int32_t flags)
{
    // The stored copies of the incoming changes join this list.
    for (auto* node = incoming.Head(); node != nullptr;)
    {
        ClsString sql;
        sql.Format("SELECT %s FROM Changes WHERE id IN (", kColumns);
        auto* last = node;
        for (uint32_t count = 0; last != nullptr && count < kValuesPerStatement; last = last->next, ++count)
            sql.Append(count == 0 ? "?" : ", ?");
        sql.Append(")");
        auto* from = node;
        auto* before = Tail();
        ReadChanges(
            sql,
            [from, last](ClsRecordset& rs)
            {
                int32_t index = 0;
                for (auto* change = from; change != last; change = change->next)
                {
                    if (!rs.BindInt64(index++, change->value->id, false))
                        return false;
                }
                return true;
            },
            *this);
        FillMissingObjects(before != nullptr ? before->next : Head());
        node = last;
    }
    ClsMap<int64_t, ChangePointer> stored(kMatchBuckets);
    for (const ChangePointer& change : *this)
        stored.Set(change->id, change);
    // An edit of ours needs no keeping when a later save of ours to the same object carries it
    // (Supersedes: never an update for an insert, which the web service needs first), or when
    // the web service has accepted a later save of ours to the object already: sent again after
    // that one, the older edit would be put back over the newer.
    auto Superseded = [this](const ClsChange& edit, const ClsList<ChangePointer>& arriving, int32_t own)
    {
        auto later = [&](const ClsChange& other)
        {
            return (other.id >> 32) == own && other.id > edit.id && other.idTable == edit.idTable &&
                   other.idObject == edit.idObject && (other.Supersedes(edit) || !other.uploaded.IsEmpty());
        };
        for (const ChangePointer& change : *this)
            if (later(*change))
                return true;
        for (const ChangePointer& change : arriving)
            if (later(*change))
                return true;
        return false;
    };

    // Which incoming changes are to be replayed, and which edits of ours must move out of the way.
    const int32_t client = ClsDatabase::Instance()->GetClientId();
    ClsList<ChangePointer> fresh;
    ClsList<ChangePointer> kept;
    for (const ChangePointer& change : incoming)
    {
        ChangePointer* mine = stored.Lookup(change->id);
        if (mine == nullptr)
        {
            fresh.Append(change);
            continue;
        }
        if ((*mine)->IsSameEdit(*change))
            continue;
        // The stored row records another edit than the web service has under this id: a save of
        // ours made while the row was on its way, another device's change under an id of ours,
        // or a device sending its id again with a later edit. The incoming edit is replayed;
        // ours is kept under a new id (the web service may have lost it to the other one).
        fresh.Append(change);
        if ((flags & kSynchroniseUpdate) != 0 &&
            ((*mine)->uploaded.IsEmpty() || ((*mine)->id >> 32) == client) && !Superseded(**mine, incoming, client))
            kept.Append(*mine);
    }

    // The received rows and the objects they change go to disk in one commit (with the mark,
    // when the caller's transaction holds it too): a kill or a failed commit anywhere in between
    // leaves the rows unstored, so that the next exchange brings the changes again and applies
    // them. Rows stored without their objects would count as held and never be applied.
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    bool ok = true;
    for (auto* node = kept.Head(); ok && node != nullptr; node = node->next)
    {
        ClsChange copy(*node->value);
        const long long oldId = static_cast<long long>(copy.id);
        copy.id = 0;
        copy.uploaded.Clear();
        ok = copy.InsertRow();
        if (ok)
            Log("Change %lld kept as change %lld\n", oldId, static_cast<long long>(copy.id));
    }
    ok = ok && ClsDataObjectList<ClsChange>::Synchronise(incoming, flags);
    if (!ok)
    {
        database->AbortTransaction();
        return false;
    }
    ReplayChangedObjects(fresh);
    if (!database->EndTransaction())
    {
        Log("Error: the received changes could not be stored and applied\n");
        return false;
    }
    return true;
}

bool ClsChangeList::ApplyChange(const ClsChange& change, ClsPlaySet& set)
{
    return Replay<ClsPlay>(change, set);
}

bool ClsChangeList::ApplyChange(const ClsChange& change, ClsSongSet& set)
{
    return Replay<ClsSong>(change, set);
}

bool ClsChangeList::ApplyChange(const ClsChange& change, ClsArrangementSet& set)
{
    return Replay<ClsArrangement>(change, set);
}

bool ClsChangeList::ApplyChange(const ClsChange& change, ClsPlaylistSet& set)
{
    return Replay<ClsPlaylist>(change, set);
}

bool ClsChangeList::WriteOutgoing(ClsString& body, ClsDateTime& mark)
{
    mark = ClsChange::GetLastSynchronisation();
    return WriteOutgoingSince(mark, body);
}

bool ClsChangeList::WriteOutgoingSince(const ClsDateTime& mark, ClsString& body)
{
    ClsChangeList outgoing;
    outgoing.since = mark;
    outgoing.Select(ClsString(), ClsString());
    ClsJson array;
    if (!outgoing.ToJson(array))
        return false;
    // An edit left out because a later one of the object carries its state is not kept to go
    // out on its own at the next exchange: arriving after the later one, it would take the
    // object back to an older state on the web service.
    const ClsChange* previous = nullptr;
    for (const ChangePointer& change : outgoing)
    {
        if (previous != nullptr && previous->uploaded.IsEmpty() && change->Supersedes(*previous))
        {
            ClsRecordset rs;
            if (!rs.Prepare("DELETE FROM Changes WHERE id = ? AND uploaded IS NULL") ||
                !rs.BindInt64(0, previous->id, false) || !rs.Execute())
                Log("Warning: superseded change %lld is kept\n", static_cast<long long>(previous->id));
            rs.Finalize();
        }
        previous = change.Get();
    }
    if (outgoing.IsEmpty())
    {
        body = "[]";
        return true;
    }
    return ClsJsonWriter().Write(array, body, false);
}

namespace
{
// The member of a change as a whole number, when it is one.
bool WholeMember(const ClsJson& change, const char* key, int64_t& value)
{
    const ClsJson& member = change.GetMember(ClsString(key));
    if (member.GetType() != ClsJson::kInteger)
        return false;
    value = member.GetInteger();
    return true;
}

bool TimeMember(const ClsJson& change, const char* key)
{
    const ClsJson& member = change.GetMember(ClsString(key));
    ClsDateTime value;
    return member.GetType() == ClsJson::kString && value.Parse(member.AsString()) && !value.IsEmpty();
}

// Whether the object JSON reads whole as a row of its table and is the object the change names.
template <class T> bool ReadsAs(const ClsJson& object, int64_t idObject)
{
    T row;
    return row.FromJson(object) && row.id == idObject;
}

bool ObjectReads(int32_t idTable, const ClsJson& object, int64_t idObject)
{
    switch (idTable)
    {
    case kChangeTablePlays:
        return ReadsAs<ClsPlay>(object, idObject);
    case kChangeTableSongs:
        return ReadsAs<ClsSong>(object, idObject);
    case kChangeTableArrangements:
        return ReadsAs<ClsArrangement>(object, idObject);
    case kChangeTablePlaylists:
        return ReadsAs<ClsPlaylist>(object, idObject);
    default:
        return true;
    }
}

// Whether one element of a changes reply is a change that the web service can have sent this
// user: every member of its own type, a known kind, the user's own, stamped with the time the
// web service received it, and the object it carries (for an insert or update) the one it
// names, readable whole and the same user's. Why not, when it is not.
bool CheckReceived(const ClsJson& change, int64_t user, ClsString& why)
{
    if (change.GetType() != ClsJson::kObject)
    {
        why = "it is not an object";
        return false;
    }
    int64_t id = 0;
    int64_t idTable = 0;
    int64_t idObject = 0;
    int64_t idUser = 0;
    int64_t kind = 0;
    if (!WholeMember(change, "id", id) || id <= 0)
    {
        why = "it has no id";
        return false;
    }
    if (!WholeMember(change, "idTable", idTable) || idTable <= 0 || idTable > INT32_MAX)
    {
        why.Format("change %lld names no table", static_cast<long long>(id));
        return false;
    }
    if (!WholeMember(change, "idObject", idObject) || idObject <= 0)
    {
        why.Format("change %lld names no object", static_cast<long long>(id));
        return false;
    }
    if (!WholeMember(change, "change", kind) ||
        (kind != kChangeInsert && kind != kChangeUpdate && kind != kChangeDelete))
    {
        why.Format("change %lld is of no known kind", static_cast<long long>(id));
        return false;
    }
    if (!WholeMember(change, "idUser", idUser) || idUser != user || user == 0)
    {
        why.Format("change %lld is not the signed-in user's", static_cast<long long>(id));
        return false;
    }
    if (!TimeMember(change, "datetime") || !TimeMember(change, "uploaded"))
    {
        why.Format("change %lld lacks the time it was made or received", static_cast<long long>(id));
        return false;
    }
    const ClsJson& object = change.GetMember(ClsString("object"));
    if (kind == kChangeDelete && object.IsNull())
        return true;
    int64_t objectId = 0;
    if (object.GetType() != ClsJson::kObject || !WholeMember(object, "id", objectId))
    {
        why.Format("change %lld carries no object with an id", static_cast<long long>(id));
        return false;
    }
    const ClsJson& owner = object.GetMember(ClsString("idUser"));
    if (objectId != idObject || (!owner.IsNull() && (owner.GetType() != ClsJson::kInteger || owner.GetInteger() != user)))
    {
        why.Format("change %lld carries another object than it names", static_cast<long long>(id));
        return false;
    }
    if (!ObjectReads(static_cast<int32_t>(idTable), object, idObject))
    {
        why.Format("change %lld carries an object that does not read", static_cast<long long>(id));
        return false;
    }
    return true;
}

// The stored objects of the user's tables that the changes name and that are not the user's own
// (a default arrangement, another user's playlist): a change never writes over them. Empty
// when there are none.
ClsString ForeignObject(const ClsList<ChangePointer>& changes, int64_t user)
{
    struct Owned
    {
        int32_t idTable;
        const char* table;
    };
    for (const Owned& owned : {Owned{kChangeTablePlays, "Plays"}, Owned{kChangeTableArrangements, "Arrangements"},
                               Owned{kChangeTablePlaylists, "Playlists"}})
    {
        std::vector<int64_t> ids;
        for (const ChangePointer& change : changes)
        {
            if (change->idTable == owned.idTable)
                ids.push_back(change->idObject);
        }
        for (size_t from = 0; from < ids.size(); from += kValuesPerStatement)
        {
            const size_t to = std::min(ids.size(), from + kValuesPerStatement);
            ClsString sql;
            sql.Format("SELECT id FROM %s WHERE (idUser IS NULL OR idUser <> ?) AND id IN (", owned.table);
            for (size_t i = from; i < to; ++i)
                sql.Append(i == from ? "?" : ", ?");
            sql.Append(")");
            ClsRecordset rs;
            bool bound = rs.Prepare(sql) && rs.BindInt64(0, user, false);
            for (size_t i = from; bound && i < to; ++i)
                bound = rs.BindInt64(static_cast<int32_t>(i - from + 1), ids[i], false);
            int64_t foreign = 0;
            if (bound && rs.Next())
                rs.GetInt64(0, foreign, false);
            rs.Finalize();
            if (foreign != 0)
            {
                ClsString why;
                why.Format("a change names %s row %lld, which is not the signed-in user's", owned.table,
                           static_cast<long long>(foreign));
                return why;
            }
        }
    }
    return ClsString();
}
} // namespace

bool ClsChangeList::ReceiveIncoming(const ClsString& reply, ClsString& error)
{
    ClsJson parsed;
    if (!ClsJsonParser().Parse(reply, parsed, error))
        return false;
    // An empty array reads as null.
    if (!parsed.IsNull() && parsed.GetType() != ClsJson::kArray)
    {
        error = "The reply is not a list of changes";
        return false;
    }

    // A reply with one change that this user's web service cannot have sent is refused whole:
    // taken in part, a change without its stamp or owner would be stored as this device's own
    // and sent back, and one of another's object would write over it.
    const int64_t user = ClsSession::GetCurrent()->idUser;
    ClsChangeList incoming;
    incoming.since = ClsChange::GetLastSynchronisation();
    for (uint32_t i = 0; i < parsed.Size(); ++i)
    {
        ClsJson& element = parsed.GetOrAddElement(i);
        ClsString why;
        if (!CheckReceived(element, user, why))
        {
            Log("Error: the changes reply is refused: element %u: %s\n", static_cast<unsigned>(i), why.CStr());
            error = ClsString("The changes reply is refused: ", why);
            return false;
        }
        ChangePointer change(new ClsChange());
        change->TakeJson(element);
        incoming.Append(change);
    }
    const ClsString foreign = ForeignObject(incoming, user);
    if (!foreign.IsEmpty())
    {
        Log("Error: the changes reply is refused: %s\n", foreign.CStr());
        error = ClsString("The changes reply is refused: ", foreign);
        return false;
    }

    ClsChangeList local;
    local.since = incoming.since;
    local.Select(ClsString(), ClsString());
    // The mark moves in the same commit as the rows and the objects: a mark stored without them
    // would skip the changes for good, and one left behind after them only brings them again.
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to store the received changes";
        return false;
    }
    if (!local.Synchronise(incoming, kSynchroniseInsert | kSynchroniseUpdate))
    {
        database->AbortTransaction();
        error = "Failed to store the received changes";
        return false;
    }
    const bool marked = ClsChange::SetLastSynchronisation(incoming.GetLastUploaded());
    if (!marked)
        database->AbortTransaction();
    if (marked && database->EndTransaction())
        return true;
    ClsChange::ReloadLastSynchronisation();
    error = marked ? "Failed to store and apply the received changes" : "Failed to store the mark of the exchange";
    return false;
}
