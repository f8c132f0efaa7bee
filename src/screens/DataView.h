#pragma once

#include "core/Pointer.h"
#include "screens/ArrangementListView.h"
#include "screens/SettingsView.h"
#include "ui/controls/SpinnerView.h"
#include "ui/controls/TabView.h"
#include "ui/tables/TableView.h"
#include "ui/views/StackView.h"

class ClsPlaylistListView;
class ClsPurchaseListView;

// The library browser, the operator window's left pane ("Songs"): four tabs along the bottom,
// each a navigation stack of its own whose root is one library screen: the account's songs, the
// user's arrangements, the playlists and the settings. A screen pushed in one tab stays there
// while the operator looks at another tab.
class ClsDataView : public ClsStackableView
{
public:
    ClsDataView();
    ~ClsDataView() override;

    // Builds the four screens and their tabs, once, and opens the songs tab. The view needs its
    // own counted pointer first (the stacks' back buttons and the screens' callbacks hold it).
    bool Build();
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsPointer<ClsTabView> tabs;
    ClsPointer<ClsPurchaseListView> songsScreen;
    ClsPointer<ClsPlaylistListView> playlistsScreen;
    ClsPointer<ClsArrangementListView> arrangementsScreen;
    ClsPointer<ClsSettingsView> settingsScreen;
    // The tabs' stacks, in tab order.
    ClsPointer<ClsStackView> stacks[4];

private:
    bool built_ = false;
};
