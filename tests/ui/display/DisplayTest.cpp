// A display without a window, with its real application thread and render thread: trees built
// from the root view on the application thread, handed over, drawn and presented in memory.
#include "core/Application.h"
#include "platform/TickCount.h"
#include "support/Fonts.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/Wait.h"
#include "ui/display/HeadlessDisplay.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/PausedVideo.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"
#include "ui/views/InputState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Counts the nodes of the test alive and drawn.
std::atomic<int32_t> nodesAlive{0};

// A node that can hold the render thread in its draw until the test lets it go, and can ask
// for frames.
class HoldingNode : public ClsDraw
{
public:
    HoldingNode(Gate* gate, std::atomic<int32_t>* draws, int32_t interval) : gate_(gate), draws_(draws)
    {
        frameInterval = interval;
        ++nodesAlive;
    }
    ~HoldingNode() override { --nodesAlive; }
    void Draw(ClsSurface& surface, int32_t, const ClsRect&, ClsRect& changed, int32_t* delay) override
    {
        if (draws_ != nullptr)
            ++*draws_;
        if (lastTick != nullptr)
            lastTick->store(GetTickCountMs());
        if (gate_ != nullptr)
            gate_->Wait();
        if (frameInterval != -1 || animate)
        {
            changed.Union(ClsRect(0, 0, surface.right, surface.bottom));
            RequestFrame(delay, frameInterval);
        }
    }
    bool animate = false;
    std::atomic<uint64_t>* lastTick = nullptr; // the tick of the last draw, when given

private:
    Gate* gate_;
    std::atomic<int32_t>* draws_;
};

// A root view whose content the test chooses.
class TestRoot : public ClsDisplayView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        ++builds;
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                     ClsAnimatedColour(red, 20, 30), ClsAnimatedValue(255)));
        if (content)
            content(node);
        return true;
    }
    bool OnResize(int32_t w, int32_t h) override
    {
        lastResize = std::to_string(w) + "x" + std::to_string(h);
        ++resizes;
        return true;
    }
    int32_t red = 200;
    int32_t builds = 0;
    int32_t resizes = 0;
    std::string lastResize;
    std::function<void(ClsViewDraw&)> content;
};

class DisplayTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(application.GetLoop().Start()); }
    void TearDown() override
    {
        display.CloseDisplay();
        application.GetLoop().Stop();
    }

    // Attaches a root view and gives the display a size, as a window would.
    TestRoot* Attach(int32_t w, int32_t h)
    {
        // The view's counts belong to the application thread: it is made and handed over there.
        TestRoot* raw = nullptr;
        RunOnLoop(application.GetLoop(),
                  [&]
                  {
                      ClsPointer<TestRoot> root(new TestRoot);
                      raw = root.Get();
                      display.SetView(root);
                  });
        display.StoreSize(w, h);
        return raw;
    }
    void OnApp(const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); }
    // A root of 200 x 200, presented once, filled by one view of the kind given (made on the
    // test's thread, added on the application thread), for input tests.
    template <class T> ClsPointer<T> AttachFilled(TestRoot*& root)
    {
        root = Attach(200, 200);
        EXPECT_TRUE(display.WaitForPresents(1, 20000));
        ClsPointer<T> view(new T);
        OnApp(
            [&]
            {
                view->SetSize(200, 200, 0, 1.2);
                root->AddSubview(view);
            });
        return view;
    }
    // Holds the render thread inside the draw of a new tree until the gate opens: the test's
    // nodes alive then.
    int32_t HoldRenderThread(TestRoot* root, Gate& gate, std::atomic<int32_t>& heldDraws)
    {
        OnApp(
            [&]
            {
                root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(&gate, &heldDraws, -1)); };
                root->SetNeedsRedraw(true);
            });
        EXPECT_TRUE(WaitUntil([&] { return heldDraws.load() == 1; }));
        return nodesAlive.load();
    }

    ClsApplication application;
    ClsHeadlessDisplay display;
};

bool PixelIs(ClsHeadlessDisplay& display, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t rgba[4];
    return display.GetScreenPixel(x, y, rgba) && rgba[0] == r && rgba[1] == g && rgba[2] == b;
}
} // namespace

TEST_F(DisplayTest, AResizeBuildsATreeThatIsDrawnAndPresented)
{
    TestRoot* root = Attach(40, 30);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    EXPECT_TRUE(PixelIs(display, 0, 0, 200, 20, 30));
    EXPECT_TRUE(PixelIs(display, 39, 29, 200, 20, 30));
    OnApp([&] { EXPECT_EQ(root->lastResize, "40x30"); });
    EXPECT_EQ(display.PresentedAreas().front(), ClsRect(0, 0, 40, 30));

    // A change on the application thread shows after the next build.
    OnApp(
        [&]
        {
            root->red = 90;
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return PixelIs(display, 10, 10, 90, 20, 30); }));
}

TEST_F(DisplayTest, ATreeWithoutAnimationIsDrawnOnceAndKeptPending)
{
    Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    ASSERT_TRUE(WaitUntil([&] { return display.HasPendingTree(); }));
    // Nothing more happens without a new tree or an uncover.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(display.PresentCount(), 1);

    // An uncovered area is shown again from the frame as it was drawn.
    display.RequestExpose(ClsRect(2, 3, 8, 9));
    ASSERT_TRUE(display.WaitForPresents(2, 20000));
    EXPECT_EQ(display.PresentedAreas().back(), ClsRect(2, 3, 8, 9));
    EXPECT_TRUE(PixelIs(display, 5, 5, 200, 20, 30));
}

TEST_F(DisplayTest, OfTwoTreesHandedOverBeforeTheRenderThreadTakesThemOnlyTheSecondIsDrawn)
{
    Gate gate;
    std::atomic<int32_t> heldDraws{0};
    std::atomic<int32_t> firstDraws{0};
    std::atomic<int32_t> secondDraws{0};
    TestRoot* root = Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    // The render thread is held inside a tree's draw meanwhile.
    const int32_t aliveWhileHeld = HoldRenderThread(root, gate, heldDraws);
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &firstDraws, -1)); };
            display.Redraw();
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &secondDraws, -1)); };
            display.Redraw();
        });
    // The first was replaced before it was taken: it waits undrawn for the render thread to free
    // it, beside the second.
    EXPECT_EQ(nodesAlive.load(), aliveWhileHeld + 2);
    gate.Open();
    // The held tree is dropped after its pass and the newest is drawn at once; the replaced one
    // is freed without being drawn.
    ASSERT_TRUE(WaitUntil([&] { return secondDraws.load() == 1; }));
    EXPECT_EQ(firstDraws.load(), 0);
    ASSERT_TRUE(WaitUntil([&] { return nodesAlive.load() == 1; }));
}

TEST_F(DisplayTest, TreesReplacedWhileTheRenderThreadIsBusyWaitTwoAtMostAndAreFreedUndrawn)
{
    Gate gate;
    std::atomic<int32_t> heldDraws{0};
    std::atomic<int32_t> replacedDraws{0};
    std::atomic<int32_t> lastDraws{0};
    TestRoot* root = Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    const int32_t aliveWhileHeld = HoldRenderThread(root, gate, heldDraws);
    // Five trees while the render thread is held: the pending one, and two replaced ones waiting
    // for it (the tree of the pass before may be one of them); the others were freed on the
    // application thread as they were replaced.
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &replacedDraws, -1)); };
            for (int32_t i = 0; i < 4; ++i)
                display.Redraw();
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &lastDraws, -1)); };
            display.Redraw();
        });
    EXPECT_LE(nodesAlive.load(), aliveWhileHeld + 3);
    EXPECT_GE(nodesAlive.load(), aliveWhileHeld + 2);
    {
        std::lock_guard<std::recursive_mutex> lock(display.mutex);
        EXPECT_EQ(display.retiredTrees.size(), 2u);
    }
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return lastDraws.load() == 1 && nodesAlive.load() == 1; }));
    EXPECT_EQ(replacedDraws.load(), 0);
    std::lock_guard<std::recursive_mutex> lock(display.mutex);
    EXPECT_TRUE(display.retiredTrees.empty());
}

TEST_F(DisplayTest, NoTwoPassesOfAnAnimationDrawAtTheSameMillisecond)
{
    // The animation's values come from the millisecond tick held for a pass: a node records the
    // tick of every pass that draws it.
    class TickNode : public ClsDraw
    {
    public:
        explicit TickNode(std::vector<uint64_t>* ticks, std::mutex* guard) : ticks_(ticks), guard_(guard) {}
        void Draw(ClsSurface& surface, int32_t, const ClsRect&, ClsRect& changed, int32_t* delay) override
        {
            {
                std::lock_guard<std::mutex> lock(*guard_);
                ticks_->push_back(GetTickCountMs());
            }
            changed.Union(ClsRect(0, 0, surface.right, surface.bottom));
            RequestFrame(delay, frameInterval);
        }

    private:
        std::vector<uint64_t>* ticks_;
        std::mutex* guard_;
    };
    std::vector<uint64_t> ticks;
    std::mutex guard;
    TestRoot* root = Attach(20, 20);
    // The first size's tree first: a tree built after the node's, and drawn at once as a change
    // should be, is no pass of its animation.
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new TickNode(&ticks, &guard)); };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::lock_guard<std::mutex> lock(guard);
            return ticks.size() >= 20;
        }));
    display.CloseDisplay();
    std::lock_guard<std::mutex> lock(guard);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i], ticks[i - 1]) << "pass " << i;
}

TEST_F(DisplayTest, ATreeBuiltForAnotherSizeIsDroppedWithoutBeingPresented)
{
    Gate gate;
    std::atomic<int32_t> heldDraws{0};
    std::atomic<int32_t> staleDraws{0};
    TestRoot* root = Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    HoldRenderThread(root, gate, heldDraws);
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &staleDraws, -1)); };
            display.Redraw();
            // The window changes size before the render thread takes the tree; the resize
            // message is not handled yet (a second one is never queued meanwhile).
            std::lock_guard<std::recursive_mutex> lock(display.mutex);
            display.width = 30;
            display.resizePosted = 1;
        });
    const int32_t presents = display.PresentCount();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !display.HasPendingTree() && nodesAlive.load() == 0; }));
    EXPECT_EQ(staleDraws.load(), 0);
    EXPECT_EQ(display.PresentCount(), presents + 1) << "only the held tree's pass presented";
}

TEST_F(DisplayTest, AnAnimationThatWaitsLongNeverHoldsUpANewTreeOrTheClose)
{
    std::atomic<int32_t> slowDraws{0};
    std::atomic<int32_t> nextDraws{0};
    TestRoot* root = Attach(20, 20);
    // A node that asks for its next frame in ten minutes.
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &slowDraws, 600000)); };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return slowDraws.load() >= 1; }));
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &nextDraws, 600000)); };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return nextDraws.load() == 1; }));
    std::atomic<bool> closed{false};
    std::thread closer(
        [&]
        {
            display.CloseDisplay();
            closed.store(true);
        });
    EXPECT_TRUE(WaitUntil([&] { return closed.load(); }));
    closer.join();
}

TEST_F(DisplayTest, AnAnimatingTreeIsDrawnAgainInsideWhatItReports)
{
    std::atomic<int32_t> draws{0};
    TestRoot* root = Attach(20, 20);
    HoldingNode* node = nullptr;
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& tree)
            {
                node = new HoldingNode(nullptr, &draws, -1);
                node->animate = true;
                tree.AddDraw(node);
            };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return draws.load() >= 5; }));
    std::vector<ClsRect> areas = display.PresentedAreas();
    EXPECT_EQ(areas.back(), ClsRect(0, 0, 20, 20));
    // The node keeps drawing into this test's counter until the render thread stops.
    display.CloseDisplay();
}

// Every frame of an animation shows it where it stands at the tick of the pass that draws it,
// however many frames came before: a rectangle sliding 100 units in a second (linearly), looked
// at as the clock is moved on, also past frames never drawn, and at rest at its end.
TEST_F(DisplayTest, AnAnimationsFramesShowItWhereTheClockPutsIt)
{
    PinnedClock clock;
    TestRoot* root = Attach(200, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    OnApp(
        [&]
        {
            root->content = [](ClsViewDraw& node)
            {
                ClsAnimatedValue left(0);
                left.Set(1000, 0, 0, 100);
                node.AddDraw(new ClsRectDraw(left, 0, left + 10, 20, ClsAnimatedColour(0, 0, 250), ClsAnimatedValue(255)));
            };
            root->SetNeedsRedraw(true);
        });
    // Where the rectangle's left edge stands, 0 to 100, with two units of room at each side.
    auto leftAt = [&](int32_t x)
    {
        return PixelIs(display, x + 1, 10, 0, 0, 250) && PixelIs(display, x + 8, 10, 0, 0, 250) &&
               (x < 2 || PixelIs(display, x - 2, 10, 200, 20, 30)) && PixelIs(display, x + 12, 10, 200, 20, 30);
    };
    EXPECT_TRUE(WaitUntil([&] { return leftAt(0); }));
    clock.Advance(250);
    EXPECT_TRUE(WaitUntil([&] { return leftAt(25); }));
    clock.Advance(650);
    EXPECT_TRUE(WaitUntil([&] { return leftAt(90); }));
    clock.Advance(500);
    EXPECT_TRUE(WaitUntil([&] { return leftAt(100); }));
    display.CloseDisplay();
}

// Text asked for ahead has its glyphs rendered by the render thread, in the faces its draws use,
// between passes: a new tree waiting for a pass is drawn first.
TEST_F(DisplayTest, TextsAskedForAheadArePreparedOnTheRenderThreadAfterTheFrameWaiting)
{
    // A node that runs a check on the render thread as it is drawn.
    class CheckNode : public ClsDraw
    {
    public:
        explicit CheckNode(std::function<void()> check) : check_(std::move(check)) {}
        void Draw(ClsSurface&, int32_t, const ClsRect&, ClsRect&, int32_t*) override { check_(); }

    private:
        std::function<void()> check_;
    };
    const ClsString font = FontFile(kSansRegular);
    Gate gate;
    std::atomic<int32_t> heldDraws{0};
    TestRoot* root = Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    HoldRenderThread(root, gate, heldDraws);
    // Asked for while the render thread draws, together with a new tree.
    std::atomic<int32_t> preparedWhenDrawn{-1};
    OnApp(
        [&]
        {
            display.PrepareText(font, 30, "Qj", 4);
            root->content = [&](ClsViewDraw& node)
            { node.AddDraw(new CheckNode([&] { preparedWhenDrawn = display.PreparedTextCount(); })); };
            root->SetNeedsRedraw(true);
        });
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return display.PreparedTextCount() == 1; }));
    EXPECT_EQ(preparedWhenDrawn.load(), 0);

    // The render thread's face for the font and size has the glyphs and their shadows: a draw
    // with the shadow only blends them.
    std::atomic<int32_t> ready{-1};
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node)
            {
                node.AddDraw(new CheckNode(
                    [&]
                    {
                        ClsFontFace* face = ClsFontDrawCache::GetFontFace(font, 30);
                        bool all = face != nullptr;
                        for (uint32_t codePoint : {'Q', 'j'})
                        {
                            ClsFontGlyph* glyph = all ? face->GetGlyph(codePoint) : nullptr;
                            all = glyph != nullptr && !glyph->shadow.IsEmpty();
                        }
                        ready = all ? 1 : 0;
                    }));
            };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return ready.load() != -1; }));
    EXPECT_EQ(ready.load(), 1);

    // Nothing is asked for without a font, a size or a text; beyond the limit the oldest requests
    // give way to the newest.
    Gate second;
    std::atomic<int32_t> secondDraws{0};
    HoldRenderThread(root, second, secondDraws);
    OnApp(
        [&]
        {
            display.PrepareText("", 30, "Q", 0);
            display.PrepareText(font, 0, "Q", 0);
            display.PrepareText(font, 30, "", 0);
            EXPECT_EQ(display.PreparedTextsWaiting(), 0u);
            for (size_t i = 0; i < ClsDisplay::kMaxPreparedTexts + 10; ++i)
                display.PrepareText(font, 12, "W", 0);
            EXPECT_EQ(display.PreparedTextsWaiting(), ClsDisplay::kMaxPreparedTexts);
        });
    second.Open();
    ASSERT_TRUE(WaitUntil([&] { return display.PreparedTextsWaiting() == 0; }));
    ASSERT_TRUE(WaitUntil(
        [&]
        { return display.PreparedTextCount() == 1 + static_cast<int32_t>(ClsDisplay::kMaxPreparedTexts); }));
}

// The render thread looks for a newer picture at the video's pace, but draws and presents the
// video's area only once one has come; the passes between present nothing.
TEST_F(DisplayTest, AVideoIsDrawnAndPresentedAgainOnlyInItsAreaAndOnlyWhenANewerPictureHasCome)
{
    PausedVideo video("libvpx", 32, 24, 3);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(32, 24, false);
    video.Tick();
    const ClsRect videoArea(16, 8, 48, 32);
    TestRoot* root = Attach(64, 48);
    OnApp(
        [&]
        {
            root->content = [&](ClsViewDraw& tree)
            {
                auto* view = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(16), ClsAnimatedValue(8),
                                             ClsAnimatedValue(32), ClsAnimatedValue(24));
                view->AddDraw(new ClsVideoDraw(video.renderer));
                tree.AddDraw(view);
            };
            root->SetNeedsRedraw(true);
        });
    // The picture's pixel at (4, 12) of the video, as the frame shows it now.
    auto pictureShown = [&]
    {
        uint8_t expected[4];
        {
            const std::shared_ptr<ClsVideoShownFrame>& shown = video.renderer.GetShownFrame();
            std::lock_guard<std::mutex> lock(shown->mutex);
            if (shown->frame.pixels == nullptr)
                return false;
            std::memcpy(expected, shown->frame.pixels + 12 * shown->frame.stride + 4 * 4, 4);
        }
        return PixelIs(display, 20, 20, expected[0], expected[1], expected[2]);
    };
    ASSERT_TRUE(WaitUntil(pictureShown));
    // Passes go on at the video's pace and present nothing while no picture comes.
    size_t seen = display.PresentedAreas().size();
    ASSERT_TRUE(display.WaitForPresents(static_cast<int32_t>(seen) + 3, 20000));
    std::vector<ClsRect> areas = display.PresentedAreas();
    for (size_t i = seen; i < areas.size(); ++i)
        EXPECT_TRUE(areas[i].IsEmpty()) << i;

    for (int32_t picture = 0; picture < 2; ++picture)
    {
        SCOPED_TRACE(picture);
        seen = display.PresentedAreas().size();
        video.Tick();
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                areas = display.PresentedAreas();
                for (size_t i = seen; i < areas.size(); ++i)
                    if (!areas[i].IsEmpty())
                        return true;
                return false;
            }));
        for (size_t i = seen; i < areas.size(); ++i)
            EXPECT_TRUE(areas[i].IsEmpty() || areas[i] == videoArea) << i;
        EXPECT_TRUE(pictureShown());
        // And nothing again until the next picture.
        seen = areas.size();
        ASSERT_TRUE(display.WaitForPresents(static_cast<int32_t>(seen) + 3, 20000));
        areas = display.PresentedAreas();
        for (size_t i = seen; i < areas.size(); ++i)
            EXPECT_TRUE(areas[i].IsEmpty()) << i;
    }
    // The tree reads the video's renderer: the render thread stops before the video goes.
    display.CloseDisplay();
}

TEST_F(DisplayTest, WithoutPixelsForTheFrameNothingIsPresentedAndTheTreeWaits)
{
    // A frame too large to allocate.
    TestRoot* root = Attach(40000, 40000);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool built = false;
            OnApp([&] { built = root->builds > 0; });
            return built;
        }));
    ASSERT_TRUE(WaitUntil([&] { return display.HasPendingTree(); }));
    EXPECT_EQ(display.PresentCount(), 0);
    // A size that fits then draws.
    display.StoreSize(10, 10);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    EXPECT_TRUE(PixelIs(display, 9, 9, 200, 20, 30));
}

TEST_F(DisplayTest, TwoQuickResizesMakeOneResizeMessageWithTheSecondSize)
{
    TestRoot* root = Attach(20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    int32_t before = 0;
    OnApp([&] { before = root->resizes; });
    {
        // The application thread is busy meanwhile.
        std::lock_guard<std::recursive_timed_mutex> busy(application.GetLoop().Mutex());
        display.StoreSize(30, 25);
        display.StoreSize(35, 28);
    }
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::string last;
            OnApp([&] { last = root->lastResize; });
            return last == "35x28";
        }));
    OnApp([&] { EXPECT_EQ(root->resizes, before + 1); });
    ASSERT_TRUE(WaitUntil([&] { return PixelIs(display, 34, 27, 200, 20, 30); }));
}

TEST_F(DisplayTest, ARedrawAskedForDuringABuildOfAnotherDisplayIsNotLost)
{
    ClsHeadlessDisplay other;
    TestRoot* root = Attach(20, 20);
    ClsPointer<TestRoot> otherRoot(new TestRoot);
    TestRoot* otherRaw = otherRoot.Get();
    OnApp([&] { other.SetView(otherRoot); });
    other.StoreSize(10, 10);
    ASSERT_TRUE(other.WaitForPresents(1, 20000));
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    // Building this display's tree changes a view of the other one.
    OnApp(
        [&]
        {
            otherRaw->red = 10;
            root->content = [&](ClsViewDraw&) { otherRaw->SetNeedsRedraw(true); };
            root->SetNeedsRedraw(true);
        });
    EXPECT_TRUE(WaitUntil([&] { return PixelIs(other, 5, 5, 10, 20, 30); }));
    other.CloseDisplay();
}

namespace
{
// A view filled with blue.
class BlueView : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                     ClsAnimatedColour(0, 0, 255), ClsAnimatedValue(255)));
        return true;
    }
};
} // namespace

TEST_F(DisplayTest, AMovedViewIsDrawnAgainWhereItWasAndWhereItIsOnly)
{
    TestRoot* root = Attach(40, 30);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    ClsPointer<BlueView> blue(new BlueView);
    OnApp(
        [&]
        {
            blue->SetPosition(2, 2, 0, 2, 1.2);
            blue->SetSize(5, 5, 0, 1.2);
            root->AddSubview(blue);
        });
    ASSERT_TRUE(WaitUntil([&] { return PixelIs(display, 3, 3, 0, 0, 255); }));
    EXPECT_EQ(display.PresentedAreas().back(), ClsRect(2, 2, 7, 7));
    const size_t before = display.PresentedAreas().size();
    OnApp(
        [&]
        {
            blue->SetPosition(20, 10, 0, 2, 1.2);
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(display.WaitForPresents(static_cast<int32_t>(before) + 1, 20000));
    EXPECT_EQ(display.PresentedAreas().back(), ClsRect(2, 2, 25, 15));
    // In two parts, not the rectangle around both.
    std::vector<ClsRect> parts = display.LastPresentedParts();
    ASSERT_EQ(parts.size(), 2u);
    if (parts[0].left > parts[1].left)
        std::swap(parts[0], parts[1]);
    EXPECT_EQ(parts[0], ClsRect(2, 2, 7, 7));
    EXPECT_EQ(parts[1], ClsRect(20, 10, 25, 15));
    EXPECT_TRUE(PixelIs(display, 3, 3, 200, 20, 30)) << "nothing of the view stays behind";
    EXPECT_TRUE(PixelIs(display, 24, 14, 0, 0, 255));

    // Asked to draw everything, it does.
    OnApp([&] { display.Redraw(); });
    ASSERT_TRUE(display.WaitForPresents(static_cast<int32_t>(before) + 2, 20000));
    EXPECT_EQ(display.PresentedAreas().back(), ClsRect(0, 0, 40, 30));
}

TEST_F(DisplayTest, TheCloseQueryAsksTheApplication)
{
    // The fixture's application answers yes by default.
    EXPECT_TRUE(display.AskCanClose());
}

TEST(DisplayCloseTest, ARefusingApplicationKeepsTheProgramOpen)
{
    class Refusing : public ClsApplication
    {
    public:
        ~Refusing() override { loop_.Stop(); }
        bool CanClose() override { return false; }
    };
    Refusing application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsHeadlessDisplay display;
    EXPECT_FALSE(display.AskCanClose());
    application.GetLoop().Stop();
}

namespace
{
// A view that takes every press as a drag and keeps the speed each drag ends with.
class SpeedCatcher : public ClsView
{
public:
    bool WantsDrag(int32_t, int32_t) override { return true; }
    bool OnDragEnd(int32_t, int32_t, float vx, float vy) override
    {
        speeds.push_back({vx, vy});
        return true;
    }
    std::vector<std::pair<float, float>> speeds;
};
} // namespace

TEST_F(DisplayTest, TheReleaseCarriesThePointersSmoothedSpeedAlongEitherAxis)
{
    TestRoot* root = nullptr;
    ClsPointer<SpeedCatcher> catcher = AttachFilled<SpeedCatcher>(root);
    struct Sample
    {
        char kind; // d down, m move, u up
        int32_t x;
        int32_t y;
        int32_t time;
    };
    struct Case
    {
        const char* name;
        std::vector<Sample> samples;
        float vx;
        float vy;
    };
    // 1 unit/ms, then 2 (smoothed to 1.75), then a rest of 10 ms at the release (0.4375).
    const Case cases[] = {
        {"sideways", {{'d', 10, 10, 100}, {'m', 20, 10, 110}, {'m', 40, 10, 120}, {'u', 40, 10, 130}}, 0.4375f, 0},
        {"up and down alike", {{'d', 10, 10, 100}, {'m', 10, 20, 110}, {'m', 10, 40, 120}, {'u', 10, 40, 130}}, 0,
         0.4375f},
        {"a release at the last move's time keeps its speed",
         {{'d', 10, 100, 100}, {'m', 10, 90, 110}, {'m', 10, 70, 120}, {'u', 10, 70, 120}},
         0,
         -1.75f},
        {"a press alone has no speed", {{'d', 10, 10, 100}, {'u', 10, 10, 150}}, 0, 0},
    };
    size_t done = 0;
    for (const Case& c : cases)
    {
        for (const Sample& s : c.samples)
        {
            if (s.kind == 'd')
                display.PostMouseDown(s.x, s.y, s.time);
            else if (s.kind == 'm')
                display.PostMouseMove(s.x, s.y, s.time);
            else
                display.PostMouseUp(s.x, s.y, s.time);
        }
        ++done;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                size_t count = 0;
                OnApp([&] { count = catcher->speeds.size(); });
                return count == done;
            }))
            << c.name;
        OnApp(
            [&]
            {
                EXPECT_FLOAT_EQ(catcher->speeds.back().first, c.vx) << c.name;
                EXPECT_FLOAT_EQ(catcher->speeds.back().second, c.vy) << c.name;
            });
    }
    OnApp([&] { root->RemoveAllSubviews(); });
}

namespace
{
// Notes every move, press, drag and release it hears, with the place.
class InputNotes : public ClsView
{
public:
    bool OnHover(int32_t x, int32_t y) override { return Note("hover", x, y); }
    bool WantsDrag(int32_t x, int32_t y) override { return Note("press", x, y); }
    bool OnDrag(int32_t x, int32_t y, int32_t, int32_t) override { return Note("drag", x, y); }
    bool OnDragEnd(int32_t x, int32_t y, float, float) override { return Note("release", x, y); }
    std::vector<std::string> notes;

private:
    bool Note(const char* what, int32_t x, int32_t y)
    {
        notes.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
};
} // namespace

TEST_F(DisplayTest, MovesHeardLateAreHandledWhereThePointerWasBetweenPressAndRelease)
{
    TestRoot* root = nullptr;
    ClsPointer<InputNotes> notes = AttachFilled<InputNotes>(root);
    {
        // A whole drag comes in while the application thread is busy: the moves of each stretch
        // between press and release come together, but never across one.
        std::lock_guard<std::recursive_timed_mutex> busy(application.GetLoop().Mutex());
        display.PostMouseMove(10, 10, 100);
        display.PostMouseMove(20, 20, 110);
        display.PostMouseDown(20, 20, 120);
        display.PostMouseMove(60, 60, 130);
        display.PostMouseMove(80, 80, 140);
        display.PostMouseUp(80, 80, 150);
        display.PostMouseMove(150, 150, 160);
    }
    const std::vector<std::string> expected = {"hover 20,20", "press 20,20", "drag 80,80", "release 80,80",
                                               "hover 150,150"};
    std::vector<std::string> heard;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            OnApp([&] { heard = notes->notes; });
            return heard.size() >= expected.size();
        }));
    EXPECT_EQ(heard, expected);
    // Once handled, the next move is posted again at once.
    display.PostMouseMove(30, 40, 170);
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            OnApp([&] { heard = notes->notes; });
            return heard.back() == "hover 30,40";
        }));
    OnApp([&] { root->RemoveAllSubviews(); });
}

namespace
{
// A view that notes, for each click, when its input reached the program.
class ClickTicks : public ClsView
{
public:
    bool IsClickable(int32_t, int32_t) override { return true; }
    bool OnClick(int32_t, int32_t) override
    {
        ticks.push_back(InputTick());
        return true;
    }
    std::vector<uint64_t> ticks;
};
} // namespace

TEST_F(DisplayTest, AClickHandledLateCarriesTheTickItsInputCameAt)
{
    PinnedClock clock;
    TestRoot* root = nullptr;
    ClsPointer<ClickTicks> view = AttachFilled<ClickTicks>(root);
    const uint64_t start = clock.Now();
    {
        // Two clicks 100 ms apart come in while the application thread is busy for 600 ms: each
        // is handled with the tick it came at, not the tick it is handled at.
        std::lock_guard<std::recursive_timed_mutex> busy(application.GetLoop().Mutex());
        display.PostMouseDown(20, 20, 0);
        display.PostMouseUp(20, 20, 0);
        clock.Advance(100);
        display.PostMouseDown(20, 20, 100);
        display.PostMouseUp(20, 20, 100);
        clock.Advance(500);
    }
    std::vector<uint64_t> ticks;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            OnApp([&] { ticks = view->ticks; });
            return ticks.size() >= 2;
        }));
    EXPECT_EQ(ticks, (std::vector<uint64_t>{start, start + 100}));
    // Outside an input, it is now.
    OnApp([&] { EXPECT_EQ(InputTick(), start + 600); });
    OnApp([&] { root->RemoveAllSubviews(); });
}

namespace
{
// A display whose window system takes frames only when the test says so: a look tells whether
// it has taken every frame presented, and a wait returns once it has (as a window system answers
// a round trip only after everything asked before it). What the render thread asked, with and
// without waiting, is counted; the refresh may be set.
class HeldDisplay : public ClsHeadlessDisplay
{
public:
    ~HeldDisplay() override
    {
        Take(true);
        CloseDisplay();
    }
    bool FinishPresents(bool wait) override
    {
        std::unique_lock<std::mutex> lock(guard_);
        (wait ? waits : looks)++;
        if (wait)
        {
            waiting = true;
            changed_.wait(lock, [this] { return taken_; });
            waiting = false;
        }
        return taken_;
    }
    std::chrono::microseconds RefreshInterval() override
    {
        const int64_t set = refreshUs.load();
        return set > 0 ? std::chrono::microseconds(set) : ClsHeadlessDisplay::RefreshInterval();
    }
    // Whether the window system takes what is presented from now on (and all before).
    void Take(bool take)
    {
        {
            std::lock_guard<std::mutex> lock(guard_);
            taken_ = take;
        }
        changed_.notify_all();
    }
    std::atomic<int32_t> waits{0};
    std::atomic<int32_t> looks{0};
    std::atomic<bool> waiting{false}; // in a wait now
    std::atomic<int64_t> refreshUs{0};

private:
    std::mutex guard_;
    std::condition_variable changed_;
    bool taken_ = false;
};

// Attaches a root of the size to the display on the application loop.
TestRoot* AttachTo(ClsApplication& application, ClsDisplay& display, int32_t w, int32_t h)
{
    TestRoot* root = nullptr;
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  ClsPointer<TestRoot> view(new TestRoot);
                  root = view.Get();
                  display.SetView(view);
              });
    display.StoreSize(w, h);
    return root;
}

// Waits until the render thread has looked the number of times more, or waits for the window
// system (after a long silence it asks outright).
bool LooksAgain(HeldDisplay& display, int32_t times)
{
    const int32_t from = display.looks.load();
    return WaitUntil([&] { return display.looks.load() >= from + times || display.waiting.load(); });
}
} // namespace

// A present counts once the window system has it, and while it has not, no other frame is drawn
// or presented: the frames of an animation do not queue behind a window system that is behind,
// and the render thread only looks now and then, waiting for nothing. A pass with time to spare
// before the next one waits, so that a tree drawn once is counted at once; what changed while
// the window system was behind is drawn as soon as it has caught up, newest first and whole.
TEST(DisplayPresentTest, AFrameWaitsUntilTheWindowSystemHasTakenTheLastAndThenShowsTheNewest)
{
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    HeldDisplay display;
    auto onApp = [&](const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); };
    TestRoot* root = AttachTo(application, display, 20, 20);
    // The first tree is presented, and its quiet pass waits for the window system to take it.
    ASSERT_TRUE(WaitUntil([&] { return display.waits.load() >= 1; }));
    EXPECT_EQ(display.PresentCount(), 0);
    EXPECT_EQ(display.PresentedAreas().size(), 1u);
    display.Take(true);
    ASSERT_TRUE(WaitUntil([&] { return display.PresentCount() == 1; }));

    // An animation, taken as it comes: its passes follow one another and none waits.
    std::atomic<int32_t> draws{0};
    onApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node)
            {
                auto* moving = new HoldingNode(nullptr, &draws, -1);
                moving->animate = true;
                node.AddDraw(moving);
            };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return draws.load() >= 3; }));
    const int32_t waitsAnimating = display.waits.load();
    ASSERT_TRUE(WaitUntil([&] { return draws.load() >= 6; }));
    EXPECT_EQ(display.waits.load(), waitsAnimating);

    // The window system falls behind: once the frame on its way has been presented (at most
    // one more), the animation draws nothing, however often the render thread looks.
    display.Take(false);
    ASSERT_TRUE(LooksAgain(display, 40));
    const int32_t drawsHeld = draws.load();
    const size_t presentsHeld = display.PresentedAreas().size();
    ASSERT_TRUE(LooksAgain(display, 40));
    EXPECT_EQ(draws.load(), drawsHeld);
    EXPECT_EQ(display.PresentedAreas().size(), presentsHeld);
    // Two trees built meanwhile, the second blue: neither is drawn yet.
    onApp(
        [&]
        {
            root->content = nullptr;
            root->red = 10;
            root->SetNeedsRedraw(true);
        });
    onApp(
        [&]
        {
            root->red = 0;
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(LooksAgain(display, 40));
    EXPECT_EQ(display.PresentedAreas().size(), presentsHeld);

    // Caught up: the newest tree is shown, and every present counts.
    display.Take(true);
    EXPECT_TRUE(WaitUntil([&] { return PixelIs(display, 10, 10, 0, 20, 30); }));
    EXPECT_TRUE(WaitUntil(
        [&] { return display.PresentCount() == static_cast<int32_t>(display.PresentedAreas().size()); }))
        << display.PresentCount() << " presents counted of " << display.PresentedAreas().size();
    EXPECT_EQ(draws.load(), drawsHeld);
    display.CloseDisplay();
    application.GetLoop().Stop();
}

// An animation's frames come no more often than the display's refresh, except for the first 16 ms
// of its time after a change, when they come as fast as they can (the change's first frame shows
// the animation where it starts; its first movement is what answers the operator). A change is
// drawn at once all the same. (A refresh of ten minutes and a pinned clock show it without
// timing anything.)
TEST(DisplayPresentTest, AnAnimationWaitsForTheRefreshOnceItHasRunARefreshWhileAChangeIsDrawnAtOnce)
{
    PinnedClock clock;
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    HeldDisplay display;
    display.Take(true);
    display.refreshUs = 600000000;
    auto onApp = [&](const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); };
    TestRoot* root = AttachTo(application, display, 20, 20);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    std::atomic<int32_t> firstDraws{0};
    std::atomic<int32_t> secondDraws{0};
    std::atomic<int32_t> quietDraws{0};
    std::atomic<uint64_t> firstTick{0};
    auto animate = [&](std::atomic<int32_t>* draws, std::atomic<uint64_t>* tick)
    {
        onApp(
            [&, draws, tick]
            {
                root->content = [draws, tick](ClsViewDraw& node)
                {
                    auto* moving = new HoldingNode(nullptr, draws, -1);
                    moving->animate = true;
                    moving->lastTick = tick;
                    node.AddDraw(moving);
                };
                root->SetNeedsRedraw(true);
            });
    };
    animate(&firstDraws, &firstTick);
    // Right after the change its frames follow one another (the clock stands still).
    ASSERT_TRUE(WaitUntil([&] { return firstDraws.load() >= 3; }));
    // Past the first 16 ms by the animation's clock: once a frame has been drawn at the new
    // time, the next is a refresh away.
    clock.Advance(17);
    ASSERT_TRUE(WaitUntil([&] { return firstTick.load() == clock.Now(); }));
    const int32_t paced = firstDraws.load();
    // Time passes: a render thread that drew an animation's frames as fast as it could would
    // draw it again meanwhile. (Nothing waits for the pause.)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Text to prepare wakes the render thread: it prepares it, and the frame stays where it
    // was due.
    display.PrepareText(FontFile(kSansRegular), 30, "Qj", 0);
    ASSERT_TRUE(WaitUntil([&] { return display.PreparedTextCount() == 1; }));
    // Another animating tree: drawn at once, though the first one's next frame is not yet due;
    // and a tree at rest after it.
    animate(&secondDraws, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return secondDraws.load() >= 1; }));
    onApp(
        [&]
        {
            root->content = [&](ClsViewDraw& node) { node.AddDraw(new HoldingNode(nullptr, &quietDraws, -1)); };
            root->SetNeedsRedraw(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return quietDraws.load() == 1; }));
    EXPECT_EQ(firstDraws.load(), paced);
    display.CloseDisplay();
    application.GetLoop().Stop();
}
