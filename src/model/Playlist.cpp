/*
 * Loads the signed-in user's playlists and checks open ones against the database. Both Select
 * methods go through SelectPlaylists, which loads the arrangements first and then links them to
 * the items as each playlist arrives; VisitRows reads the playlists' own rows alone. IsStored and
 * ForgetDeletedItems ask the database directly, while NextSequence works from the items in memory.
 */
#include "model/Playlist.h"

#include "data/Recordset.h"
#include "online/Session.h"

#include <algorithm>
#include <limits>

namespace
{
// Selects the signed-in user's playlists matching where, in the order given, with their items
// and the arrangements those play (the defaults and the user's own), and hands each to add.
template <class Add> void SelectPlaylists(const ClsString& where, const ClsString& orderBy, Add add)
{
    ClsString owned;
    owned.Format("idUser = %lld", static_cast<long long>(ClsSession::GetCurrent()->idUser));
    if (!where.IsEmpty())
    {
        owned.Append(" AND ");
        owned.Append(where);
    }

    // One query fetches the arrangements for all matching playlists ahead of the playlists
    // themselves, so that linking an item takes a lookup and not a query of its own.
    ClsArrangementSimpleSet arrangements;
    arrangements.selectDefault = true;
    arrangements.selectUser = true;
    ClsString played;
    // The inner condition is the one the playlists are selected with below, so both queries cover
    // the same playlists.
    played.Format(
        "id IN (SELECT idArrangement FROM PlaylistItems WHERE idPlaylist IN (SELECT id FROM Playlists "
        "WHERE %s))",
        owned.CStr());
    arrangements.Select(played);

    ClsPlaylist::Table().Select(owned, orderBy,
                                [&](const ClsPointer<ClsPlaylist>& playlist)
                                {
                                    for (ClsPointer<ClsPlaylistItem>& item : playlist->items)
                                    {
                                        // An item whose arrangement is not in the set, such as a
                                        // picture or a pause, keeps an empty pointer.
                                        if (ClsPointer<ClsArrangementSimple>* arrangement =
                                                arrangements.Lookup(item->idArrangement))
                                            item->arrangement = *arrangement;
                                    }
                                    // Handed over after the links are made, so the receiver gets a
                                    // complete playlist.
                                    add(playlist);
                                });
}
} // namespace

const ClsDataTable<ClsPlaylist>& ClsPlaylist::Table()
{
    static const ClsDataTable<ClsPlaylist> table(
        "Playlists", {{"idUser", &ClsPlaylist::idUser}, {"name", &ClsPlaylist::name}},
        {ClsDataChildTable(&ClsPlaylist::items, "items", &ClsPlaylistItem::idPlaylist, "sequence",
                           &ClsPlaylistItem::sequence)});
    return table;
}

bool ClsPlaylist::IsStored(int64_t id)
{
    // An id of 0 marks a playlist that is not stored yet, so no query is needed.
    if (id == 0)
        return false;
    ClsRecordset rs;
    // A query that fails also answers false, just like a missing row.
    const bool found = rs.Prepare("SELECT 1 FROM Playlists WHERE id = ?") && rs.BindInt64(0, id, false) && rs.Next();
    rs.Finalize();
    return found;
}

bool ClsPlaylistSet::Select(const ClsString& where)
{
    // No order is asked for, because the set is keyed by id.
    SelectPlaylists(where, ClsString(), [this](const ClsPointer<ClsPlaylist>& playlist) { Add(playlist); });
    return true;
}

bool ClsPlaylistList::Select(const ClsString& where, const ClsString& orderBy)
{
    SelectPlaylists(where, orderBy, [this](const ClsPointer<ClsPlaylist>& playlist) { Append(playlist); });
    return true;
}

bool ClsPlaylistList::VisitRows(const ClsString& orderBy, const std::function<void(const ClsPlaylist&)>& visit)
{
    ClsString owned;
    owned.Format("idUser = %lld", static_cast<long long>(ClsSession::GetCurrent()->idUser));
    // The object passed to visit is reused for the next row: a visitor must copy what it wants to
    // keep.
    return ClsPlaylist::Table().VisitRows(owned, orderBy, [&](ClsPlaylist& playlist) { visit(playlist); });
}

int32_t ClsPlaylist::NextSequence() const
{
    // Counted in 64 bits so that adding one to the highest 32-bit sequence cannot overflow.
    // Sequences 0, 1 and 5 give 6; no items give 0.
    int64_t next = 0;
    for (const ClsPointer<ClsPlaylistItem>& item : items)
        next = std::max(next, static_cast<int64_t>(item->sequence) + 1);
    // If the highest is already 2147483647, the answer stays at that number.
    return static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
}

bool ClsPlaylist::ForgetDeletedItems()
{
    for (auto* node = items.Head(); node != nullptr;)
    {
        // Taken before the item may be removed, since the node cannot be followed afterwards.
        auto* next = node->next;
        if (node->value->id != 0)
        {
            // A count always answers a row: no row means the query failed, and then nothing is
            // dropped on a guess.
            ClsRecordset rs;
            int32_t count = 0;
            const bool read = rs.Prepare("SELECT COUNT(*) FROM PlaylistItems WHERE id = ?") &&
                              rs.BindInt64(0, node->value->id, false) && rs.Next() && rs.GetInt(0, count);
            rs.Finalize();
            // Items dropped before the failure stay dropped, as their rows were counted and found
            // gone.
            if (!read)
                return false;
            if (count == 0)
                items.Remove(node);
        }
        node = next;
    }
    return true;
}
