#pragma once

#include "core/Pointer.h"
#include "model/Playlist.h"
#include "screens/SongListView.h"
#include "ui/tables/TableEditView.h"

#include <cstdint>
#include <vector>

// The page on which the operator rearranges a playlist's items: each item row is dragged by its
// handle to a new place, or onto the add rows below to take it out of the playlist; the add rows
// append a song, an arrangement, a picture or a pause. The page edits a working copy and stores
// nothing while it is open, but for one moment: choosing a song or arrangement first stores what
// was changed so far. The playlist screen asks it to store the rest when it is closed.
//
// The playlist screen holds one editor and prepares it afresh (Prepare) before each push onto the
// operator window's stack. Application thread only.
class ClsPlaylistItemListEditView : public ClsTableEditView, public ClsSongListViewTarget
{
public:
    enum Block : int32_t
    {
        kItems = 0,
        kAdd = 1,
    };
    enum AddChoice : int32_t
    {
        kAddSong = 0,
        kAddArrangement = 1,
        kAddPicture = 2,
        kAddPause = 3,
    };

    ClsPlaylistItemListEditView();
    ~ClsPlaylistItemListEditView() override;

    // Points the editor at the playlist: a fresh working copy (the same item objects), the
    // modified flag clear, the title "Items", the rows built and the table initialised.
    void Prepare(const ClsPointer<ClsPlaylist>& edited);
    void Build();
    // Stores the working copy when it was modified: true when nothing needed storing or the
    // playlist was brought in line with it (the playlist object then holds the copy's items);
    // false, with "Failed to update playlist correctly" shown, when it could not be stored or the
    // playlist is no longer in the database.
    bool Save();

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool CanDragRow(int32_t section, int32_t row, bool* asCopy) override;
    bool CanDropAt(int32_t section, int32_t row, bool* wholeSection) override;
    void DropRow(int32_t section, int32_t row, int32_t flag) override;
    bool OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement) override;
    bool OnBackgroundChosen(ClsPointer<ClsView> sender);

    ClsPointer<ClsPlaylist> playlist;
    ClsPlaylist workingCopy;
    ClsPointer<ClsSongListView> songChooser;
    bool modified = false;
    // The item behind each item row, in the order the rows were built; a row's tag is its index.
    std::vector<ClsPointer<ClsPlaylistItem>> rowItems;

private:
    ClsPointer<ClsPlaylistItemListEditView> Self();
    void MakeItemRow(const ClsPointer<ClsPlaylistItem>& item);
    // A new item at the end of the working copy.
    ClsPointer<ClsPlaylistItem> NewItem() const;
    void Append(const ClsPointer<ClsPlaylistItem>& item);
};
