#pragma once

#include "core/Json.h"
#include "core/String.h"

#include <cstdint>

class ClsRecordset;

// The columns of a row of Arrangements, shared by the full arrangement (ClsArrangement) and
// its summary for lists (ClsArrangementSimple): both read and write the same rows.
//
// A song's default arrangement has no owner (idUser NULL in the table, 0 in memory, null in
// JSON); a user's own arrangement names its owner. userOwned says how a 0 in idUser is
// written: as NULL when false, as the number 0 when true (a row loaded with an owner keeps it
// even when that owner is 0).
class ClsArrangementRow
{
public:
    int64_t idSong = 0;
    int64_t idUser = 0;
    bool userOwned = false;
    ClsString name;
    // A picture or video relative to the content folder's visual folder; "" with both colours
    // 0 means the arrangement has no background of its own (the settings' default is shown).
    ClsString background;
    int32_t colourFrom = 0; // gradient colours packed 0xRRGGBB00
    int32_t colourTo = 0;
    int32_t capoPosition = 0; // the fret of the capo: changes only the key the chords are shown in
    int32_t pitchChange = 0;  // semitones, negative is down
    int32_t tempoChange = 0;  // percent, negative is slower

    // "SELECT id, idSong, idUser, ... FROM Arrangements", in the order ReadRow reads.
    static const char* const kSelectSql;

    // The ownership filter of the arrangement selections for the signed-in user (0 when nobody
    // is): default arrangements, the user's own, or both; then the caller's WHERE text; then,
    // when only what the user needs is wanted, the arrangements the user owns or plays in one
    // of their playlists. False, with an empty filter, when neither kind is wanted.
    static bool BuildFilter(bool selectDefault, bool selectUser, bool selectNeeded, const ClsString& where,
                            ClsString& filter);
    // Reads the current row of kSelectSql; userOwned follows whether idUser is NULL.
    void ReadRow(ClsRecordset& rs, int64_t& id);

protected:
    ClsArrangementRow() = default;
    ClsArrangementRow(const ClsArrangementRow&) = default;
    ClsArrangementRow& operator=(const ClsArrangementRow&) = default;
    ~ClsArrangementRow() = default;

    // Gives the row its id (ClsDatabase::NextId) and inserts it; error names the failure.
    bool InsertRow(int64_t& id, ClsString& error) const;
    // Writes the columns over the row of the id; an id of 0 answers false without SQL, and a row
    // that is not stored answers false ("Not Found").
    bool UpdateRow(int64_t id, ClsString& error) const;
    bool SameRow(const ClsArrangementRow& other) const;
    // The row's keys in column order, from "id" to "tempoChange".
    void RowToJson(int64_t id, ClsJson& out) const;
    // Reads the row's keys (missing ones as 0 or ""); userOwned becomes false.
    void RowFromJson(const ClsJson& in, int64_t& id);

private:
    bool BindColumns(ClsRecordset& rs, int32_t first) const;
};
