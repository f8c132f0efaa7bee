#pragma once

#include <string>

#include "core/List.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "model/Arrangement.h"
#include "model/PlaylistItem.h"
#include "player/ArrangementPlayer.h"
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
// was asked for at (0 Full, 1 Talk, 2 Soft) and the song time at which it takes over: the
// player's own schedule when it was lined up, or, deferred to a change-over, the start it will
// have once lined up there (0: not known). Unset while section and row are both -1. Equal
// positions have the same section, row and level; the time is not compared.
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
    // The header's icon button: the arrangement editor opens on the operator window's stack
    // for the arrangement of the header it belongs to, in its temporary mode.
    bool OnEditButton(ClsPointer<ClsView> sender);
    // Every row's selectability, colours, status text and progress, from the positions and the
    // player.
    void UpdateStatuses();
    // Resets the player and the positions and lines up the first row of the lined-up item
    // again (the first item when none is lined up). Talk does not outlive a reset: the
    // positions take the level asked for before it.
    void Reset();

    // Lines up the row at the position at its level, or, while the player is changing over,
    // defers it to the change-over. False, changing nothing, for a row that is not there or that
    // the player cannot line up now. Lining up the position remembered by EndSong resumes the
    // song there and forgets it.
    bool LineUpRow(ClsLineUpPosition position);
    // The table's selection: lines the row up (ending Talk) and tells the playing screen.
    bool OnRowSelected(int32_t section, int32_t row) override;
    // Coming back into the window (the editor opened from a header closed), the headers show
    // what the editor changed.
    bool OnActive(bool isActive) override;
    // The table's click, before any selection. While nothing plays, two clicks on a row within
    // 400 ms switch its preview on the displays on or off, and once a preview shows it follows
    // single clicks. Always false, so that a row the player can line up is also selected.
    bool OnRowClicked(int32_t section, int32_t row) override;
    // The operator's previous or next step: the nearest row that way that the player can line
    // up. During a change-over the row after it is deferred to the change-over instead.
    void Move(bool backwards);
    // The player's change-over: the lined-up row becomes the playing row and the next row is
    // chosen and lined up (a repeat, a deferred row, the next item after an "End", a pause or a
    // picture, else the row after the last regular row played). While the player plays, the
    // lined-up position is always one the player accepted: a refused row gives way to the row
    // that would follow by itself, and that failing, nothing is lined up and the song ends at
    // its next change-over.
    void Advance();

    // The lined-up row plays the section named "End".
    bool IsAtEnd() const;
    // The lined-up item has a row playing "End" that the player can line up now.
    bool CanEndSong();
    // Lines up the lined-up item's "End" row; while a song plays, the position lined up before
    // is remembered to resume at. False when no "End" row can be lined up.
    bool EndSong();
    // A position to resume at is remembered: an "End" lined up by EndSong that has not played
    // yet and has not been replaced by another row.
    bool CanResume() const;

    // Asks for a dynamics level (0 Full, 1 Talk, 2 Soft): the lined-up row is lined up again at
    // it (deferred during a change-over; while Talk plays, at once, gliding the talk section
    // out). Always true.
    bool SetDynamics(int32_t level);
    // The level in force: the playing position's while the player plays, else the lined-up one's.
    int32_t GetDynamics() const;
    // The level asked for: the deferred position's when one is set, else the lined-up one's.
    int32_t GetPendingDynamics() const;
    // When that level takes over: the song time (ms) at which its row begins (0 when not known).
    int64_t GetPendingDynamicsTime() const;
    // The arrangement of the playing row (of the lined-up row while nothing plays) has a talk
    // section, one whose name contains "Soft Break Down".
    bool HasSoftBreakDown() const;
    // Applies the position's level to a row's choice: Soft plays the shortest-named section that
    // contains "Soft" and the section's name, Talk the arrangement's talk section, Full the row's
    // own. Answers the volume factor the player is to play it at (the setting "talkVolume" for
    // the talk section, else 1). Nothing is sent to the player: the factor goes with the line-up
    // only when the player accepts it.
    float UpdateDynamics(ClsPointer<ClsArrangement>& arrangement, ClsPointer<ClsArrangementSection>& entry,
                         ClsPointer<ClsSection>& section, ClsLineUpPosition position) const;

    // The row at a position, or null (an unset or out-of-range position names none).
    ClsPlayingListRowView* RowAt(int32_t section, int32_t row) const;
    ClsPlayingListRowView* RowAt(const ClsLineUpPosition& position) const
    {
        return RowAt(position.section, position.row);
    }
    const ClsList<ClsLineUpItem>& GetItems() const { return items; }
    bool HasItems() const { return !items.IsEmpty(); }
    // The arrangement of the header whose icon button was pressed last.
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
    // The last row clicked while nothing played and when (the tick count in ms), for double
    // clicks. Kept apart from the position to resume at.
    ClsLineUpPosition lastClick;

private:
    // What lining a row up asks of the player, and the volume factor it is to play at.
    struct ClsLineUpChoice
    {
        ClsPlayRequest request;
        float volumeFactor = 1.0f;
    };

    void FreeItems();
    // The row's choice at the position's level; false when the position names no row.
    bool ChoiceAt(const ClsLineUpPosition& position, ClsLineUpChoice& choice) const;
    // LineUp (or LineUpNow) with the choice; the volume factor goes to the player only when it
    // accepts.
    bool Send(const ClsLineUpChoice& choice, bool now);
    // When the choice would begin, lined up at the coming change-over (0: not known).
    int64_t StartAfterChangeOver(const ClsLineUpChoice& choice) const;
    // The lined-up position becomes the one given; `accepted` says whether the player has it.
    // A position to resume at lasts only while an "End" row is lined up.
    void SetLinedUp(const ClsLineUpPosition& position, bool accepted);
    // The row that follows the playing row by itself (see Advance); unset when there is none.
    ClsLineUpPosition FollowingRow() const;
    // Whether the row at the position plays a section named exactly "End".
    bool IsEndRow(const ClsLineUpPosition& position) const;
    int32_t RowCount(int32_t section) const;
    void ScrollTo(const ClsLineUpPosition& position, bool toTop);
    // One pass over the rows' statuses (defined with them).
    struct ClsStatusPass;
    // The statuses; rows just built take their background at once instead of fading to it.
    void RefreshStatuses(bool freshRows);
    // The statuses of one item's rows, within a pass.
    void PaintStatuses(ClsStatusPass& pass, size_t section);
    // Logs what the rows say after a pass when it changed.
    void LogStatuses(const ClsStatusPass& pass);
    // Brings each item header's second line in line with its arrangement's key and tempo.
    void RefreshHeaders();

    ClsPointer<ClsArrangement> edited_;
    // The player holds the lined-up position as its own line-up.
    bool linedUpAccepted_ = false;
    // The icon font at the size icon views open it before they take their own size, held while
    // the list lives: each header's icon button would otherwise load and free that face.
    ClsFontHandle iconFace_;
    // The rows' statuses as last written to the log ("item:row status", rows without one left out).
    std::string loggedStatuses_;
};
