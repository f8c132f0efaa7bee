#pragma once

#include "core/String.h"
#include "data/DataTable.h"
#include "model/PlaylistItem.h"

#include <cstdint>
#include <functional>

// A named, ordered list of arrangements, pictures and pauses that a user prepares in advance, a
// row of Playlists with its items. Playlists always belong to a user: the selections load the
// signed-in user's only, each item with its arrangement (a summary) when it plays one.
class ClsPlaylist : public ClsDataObject<ClsPlaylist>
{
public:
    int64_t idUser = 0; // the owner, written as a number even when 0
    ClsString name;
    ClsPlaylistItemList items;

    // Insert writes the row and every item, each given this playlist's id and its 0-based
    // position as sequence, in one transaction. Update writes the row and brings the stored
    // items in line with items as they stand (their sequences are not renumbered). Delete takes
    // the items, then the row. UpdateFrom writes the other copy's row and brings the stored
    // items in line with its items. JSON: "id", "idUser", "name" and the "items" array.

    // The row only (an id of 0 answers false).
    bool UpdateRow() { return Table().UpdateRow(*this); }
    // Whether the database holds the playlist of the id. An update of a row that a
    // synchronisation has deleted matches nothing and would look like success; editors ask this
    // first.
    static bool IsStored(int64_t id);
    // Drops the items whose rows are gone from the database (deleting an arrangement deletes the
    // items that play it, while an open screen still holds them), so that what is logged for
    // upload is what is stored. Items not stored yet (id 0) stay. False when the query failed.
    bool ForgetDeletedItems();
    // The sequence that puts a new item after all of them: one past the highest. The items'
    // numbers need not count 0, 1, 2...: deleting an arrangement takes its items out of every
    // playlist without renumbering the rest, and the web service's numbers may have gaps of their
    // own, so the item count could fall among them and sort the new item before the last ones.
    int32_t NextSequence() const;

    static const ClsDataTable<ClsPlaylist>& Table();
};

// The signed-in user's playlists keyed by id (none of anybody else's).
class ClsPlaylistSet : public ClsDataObjectSet<ClsPlaylist>
{
public:
    // The user's playlists matching where (may be empty), with their items in order and the
    // items' arrangements.
    bool Select(const ClsString& where) override;
};

// The signed-in user's playlists in an order (such as "name").
class ClsPlaylistList : public ClsDataObjectList<ClsPlaylist>
{
public:
    bool Select(const ClsString& where, const ClsString& orderBy) override;

    // For lists that show only the names: the signed-in user's playlists' own rows in the order
    // given, read into one object after the other (without items) and handed to visit; nothing is
    // appended or kept. False when the statement could not run.
    static bool VisitRows(const ClsString& orderBy, const std::function<void(const ClsPlaylist&)>& visit);
};
