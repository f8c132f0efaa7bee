#pragma once

#include <functional>

#include "core/Pointer.h"
#include "model/Change.h"
#include "model/Playlist.h"
#include "screens/PlaylistItemListEditView.h"
#include "screens/SongListView.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// The screen of one playlist, pushed by the Playlists tab: "Play Playlist", the name, the items
// in order (arrangements, pictures and pauses) with the "Edit" button that opens the item editor,
// the rows that append a song, an arrangement, a picture or a pause, and "Delete Playlist". Every
// change is stored at once and logged through the screen's change record, so that the next
// synchronisation uploads it; a playlist that a synchronisation deleted meanwhile is neither
// written nor logged.
//
// Application thread only.
class ClsPlaylistView : public ClsTableView, public ClsSongListViewTarget
{
public:
    enum Block : int32_t
    {
        kPlay = 0,
        kName = 1,
        kItems = 2,
        kAdd = 3,
        kDelete = 4,
    };
    static constexpr int32_t kNameDelayMs = 500;

    ClsPlaylistView();
    ~ClsPlaylistView() override;

    // Keeps the playlist and its change record, titles the screen with the name, builds the rows
    // and initialises the table. Called once, before the push.
    bool Setup(const ClsPointer<ClsPlaylist>& shown, const ClsPointer<ClsChange>& record);
    void Build();

    // Plays the playlist on the program's playing screen: every pause and picture, and every
    // arrangement whose song is on this device with all its track files; the rest is skipped,
    // and "Songs" says that not all songs are available (a song whose files have gone is marked
    // not downloaded and the data manager's listeners are told). While the player plays the
    // items are appended to the line-up; otherwise they replace it. Then the operator window
    // shows the playing screen. Playing is logged through the change record when one is given.
    // False when there is no playing screen or the line-up took nothing.
    static bool PlayPlaylist(const ClsPlaylist& playlist, const ClsPointer<ClsChange>& record);

    bool OnChildPopped(ClsPointer<ClsView> child) override;
    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    bool OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement) override;
    bool OnBackgroundChosen(ClsPointer<ClsView> sender);
    bool OnEditItems(ClsPointer<ClsView> sender);
    bool OnDeleteConfirmed(ClsPointer<ClsView> sender);
    bool OnDeleteDeclined(ClsPointer<ClsView> sender);

    ClsPointer<ClsPlaylist> playlist;
    ClsPointer<ClsChange> change;
    ClsPointer<ClsPlaylistItemListEditView> itemEditor;
    ClsPointer<ClsSongListView> songChooser;

private:
    ClsPointer<ClsPlaylistView> Self();
    // Stores the playlist with write and logs it as it then stands through the change record,
    // in one commit. False, logged, when nothing was stored.
    bool Store(const std::function<bool()>& write);
    // Stores a new item at the end of the playlist and logs it; false (with the message shown)
    // when it could not be stored.
    bool InsertItem(const ClsPointer<ClsPlaylistItem>& item, const char* failure);
    ClsPointer<ClsPlaylistItem> NewItem() const;
};
