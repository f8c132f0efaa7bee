#pragma once

#include "core/Pointer.h"
#include "model/PlaylistItem.h"
#include "shell/projection/BackgroundView.h"
#include "ui/tables/TableRowKinds.h"

#include "ui/views/ViewCallback.h"

#include <cstdint>
#include <vector>

// The rows that show a playlist's items, on the playlist screen and in its item editor: an
// arrangement as its song's title with the arrangement's name (or the song's subtitle) below,
// grey while the song is not on this device, "(Unavailable)" when the arrangement was not
// loaded, "Pause", or a picture's 100 x 64 thumbnail. In the item editor they carry the drag
// handle, over which the pointer becomes a hand.

// A colour stored as 0xRRGGBB00 as three bytes.
void UnpackPlaylistColour(int32_t packed, uint8_t rgb[3]);

class ClsPlaylistItemTextRowView : public ClsTableTextRowView
{
public:
    ~ClsPlaylistItemTextRowView() override;
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;

    bool handle = false;
};

class ClsPlaylistItemGenericRowView : public ClsTableGenericRowView
{
public:
    ~ClsPlaylistItemGenericRowView() override;
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;

    bool handle = false;
    ClsPointer<ClsBackgroundView> thumbnail;
};

// The row of the item, with the drag handle or without; its tag is left to the caller.
ClsPointer<ClsTableRowView> MakePlaylistItemRow(const ClsPlaylistItem& item, bool withHandle);

class ClsSongListView;
class ClsStackableView;
class ClsStackView;
class ClsSongListViewTarget;
class ClsBackgroundChoiceView;

// What both playlist screens share when the operator adds an item.

// The operator window's stack (the root stack), or null when there is no operator window.
ClsStackView* OperatorStack();
// The song chooser in song mode ("Choose song...") or arrangement mode ("Choose arrangement..."),
// as a top-level list, pushed modally on the operator window's stack with the owner as the view
// to tell. False when there is no operator window.
bool PushSongChooser(ClsSongListView& chooser, bool arrangements, ClsSongListViewTarget* target,
                     const ClsPointer<ClsStackableView>& owner);
// The four add rows, "Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause".
std::vector<ClsPointer<ClsTableRowView>> MakeAddRows();
// A background chooser at the top of the background index, pushed (sliding in from the right) on
// the stack that holds the owner, with the owner as the view to tell; its choice goes to the
// callback. False when the owner is not on a stack.
bool PushBackgroundChooser(ClsView& owner, const ClsViewCallback& callback);
// The item of the picture or gradient the background chooser's results name, for the playlist of
// the id, placed at the end (sequence).
ClsPointer<ClsPlaylistItem> PictureItem(const ClsBackgroundChoiceView& chooser, int64_t idPlaylist, int32_t sequence);
