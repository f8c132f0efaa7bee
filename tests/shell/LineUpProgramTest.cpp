// The line-up in the program as the operator meets it: a stored playlist (a song, a picture and
// a pause) played into the line-up with the playlist screen's "Play Playlist", shown in the playing pane,
// and the same pane drawn in this process from the same library.
#include "core/Application.h"
#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Playlist.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "screens/PlaylistView.h"
#include "shell/PlayingView.h"
#include "support/LineUpFixtures.h"
#include "support/OnLoop.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/Wait.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace
{
constexpr int32_t kPane = 400;

// The library: the line-up's song and a playlist of it, the picture and a pause.
void MakeLibrary(ProgramRun& run)
{
    ClsList<ClsPointer<ClsPlaylistItem>> items;
    items.Append(LineUpSong::SongItem(EveningSong::kPlain, 0));
    items.Append(LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 1));
    items.Append(LineUpSong::PauseItem(2));
    std::string failure;
    ASSERT_TRUE(LineUpSong::StoreOnDevice(run.DataFolder(), run.ContentFolder(), items, failure)) << failure;
}

// The playing pane drawn here from the same library, at the pane's size in the window.
void DrawPaneHere(ProgramRun& run, int32_t height, ClsSurface& frame)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    const ClsString oldContent = ContentFolder;
    ContentFolder = ClsString((run.ContentFolder() + "/").c_str());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString((run.DataFolder() + "/client.db").c_str()), 30000));
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsPointer<ClsPlayingView> screen;
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  screen = ClsPointer<ClsPlayingView>(new ClsPlayingView);
                  screen->SetSelf(ClsPointer<ClsView>(screen));
                  screen->Build();
                  screen->SetSize(kPane, height, 0, 1.2);
                  ClsPlaylistList playlists;
                  playlists.Select(ClsString(), ClsString("id"));
                  ASSERT_FALSE(playlists.IsEmpty());
                  ASSERT_TRUE(ClsPlaylistView::PlayPlaylist(*playlists.Head()->value, ClsPointer<ClsChange>()));
              });
    // The thumbnail's picture is loaded, then every colour has settled.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool loaded = false;
            RunOnLoop(application.GetLoop(),
                      [&]
                      {
                          ClsPlayingListRowView* row = screen->list->RowAt(1, 0);
                          loaded = row != nullptr && !row->thumbnail.IsEmpty() &&
                                   row->thumbnail->GetPicture().pixels != nullptr;
                      });
            return loaded;
        },
        20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  ASSERT_TRUE(frame.Create(kPane, height, 1));
                  ClsViewDraw node(screen->opacity, screen->x, screen->y, screen->width, screen->height);
                  screen->BuildDraw(node);
                  ClsRect changed;
                  int32_t delay = 0;
                  node.Draw(frame, 255, ClsRect(0, 0, kPane, height), changed, &delay);
                  screen = ClsPointer<ClsPlayingView>();
                  ClsArrangementPlayer::FreeInstance();
                  ClsMultiPlayer::FreeInstance();
              });
    application.GetLoop().Stop();
    ClsSettings::Free();
    ClsDatabase::Free();
    ContentFolder = oldContent;
}
} // namespace

TEST(LineUpProgramTest, APlayedPlaylistShowsInThePlayingPaneAsItIsDrawnHere)
{
    ProgramRun run;
    run.program = CANTILUNE_LINEUP_PROBE;
    MakeLibrary(run);
    ASSERT_TRUE(run.Start({"CANTILUNE_INTERNET_CONNECTED=0", std::string("CANTILUNE_RESOURCES=") +
                                                                  CANTILUNE_RESOURCE_DIR}))
        << run.Failure();
    ASSERT_TRUE(run.WaitForLog("LineUpProbe: the playlist is lined up")) << run.Log();
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name); };
    ASSERT_TRUE(run.WaitUntilStill());
    std::vector<XColour> pixels;
    XRect window;
    ASSERT_TRUE(run.OperatorPixels(pixels, window));
    const int32_t height = window.height;

    ClsSurface here;
    DrawPaneHere(run, height, here);
    ASSERT_NE(here.pixels, nullptr);

    // Below the title bar (where the pane's button lies over it in the window) the list is the
    // same picture in both, down to the band of the buttons.
    int32_t differing = 0;
    int32_t firstX = -1;
    int32_t firstY = -1;
    for (int32_t y = 40; y < height - 112; ++y)
        for (int32_t x = 0; x < kPane; ++x)
        {
            const XColour& seen = pixels[static_cast<size_t>(y) * window.width + x];
            const uint8_t* drawn = here.pixels + y * here.stride + x * 4;
            if (std::abs(seen.r - drawn[0]) > 2 || std::abs(seen.g - drawn[1]) > 2 || std::abs(seen.b - drawn[2]) > 2)
            {
                if (differing++ == 0)
                {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY << " " << shot("LineUp-pane");

    // Three sections: the song's rows with "Next" on the first (its background the next
    // colour), the picture's green thumbnail, the pause.
    const XColour next = ScreenColour(ColourAccent.hue, 0.1f, 0.4f);
    std::vector<XRect> nextRows;
    for (const XRect& block : FindColourBlocks(pixels, window.width, next, 60))
        if (block.x < kPane && block.y >= 40)
            nextRows.push_back(block);
    ASSERT_FALSE(nextRows.empty()) << shot("LineUp-next");
    EXPECT_LT(nextRows[0].y, 140);
    std::vector<XRect> thumbnails = FindColourBlocks(pixels, window.width, XColour{20, 200, 60}, 90);
    ASSERT_EQ(thumbnails.size(), 1u) << shot("LineUp-thumbnail");
    EXPECT_EQ(thumbnails[0].x, 20);
    EXPECT_EQ(thumbnails[0].width, 100);
    EXPECT_GT(thumbnails[0].y, nextRows[0].y + 4 * 50);

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
