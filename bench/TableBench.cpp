// A long table's frames against a short one's: tables of 5,000 and 50,000 text rows beside the
// same table holding 48 rows (three screenfuls), in a 1280 x 800 window drawn in memory and
// presented into a headless screen (a copy of the drawn area). Timed: a wheel notch (routing,
// the new draw tree and the render passes of its 400 ms scroll, one every 16 ms of a clock the
// benchmark moves), a pointer move (routing, tree, pass) and a rebuild (the build protocol, tree,
// pass). Rounds alternate between the tables. Targets: every frame under 4 ms on one core; the
// 50,000-row frame at most 1.2x the 48-row one's; a 50,000-row rebuild at most 12x a 5,000-row
// one.
//
//   bench_TableBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"

#include "core/Globals.h"
#include "platform/TickCount.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kFrameMs = 16;
constexpr int32_t kScrollFrames = 400 / kFrameMs + 1;

std::atomic<uint64_t> now{1000000};
uint64_t BenchNow()
{
    return now.load();
}

class Rows : public ClsTableView
{
public:
    explicit Rows(int32_t rowCount) : count(rowCount) {}
    void Build()
    {
        Clear();
        for (int32_t i = 0; i < count; ++i)
        {
            ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
            row->textLabel.SetText(("Song number " + std::to_string(i)).c_str());
            row->SetSelectable(true);
            AddRow(true, row);
        }
        EndUpdate();
    }
    int32_t count;
};

// A window with one table and what its frames cost.
struct Window
{
    explicit Window(int32_t rows)
    {
        table = ClsPointer<Rows>(new Rows(rows));
        table->SetTitle("Songs");
        table->Init();
        table->SetSize(kWidth, kHeight, 0, 1.2);
        table->Build();
        frame.Create(kWidth, kHeight, 1);
        screen.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        // Somewhere in the middle of the list, settled.
        table->scrollView.ScrollTo(table->scrollView.MaxOffset() / 2);
        now += 1000;
        NewTree();
        Pass();
    }
    void NewTree()
    {
        tree.reset(new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                   ClsAnimatedValue(kWidth), ClsAnimatedValue(kHeight)));
        table->BuildDraw(*tree);
        dirty = ClsRect(0, 0, kWidth, kHeight);
    }
    // One render pass: draw the dirty area, present it, take the changed area as the next.
    void Pass()
    {
        ClsRect changed;
        int32_t delay = 0;
        tree->Draw(frame, 255, dirty, changed, &delay);
        for (int32_t y = dirty.top; y < dirty.bottom; ++y)
            std::memcpy(&screen[(static_cast<size_t>(y) * kWidth + dirty.left) * 4],
                        frame.pixels + y * frame.stride + dirty.left * 4, static_cast<size_t>(dirty.right - dirty.left) * 4);
        dirty = changed;
    }
    // A wheel notch and the frames of its scroll: the frame count comes back.
    int32_t Notch()
    {
        down = !down;
        table->MouseWheel(400, 400, down ? -120 : 120);
        NewTree();
        Pass();
        for (int32_t i = 0; i < kScrollFrames; ++i)
        {
            now += kFrameMs;
            Pass();
        }
        now += 1000;
        return kScrollFrames + 1;
    }
    void Move()
    {
        moved = !moved;
        table->MouseMove(300, moved ? 300 : 420);
        NewTree();
        Pass();
    }
    void Rebuild()
    {
        table->Build();
        NewTree();
        Pass();
    }
    ClsPointer<Rows> table;
    std::unique_ptr<ClsViewDraw> tree;
    ClsSurface frame;
    ClsRect dirty;
    std::vector<uint8_t> screen;
    bool down = false;
    bool moved = false;
};
} // namespace

int main(int argc, char** argv)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    SetTickCountSource(BenchNow);
    int32_t rounds = BenchRounds(7);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    Window big(50000);
    Window middle(5000);
    Window peer(48);

    Rounds notches;
    constexpr int32_t kNotches = 4;
    auto notch = [](Window& w)
    {
        for (int32_t i = 0; i < kNotches; ++i)
            w.Notch();
    };
    notches.Add("50,000 rows: wheel notch", [&] { notch(big); }, 1);
    notches.Add("5,000 rows: wheel notch", [&] { notch(middle); }, 1);
    notches.Add("48 rows: wheel notch", [&] { notch(peer); }, 1);
    notches.Add("50,000 rows: pointer move", [&] { big.Move(); }, 20);
    notches.Add("5,000 rows: pointer move", [&] { middle.Move(); }, 20);
    notches.Add("48 rows: pointer move", [&] { peer.Move(); }, 20);
    notches.Run(rounds);
    notches.Print();

    Rounds rebuilds;
    rebuilds.Add("50,000 rows: rebuild", [&] { big.Rebuild(); }, 1);
    rebuilds.Add("5,000 rows: rebuild", [&] { middle.Rebuild(); }, 1);
    rebuilds.Add("48 rows: rebuild", [&] { peer.Rebuild(); }, 1);
    rebuilds.Run(rounds);
    rebuilds.Print();

    const double frames = kNotches * (kScrollFrames + 1);
    const double bigFrame = notches.MedianMs("50,000 rows: wheel notch") / frames;
    const double middleFrame = notches.MedianMs("5,000 rows: wheel notch") / frames;
    const double peerFrame = notches.MedianMs("48 rows: wheel notch") / frames;
    const double bigMove = notches.MedianMs("50,000 rows: pointer move");
    const double peerMove = notches.MedianMs("48 rows: pointer move");
    const double bigRebuild = rebuilds.MedianMs("50,000 rows: rebuild");
    const double middleRebuild = rebuilds.MedianMs("5,000 rows: rebuild");
    std::printf("ms per frame of a wheel notch: 50,000 rows %.3f, 5,000 rows %.3f, 48 rows %.3f\n", bigFrame,
                middleFrame, peerFrame);
    std::printf("pointer move (routing, tree, pass): 50,000 rows %.3f ms, 48 rows %.3f ms\n", bigMove, peerMove);
    std::printf("rebuild: 50,000 rows %.1f ms, 5,000 rows %.1f ms, 48 rows %.2f ms\n", bigRebuild, middleRebuild,
                rebuilds.MedianMs("48 rows: rebuild"));
    ReportMilliseconds("Table: 50,000-row wheel frame", bigFrame, 4.0);
    ReportComparison("Table: 50,000-row wheel frame vs 48 rows", bigFrame, "48 rows", peerFrame, 1.2);
    ReportComparison("Table: 5,000-row wheel frame vs 48 rows", middleFrame, "48 rows", peerFrame, 1.2);
    ReportMilliseconds("Table: 50,000-row pointer move frame", bigMove, 4.0);
    ReportComparison("Table: 50,000-row pointer move vs 48 rows", bigMove, "48 rows", peerMove, 1.2);
    ReportComparison("Table: 50,000-row rebuild vs 5,000 rows", bigRebuild, "5,000 rows", middleRebuild, 12.0);
    return BenchExitStatus();
}
