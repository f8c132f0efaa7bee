#include "screens/SongListEditView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "model/Arrangement.h"
#include "model/Region.h"
#include "model/Song.h"
#include "online/DownloadManager.h"
#include "platform/Files.h"
#include "player/ArrangementPlayer.h"
#include "ui/controls/MessageView.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::function<bool(const ClsString&)> removeFile;

bool Remove(const ClsString& path)
{
    if (removeFile)
        return removeFile(path);
    return unlink(path.CStr()) == 0 || errno == ENOENT;
}

// A name of the web service's that stays inside its folder: not empty, not absolute, and no
// empty, "." or ".." part.
bool IsPlainRelative(const ClsString& name)
{
    const char* text = name.CStr();
    if (text == nullptr || *text == 0 || *text == '/')
        return false;
    for (const char* part = text;;)
    {
        const char* end = std::strchr(part, '/');
        const size_t length = end == nullptr ? std::strlen(part) : static_cast<size_t>(end - part);
        if (length == 0 || (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.'))
            return false;
        if (end == nullptr)
            return true;
        part = end + 1;
    }
}

ClsString RealPath(const ClsString& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.CStr(), resolved) == nullptr)
        return ClsString();
    return ClsString(resolved);
}

// The last part of a name.
const char* LastPart(const ClsString& name)
{
    const char* slash = std::strrchr(name.CStr(), '/');
    return slash == nullptr ? name.CStr() : slash + 1;
}

// Whether the song that plays, is shown or is lined up is this one.
bool InUse(int64_t idSong)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr)
        return false;
    auto same = [idSong](const ClsPointer<ClsArrangement>& arrangement)
    { return !arrangement.IsEmpty() && !arrangement->song.IsEmpty() && arrangement->song->id == idSong; };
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
    removeButton->ClearCallback();
    arrangement.Release();
}

void ClsSongListEditRowView::PrepareButton()
{
    removeButton->LoadFonts();
    removeButton->SetText("Remove");
    removeButton->SizeToText();
    removeButton->SetBackgroundColour(ClsAnimatedColour(0.0f, 0.7f, 0.9f));
    if (removeButton->GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(removeButton));
    PlaceButton(GetWidth(), GetHeight());
}

void ClsSongListEditRowView::PlaceButton(int32_t w, int32_t h)
{
    const int32_t x = w - removeButton->GetWidth() - 10;
    const int32_t y = (h - 28) / 2;
    if (static_cast<int32_t>(removeButton->x.GetFinal()) != x || static_cast<int32_t>(removeButton->y.GetFinal()) != y)
        removeButton->SetPosition(x, y, 0, 2, 1.2);
}

bool ClsSongListEditRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    if (removeButton->GetParent().Raw() == this)
        PlaceButton(newWidth, newHeight);
    return ClsTableTextRowView::OnResize(newWidth, newHeight);
}

// ------------------------------------------------------------------------------------ list

ClsSongListEditView::~ClsSongListEditView() = default;

void ClsSongListEditView::SetRemoveFileForTests(std::function<bool(const ClsString&)> remove)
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

bool ClsSongListEditView::RemoveSongFiles(const ClsSong& song, const ClsString& base, ClsString& failed)
{
    failed = ClsString();
    if (!IsPlainRelative(song.directory))
    {
        Log("Error: song %lld names a folder outside the content folder: '%s'\n", static_cast<long long>(song.id),
            song.directory.CStr());
        return true; // nothing of ours is named: nothing to delete
    }
    const ClsString audio = RealPath(ClsString(base, "audio"));
    const ClsString folder(ClsString(ClsString(base, "audio/"), song.directory), "/");
    bool ok = true;
    for (auto* state = song.states.First(); state != nullptr; state = song.states.Next(state))
    {
        const ClsRegionSet& regions = state->value->regions;
        for (auto* region = regions.First(); region != nullptr; region = regions.Next(region))
        {
            const ClsString& name = region->value->filename;
            if (!IsPlainRelative(name) || std::strcmp(LastPart(name), "Preview.mp3") == 0)
            {
                Log("Warning song %lld: region file '%s' is not removed\n", static_cast<long long>(song.id),
                    name.CStr());
                continue;
            }
            const ClsString path(folder, name);
            struct stat info;
            if (lstat(path.CStr(), &info) != 0)
                continue; // gone already
            if (S_ISDIR(info.st_mode))
                continue;
            // The folder holding the file, with every link in it resolved, must lie inside the
            // content folder's audio folder: a linked folder leading elsewhere is left alone.
            const char* last = LastPart(path);
            const ClsString parent(static_cast<const void*>(path.CStr()), static_cast<size_t>(last - path.CStr()));
            const ClsString real = RealPath(parent);
            if (audio.IsEmpty() || real.IsEmpty() || std::strncmp(real.CStr(), audio.CStr(), audio.Length()) != 0 ||
                real.CStr()[audio.Length()] != '/')
            {
                Log("Warning song %lld: '%s' lies outside the content folder and is not removed\n",
                    static_cast<long long>(song.id), path.CStr());
                continue;
            }
            if (!Remove(path))
            {
                Log("Error: cannot remove %s\n", path.CStr());
                if (ok)
                    failed = name;
                ok = false;
            }
        }
    }
    return ok;
}

bool ClsSongListEditView::OnRemove(ClsPointer<ClsView> sender)
{
    if (sender.IsEmpty())
        return false;
    ClsPointer<ClsView> parentView = sender->GetParent();
    auto* found = dynamic_cast<ClsSongListEditRowView*>(parentView.Raw());
    if (found == nullptr)
        return false;
    // The row (and its button) stay while the notice below rebuilds this list.
    ClsPointer<ClsSongListEditRowView> row(parentView, found);
    ClsPointer<ClsSongListEditView> keep(GetSelf(), this);
    if (row->arrangement.IsEmpty())
        return false;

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
    if (InUse(song.id))
    {
        ClsMessageView::Show("Error", "\"%s\" is playing or lined up. Stop it before removing its files.",
                             song.title.CStr());
        return true;
    }
    // A queued download would bring the files back.
    ClsDownloadManager::Instance()->CancelSong(arrangement);

    ClsString failed;
    const bool removed = RemoveSongFiles(song, ContentFolder, failed);
    // The song counts as downloaded only while all its files are still there.
    if (song.downloaded && !song.HasAudioFiles(ContentFolder))
    {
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
    ClsDataManager::Instance()->NotifyDataChanged();
    return true;
}

void ClsSongListEditView::OnDataChanged()
{
    Build();
}
