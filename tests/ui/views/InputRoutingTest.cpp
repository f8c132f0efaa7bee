// Pointer input walked through the view tree: a table of trees, pointer sequences and the calls
// they must produce (candidates, clicks on press or on release, drags, hover, overlays, the
// wheel, the cursor, focus), and handlers that change the tree under the walk.
#include "support/PinnedClock.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/FocusView.h"
#include "ui/views/InputState.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each test builds a small tree of recording views, feeds pointer events to the root, and compares
// this log with the calls it expects, in order. A view appends its entry first and runs its
// configured handler afterwards, so a handler that removes the view cannot lose the entry. Events
// carry root coordinates, while the entries show the coordinates each view was given. The log is
// shared by every test in the process, so a test that reads it must clear it first; the drag and
// click candidates and the focus also live outside the trees and outlast a single event.
std::vector<std::string> calls;

std::string Point(int32_t x, int32_t y)
{
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// A view that says what happens to it and answers as configured.
class Node : public ClsView
{
public:
    explicit Node(std::string nodeName) : name(std::move(nodeName)) {}
    bool WantsDrag(int32_t, int32_t) override { return wantsDrag; }
    bool IsClickable(int32_t, int32_t) override { return clickable; }
    // Logged only when it takes the press, so trees that do not intercept need no such entries in
    // their expected lists.
    bool InterceptDown(int32_t x, int32_t y) override
    {
        if (interceptDown)
            calls.push_back(name + ".interceptDown" + Point(x, y));
        return interceptDown;
    }
    bool InterceptUp(int32_t, int32_t) override { return false; }
    bool OnClick(int32_t x, int32_t y) override
    {
        calls.push_back(name + ".click" + Point(x, y));
        // The handler may take this node out of the tree and drop the map's pointer to it, so
        // nothing of the node is read after the call. The other handlers follow the same order.
        if (onClick)
            onClick();
        return true;
    }
    bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) override
    {
        calls.push_back(name + ".drag" + Point(x, y) + Point(dx, dy));
        return true;
    }
    bool OnDragEnd(int32_t, int32_t, float, float vy) override
    {
        // The speed is cut to a whole number so that the entry reads "vy=-3"; std::to_string of a
        // float would add six decimals.
        calls.push_back(name + ".dragEnd vy=" + std::to_string(static_cast<int32_t>(vy)));
        if (onDragEnd)
            onDragEnd();
        return true;
    }
    bool OnHoverEnter() override
    {
        calls.push_back(name + ".enter");
        return true;
    }
    bool OnHoverLeave() override
    {
        calls.push_back(name + ".leave");
        if (onLeave)
            onLeave();
        return true;
    }
    bool OnWheel(int32_t delta) override
    {
        // A refusal is not logged, so a view that was asked and declined looks the same in the log
        // as one that was never asked.
        if (!takesWheel)
            return false;
        calls.push_back(name + ".wheel " + std::to_string(delta));
        if (onWheel)
            onWheel();
        return true;
    }
    // Writes the kind even when it answers false: a cursor of 0 counts as no answer of its own.
    bool QueryCursor(int32_t, int32_t, int32_t* kind) override
    {
        *kind = cursor;
        return cursor != 0;
    }

    std::string name;
    bool wantsDrag = false;
    bool clickable = false;
    bool interceptDown = false;
    bool takesWheel = false;
    int32_t cursor = 0;
    std::function<void()> onClick;
    std::function<void()> onDragEnd;
    std::function<void()> onLeave;
    std::function<void()> onWheel;
};

// A focus view that says when it is clicked.
class Field : public ClsFocusView
{
public:
    explicit Field(std::string fieldName) : name(std::move(fieldName)) {}
    bool OnClick(int32_t x, int32_t y) override
    {
        calls.push_back(name + ".click" + Point(x, y));
        // The base class must still get the click, since nothing in this class sets the focus that
        // the test looks for.
        return ClsFocusView::OnClick(x, y);
    }
    std::string name;
};

// The trees of the cases, by name, built fresh for each case.
struct Tree
{
    // The map holds a pointer of its own to each view, so removing a view from its parent does not
    // free it while its entry remains.
    std::map<std::string, ClsPointer<ClsView>> views;
    // The cast is unchecked: use it only for names whose view is a Node. An unknown name puts an
    // empty entry into the map.
    Node* operator[](const std::string& name) { return static_cast<Node*>(views[name].Raw()); }

    // The parent must have been added before, and an empty parent name makes a view that stands
    // alone, as the root does. The position is relative to the parent. Of two siblings the one
    // added later lies on top, which the hover and cursor cases rely on.
    ClsPointer<Node> Add(const std::string& parent, const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        ClsPointer<Node> node(new Node(name));
        // A time of 0 puts the view in place at once, so input can be sent without waiting for a
        // move to end.
        node->SetPosition(x, y, 0, 2, 1.2);
        node->SetSize(w, h, 0, 1.2);
        views[name] = node;
        if (!parent.empty())
            views[parent]->AddSubview(node);
        return node;
    }
};

struct Step
{
    char kind; // d down, m move, u up, w wheel, c cursor
    int32_t x;
    int32_t y;
    // The default lets a step be written with three values; a release written so ends its drag
    // with vy=0.
    int32_t value = 0; // wheel delta, or vy of a release
};

// The tree is given as a function, not as a finished tree, so nothing is built until the case runs
// and no case sees the views of another. The expected list is the whole log: an extra call fails
// the case as much as a missing one.
struct RoutingCase
{
    const char* name;
    std::function<void(Tree&)> build;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

std::vector<RoutingCase> Cases()
{
    // root 0,0 200x200 holds a panel at 10,10 (100x100), holding a button at 10,10 (20x20):
    // the button covers root points 20 to 39.
    auto buttonInPanel = [](Tree& t)
    {
        t.Add("", "root", 0, 0, 200, 200);
        t.Add("root", "panel", 10, 10, 100, 100);
        t.Add("panel", "button", 10, 10, 20, 20)->clickable = true;
    };
    // The same with the panel scrolling (it wants drags).
    auto buttonInScroller = [](Tree& t)
    {
        t.Add("", "root", 0, 0, 200, 200);
        t.Add("root", "scroller", 10, 10, 100, 100)->wantsDrag = true;
        t.Add("scroller", "button", 10, 10, 20, 20)->clickable = true;
    };
    // Expected points are the event's point less the offsets of the views above: a press at 25,25
    // reaches the button as 25-10-10 = 5,5. A click that waited reports the release point, so
    // 26,27 gives 6,7. Drag distances count from the press and not from the last move: after 25,31
    // and then 25,40 the second drag says 15, not 9.
    return {
        {"a plain button clicks on the press", buttonInPanel, {{'d', 25, 25}, {'u', 25, 25}}, {"button.click(5,5)"}},
        {"a press beside every clickable view clicks nothing", buttonInPanel, {{'d', 60, 60}, {'u', 60, 60}}, {}},
        {"inside a scroller the click waits for the release",
         buttonInScroller,
         {{'d', 25, 25}, {'u', 26, 27}},
         {"scroller.dragEnd vy=0", "button.click(6,7)"}},
        {"a release outside the button clicks nothing", buttonInScroller, {{'d', 25, 25}, {'u', 45, 25}},
         {"scroller.dragEnd vy=0"}},
        {"five units either way is not a drag yet",
         buttonInScroller,
         {{'d', 25, 25}, {'m', 30, 30}, {'m', 20, 20}, {'u', 20, 20}},
         {"scroller.dragEnd vy=0", "button.click(0,0)"}},
        {"six units is a drag, measured from the press, and the click is gone",
         buttonInScroller,
         {{'d', 25, 25}, {'m', 25, 31}, {'m', 25, 40}, {'u', 25, 25, -3}},
         {"scroller.drag(15,21)(0,6)", "scroller.drag(15,30)(0,15)", "scroller.dragEnd vy=-3"}},
        {"the innermost willing views are the candidates",
         [](Tree& t)
         {
             t.Add("", "root", 0, 0, 200, 200);
             auto outer = t.Add("root", "outer", 0, 0, 200, 200);
             outer->wantsDrag = true;
             outer->clickable = true;
             // The press at 60,60 lies inside both views and reaches this one as 10,10. The outer
             // view is just as willing, so it would show up in the log if it were chosen for
             // either part.
             auto inner = t.Add("outer", "inner", 50, 50, 50, 50);
             inner->wantsDrag = true;
             inner->clickable = true;
         },
         {{'d', 60, 60}, {'u', 60, 60}},
         // The inner view is both candidates: it clicks on the press, and its drag still ends
         // on the release.
         {"inner.click(10,10)", "inner.dragEnd vy=0"}},
        {"a view that intercepts the press keeps it from its children",
         [](Tree& t)
         {
             t.Add("", "root", 0, 0, 200, 200);
             t.Add("root", "cover", 0, 0, 100, 100)->interceptDown = true;
             // Lies under the press and is clickable, so a walk that went on past the cover would
             // log its click.
             t.Add("cover", "button", 0, 0, 50, 50)->clickable = true;
         },
         {{'d', 10, 10}, {'u', 10, 10}},
         {"cover.interceptDown(10,10)"}},
        {"an overlay takes the press; the host may take it as its own",
         [](Tree& t)
         {
             t.Add("", "root", 0, 0, 200, 200)->clickable = true;
             // The first press falls on this button, yet the root gets the click: while the
             // overlay shows, the views beneath it are not reached.
             t.Add("root", "button", 0, 0, 50, 50)->clickable = true;
             // Made by hand because Add would make it an ordinary subview. It is given no
             // position: the press at 100,100 arrives as 20,20, so the 40x40 box stands at 80,80,
             // the middle of the 200x200 root.
             ClsPointer<Node> box(new Node("box"));
             box->SetSize(40, 40, 0, 1.2);
             box->clickable = true;
             t.views["box"] = box;
             t.views["root"]->ShowModal(box);
         },
         {{'d', 10, 10}, {'u', 10, 10}, {'d', 100, 100}, {'u', 100, 100}},
         {"root.click(10,10)", "box.click(20,20)"}},
        {"the wheel goes to the outermost view that wants it",
         [](Tree& t)
         {
             t.Add("", "root", 0, 0, 200, 200);
             t.Add("root", "outer", 0, 0, 200, 200)->takesWheel = true;
             // Also under the pointer and willing, but not asked once the outer view has taken the
             // wheel. This is the reverse of a press, where the innermost view wins.
             t.Add("outer", "inner", 0, 0, 100, 100)->takesWheel = true;
         },
         {{'w', 10, 10, -120}},
         {"outer.wheel -120"}},
        {"hover enters and leaves; a press's drag freezes it",
         [](Tree& t)
         {
             t.Add("", "root", 0, 0, 200, 200);
             t.Add("root", "a", 0, 0, 50, 50);
             // The drag to 10,10 is reported to b as 10-100 = -90, with a distance of 10-110 =
             // -100. The pointer is over a by then, but b.leave and a.enter come only after the
             // release.
             t.Add("root", "b", 100, 0, 50, 50)->wantsDrag = true;
         },
         {{'m', 10, 10}, {'m', 110, 10}, {'d', 110, 10}, {'m', 10, 10}, {'u', 10, 10}, {'m', 11, 10}},
         // Children are asked from the top of the drawing order: b enters before a leaves.
         {"root.enter", "a.enter", "b.enter", "a.leave", "b.drag(-90,10)(-100,0)", "b.dragEnd vy=0", "b.leave",
          "a.enter"}},
    };
}

class InputRoutingCases : public ::testing::TestWithParam<RoutingCase>
{
};

// GoogleTest uses this to print the parameter of a failing case; without it the bytes of the
// struct would be dumped. It must stay in the namespace of RoutingCase to be found.
std::ostream& operator<<(std::ostream& out, const RoutingCase& c)
{
    return out << c.name;
}
} // namespace

TEST_P(InputRoutingCases, CallsInOrder)
{
    PinnedClock clock;
    const RoutingCase& c = GetParam();
    calls.clear();
    {
        // The tree ends with this block, before the checks, so calls made while the views are torn
        // down would count as well.
        Tree tree;
        c.build(tree);
        ClsView& root = *tree.views["root"];
        for (const Step& step : c.steps)
        {
            switch (step.kind)
            {
            case 'd':
                root.MouseDown(step.x, step.y);
                break;
            case 'm':
                root.MouseMove(step.x, step.y);
                break;
            case 'u':
                // The step's value goes in as the last argument and comes out as the vy of the
                // drag's end.
                root.MouseUp(step.x, step.y, 0, static_cast<float>(step.value));
                break;
            case 'w':
                root.MouseWheel(step.x, step.y, step.value);
                break;
            default:
                break;
            }
        }
    }
    EXPECT_EQ(calls, c.expected);
    // The candidates belong to no single tree. One left over here would outlive its case and could
    // disturb the next press, so every sequence with a press must end in a release that clears
    // both.
    EXPECT_TRUE(DragCandidate().IsEmpty());
    EXPECT_TRUE(ClickCandidate().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routing, InputRoutingCases, ::testing::ValuesIn(Cases()));

TEST(InputRoutingTest, TheCursorOfTheViewBehindAHalfTransparentOne)
{
    Tree tree;
    tree.Add("", "root", 0, 0, 200, 200);
    tree.Add("root", "back", 0, 0, 100, 100)->cursor = 2;
    auto front = tree.Add("root", "front", 0, 0, 100, 100);
    front->opacity.Set(0, 2, 1.2, 0.5);
    // A value that no view here answers, so a kind that was never written would be noticed.
    int32_t kind = -1;
    EXPECT_TRUE(tree["root"]->QueryCursorAt(10, 10, &kind));
    EXPECT_EQ(kind, 2);
    // An opaque view in front hides it.
    front->opacity.Set(0, 2, 1.2, 1.0);
    kind = -1;
    // Still true, although the front view's own QueryCursor answers false for 0: the result tells
    // that the point is inside the root, and the kind alone tells whether a cursor was named.
    EXPECT_TRUE(tree["root"]->QueryCursorAt(10, 10, &kind));
    EXPECT_EQ(kind, 0);
    // Outside the root nothing answers.
    EXPECT_FALSE(tree["root"]->QueryCursorAt(300, 10, &kind));
}

TEST(InputRoutingTest, AFocusViewsClickKeepsTheFocusAndAnotherPressTakesItAway)
{
    calls.clear();
    Tree tree;
    tree.Add("", "root", 0, 0, 200, 200);
    // Add makes only Nodes, so the field is built by hand and left out of the map, where the cast
    // to Node would be wrong for it.
    ClsPointer<Field> field(new Field("field"));
    field->SetSize(50, 20, 0, 1.2);
    tree.views["root"]->AddSubview(field);
    tree.Add("root", "button", 0, 100, 50, 20)->clickable = true;
    tree.Add("root", "plain", 100, 100, 50, 20);
    ClsView& root = *tree.views["root"];

    root.MouseDown(5, 5);
    root.MouseUp(5, 5, 0, 0);
    EXPECT_EQ(ClsFocusView::GetFocus(), field.Raw());
    // A press on a view that clicks nothing leaves the focus alone.
    root.MouseDown(110, 110);
    root.MouseUp(110, 110, 0, 0);
    EXPECT_EQ(ClsFocusView::GetFocus(), field.Raw());
    // A press on another clickable view takes it away.
    root.MouseDown(5, 105);
    root.MouseUp(5, 105, 0, 0);
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"field.click(5,5)", "button.click(5,5)"}));
    ClsKeyboardManager::FreeInstance();
}

TEST(InputRoutingTest, HandlersThatRemoveTheirOwnViewDuringEachWalk)
{
    PinnedClock clock;
    calls.clear();
    Tree tree;
    tree.Add("", "root", 0, 0, 200, 200);
    ClsView* root = tree.views["root"].Raw();
    // Makes a handler that takes the named view out of both the map and the root. The handler runs
    // long after this call, so the name is copied into it, while the tree and the root are only
    // referred to and must outlive it.
    auto removeSelf = [root, &tree](const std::string& name)
    {
        return [root, &tree, name]
        {
            // This local pointer keeps the view alive between the erase and the removal from the
            // root; without it the erase could drop a pointer that the next line needs.
            ClsPointer<ClsView> view = tree.views[name];
            tree.views.erase(name);
            root->RemoveSubview(view);
        };
    };
    auto clicked = tree.Add("root", "clicked", 0, 0, 20, 20);
    clicked->clickable = true;
    clicked->onClick = removeSelf("clicked");
    auto dragged = tree.Add("root", "dragged", 30, 0, 20, 20);
    dragged->wantsDrag = true;
    dragged->onDragEnd = removeSelf("dragged");
    auto left = tree.Add("root", "left", 60, 0, 20, 20);
    left->onLeave = removeSelf("left");
    auto wheeled = tree.Add("root", "wheeled", 90, 0, 20, 20);
    wheeled->takesWheel = true;
    wheeled->onWheel = removeSelf("wheeled");
    // The test lets go of its own pointers, so that once a handler has run, nothing in the test
    // keeps the view alive behind the walk's back.
    clicked = ClsPointer<Node>();
    dragged = ClsPointer<Node>();
    left = ClsPointer<Node>();
    wheeled = ClsPointer<Node>();

    root->MouseDown(5, 5);
    root->MouseUp(5, 5, 0, 0);
    root->MouseDown(35, 5);
    root->MouseMove(45, 5);
    root->MouseUp(45, 5, 0, 0);
    // The first move outside a drag, so the root and the view are entered here; the move during
    // the drag above entered nothing. The next move leaves the view, and its handler removes it.
    root->MouseMove(65, 5);
    root->MouseMove(150, 150);
    root->MouseWheel(95, 5, 120);
    root->CompactSubviews();
    EXPECT_TRUE(root->children.IsEmpty());
    // The click, the drag and its end, the enters of root and left, the leave and the wheel make
    // seven. A removed view that was called again would raise the count.
    EXPECT_EQ(calls.size(), 7u);
}

TEST(InputRoutingTest, ACandidateTakenOutDuringItsPressDoesNotBlockTheNextPress)
{
    calls.clear();
    Tree tree;
    tree.Add("", "root", 0, 0, 200, 200);
    tree.Add("root", "first", 0, 0, 50, 50)->wantsDrag = true;
    tree.Add("root", "second", 100, 0, 50, 50)->wantsDrag = true;
    ClsView& root = *tree.views["root"];
    // Makes the first view the drag candidate, though nothing is logged for it yet.
    root.MouseDown(10, 10);
    // Taken out of the tree (by a timer, say) before the release; the release cannot reach it.
    ClsPointer<ClsView> first = tree.views["first"];
    root.RemoveSubview(first);
    root.MouseUp(10, 10, 0, 0);
    root.MouseDown(110, 10);
    root.MouseMove(110, 30);
    root.MouseUp(110, 30, 0, 0);
    // The first view hears no end of its drag, as the release could not reach it. The second press
    // must start afresh: its distance is 30-10 = 20, from its own press point. No enter is logged,
    // because the only move happens during a press.
    EXPECT_EQ(calls, (std::vector<std::string>{"second.drag(10,30)(0,20)", "second.dragEnd vy=0"}));
}

TEST(InputRoutingTest, AViewTakenOutUnderThePointerIsLeftAndComesBackUnhovered)
{
    PinnedClock clock;
    calls.clear();
    Tree tree;
    tree.Add("", "root", 0, 0, 200, 200);
    tree.Add("root", "panel", 10, 10, 100, 100);
    ClsPointer<Node> button = tree.Add("panel", "button", 10, 10, 20, 20);
    button->clickable = true;
    ClsView& root = *tree.views["root"];
    root.MouseMove(25, 25);
    EXPECT_EQ(calls, (std::vector<std::string>{"root.enter", "panel.enter", "button.enter"}));
    calls.clear();
    // Taken out while the pointer is over it (a button a timer removes): it hears the leave.
    tree.views["panel"]->RemoveSubview(ClsPointer<ClsView>(button));
    // The leave comes from the removal itself, with no pointer move needed to bring it about.
    EXPECT_EQ(calls, (std::vector<std::string>{"button.leave"}));
    calls.clear();
    // Back in a place away from the pointer: a move elsewhere neither enters nor leaves it again;
    // a move onto it enters it anew.
    button->SetPosition(60, 60, 0, 2, 1.2);
    tree.views["panel"]->AddSubview(ClsPointer<ClsView>(button));
    // This is inside the button's old place, root points 20 to 39, but outside its new one, 70 to
    // 89. The root and the panel are still hovered, so they log nothing either.
    root.MouseMove(26, 26);
    EXPECT_EQ(calls, std::vector<std::string>{});
    root.MouseMove(75, 75);
    EXPECT_EQ(calls, (std::vector<std::string>{"button.enter"}));
    // Taking out a parent leaves every hovered view beneath it.
    calls.clear();
    root.RemoveSubview(tree.views["panel"]);
    // The parent is told before its child. The root stays in place and under the pointer, so it
    // hears nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"panel.leave", "button.leave"}));
}
