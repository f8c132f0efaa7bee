#pragma once

#include "core/Pointer.h"
#include "model/Change.h"
#include "model/Playlist.h"
#include "online/DataManager.h"
#include "ui/controls/SpinnerView.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <vector>

// The library's "Playlists" tab: "Create New Playlist...", "Synchronize with cloud" and the
// signed-in user's playlists by name, each opening the playlist's own screen on the tab's stack.
// It shows the latest playlists after every synchronisation, and lists them again when a
// playlist screen closes after a change was logged (or while nobody is signed in, when nothing
// is logged), asking for a synchronisation a little later.
//
// Application thread only.
class ClsPlaylistListView : public ClsTableView, public ClsDataManagerTarget
{
public:
    enum Block : int32_t
    {
        kCommands = 0,
        kPlaylists = 1,
    };

    ClsPlaylistListView();
    ~ClsPlaylistListView() override;

    void Build();

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnChildPopped(ClsPointer<ClsView> child) override;
    bool OnRowSelected(int32_t section, int32_t row) override;
    void OnDataChanged() override;

    bool IsSpinnerShown() const;

    // The id of each playlist row's playlist, in row order (the rows show only the names; the
    // playlist is loaded whole, with its items, when its row is chosen).
    std::vector<int64_t> rowPlaylists;
    ClsPointer<ClsSpinnerView> spinner;

private:
    ClsPointer<ClsPlaylistListView> Self();
    // The change record that the playlist screen logs the editing of the playlist with.
    static ClsPointer<ClsChange> NewChange(const ClsPlaylist& playlist, int32_t changeKind);
    void Open(const ClsPointer<ClsPlaylist>& playlist, const ClsPointer<ClsChange>& change);
    void RemoveSpinner();
};
