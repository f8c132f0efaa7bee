// The operator window's root view and its two panes, in process with the clock pinned: the
// frames of the stack, the preview and the Hide button for each width and state, the Hide
// button's reveal, fade and removal, swipes, and the panes' slides both ways, turned and
// resized mid-way.
#include "core/Globals.h"
#include "screens/DataView.h"
#include "screens/PurchaseListView.h"
#include "shell/InternalView.h"
#include "shell/LeftRightView.h"
#include "support/Clickable.h"
#include "support/PinnedClock.h"
#include "ui/controls/MessageView.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Wraps a new view in a counted pointer and hands the view that same pointer as its self
// reference, before a test adds children to it or puts it in a parent.
template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(pointer);
    return pointer;
}

// Compares addresses, so it tells whether this very object is in the parent's list, not whether an
// equal one is.
bool IsChild(const ClsView& parent, const ClsView* view)
{
    for (const ClsPointer<ClsView>& child : parent.children)
    {
        if (child.Raw() == view)
            return true;
    }
    return false;
}

// Counts how often the view stands in the list. IsChild stops at the first match, so a view added
// twice shows up here as 2.
int32_t Entries(const ClsView& parent, const ClsView* view)
{
    int32_t count = 0;
    for (const ClsPointer<ClsView>& child : parent.children)
        count += child.Raw() == view ? 1 : 0;
    return count;
}

// Gives the view's place in drawing order, a later child being drawn over an earlier one. Empty
// entries are passed over without being counted, so the result may be lower than the raw list
// position; -1 means the view is not there.
int32_t IndexOf(const ClsView& parent, const ClsView* view)
{
    int32_t index = 0;
    for (const ClsPointer<ClsView>& child : parent.children)
    {
        if (child.Raw() == view)
            return index;
        if (!child.IsEmpty())
            ++index;
    }
    return -1;
}

// A rectangle in whole pixels, compared field by field so that one EXPECT_EQ covers position and
// size.
struct Frame
{
    int32_t x, y, w, h;
    bool operator==(const Frame& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Reads where each animated value will end, not where it stands now, so a test can check a slide's
// target the moment it starts. The casts drop any fraction.
Frame FinalFrame(const ClsView& view)
{
    return {static_cast<int32_t>(view.x.GetFinal()), static_cast<int32_t>(view.y.GetFinal()),
            static_cast<int32_t>(view.width.GetFinal()), static_cast<int32_t>(view.height.GetFinal())};
}

// Text for failure messages: {400, 0, 880, 900} becomes "400,0 880x900".
std::string Show(const Frame& f)
{
    return std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) + "x" + std::to_string(f.h);
}

// A control that takes a press for its own drag, as a slider's knob does.
class DragHandle : public ClsView
{
public:
    // Accepts at any point, so a press that reaches the handle becomes its drag.
    bool WantsDrag(int32_t, int32_t) override { return true; }
    bool OnDrag(int32_t, int32_t, int32_t, int32_t) override
    {
        ++drags;
        return true;
    }
    int32_t drags = 0;
};

// Shared ground for both groups of tests. It owns the clock, which moves on just when a test
// advances it, and clears the process-wide objects that would otherwise carry over into the next
// test.
class OperatorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ResourceFolder = CANTILUNE_RESOURCE_DIR; }
    void TearDown() override
    {
        // The swipe tests install a callback that holds a reference to a local vector. It has to
        // be dropped here, as that vector is gone once the test body returns.
        ClsInternalView::SetLineUpMove(nullptr);
        ClsMessageView::Free();
        ClsKeyboardManager::FreeInstance();
        InternalRootView = ClsPointer<ClsView>();
    }
    PinnedClock clock;
};

// Two plain views stand in for the songs and the playing pane, so these tests depend on the
// sliding alone and not on what the real panes contain.
class PanesTest : public OperatorWindowTest
{
protected:
    void SetUp() override
    {
        OperatorWindowTest::SetUp();
        panes = Own(new ClsLeftRightView);
        // The width of 1280 is what the expected frames are worked out from: half of it, 640, is
        // how far left the left pane rests, and all of it is how far the right pane slides out.
        panes->SetSize(1280, 800, 0, 1.2);
        panes->Init();
        left = Own(new ClsView);
        right = Own(new ClsView);
        panes->SetLeft(left, false, "Songs", ClsAnimatedColour(210.0f, 0.7f, 1.0f));
        panes->SetRight(right, false, "Playing", ClsAnimatedColour(0.0f, 0.0f, 0.0f));
    }
    // The slide timer's tick after the time given.
    void TickAfter(int32_t ms)
    {
        clock.Advance(static_cast<uint64_t>(ms));
        panes->OnMessage(panes->SlideTick(), 0);
    }
    ClsPointer<ClsLeftRightView> panes;
    ClsPointer<ClsView> left;
    ClsPointer<ClsView> right;
};
} // namespace

TEST_F(PanesTest, AtStartThePlayingPaneFillsTheViewWithTheSongsButtonAtTheTopLeft)
{
    EXPECT_TRUE(panes->IsRightShown());
    EXPECT_TRUE(IsChild(*panes, right.Raw()));
    EXPECT_FALSE(IsChild(*panes, left.Raw()));
    EXPECT_EQ(FinalFrame(*right), (Frame{0, 0, 1280, 800}));
    // Hidden, the left pane rests half a width out (-1280 / 2 = -640), so it travels less far than
    // the right pane does.
    EXPECT_EQ(FinalFrame(*left), (Frame{-640, 0, 1280, 800}));
    EXPECT_TRUE(IsChild(*panes, panes->left.button.Raw()));
    EXPECT_FALSE(IsChild(*panes, panes->right.button.Raw()));
    EXPECT_EQ(FinalFrame(*panes->left.button), (Frame{4, 4, 87, 32}));
    // The mirror of the left button: 4 px margin plus 87 px width puts its left edge 91 px from
    // the right edge, at 1189.
    EXPECT_EQ(FinalFrame(*panes->right.button), (Frame{1280 - 91, 4, 87, 32}));
    EXPECT_EQ(panes->left.button->textLabel.text, "SONGS");
    EXPECT_EQ(panes->left.button->iconTag, 1);
    EXPECT_EQ(panes->right.button->iconTag, 2);
    EXPECT_TRUE(panes->right.button->iconOnRight);
}

TEST_F(PanesTest, SlidesBothWaysAndTakesTheHiddenPaneOutOnceItHasStopped)
{
    panes->ShowLeft(ClsPointer<ClsView>());
    EXPECT_FALSE(panes->IsRightShown());
    // The left pane slides in beneath the right one, which slides out a whole width.
    EXPECT_LT(IndexOf(*panes, left.Raw()), IndexOf(*panes, right.Raw()));
    EXPECT_EQ(FinalFrame(*left).x, 0);
    EXPECT_EQ(FinalFrame(*right).x, 1280);
    // The buttons cross-fade: the one leading back is added and heads for full opacity, while the
    // one just used heads for 0 but stays a child until the slide's end.
    EXPECT_TRUE(IsChild(*panes, panes->right.button.Raw()));
    EXPECT_EQ(panes->right.button->opacity.GetFinal(), 1.0);
    EXPECT_EQ(panes->left.button->opacity.GetFinal(), 0.0);
    // A second click on the same button does nothing.
    panes->ShowLeft(ClsPointer<ClsView>());
    TickAfter(300);
    // At 300 ms the slide is still running, so the tick must leave the outgoing pane in place. The
    // next 100 ms bring the total to 400, where the tick finds it finished and removes the pane
    // and its faded button.
    EXPECT_TRUE(IsChild(*panes, right.Raw()));
    TickAfter(100);
    EXPECT_FALSE(IsChild(*panes, right.Raw()));
    EXPECT_FALSE(IsChild(*panes, panes->left.button.Raw()));
    EXPECT_TRUE(IsChild(*panes, left.Raw()));

    panes->ShowRight(ClsPointer<ClsView>());
    EXPECT_TRUE(panes->IsRightShown());
    // The playing pane must be above the songs pane in this direction too, so it is put back after
    // it in the list.
    EXPECT_GT(IndexOf(*panes, right.Raw()), IndexOf(*panes, left.Raw()));
    EXPECT_EQ(FinalFrame(*left).x, -640);
    EXPECT_EQ(FinalFrame(*right).x, 0);
    TickAfter(400);
    EXPECT_FALSE(IsChild(*panes, left.Raw()));
    EXPECT_FALSE(IsChild(*panes, panes->right.button.Raw()));
    EXPECT_TRUE(IsChild(*panes, panes->left.button.Raw()));
}

TEST_F(PanesTest, ASlideTurnedMidWayKeepsOneEntryEachAndATickOfTheFirstSlideIsIgnored)
{
    panes->ShowLeft(ClsPointer<ClsView>());
    // Saved before the turn, since SlideTick gives the new slide's id afterwards.
    const int32_t firstTick = panes->SlideTick();
    clock.Advance(200);
    panes->ShowRight(ClsPointer<ClsView>());
    // All four views are still children when the slide turns, so adding them again without a check
    // would leave double entries, and a later removal might take out just one.
    EXPECT_EQ(Entries(*panes, left.Raw()), 1);
    EXPECT_EQ(Entries(*panes, right.Raw()), 1);
    EXPECT_EQ(Entries(*panes, panes->left.button.Raw()), 1);
    EXPECT_EQ(Entries(*panes, panes->right.button.Raw()), 1);
    // The first slide's tick, queued before the turn, changes nothing.
    clock.Advance(1000);
    // By now the second slide's time is over as well, so elapsed time alone would allow the
    // tidying up. The outdated id is what keeps the left pane in.
    panes->OnMessage(firstTick, 0);
    EXPECT_TRUE(IsChild(*panes, left.Raw()));
    panes->OnMessage(panes->SlideTick(), 0);
    EXPECT_FALSE(IsChild(*panes, left.Raw()));
    EXPECT_TRUE(IsChild(*panes, right.Raw()));
    EXPECT_EQ(FinalFrame(*right).x, 0);
}

// The pane sliding out is inactive from the slide's start (its lists no longer take the keys the
// pane coming in wants); one brought back mid-way is active again.
TEST_F(PanesTest, ThePaneSlidingOutTakesNoInputFromTheSlidesStart)
{
    panes->SetActive(true);
    // Precondition: the shown pane follows the view's own active state. Without it the later check
    // for 0 would prove nothing.
    ASSERT_NE(right->active, 0);
    panes->ShowLeft(ClsPointer<ClsView>());
    EXPECT_NE(left->active, 0);
    EXPECT_EQ(right->active, 0);
    EXPECT_TRUE(IsChild(*panes, right.Raw()));
    clock.Advance(200);
    panes->ShowRight(ClsPointer<ClsView>());
    EXPECT_NE(right->active, 0);
    EXPECT_EQ(left->active, 0);
    TickAfter(1000);
    // The tick that removes the songs pane must not switch off the pane that stays.
    EXPECT_NE(right->active, 0);
}

// Drawn on top through its slide, the pane going out takes no press and lets none through to the
// pane coming in beneath it; where it has slid off, the pane coming in takes them.
TEST_F(PanesTest, APressOnThePaneSlidingOutIsTakenByNeitherPane)
{
    // One clickable fills each pane, so a click count tells which pane a press reached.
    ClsPointer<Clickable> songs = Own(new Clickable);
    ClsPointer<Clickable> playing = Own(new Clickable);
    songs->SetSize(1280, 800, 0, 1.2);
    playing->SetSize(1280, 800, 0, 1.2);
    left->AddSubview(songs);
    right->AddSubview(playing);
    panes->SetActive(true);
    panes->MouseDown(800, 400);
    panes->MouseUp(800, 400, 0, 0);
    // At rest the press does reach the playing pane, so a missing click later on is due to the
    // slide.
    ASSERT_EQ(playing->clicks, 1);
    panes->ShowLeft(ClsPointer<ClsView>());
    clock.Advance(200);
    // Brings x.value up to the advanced clock; the checks below read the current position, not the
    // final one.
    right->UpdateAnimations();
    left->UpdateAnimations();
    ASSERT_LT(right->x.value, 800.0f) << "the playing pane still covers the point";
    // The songs pane is 1280 wide, so its right edge is at x + 1280. With both conditions met, the
    // two panes overlap at x = 800.
    ASSERT_GT(left->x.value + 1280.0f, 800.0f) << "and the songs pane has reached it";
    panes->MouseDown(800, 400);
    panes->MouseUp(800, 400, 0, 0);
    EXPECT_EQ(playing->clicks, 1);
    EXPECT_EQ(songs->clicks, 0);
    // A point 20 px left of the playing pane's present edge; the next check makes sure it still
    // lies on the songs pane.
    const int32_t uncovered = static_cast<int32_t>(right->x.value) - 20;
    ASSERT_GT(uncovered, static_cast<int32_t>(left->x.value));
    panes->MouseDown(uncovered, 400);
    panes->MouseUp(uncovered, 400, 0, 0);
    EXPECT_EQ(songs->clicks, 1);
}

TEST_F(PanesTest, AResizeMidSlidePutsThePanesAtOnceWhereTheyRestForTheNewWidth)
{
    panes->ShowLeft(ClsPointer<ClsView>());
    clock.Advance(100);
    panes->SetSize(1000, 700, 0, 1.2);
    // The resize comes 100 ms into the slide, yet the targets are those of the new width: the
    // songs pane at 0 and the playing pane a full 1000 out.
    EXPECT_EQ(FinalFrame(*left), (Frame{0, 0, 1000, 700}));
    EXPECT_EQ(FinalFrame(*right), (Frame{1000, 0, 1000, 700}));
    EXPECT_FALSE(right->x.IsRunning());
    EXPECT_EQ(FinalFrame(*panes->right.button), (Frame{1000 - 91, 4, 87, 32}));
    panes->ShowRight(ClsPointer<ClsView>());
    clock.Advance(50);
    panes->SetSize(800, 600, 0, 1.2);
    // Turned back before this resize, the songs pane rests at half the new width: -800 / 2 = -400.
    EXPECT_EQ(FinalFrame(*left), (Frame{-400, 0, 800, 600}));
    EXPECT_EQ(FinalFrame(*right), (Frame{0, 0, 800, 600}));
    // The next tick finds the movement over and tidies up.
    panes->OnMessage(panes->SlideTick(), 0);
    // Only 50 ms have passed since the turn, so it is the resize that ended the movement, not the
    // clock.
    EXPECT_FALSE(IsChild(*panes, left.Raw()));
}

namespace
{
// Tests of the whole root view, built anew for each test with its real panes, preview and Hide
// button.
class RootViewTest : public OperatorWindowTest
{
protected:
    void SetUp() override
    {
        OperatorWindowTest::SetUp();
        view = std::make_unique<ClsInternalView>();
        view->Build();
    }
    // The keyboard manager is freed while the view still exists, and the view goes before the base
    // clears InternalRootView. The base calls FreeInstance once more, so that call has to bear
    // being repeated.
    void TearDown() override
    {
        ClsKeyboardManager::FreeInstance();
        view.reset();
        OperatorWindowTest::TearDown();
    }
    std::unique_ptr<ClsInternalView> view;
};
} // namespace

TEST_F(RootViewTest, TheFramesFollowTheWidthThePanelAndTheLayoutFlag)
{
    struct Case
    {
        int32_t width;
        bool panelShown;
        bool layoutFlag;
        bool stackChild;
        Frame stack;
        bool previewChild;
        Frame preview;
        Frame hide;
    };
    // Marks a frame that is not checked. For the stack and the preview it goes with a false child
    // flag; for the Hide button the loop compares against it.
    const Frame any{0, 0, 0, 0};
    // The limit lies between 700 and 701. Up to 700 the stack takes the full width and there is no
    // preview; from 701 the stack keeps 400 and the preview gets the rest, 701 - 400 = 301. The
    // Hide button sits 5 px inside the preview's corner, at 405, or at 5 with a narrower 22 px
    // once the panel is hidden and the preview starts at 0.
    const std::vector<Case> cases = {
        {700, true, false, true, {0, 0, 700, 900}, false, any, any},
        {701, true, false, true, {0, 0, 400, 900}, true, {400, 0, 301, 900}, {405, 5, 80, 30}},
        {1280, true, false, true, {0, 0, 400, 900}, true, {400, 0, 880, 900}, {405, 5, 80, 30}},
        {1280, false, false, false, {0, 0, 400, 900}, true, {0, 0, 1280, 900}, {5, 5, 22, 30}},
        {1280, true, true, false, any, true, {0, 0, 1280, 900}, any},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + (c.panelShown ? " shown" : " hidden") + (c.layoutFlag ? " flag" : ""));
        // A fresh view per case, so a hidden panel or a set flag does not reach the next one. The
        // new view is constructed before the assignment destroys the old one.
        view = std::make_unique<ClsInternalView>();
        view->Build();
        view->SetSize(c.width, 900, 0, 1.2);
        if (!c.panelShown)
            view->OnHideClicked(ClsPointer<ClsView>());
        // Hiding the panel opens the shortcuts box, which is of no interest here.
        ClsMessageView::Free();
        view->SetLayoutFlag(c.layoutFlag ? 1 : 0);
        // Giving the same size again must not bring a hidden panel back; the fourth case relies on
        // that.
        view->SetSize(c.width, 900, 0, 1.2);
        EXPECT_EQ(IsChild(*view, view->stack.Raw()), c.stackChild);
        EXPECT_EQ(IsChild(*view, view->preview.Raw()), c.previewChild);
        if (c.stackChild)
        {
            EXPECT_EQ(FinalFrame(*view->stack), c.stack) << Show(FinalFrame(*view->stack));
        }
        if (c.previewChild)
        {
            EXPECT_EQ(FinalFrame(*view->preview), c.preview) << Show(FinalFrame(*view->preview));
        }
        if (!(c.hide == any))
        {
            EXPECT_EQ(FinalFrame(*view->hideButton), c.hide) << Show(FinalFrame(*view->hideButton));
        }
        // The button shows only once the pointer has moved.
        EXPECT_FALSE(IsChild(*view, view->hideButton.Raw()));
    }
}

TEST_F(RootViewTest, ALibraryLeftForLaterIsBuiltOnceByThePressThatReachesForIt)
{
    view = std::make_unique<ClsInternalView>();
    // With true, the library view is created but its screen and tabs are left empty until
    // something asks for them.
    view->Build(true);
    view->SetSize(1280, 900, 0, 1.2);
    auto* library = dynamic_cast<ClsDataView*>(view->library.Raw());
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->songsScreen.IsEmpty());
    EXPECT_TRUE(library->tabs.IsEmpty());
    // The pane's button is pressed: the library is there before the slide brings it in.
    view->InterceptDown(20, 20);
    ASSERT_FALSE(library->songsScreen.IsEmpty());
    ASSERT_FALSE(library->tabs.IsEmpty());
    EXPECT_TRUE(IsChild(*library, library->tabs.Raw()));
    // The tabs already have the stack's 400 px width, so the late build also catches up on the
    // layout done before it.
    EXPECT_EQ(FinalFrame(*library->tabs), (Frame{0, 0, 400, 900}));
    // Later presses, and start-up's own call once the first frame shows, build nothing again.
    const ClsPurchaseListView* songs = library->songsScreen.Raw();
    view->InterceptUp(20, 20);
    view->InterceptDown(30, 30);
    view->BuildLibrary();
    // The same address shows that the screen was kept and not replaced by a new one.
    EXPECT_EQ(library->songsScreen.Raw(), songs);
}

TEST_F(RootViewTest, HiddenInAWideWindowThenNarrowedTheStackShows)
{
    view->SetSize(1280, 900, 0, 1.2);
    view->OnHideClicked(ClsPointer<ClsView>());
    EXPECT_FALSE(IsChild(*view, view->stack.Raw()));
    view->SetSize(600, 900, 0, 1.2);
    EXPECT_TRUE(IsChild(*view, view->stack.Raw()));
    // The stack was taken out when the panel was hidden; narrowing puts it back, and must do so
    // exactly once.
    EXPECT_EQ(Entries(*view, view->stack.Raw()), 1);
    EXPECT_EQ(FinalFrame(*view->stack), (Frame{0, 0, 600, 900}));
    EXPECT_FALSE(IsChild(*view, view->preview.Raw()));
    // Wide again: the panel shows with its Hide button as it was first.
    view->SetSize(1280, 900, 0, 1.2);
    EXPECT_TRUE(view->panelShown);
    EXPECT_EQ(FinalFrame(*view->preview), (Frame{400, 0, 880, 900}));
    EXPECT_EQ(view->hideButton->textLabel.text, "HIDE");
}

TEST_F(RootViewTest, TheHideButtonComesOverThePreviewFadesAfterTwoSecondsAndGoes)
{
    view->SetSize(1280, 900, 0, 1.2);
    // Over the panel nothing shows.
    view->MouseMove(399, 300);
    EXPECT_FALSE(IsChild(*view, view->hideButton.Raw()));
    // The stack covers x from 0 to 399, so 400 is the preview's first column and the first place
    // that reveals the button.
    view->MouseMove(400, 300);
    ASSERT_TRUE(IsChild(*view, view->hideButton.Raw()));
    EXPECT_EQ(view->hideButton->opacity.GetFinal(), 1.0);
    // Each phase of the button has its own tick id, so this one goes stale at the next move.
    const int32_t firstTick = view->HideTick();
    // Another move restarts the count: the earlier tick is not this phase's.
    clock.Advance(1500);
    view->MouseMove(700, 300);
    view->OnMessage(firstTick, 0);
    EXPECT_EQ(view->hideButton->opacity.GetFinal(), 1.0);
    // Two seconds after the second move, with the current id, the fade begins. The button stays a
    // child while it fades, and a further tick under a newly fetched id removes it.
    clock.Advance(2000);
    view->OnMessage(view->HideTick(), 0);
    EXPECT_EQ(view->hideButton->opacity.GetFinal(), 0.0);
    EXPECT_TRUE(IsChild(*view, view->hideButton.Raw()));
    clock.Advance(2000);
    view->OnMessage(view->HideTick(), 0);
    EXPECT_FALSE(IsChild(*view, view->hideButton.Raw()));
    // Narrow, nothing shows at all.
    view->SetSize(700, 900, 0, 1.2);
    view->MouseMove(600, 300);
    EXPECT_FALSE(IsChild(*view, view->hideButton.Raw()));
}

TEST_F(RootViewTest, HidingThePanelShowsTheShortcutsUntilTheyAreNoLongerWanted)
{
    view->SetSize(1280, 900, 0, 1.2);
    view->OnHideClicked(ClsPointer<ClsView>());
    // Holding the pointer keeps the box alive while the raw pointer from the cast is in use.
    ClsPointer<ClsView> box = view->GetTopOverlay();
    auto* question = dynamic_cast<ClsQuestionView*>(box.Raw());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title.text, "Shortcuts");
    EXPECT_EQ(question->maxWidth, 450);
    EXPECT_EQ(question->messageAlignment, -1);
    EXPECT_NE(std::string(question->message.text.CStr()).find("\n\nF11 - Toggle Full Screen"), std::string::npos);
    ASSERT_EQ(question->buttons.size(), 2u);
    EXPECT_EQ(question->buttons[0].button->textLabel.text, "OK");
    EXPECT_EQ(question->buttons[1].button->textLabel.text, "DON'T SHOW AGAIN");
    EXPECT_EQ(view->hideButton->iconTag, 2);
    // With the panel hidden the button has no text, in keeping with its 22 px width in the frames
    // test.
    EXPECT_TRUE(view->hideButton->textLabel.text.IsEmpty());
}

TEST_F(RootViewTest, ASwipeOfAHundredPixelsMovesTheLineUpOneStepPerPress)
{
    std::vector<int32_t> moves;
    ClsInternalView::SetLineUpMove([&](int32_t step) { moves.push_back(step); });
    view->SetSize(1280, 900, 0, 1.2);
    struct Case
    {
        int32_t dx;
        int32_t dy;
        std::vector<int32_t> expected;
    };
    // A swipe counts from exactly 100 px sideways, and its sign gives the step. A vertical drift
    // of 99 is allowed and one of 100 is not, upwards or downwards.
    const std::vector<Case> cases = {
        {99, 0, {}},     {100, 0, {1}},   {-100, 0, {-1}}, {-99, 0, {}},
        {100, 99, {1}},  {100, 100, {}},  {150, -99, {1}}, {100, -100, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        moves.clear();
        view->MouseDown(200, 400);
        // The way is made in two moves so that the distance has to be measured from the press: for
        // dx = 100 each move covers 50 px, and neither would be enough alone.
        view->MouseMove(200 + c.dx / 2, 400 + c.dy / 2);
        view->MouseMove(200 + c.dx, 400 + c.dy);
        view->MouseUp(200 + c.dx, 400 + c.dy, 0, 0);
        EXPECT_EQ(moves, c.expected);
    }
    // A second step in the same press does not move again; a new press does.
    moves.clear();
    // From the press at 300 the moves stand at +120, +240 and -120. The first gives the one step;
    // neither going further nor swinging back past the limit the other way adds another.
    view->MouseDown(300, 400);
    view->MouseMove(420, 400);
    view->MouseMove(540, 400);
    view->MouseMove(180, 400);
    view->MouseUp(180, 400, 0, 0);
    EXPECT_EQ(moves, std::vector<int32_t>{1});
    // Without a press the pointer's moves are no swipe.
    view->MouseMove(500, 400);
    view->MouseMove(100, 400);
    EXPECT_EQ(moves, std::vector<int32_t>{1});
}

TEST_F(RootViewTest, APressAControlTakesForItsDragIsNoSwipe)
{
    std::vector<int32_t> moves;
    ClsInternalView::SetLineUpMove([&](int32_t step) { moves.push_back(step); });
    view->SetSize(1280, 900, 0, 1.2);
    ClsPointer<DragHandle> knob = Own(new DragHandle);
    knob->SetPosition(100, 300, 0, 2, 1.2);
    knob->SetSize(200, 40, 0, 1.2);
    view->playing->AddSubview(ClsPointer<ClsView>(knob));
    // The knob covers 100 to 300 across and 300 to 340 down, so the press lands on it. The 150 px
    // that follow would be a swipe anywhere else.
    view->MouseDown(150, 320);
    view->MouseMove(300, 320);
    view->MouseUp(300, 320, 0, 0);
    // Shows that the knob really received the drag; otherwise an empty list of moves could just
    // mean that the press went astray.
    EXPECT_GT(knob->drags, 0);
    EXPECT_TRUE(moves.empty());
}

TEST_F(RootViewTest, F11TogglesTheWindowsFullScreen)
{
    EXPECT_EQ(view->fullScreen, 0);
    EXPECT_TRUE(view->OnKey(KeyF11, false, false));
    EXPECT_EQ(view->fullScreen, 1);
    EXPECT_TRUE(view->OnKey(KeyF11, false, false));
    EXPECT_EQ(view->fullScreen, 0);
    // A key the root view does not handle is reported as not taken.
    EXPECT_FALSE(view->OnKey(KeyEscape, false, false));
}
