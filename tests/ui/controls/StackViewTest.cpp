// The stack view: pushes, modal pushes, pops and PopTo against the children, positions,
// captions and the calls to the views that pushed, with the timer's tick run by hand.
#include "ControlTestSupport.h"
#include "support/Clickable.h"
#include "support/PinnedClock.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/ScrollView.h"
#include "ui/views/StackView.h"

#include <functional>

namespace
{
// Log of who was told of which pop, as "parent <- child", in the order of the calls. It lives at
// namespace scope because a Screen has no link to the fixture, so it outlives each test and SetUp
// has to clear it.
std::vector<std::string> popped;

// A stackable view with a name, so that children and pops can be compared as strings. The casts to
// Screen in this file are unchecked and hold because the tests here put nothing but Screens on the
// stack.
class Screen : public ClsStackableView
{
public:
    explicit Screen(std::string screenName) : name(std::move(screenName)) {}
    bool OnChildPopped(ClsPointer<ClsView> child) override
    {
        // The entry is written before the hook runs, so pops caused by the hook are logged after
        // this one.
        popped.push_back(name + " <- " + static_cast<Screen*>(child.Raw())->name);
        if (onPopped)
            onPopped();
        return true;
    }
    std::string name;
    // Optional; runs inside the stack's own pop, which lets a test change the stack while it is
    // still popping.
    std::function<void()> onPopped;
};

class StackViewTest : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        popped.clear();
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        root->AddSubview(stack);
        // The odd width exercises the rounding of the half-way position: half of 1001 is 500.5,
        // and the cast in X() cuts towards zero, so a covered view is expected at -500.
        stack->SetSize(1001, 600, 0, 1.2);
        stack->InitBackButton();
    }
    ClsPointer<Screen> Make(const std::string& name) { return ClsPointer<Screen>(new Screen(name)); }
    // Lets the slides end and the tick tidy up.
    void Settle()
    {
        // Both steps are needed: moving the clock only ends the slides, while the tick is what
        // takes covered and departed views out of the children.
        clock.Advance(500);
        stack->OnMessage(0, 0);
    }
    std::vector<std::string> Children()
    {
        // Names come in child order, bottom first, so the last one is drawn on top.
        std::vector<std::string> names;
        for (const ClsPointer<ClsView>& child : stack->children)
            if (!child.IsEmpty())
                names.push_back(static_cast<Screen*>(child.Raw())->name);
        return names;
    }
    // X and Y read where a slide will end, not where it is now, so they can be checked right after
    // a push or pop. The current place is read from x.value or y.value.
    static int32_t X(const ClsPointer<Screen>& s) { return static_cast<int32_t>(s->x.GetFinal()); }
    static int32_t Y(const ClsPointer<Screen>& s) { return static_cast<int32_t>(s->y.GetFinal()); }
    // The stack has a single header button that moves from view to view, so its parent tells which
    // view shows it.
    bool HeaderOn(const ClsPointer<Screen>& s) { return stack->headerButton.GetParent().Raw() == s.Raw(); }

    // Declared before the views so that the clock is pinned before they are built and released
    // only after they are destroyed.
    PinnedClock clock;
    ClsPointer<ClsView> root{new ClsView};
    ClsPointer<ClsStackView> stack;
};
} // namespace

TEST_F(StackViewTest, PushCoversHalfWayAndPopBringsTheCoveredViewBack)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    ASSERT_TRUE(stack->SetRootView(a));
    EXPECT_FALSE(HeaderOn(a)) << "the bottom view has no header";
    ASSERT_TRUE(stack->Push(b, a));
    EXPECT_FALSE(stack->Push(b, a)) << "a view already on the stack";
    EXPECT_EQ(X(a), -500);
    EXPECT_EQ(X(b), 0);
    EXPECT_EQ(static_cast<int32_t>(b->x.value), 1001) << "it slides in from the right";
    EXPECT_EQ(b->GetWidth(), 1001);
    EXPECT_TRUE(HeaderOn(b));
    EXPECT_EQ(stack->headerButton.textLabel.text, "BACK");
    EXPECT_EQ(stack->headerButton.iconTag, 1);
    EXPECT_EQ(Children(), (std::vector<std::string>{"a", "b"}));
    Settle();
    EXPECT_EQ(Children(), (std::vector<std::string>{"b"})) << "a covered view leaves the children";

    // An empty pointer names no view to tell apart: the top one is popped.
    ASSERT_TRUE(stack->Pop(ClsPointer<ClsView>()));
    EXPECT_EQ(Children(), (std::vector<std::string>{"a", "b"})) << "the view below goes under the leaving one";
    // Brings a's current value up to the pinned clock. No time has passed since the pop, so it
    // stands at its start, -500, while its target is already 0.
    a->UpdateAnimations();
    EXPECT_EQ(static_cast<int32_t>(a->x.value), -500);
    EXPECT_EQ(X(a), 0);
    EXPECT_EQ(X(b), 1001);
    EXPECT_EQ(popped, (std::vector<std::string>{"a <- b"}));
    Settle();
    EXPECT_EQ(Children(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(stack->leaving.empty());
}

TEST_F(StackViewTest, AModalPushRisesAndLeavesTheCoveredViewWhereItIs)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    ClsPointer<Screen> c = Make("c");
    stack->SetRootView(a);
    stack->Push(b, a);
    // Ends b's own slide first, so that its place at 0 afterwards shows the modal push did not
    // move it.
    Settle();
    stack->PushModal(c, b);
    EXPECT_EQ(X(b), 0) << "the covered view stays";
    EXPECT_EQ(static_cast<int32_t>(c->y.value), 600);
    EXPECT_EQ(Y(c), 0);
    EXPECT_EQ(stack->headerButton.textLabel.text, "DONE");
    EXPECT_TRUE(stack->headerButton.iconLabel.text.IsEmpty());
    Settle();
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_EQ(Y(c), 600) << "it slides down";
    EXPECT_EQ(stack->headerButton.textLabel.text, "BACK");
    EXPECT_TRUE(HeaderOn(b));
    EXPECT_EQ(popped, (std::vector<std::string>{"b <- c"}));
}

TEST_F(StackViewTest, PopWithOneViewAndPopToAViewNotOnTheStack)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    ClsPointer<Screen> c = Make("c");
    ClsPointer<ClsFocusView> field(new ClsFocusView);
    stack->SetRootView(a);
    field->SetFocus();
    // The bottom view can't be popped: it stays, and nobody is told, yet the focus is still
    // cleared.
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_EQ(Children(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr) << "the focus goes";
    EXPECT_TRUE(popped.empty());

    stack->Push(b, a);
    stack->Push(c, ClsPointer<ClsStackableView>()); // pushed without a parent: nobody is told
    ClsPointer<Screen> stranger = Make("stranger");
    // For a view that isn't on the stack, everything above the bottom view goes: three entries
    // become one. Popping c logs nothing because it has no parent, so only b's pop appears.
    stack->PopTo(stranger);
    EXPECT_EQ(stack->entries.size(), 1u);
    EXPECT_EQ(popped, (std::vector<std::string>{"a <- b"}));
}

TEST_F(StackViewTest, AViewPushedAgainWhileItSlidesAwayStaysOnTop)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    stack->SetRootView(a);
    stack->Push(b, a);
    Settle();
    stack->Pop(ClsPointer<ClsView>());
    clock.Advance(100); // half-way out
    ASSERT_TRUE(stack->Push(b, a));
    // The second push has to take b off the leaving list; otherwise the next tick would remove it
    // as a view that had finished sliding out.
    EXPECT_TRUE(stack->leaving.empty());
    Settle();
    Settle();
    EXPECT_EQ(Children(), (std::vector<std::string>{"b"})) << "the tick did not take the new top away";
    EXPECT_EQ(X(b), 0);
}

TEST_F(StackViewTest, AParentFreedBeforeItsChildPopsIsStillTold)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> c = Make("c");
    stack->SetRootView(a);
    {
        // The inner scope drops the test's own reference to b while c is still above it.
        ClsPointer<Screen> b = Make("b");
        stack->Push(b, a);
        stack->Push(c, b);
    }
    // b is held by its entry; popping c tells b, then b.
    stack->Pop(ClsPointer<ClsView>());
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_EQ(popped, (std::vector<std::string>{"b <- c", "a <- b"}));
}

TEST_F(StackViewTest, PopToPopsOnlyWhatWasAboveWhenItBegan)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    ClsPointer<Screen> c = Make("c");
    ClsPointer<Screen> d = Make("d");
    stack->SetRootView(a);
    stack->Push(b, a);
    stack->Push(c, b);
    // Told that c went, b pushes d: PopTo(b) must not pop d too.
    b->onPopped = [&] { stack->Push(d, b); };
    // The entries go from a, b, c to a, b and then, through b's hook, to a, b, d. A loop that
    // popped until b was on top would remove d as well and leave two.
    stack->PopTo(b);
    ASSERT_EQ(stack->entries.size(), 3u);
    EXPECT_EQ(stack->entries.back().view.Raw(), d.Raw());
}

TEST_F(StackViewTest, AResizeDuringASlideSizesAtOnceAndTheSlideGoesOn)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    stack->SetRootView(a);
    stack->Push(b, a);
    clock.Advance(100);
    stack->SetSize(800, 500, 0, 1.2);
    EXPECT_EQ(a->GetWidth(), 800);
    EXPECT_EQ(b->GetHeight(), 500);
    // Half of the new width would be -400; the target set at the push is kept.
    EXPECT_EQ(X(a), -500) << "the slide keeps its old target";
    EXPECT_TRUE(b->x.IsRunning());
}

TEST_F(StackViewTest, TheHeaderButtonPops)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    stack->SetRootView(a);
    stack->Push(b, a);
    // The click is passed straight to the button, so no layout or hit test is involved.
    EXPECT_TRUE(stack->headerButton.OnClick(3, 3));
    EXPECT_EQ(stack->entries.size(), 1u);
    EXPECT_EQ(popped, (std::vector<std::string>{"a <- b"}));
}

TEST_F(StackViewTest, AViewSlidingAwayTakesNoMoreKeys)
{
    ClsPointer<Screen> a = Make("a");
    ClsPointer<Screen> b = Make("b");
    ClsPointer<ClsScrollView> list(new ClsScrollView);
    b->AddSubview(list);
    root->SetActive(true);
    ASSERT_TRUE(stack->SetRootView(a));
    ASSERT_TRUE(stack->Push(b, a));
    Settle();
    ClsKeyboardManager* manager = ClsKeyboardManager::GetInstance();
    EXPECT_TRUE(manager->IsTarget(list.Raw())) << "the screen on top takes its keys";
    ASSERT_TRUE(stack->Pop(ClsPointer<ClsView>()));
    EXPECT_EQ(Children(), (std::vector<std::string>{"a", "b"})) << "still sliding away";
    EXPECT_FALSE(manager->IsTarget(list.Raw())) << "the arrows go to the screen coming back";
    // Pushed again while it slides away, it takes them again.
    ASSERT_TRUE(stack->Push(b, a));
    EXPECT_TRUE(manager->IsTarget(list.Raw()));
    ASSERT_TRUE(stack->Pop(ClsPointer<ClsView>()));
    Settle();
    EXPECT_FALSE(manager->IsTarget(list.Raw()));
    // The tree is made inactive while the keyboard manager still exists, and only then is the
    // manager freed.
    root->SetActive(false);
    ClsKeyboardManager::FreeInstance();
}

TEST_F(StackViewTest, AViewSlidingAwayTakesNoPressAndLetsNoneThroughWhereItStillCovers)
{
    // The two kinds of push leave in different directions, down for a modal view and right for a
    // pushed one, so the points that are covered or uncovered differ per round.
    for (const bool modal : {true, false})
    {
        SCOPED_TRACE(modal ? "modal" : "pushed");
        ClsPointer<Screen> a = Make("a");
        ClsPointer<Screen> b = Make("b");
        ClsPointer<Clickable> beneath(new Clickable);
        ClsPointer<Clickable> leaving(new Clickable);
        a->AddSubview(beneath);
        b->AddSubview(leaving);
        // Both controls fill the whole screen, so which one counts a click depends only on the
        // stack and not on where the press lands inside a view.
        beneath->SetSize(1001, 600, 0, 1.2);
        leaving->SetSize(1001, 600, 0, 1.2);
        root->SetSize(1001, 600, 0, 1.2);
        root->SetActive(true);
        ASSERT_TRUE(stack->SetRootView(a));
        ASSERT_TRUE(modal ? stack->PushModal(b, a) : stack->Push(b, a));
        Settle();
        root->MouseDown(700, 500);
        root->MouseUp(700, 500, 0, 0);
        EXPECT_EQ(leaving->clicks, 1) << "the view on top takes presses";
        EXPECT_EQ(beneath->clicks, 0);

        ASSERT_TRUE(stack->Pop(ClsPointer<ClsView>()));
        clock.Advance(100);
        // Still drawn over the point, and still a child of the stack, a quarter of the way out.
        ASSERT_EQ(Children(), (std::vector<std::string>{"a", "b"}));
        b->UpdateAnimations();
        a->UpdateAnimations();
        // Checks that the press below really hits the leaving view: (700, 500) is covered while a
        // modal view's top is above 500 or a pushed view's left edge is before 700. The same
        // movement has already bared the top strip in the modal case and the left strip in the
        // other, hence the later points (700, 10) and (10, 500).
        ASSERT_LT(modal ? b->y.value : b->x.value, modal ? 500.0f : 700.0f);
        root->MouseDown(700, 500);
        root->MouseUp(700, 500, 0, 0);
        EXPECT_EQ(leaving->clicks, 1) << "a view done with takes nothing more";
        EXPECT_EQ(beneath->clicks, 0) << "nor does a control it still hides";
        // Where it has slid off, the view coming back takes presses at once.
        root->MouseDown(modal ? 700 : 10, modal ? 10 : 500);
        root->MouseUp(modal ? 700 : 10, modal ? 10 : 500, 0, 0);
        EXPECT_EQ(beneath->clicks, 1);

        Settle();
        root->MouseDown(700, 500);
        // Read before the release: the press alone has already raised the count.
        EXPECT_EQ(beneath->clicks, 2);
        root->MouseUp(700, 500, 0, 0);
        root->SetActive(false);
        stack->PopTo(ClsPointer<ClsView>());
        Settle();
        // The next round starts with a new stack, set up as in SetUp. The log of pops is not
        // cleared between rounds, which is harmless as this test never reads it.
        root->RemoveSubview(stack);
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        root->AddSubview(stack);
        stack->SetSize(1001, 600, 0, 1.2);
        stack->InitBackButton();
    }
}
