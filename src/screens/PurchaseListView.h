#pragma once

#include "core/Map.h"
#include "core/Pointer.h"
#include "core/SlabPool.h"
#include "core/String.h"
#include "model/ArrangementSimple.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "screens/PurchaseRowView.h"
#include "screens/ScreenMessages.h"
#include "screens/SongListEditView.h"
#include "ui/controls/SpinnerView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <functional>

// The songs tab: the account's songs, with a link to the web store, the login or refresh row, a
// filter (all, newest first, downloaded only), a grouping (title, lyrics, genre, key, theme) and
// a search field. Each song row plays or stops its preview and downloads, cancels or opens the
// song's information; choosing a downloaded song lines its default arrangement up on the playing
// screen. Grouping by genre, key or theme lists the group values instead; choosing one pushes a
// group list, a second such screen listing only that group's songs.
//
// Application thread only. Changes of the filter and the grouping, and the search, reach the
// screen as messages to itself: 0 rebuilds, 1 shows or hides the rows already built.
class ClsPurchaseListView : public ClsTableView,
                            public ClsDataManagerTarget,
                            public ClsDownloadManagerTarget,
                            public ClsScreenMessages
{
public:
    enum Tag : int32_t
    {
        kStoreTag = 0,
        kLoginTag = 1,
        kFilterTag = 2,
        kGroupTag = 3,
        kSearchTag = 4,
        kSongTag = 5,
        kGroupValueTag = 6
    };
    enum Filter : int32_t
    {
        kAll = 0,
        kLatest = 1,
        kDownloaded = 2
    };
    enum GroupBy : int32_t
    {
        kByTitle = 0,
        kByLyrics = 1,
        kByGenre = 2,
        kByKey = 3,
        kByTheme = 4
    };
    static constexpr int32_t kSongSection = 2;
    static constexpr int32_t kEditDelayMs = 500;

    ClsPurchaseListView();
    ~ClsPurchaseListView() override;

    // Rebuilds every section and row from the database and the data manager's catalogue.
    void Build() override;
    // Shows or hides the song rows for the search without rebuilding them.
    void Refilter() override;
    // The kind of search ClsSongSimple::Matches does for a grouping.
    static int32_t SearchKind(int32_t groupBy);
    // The order of group values (genres, keys, themes) wherever they are listed: 1 when a sorts
    // after b, -1 before, 0 when equal (ClsString's byte order).
    static int32_t CompareGroupValues(const ClsString& a, const ClsString& b);
    // Whether this screen lists every song of the account (not a group list).
    bool IsRoot() const { return groupSet.IsEmpty(); }

    bool OnActive(bool isActive) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnChildPopped(ClsPointer<ClsView> child) override;
    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    int32_t RecordHeight(ClsTableRowRecord& record, int32_t width) override;
    ClsPointer<ClsTableRowView> MakeRecordRow(ClsTableRowRecord& record) override;
    void OnDataRequested() override;
    void OnDataChanged() override;
    void OnDownloadProgress(ClsArrangement* arrangement, int32_t done, int32_t total) override;
    void OnDownloadFinished(ClsArrangement* arrangement) override;
    void OnDownloadFailed(ClsArrangement* arrangement) override;
    // The screen's own messages, and the preview watch's ticks.
    bool OnMessage(int32_t type, int32_t data) override;

    // The rows' buttons (the sender is the button, whose parent is the row).
    bool OnPreviewPlay(ClsPointer<ClsView> sender);
    bool OnPreviewStop(ClsPointer<ClsView> sender);
    bool OnDownload(ClsPointer<ClsView> sender);
    bool OnCancelDownload(ClsPointer<ClsView> sender);
    bool OnSongInfo(ClsPointer<ClsView> sender);
    // The "Edit..." button: the removal list, pushed modally on the operator window's stack.
    bool OnEditSongs(ClsPointer<ClsView> sender);
    // The login form's outcome (the sender is the form).
    bool OnLoggedIn(ClsPointer<ClsView> sender);
    bool OnLoginCancelled(ClsPointer<ClsView> sender);

    // The bar of a download: the share of files fetched, moving towards the next file's share;
    // both clamped to 0..1 (no files at all count as nothing fetched).
    static void ProgressShares(int32_t done, int32_t total, double& from, double& to);

    ClsMap<ClsString, ClsPointer<ClsPurchaseRowView>> rowsByDirectory{101};
    ClsPointer<ClsSpinnerView> spinner;
    ClsPointer<ClsSongListEditView> editSongsView;
    ClsArrangementSimpleSet groupSet;
    int32_t filter = kAll;
    int32_t groupBy = kByTitle;
    ClsString searchText;
    ClsPointer<ClsTableEditRowView> searchRow;
    int64_t previewSongId = 0;
    // Looks while a preview is on, so that a preview that played to its end gives its row the
    // play button back.
    ClsTimer previewTimer;
    static constexpr int32_t kPreviewTick = 2;
    static constexpr int32_t kPreviewTickMs = 250;

    // A song row as the table keeps it until it shows it: the song's two copies and what the
    // build found (whether the song was being downloaded), and the row's last measured height.
    // One per song at every build: they take their memory from a slab pool.
    struct SongRecord : ClsTableRowRecord, ClsSlabPooled<SongRecord>
    {
        ClsPointer<ClsSongSimple> catalogueSong;
        ClsPointer<ClsArrangementSimple> storedArrangement;
        bool queued = false;
        int32_t measuredWidth = -1;
        int32_t measuredHeight = 0;
    };

private:
    struct ClsPurchaseRecord
    {
        int32_t mode = 0;
        ClsPointer<ClsArrangementSimple> catalogueArrangement;
        ClsPointer<ClsArrangementSimple> storedArrangement;
        // The catalogue title's beginning as numbers (see TitleKey), set for the title order.
        bool hasTitle = false;
        uint64_t titleKey[2] = {0, 0};
    };
    static int32_t CompareSongRecords(const ClsPurchaseRecord& a, const ClsPurchaseRecord& b);
    // Whether a sorts before b: CompareSongRecords, settled by the title keys where they differ.
    static bool SortsBefore(const ClsPurchaseRecord& a, const ClsPurchaseRecord& b);

    ClsPointer<ClsPurchaseListView> Self();
    // The default arrangements with their songs as the database holds them now: the data
    // manager's catalogue itself while that is what the database holds, else read anew into
    // fresh.
    static ClsArrangementSimpleSet& StoredArrangements(ClsArrangementSimpleSet& fresh);
    // Reads the catalogue's texts when a search or grouping of the kind looks at them.
    static void ReadTextsFor(int32_t kind);
    void StopPreview();
    bool IsSpinnerShown() const;
    void AddSongRows();
    void AddGroupRows();
    void FillSongRow(const ClsPointer<ClsPurchaseRowView>& pointer, const SongRecord& record,
                     const ClsPointer<ClsPurchaseListView>& self);
    void OpenGroup(const ClsString& value);
    void ChooseSong(const ClsPointer<ClsPurchaseRowView>& row);
    void OpenLogin();
    // The row whose button sent the call (held for the call), or empty.
    static ClsPointer<ClsPurchaseRowView> RowOf(const ClsPointer<ClsView>& sender);
    // The complete arrangement of the row's id, with its song; empty when it has gone.
    static ClsPointer<ClsArrangement> LoadArrangement(const ClsPurchaseRowView& row);

    // The faces a song row's text is measured with: 18 px, or 17 beside a detail line.
    ClsFontHandle rowFont_;
    ClsFontHandle rowDetailFont_;
};
