/*
 * Shows one playlist and writes each edit to the database together with its change record. The row
 * handlers and the choosers' callbacks end in Store, which runs the given write inside one commit;
 * most of them then call Build to show the result. The playlist in memory is altered before or
 * during the commit, so each handler undoes its own alteration when Store returns false. Playing
 * takes a separate path: PlayPlaylist is static, sorts out the items that can be played and hands
 * them to the playing screen. Setup must come before anything else, because the other methods use
 * the playlist without testing for null.
 */
#include "screens/PlaylistView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "model/Arrangement.h"
#include "online/DataManager.h"
#include "player/ArrangementPlayer.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/PlaylistItemRows.h"
#include "shell/InternalView.h"
#include "shell/PlayingView.h"
#include "ui/controls/MessageView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

namespace
{
ClsPointer<ClsTableHeaderFooterView> Empty(uint8_t step)
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(step, false));
}

ClsPointer<ClsTableRowView> ButtonRow(const char* text, int32_t r, int32_t g, int32_t b)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView);
    row->label.SetText(text);
    row->textColour = ClsAnimatedColour(r, g, b);
    return ClsPointer<ClsTableRowView>(row);
}

// Null when the view has no parent or its parent is not a stack; callers then leave out the pop.
ClsStackView* StackOf(const ClsView& view)
{
    return dynamic_cast<ClsStackView*>(view.GetParent().Raw());
}
} // namespace

// Both views live as long as the screen and are reused at each opening. Their self pointers are
// set here because they are later pushed on a stack, and the song chooser's is what
// PushSongChooser builds its pointer from.
ClsPlaylistView::ClsPlaylistView()
    : itemEditor(new ClsPlaylistItemListEditView), songChooser(new ClsSongListView)
{
    itemEditor->SetSelf(ClsPointer<ClsView>(itemEditor));
    songChooser->SetSelf(ClsPointer<ClsView>(songChooser));
}

ClsPlaylistView::~ClsPlaylistView()
{
    Clear();
    EndUpdate();
    // The target is a bare pointer to this screen. It is cleared before the release because the
    // chooser lives on if something else, such as a stack, still holds it.
    songChooser->target = nullptr;
    songChooser.Release();
    itemEditor.Release();
    change.Release();
    playlist.Release();
}

ClsPointer<ClsPlaylistView> ClsPlaylistView::Self()
{
    return ClsPointer<ClsPlaylistView>(GetSelf(), this);
}

bool ClsPlaylistView::Setup(const ClsPointer<ClsPlaylist>& shown, const ClsPointer<ClsChange>& record)
{
    // The playlist must not be empty, as its name is read two lines on. The record may be: Store,
    // PlayPlaylist and the deletion all allow for a missing one.
    playlist = shown;
    change = record;
    SetTitle(playlist->name);
    Build();
    songChooser->target = this;
    return Init();
}

// Replaces all rows with the playlist as it stands in memory; nothing is read from the database.
// The sections are added in the order of Block, which the handlers rely on to tell them apart.
void ClsPlaylistView::Build()
{
    Clear();
    SetSectionHeader(Empty(1));
    AddRow(true, ButtonRow("Play Playlist", 50, 255, 50));

    AddSection();
    SetSectionHeader(Empty(1));
    ClsPointer<ClsTableEditRowView> name(new ClsTableEditRowView);
    name->label.SetText("Name");
    name->edit.SetText(playlist->name);
    // A change that the edit row reports makes OnRowChanged commit and log the playlist, hence the
    // delay of 500 ms.
    name->edit.changeDelay = kNameDelayMs;
    AddRow(true, ClsPointer<ClsTableRowView>(name));

    // The section is added even when there are no items. Without it the add rows would move from
    // section 3 to 2 and the delete button from 4 to 3, and OnRowSelected would mistake one for
    // the other.
    AddSection();
    if (!playlist->items.IsEmpty())
    {
        ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(false, ClsString()));
        header->SetTitle("Items");
        header->SetButton("Edit", &ClsPlaylistView::OnEditItems, Self());
        SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
        for (const ClsPointer<ClsPlaylistItem>& item : playlist->items)
            AddRow(true, MakePlaylistItemRow(*item, false));
    }

    AddSection();
    SetSectionHeader(Empty(1));
    for (const ClsPointer<ClsTableRowView>& row : MakeAddRows())
        AddRow(true, row);

    AddSection();
    SetSectionHeader(Empty(1));
    AddRow(true, ButtonRow("Delete Playlist", 255, 50, 50));
    SetSectionFooter(Empty(0));
    EndUpdate();
}

// Write runs first and the clean-up of deleted items only if it succeeded; a false from either
// fails the commit. Fields that a caller changed in memory are not restored here: on false,
// OnRowChanged puts the old name back, InsertItem takes the item off again and OnDeleteConfirmed
// resets the kind of change.
bool ClsPlaylistView::Store(const std::function<bool()>& write)
{
    // The logged playlist leaves out items that are gone from the database (an arrangement's
    // deletion takes the items that play it while this screen still shows them): uploaded, they
    // would bring back items of an arrangement that no longer exists.
    if (ClsChange::Commit(change.Raw(), *playlist, [&] { return write() && playlist->ForgetDeletedItems(); }))
        return true;
    Log("Error: ClsPlaylistView could not store playlist %lld: %s %s\n", static_cast<long long>(playlist->id),
        playlist->error.CStr(), change.IsEmpty() ? "" : change->error.CStr());
    return false;
}

// With neither an arrangement nor a picture set, the item is a pause, and the "Add a pause" row
// stores it just so. The place comes from NextSequence, so an item should be inserted before the
// next one is made.
ClsPointer<ClsPlaylistItem> ClsPlaylistView::NewItem() const
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idPlaylist = playlist->id;
    item->sequence = playlist->NextSequence();
    return item;
}

bool ClsPlaylistView::InsertItem(const ClsPointer<ClsPlaylistItem>& item, const char* failure)
{
    // An item of a playlist that a synchronisation deleted would belong to nothing.
    bool appended = false;
    // The item joins the list inside the write, after its own insert and before the commit logs
    // the playlist, so that the logged playlist includes it.
    const bool stored = Store(
        [&]
        {
            if (!ClsPlaylist::IsStored(playlist->id) || !item->Insert())
                return false;
            playlist->items.Append(item);
            appended = true;
            return true;
        });
    if (!stored)
    {
        // A commit can fail before or after the append, and the flag tells which. With three items
        // shown, a failed insert leaves the three alone, while a failure in logging removes the
        // fourth. Without the flag the first case would drop an item that is still stored.
        if (appended)
            playlist->items.Remove(playlist->items.Tail());
        Log("Error: ClsPlaylistView could not add an item to playlist %lld: %s\n",
            static_cast<long long>(playlist->id), item->error.CStr());
        ClsMessageView::Show("Error", "%s", failure);
        return false;
    }
    Build();
    return true;
}

bool ClsPlaylistView::OnRowSelected(int32_t section, int32_t row)
{
    if (section == kPlay)
    {
        // Items whose arrangement was deleted since this screen read the playlist are neither
        // lined up nor logged back for upload; the rows then show what is stored.
        playlist->ForgetDeletedItems();
        PlayPlaylist(*playlist, change);
        // Compares the rows on screen with the items left: five rows against three items means
        // that two were forgotten, and the section is rebuilt. The size check counts a missing
        // items section as zero rows instead of indexing past the end.
        const size_t shown = static_cast<size_t>(kItems) < sections.size() ? sections[kItems].rows.size() : 0;
        if (shown != static_cast<size_t>(playlist->items.Count()))
            Build();
    }
    else if (section == kAdd)
    {
        if (row == 0 || row == 1)
        {
            // Row 0 opens the chooser for songs and row 1 for arrangements. Nothing is inserted
            // yet; the choice arrives in OnArrangementChosen.
            PushSongChooser(*songChooser, row == 1, this, ClsPointer<ClsStackableView>(Self()));
        }
        else if (row == 2)
        {
            PushBackgroundChooser(*this, ClsViewCallback(&ClsPlaylistView::OnBackgroundChosen, Self()));
        }
        else if (row == 3)
        {
            InsertItem(NewItem(), "Failed to insert pause.");
        }
    }
    else if (section == kDelete)
    {
        // Nothing is deleted at this point: that is left to OnDeleteConfirmed, which the "Yes"
        // button calls.
        ClsPointer<ClsQuestionView> box = ClsQuestionView::Make();
        box->SetTitle("Delete Playlist");
        ClsString message;
        message.Format("Are you sure you want to delete the \"%s\" playlist?", playlist->name.CStr());
        box->SetMessage(message);
        box->AddButton("Yes", ClsViewCallback(&ClsPlaylistView::OnDeleteConfirmed, Self()), true);
        box->AddButton("No", ClsViewCallback(&ClsPlaylistView::OnDeleteDeclined, Self()), false);
        box->Show();
    }
    return true;
}

bool ClsPlaylistView::OnRowChanged(int32_t section, int32_t row)
{
    if (section != kName)
        return true;
    ClsPointer<ClsTableRowView> found;
    if (!GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), found))
        return true;
    auto* edit = dynamic_cast<ClsTableEditRowView*>(found.Raw());
    if (edit == nullptr)
        return true;
    // The new name is set before the commit because the playlist is logged as it stands in memory;
    // the copy is what a failed commit falls back on.
    const ClsString previous = playlist->name;
    playlist->name = edit->edit.GetText();
    if (!Store([&] { return ClsPlaylist::IsStored(playlist->id) && playlist->UpdateRow(); }))
    {
        Log("Error: ClsPlaylistView could not rename playlist %lld: %s\n", static_cast<long long>(playlist->id),
            playlist->error.CStr());
        playlist->name = previous;
        ClsMessageView::Show("Error", "Failed to update Playlist.");
        return true;
    }
    // Only the title is refreshed. A full Build would replace the edit row, possibly while the
    // operator is still typing in it.
    SetTitle(playlist->name);
    return true;
}

bool ClsPlaylistView::OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement)
{
    if (!arrangement.IsEmpty())
    {
        ClsPointer<ClsPlaylistItem> item = NewItem();
        // Both are needed: the id is what PlayPlaylist looks the arrangement up by, and the loaded
        // arrangement gives Build a title to show instead of "(Unavailable)".
        item->idArrangement = arrangement->id;
        item->arrangement = arrangement;
        InsertItem(item, "Failed to insert playlist item.");
    }
    // The chooser is closed in every case, also after an empty choice or a failed insert. It was
    // pushed on the operator window's stack, which need not be the one this screen sits on.
    if (ClsStackView* stack = OperatorStack())
        stack->Pop(ClsPointer<ClsView>());
    return true;
}

bool ClsPlaylistView::OnBackgroundChosen(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.Raw());
    if (chooser == nullptr)
        return true;
    InsertItem(PictureItem(*chooser, playlist->id, playlist->NextSequence()),
               "Failed to insert playlist item.");
    // Pops back to this screen by name rather than by one step, so it does not matter how many
    // screens lie above it.
    if (ClsStackView* stack = StackOf(*chooser))
        stack->PopTo(GetSelf());
    return true;
}

bool ClsPlaylistView::OnEditItems(ClsPointer<ClsView>)
{
    ClsStackView* stack = OperatorStack();
    if (stack == nullptr)
        return true;
    // The one editor is used again each time, so it has to be given the current playlist before it
    // is shown.
    itemEditor->Prepare(playlist);
    stack->PushModal(ClsPointer<ClsStackableView>(itemEditor), ClsPointer<ClsStackableView>(Self()));
    return true;
}

bool ClsPlaylistView::OnChildPopped(ClsPointer<ClsView> child)
{
    // Other children need nothing here, as their choices were stored in their own callbacks. An
    // editor closed without modifications writes and logs nothing.
    if (child.Raw() != itemEditor.Raw() || !itemEditor->modified)
        return true;
    if (!Store([&] { return itemEditor->Save(); }))
    {
        ClsMessageView::Show("Error", "Failed to save playlist.");
        return true;
    }
    Build();
    return true;
}

bool ClsPlaylistView::OnDeleteConfirmed(ClsPointer<ClsView>)
{
    // Popping the screen may release the last other pointer to it, and SetNeedsRedraw is still
    // called afterwards; this pointer keeps the object alive until the method returns.
    ClsPointer<ClsPlaylistView> keep = Self();
    // A playlist that a synchronisation deleted already is gone: the deletion came from
    // elsewhere and is not logged a second time.
    if (ClsPlaylist::IsStored(playlist->id))
    {
        // The record may stand for an insert or an update, and it has to say delete before the
        // commit logs it. The earlier kind is remembered so that, after a failed deletion, the
        // next edit is not logged as one.
        const int32_t kind = change.IsEmpty() ? kChangeUpdate : change->change;
        if (!change.IsEmpty())
            change->change = kChangeDelete;
        if (!Store([&] { return playlist->Delete(); }))
        {
            if (!change.IsEmpty())
                change->change = kind;
            ClsMessageView::Show("Error", "Failed to delete Playlist.");
            SetNeedsRedraw(true);
            return true;
        }
    }
    // Also reached when the playlist was already gone, so the screen closes either way. On the
    // Playlists tab, ClsPlaylistListView::OnChildPopped then checks the record to see whether to
    // list again.
    if (ClsStackView* stack = StackOf(*this))
        stack->Pop(ClsPointer<ClsView>());
    SetNeedsRedraw(true);
    return true;
}

bool ClsPlaylistView::OnDeleteDeclined(ClsPointer<ClsView>)
{
    return true;
}

// Works in three steps: collect the arrangement ids, keep the items that can be played, then fill
// the line-up. Being static, it uses only its parameters, and the playlist parameter hides the
// member of the same name.
bool ClsPlaylistView::PlayPlaylist(const ClsPlaylist& playlist, const ClsPointer<ClsChange>& record)
{
    ClsLogScope scope("ClsPlaylistView::PlayPlaylist(%lld)\n", static_cast<long long>(playlist.id));
    ClsPlayingView* screen = ClsPlayingView::Get();
    if (screen == nullptr)
        return false;

    ClsList<int64_t> ids;
    for (const ClsPointer<ClsPlaylistItem>& item : playlist.items)
    {
        if (item->idArrangement != 0)
            ids.Append(item->idArrangement);
    }
    ClsArrangementSet arrangements;
    arrangements.selectDefault = true;
    arrangements.selectUser = true;
    // A playlist of nothing but pauses and pictures has no ids, and the database is not asked at
    // all.
    if (!ids.IsEmpty())
        arrangements.SelectByIds(ids);

    // The two flags differ: allAvailable turns false for any skipped item, filesMissing true only
    // where a song's mark was changed. Of a pause, a playable song, one not downloaded and one
    // whose files are gone, two items remain, and the message and the notice each come once, after
    // the loop.
    bool allAvailable = true;
    bool filesMissing = false;
    ClsList<ClsPointer<ClsPlaylistItem>> playable;
    for (const ClsPointer<ClsPlaylistItem>& item : playlist.items)
    {
        // Pauses and pictures have no arrangement id and need no files, so they are kept without a
        // lookup.
        if (item->idArrangement == 0)
        {
            playable.Append(item);
            continue;
        }
        // An arrangement that is not in the database (or whose song is not) is skipped like a
        // song that is not on this device: handed on, it would stand in the line-up as a pause
        // nobody announced.
        ClsPointer<ClsArrangement>* found = arrangements.Lookup(item->idArrangement);
        if (found == nullptr || (*found)->song.IsEmpty() || !(*found)->song->downloaded)
        {
            allAvailable = false;
            continue;
        }
        ClsSong& song = *(*found)->song;
        if (!(*found)->HasContent(ContentFolder))
        {
            // The item is skipped even if the mark cannot be stored; that failure is only logged
            // and does not stop the playing.
            song.downloaded = false;
            if (!song.Update())
                Log("Error: ClsPlaylistView could not mark song %lld not downloaded: %s\n",
                    static_cast<long long>(song.id), song.error.CStr());
            filesMissing = true;
            allAvailable = false;
            continue;
        }
        playable.Append(item);
    }
    // A playlist that a synchronisation deleted is played as it was shown, but not logged.
    if (!playable.IsEmpty() && !record.IsEmpty() && ClsPlaylist::IsStored(playlist.id) && !record->Record(playlist))
        Log("Error: ClsPlaylistView could not log playlist %lld: %s\n", static_cast<long long>(playlist.id),
            record->error.CStr());
    // Told once after the loop, not for each song, and only when a mark was changed.
    if (filesMissing)
        ClsDataManager::Instance()->NotifyDataChanged();
    if (!allAvailable)
        ClsMessageView::Show("Songs", "Not all songs are available. Please download any again from the Cantilune store.");

    ClsList<ClsPointer<ClsPlaylistItem>> copy = screen->LoadPlaylistItems(playable);
    if (!ClsArrangementPlayer::GetInstance()->IsPlaying())
        screen->list->Clear();
    // When the line-up takes nothing, the buttons and the visible pane are left as they are.
    if (!screen->list->AddPlaylistItems(copy))
        return false;
    screen->UpdateButtons();
    // Showing the pane is optional: without an operator window or its panes the items are lined up
    // all the same, and the result is still true.
    if (auto* root = dynamic_cast<ClsInternalView*>(InternalRootView.Raw()); root != nullptr && !root->panes.IsEmpty())
        root->panes->ShowRight(ClsPointer<ClsView>());
    return true;
}
