// The program itself (its entry function renamed at build time) with one step that the library's
// playlist editor will take: once the operator window is built, the first stored playlist is
// played into the line-up, as the editor plays one (the playing screen's fresh copy of the
// items, the line-up emptied while nothing plays, the copy appended, the screen's buttons and
// content brought up to date). The log then says
// "LineUpProbe: the playlist is lined up".
#undef main

#include "core/Application.h"
#include "core/Log.h"
#include "core/MessageLoop.h"
#include "model/Playlist.h"
#include "player/ArrangementPlayer.h"
#include "shell/CoreControl.h"
#include "shell/PlayingView.h"

#include <atomic>
#include <chrono>
#include <thread>

int CantiluneMain();

namespace
{
class PlaylistPlayer : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t, int32_t) override
    {
        // Only once the operator window has given its root view a size: its display has been
        // attached by then, and the window's messages order that before this.
        auto* program = dynamic_cast<ClsCoreControl*>(ClsApplication::GetInstance());
        ClsPlayingView* screen = ClsPlayingView::Get();
        if (program == nullptr || program->GetInternalView().GetWidth() <= 0 || screen == nullptr ||
            !program->GetInternalView().IsBuilt())
            return true;
        ClsPlaylistList playlists;
        playlists.Select(ClsString(), ClsString("id"));
        if (playlists.IsEmpty())
        {
            Log("LineUpProbe: no playlist\n");
            done = true;
            return true;
        }
        ClsList<ClsPointer<ClsPlaylistItem>> items;
        for (const ClsPointer<ClsPlaylistItem>& item : playlists.Head()->value->items)
            items.Append(item);
        ClsList<ClsPointer<ClsPlaylistItem>> copy = screen->LoadPlaylistItems(items);
        if (!ClsArrangementPlayer::GetInstance()->IsPlaying())
            screen->list->Clear();
        screen->list->AddPlaylistItems(copy);
        screen->UpdateButtons();
        Log("LineUpProbe: the playlist is lined up\n");
        done = true;
        return true;
    }
    std::atomic<bool> done{false};
};
} // namespace

int main()
{
    PlaylistPlayer player;
    std::atomic<bool> ended{false};
    // Asks the application thread until the screens are built (start-up runs there first).
    std::thread asker(
        [&]
        {
            while (!ended.load() && !player.done.load())
            {
                ClsApplication* application = ClsApplication::GetInstance();
                if (application != nullptr)
                    application->GetLoop().Send(&player, 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    const int status = CantiluneMain();
    ended = true;
    asker.join();
    return status;
}
