// The program itself, with one step of a test's own once its ordinary start-up has opened the
// windows, named by the first argument:
//   sync-asking-download   a synchronisation that offers afterwards to download the songs of the
//                          playlists, as the list screens' "Synchronize with cloud" rows ask for it
//   section-editor         the section editor of the first default arrangement's first entry
//   section-order          the section order editor of the first default arrangement, saved on "Done"
//   background-chooser     the background chooser of the content store's root folder
// (the editors are opened on the operator window's stack as the arrangement editor will open them)
// Without an argument (or with another) it runs as the program does.
#include "core/Application.h"
#include "core/Log.h"
#include "model/Arrangement.h"
#include "online/DataManager.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/SectionListEditView.h"
#include "screens/SectionView.h"
#include "shell/CoreControl.h"
#include "shell/ProgramMain.h"

#include <cstring>

namespace
{
ClsPointer<ClsArrangement> FirstArrangement()
{
    ClsArrangementSet set;
    set.selectDefault = true;
    set.Select(ClsString());
    ClsPointer<ClsArrangement> first;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        if (first.IsEmpty() || node->value->id < first->id)
            first = node->value;
    }
    if (first.IsEmpty() || first->sections.IsEmpty())
        Log("Error: no arrangement to edit\n");
    return first.IsEmpty() || first->sections.IsEmpty() ? ClsPointer<ClsArrangement>() : first;
}

ClsPointer<ClsStackView> OperatorStack()
{
    return static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView().stack;
}

// Where a view is in the window: its own and its ancestors' final places.
void WindowPlace(const ClsPointer<ClsView>& view, int32_t& x, int32_t& y)
{
    x = y = 0;
    for (ClsPointer<ClsView> at = view; !at.IsEmpty(); at = at->GetParent())
    {
        x += static_cast<int32_t>(at->x.GetFinal());
        y += static_cast<int32_t>(at->y.GetFinal());
    }
}

// Its first lyrics row's place is logged: "section editor lyrics row x y w h".
void OpenSectionEditor()
{
    ClsPointer<ClsArrangement> first = FirstArrangement();
    if (first.IsEmpty())
        return;
    ClsPointer<ClsSectionView> editor(new ClsSectionView);
    editor->SetupForEntry(first->sections.Head()->value);
    OperatorStack()->Push(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>());
    ClsPointer<ClsTableRowView> row;
    if (!editor->GetRow(ClsSectionView::kLyricsBlock, 0, row))
        return;
    int32_t x = 0;
    int32_t y = 0;
    WindowPlace(ClsPointer<ClsView>(row), x, y);
    Log("section editor lyrics row %d %d %d %d\n", x, y, row->GetWidth(), row->GetHeight());
}

// Saves the section order editor when it is closed, as the arrangement editor will.
class SavingOpener : public ClsStackableView
{
public:
    bool OnChildPopped(ClsPointer<ClsView> child) override
    {
        auto* editor = dynamic_cast<ClsSectionListEditView*>(child.Raw());
        if (editor != nullptr)
            Log("section order saved %d\n", editor->SaveSections() ? 1 : 0);
        return true;
    }
};

// Its Included rows' places are logged: "section order row <index> x y w h".
void OpenSectionOrder()
{
    ClsPointer<ClsArrangement> first = FirstArrangement();
    if (first.IsEmpty())
        return;
    // The opener lives in the window's tree (unseen, without size), which goes in order at the end.
    ClsPointer<SavingOpener> opener(new SavingOpener);
    static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView().AddSubview(ClsPointer<ClsView>(opener));
    ClsPointer<ClsSectionListEditView> editor(new ClsSectionListEditView);
    editor->Setup(first);
    OperatorStack()->PushModal(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>(opener));
    for (size_t i = 0; i < editor->sections[0].rows.size(); ++i)
    {
        const ClsPointer<ClsTableRowView>& row = editor->sections[0].rows[i];
        int32_t x = 0;
        int32_t y = 0;
        WindowPlace(ClsPointer<ClsView>(row), x, y);
        Log("section order row %d %d %d %d %d\n", static_cast<int32_t>(i), x, y, row->GetWidth(), row->GetHeight());
    }
}

void OpenBackgroundChooser()
{
    ClsPointer<ClsStackView> stack = OperatorStack();
    ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
    chooser->SetSize(stack->GetWidth(), stack->GetHeight(), 0, 1.2);
    chooser->Show(ClsString());
    stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "sync-asking-download") == 0)
        return RunProgram([] { ClsDataManager::Instance()->RequestSync(false, true); });
    if (argc > 1 && std::strcmp(argv[1], "section-editor") == 0)
        return RunProgram(OpenSectionEditor);
    if (argc > 1 && std::strcmp(argv[1], "section-order") == 0)
        return RunProgram(OpenSectionOrder);
    if (argc > 1 && std::strcmp(argv[1], "background-chooser") == 0)
        return RunProgram(OpenBackgroundChooser);
    return RunProgram();
}
