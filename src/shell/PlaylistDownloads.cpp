/*
 * Collects the songs that playlist items use but that are not downloaded yet, looks up their
 * arrangements with one query and hands those to the download manager.
 */
#include "shell/PlaylistDownloads.h"

#include "core/String.h"
#include "model/Arrangement.h"
#include "model/Playlist.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"

#include <set>

void QueuePlaylistSongs()
{
    ClsPlaylistSet playlists;
    playlists.Select(ClsString());
    // A set, so a song used by several playlist items enters the query once.
    std::set<int64_t> wanted;
    for (auto* node = playlists.First(); node != nullptr; node = playlists.Next(node))
    {
        for (const ClsPointer<ClsPlaylistItem>& item : node->value->items)
        {
            if (!item->arrangement.IsEmpty() && !item->arrangement->song.IsEmpty() &&
                !item->arrangement->song->downloaded)
                wanted.insert(item->arrangement->song->id);
        }
    }
    // Without ids the condition would read "idSong IN ()", so this ends before any query or
    // notification.
    if (wanted.empty())
        return;
    ClsString where("idSong IN (");
    bool first = true;
    for (int64_t id : wanted)
    {
        // The comma goes before every id but the first: 7 and 12 give "idSong IN (7,12)".
        ClsString number;
        number.Format(first ? "%lld" : ",%lld", static_cast<long long>(id));
        where = ClsString(where, number);
        first = false;
    }
    where = ClsString(where, ")");
    ClsArrangementSet arrangements;
    arrangements.selectDefault = true;
    if (!arrangements.Select(where))
        return;
    ClsDownloadManager* downloads = ClsDownloadManager::Instance();
    for (auto* node = arrangements.First(); node != nullptr; node = arrangements.Next(node))
    {
        const ClsPointer<ClsArrangement>& arrangement = node->value;
        // A song already on its way is not fetched twice.
        if (arrangement->song.IsEmpty() || downloads->IsQueued(arrangement->song->directory))
            continue;
        downloads->AddSong(arrangement);
    }
    // Reached even when the loop skipped every arrangement; only the two early returns bypass it.
    ClsDataManager::Instance()->NotifyDataChanged();
}
