/*
 * Lists the downloaded songs with a button each and removes the audio files of the song whose
 * button is clicked. Build reads the songs from the database and gives the buttons OnRemove as
 * their callback. OnRemove finds the row from the button, loads the stored arrangement, refuses a
 * song in use, cancels its download, deletes the files and corrects the song's record. It then
 * notifies the data manager, and OnDataChanged builds the list again.
 */
#include "screens/SongListEditView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "online/DownloadManager.h"
#include "platform/Files.h"
#include "player/ArrangementPlayer.h"
#include "ui/controls/MessageView.h"

#include <utility>

namespace
{
// Shared by all lists and empty unless SetRemoveFileForTests has filled it; while it is empty,
// OnRemove uses RemoveFileBeneath.
ClsSong::FileRemover removeFile;

// Whether the song that plays, is shown or is lined up is this one.
bool InUse(int64_t idSong)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr)
        return false;
    auto same = [idSong](const ClsPointer<ClsArrangement>& arrangement)
    { return !arrangement.IsEmpty() && !arrangement->song.IsEmpty() && arrangement->song->id == idSong; };
    // Both requests count whatever the player is doing. The arrangement the player itself holds
    // counts only while it plays or is paused, so a stopped song does not block its own removal.
    if (same(player->GetPlayingRequest().arrangement) || same(player->GetLinedUpRequest().arrangement))
        return true;
    return (player->IsPlaying() || player->IsPaused()) && same(player->GetArrangement());
}
} // namespace

// ------------------------------------------------------------------------------------ row

ClsSongListEditRowView::ClsSongListEditRowView() : removeButton(new ClsButtonView)
{
    removeButton->SetSelf(ClsPointer<ClsView>(removeButton));
}

ClsSongListEditRowView::~ClsSongListEditRowView()
{
    // The button is counted apart from the row and may outlive it, so it must not keep a callback
    // for a row that is gone.
    removeButton->ClearCallback();
    arrangement.Release();
}

void ClsSongListEditRowView::PrepareButton()
{
    removeButton->LoadFonts();
    removeButton->SetText("Remove");
    removeButton->SizeToText();
    removeButton->SetBackgroundColour(ClsAnimatedColour(0.0f, 0.7f, 0.9f));
    // A second SetRemoveButton on the same row styles the button again but must not add it twice.
    if (removeButton->GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(removeButton));
    PlaceButton(GetWidth(), GetHeight());
}

void ClsSongListEditRowView::PlaceButton(int32_t w, int32_t h)
{
    // In a row 400 wide and 60 high, a button 90 wide goes to x = 400 - 90 - 10 = 300 and y = (60
    // - 28) / 2 = 16.
    const int32_t x = w - removeButton->GetWidth() - 10;
    const int32_t y = (h - 28) / 2;
    // Compared with where the button is heading, not where it is now, so a resize that leaves the
    // target unchanged does not start the movement anew.
    if (static_cast<int32_t>(removeButton->x.GetFinal()) != x || static_cast<int32_t>(removeButton->y.GetFinal()) != y)
        removeButton->SetPosition(x, y, 0, 2, 1.2);
}

bool ClsSongListEditRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // Until PrepareButton has added the button there is nothing to place; rows without a "Remove"
    // button stay in that state.
    if (removeButton->GetParent().Raw() == this)
        PlaceButton(newWidth, newHeight);
    return ClsTableTextRowView::OnResize(newWidth, newHeight);
}

// ------------------------------------------------------------------------------------ list

ClsSongListEditView::~ClsSongListEditView() = default;

void ClsSongListEditView::SetRemoveFileForTests(ClsSong::FileRemover remove)
{
    removeFile = std::move(remove);
}

void ClsSongListEditView::Build()
{
    ClsLogScope scope("ClsSongListEditView::Build()\n");
    ClsPointer<ClsSongListEditView> self(GetSelf(), this);
    Clear();
    ClsArrangementSimpleList list;
    list.selectDefault = true;
    list.SelectWithSongs(ClsString(), ClsString("downloaded=1"), ClsString("Songs.title, name"));
    AddSection();
    for (const ClsPointer<ClsArrangementSimple>& arrangement : list)
    {
        if (arrangement->song.IsEmpty())
            continue;
        ClsPointer<ClsSongListEditRowView> row(new ClsSongListEditRowView);
        row->textLabel.SetText(arrangement->song->title);
        if (!arrangement->song->subtitle.IsEmpty())
            row->SetDetailText(arrangement->song->subtitle);
        if (arrangement->song->downloaded)
            row->SetRemoveButton(arrangement, &ClsSongListEditView::OnRemove, self);
        else
            row->SetTextColour(ClsAnimatedColour(128, 128, 128));
        AddRow(true, ClsPointer<ClsTableRowView>(row));
    }
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(0, false));
    footer->SetTitle(" ");
    SetSectionFooter(footer);
    EndUpdate();
}

bool ClsSongListEditView::OnRemove(ClsPointer<ClsView> sender)
{
    if (sender.IsEmpty())
        return false;
    ClsPointer<ClsView> parentView = sender->GetParent();
    // The row is found as the button's direct parent, so putting another view between the two
    // would make each click end here.
    auto* found = dynamic_cast<ClsSongListEditRowView*>(parentView.Raw());
    if (found == nullptr)
        return false;
    // The row (and its button) stay while the notice below rebuilds this list.
    ClsPointer<ClsSongListEditRowView> row(parentView, found);
    ClsPointer<ClsSongListEditView> keep(GetSelf(), this);
    if (row->arrangement.IsEmpty())
        return false;

    // The row holds only the simple form of the arrangement. The full one is read again by id,
    // with both kinds selected so that the id is found whichever kind it belongs to.
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    ClsPointer<ClsArrangement> arrangement;
    if (!set.SelectById(row->arrangement->id, arrangement) || arrangement->song.IsEmpty())
    {
        // Nothing stored is left to remove: the lists are told as after a removal.
        ClsDataManager::Instance()->NotifyDataChanged();
        return true;
    }
    ClsSong& song = *arrangement->song;
    Log("ClsSongListEditView::OnRemove(%s)\n", song.directory.CStr());
    // Tested before the download is cancelled and before a file is touched, so a refused song
    // keeps both.
    if (InUse(song.id))
    {
        ClsMessageView::Show("Error", "\"%s\" is playing or lined up. Stop it before removing its files.",
                             song.title.CStr());
        return true;
    }
    // A queued download would bring the files back.
    ClsDownloadManager::Instance()->CancelSong(arrangement);

    ClsString failed;
    const bool removed = song.DeleteAudioFiles(ContentFolder, &failed, removeFile ? removeFile : RemoveFileBeneath);
    // The song counts as downloaded only while all its files are still there.
    if (song.downloaded && !song.HasAudioFiles(ContentFolder))
    {
        // This also happens when removed is false: if two of three files are gone, the song is
        // incomplete and must not count as downloaded, while the message further down still names
        // the file that could not be removed.
        song.downloaded = false;
        if (!song.Update())
        {
            Log("Error: ClsSongListEditView::OnRemove cannot mark song %lld not downloaded\n",
                static_cast<long long>(song.id));
            ClsMessageView::Show("Error", "The song \"%s\" could not be marked as removed.", song.title.CStr());
        }
    }
    if (!removed)
        ClsMessageView::Show("Error", "Failed to remove the file \"%s\" of \"%s\".", failed.CStr(), song.title.CStr());
    // Sent after a failure too, because part of the files may be gone and the record may have
    // changed.
    ClsDataManager::Instance()->NotifyDataChanged();
    return true;
}

void ClsSongListEditView::OnDataChanged()
{
    Build();
}
