/*
 * Lists the user's arrangements, opens a chosen one in the editor and creates new ones as copies
 * of an arrangement picked in the song chooser. Build reads light entries, sorts them and fills
 * the table's records and rowArrangements in step, so that a selected row leads to an id, and
 * LoadComplete fetches the whole arrangement for it. OpenEditor hands the editor a change record,
 * and OnChildPopped reads that same record afterwards to decide whether to build the list again
 * and ask for a synchronisation. A report from the data manager also rebuilds the list.
 */
#include "screens/ArrangementListView.h"

#include "core/Log.h"
#include "online/Session.h"
#include "platform/TickCount.h"
#include "screens/ArrangementView.h"
#include "screens/SettingsRows.h"
#include "shell/InternalView.h"
#include "ui/controls/MessageView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{
ClsPointer<ClsTableTextRowView> MakeActionRow(const char* text)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
    row->textLabel.SetText(text);
    row->SetSelectable(true);
    return row;
}

// Marks this screen's own records; RecordHeight and MakeRecordRow cast by it and leave records
// with other tags to the base class.
constexpr int32_t kArrangementTag = 1;

// An arrangement's row until it is shown: the song's title over the arrangement's name.
struct ArrangementRecord : ClsTableRowRecord
{
    ClsString title;
    ClsString name;
    // The width for which measuredHeight was worked out. At -1 it matches no real width, so the
    // first layout measures.
    int32_t measuredWidth = -1;
    int32_t measuredHeight = 0;
};

// Null while there is no operator window, so callers must test it. The pointer is borrowed from
// the window.
ClsStackView* OperatorStack()
{
    ClsPointer<ClsInternalView> window = ClsInternalView::GetPointer();
    return window.IsEmpty() ? nullptr : window->stack.Raw();
}
} // namespace

ClsArrangementListView::ClsArrangementListView() : spinner(new ClsSpinnerView)
{
    spinner->SetSelf(ClsPointer<ClsView>(spinner));
}

ClsArrangementListView::~ClsArrangementListView()
{
    // The chooser holds a plain pointer to this screen and may be kept alive by another holder,
    // such as the stack it was pushed onto. Clearing the target first keeps it from calling a
    // screen that is gone.
    if (!chooser.IsEmpty())
        chooser->target = nullptr;
    Clear();
    EndUpdate();
    rowArrangements.clear();
    chooser.Release();
    spinner.Release();
}

ClsPointer<ClsArrangementListView> ClsArrangementListView::Self()
{
    // Built from the self pointer the view was given, so SetSelf must have been called before this
    // is used.
    return ClsPointer<ClsArrangementListView>(GetSelf(), this);
}

bool ClsArrangementListView::PrepareChooser()
{
    if (!chooser.IsEmpty())
        return true;
    chooser = ClsPointer<ClsSongListView>(new ClsSongListView);
    chooser->SetSelf(ClsPointer<ClsView>(chooser));
    const bool ready = chooser->Setup(false);
    chooser->SetTitle("Choose song...");
    chooser->target = this;
    return ready;
}

void ClsArrangementListView::Build()
{
    ++builds;
    Clear();
    rowArrangements.clear();
    AddRow(true, MakeActionRow("Create New Arrangement..."));
    AddRow(true, MakeActionRow("Synchronize with cloud"));

    AddSection();
    SetSectionHeader(SettingsHeader(""));
    ClsArrangementSimpleList list;
    list.selectUser = true;
    const ClsString defaultName("Default");
    // The id travels with its record through the sort; sorted apart, a row would open another
    // row's arrangement.
    std::vector<std::pair<std::unique_ptr<ArrangementRecord>, int64_t>> listed;
    // Read in the database's order and sorted here: SQLite's sorter took some 12 of the 14 ms
    // the query took for 5,000 arrangements, the sort below well under one.
    list.VisitWithSongTitles(ClsString(), ClsString(),
                             [&](const ClsArrangementSimple& arrangement, const ClsString& title)
                             {
                                 auto record = std::make_unique<ArrangementRecord>();
                                 record->tag = kArrangementTag;
                                 record->title = title;
                                 // Arrangements the user does not own are listed as "Default",
                                 // whatever name they carry.
                                 record->name = arrangement.userOwned ? arrangement.name : defaultName;
                                 listed.emplace_back(std::move(record), arrangement.id);
                             });
    // By the song's title as SQLite orders text (its bytes), those of one song in the database's
    // order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.first->title.Compare(b.first->title) < 0; });
    rowArrangements.reserve(listed.size());
    // Both lists grow together, so row n of the list section belongs to rowArrangements[n];
    // OnRowSelected depends on it.
    for (auto& [record, id] : listed)
    {
        AddRecord(true, std::move(record));
        rowArrangements.push_back(id);
    }
    EndUpdate();
    if (IsSpinnerShown())
    {
        // Above the rows built anew.
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
}

// Measures a row from its record without making the row. The font and insets here must match the
// row MakeRecordRow makes, or the table would reserve the wrong height for it.
int32_t ClsArrangementListView::RecordHeight(ClsTableRowRecord& base, int32_t width)
{
    if (base.tag != kArrangementTag)
        return ClsTableView::RecordHeight(base, width);
    auto& record = static_cast<ArrangementRecord&>(base);
    // As the made row sizes itself: nothing at no width; the title in the 17 px of a row with a
    // detail line, between the insets of a row without side views.
    if (width <= 0)
        return 0;
    // The measured height is kept until the width changes, so repeated layouts at one width do not
    // wrap the title again.
    if (record.measuredWidth != width)
    {
        // Opened at the first measurement and then shared by all the records.
        if (rowFont_.GetFace() == nullptr)
            rowFont_.OpenInFontFolder("nimbus_sans_l_regular.ttf", 17);
        // The insets of 14 on both sides come off the width: in a table 320 wide the title wraps
        // at 292.
        record.measuredHeight = ClsTableTextRowView::HeightFor(rowFont_, record.title, width - 14 - 14);
        record.measuredWidth = width;
    }
    return record.measuredHeight;
}

ClsPointer<ClsTableRowView> ClsArrangementListView::MakeRecordRow(ClsTableRowRecord& base)
{
    if (base.tag != kArrangementTag)
        return ClsTableView::MakeRecordRow(base);
    const auto& record = static_cast<const ArrangementRecord&>(base);
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
    row->textLabel.SetText(record.title);
    row->SetDetailText(record.name);
    row->accessory = 1;
    row->SetSelectable(true);
    return ClsPointer<ClsTableRowView>(row);
}

bool ClsArrangementListView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // Placed and sized even while hidden. If shown, it is taken out and added again, which puts it
    // back above the other subviews.
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(newWidth, newHeight, 0, 1.2);
    if (IsSpinnerShown())
    {
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
    return ClsTableView::OnResize(newWidth, newHeight);
}

bool ClsArrangementListView::IsSpinnerShown() const
{
    // The spinner's parent is the only mark of its being shown, so there is no separate flag to
    // fall out of step.
    return spinner->GetParent().Raw() == this;
}

void ClsArrangementListView::ShowSpinner()
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(GetWidth(), GetHeight(), 0, 1.2);
    if (!IsSpinnerShown())
        AddSubview(ClsPointer<ClsView>(spinner));
    SetNeedsRedraw(true);
}

void ClsArrangementListView::HideSpinner()
{
    if (IsSpinnerShown())
        RemoveSubview(ClsPointer<ClsView>(spinner));
    SetNeedsRedraw(true);
}

ClsPointer<ClsArrangement> ClsArrangementListView::LoadComplete(int64_t id)
{
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    ClsPointer<ClsArrangement> found;
    // An id of 0, a failed query, an id that is not stored and an arrangement without its song all
    // give the same empty pointer, so callers need a single test.
    if (id == 0 || !set.SelectById(id, found) || found.IsEmpty() || found->song.IsEmpty())
        return ClsPointer<ClsArrangement>();
    return found;
}

bool ClsArrangementListView::OnRowSelected(int32_t section, int32_t row)
{
    if (section == kActionSection)
    {
        if (row == kCreateRow)
        {
            ClsStackView* stack = OperatorStack();
            if (stack != nullptr && PrepareChooser())
                stack->PushModal(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(Self()));
        }
        else
        {
            // Any row of the action section other than the create row ends up here.
            Synchronise();
        }
        return true;
    }
    // The negative test comes first, because -1 cast to size_t would become a huge index.
    if (row < 0 || static_cast<size_t>(row) >= rowArrangements.size())
        return true;
    // Copied out of the list, since Build below empties rowArrangements and the id is still needed
    // for the log.
    const int64_t chosen = rowArrangements[static_cast<size_t>(row)];
    ClsPointer<ClsArrangement> arrangement = LoadComplete(chosen);
    if (arrangement.IsEmpty())
    {
        // A synchronisation deleted it since the list was built: the list catches up.
        Log("ClsArrangementListView::OnRowSelected arrangement %lld is not stored\n",
            static_cast<long long>(chosen));
        Build();
        return true;
    }
    // Prepared as an update but not stored here. The editor receives this very record, and a
    // non-zero id on it later tells OnChildPopped that something was written.
    ClsPointer<ClsChange> record(new ClsChange);
    record->change = kChangeUpdate;
    record->idTable = kChangeTableArrangements;
    record->idObject = arrangement->id;
    record->idUser = arrangement->idUser;
    OpenEditor(arrangement, record);
    return true;
}

void ClsArrangementListView::OpenEditor(const ClsPointer<ClsArrangement>& arrangement,
                                        const ClsPointer<ClsChange>& record)
{
    // Without a stack the editor is not made and the call has no effect.
    ClsStackView* stack = StackOfScreen(*this);
    if (stack == nullptr)
        return;
    ClsPointer<ClsArrangementView> editor(new ClsArrangementView);
    editor->SetSelf(ClsPointer<ClsView>(editor));
    editor->SetSize(stack->GetWidth(), stack->GetHeight(), 0, 1.2);
    editor->Setup(arrangement, record, false);
    stack->Push(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>(Self()));
}

bool ClsArrangementListView::OnArrangementChosen(ClsPointer<ClsArrangementSimple> chosen)
{
    ClsLogScope scope("ClsArrangementListView::OnArrangementChosen(%lld)\n",
                      static_cast<long long>(chosen.IsEmpty() ? 0 : chosen->id));
    // The chooser goes first, so that the editor is pushed onto a tab that is not covered.
    if (ClsStackView* stack = OperatorStack())
    {
        // Popped only if the chooser is the top entry, so that no other screen is closed by
        // mistake.
        if (!stack->entries.empty() && stack->entries.back().view.Raw() == chooser.Raw())
            stack->Pop(ClsPointer<ClsView>());
    }
    // An empty choice just closes the chooser; nothing is created.
    if (chosen.IsEmpty())
        return true;
    ClsPointer<ClsArrangement> source = LoadComplete(chosen->id);
    ClsPointer<ClsArrangement> created(new ClsArrangement);
    // Set before the change record is filled in, which copies the user from here.
    created->idUser = ClsSession::GetCurrent()->idUser;
    ClsPointer<ClsChange> record(new ClsChange);
    record->change = kChangeInsert;
    record->idTable = kChangeTableArrangements;
    record->idUser = created->idUser;
    // A default arrangement that has gone is not copied: an empty one would belong to no song.
    // The new arrangement and its change are stored together or not at all.
    if (source.IsEmpty() || !ClsChange::Commit(record.Raw(), *created,
                                               [&]
                                               {
                                                   // The insertion has to come first, because the new
                                                   // arrangement's id is known only afterwards and the
                                                   // change record must name it. Returning false
                                                   // reports the failure to Commit, and the error
                                                   // branch below runs instead of the editor opening.
                                                   if (!created->InsertWithSectionsOf(*source))
                                                       return false;
                                                   record->idObject = created->id;
                                                   return true;
                                               }))
    {
        Log("Error: ClsArrangementListView::OnArrangementChosen %s %s\n",
            source.IsEmpty() ? "Not Found" : created->error.CStr(), record->error.CStr());
        ClsMessageView::Show("Error", "Failed to insert arrangement.");
        return true;
    }
    OpenEditor(created, record);
    return true;
}

bool ClsArrangementListView::OnChildPopped(ClsPointer<ClsView> child)
{
    // The chooser's result arrives through OnArrangementChosen, so its closing needs no work here.
    if (child.Raw() == chooser.Raw())
        return true;
    auto* editor = dynamic_cast<ClsArrangementView*>(child.Raw());
    if (editor == nullptr)
        return true;
    // A name typed just before "Back" is stored before the record is looked at.
    editor->CommitPendingEdits();
    const bool written = !editor->change.IsEmpty() && editor->change->id != 0;
    // With no user signed in (id 0) the list is rebuilt after every closed editor, whether or not
    // a change was recorded.
    if (written || ClsSession::GetCurrent()->idUser == 0)
    {
        Build();
        ClsDataManager::Instance()->RequestSync(false, false);
    }
    return true;
}

void ClsArrangementListView::Synchronise()
{
    ClsDataManager* manager = ClsDataManager::Instance();
    // The second argument is true here, for the operator's own request; after an editor closes it
    // is false, and the synchronisation may wait a little.
    manager->RequestSync(false, true);
    // Nothing was asked of the web service (offline, or a song plays): no reply will come to
    // take a spinner away.
    if (manager->GetQueue().IsEmpty())
        return;
    ShowSpinner();
}

void ClsArrangementListView::OnDataChanged()
{
    // Hidden before the build, which would otherwise find the spinner shown and put it back above
    // the new rows.
    HideSpinner();
    Build();
}
