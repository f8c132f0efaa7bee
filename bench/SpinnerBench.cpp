// A turning spinner's render pass in a 1920 x 1080 frame: after the first pass the render thread
// redraws only the area the spinner reports (its 68-unit square), beside a full redraw of the
// same tree, as a render pass without that area would do. Rounds alternate; the figure is the
// ratio of the medians (target: the spinner's pass at most 1/20 of the full redraw).
//
//   bench_SpinnerBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"

#include "ui/controls/SpinnerView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"
#include "ui/views/View.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kPasses = 50;

// A screen as the library shows one while it waits: a panel background, a few panels, and the
// spinner in the middle.
class WaitingScreen : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(kWidth), kHeight, ColourDark,
                                     ClsAnimatedValue(255)));
        for (int32_t i = 0; i < 6; ++i)
            node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(40 + i * 310), ClsAnimatedValue(60),
                                                ClsAnimatedValue(330 + i * 310), ClsAnimatedValue(1020),
                                                ColourDarkGrey, ClsAnimatedValue(255), 6));
        return true;
    }
};

ClsViewDraw* BuildTree()
{
    ClsPointer<WaitingScreen> screen(new WaitingScreen);
    screen->SetSize(kWidth, kHeight, 0, 1.2);
    ClsPointer<ClsSpinnerView> spinner(new ClsSpinnerView);
    spinner->SetSize(100, 100, 0, 1.2);
    spinner->SetPosition((kWidth - 100) / 2, (kHeight - 100) / 2, 0, 2, 1.2);
    screen->AddSubview(spinner);
    auto* tree = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                 ClsAnimatedValue(kWidth), ClsAnimatedValue(kHeight));
    screen->BuildDraw(*tree);
    return tree;
}

// The render thread's passes: each one draws inside the dirty area and takes the area the
// tree reports as the next one's (or the whole frame, always).
struct Passes
{
    explicit Passes(bool wholeFrames) : whole(wholeFrames), tree(BuildTree())
    {
        frame.Create(kWidth, kHeight, 1);
        dirty = ClsRect(0, 0, kWidth, kHeight);
    }
    bool Run()
    {
        for (int32_t i = 0; i < kPasses; ++i)
        {
            ClsRect changed;
            int32_t delay = 0;
            tree->Draw(frame, 255, dirty, changed, &delay);
            dirty = whole || changed.IsEmpty() ? ClsRect(0, 0, kWidth, kHeight) : changed;
        }
        return true;
    }
    bool whole;
    std::unique_ptr<ClsViewDraw> tree;
    ClsSurface frame;
    ClsRect dirty;
};
} // namespace

int main(int argc, char** argv)
{
    int32_t rounds = BenchRounds(7);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    Passes spinner(false);
    Passes whole(true);
    spinner.Run(); // the first pass draws the whole frame; from then on only the square
    std::printf("spinner pass area: %d x %d\n", spinner.dirty.right - spinner.dirty.left,
                spinner.dirty.bottom - spinner.dirty.top);
    ClsBenchComparison comparison;
    comparison.title = "Turning spinner: its pass vs a full redraw (1920 x 1080)";
    comparison.ours = {"spinner's area", [&] { return spinner.Run(); }, nullptr};
    comparison.peer = {"full redraw", [&] { return whole.Run(); }, nullptr};
    comparison.target = 1.0 / 20.0;
    comparison.rounds = rounds;
    const ClsBenchResult result = RunComparison(comparison);
    return result.ok ? BenchExitStatus() : 1;
}
