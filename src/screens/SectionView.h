#pragma once

#include <functional>

#include "core/Pointer.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/Section.h"
#include "model/State.h"
#include "ui/controls/EditView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// A lyrics row of the section editor: the pages of one state, as the operator sees them.
class ClsLyricsRow : public ClsTableTextRowView
{
public:
    ~ClsLyricsRow() override;
    ClsPointer<ClsState> state;
};

// The full-screen text editor of one lyrics row: a multi-line text field under the title bar.
class ClsLyricEditView : public ClsTableView
{
public:
    ClsLyricEditView();
    ~ClsLyricEditView() override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsEditView edit;
};

// The screen for one entry of an arrangement: its display name, the lyrics of each state its
// section plays (each opening a text editor), whether the recorded vocals play during it, and a
// reset to the song's original. Name, vocals and reset are stored at once; edited lyrics when
// the text editor is closed. On the user's own arrangement edited lyrics become the entry's own
// pages; on a default arrangement they change the song's pages.
//
// Table sections: 0 Name, 1 Lyrics, 2 Vocals, 3 Reset.
class ClsSectionView : public ClsTableView
{
public:
    enum Block : int32_t
    {
        kNameBlock = 0,
        kLyricsBlock = 1,
        kVocalsBlock = 2,
        kResetBlock = 3,
    };
    // The name field waits this long after the last keystroke before storing.
    static constexpr int32_t kNameDelayMs = 500;

    ClsSectionView();
    ~ClsSectionView() override;

    // For a song section that a default arrangement leaves out: edits a new entry of the
    // arrangement for it, which is never stored (its lyric edits change the song's pages).
    bool SetupForSection(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& songSection);
    // For an entry of the arrangement: titled with its name, or its section's name.
    bool SetupForEntry(const ClsPointer<ClsArrangementSection>& entry);
    void Build();

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    // The text editor was closed: its text is read back into pages when it changed.
    bool OnChildPopped(ClsPointer<ClsView> child) override;

    ClsPointer<ClsArrangementSection> arrangementSection;
    int32_t editingRow = 0;
    bool modified = false;
    // How each store of the editor is committed (the arrangement editor stores and logs the
    // user's own arrangement in one commit); without it a store runs alone.
    std::function<bool(const std::function<bool()>&)> commit;

private:
    bool Commit(const std::function<bool()>& write);
    bool StoreName();
    void Reset();
    void OpenLyricEditor(int32_t row);
};
