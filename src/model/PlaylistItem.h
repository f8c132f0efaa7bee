#pragma once

#include "core/Json.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "model/ArrangementSimple.h"

#include <cstdint>

// One entry of a playlist, a row of PlaylistItems: an arrangement to play, a picture to show or
// a pause, told apart by the columns alone. An item with an arrangement plays it; one without
// is a pause when its background is empty and both colours are 0, otherwise a picture (the
// background and colours in the form of an arrangement's).
class ClsPlaylistItem : public ClsDataObject<ClsPlaylistItem>
{
public:
    int64_t idPlaylist = 0;
    int32_t sequence = 0;      // 0-based position in the playlist
    int64_t idArrangement = 0; // 0 is NULL: a picture or a pause
    ClsString background;
    int32_t colourFrom = 0;
    int32_t colourTo = 0;
    // The item's arrangement when the playlist was loaded with it; never stored or compared.
    ClsPointer<ClsArrangementSimple> arrangement;

    ClsPlaylistItem() = default;
    // A copy has the columns and no arrangement attached.
    ClsPlaylistItem(const ClsPlaylistItem& other);
    ClsPlaylistItem& operator=(const ClsPlaylistItem& other);

    bool IsPause() const
    {
        return idArrangement == 0 && background.IsEmpty() && colourFrom == 0 && colourTo == 0;
    }
    bool IsPicture() const { return idArrangement == 0 && !IsPause(); }

    static const ClsDataTable<ClsPlaylistItem>& Table();
};

// A playlist's items in order.
class ClsPlaylistItemList : public ClsDataObjectList<ClsPlaylistItem>
{
public:
    // Replaces the content with one new item per element of a JSON array, in order; anything
    // but an array leaves the list empty.
    bool FromJson(const ClsJson& array);
    // An array of the items in order.
    bool ToJson(ClsJson& out) const;
};
