// The program itself, with one step of a test's own once its ordinary start-up has opened the
// windows, named by the first argument:
//   sync-asking-download   a synchronisation that offers afterwards to download the songs of the
//                          playlists, as the list screens' "Synchronize with cloud" rows ask for it
//   section-editor         the section editor of the first default arrangement's first entry, and
//                          the place of each lyric editor it opens once that is in place
//   section-order          the section order editor of the first default arrangement, saved on "Done"
//   background-chooser     the background chooser of the content store's root folder
//   settings-playing       the first default arrangement's second entry playing, and the places of
//                          the table screen on show logged for the test to click (see SettingsDriver)
//   line-up                the arrangement CANTILUNE_HOOK_ARRANGEMENT lined up on the playing screen
//                          as the songs tab lines one up; once it plays, the first stored playlist
//                          is played with the playlist screen's "Play Playlist" (appended)
//   screens                nothing opened: the screen driver only (see SettingsDriver)
//   edit-loop              arrangements and playlists edited without end through the library
//                          tabs' own screens, with synchronisations between (see EditLoop)
//   line-up-screens        line-up and the screen driver together
//   download-playlists     a synchronisation, and the songs of the playlists that are not on
//                          this device queued for download as the answer "Yes" after a
//                          synchronisation queues them, whenever none of them is queued (see
//                          PlaylistSongsDownloader)
// (the editors are opened on the operator window's stack as the arrangement editor will open them)
// Without an argument (or with another) it runs as the program does.
// With CANTILUNE_HOOK_KILL_AT set to texts separated by "|", the program kills itself (SIGKILL, as
// a power cut ends it) from its step on as a database statement begins whose text, its values
// filled in, holds the last of them, once statements holding each one before have begun in
// that order: "changeLastSychronization|COMMIT" is the commit after the mark's write.
#include "core/Application.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "platform/Files.h"
#include "player/ArrangementPlayer.h"
#include "screens/DataView.h"
#include "model/Arrangement.h"
#include "model/Playlist.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "online/Session.h"
#include "screens/ArrangementListView.h"
#include "screens/ArrangementView.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/PlaylistListView.h"
#include "screens/PlaylistView.h"
#include "screens/SectionListEditView.h"
#include "screens/SectionView.h"
#include "shell/CoreControl.h"
#include "shell/PlaylistDownloads.h"
#include "shell/PlayingView.h"
#include "shell/ProgramMain.h"
#include "ui/tables/TableEditView.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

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

// The lyric editor's text field, logged once it and everything holding it have slid into place
// on top of the operator window's stack: "lyric editor field x y w h". A click before then
// meets the section screen sliding away, which takes no press, and the keys after it have no
// field to go to.
class LyricEditorWatch : public ClsView, public ClsMessageTarget
{
public:
    ~LyricEditorWatch() override
    {
        timer_.Stop();
        Detach();
    }
    void Start() { timer_.Start(&ClsApplication::GetInstance()->GetLoop(), this, 0, 20); }
    bool OnMessage(int32_t, int32_t) override
    {
        ClsPointer<ClsStackView> stack = OperatorStack();
        auto* editor = stack->entries.empty() ? nullptr : dynamic_cast<ClsLyricEditView*>(stack->entries.back().view.Raw());
        if (editor == nullptr || editor == logged_)
            return true;
        for (ClsPointer<ClsView> at(&editor->edit, false); !at.IsEmpty(); at = at->GetParent())
        {
            at->UpdateAnimations();
            if (at->x.IsRunning() || at->y.IsRunning())
                return true;
        }
        logged_ = editor;
        int32_t x = 0;
        int32_t y = 0;
        WindowPlace(ClsPointer<ClsView>(&editor->edit, false), x, y);
        Log("lyric editor field %d %d %d %d\n", x, y, editor->edit.GetWidth(), editor->edit.GetHeight());
        return true;
    }

private:
    ClsTimer timer_;
    // Compared only: the editor last logged, so that each one opened is logged once.
    const ClsLyricEditView* logged_ = nullptr;
};

// Its first lyrics row's place is logged: "section editor lyrics row x y w h".
void OpenSectionEditor()
{
    ClsPointer<ClsArrangement> first = FirstArrangement();
    if (first.IsEmpty())
        return;
    ClsPointer<ClsSectionView> editor(new ClsSectionView);
    editor->SetupForEntry(first->sections.Head()->value);
    OperatorStack()->Push(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>());
    ClsPointer<LyricEditorWatch> watch(new LyricEditorWatch);
    static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView().AddSubview(ClsPointer<ClsView>(watch));
    watch->Start();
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
// Lives in the operator window's tree (unseen, without size), so that its timer goes with the
// window at the end. Every 100 ms it
// - logs where the rows of the table screen on show are (the one on top of the operator window's
//   stack, else the one on top of the library browser's chosen tab; plain or edit tables, whose
//   rows can be dragged), each time another screen has come on top (once it and what holds it
//   have slid into place) or the screen was built again: "screen <title> row <section> <row> <x>
//   <y> <w> <h>", for each option of a toggle row "screen <title> option <section> <row> <option>
//   <x> <y> <w> <h>", for a slider row its track "screen <title> slider <section> <row> <x> <y>
//   <w> <h>", for a section header's button "screen <title> button <section> <x> <y> <w> <h>",
//   for the holding stack's Back or Done "screen <title> back <x> <y> <w> <h>", then, for a
//   library screen, its tabs "library tab <index> <x> <y> <w> <h>", then "screen <title> done";
//   a grid screen (the background chooser) is logged once by its place, "screen <title> grid <x>
//   <y> <w> <h>";
// - logs "screen <title> gone" once a table screen it logged on the operator window's stack has
//   left it and slid away (out of the window's tree): until then a click meant for what it covered
//   meets the screen on its way out;
// - logs, each time the line-up was built again, its item headers' edit buttons ("line-up edit
//   <section> <x> <y> <w> <h>");
// - stops the player once the file "stop-playing" is in the content folder ("playing stopped").
class SettingsDriver : public ClsView, public ClsMessageTarget
{
public:
    ~SettingsDriver() override
    {
        timer_.Stop();
        Detach();
    }
    void Start() { timer_.Start(&ClsApplication::GetInstance()->GetLoop(), this, 0, 100); }
    bool OnMessage(int32_t, int32_t) override
    {
        LogLineUp();
        LogGoneScreens();
        LogTopScreen();
        if (!stopped_ && FileExists(ClsString(ContentFolder, "stop-playing")))
        {
            stopped_ = true;
            ClsArrangementPlayer::GetInstance()->Stop(true);
            Log("playing stopped\n");
        }
        return true;
    }

private:
    // The library browser's chosen tab's stack, when the operator window shows its panes.
    static ClsDataView* Library(int32_t& chosen)
    {
        ClsInternalView& window = static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView();
        auto* library = dynamic_cast<ClsDataView*>(window.library.Raw());
        if (library == nullptr || library->tabs.IsEmpty())
            return nullptr;
        for (size_t i = 0; i < library->tabs->tabs.size(); ++i)
        {
            if (library->tabs->tabs[i].button->selected)
            {
                chosen = static_cast<int32_t>(i);
                return library;
            }
        }
        return nullptr;
    }

    void LogLineUp()
    {
        ClsPlayingView* playing = ClsPlayingView::Get();
        if (playing == nullptr || playing->list.IsEmpty())
            return;
        std::vector<const void*> headers;
        for (const ClsTableSection& section : playing->list->sections)
            headers.push_back(section.header.Raw());
        if (headers == lastHeaders_)
            return;
        lastHeaders_ = headers;
        for (size_t s = 0; s < playing->list->sections.size(); ++s)
        {
            auto* header = dynamic_cast<ClsTableHeaderButtonView*>(playing->list->sections[s].header.Raw());
            if (header == nullptr || header->iconButton.GetParent().Raw() != header)
                continue;
            int32_t x = 0;
            int32_t y = 0;
            WindowPlace(ClsPointer<ClsView>(&header->iconButton, false), x, y);
            Log("line-up edit %d %d %d %d %d\n", static_cast<int>(s), x, y, header->iconButton.GetWidth(),
                header->iconButton.GetHeight());
        }
    }

    void LogGrid(ClsTable2DView& grid)
    {
        for (ClsPointer<ClsView> at(&grid, false); !at.IsEmpty(); at = at->GetParent())
        {
            at->UpdateAnimations();
            if (at->x.IsRunning() || at->y.IsRunning())
                return;
        }
        if (&grid == lastTable_)
            return;
        lastTable_ = &grid;
        lastRows_.clear();
        int32_t x = 0;
        int32_t y = 0;
        WindowPlace(grid.GetSelf(), x, y);
        Log("screen %s grid %d %d %d %d\n", grid.titleLabel.text.CStr(), x, y, grid.GetWidth(), grid.GetHeight());
    }

    // A table screen of either kind: its view, title and sections; edit tables keep every row in
    // the tree (only those on show are in a plain table's).
    struct Screen
    {
        ClsView* view = nullptr;
        const ClsString* title = nullptr;
        const std::vector<ClsTableSection>* sections = nullptr;
        bool everyRow = false;
    };
    static Screen ScreenOf(ClsStackableView* view)
    {
        Screen screen;
        if (auto* table = dynamic_cast<ClsTableView*>(view))
            screen = {table, &table->titleLabel.text, &table->sections, false};
        else if (auto* edit = dynamic_cast<ClsTableEditView*>(view))
            screen = {edit, &edit->titleLabel.text, &edit->sections, true};
        return screen;
    }

    void LogTopScreen()
    {
        ClsPointer<ClsStackView> stack = OperatorStack();
        if (stack->entries.empty())
            return;
        ClsStackView* holder = stack.Raw();
        ClsStackableView* top = stack->entries.back().view.Raw();
        Screen screen = ScreenOf(top);
        int32_t chosen = -1;
        ClsDataView* library =
            screen.view == nullptr && dynamic_cast<ClsTable2DView*>(top) == nullptr ? Library(chosen) : nullptr;
        if (library != nullptr && !library->stacks[chosen]->entries.empty())
        {
            holder = library->stacks[chosen].Raw();
            top = holder->entries.back().view.Raw();
            screen = ScreenOf(top);
        }
        if (auto* grid = dynamic_cast<ClsTable2DView*>(top))
        {
            LogGrid(*grid);
            return;
        }
        ClsView* table = screen.view;
        if (table == nullptr)
            return;
        // Only once it and everything holding it have slid into place, so that a click at a
        // logged place meets it.
        for (ClsPointer<ClsView> at(table, false); !at.IsEmpty(); at = at->GetParent())
        {
            at->UpdateAnimations();
            if (at->x.IsRunning() || at->y.IsRunning())
                return;
        }
        // A screen is logged again once it was built again (its rows are new).
        const std::vector<ClsTableSection>& sections = *screen.sections;
        std::vector<const void*> rows;
        for (const ClsTableSection& section : sections)
            for (const ClsPointer<ClsTableRowView>& row : section.rows)
                rows.push_back(row.Raw());
        // ... or once it has moved (the library's pane slid in).
        int32_t placeX = 0;
        int32_t placeY = 0;
        WindowPlace(ClsPointer<ClsView>(table, false), placeX, placeY);
        if (table == lastTable_ && rows == lastRows_ && placeX == lastX_ && placeY == lastY_)
            return;
        lastTable_ = table;
        lastRows_ = rows;
        lastX_ = placeX;
        lastY_ = placeY;
        const char* title = screen.title->CStr();
        for (size_t s = 0; s < sections.size(); ++s)
        {
            for (size_t r = 0; r < sections[s].rows.size(); ++r)
            {
                const ClsPointer<ClsTableRowView>& row = sections[s].rows[r];
                if ((!row->shownInTable && !screen.everyRow) || row->GetParent().IsEmpty())
                    continue;
                int32_t x = 0;
                int32_t y = 0;
                WindowPlace(ClsPointer<ClsView>(row), x, y);
                Log("screen %s row %d %d %d %d %d %d\n", title, static_cast<int>(s), static_cast<int>(r), x, y,
                    row->GetWidth(), row->GetHeight());
                if (auto* toggle = dynamic_cast<ClsTableToggleRowView*>(row.Raw()))
                {
                    int32_t tx = 0;
                    int32_t ty = 0;
                    WindowPlace(ClsPointer<ClsView>(&toggle->toggle, false), tx, ty);
                    std::vector<int32_t> lefts;
                    std::vector<int32_t> widths;
                    toggle->toggle.Spans(lefts, widths);
                    for (size_t o = 0; o < lefts.size(); ++o)
                        Log("screen %s option %d %d %d %d %d %d %d\n", title, static_cast<int>(s), static_cast<int>(r),
                            static_cast<int>(o), tx + lefts[o], ty, widths[o], toggle->toggle.GetHeight());
                }
                if (auto* slider = dynamic_cast<ClsTableSliderRowView*>(row.Raw()))
                {
                    int32_t sx = 0;
                    int32_t sy = 0;
                    WindowPlace(ClsPointer<ClsView>(&slider->slider, false), sx, sy);
                    Log("screen %s slider %d %d %d %d %d %d\n", title, static_cast<int>(s), static_cast<int>(r), sx,
                        sy, slider->slider.GetWidth(), slider->slider.GetHeight());
                }
            }
        }
        for (size_t s = 0; s < sections.size(); ++s)
        {
            auto* header = dynamic_cast<ClsTableHeaderButtonView*>(sections[s].header.Raw());
            if (header == nullptr || header->button.GetParent().Raw() != header || header->GetParent().IsEmpty())
                continue;
            int32_t x = 0;
            int32_t y = 0;
            WindowPlace(ClsPointer<ClsView>(&header->button, false), x, y);
            Log("screen %s button %d %d %d %d %d\n", title, static_cast<int>(s), x, y, header->button.GetWidth(),
                header->button.GetHeight());
        }
        if (holder->headerButton.GetParent().Raw() == table)
        {
            int32_t x = 0;
            int32_t y = 0;
            WindowPlace(ClsPointer<ClsView>(&holder->headerButton, false), x, y);
            Log("screen %s back %d %d %d %d\n", title, x, y, holder->headerButton.GetWidth(),
                holder->headerButton.GetHeight());
        }
        if (library != nullptr)
        {
            int32_t x = 0;
            int32_t y = 0;
            WindowPlace(ClsPointer<ClsView>(library->tabs), x, y);
            std::vector<int32_t> lefts;
            std::vector<int32_t> widths;
            library->tabs->Spans(lefts, widths);
            // The bar is the tab view's bottom 70 units.
            for (size_t t = 0; t < lefts.size(); ++t)
                Log("library tab %d %d %d %d %d\n", static_cast<int>(t), x + lefts[t], y + library->tabs->GetHeight() - 70,
                    widths[t], 70);
        }
        Log("screen %s done\n", title);
        if (holder == stack.Raw() &&
            std::none_of(shown_.begin(), shown_.end(), [&](const Shown& seen) { return seen.view == top; }))
            shown_.push_back({top, title});
    }

    // The screens logged on the operator window's stack that are on it or still sliding away
    // stay; the others have gone.
    void LogGoneScreens()
    {
        ClsPointer<ClsStackView> stack = OperatorStack();
        auto held = [](const std::vector<ClsStackEntry>& list, const void* view)
        {
            return std::any_of(list.begin(), list.end(),
                               [&](const ClsStackEntry& entry) { return entry.view.Raw() == view; });
        };
        for (auto it = shown_.begin(); it != shown_.end();)
        {
            if (held(stack->entries, it->view) || held(stack->leaving, it->view))
            {
                ++it;
                continue;
            }
            Log("screen %s gone\n", it->title.c_str());
            it = shown_.erase(it);
        }
    }

    // A screen logged on the operator window's stack, by its place in memory (compared only,
    // never followed: it may be gone) and its title.
    struct Shown
    {
        const void* view;
        std::string title;
    };

    ClsTimer timer_;
    std::vector<Shown> shown_;
    std::vector<const void*> lastHeaders_;
    const void* lastTable_ = nullptr;
    std::vector<const void*> lastRows_;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    bool stopped_ = false;
};

// The driver alone, for a test that opens the screens itself.
void DriveScreens()
{
    ClsInternalView& window = static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView();
    ClsPointer<SettingsDriver> driver(new SettingsDriver);
    window.AddSubview(ClsPointer<ClsView>(driver));
    driver->Start();
}

// The first default arrangement's second entry lined up and playing (a section that repeats
// until it is stopped), and the driver logging the screens the test opens.
void PlayForSettings()
{
    ClsInternalView& window = static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView();
    ClsPointer<SettingsDriver> driver(new SettingsDriver);
    window.AddSubview(ClsPointer<ClsView>(driver));
    driver->Start();
    ClsPointer<ClsArrangement> first = FirstArrangement();
    if (first.IsEmpty() || first->sections.Count() < 2)
        return;
    ClsPointer<ClsArrangementSection> entry = first->sections.Head()->next->value;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // The player alone: the playing screen's line-up (its controller) would end the section.
    player->SetController(nullptr);
    const bool playing = player->LineUp(first, entry, entry->section) && player->Play();
    Log("settings hook playing %d\n", playing ? 1 : 0);
}

// Waits on the application loop for the player to play, then plays the first stored playlist
// with the playlist screen's own "Play Playlist" (appended, since a song plays). It lives in the
// window's tree (unseen), which goes before the loop does.
class PlaylistAppender : public ClsView, public ClsMessageTarget
{
public:
    ~PlaylistAppender() override
    {
        timer.Stop();
        Detach();
    }
    void Start() { timer.Start(&ClsApplication::GetInstance()->GetLoop(), this, 0, 100); }
    bool OnMessage(int32_t, int32_t) override
    {
        ClsPlayingView* screen = ClsPlayingView::Get();
        if (done || screen == nullptr || !ClsArrangementPlayer::GetInstance()->IsPlaying())
            return true;
        done = true;
        timer.Stop();
        ClsPlaylistList playlists;
        playlists.Select(ClsString(), ClsString("id"));
        if (playlists.IsEmpty())
        {
            Log("Error: no playlist to play\n");
            return true;
        }
        if (!ClsPlaylistView::PlayPlaylist(*playlists.Head()->value, ClsPointer<ClsChange>()))
        {
            Log("Error: the playlist is not played\n");
            return true;
        }
        Log("hook: the playlist is appended\n");
        return true;
    }
    ClsTimer timer;
    bool done = false;
};

void LineUp()
{
    const char* id = std::getenv("CANTILUNE_HOOK_ARRANGEMENT");
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement);
    arrangement->id = id != nullptr ? std::strtoll(id, nullptr, 10) : 0;
    ClsPlayingView* screen = ClsPlayingView::Get();
    if (screen == nullptr || !screen->AddArrangement(arrangement))
    {
        Log("Error: the arrangement %lld is not lined up\n", static_cast<long long>(arrangement->id));
        return;
    }
    Log("hook: the arrangement %lld is lined up\n", static_cast<long long>(arrangement->id));
    ClsPointer<PlaylistAppender> appender(new PlaylistAppender);
    static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView().AddSubview(ClsPointer<ClsView>(appender));
    appender->Start();
}
// Every 20 ms one step of an operator's editing, drawn by a generator seeded from
// CANTILUNE_HOOK_SEED, through the handlers the library's arrangements and playlists tabs and
// their editors run for a click, a drag or a typed name: a new arrangement of the first default
// one, or one of the user's opened; its key, capo or tempo slid (now and then dragged through
// ten steps at once) or its name typed; the editor closed, or the arrangement deleted; a new
// playlist, or one of the user's opened; it renamed or given a pause; closed or deleted; and a
// synchronisation asked for now and then from either tab. "edit-loop step <n>" is logged after each step.
class EditLoop : public ClsView, public ClsMessageTarget
{
public:
    ~EditLoop() override
    {
        timer_.Stop();
        Detach();
    }
    void Start()
    {
        const char* seed = std::getenv("CANTILUNE_HOOK_SEED");
        random_.seed(seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 1u);
        timer_.Start(&ClsApplication::GetInstance()->GetLoop(), this, 0, 20);
    }
    bool OnMessage(int32_t, int32_t) override
    {
        ClsInternalView& window = static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView();
        auto* library = dynamic_cast<ClsDataView*>(window.library.Raw());
        if (library == nullptr || library->stacks[1].IsEmpty() || library->stacks[2].IsEmpty())
            return true;
        const uint32_t draw = Draw(100);
        // The tabs' "Synchronize with cloud" rows.
        if (draw < 4)
            library->arrangementsScreen->OnRowSelected(ClsArrangementListView::kActionSection,
                                                       ClsArrangementListView::kSyncRow);
        else if (draw < 8)
            library->playlistsScreen->OnRowSelected(ClsPlaylistListView::kCommands, 1);
        else if (draw < 54)
            EditArrangement(*library);
        else
            EditPlaylist(*library);
        Log("edit-loop step %d\n", ++steps_);
        return true;
    }

private:
    uint32_t Draw(uint32_t count) { return static_cast<uint32_t>(random_() % count); }

    template <class Screen> static Screen* OnTop(ClsStackView& stack)
    {
        return stack.entries.empty() ? nullptr : dynamic_cast<Screen*>(stack.entries.back().view.Raw());
    }

    // The user's own objects among a list screen's rows: their row numbers.
    template <class Set> static std::vector<int32_t> OwnRows(const std::vector<int64_t>& rows, Set& set)
    {
        std::vector<int32_t> own;
        for (size_t row = 0; row < rows.size(); ++row)
        {
            auto* found = set.Lookup(rows[row]);
            if (found != nullptr && (*found)->idUser == ClsSession::GetCurrent()->idUser && (*found)->idUser != 0)
                own.push_back(static_cast<int32_t>(row));
        }
        return own;
    }

    void EditArrangement(ClsDataView& library)
    {
        ClsStackView& stack = *library.stacks[1];
        ClsArrangementView* editor = OnTop<ClsArrangementView>(stack);
        if (editor == nullptr)
        {
            ClsArrangementListView& list = *library.arrangementsScreen;
            ClsArrangementSet own;
            own.selectUser = true;
            own.Select(ClsString());
            const std::vector<int32_t> rows = OwnRows(list.rowArrangements, own);
            if (rows.size() < 3 && Draw(2) == 0)
            {
                // The first default arrangement whose song is stored.
                ClsArrangementSet defaults;
                defaults.selectDefault = true;
                defaults.Select(ClsString());
                ClsPointer<ClsArrangementSimple> chosen;
                for (auto* node = defaults.First(); node != nullptr; node = defaults.Next(node))
                {
                    if (!node->value->song.IsEmpty() && (chosen.IsEmpty() || node->value->id < chosen->id))
                    {
                        chosen = ClsPointer<ClsArrangementSimple>(new ClsArrangementSimple);
                        chosen->id = node->value->id;
                    }
                }
                if (!chosen.IsEmpty())
                    list.OnArrangementChosen(chosen);
            }
            else if (!rows.empty())
            {
                list.OnRowSelected(ClsArrangementListView::kListSection, rows[Draw(static_cast<uint32_t>(rows.size()))]);
            }
            return;
        }
        const uint32_t draw = Draw(100);
        if (draw < 12)
        {
            editor->CommitPendingEdits();
            stack.Pop(ClsPointer<ClsView>());
            return;
        }
        if (draw < 15)
        {
            editor->OnDeleteConfirmed(ClsPointer<ClsView>());
            return;
        }
        const int32_t tags[] = {ClsArrangementView::kTransposeTag, ClsArrangementView::kCapoTag,
                                ClsArrangementView::kTempoTag, ClsArrangementView::kNameTag};
        const int32_t tag = tags[Draw(4)];
        for (size_t s = 0; s < editor->sections.size(); ++s)
        {
            for (size_t r = 0; r < editor->sections[s].rows.size(); ++r)
            {
                ClsTableRowView* row = editor->sections[s].rows[r].Raw();
                if (row->tag != tag)
                    continue;
                if (auto* edit = dynamic_cast<ClsTableEditRowView*>(row))
                {
                    ClsString name;
                    name.Format("Arrangement %u", static_cast<unsigned>(Draw(1000)));
                    edit->edit.SetText(name);
                    editor->OnRowChanged(static_cast<int32_t>(s), static_cast<int32_t>(r));
                }
                else if (auto* slider = dynamic_cast<ClsTableSliderRowView*>(row))
                {
                    // A drag passes through many values before the last.
                    const uint32_t moves = Draw(4) == 0 ? 10 : 1;
                    for (uint32_t move = 0; move < moves; ++move)
                    {
                        const double span = slider->slider.maximum - slider->slider.minimum;
                        slider->slider.value = slider->slider.minimum + span * Draw(1001) / 1000.0;
                        editor->OnRowChanged(static_cast<int32_t>(s), static_cast<int32_t>(r));
                    }
                }
                return;
            }
        }
    }

    void EditPlaylist(ClsDataView& library)
    {
        ClsStackView& stack = *library.stacks[2];
        ClsPlaylistView* editor = OnTop<ClsPlaylistView>(stack);
        if (editor == nullptr)
        {
            ClsPlaylistListView& list = *library.playlistsScreen;
            ClsPlaylistSet own;
            own.Select(ClsString());
            const std::vector<int32_t> rows = OwnRows(list.rowPlaylists, own);
            if (rows.size() < 3 && Draw(2) == 0)
                list.OnRowSelected(ClsPlaylistListView::kCommands, 0);
            else if (!rows.empty())
                list.OnRowSelected(ClsPlaylistListView::kPlaylists, rows[Draw(static_cast<uint32_t>(rows.size()))]);
            return;
        }
        const uint32_t draw = Draw(100);
        if (draw < 12)
        {
            stack.Pop(ClsPointer<ClsView>());
        }
        else if (draw < 15)
        {
            editor->OnDeleteConfirmed(ClsPointer<ClsView>());
        }
        else if (draw < 60)
        {
            ClsPointer<ClsTableRowView> row;
            auto* edit = editor->GetRow(ClsPlaylistView::kName, 0, row) ? dynamic_cast<ClsTableEditRowView*>(row.Raw())
                                                                        : nullptr;
            if (edit == nullptr)
                return;
            ClsString name;
            name.Format("Playlist %u", static_cast<unsigned>(Draw(1000)));
            edit->edit.SetText(name);
            editor->OnRowChanged(ClsPlaylistView::kName, 0);
        }
        else if (editor->playlist->items.Count() < 6)
        {
            editor->OnRowSelected(ClsPlaylistView::kAdd, 3);
        }
    }

    ClsTimer timer_;
    std::mt19937 random_;
    int32_t steps_ = 0;
};

void EditWithoutEnd()
{
    ClsInternalView& window = static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView();
    ClsPointer<EditLoop> loop(new EditLoop);
    window.AddSubview(ClsPointer<ClsView>(loop));
    loop->Start();
}

// Every 200 ms, when songs of the playlists are missing from this device and none of them is
// queued or on its way (the library has arrived, a run failed or was cut short by a kill), they
// are queued with the program's own QueuePlaylistSongs, and "download-playlists queued <n>" is
// logged with the number missing.
class PlaylistSongsDownloader : public ClsView, public ClsMessageTarget
{
public:
    ~PlaylistSongsDownloader() override
    {
        timer_.Stop();
        Detach();
    }
    void Start() { timer_.Start(&ClsApplication::GetInstance()->GetLoop(), this, 0, 200); }
    bool OnMessage(int32_t, int32_t) override
    {
        std::vector<ClsString> missing;
        ClsRecordset rs;
        if (rs.Prepare("SELECT DISTINCT s.directory FROM Songs s JOIN Arrangements a ON a.idSong = s.id JOIN "
                       "PlaylistItems i ON i.idArrangement = a.id WHERE s.downloaded = 0"))
        {
            while (rs.Next())
                missing.push_back(rs.GetText(0));
        }
        rs.Finalize();
        ClsDownloadManager* downloads = ClsDownloadManager::Instance();
        for (const ClsString& directory : missing)
        {
            if (downloads->IsQueued(directory))
                return true;
        }
        if (missing.empty())
            return true;
        QueuePlaylistSongs();
        Log("download-playlists queued %d\n", static_cast<int>(missing.size()));
        return true;
    }

private:
    ClsTimer timer_;
};

void DownloadPlaylistSongs()
{
    ClsDataManager::Instance()->RequestSync(false, false);
    ClsPointer<PlaylistSongsDownloader> downloader(new PlaylistSongsDownloader);
    static_cast<ClsCoreControl*>(ClsApplication::GetInstance())->GetInternalView().AddSubview(ClsPointer<ClsView>(downloader));
    downloader->Start();
}
// The texts of CANTILUNE_HOOK_KILL_AT, and how many of them statements have held so far.
std::vector<std::string> killTexts;
std::atomic<size_t> killTextsSeen{0};

int KillAtStatement(unsigned, void*, void* statement, void*)
{
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    const size_t seen = killTextsSeen.load();
    if (text != nullptr && seen < killTexts.size() && std::strstr(text, killTexts[seen].c_str()) != nullptr)
    {
        if (seen + 1 == killTexts.size())
        {
            Log("hook: killed as \"%s\" begins\n", text);
            raise(SIGKILL);
        }
        killTextsSeen = seen + 1;
    }
    sqlite3_free(text);
    return 0;
}

// The step, with the kill armed first when CANTILUNE_HOOK_KILL_AT asks for it.
std::function<void()> Armed(std::function<void()> step)
{
    const char* texts = std::getenv("CANTILUNE_HOOK_KILL_AT");
    if (texts == nullptr || *texts == 0)
        return step;
    for (const char* part = texts;;)
    {
        const char* bar = std::strchr(part, '|');
        killTexts.emplace_back(part, bar == nullptr ? std::strlen(part) : static_cast<size_t>(bar - part));
        if (bar == nullptr)
            break;
        part = bar + 1;
    }
    return [step]
    {
        sqlite3_trace_v2(ClsDatabase::Instance()->GetConnection(), SQLITE_TRACE_STMT, KillAtStatement, nullptr);
        if (step)
            step();
    };
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "edit-loop") == 0)
        return RunProgram(EditWithoutEnd);
    if (argc > 1 && std::strcmp(argv[1], "sync-asking-download") == 0)
        return RunProgram(Armed([] { ClsDataManager::Instance()->RequestSync(false, true); }));
    if (argc > 1 && std::strcmp(argv[1], "section-editor") == 0)
        return RunProgram(OpenSectionEditor);
    if (argc > 1 && std::strcmp(argv[1], "section-order") == 0)
        return RunProgram(OpenSectionOrder);
    if (argc > 1 && std::strcmp(argv[1], "background-chooser") == 0)
        return RunProgram(OpenBackgroundChooser);
    if (argc > 1 && std::strcmp(argv[1], "settings-playing") == 0)
        return RunProgram(PlayForSettings);
    if (argc > 1 && std::strcmp(argv[1], "screens") == 0)
        return RunProgram(DriveScreens);
    if (argc > 1 && std::strcmp(argv[1], "line-up") == 0)
        return RunProgram(LineUp);
    if (argc > 1 && std::strcmp(argv[1], "download-playlists") == 0)
        return RunProgram(DownloadPlaylistSongs);
    if (argc > 1 && std::strcmp(argv[1], "line-up-screens") == 0)
        return RunProgram(
            []
            {
                LineUp();
                DriveScreens();
            });
    return RunProgram();
}
