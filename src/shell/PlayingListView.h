#pragma once

#include "core/List.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "model/Arrangement.h"
#include "model/PlaylistItem.h"
#include "shell/PlayingListRowView.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// What the line-up holds: an arrangement to play, or, without one, a background (a picture or
// video by name, or a gradient) shown between songs, or a pause (no name, all colours 0).
struct ClsLineUpItem
{
    ClsPointer<ClsArrangement> arrangement;
    ClsString background;
    uint8_t colourFrom[3] = {0, 0, 0};
    uint8_t colourTo[3] = {0, 0, 0};

    bool IsPause() const;
};

// A row of the line-up: its item (the table section), its row within it, the dynamics level it
// was asked for at (0 Full, 1 Talk, 2 Soft) and the player's change-over time when it was lined
// up or deferred. Unset while section and row are both -1. Equal positions have the same
// section, row and level; the time is not compared.
struct ClsLineUpPosition
{
    int32_t section = -1;
    int32_t row = -1;
    int32_t level = 0;
    int64_t time = 0;

    ClsLineUpPosition() = default;
    ClsLineUpPosition(int32_t s, int32_t r, int32_t l) : section(s), row(r), level(l) {}

    bool IsSet() const { return section != -1 || row != -1; }
    // Unset, at the level given; the time goes back to 0.
    void Unset(int32_t newLevel);
    bool operator==(const ClsLineUpPosition& other) const
    {
        return section == other.section && row == other.row && level == other.level;
    }
    bool operator!=(const ClsLineUpPosition& other) const { return !(*this == other); }
    // Section and row only.
    bool SameRow(const ClsLineUpPosition& other) const { return section == other.section && row == other.row; }
};

// The line-up on the playing screen: what the operator is going to play, in order, one table
// section per item. A song's item shows a row per entry of its arrangement (and, while the
// setting "alwaysShowExtraSections" is on, a row per section it leaves out); a background or
// pause item shows one row. The list remembers six positions: the row playing, the row lined
// up next, a row asked for during a change-over (deferred), the last regular row played (base),
// the row to resume at (or, while nothing plays, the last clicked), and the row previewed.
//
// Every row shows where the line-up stands (UpdateStatuses): whether the player can line it up,
// its colours, its status text and, for the playing row, a bar that runs to the change-over.
//
// Application thread only, as every view.
class ClsPlayingListView : public ClsTableView
{
public:
    ClsPlayingListView();
    ~ClsPlayingListView() override;

    // Appends an item per playlist item (its arrangement read again from the database, or none
    // when it is gone or not the user's), rebuilds, and starts the line-up again at its first
    // item while the player does not play. Always true.
    bool AddPlaylistItems(const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems);
    // Inserts a copy of the item after the node (at the front when none is given).
    void AppendItem(ClsListNode<ClsLineUpItem>* after, const ClsLineUpItem& item);
    // Empties the line-up and resets the player (a preview is cleared from the displays first).
    // Always true; nothing happens on an empty line-up.
    bool Clear();
    // Builds the table again from the items, then the statuses. Positions keep naming the same
    // rows: one whose row is gone (extra sections turned off meanwhile) is unset.
    void Rebuild();
    // The header's icon button: the arrangement of the header it belongs to is opened (the
    // arrangement editor does that; until it exists nothing opens).
    bool OnEditButton(ClsPointer<ClsView> sender);
    // Every row's selectability, colours, status text and progress, from the positions and the
    // player.
    void UpdateStatuses();
    // Resets the player and the positions and lines up the first row of the lined-up item
    // again (the first item when none is lined up).
    void Reset();

    // The row at a position, or null (an unset or out-of-range position names none).
    ClsPlayingListRowView* RowAt(int32_t section, int32_t row) const;
    ClsPlayingListRowView* RowAt(const ClsLineUpPosition& position) const
    {
        return RowAt(position.section, position.row);
    }
    const ClsList<ClsLineUpItem>& GetItems() const { return items; }
    bool HasItems() const { return !items.IsEmpty(); }
    // The header whose icon button was pressed last (for tests until the editor opens).
    const ClsPointer<ClsArrangement>& GetEditedArrangement() const { return edited_; }

    ClsList<ClsLineUpItem> items;
    ClsLineUpPosition playing;
    ClsLineUpPosition linedUp;
    ClsLineUpPosition deferred;
    ClsLineUpPosition base;
    ClsLineUpPosition resume;
    ClsLineUpPosition preview;
    bool repeat = false;
    int32_t levelBeforeTalk = 0;

private:
    void FreeItems();
    // The statuses; rows just built take their background at once instead of fading to it.
    void RefreshStatuses(bool freshRows);

    ClsPointer<ClsArrangement> edited_;
    // The icon font at the size icon views open it before they take their own size, held while
    // the list lives: each header's icon button would otherwise load and free that face.
    ClsFontHandle iconFace_;
};
