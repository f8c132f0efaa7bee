#pragma once

#include "core/Pointer.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "ui/tables/TableEditView.h"
#include "ui/tables/TableRowKinds.h"

#include <cstdint>

// A row of the section order editor: one entry of the arrangement, or one section of the song
// offered as a new entry.
class ClsSectionRowView : public ClsTableTextRowView
{
public:
    ~ClsSectionRowView() override;
    // The hand over the drag handle at the right end.
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;

    ClsPointer<ClsArrangementSection> entry;
};

// Which sections the user's own arrangement plays, in which order: "Included..." lists the
// entries in play order, "Available..." every section of the song. Rows are dragged by their
// handle: from Available into Included to add a section (any number of times), within Included
// to move one, from Included onto Available to remove one. A drop is taken only when the
// resulting order can be played along the song's paths; a refused Included row goes back, a
// refused Available row vanishes (Available keeps every section).
//
// The editor works on a copy of the arrangement taken at Setup (each time it is opened) and
// stores the new order when it is closed (SaveSections); only the entries are stored, so that
// the arrangement's name, key, tempo or background changed meanwhile elsewhere stay as they are.
class ClsSectionListEditView : public ClsTableEditView
{
public:
    enum Block : int32_t
    {
        kIncluded = 0,
        kAvailable = 1,
    };
    static constexpr int32_t kHandleWidth = 45;

    ClsSectionListEditView();
    ~ClsSectionListEditView() override;

    // Takes the working copy of the arrangement as it stands, titles the screen "Sections" and
    // builds it; the modified flag starts cleared.
    bool Setup(const ClsPointer<ClsArrangement>& owner);
    void Build();
    // Stores the working copy's entries when a drop changed them: true when nothing needed
    // storing or the store succeeded; false when the order cannot be played (nothing shown) or
    // the store failed ("Failed to update arrangement correctly" shown).
    bool SaveSections();

    bool CanDragRow(int32_t section, int32_t row, bool* replace) override;
    bool CanDropAt(int32_t section, int32_t row, bool* removes) override;
    ClsPointer<ClsTableRowView> MakeRowView(int32_t section, int32_t row) override;
    void OnDragStarted(int32_t section, int32_t row, bool replaced) override;
    void DropRow(int32_t section, int32_t row, int32_t flag) override;
    // Rebuilds the working copy's entries from the Included rows; true when they now differ
    // from the arrangement's.
    bool RebuildFromRows();

    ClsPointer<ClsArrangement> arrangement;
    ClsArrangement workingCopy;
    int32_t dragSourceSection = -1;
    int32_t dragSourceRow = -1;
    ClsPointer<ClsArrangementSection> draggedNewSection;
    bool modified = false;

private:
    ClsPointer<ClsSectionRowView> MakeSectionRow(const ClsPointer<ClsArrangementSection>& entry);
    ClsPointer<ClsSectionRowView> MakeAvailableRow(const ClsPointer<ClsSection>& songSection);
};
