/*
 * Lets the operator reorder, add and remove playlist items on a working copy, which reaches the
 * real playlist only through Save. Prepare must run first: it fills the copy, builds the rows and
 * connects the song chooser's answers to this page. Additions go through Append, which rebuilds
 * the table, while a drag moves the rows first and DropRow then derives the item list from them.
 * Both paths depend on each item row's tag being an index into rowItems, and both set the modified
 * flag, without which Save does nothing.
 */
#include "screens/PlaylistItemListEditView.h"

#include "core/Log.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/PlaylistItemRows.h"
#include "ui/controls/MessageView.h"
#include "ui/views/StackView.h"

namespace
{
ClsPointer<ClsTableHeaderFooterView> Empty(uint8_t step)
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(step, false));
}
} // namespace

ClsPlaylistItemListEditView::ClsPlaylistItemListEditView() : songChooser(new ClsSongListView)
{
    songChooser->SetSelf(ClsPointer<ClsView>(songChooser));
}

ClsPlaylistItemListEditView::~ClsPlaylistItemListEditView()
{
    Clear();
    EndUpdate();
    rowItems.clear();
    // The chooser is a counted object that others may still hold, so its raw pointer back to this
    // editor is cut before the editor goes.
    songChooser->target = nullptr;
    songChooser.Release();
    playlist.Release();
}

ClsPointer<ClsPlaylistItemListEditView> ClsPlaylistItemListEditView::Self()
{
    return ClsPointer<ClsPlaylistItemListEditView>(GetSelf(), this);
}

void ClsPlaylistItemListEditView::Prepare(const ClsPointer<ClsPlaylist>& edited)
{
    playlist = edited;
    workingCopy.id = edited->id;
    workingCopy.idUser = edited->idUser;
    workingCopy.name = edited->name;
    workingCopy.items.Assign(edited->items);
    modified = false;
    SetTitle("Items");
    Build();
    songChooser->target = this;
    Init();
}

void ClsPlaylistItemListEditView::MakeItemRow(const ClsPointer<ClsPlaylistItem>& item)
{
    ClsPointer<ClsTableRowView> row = MakePlaylistItemRow(*item, true);
    // Taken before the push, so the first row gets tag 0 and the tag matches the item's index.
    row->tag = static_cast<int32_t>(rowItems.size());
    rowItems.push_back(item);
    AddRow(row);
}

void ClsPlaylistItemListEditView::Build()
{
    // Tags are handed out from the size of this list, so it has to be emptied together with the
    // rows; a rebuild after a drag thereby renumbers the rows in their new order.
    rowItems.clear();
    Clear();
    SetSectionHeader(Empty(1));
    for (const ClsPointer<ClsPlaylistItem>& item : workingCopy.items)
        MakeItemRow(item);
    // The item rows above fill section kItems; this opens section kAdd, which OnRowSelected and
    // CanDropAt tell apart by number.
    AddSection();
    SetSectionHeader(Empty(1));
    for (const ClsPointer<ClsTableRowView>& row : MakeAddRows())
        AddRow(row);
    SetSectionFooter(Empty(0));
    EndUpdate();
}

ClsPointer<ClsPlaylistItem> ClsPlaylistItemListEditView::NewItem() const
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idPlaylist = workingCopy.id;
    item->sequence = workingCopy.NextSequence();
    return item;
}

void ClsPlaylistItemListEditView::Append(const ClsPointer<ClsPlaylistItem>& item)
{
    workingCopy.items.Append(item);
    modified = true;
    Build();
}

bool ClsPlaylistItemListEditView::OnRowSelected(int32_t section, int32_t row)
{
    if (section != kAdd)
        return true;
    switch (row)
    {
    // Both rows share one chooser, and the flag tells it which kind of choice is wanted; the
    // answer arrives in OnArrangementChosen.
    case kAddSong:
    case kAddArrangement:
        PushSongChooser(*songChooser, row == kAddArrangement, this, ClsPointer<ClsStackableView>(Self()));
        break;
    case kAddPicture:
        PushBackgroundChooser(*this, ClsViewCallback(&ClsPlaylistItemListEditView::OnBackgroundChosen, Self()));
        break;
    case kAddPause:
        // Stored only with the rest of the editor's changes.
        Append(NewItem());
        break;
    default:
        break;
    }
    return true;
}

bool ClsPlaylistItemListEditView::CanDragRow(int32_t section, int32_t, bool* asCopy)
{
    *asCopy = false;
    return section == kItems;
}

bool ClsPlaylistItemListEditView::CanDropAt(int32_t section, int32_t, bool* wholeSection)
{
    // Dropped anywhere below the items, the row leaves the list.
    *wholeSection = section != kItems;
    return true;
}

void ClsPlaylistItemListEditView::DropRow(int32_t, int32_t, int32_t)
{
    // The new order is the rows' as the table holds them now; the rows themselves stay as they
    // were placed, and their tags still name their items.
    workingCopy.items.Clear();
    if (!sections.empty())
    {
        int32_t position = 0;
        for (const ClsPointer<ClsTableRowView>& row : sections[kItems].rows)
        {
            // A row whose tag names no item is skipped without using up a position, so the
            // sequences stay free of gaps.
            if (row->tag < 0 || static_cast<size_t>(row->tag) >= rowItems.size())
                continue;
            const ClsPointer<ClsPlaylistItem>& from = rowItems[static_cast<size_t>(row->tag)];
            // The working copy may share its item objects with the playlist, so the new sequence
            // goes into a duplicate and the playlist's items keep their order until Save. With
            // rows tagged 2, 0, 1, item 2 gets sequence 0, item 0 gets 1 and item 1 gets 2.
            ClsPointer<ClsPlaylistItem> copy(new ClsPlaylistItem(*from));
            copy->arrangement = from->arrangement;
            copy->sequence = position++;
            workingCopy.items.Append(copy);
        }
    }
    modified = true;
}

bool ClsPlaylistItemListEditView::Save()
{
    if (!modified)
        return true;
    // A synchronisation may have deleted the playlist while the editor was open: bringing its
    // items in line would then write items of no playlist.
    if (!ClsPlaylist::IsStored(workingCopy.id) || !playlist->UpdateFrom(workingCopy))
    {
        Log("Error: ClsPlaylistItemListEditView::Save playlist %lld: %s\n", static_cast<long long>(workingCopy.id),
            playlist->error.CStr());
        ClsMessageView::Show("Error", "Failed to update playlist correctly");
        return false;
    }
    // Reached only once the update has succeeded; from here the playlist and the working copy hold
    // the same item objects again.
    playlist->id = workingCopy.id;
    playlist->idUser = workingCopy.idUser;
    playlist->name = workingCopy.name;
    playlist->items.Assign(workingCopy.items);
    return true;
}

bool ClsPlaylistItemListEditView::OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement)
{
    // What was changed so far is stored first (a failure shows its own message); the new item
    // waits for the editor's close.
    Save();
    // An empty answer adds nothing, but the earlier changes have been stored and the chooser is
    // still closed.
    if (!arrangement.IsEmpty())
    {
        ClsPointer<ClsPlaylistItem> item = NewItem();
        item->idArrangement = arrangement->id;
        item->arrangement = arrangement;
        Append(item);
    }
    if (ClsStackView* stack = OperatorStack())
        stack->Pop(ClsPointer<ClsView>());
    return true;
}

bool ClsPlaylistItemListEditView::OnBackgroundChosen(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.Raw());
    if (chooser == nullptr)
        return true;
    Append(PictureItem(*chooser, workingCopy.id, workingCopy.NextSequence()));
    // Returns to this page itself, whatever number of views lies above it on the stack.
    if (auto* stack = dynamic_cast<ClsStackView*>(chooser->GetParent().Raw()))
        stack->PopTo(GetSelf());
    return true;
}
