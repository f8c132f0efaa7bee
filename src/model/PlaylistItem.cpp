/*
 * Maps playlist items to their table, copies them without the attached arrangement and converts
 * lists of them to and from JSON arrays. Both conversions are all or nothing: one item that fails
 * leaves an empty list or a null value, never a shortened playlist.
 */
#include "model/PlaylistItem.h"

const ClsDataTable<ClsPlaylistItem>& ClsPlaylistItem::Table()
{
    static const ClsDataTable<ClsPlaylistItem> table(
        "PlaylistItems",
        {{"idPlaylist", &ClsPlaylistItem::idPlaylist},
         {"sequence", &ClsPlaylistItem::sequence},
         {"idArrangement", &ClsPlaylistItem::idArrangement, ClsDataColumn<ClsPlaylistItem>::kNullWhenZero},
         {"background", &ClsPlaylistItem::background},
         {"colourFrom", &ClsPlaylistItem::colourFrom},
         {"colourTo", &ClsPlaylistItem::colourTo}},
        {}, "Error: Orphaned playlistItem %lld\n");
    return table;
}

// The arrangement is left out of the initialisers and so starts empty. A new column must be added
// both here and in the assignment, or copies lose it.
ClsPlaylistItem::ClsPlaylistItem(const ClsPlaylistItem& other)
    : ClsDataObject<ClsPlaylistItem>(other), idPlaylist(other.idPlaylist), sequence(other.sequence),
      idArrangement(other.idArrangement), background(other.background), colourFrom(other.colourFrom),
      colourTo(other.colourTo)
{
}

ClsPlaylistItem& ClsPlaylistItem::operator=(const ClsPlaylistItem& other)
{
    // Without this check, assigning an item to itself would release its arrangement.
    if (this != &other)
    {
        ClsDataObject<ClsPlaylistItem>::operator=(other);
        idPlaylist = other.idPlaylist;
        sequence = other.sequence;
        idArrangement = other.idArrangement;
        background = other.background;
        colourFrom = other.colourFrom;
        colourTo = other.colourTo;
        // The arrangement held so far belongs to the old idArrangement and may not match the one
        // just copied.
        arrangement.Release();
    }
    return *this;
}

bool ClsPlaylistItemList::FromJson(const ClsJson& array)
{
    Clear();
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
        if (!item->FromJson(array.GetElement(i)))
        {
            // Drops the items already appended: if the third of five cannot be read, the first two
            // go as well.
            Clear();
            return false;
        }
        Append(item);
    }
    return true;
}

bool ClsPlaylistItemList::ToJson(ClsJson& out) const
{
    // Clears whatever the caller's value held, so that no elements of an earlier, longer array
    // remain behind the new ones.
    out.SetNull();
    out.SetType(ClsJson::kArray);
    uint32_t index = 0;
    for (auto* node = Head(); node != nullptr; node = node->next)
    {
        if (!node->value->ToJson(out.GetOrAddElement(index++)))
        {
            out.SetNull();
            return false;
        }
    }
    return true;
}
