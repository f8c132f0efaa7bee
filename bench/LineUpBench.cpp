// The line-up's two costly operations on a long line-up while the arrangement player plays,
// beside the toolkit's plain table doing the same amount of work, interleaved in one run:
//
// 1. Rebuild: 1,250 songs of four sections each (5,000 rows, arrangements taking turns) built
//    into the line-up again, statuses included; beside a ClsTableView cleared and given the same
//    1,250 sections with a header each (title, subtitle, glyph button) and its 5,000 text rows
//    again, coloured. Target: at most 1.5x the plain table.
// 2. UpdateStatuses: every row's selectability, colours, status and bar from the positions and
//    the playing player; beside the plain table's 5,000 rows recoloured in one batch (background,
//    text colour, selectability). Targets: within one frame at 60 Hz (16.7 ms), and at most 1.5x
//    the recolouring.
//
// Each side's runs are timed on the application loop itself, by the clock (the figures the
// targets are for) and in the loop thread's processor time (printed beside them). The clock is
// what the operator waits for: it also counts the line-up's waits for the audio render under way
// when its playing row's bar reads the song position, which the processor time leaves out. A run
// of a few milliseconds that the machine interrupts takes as much longer by the clock as the
// interruption lasted: the sides take turns first within a round, so that such pauses fall on
// both alike, and each comparison's rounds run apart (the recolouring leaves fades under way
// that a rebuild of the table would pay for).
//
//   bench_LineUpBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/BenchLoop.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"

#include "core/Application.h"
#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "shell/PlayingListView.h"
#include "support/LineUpFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/TempFolder.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kItems = 1250; // of four rows each
constexpr int32_t kRows = kItems * 4;

// The toolkit's table built as the line-up is: a section per song with its header (title,
// subtitle and the glyph button), four rows each with a name and a first line, selectable or not
// and coloured (the line-up's statuses). The line-up
// takes its rows of the build before again, and so does this table: only the headers are new in
// each build, on both sides.
class PlainTable : public ClsTableView
{
public:
    void Build()
    {
        Clear();
        if (rows_.empty())
        {
            for (int32_t i = 0; i < kRows; ++i)
            {
                ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
                row->textLabel.SetText(i % 4 == 0 ? "Intro" : (i % 4 == 1 ? "Verse" : (i % 4 == 2 ? "Chorus" : "End")));
                row->SetDetailText("Verse line one");
                rows_.push_back(row);
            }
        }
        ClsPointer<PlainTable> self(GetSelf(), this);
        const ClsAnimatedColour light(192, 192, 192);
        const ClsAnimatedColour dark(96, 96, 96);
        for (int32_t item = 0; item < kItems; ++item)
        {
            AddSection();
            ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(true, "material_icons.ttf"));
            header->SetTitle("Evening Song");
            header->SetSubtitle(item % 2 == 0 ? "Plain" : "Raised");
            header->SetIconButton(&PlainTable::OnButton, self);
            SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
            for (int32_t k = 0; k < 4; ++k)
            {
                ClsPointer<ClsTableTextRowView>& row = rows_[static_cast<size_t>(item * 4 + k)];
                row->separator = false;
                // Coloured as the line-up colours its rows' statuses in its build.
                const bool on = k != 0;
                row->SetSelectable(on);
                row->SetTextColour(on ? light : dark);
                row->backgroundColour = ClsAnimatedColour(ColourAccent.hue, 0.1f, on ? 0.15f : 0.4f);
                row->SetNeedsRedraw(true);
                AddRow(true, ClsPointer<ClsTableRowView>(row));
            }
        }
        EndUpdate();
    }
    bool OnButton(ClsPointer<ClsView>) { return true; }
    void Recolour(int32_t round)
    {
        BeginUpdate();
        const ClsAnimatedColour light(192, 192, 192);
        const ClsAnimatedColour dark(96, 96, 96);
        for (ClsTableSection& section : sections)
            for (ClsPointer<ClsTableRowView>& held : section.rows)
            {
                auto* row = static_cast<ClsTableTextRowView*>(held.Raw());
                const bool on = (row->row + round) % 2 == 0;
                row->SetSelectable(on);
                row->SetTextColour(on ? light : dark);
                row->SetBackgroundColour(ClsAnimatedColour(ColourAccent.hue, 0.1f, on ? 0.4f : 0.15f));
                row->SetNeedsRedraw(true);
            }
        EndUpdate();
    }

private:
    std::vector<ClsPointer<ClsTableTextRowView>> rows_;
};

// One side of a comparison: its work, the runs that make one round's timing, and per round the
// time of one run by the clock and in the loop thread's processor time (milliseconds).
struct Contender
{
    const char* name;
    std::function<void()> run;
    int32_t runsPerRound;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;

    double Wall() const { return MedianOf(wallMs); }
    double Cpu() const { return MedianOf(cpuMs); }
    void Print() const
    {
        if (wallMs.empty())
            return;
        const auto [low, high] = std::minmax_element(wallMs.begin(), wallMs.end());
        std::printf("  %-24s clock %8.3f ms (%.3f to %.3f), processor %8.3f ms, %zu rounds of %d\n", name,
                    Wall(), *low, *high, Cpu(), wallMs.size(), runsPerRound);
    }
};

double ThreadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One round of the contender: its runs back to back on the loop, timed there.
void TimeOnLoop(Contender& c)
{
    OnLoop(
        [&]
        {
            const double cpuStart = ThreadProcessorMs();
            const BenchClock::time_point start = BenchClock::now();
            for (int32_t i = 0; i < c.runsPerRound; ++i)
                c.run();
            const double wall = MsSince(start);
            const double cpu = ThreadProcessorMs() - cpuStart;
            c.wallMs.push_back(wall / c.runsPerRound);
            c.cpuMs.push_back(cpu / c.runsPerRound);
        });
}
} // namespace

int main(int argc, char** argv)
{
    const int32_t rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : BenchRounds(15);
    TempFolder folder;
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ContentFolder = ClsString((folder / "content/").c_str());
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!ClsDatabase::Instance()->Open(ClsString((folder / "client.db").c_str()), 30000))
        return 1;
    ClsString error;
    if (!UpgradeDatabase(error))
    {
        std::fprintf(stderr, "upgrade: %s\n", error.CStr());
        return 1;
    }
    ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    if (!LineUpSong::Store(folder / "content/", failure))
    {
        std::fprintf(stderr, "library: %s\n", failure.c_str());
        return 1;
    }

    ClsApplication app;
    app.GetLoop().Start();
    ClsPointer<ClsPlayingListView> list;
    ClsPointer<PlainTable> table;
    ClsArrangementPlayer* player = nullptr;
    bool ok = true;
    OnLoop(
        [&]
        {
            list = ClsPointer<ClsPlayingListView>(new ClsPlayingListView);
            list->SetSelf(ClsPointer<ClsView>(list));
            list->Init();
            list->SetSize(400, 800, 0, 1.2);
            table = ClsPointer<PlainTable>(new PlainTable);
            table->SetSelf(ClsPointer<ClsView>(table));
            table->Init();
            table->SetSize(400, 800, 0, 1.2);
            table->Build();
            ClsList<ClsPointer<ClsPlaylistItem>> items;
            for (int32_t i = 0; i < kItems; ++i)
                items.Append(LineUpSong::SongItem(i % 2 == 0 ? EveningSong::kPlain : EveningSong::kRaised, i));
            list->AddPlaylistItems(items);
            player = ClsArrangementPlayer::GetInstance();
            ok = player->Play();
        });
    // Playing the first song's Intro, the next section lined up: the statuses of a playing line-up.
    bool inIntro = false;
    for (int32_t i = 0; i < 200 && !inIntro; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OnLoop([&] { inIntro = !player->GetCurrentState().IsEmpty() &&
                               player->GetCurrentState()->id == EveningSong::kIntroState; });
    }
    if (!ok || !inIntro)
    {
        std::fprintf(stderr, "the player did not start playing\n");
        return 1;
    }
    OnLoop(
        [&]
        {
            list->playing = ClsLineUpPosition(0, 0, 0);
            list->linedUp = ClsLineUpPosition(0, 1, 0);
            ClsPlayingListRowView* next = list->RowAt(0, 1);
            player->LineUp(next->arrangement, next->arrangementSection, next->section);
            list->UpdateStatuses();
        });
    std::printf("%d rows in the line-up (%d items), the player playing its first song\n", kRows, kItems);

    // The sides take turns first within a round (ours, peer; then peer, ours), so that neither
    // always runs on what the other left behind.
    int32_t round = 0;
    Contender rebuild{"line-up Rebuild", [&] { list->Rebuild(); }, 3, {}, {}};
    Contender tableRebuild{"table rebuild", [&] { table->Build(); }, 3, {}, {}};
    Contender statuses{"line-up UpdateStatuses", [&] { list->UpdateStatuses(); }, 5, {}, {}};
    Contender recolour{"table recolour", [&] { table->Recolour(++round); }, 5, {}, {}};
    std::vector<Contender*> contenders{&rebuild, &tableRebuild, &statuses, &recolour};
    // Each comparison's rounds run apart: the recolouring leaves fades under way in the table's
    // rows, which a rebuild of the table after it would pay to drop.
    for (auto [ours, peer] : {std::pair{&rebuild, &tableRebuild}, std::pair{&statuses, &recolour}})
    {
        // A first run of each, untimed: caches, the pools' blocks, the heap's pages.
        OnLoop(ours->run);
        OnLoop(peer->run);
        for (int32_t r = 0; r < rounds; ++r)
        {
            const bool oursFirst = r % 2 == 0;
            TimeOnLoop(oursFirst ? *ours : *peer);
            TimeOnLoop(oursFirst ? *peer : *ours);
        }
    }
    for (const Contender* c : contenders)
        c->Print();
    std::printf(
        "Rebuild %.2f ms, plain table %.2f ms by the clock: ratio %.2f (target at most 1.5); processor "
        "time %.2f ms and %.2f ms, ratio %.2f\n",
        rebuild.Wall(), tableRebuild.Wall(), rebuild.Wall() / tableRebuild.Wall(), rebuild.Cpu(),
        tableRebuild.Cpu(), rebuild.Cpu() / tableRebuild.Cpu());
    std::printf("UpdateStatuses %.2f ms by the clock (target at most 16.7), recolouring %.2f ms: ratio %.2f "
                "(target at most 1.5); processor time %.2f ms and %.2f ms, ratio %.2f\n",
                statuses.Wall(), recolour.Wall(), statuses.Wall() / recolour.Wall(), statuses.Cpu(),
                recolour.Cpu(), statuses.Cpu() / recolour.Cpu());
    ReportComparison("LineUp Rebuild 5,000 rows", rebuild.Wall(), "ClsTableView rebuild", tableRebuild.Wall(),
                     1.5);
    ReportComparison("LineUp UpdateStatuses 5,000 rows vs recolouring", statuses.Wall(),
                     "ClsTableView recolour", recolour.Wall(), 1.5);
    ReportMilliseconds("LineUp UpdateStatuses 5,000 rows", statuses.Wall(), 16.7);

    OnLoop(
        [&]
        {
            player->Stop(true);
            list = ClsPointer<ClsPlayingListView>();
            table = ClsPointer<PlainTable>();
            ClsArrangementPlayer::FreeInstance();
            ClsMultiPlayer::FreeInstance();
        });
    app.GetLoop().Stop();
    ClsSettings::Free();
    ClsDatabase::Free();
    return BenchExitStatus();
}
