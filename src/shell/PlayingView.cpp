#include "shell/PlayingView.h"

#include "core/Log.h"
#include "model/ArrangementSimple.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
ClsPlayingView* playingScreen = nullptr;

int64_t ArrangementIdOf(const ClsPlaylistItem& item)
{
    return !item.arrangement.IsEmpty() ? item.arrangement->id : item.idArrangement;
}
} // namespace

ClsPlayingView::ClsPlayingView() : list(new ClsPlayingListView)
{
    list->SetSelf(ClsPointer<ClsView>(list));
    playingScreen = this;
}

ClsPlayingView::~ClsPlayingView()
{
    if (playingScreen == this)
        playingScreen = nullptr;
    if (list->GetParent().Raw() == this)
    {
        RemoveSubview(ClsPointer<ClsView>(list));
        CompactSubviews();
    }
}

ClsPlayingView* ClsPlayingView::Get()
{
    return playingScreen;
}

bool ClsPlayingView::Build()
{
    ClsLogScope scope("ClsPlayingView::Build()\n");
    if (built_)
        return true;
    list->SetTitle("Cantilune");
    list->titleBarColour = ClsAnimatedColour(0, 0, 0);
    list->titleTextColour = ClsAnimatedColour(255, 255, 255);
    list->SetNeedsRedraw(true);
    list->Init();
    AddSubview(ClsPointer<ClsView>(list));
    built_ = true;
    OnResize(GetWidth(), GetHeight());
    return true;
}

bool ClsPlayingView::Draw(ClsViewDraw& node)
{
    // The dark of the operator window, a little darker: HSV(210, 0.1, 0.05).
    static const ClsAnimatedColour band(210.0f, 0.1f, 0.05f);
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), kTopBand, band, ClsAnimatedValue(255)));
    node.AddDraw(
        new ClsRectDraw(ClsAnimatedValue(0), h - kButtonBand, ClsAnimatedValue(w), h, band, ClsAnimatedValue(255)));
    return true;
}

bool ClsPlayingView::OnResize(int32_t newWidth, int32_t newHeight)
{
    if (!built_)
        return true;
    list->SetPosition(0, 0, 0, 2, 1.2);
    list->SetSize(newWidth, std::max(0, newHeight - kButtonBand), 0, 1.2);
    return true;
}

ClsList<ClsPointer<ClsPlaylistItem>> ClsPlayingView::LoadPlaylistItems(
    const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems)
{
    ClsList<int64_t> ids;
    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        if (!item.IsEmpty() && ArrangementIdOf(*item) != 0)
            ids.Append(ArrangementIdOf(*item));
    }
    ClsArrangementSimpleSet arrangements;
    arrangements.selectDefault = true;
    arrangements.selectUser = true;
    arrangements.SelectByIds(ids);

    ClsList<ClsPointer<ClsPlaylistItem>> copy;
    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        ClsPointer<ClsPlaylistItem> fresh(new ClsPlaylistItem);
        if (item.IsEmpty())
        {
            copy.Append(fresh);
            continue;
        }
        const int64_t id = ArrangementIdOf(*item);
        if (id != 0)
        {
            // Only the summary: an arrangement the database no longer has leaves an empty item.
            if (ClsPointer<ClsArrangementSimple>* found = arrangements.Lookup(id))
                fresh->arrangement = *found;
        }
        else
        {
            fresh->id = item->id;
            fresh->idPlaylist = item->idPlaylist;
            fresh->sequence = item->sequence;
            fresh->idArrangement = item->idArrangement;
            fresh->background = item->background;
            fresh->colourFrom = item->colourFrom;
            fresh->colourTo = item->colourTo;
        }
        copy.Append(fresh);
    }
    return copy;
}
