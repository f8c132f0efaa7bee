/*
 * Moves one row of Arrangements between members, database and JSON, and builds the ownership
 * condition that selections put in their WHERE. Columns are matched by position: kSelectSql,
 * ReadRow, BindColumns and the two write statements must keep the same order, so a new column goes
 * into each of them at the same place, and into SameRow and the JSON pair too. Writes answer with
 * a bool and usually a text in error. They open no transaction; a caller that needs one starts it
 * first.
 */
#include "model/ArrangementRow.h"

#include "data/Database.h"
#include "data/Recordset.h"
#include "online/Session.h"

namespace
{
// Index 0 takes the id, and BindColumns fills 1 to 9 after it.
const char* const kInsertSql =
    "INSERT INTO Arrangements(id, idSong, idUser, name, background, colourFrom, "
    "colourTo, capoPosition, pitchChange, tempoChange) VALUES(?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?)";
// The id stands last, in the WHERE, so BindColumns fills 0 to 8 and the id is bound at 9.
const char* const kUpdateSql = "UPDATE Arrangements SET idSong = ?, idUser = ?, name = ?, background = ?, "
                               "colourFrom = ?, colourTo = ?, capoPosition = ?, pitchChange = ?, "
                               "tempoChange = ? WHERE id = ?";
} // namespace

const char* const ClsArrangementRow::kSelectSql =
    "SELECT id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, pitchChange, "
    "tempoChange FROM Arrangements";

bool ClsArrangementRow::BuildFilter(bool selectDefault, bool selectUser, bool selectNeeded,
                                    const ClsString& where, ClsString& filter)
{
    const long long user = static_cast<long long>(ClsSession::GetCurrent()->idUser);
    filter = ClsString();
    // The brackets hold the OR together once AND text follows. For user 7, "idUser IS NULL OR
    // idUser = 7 AND x" without them would apply x to the user's own rows only and let every
    // default row through.
    if (selectDefault && selectUser)
        filter.Format("(idUser IS NULL OR idUser = %lld)", user);
    else if (selectUser)
        filter.Format("idUser = %lld", user);
    else if (selectDefault)
        filter = "idUser IS NULL";
    else
        return false;
    if (!where.IsEmpty())
    {
        filter.Append(" AND ");
        filter.Append(where);
    }
    // This narrows the ownership choice and never widens it. With selectUser alone it removes
    // nothing, since each row already has the user's id; with selectDefault it drops the default
    // arrangements that are in none of the user's playlists.
    if (selectNeeded)
    {
        ClsString needed;
        needed.Format(
            " AND (idUser = %lld OR id IN (SELECT idArrangement FROM PlaylistItems WHERE idPlaylist IN "
            "(SELECT id FROM Playlists WHERE idUser = %lld)))",
            user, user);
        filter.Append(needed);
    }
    return true;
}

// Binds the nine columns after the id, from index first on, and stops at the first bind that
// fails. The last argument for idUser decides whether a 0 goes in as NULL, which is how a default
// arrangement keeps its missing owner.
bool ClsArrangementRow::BindColumns(ClsRecordset& rs, int32_t first) const
{
    return rs.BindInt64(first, idSong, false) && rs.BindInt64(first + 1, idUser, !userOwned) &&
           rs.BindText(first + 2, name) && rs.BindText(first + 3, background) &&
           rs.BindInt(first + 4, colourFrom) && rs.BindInt(first + 5, colourTo) &&
           rs.BindInt(first + 6, capoPosition) && rs.BindInt(first + 7, pitchChange) &&
           rs.BindInt(first + 8, tempoChange);
}

// The new id goes straight into the caller's variable, so it stays there even when the insert
// after it fails; only a true result means that a row with that id was written.
bool ClsArrangementRow::InsertRow(int64_t& id, ClsString& error) const
{
    if (!ClsDatabase::Instance()->NextId("Arrangements", id))
    {
        error = "Failed to allocate an id in Arrangements";
        return false;
    }
    ClsRecordset rs;
    bool ok = rs.Prepare(kInsertSql) && rs.BindInt64(0, id, true) && BindColumns(rs, 1) && rs.Execute();
    rs.Finalize();
    if (!ok)
        error = "Failed to insert into Arrangements";
    return ok;
}

bool ClsArrangementRow::UpdateRow(int64_t id, ClsString& error) const
{
    // An id of 0 marks an arrangement without a stored row. The caller's error text is left as it
    // was.
    if (id == 0)
        return false;
    ClsRecordset rs;
    bool ok = rs.Prepare(kUpdateSql) && BindColumns(rs, 0) && rs.BindInt64(9, id, false) && rs.Execute();
    rs.Finalize();
    if (!ok)
    {
        error = "Failed to update Arrangements";
        return false;
    }
    // A row that has gone meanwhile (a synchronisation deleted it) is not there to update: the
    // caller must not go on to write its entries or log the change.
    if (ClsDatabase::Instance()->ChangedRows() == 0)
    {
        error = "Not Found";
        return false;
    }
    return true;
}

// Expects rs to stand on a row whose first ten columns are those of kSelectSql; further columns
// may follow, as VisitWithSongTitles has them. Each member is overwritten, so one object can serve
// for row after row.
void ClsArrangementRow::ReadRow(ClsRecordset& rs, int64_t& id)
{
    rs.GetInt64(0, id, false);
    rs.GetInt64(1, idSong, false);
    // Taken from the column itself, because after the read a NULL owner and an owner of 0 are both
    // 0 in idUser.
    userOwned = !rs.IsNull(2);
    rs.GetInt64(2, idUser, true);
    rs.GetText(3, name);
    rs.GetText(4, background);
    rs.GetInt(5, colourFrom);
    rs.GetInt(6, colourTo);
    rs.GetInt(7, capoPosition);
    rs.GetInt(8, pitchChange);
    rs.GetInt(9, tempoChange);
}

// Neither the id nor userOwned is compared, so a NULL owner equals an owner of 0. Callers to whom
// the id matters compare it themselves.
bool ClsArrangementRow::SameRow(const ClsArrangementRow& other) const
{
    return idSong == other.idSong && idUser == other.idUser && name == other.name &&
           background == other.background && colourFrom == other.colourFrom && colourTo == other.colourTo &&
           capoPosition == other.capoPosition && pitchChange == other.pitchChange &&
           tempoChange == other.tempoChange;
}

void ClsArrangementRow::RowToJson(int64_t id, ClsJson& out) const
{
    out.SetNull();
    out.SetMember(ClsString("id"), ClsJson::FromId(id));
    out.SetMember(ClsString("idSong"), ClsJson::FromId(idSong));
    out.SetMember(ClsString("idUser"), ClsJson::FromId(idUser));
    out.SetMember(ClsString("name"), ClsJson(name));
    out.SetMember(ClsString("background"), ClsJson(background));
    out.SetMember(ClsString("colourFrom"), ClsJson(colourFrom));
    out.SetMember(ClsString("colourTo"), ClsJson(colourTo));
    out.SetMember(ClsString("capoPosition"), ClsJson(capoPosition));
    out.SetMember(ClsString("pitchChange"), ClsJson(pitchChange));
    out.SetMember(ClsString("tempoChange"), ClsJson(tempoChange));
}

void ClsArrangementRow::RowFromJson(const ClsJson& in, int64_t& id)
{
    id = JsonToInt64(in.GetMember(ClsString("id")));
    idSong = JsonToInt64(in.GetMember(ClsString("idSong")));
    idUser = JsonToInt64(in.GetMember(ClsString("idUser")));
    // JSON shows a missing owner and an owner of 0 alike, so an idUser of 0 read here is written
    // to the table as NULL.
    userOwned = false;
    name = JsonToString(in.GetMember(ClsString("name")));
    background = JsonToString(in.GetMember(ClsString("background")));
    colourFrom = JsonToInt(in.GetMember(ClsString("colourFrom")));
    colourTo = JsonToInt(in.GetMember(ClsString("colourTo")));
    capoPosition = JsonToInt(in.GetMember(ClsString("capoPosition")));
    pitchChange = JsonToInt(in.GetMember(ClsString("pitchChange")));
    tempoChange = JsonToInt(in.GetMember(ClsString("tempoChange")));
}
