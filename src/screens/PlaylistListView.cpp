/*
 * Lists the stored playlists and opens, creates or synchronises them. Build reads the names and
 * ids from the database, and OnRowSelected uses the remembered id to load a playlist whole before
 * Open pushes its screen together with a change record. When that screen closes, OnChildPopped
 * uses the same record to decide whether to rebuild and ask for a synchronisation. A
 * synchronisation ends in OnDataChanged, which takes the spinner away and builds the list again.
 */
#include "screens/PlaylistListView.h"

#include "core/Log.h"
#include "model/Change.h"
#include "online/Session.h"
#include "screens/PlaylistView.h"
#include "ui/controls/MessageView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

namespace
{
ClsPointer<ClsTableRowView> TextRow(const ClsString& text, int32_t accessory)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->textLabel.SetText(text);
    row->accessory = accessory;
    row->SetSelectable(true);
    return ClsPointer<ClsTableRowView>(row);
}
} // namespace

ClsPlaylistListView::ClsPlaylistListView() : spinner(new ClsSpinnerView)
{
    spinner->SetSelf(ClsPointer<ClsView>(spinner));
}

ClsPlaylistListView::~ClsPlaylistListView()
{
    // The rows go first and the spinner pointer last: RemoveSpinner looks through the pointer to
    // see whether the spinner is attached, so it must run before the release.
    Clear();
    EndUpdate();
    rowPlaylists.clear();
    RemoveSpinner();
    spinner.Release();
}

ClsPointer<ClsPlaylistListView> ClsPlaylistListView::Self()
{
    return ClsPointer<ClsPlaylistListView>(GetSelf(), this);
}

bool ClsPlaylistListView::IsSpinnerShown() const
{
    // No flag is kept: the spinner counts as shown exactly while its parent is this list, so
    // adding or removing the subview is all it takes to change the answer.
    return spinner->GetParent().Raw() == this;
}

void ClsPlaylistListView::RemoveSpinner()
{
    if (IsSpinnerShown())
        RemoveSubview(ClsPointer<ClsView>(spinner));
}

// Rebuilds everything from the database. The sections must come out in the order of Block, because
// OnRowSelected receives only section and row numbers.
void ClsPlaylistListView::Build()
{
    ClsLogScope scope("ClsPlaylistListView::Build()\n");
    Clear();
    AddRow(true, TextRow("Create New Playlist...", -1));
    AddRow(true, TextRow("Synchronize with cloud", -1));

    AddSection();
    SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(1, false)));
    rowPlaylists.clear();
    // The id and the row are added in the same step, which keeps rowPlaylists[n] the playlist of
    // row n in this section.
    ClsPlaylistList::VisitRows(ClsString("name"),
                               [&](const ClsPlaylist& playlist)
                               {
                                   rowPlaylists.push_back(playlist.id);
                                   AddRow(true, TextRow(playlist.name, 1));
                               });
    EndUpdate();
    // A rebuild can happen during a synchronisation, for instance when a playlist screen closes.
    // The spinner is then added anew after the rows, so that it is again the latest subview.
    if (IsSpinnerShown())
    {
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
}

bool ClsPlaylistListView::OnResize(int32_t newWidth, int32_t newHeight)
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(newWidth, newHeight, 0, 1.2);
    return ClsTableView::OnResize(newWidth, newHeight);
}

ClsPointer<ClsChange> ClsPlaylistListView::NewChange(const ClsPlaylist& playlist, int32_t changeKind)
{
    ClsPointer<ClsChange> change(new ClsChange);
    change->change = changeKind;
    change->idTable = kChangeTablePlaylists;
    // The id is copied as it is now. For a playlist not yet inserted it has to be set again after
    // the insert, as OnRowSelected does.
    change->idObject = playlist.id;
    change->idUser = playlist.idUser;
    return change;
}

void ClsPlaylistListView::Open(const ClsPointer<ClsPlaylist>& playlist, const ClsPointer<ClsChange>& change)
{
    auto* stack = dynamic_cast<ClsStackView*>(GetParent().Raw());
    if (stack == nullptr)
        return;
    ClsPointer<ClsPlaylistView> screen(new ClsPlaylistView);
    screen->SetSelf(ClsPointer<ClsView>(screen));
    screen->SetSize(stack->GetWidth(), stack->GetHeight(), 0, 1.2);
    screen->Setup(playlist, change);
    stack->Push(ClsPointer<ClsStackableView>(screen), ClsPointer<ClsStackableView>(Self()));
}

bool ClsPlaylistListView::OnRowSelected(int32_t section, int32_t row)
{
    if (section == kCommands && row == 0)
    {
        ClsPointer<ClsPlaylist> playlist(new ClsPlaylist);
        playlist->idUser = ClsSession::GetCurrent()->idUser;
        // The new playlist and its change are stored together or not at all: a playlist without
        // its change would be taken for one the web service deleted.
        ClsPointer<ClsChange> change = NewChange(*playlist, kChangeInsert);
        if (!ClsChange::Commit(change.Raw(), *playlist,
                               [&]
                               {
                                   // Insert comes first because the playlist's id is known only
                                   // afterwards, and the change must carry it before the commit
                                   // ends. Returning false makes the commit fail, and nothing is
                                   // opened.
                                   if (!playlist->Insert())
                                       return false;
                                   change->idObject = playlist->id;
                                   return true;
                               }))
        {
            Log("Error: ClsPlaylistListView could not insert a playlist: %s %s\n", playlist->error.CStr(),
                change->error.CStr());
            ClsMessageView::Show("Error", "Failed to insert playlist.");
            return true;
        }
        Open(playlist, change);
    }
    else if (section == kCommands)
    {
        ClsDataManager* manager = ClsDataManager::Instance();
        manager->RequestSync(false, true);
        // Offline, or while the player is busy, nothing starts and no notice would ever take
        // the spinner away again.
        if (manager->GetQueue().IsEmpty())
            return true;
        spinner->SetPosition(0, 0, 0, 2, 1.2);
        spinner->SetSize(GetWidth(), GetHeight(), 0, 1.2);
        if (!IsSpinnerShown())
            AddSubview(ClsPointer<ClsView>(spinner));
        SetNeedsRedraw(true);
    }
    else if (row >= 0 && static_cast<size_t>(row) < rowPlaylists.size())
    {
        const int64_t id = rowPlaylists[static_cast<size_t>(row)];
        ClsPlaylistSet whole;
        ClsPointer<ClsPlaylist> playlist;
        if (!whole.SelectById(id, playlist) || playlist.IsEmpty())
        {
            // A synchronisation deleted it since the list was built: the list catches up.
            Log("ClsPlaylistListView::OnRowSelected playlist %lld is not stored\n", static_cast<long long>(id));
            Build();
            return true;
        }
        // Opening alone stores nothing. The record starts as an update, and the playlist screen
        // turns it into a deletion if the operator confirms one.
        Open(playlist, NewChange(*playlist, kChangeUpdate));
    }
    return true;
}

bool ClsPlaylistListView::OnChildPopped(ClsPointer<ClsView> child)
{
    auto* screen = dynamic_cast<ClsPlaylistView*>(child.Raw());
    if (screen == nullptr)
        return true;
    // The screen still holds the record it was given in Open; an id other than 0 means that an
    // edit was logged with it. Closing a screen without edits therefore neither rebuilds the list
    // nor asks for a synchronisation while someone is signed in.
    const bool logged = !screen->change.IsEmpty() && screen->change->id != 0;
    if (logged || ClsSession::GetCurrent()->idUser == 0)
    {
        Build();
        ClsDataManager::Instance()->RequestSync(false, false);
    }
    return true;
}

void ClsPlaylistListView::OnDataChanged()
{
    // The spinner goes first, since Build would put back one that is still shown. No
    // synchronisation is requested here, as each one could then set off the next.
    RemoveSpinner();
    Build();
}
