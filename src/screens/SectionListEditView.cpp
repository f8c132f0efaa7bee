/*
 * Reorders the entries of an arrangement by dragging rows, on a working copy that SaveSections
 * writes back. During a drag, CanDropAt judges the order that would result, relying on the source
 * that OnDragStarted noted and the entry that MakeRowView kept. After a drop the rows are what
 * counts: RebuildFromRows derives the working copy's entries from them and notes whether they
 * differ from the arrangement's.
 */
#include "screens/SectionListEditView.h"

#include "core/Log.h"
#include "model/Chords.h"
#include "ui/controls/MessageView.h"

namespace
{
ClsPointer<ClsTableHeaderFooterView> HeaderOrFooter(uint8_t step, const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> view(new ClsTableHeaderFooterView(step, false));
    view->SetTitle(title);
    return view;
}

// The entry at the index of the list, or null.
ClsList<ClsPointer<ClsArrangementSection>>::Node* NodeAt(const ClsArrangementSectionList& list, int32_t index)
{
    auto* node = list.Head();
    for (int32_t i = 0; node != nullptr && i < index; ++i)
        node = node->next;
    // A negative index never enters the loop and would otherwise yield the head; an index past the
    // end has already run to null.
    return index < 0 ? nullptr : node;
}

// The new sequence goes into a copy, so the entry the row holds keeps its old number. The id is
// carried over, so a moved entry keeps its identity.
ClsPointer<ClsArrangementSection> CopyEntry(const ClsArrangementSection& from, int32_t sequence)
{
    ClsPointer<ClsArrangementSection> copy(new ClsArrangementSection());
    copy->id = from.id;
    copy->idArrangement = from.idArrangement;
    copy->idSection = from.idSection;
    copy->name = from.name;
    copy->playVocals = from.playVocals;
    copy->owner = from.owner;
    copy->section = from.section;
    // The page objects are shared: an entry's own pages are not duplicated by a move.
    copy->overriddenPages.Assign(from.overriddenPages);
    copy->sequence = sequence;
    return copy;
}
} // namespace

ClsSectionRowView::~ClsSectionRowView()
{
    entry.Release();
}

bool ClsSectionRowView::QueryCursor(int32_t x, int32_t, int32_t* kind)
{
    // In a row 320 wide the handle begins at x = 275.
    if (x < GetWidth() - ClsSectionListEditView::kHandleWidth)
        return false;
    *kind = 2;
    return true;
}

ClsSectionListEditView::ClsSectionListEditView() = default;

ClsSectionListEditView::~ClsSectionListEditView()
{
    Clear();
    EndUpdate();
    draggedNewSection.Release();
    arrangement.Release();
}

bool ClsSectionListEditView::Setup(const ClsPointer<ClsArrangement>& owner)
{
    arrangement = owner;
    workingCopy.Assign(*owner);
    modified = false;
    SetTitle("Sections");
    Build();
    return Init();
}

ClsPointer<ClsSectionRowView> ClsSectionListEditView::MakeSectionRow(const ClsPointer<ClsArrangementSection>& entry)
{
    ClsPointer<ClsSectionRowView> row(new ClsSectionRowView());
    row->entry = entry;
    row->textLabel.SetText(entry->name.IsEmpty() ? entry->section->name : entry->name);
    ClsString detail = RemoveChords(entry->GetLyrics());
    // Only the first line, freed of chords, becomes the detail: "One\nTwo" gives "One". Lyrics
    // that begin with a line break give an empty detail, and the row then has none.
    const int32_t lineEnd = detail.Find("\n");
    if (lineEnd >= 0)
        detail = detail.Left(static_cast<size_t>(lineEnd));
    detail.Trim(false);
    if (!detail.IsEmpty())
        row->SetDetailText(detail);
    row->iconFont.SetSize(28);
    row->accessory = 3;
    return row;
}

// Wraps the song section in a new entry owned by the working copy, so that an Available row
// carries the same kind of entry as an Included one and RebuildFromRows can copy either.
ClsPointer<ClsSectionRowView> ClsSectionListEditView::MakeAvailableRow(const ClsPointer<ClsSection>& songSection)
{
    ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection());
    entry->idArrangement = workingCopy.id;
    entry->owner = &workingCopy;
    entry->idSection = songSection->id;
    entry->section = songSection;
    return MakeSectionRow(entry);
}

void ClsSectionListEditView::Build()
{
    // The two blocks must be added in this order, because the drag methods and RebuildFromRows
    // address them by the numbers kIncluded and kAvailable.
    Clear();
    SetSectionHeader(HeaderOrFooter(1, "Included..."));
    for (const ClsPointer<ClsArrangementSection>& entry : workingCopy.sections)
        AddRow(MakeSectionRow(entry));
    SetSectionFooter(HeaderOrFooter(0, "(Drag rows up to add sections. Drag rows down to delete sections.)"));
    AddSection();
    SetSectionHeader(HeaderOrFooter(1, "Available..."));
    for (const ClsPointer<ClsSection>& songSection : workingCopy.song->sections)
        AddRow(MakeAvailableRow(songSection));
    EndUpdate();
}

bool ClsSectionListEditView::CanDragRow(int32_t section, int32_t, bool* replace)
{
    // Available keeps every song section: a fresh row takes the dragged one's place.
    *replace = section != kIncluded;
    return true;
}

// Finds the entry or song section by counting along the list its block was built from, so row
// numbers must match the order of that list. The new row's entry is kept for CanDropAt; an index
// that matches nothing returns an empty pointer and leaves the kept entry as it was.
ClsPointer<ClsTableRowView> ClsSectionListEditView::MakeRowView(int32_t section, int32_t row)
{
    ClsPointer<ClsSectionRowView> made;
    if (section == kAvailable)
    {
        auto* node = workingCopy.song->sections.Head();
        for (int32_t i = 0; node != nullptr && i < row; ++i)
            node = node->next;
        if (node != nullptr && row >= 0)
            made = MakeAvailableRow(node->value);
    }
    else if (section == kIncluded)
    {
        if (auto* node = NodeAt(workingCopy.sections, row))
            made = MakeSectionRow(node->value);
    }
    if (made.IsEmpty())
        return ClsPointer<ClsTableRowView>();
    draggedNewSection = made->entry;
    return ClsPointer<ClsTableRowView>(made);
}

void ClsSectionListEditView::OnDragStarted(int32_t section, int32_t row, bool)
{
    dragSourceSection = section;
    dragSourceRow = row;
}

bool ClsSectionListEditView::CanDropAt(int32_t section, int32_t row, bool* removes)
{
    const bool fromIncluded = dragSourceSection == kIncluded;
    if (section == kIncluded)
    {
        *removes = false;
        // Putting a row back where it came from needs no check; other moves are left to the
        // arrangement's own rule.
        if (fromIncluded)
            return row == dragSourceRow || workingCopy.CanMoveSection(dragSourceRow, row);
        // The new entry is tried in a scratch list, so the working copy stays as it is while the
        // pointer moves. With entries A and B and row 1, the order judged is A, new, B.
        ClsArrangementSectionList candidate;
        candidate.Assign(workingCopy.sections);
        candidate.InsertBefore(NodeAt(candidate, row), draggedNewSection);
        return workingCopy.IsPlayableSequence(candidate);
    }
    *removes = true;
    // Available is not part of the play order, so returning one of its rows there changes nothing.
    if (!fromIncluded)
        return true;
    // Removal is tried in the same way: B may leave A, B, C only if A, C can be played.
    ClsArrangementSectionList candidate;
    candidate.Assign(workingCopy.sections);
    auto* removed = NodeAt(candidate, dragSourceRow);
    if (removed == nullptr)
        return false;
    candidate.Remove(removed);
    return workingCopy.IsPlayableSequence(candidate);
}

void ClsSectionListEditView::DropRow(int32_t, int32_t, int32_t)
{
    // The position is not needed, since the rows are read in the order they now stand.
    RebuildFromRows();
}

bool ClsSectionListEditView::RebuildFromRows()
{
    // The rows hold counted references to their entries, so these survive the clearing and can be
    // copied below. The plain name sections further down means the table's blocks, not this list.
    workingCopy.sections.Clear();
    int32_t sequence = 0;
    if (!sections.empty())
    {
        for (const ClsPointer<ClsTableRowView>& row : sections[kIncluded].rows)
        {
            auto* sectionRow = static_cast<ClsSectionRowView*>(row.Raw());
            // Numbers entries by position: rows whose entries had the sequences 2, 0, 1 get 0, 1,
            // 2.
            workingCopy.sections.Append(CopyEntry(*sectionRow->entry, sequence++));
        }
    }
    // The flag is raised here but not lowered: dragging a row away and back makes the result
    // false, yet SaveSections still stores.
    const bool differs = workingCopy.sections.Differs(arrangement->sections);
    if (differs)
        modified = true;
    return differs;
}

bool ClsSectionListEditView::SaveSections()
{
    if (!modified)
        return true;
    if (!workingCopy.IsPlayableSequence(workingCopy.sections))
        return false;
    // The arrangement's row as it is now, with the edited entries: nothing else is written back.
    ClsArrangement edited;
    edited.Assign(*arrangement);
    edited.sections.Assign(workingCopy.sections);
    if (!arrangement->UpdateFrom(edited))
    {
        Log("Error: ClsSectionListEditView::SaveSections %s\n", arrangement->error.CStr());
        ClsMessageView::Show("Error", "Failed to update arrangement correctly");
        return false;
    }
    // This comes after the store has succeeded, so a failed one returns before the arrangement's
    // list is replaced here.
    arrangement->sections.Assign(workingCopy.sections);
    // Entries made from Available rows point to the working copy, which dies with this editor, so
    // the raw owner pointers must be turned to the arrangement.
    for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
        entry->owner = arrangement.Raw();
    // Page texts kept from the former entries no longer fit the new list.
    arrangement->pageTexts.Clear();
    return true;
}
