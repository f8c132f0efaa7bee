#pragma once

#include "core/List.h"
#include "core/Pointer.h"
#include "model/PlaylistItem.h"
#include "shell/PlayingListView.h"
#include "ui/views/StackView.h"

#include <cstdint>

// The operator's playing screen, the right-hand pane of the operator window: the line-up list
// above a band for the transport and dynamics buttons. Other screens reach the one playing
// screen through Get to line songs and playlists up.
class ClsPlayingView : public ClsStackableView
{
public:
    // The band under the list that the buttons sit in.
    static constexpr int32_t kButtonBand = 112;
    static constexpr int32_t kTopBand = 40;

    ClsPlayingView();
    ~ClsPlayingView() override;

    // The playing screen, or null while there is none.
    static ClsPlayingView* Get();

    // Builds the screen once; the view needs its own counted pointer first. Always true.
    bool Build();
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    // A fresh copy of a playlist's items to hand to the line-up: an item with an arrangement
    // holds only that arrangement's summary as the database has it now (nothing at all when the
    // database no longer has it); a picture or pause keeps its columns.
    ClsList<ClsPointer<ClsPlaylistItem>> LoadPlaylistItems(const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems);

    ClsPointer<ClsPlayingListView> list;

private:
    bool built_ = false;
};
