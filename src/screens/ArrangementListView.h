#pragma once

#include "core/Pointer.h"
#include "model/Arrangement.h"
#include "model/ArrangementSimple.h"
#include "model/Change.h"
#include "online/DataManager.h"
#include "screens/SongListView.h"
#include "ui/controls/SpinnerView.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <vector>

// The arrangements tab: the signed-in user's own arrangements by song title, a row to create a
// new one from a song the operator chooses, and a row that synchronises with the web service at
// once (a spinner covers the list until the data manager reports). An arrangement opens in the
// arrangement editor on the tab's stack; when the editor is closed after it stored something,
// the list is built again and a synchronisation follows a few seconds later.
//
// Application thread only.
class ClsArrangementListView : public ClsTableView, public ClsSongListViewTarget, public ClsDataManagerTarget
{
public:
    enum Section : int32_t
    {
        kActionSection = 0,
        kListSection = 1,
    };
    enum ActionRow : int32_t
    {
        kCreateRow = 0,
        kSyncRow = 1,
    };

    ClsArrangementListView();
    ~ClsArrangementListView() override;

    // The song chooser of "Create New Arrangement...", made once, when that row is first chosen
    // (a row per downloaded song is more than start-up should make for a screen not shown):
    // songs, titled "Choose song...", reporting to this screen.
    bool PrepareChooser();
    void Build();

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnChildPopped(ClsPointer<ClsView> child) override;
    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement) override;
    void OnDataChanged() override;

    bool IsSpinnerShown() const;

    // The arrangement rows are records: a build makes only the rows on screen.
    int32_t RecordHeight(ClsTableRowRecord& record, int32_t width) override;
    ClsPointer<ClsTableRowView> MakeRecordRow(ClsTableRowRecord& record) override;

    // The id of each arrangement row's arrangement, in row order (the rows show only the
    // song's title and the name; the arrangement is loaded whole when its row is chosen).
    std::vector<int64_t> rowArrangements;
    ClsPointer<ClsSongListView> chooser;
    ClsPointer<ClsSpinnerView> spinner;
    // How often the rows were built (the tests see whether a close rebuilt them).
    int32_t builds = 0;

private:
    ClsPointer<ClsArrangementListView> Self();
    // The arrangement of the id, complete (song, entries, pages), default or the user's; empty
    // when it is not stored.
    static ClsPointer<ClsArrangement> LoadComplete(int64_t id);
    void OpenEditor(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsChange>& record);
    void Synchronise();
    void ShowSpinner();
    void HideSpinner();

    // An arrangement row's text font, to lay out its records as the made rows size themselves.
    ClsFontHandle rowFont_;
};
