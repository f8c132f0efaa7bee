/*
 * Loads, stores and compares arrangement summaries and ties each to the summary of its song. The
 * selections build one ownership filter and use it twice: first to read the songs it reaches, then
 * to read the arrangements, whose song is looked up among those already in memory, so there is no
 * query per row. Arrangements of the same song share one summary object. VisitWithSongTitles goes
 * another way, taking the title from a join and creating no songs.
 */
#include "model/ArrangementSimple.h"

#include "data/Database.h"
#include "data/Recordset.h"

#include <algorithm>
#include <vector>

namespace
{
// Reads the rows of the statement, keeping each arrangement whose song find finds.
template <class Find, class Add> void ReadArrangementsOf(const ClsString& sql, Find find, Add add)
{
    // A statement that cannot be prepared adds nothing. Otherwise each row gets an object of its
    // own, because add keeps the pointer.
    ClsRecordset rs;
    if (rs.Prepare(sql))
    {
        while (rs.Next())
        {
            ClsPointer<ClsArrangementSimple> arrangement(new ClsArrangementSimple());
            arrangement->ReadRow(rs, arrangement->id);
            // find answers with a pointer into its own container, so the container has to outlive
            // this loop. The arrangement takes its own ClsPointer to the summary, which keeps the
            // song after the container is gone.
            const ClsPointer<ClsSongSimple>* song = find(arrangement->idSong);
            if (song == nullptr)
                continue;
            arrangement->song = *song;
            add(arrangement);
        }
    }
    rs.Finalize();
}

// Reads the rows of the statement, keeping each arrangement whose song the summaries hold.
template <class Add> void ReadArrangements(const ClsString& sql, ClsSongSimpleSet& songs, Add add)
{
    ReadArrangementsOf(sql, [&songs](int64_t id) { return songs.Lookup(id); }, add);
}

// Songs without their texts, in id order, found by id: for a read of every song of a large
// library, which a set would give a node each and an index besides, only to be let go.
class ClsSongsById
{
public:
    void Select(const ClsString& where)
    {
        ClsSongSimple::Table().SelectOwnRows(where, ClsString(),
                                              [this](const ClsPointer<ClsSongSimple>& song)
                                              {
                                                  // An equal id clears the flag as well, so that
                                                  // duplicates reach the clean-up below. Rows already
                                                  // in strictly ascending order skip the sort and the
                                                  // second vector.
                                                  if (!songs_.empty() && songs_.back()->id >= song->id)
                                                      sorted_ = false;
                                                  songs_.push_back(song);
                                              });
        if (!sorted_)
        {
            // The set would keep the last row of an id read twice.
            std::stable_sort(songs_.begin(), songs_.end(),
                             [](const ClsPointer<ClsSongSimple>& a, const ClsPointer<ClsSongSimple>& b)
                             { return a->id < b->id; });
            // Equal ids are now neighbours, still in the order read, and the later one replaces
            // the earlier: rows 7a, 3, 7b sort to 3, 7a, 7b and end as 3, 7b.
            std::vector<ClsPointer<ClsSongSimple>> unique;
            unique.reserve(songs_.size());
            for (ClsPointer<ClsSongSimple>& song : songs_)
            {
                if (!unique.empty() && unique.back()->id == song->id)
                    unique.back() = std::move(song);
                else
                    unique.push_back(std::move(song));
            }
            songs_.swap(unique);
        }
    }
    // A binary search, which needs the ascending order that Select leaves. lower_bound stops at
    // the first id not below the one sought, so the id is checked again: among 3, 7, 9 a search
    // for 5 stops at 7 and answers null. The pointer holds only while songs_ is unchanged.
    const ClsPointer<ClsSongSimple>* Find(int64_t id) const
    {
        auto at = std::lower_bound(songs_.begin(), songs_.end(), id,
                                   [](const ClsPointer<ClsSongSimple>& song, int64_t key) { return song->id < key; });
        return at != songs_.end() && (*at)->id == id ? &*at : nullptr;
    }

private:
    std::vector<ClsPointer<ClsSongSimple>> songs_;
    bool sorted_ = true;
};
} // namespace

bool ClsArrangementSimple::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into Arrangements";
        return false;
    }
    // Taking the id and writing the row happen in the same transaction. On failure, error keeps
    // the text InsertRow gave, which tells the two steps apart.
    if (!InsertRow(id, error))
    {
        database->AbortTransaction();
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to insert into Arrangements";
        return false;
    }
    return true;
}

bool ClsArrangementSimple::Update()
{
    return UpdateRow(id, error);
}

bool ClsArrangementSimple::Delete()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to delete from Arrangements";
        return false;
    }
    ClsString sql;
    sql.Format("DELETE FROM Arrangements WHERE id = %lld", static_cast<long long>(id));
    if (!database->Execute(sql.CStr()))
    {
        database->AbortTransaction();
        error = "Failed to delete from Arrangements";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to delete from Arrangements";
        return false;
    }
    return true;
}

// song is left alone, so an object made from JSON has none until someone sets it.
bool ClsArrangementSimple::FromJson(const ClsJson& in)
{
    RowFromJson(in, id);
    return true;
}

bool ClsArrangementSimple::ToJson(ClsJson& out) const
{
    RowToJson(id, out);
    return true;
}

// SameRow leaves out the id, so it is compared here. The song is no part of the comparison.
bool ClsArrangementSimple::Differs(const ClsArrangementSimple& other) const
{
    return id != other.id || !SameRow(other);
}

bool ClsArrangementSimple::UpdateFrom(ClsArrangementSimple& other)
{
    if (!Differs(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update Arrangements";
        return false;
    }
    // This also fails when the row has been deleted meanwhile. The "Not Found" text then stays in
    // other.error, while this object gets the general one.
    if (!other.Update())
    {
        database->AbortTransaction();
        error = "Failed to update Arrangements";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to update Arrangements";
        return false;
    }
    return true;
}

// Songs are read before arrangements, as the rows need them for their lookup. For user 7 with
// selectUser and the text "capoPosition > 0", the filter is "idUser = 7 AND capoPosition > 0", and
// the songs are those whose id is in the idSong values of that same filter. A false result leaves
// songsWhere_ from the previous call in place.
bool ClsArrangementSimpleSet::Select(const ClsString& where)
{
    ClsString filter;
    if (!ClsArrangementRow::BuildFilter(selectDefault, selectUser, selectNeeded, where, filter))
        return false;
    songsWhere_.Format("id IN (SELECT idSong FROM Arrangements WHERE %s)", filter.CStr());
    ClsString sql;
    // The filter goes in as an argument and not as part of the format text, so a % of a LIKE
    // pattern in it is not taken for a placeholder.
    sql.Format("%s WHERE %s", ClsArrangementRow::kSelectSql, filter.CStr());
    auto add = [this](const ClsPointer<ClsArrangementSimple>& arrangement) { Add(arrangement); };
    // Without texts the songs serve only for the lookup, so the sorted vector is enough and is
    // dropped on return.
    if (!selectTexts)
    {
        ClsSongsById songs;
        songs.Select(songsWhere_);
        ReadArrangementsOf(sql, [&songs](int64_t id) { return songs.Find(id); }, add);
        return true;
    }
    ClsSongSimpleSet songs;
    songs.Select(songsWhere_);
    ReadArrangements(sql, songs, add);
    return true;
}

// Uses the condition kept from the last Select, so changing the ownership options since then has
// no effect here. The temporary set holds the very summaries the arrangements point to; texts read
// into them therefore remain after the set is gone.
bool ClsArrangementSimpleSet::SelectSongTexts()
{
    if (songsWhere_.IsEmpty())
        return false;
    ClsSongSimpleSet songs;
    for (auto* node = First(); node != nullptr; node = Next(node))
    {
        if (!node->value->song.IsEmpty())
            songs.Add(node->value->song);
    }
    return songs.SelectTexts(songsWhere_);
}

// Both texts are used in two statements: where inside a subselect on Arrangements alone and in the
// join, songWhere in the song selection and in the join. They have to read correctly in both
// places, so a column that both tables have, such as id, needs its table's name in front.
bool ClsArrangementSimpleList::SelectWithSongs(const ClsString& where, const ClsString& songWhere,
                                               const ClsString& order)
{
    ClsString filter;
    // selectNeeded stays off: its condition uses a bare id, which would be ambiguous in the join
    // below, where Songs has an id too.
    if (!ClsArrangementRow::BuildFilter(selectDefault, selectUser, false, where, filter))
        return false;
    ClsSongSimpleSet songs;
    ClsString sql;
    sql.Format("id IN (SELECT idSong FROM Arrangements WHERE %s)", filter.CStr());
    if (!songWhere.IsEmpty())
    {
        sql.Append(" AND ");
        sql.Append(songWhere);
    }
    songs.Select(sql);

    sql.Format(
        "SELECT Arrangements.id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
        "pitchChange, tempoChange FROM Arrangements, Songs WHERE Arrangements.idSong = Songs.id AND %s",
        filter.CStr());
    if (!songWhere.IsEmpty())
    {
        sql.Append(" AND ");
        sql.Append(songWhere);
    }
    if (!order.IsEmpty())
    {
        sql.Append(" ORDER BY ");
        sql.Append(order);
    }
    // Rows are appended as the statement delivers them, so the list's order comes from ORDER BY
    // alone; with an empty order the sequence is up to the database.
    ReadArrangements(sql, songs,
                     [this](const ClsPointer<ClsArrangementSimple>& arrangement) { Append(arrangement); });
    return true;
}

bool ClsArrangementSimpleList::VisitWithSongTitles(
    const ClsString& where, const ClsString& order,
    const std::function<void(const ClsArrangementSimple&, const ClsString&)>& visit) const
{
    ClsString filter;
    if (!ClsArrangementRow::BuildFilter(selectDefault, selectUser, false, where, filter))
        return false;
    ClsString sql;
    sql.Format("SELECT Arrangements.id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
               "pitchChange, tempoChange, Songs.title FROM Arrangements, Songs WHERE Arrangements.idSong = "
               "Songs.id AND %s",
               filter.CStr());
    if (!order.IsEmpty())
    {
        sql.Append(" ORDER BY ");
        sql.Append(order);
    }
    ClsRecordset rs;
    if (rs.Prepare(sql))
    {
        // One object and one title serve all rows and are overwritten by the next, so visit must
        // copy whatever it wants to keep and must not hold on to the references. The object's song
        // stays empty.
        ClsArrangementSimple arrangement;
        ClsString title;
        while (rs.Next())
        {
            arrangement.ReadRow(rs, arrangement.id);
            // The title follows the ten columns that ReadRow takes, 0 to 9; a column added to the
            // row moves this index as well.
            rs.GetText(10, title);
            visit(arrangement, title);
        }
    }
    rs.Finalize();
    return true;
}
