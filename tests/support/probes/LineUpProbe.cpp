// The program itself (its entry function renamed at build time) with one step of the operator's:
// once the operator window is built, the first stored playlist is played with the playlist
// screen's own "Play Playlist". The log then says "LineUpProbe: the playlist is lined up".
#undef main

#include "core/Application.h"
#include "core/Log.h"
#include "core/MessageLoop.h"
#include "model/Playlist.h"
#include "screens/PlaylistView.h"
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
        if (!ClsPlaylistView::PlayPlaylist(*playlists.Head()->value, ClsPointer<ClsChange>()))
            Log("LineUpProbe: the playlist is not played\n");
        else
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
