#include "model/Change.h"

#include "core/Log.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "data/Settings.h"

namespace
{
const char* const kCutoffKey = "changeCutoff";
const char* const kLastSynchronisationKey = "changeLastSychronization";

const char* const kInsertSql = "INSERT INTO Changes(id, idTable, idObject, idUser, datetime, change, object, "
                               "uploaded) VALUES(?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kUpdateSql = "UPDATE Changes SET idTable = ?, idObject = ?, idUser = ?, datetime = ?, "
                               "change = ?, object = ?, uploaded = ? WHERE id = ?";

ClsDateTime ReadDateTimeSetting(const char* key)
{
    ClsString text;
    ClsDateTime value;
    if (!ClsSettings::Instance()->GetString(ClsString(key), text) || !value.Parse(text))
        return ClsDateTime();
    return value;
}

// The value as the object column gives it back: written compact and parsed again. Doubles keep
// six decimals, whole doubles come back as integers and empty arrays and objects as null.
ClsJson AsStored(const ClsJson& value)
{
    ClsString text;
    ClsJson stored;
    ClsString error;
    if (ClsJsonWriter().Write(value, text, false))
        ClsJsonParser().Parse(text, stored, error);
    return stored;
}

bool IsNumber(const ClsJson& value)
{
    return value.GetType() == ClsJson::kInteger || value.GetType() == ClsJson::kDouble;
}

// Deep equality in which an integer and a double of the same value are the same: the web
// service may write back 2 as 2.0 or the other way round.
bool SameValue(const ClsJson& a, const ClsJson& b)
{
    if (IsNumber(a) && IsNumber(b))
    {
        if (a.GetType() == ClsJson::kInteger && b.GetType() == ClsJson::kInteger)
            return a.GetInteger() == b.GetInteger();
        return a.AsDouble() == b.AsDouble();
    }
    if (a.GetType() != b.GetType())
        return false;
    switch (a.GetType())
    {
    case ClsJson::kObject:
    {
        const ClsJson::Members& mine = *a.GetMembers();
        const ClsJson::Members& theirs = *b.GetMembers();
        if (mine.Count() != theirs.Count())
            return false;
        for (auto* node = mine.First(); node != nullptr; node = mine.Next(node))
        {
            const ClsJson* match = theirs.Lookup(node->key);
            if (match == nullptr || !SameValue(node->value, *match))
                return false;
        }
        return true;
    }
    case ClsJson::kArray:
        if (a.Size() != b.Size())
            return false;
        for (uint32_t i = 0; i < a.Size(); ++i)
        {
            if (!SameValue(a.GetElement(i), b.GetElement(i)))
                return false;
        }
        return true;
    default:
        return a == b;
    }
}

bool BindOptionalDateTime(ClsRecordset& rs, int32_t index, const ClsDateTime& value)
{
    return value.IsEmpty() ? rs.BindNull(index) : rs.BindDateTime(index, value);
}
} // namespace

bool SameStoredJson(const ClsJson& a, const ClsJson& b)
{
    return SameValue(AsStored(a), AsStored(b));
}

bool ClsChange::Record(const ClsDataObjectBase& obj)
{
    if (idUser == 0)
        return true;
    if (idObject == 0 || idTable == 0)
    {
        error = "Change without object";
        return false;
    }
    // A failed write leaves the change as it was, so that the next save writes again.
    ClsJson previous;
    if (change != kChangeDelete)
    {
        ClsJson json;
        if (!obj.ToJson(json))
        {
            error = "Failed to build the object's JSON";
            return false;
        }
        if (id != 0 && SameStoredJson(json, object))
            return true;
        object.Swap(json);
        previous.Swap(json);
    }
    const int64_t previousId = id;
    const ClsDateTime previousDateTime = datetime;
    const ClsDateTime previousUploaded = uploaded;

    // Only a row that has not yet reached the web service is rewritten. The stored row is asked,
    // not this copy: an exchange may have acknowledged it since the last save, or the row may be
    // gone, and either way the edit needs a row of its own.
    if (id != 0)
    {
        ClsRecordset rs;
        bool pending = rs.Prepare("SELECT uploaded FROM Changes WHERE id = ?") &&
                       rs.BindInt64(0, id, false) && rs.Next() && rs.IsNull(0);
        rs.Finalize();
        if (!pending)
        {
            id = 0;
            uploaded.Clear();
        }
    }
    // The order of this device's edits of one object is the order they were made: a new save
    // is never dated before an earlier one of the object (a clock set back), and one that shares
    // its second with an earlier one takes the next id, which orders it after that one. The date
    // is never moved ahead of the clock, so that an edit made after a run of quick saves (a
    // slider's drag) is never dated before them. A row that moves to a new id also differs
    // from a copy of it that may be on its way to the web service.
    ClsDateTime now = ClsDateTime::NowUtc();
    const ClsDateTime latest = LatestOwnDateTime();
    if (!latest.IsEmpty() && now < latest)
        now = latest;
    const bool renumber = id != 0 && !latest.IsEmpty() && now <= latest;
    datetime = now;
    ClsDatabase* database = ClsDatabase::Instance();
    if (database->BeginSavepoint())
    {
        const bool written = (!renumber || Renumber()) && (id != 0 ? Update() : InsertRow());
        if (database->EndSavepoint(written) && written)
            return true;
    }
    id = previousId;
    datetime = previousDateTime;
    uploaded = previousUploaded;
    if (change != kChangeDelete)
        object.Swap(previous);
    return false;
}

bool ClsChange::Commit(ClsChange* change, const ClsDataObjectBase& obj, const std::function<bool()>& write)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    // The change as it was: a rolled back commit must not leave it naming a row or holding an
    // object that never reached the disk, or the next save would take itself for written.
    const ClsChange before = change != nullptr ? *change : ClsChange();
    const bool written = write();
    const bool recorded = written && (change == nullptr || change->Record(obj));
    if (!recorded)
        database->AbortTransaction();
    if (recorded && database->EndTransaction())
        return true;
    if (change != nullptr)
    {
        ClsString reason = !written ? ClsString("Failed to store the object")
                           : !recorded ? change->error
                                       : ClsString("Failed to commit the change");
        *change = before;
        change->error = reason;
    }
    return false;
}

ClsDateTime ClsChange::LatestOwnDateTime() const
{
    const int64_t client = ClsDatabase::Instance()->GetClientId();
    ClsRecordset rs;
    ClsDateTime latest;
    if (rs.Prepare("SELECT MAX(datetime) FROM Changes WHERE idTable = ? AND idObject = ? AND id > ? AND id < ?") &&
        rs.BindInt(0, idTable) && rs.BindInt64(1, idObject, false) && rs.BindInt64(2, client << 32, false) &&
        rs.BindInt64(3, (client + 1) << 32, false) && rs.Next() && !rs.IsNull(0))
        rs.GetDateTime(0, latest);
    rs.Finalize();
    return latest;
}

bool ClsChange::Renumber()
{
    int64_t next = 0;
    if (!ClsDatabase::Instance()->NextId("Changes", next))
    {
        error = "Failed to allocate an id in Changes";
        return false;
    }
    ClsRecordset rs;
    bool ok = rs.Prepare("UPDATE Changes SET id = ? WHERE id = ?") && rs.BindInt64(0, next, false) &&
              rs.BindInt64(1, id, false) && rs.Execute();
    rs.Finalize();
    if (!ok)
    {
        error = "Failed to update Changes";
        return false;
    }
    id = next;
    return true;
}

bool ClsChange::BindColumns(ClsRecordset& rs, int32_t first) const
{
    ClsString text;
    if (!ClsJsonWriter().Write(object, text, false))
        return false;
    return rs.BindInt(first, idTable) && rs.BindInt64(first + 1, idObject, false) &&
           rs.BindInt64(first + 2, idUser, true) && rs.BindDateTime(first + 3, datetime) &&
           rs.BindInt(first + 4, change) &&
           (text.IsEmpty() ? rs.BindNull(first + 5) : rs.BindText(first + 5, text)) &&
           BindOptionalDateTime(rs, first + 6, uploaded);
}

bool ClsChange::Insert()
{
    // An expired change from another device: the web service no longer keeps such changes
    // either, and the objects were brought up to date without it.
    ClsDateTime cutoff = GetCutoff();
    if (!cutoff.IsEmpty() && datetime < cutoff)
        return true;
    return InsertRow();
}

bool ClsChange::InsertRow()
{
    if (!ClsDatabase::Instance()->NextId("Changes", id))
    {
        error = "Failed to allocate an id in Changes";
        return false;
    }
    ClsRecordset rs;
    bool ok = rs.Prepare(kInsertSql) && rs.BindInt64(0, id, true) && BindColumns(rs, 1) && rs.Execute();
    rs.Finalize();
    if (!ok)
        error = "Failed to insert into Changes";
    return ok;
}

bool ClsChange::Update()
{
    if (id == 0)
        return false;
    ClsRecordset rs;
    bool ok = rs.Prepare(kUpdateSql) && BindColumns(rs, 0) && rs.BindInt64(7, id, false) && rs.Execute();
    rs.Finalize();
    if (!ok)
        error = "Failed to update Changes";
    return ok;
}

void ClsChange::FieldsFromJson(const ClsJson& in)
{
    id = JsonToInt64(in.GetMember(ClsString("id")));
    idTable = JsonToInt(in.GetMember(ClsString("idTable")));
    idObject = JsonToInt64(in.GetMember(ClsString("idObject")));
    idUser = JsonToInt64(in.GetMember(ClsString("idUser")));
    datetime = JsonToDateTime(in.GetMember(ClsString("datetime")));
    change = JsonToInt(in.GetMember(ClsString("change")));
    uploaded = JsonToDateTime(in.GetMember(ClsString("uploaded")));
}

bool ClsChange::FromJson(const ClsJson& in)
{
    FieldsFromJson(in);
    object = in.GetMember(ClsString("object"));
    return true;
}

bool ClsChange::TakeJson(ClsJson& in)
{
    FieldsFromJson(in);
    object.SetNull();
    if (in.GetMembers() != nullptr && in.GetMembers()->Contains(ClsString("object")))
        object.Swap(in.GetOrAddMember(ClsString("object")));
    return true;
}

bool ClsChange::ToJson(ClsJson& out) const
{
    out.SetNull();
    out.SetMember(ClsString("id"), ClsJson::FromId(id));
    out.SetMember(ClsString("idTable"), ClsJson(idTable));
    out.SetMember(ClsString("idObject"), ClsJson::FromId(idObject));
    out.SetMember(ClsString("idUser"), ClsJson::FromId(idUser));
    out.SetMember(ClsString("datetime"), ClsJson::FromTimestamp(datetime));
    out.SetMember(ClsString("change"), ClsJson(change));
    ClsJson copy(object);
    out.SetMember(ClsString("object"), std::move(copy));
    out.SetMember(ClsString("uploaded"), ClsJson::FromTimestamp(uploaded));
    return true;
}

bool ClsChange::IsSameEdit(const ClsChange& other) const
{
    return idTable == other.idTable && idObject == other.idObject && idUser == other.idUser &&
           datetime == other.datetime && change == other.change;
}

bool ClsChange::SameContent(const ClsChange& other) const
{
    return IsSameEdit(other) && SameStoredJson(object, other.object);
}

bool ClsChange::Supersedes(const ClsChange& earlier) const
{
    return earlier.idTable == idTable && earlier.idObject == idObject && earlier.idUser == idUser &&
           earlier.change == change;
}

bool ClsChange::UpdateFrom(ClsChange& other)
{
    if (id == other.id && uploaded == other.uploaded && SameContent(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update Changes";
        return false;
    }
    if (!other.Update())
    {
        database->AbortTransaction();
        error = "Failed to update Changes";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to update Changes";
        return false;
    }
    return true;
}

ClsDateTime ClsChange::GetCutoff()
{
    return ReadDateTimeSetting(kCutoffKey);
}

ClsDateTime ClsChange::GetLastSynchronisation()
{
    return ReadDateTimeSetting(kLastSynchronisationKey);
}

bool ClsChange::SetLastSynchronisation(const ClsDateTime& mark)
{
    return ClsSettings::Instance()->SetDateTime(ClsString(kLastSynchronisationKey), mark);
}

void ClsChange::ReloadLastSynchronisation()
{
    if (!ClsSettings::Instance()->Reload(ClsString(kLastSynchronisationKey)))
        Log("Error: the synchronisation mark cannot be read again\n");
}

bool ClsChange::ConsolidateChanges()
{
    ClsDateTime cutoff = GetCutoff();
    if (cutoff.IsEmpty())
        return true;
    ClsRecordset rs;
    bool ok = rs.Prepare("DELETE FROM Changes WHERE datetime < ? AND uploaded IS NOT NULL") &&
              rs.BindDateTime(0, cutoff) && rs.Execute();
    rs.Finalize();
    return ok;
}
