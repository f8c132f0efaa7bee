/*
 * Shows one section of an arrangement as a table in which its name, lyrics and vocals can be
 * changed or reset. Changes are made on the entry in arrangementSection, and their writes pass
 * through Commit, where a caller's function can take charge of them. Lyrics are edited on a pushed
 * screen: OpenLyricEditor notes the row, and OnChildPopped turns the text back into the page of
 * that row's state. One of the two setup methods must come first, because the others use the entry
 * without checking that it is there.
 */
#include "screens/SectionView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Map.h"
#include "screens/LyricPageText.h"
#include "shell/ProgramConstants.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/FontHandle.h"
#include "ui/views/StackView.h"
#include "ui/views/ThemeColours.h"

namespace
{
using StateMap = ClsMap<int64_t, ClsPointer<ClsState>>;

ClsPointer<ClsTableHeaderFooterView> Header(const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(1, false));
    header->SetTitle(title);
    return header;
}

ClsPointer<ClsTableHeaderFooterView> Footer(const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(0, false));
    footer->SetTitle(title);
    return footer;
}

// The stack a screen is shown on (its parent while it is stacked), or null.
ClsStackView* StackOf(const ClsView& view)
{
    // The cast gives null both for a missing parent and for a parent of another kind.
    return dynamic_cast<ClsStackView*>(view.GetParent().Raw());
}
} // namespace

ClsLyricsRow::~ClsLyricsRow()
{
    state.Release();
}

ClsLyricEditView::ClsLyricEditView()
{
    // The edit is a member of this view, so the list of subviews gets a pointer that must not own
    // it.
    AddSubview(ClsPointer<ClsView>(&edit, false));
}

ClsLyricEditView::~ClsLyricEditView()
{
    edit.callback.Clear();
    // Members are destroyed before the base class, so the edit has to leave the subviews here;
    // otherwise the base would be left with a pointer to a dead view.
    RemoveSubview(ClsPointer<ClsView>(&edit, false));
    CompactSubviews();
}

bool ClsLyricEditView::OnResize(int32_t newWidth, int32_t newHeight)
{
    ClsTableView::OnResize(newWidth, newHeight);
    // The edit begins 40 below the top and is shortened by as much: a height of 480 leaves it 440.
    edit.SetPosition(0, 40, 0, 2, 1.2);
    edit.SetSize(newWidth, newHeight - 40, 0, 1.2);
    return true;
}

ClsSectionView::ClsSectionView() = default;

ClsSectionView::~ClsSectionView()
{
    Clear();
    EndUpdate();
    arrangementSection.Release();
}

// Makes an entry in memory for a section of the song. It is not added to the arrangement's list
// here, and its id, name and vocals setting stay as constructed.
bool ClsSectionView::SetupForSection(const ClsPointer<ClsArrangement>& arrangement,
                                     const ClsPointer<ClsSection>& songSection)
{
    ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection());
    entry->owner = arrangement.Raw();
    entry->idArrangement = arrangement->id;
    entry->idSection = songSection->id;
    entry->section = songSection;
    arrangementSection = entry;
    SetTitle(songSection->name);
    Build();
    return Init();
}

bool ClsSectionView::SetupForEntry(const ClsPointer<ClsArrangementSection>& entry)
{
    arrangementSection = entry;
    SetTitle(entry->name.IsEmpty() ? entry->section->name : entry->name);
    Build();
    return Init();
}

void ClsSectionView::Build()
{
    ClsArrangementSection& entry = *arrangementSection;
    Clear();

    // 0: the name, the song's name for the section as the placeholder.
    SetSectionHeader(Header(""));
    ClsPointer<ClsTableEditRowView> name(new ClsTableEditRowView());
    name->label.SetText("Name");
    name->SetPlaceholder(entry.section->name);
    name->edit.SetText(entry.name);
    name->edit.changeDelay = kNameDelayMs;
    AddRow(true, name);

    // 1: one row per state the section plays that lasts long enough to sing in, or has words.
    AddSection();
    SetSectionHeader(Header("Lyrics"));
    StateMap states(101);
    entry.section->GetStates(states);
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        const ClsPointer<ClsState>& state = node->value;
        ClsString written = WriteLyricPageText(*state, entry);
        // Both conditions must hold to skip a state: one of 2.5 with words gets a row, one of 2.5
        // without words gets none, and one of 3.5 gets a row either way. Row numbers can therefore
        // differ from positions among the states, which is why each row carries its own state.
        if (state->duration <= 3.0 && written.IsEmpty())
            continue;
        ClsPointer<ClsLyricsRow> row(new ClsLyricsRow());
        row->state = state;
        row->textLabel.SetText(DisplayLyricPageText(written, entry));
        row->accessory = 1;
        row->SetSelectable(true);
        AddRow(true, row);
    }

    // 2: the recorded vocals.
    AddSection();
    SetSectionHeader(Header("Vocals"));
    ClsPointer<ClsTableToggleRowView> vocals(new ClsTableToggleRowView());
    vocals->SetText("Play vocals for this section");
    vocals->SetToggleWidth(100);
    vocals->SetOption(0, "Off", ColourAccent);
    vocals->SetOption(1, "On", ColourAccent);
    // The option numbers must agree with OnRowChanged, which reads 1 as vocals on.
    vocals->toggle.SetSelection(entry.playVocals ? 1 : 0);
    AddRow(true, vocals);
    SetSectionFooter(Footer("If you change the lyrics you may need to prevent the original vocals from playing."));

    // 3: back to the song's original.
    AddSection();
    SetSectionHeader(Header(""));
    ClsPointer<ClsTableButtonRowView> reset(new ClsTableButtonRowView());
    reset->label.SetText("Reset back to original");
    reset->textColour = ColourAccent;
    AddRow(true, reset);

    EndUpdate();
}

bool ClsSectionView::OnRowSelected(int32_t section, int32_t row)
{
    // The name and vocals blocks report through OnRowChanged, so selecting one of their rows does
    // nothing here.
    if (section == kLyricsBlock)
        OpenLyricEditor(row);
    else if (section == kResetBlock)
        Reset();
    return true;
}

void ClsSectionView::OpenLyricEditor(int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!GetRow(kLyricsBlock, static_cast<uint32_t>(row), found))
        return;
    ClsStackView* stack = StackOf(*this);
    if (stack == nullptr)
    {
        Log("Error: ClsSectionView::OpenLyricEditor the screen is on no stack\n");
        return;
    }
    ClsPointer<ClsLyricEditView> editor(new ClsLyricEditView());
    editor->SetTitle(titleLabel.text);
    editor->Init();
    editor->edit.font.Open(InFontFolder(FontRegular), 16);
    editor->edit.multiLine = true;
    editor->edit.SetNeedsRedraw(true);
    // The editor starts from the displayed text, the same text OnChildPopped later compares with
    // to tell whether anything was typed.
    editor->edit.SetText(static_cast<ClsLyricsRow*>(found.Raw())->textLabel.text);
    stack->Push(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>(GetSelf(), this));
    // OnChildPopped looks the row up again by this index, so the lyrics block must not be rebuilt
    // with other rows while the editor is open.
    editingRow = row;
}

void ClsSectionView::Reset()
{
    ClsArrangementSection& entry = *arrangementSection;
    entry.name = "";
    StateMap states(101);
    entry.section->GetStates(states);
    Commit(
        [&]
        {
            for (auto* node = states.First(); node != nullptr; node = states.Next(node))
            {
                const int64_t idState = node->value->id;
                // The next node is taken first, because the current one may be removed from the
                // list inside the loop.
                for (auto* page = entry.overriddenPages.Head(); page != nullptr;)
                {
                    auto* next = page->next;
                    // Pages of states outside the section are kept: with the states 4 and 7, a
                    // page for state 9 stays.
                    if (page->value->idState == idState)
                    {
                        page->value->Delete();
                        entry.overriddenPages.Remove(page);
                    }
                    page = next;
                }
            }
            entry.playVocals = true;
            entry.Update();
            return true;
        });
    // The page texts kept by the owner may still contain the deleted words, so they are dropped
    // before the rows are built again.
    if (entry.owner != nullptr)
        entry.owner->pageTexts.Clear();
    Build();
    modified = true;
}

bool ClsSectionView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), found))
        return true;
    ClsArrangementSection& entry = *arrangementSection;
    if (section == kNameBlock)
    {
        // The name is taken into the entry first, because StoreName writes and titles from the
        // entry, not from the row.
        entry.name = static_cast<ClsTableEditRowView*>(found.Raw())->edit.GetText();
        StoreName();
        modified = true;
    }
    else if (section == kVocalsBlock)
    {
        entry.playVocals = static_cast<ClsTableToggleRowView*>(found.Raw())->toggle.selected == 1;
        Commit([&] { return entry.Update(); });
        modified = true;
    }
    return true;
}

bool ClsSectionView::StoreName()
{
    ClsArrangementSection& entry = *arrangementSection;
    if (!Commit([&] { return entry.Update(); }))
    {
        ClsMessageView::Show("Error", "Failed to update Arrangement Section.");
        return false;
    }
    // The title follows only once the name has been stored.
    SetTitle(entry.name);
    return true;
}

// Returns the result of the commit function when one is set, otherwise that of the write itself.
// The writes capture local variables by reference, so a commit function must run them before it
// returns and must not keep them for later.
bool ClsSectionView::Commit(const std::function<bool()>& write)
{
    return commit ? commit(write) : write();
}

bool ClsSectionView::OnChildPopped(ClsPointer<ClsView> child)
{
    // For a child of another kind this is null, and only the rebuild at the end takes place.
    auto* editor = dynamic_cast<ClsLyricEditView*>(child.Raw());
    ClsPointer<ClsTableRowView> found;
    if (editor != nullptr && GetRow(kLyricsBlock, static_cast<uint32_t>(editingRow), found))
    {
        auto* row = static_cast<ClsLyricsRow*>(found.Raw());
        ClsString edited = editor->edit.GetText();
        // The editor gives bytes that are not UTF-8 back as U+FFFD: nothing typed is compared
        // with the text as the editor was able to show it, so that such a page is not rewritten.
        if (edited != AsEditedText(row->textLabel.text))
        {
            // Stays empty when the write fails without giving a reason, for instance when the
            // commit function never ran it; the general message is shown then. The text is passed
            // as an argument to "%s", so a percent sign in it is not taken as a format.
            ClsString failure;
            if (Commit([&] { return ReadLyricPageText(edited, *row->state, *arrangementSection, failure); }))
                modified = true;
            else
                ClsMessageView::Show("Error", "%s", failure.IsEmpty() ? "Failed to save the lyrics." : failure.CStr());
        }
    }
    // The rebuild comes after the last use of the row and happens even when nothing changed or the
    // save failed, so the table shows the entry as it now stands.
    Build();
    return true;
}
