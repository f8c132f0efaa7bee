/*
 * Builds the library pane once: four screens, each the root of its own navigation stack, and each
 * stack the content of one tab. The screens are made first because the stacks take them as roots,
 * and the tab view is sized last, through OnResize. Build must have run before the screen pointers
 * can be used.
 */
#include "screens/DataView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "platform/TickCount.h"
#include "screens/ArrangementListView.h"
#include "screens/PlaylistListView.h"
#include "screens/PurchaseListView.h"

namespace
{
// Gives a new view its own counted pointer before anything else is called on it, so that what it
// builds can refer back to it.
template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(ClsPointer<ClsView>(pointer));
    return pointer;
}

} // namespace

ClsDataView::ClsDataView() = default;

ClsDataView::~ClsDataView()
{
    // The screens before the tab view that holds their stacks.
    settingsScreen.Release();
    arrangementsScreen.Release();
    playlistsScreen.Release();
    songsScreen.Release();
    for (ClsPointer<ClsStackView>& stack : stacks)
        stack.Release();
    tabs.Release();
}

bool ClsDataView::Build()
{
    ClsLogScope scope("ClsDataView::Build()\n");
    if (built_)
        return true;
    // Set before the work starts, so a call that comes in while building returns at once instead
    // of adding a second set of tabs.
    built_ = true;

    songsScreen = Own(new ClsPurchaseListView);
    songsScreen->SetTitle("Songs");
    songsScreen->Build();
    songsScreen->spinner->startTime = GetTickCountMs();
    songsScreen->Init();

    playlistsScreen = Own(new ClsPlaylistListView);
    playlistsScreen->SetTitle("Playlists");
    playlistsScreen->Build();
    playlistsScreen->spinner->startTime = GetTickCountMs();
    playlistsScreen->Init();
    arrangementsScreen = Own(new ClsArrangementListView);
    arrangementsScreen->SetTitle("Arrangements");
    arrangementsScreen->Build();
    arrangementsScreen->spinner->startTime = GetTickCountMs();
    arrangementsScreen->Init();
    settingsScreen = Own(new ClsSettingsView);
    settingsScreen->Setup();

    tabs = Own(new ClsTabView);
    struct Tab
    {
        const char* title;
        const char* icon;
        ClsPointer<ClsStackableView> root;
    };
    // This order fixes both the tabs and the index into stacks: stacks[2] is Playlists, although
    // that screen is built before Arrangements.
    const Tab order[4] = {
        {"Songs", "songs.png", ClsPointer<ClsStackableView>(songsScreen)},
        {"Arrangements", "arrangements.png", ClsPointer<ClsStackableView>(arrangementsScreen)},
        {"Playlists", "events.png", ClsPointer<ClsStackableView>(playlistsScreen)},
        {"Settings", "settings.png", ClsPointer<ClsStackableView>(settingsScreen)},
    };
    for (int32_t index = 0; index < 4; ++index)
    {
        stacks[index] = Own(new ClsStackView);
        stacks[index]->InitBackButton();
        stacks[index]->SetRootView(order[index].root);
        tabs->AddTab(ClsString(ResourceFolder, order[index].icon), order[index].title,
                     ClsPointer<ClsView>(stacks[index]), 1.0);
    }
    tabs->SelectTab(0);
    AddSubview(ClsPointer<ClsView>(tabs));
    OnResize(GetWidth(), GetHeight());
    return true;
}

bool ClsDataView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // A resize may come before Build, when there is nothing to lay out; Build makes up for it by
    // calling this with the current size.
    if (tabs.IsEmpty())
        return true;
    tabs->SetPosition(0, 0, 0, 2, 1.2);
    tabs->SetSize(newWidth, newHeight, 0, 1.2);
    return true;
}
