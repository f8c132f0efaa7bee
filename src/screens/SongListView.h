#pragma once

#include "core/Pointer.h"
#include "core/String.h"
#include "model/ArrangementSimple.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "screens/ScreenMessages.h"
#include "ui/controls/IconView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <vector>

// What a screen that owns a song chooser is told: the arrangement of the chosen row.
class ClsSongListViewTarget
{
public:
    virtual ~ClsSongListViewTarget() = default;
    virtual bool OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement) = 0;
};

// A row of the chooser: one arrangement, with its song's information button.
class ClsSongListRowView : public ClsTableTextRowView
{
public:
    ~ClsSongListRowView() override;
    ClsPointer<ClsArrangementSimple> arrangement;
};

// The list from which the operator picks a song (the default arrangements of the downloaded
// songs) or one of the user's own arrangements for another screen, searched by title, lyrics,
// key or theme. Searching by theme lists the themes; choosing one pushes a theme list, which
// pops itself before it reports a choice. The owner holds the chooser, sets its mode and target,
// and closes it after a choice.
//
// Application thread only. A change of the search kind or text reaches the list as a message to
// itself: 0 rebuilds, 1 shows or hides the rows already built.
class ClsSongListView : public ClsTableView,
                        public ClsDownloadManagerTarget,
                        public ClsDataManagerTarget,
                        public ClsScreenMessages
{
public:
    static constexpr int32_t kListSection = 1;
    static constexpr int32_t kEditDelayMs = 500;
    static constexpr int32_t kInfoGlyph = 0xE88E;

    ClsSongListView();
    ~ClsSongListView() override;

    // Song mode (false) or arrangement mode (true): clears closeOnChoice, titles the list "Songs"
    // or "Arrangements", builds and initialises it.
    bool Setup(bool arrangements);
    void Build() override;
    void Refilter() override;
    // Whether the list shows themes rather than arrangements.
    bool ListsThemes() const { return searchKind == ClsSongSimple::kByTheme && !closeOnChoice; }

    bool OnChildPopped(ClsPointer<ClsView> child) override;
    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    virtual bool OnSongInfo(ClsPointer<ClsView> sender);
    void OnDownloadFinished(ClsArrangement* arrangement) override;
    void OnDataChanged() override;

    bool arrangementMode = false;
    std::vector<ClsPointer<ClsArrangementSimple>> arrangements;
    ClsSongListViewTarget* target = nullptr;
    bool closeOnChoice = false;
    int32_t searchKind = ClsSongSimple::kByTitle;
    ClsString searchText;

private:
    ClsPointer<ClsSongListView> Self();
    void OpenTheme(const ClsString& theme);
    bool Choose(int32_t index);
    // Whether the search looks at the songs' texts (lyrics, themes).
    bool NeedsTexts() const;
    // The arrangements the list offers, in title order.
    void ReadList(ClsArrangementSimpleList& list);
    bool empty_ = false;
    // Whether the rows hold the data manager's catalogue (whose texts are read on demand).
    bool fromCatalogue_ = false;
};
