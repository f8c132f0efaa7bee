// The view tree: adding and removing views (and what is refused), batches of redraw requests,
// modal overlays with their veil, and the draw trees the views build.
#include "support/PinnedClock.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/InputState.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// A view that counts what the tree does to it.
class Probe : public ClsView
{
public:
    // An unnamed Probe is allowed, but the checks that list children tell views apart by these
    // names.
    explicit Probe(std::string viewName = "") : name(std::move(viewName)) {}
    // Redraw requests that climb the tree end here, so on a root this counts how many got all the
    // way up.
    bool Invalidate() override
    {
        ++invalidations;
        return true;
    }
    bool OnResize(int32_t w, int32_t h) override
    {
        resizes.push_back(std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    bool OnActive(bool isActive) override
    {
        // Recorded before the hook runs, because the hook may take this view out of its parent.
        activations.push_back(isActive);
        if (onActive)
            onActive(isActive);
        return true;
    }
    bool Draw(ClsViewDraw& node) override
    {
        ++draws;
        // The marker goes in before the hook runs, so a view's own content is counted even when
        // the hook changes the tree. The test hands it to the node and does not delete it.
        node.AddDraw(new ClsDraw); // a marker: this view's own content
        if (onDraw)
            onDraw();
        return true;
    }

    std::string name;
    int32_t invalidations = 0;
    int32_t draws = 0;
    std::vector<std::string> resizes;
    std::vector<bool> activations;
    std::function<void(bool)> onActive;
    std::function<void()> onDraw;
};

// Places the view with durations of 0, so it starts at rest. The default 10 x 10 at 0, 0 lies
// inside the roots used here and is therefore drawn.
ClsPointer<Probe> Make(const std::string& name, int32_t x = 0, int32_t y = 0, int32_t w = 10, int32_t h = 10)
{
    ClsPointer<Probe> view(new Probe(name));
    view->SetPosition(x, y, 0, 2, 1.2);
    view->SetSize(w, h, 0, 1.2);
    // Forgets the resize made by this setup, so a test sees just the ones it causes itself.
    view->resizes.clear();
    return view;
}

// The names of the non-empty children, in order; "-" for an emptied entry.
std::string Names(const ClsView& view)
{
    std::string names;
    for (const ClsPointer<ClsView>& child : view.children)
    {
        if (!names.empty())
            names += ",";
        // The cast is unchecked, so this may be used only on a view whose children are all Probes.
        names += child.IsEmpty() ? "-" : static_cast<Probe*>(child.Raw())->name;
    }
    return names;
}
} // namespace

TEST(ViewTest, TreeOperationsAndWhatIsRefused)
{
    // root holds a and b; a holds c; d is on its own.
    struct Tree
    {
        ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
        ClsPointer<Probe> a = Make("a");
        ClsPointer<Probe> b = Make("b");
        ClsPointer<Probe> c = Make("c");
        ClsPointer<Probe> d = Make("d");
    };
    struct Case
    {
        const char* name;
        std::function<bool(Tree&)> act;
        bool result;
        const char* rootChildren; // after the operation, before compaction
    };
    // A refused operation must leave the children as they were, hence "a,b" in each of those rows.
    // A view that leaves, by removal or by moving to another parent, leaves an empty entry behind,
    // so the positions of the others do not shift.
    const Case cases[] = {
        {"a view cannot be its own child", [](Tree& t) { return t.root->AddSubview(t.root); }, false, "a,b"},
        {"nor a child of its descendant", [](Tree& t) { return t.c->AddSubview(t.root); }, false, "a,b"},
        {"a child is not added twice", [](Tree& t) { return t.root->AddSubview(t.a); }, false, "a,b"},
        {"nor a grandchild moved up", [](Tree& t) { return t.root->AddSubview(t.c); }, false, "a,b"},
        {"a free view goes at the end", [](Tree& t) { return t.root->AddSubview(t.d); }, true, "a,b,d"},
        {"before a child", [](Tree& t) { return t.root->AddSubview(t.d, t.b); }, true, "a,d,b"},
        {"an unknown before appends", [](Tree& t) { return t.root->AddSubview(t.d, t.c); }, true, "a,b,d"},
        {"a child of another view moves", [](Tree& t) { return t.d->AddSubview(t.a); }, true, "-,b"},
        {"removing a child empties its entry", [](Tree& t) { return t.root->RemoveSubview(t.a); }, true, "-,b"},
        {"removing what is not a child", [](Tree& t) { return t.root->RemoveSubview(t.c); }, false, "a,b"},
        {"removing all", [](Tree& t) { return t.root->RemoveAllSubviews(); }, true, "-,-"},
    };
    for (const Case& c : cases)
    {
        Tree t;
        ASSERT_TRUE(t.root->AddSubview(t.a));
        ASSERT_TRUE(t.root->AddSubview(t.b));
        ASSERT_TRUE(t.a->AddSubview(t.c));
        EXPECT_EQ(c.act(t), c.result) << c.name;
        EXPECT_EQ(Names(*t.root), c.rootChildren) << c.name;
        // Drops the emptied entries: "-,b" becomes a list holding just b, and "-,-" an empty one.
        t.root->CompactSubviews();
        for (const ClsPointer<ClsView>& entry : t.root->children)
            EXPECT_FALSE(entry.IsEmpty()) << c.name << ": compaction leaves no empty entry";
    }
}

TEST(ViewTest, AViewThatMovesLeavesItsOldParentAndTakesTheNewParentsActivity)
{
    ClsPointer<Probe> first = Make("first");
    ClsPointer<Probe> second = Make("second");
    ClsPointer<Probe> child = Make("child");
    first->SetActive(true);
    ASSERT_TRUE(first->AddSubview(child));
    EXPECT_TRUE(child->active);
    ASSERT_TRUE(second->AddSubview(child));
    EXPECT_EQ(Names(*first), "-");
    EXPECT_EQ(Names(*second), "child");
    EXPECT_EQ(child->GetParent().Raw(), second.Raw());
    EXPECT_FALSE(child->active);
    // One call on joining the active parent and one on moving to the inactive one. The move must
    // not report a change twice.
    EXPECT_EQ(child->activations, (std::vector<bool>{true, false}));
}

TEST(ViewTest, ARefusedAddStillRemembersTheViewsOwnPointer)
{
    ClsPointer<Probe> root = Make("root");
    EXPECT_FALSE(root->AddSubview(root));
    // Its own pointer is now the counted one: handing it out adds a reference.
    const int32_t before = root.UseCount();
    // The pointer is kept in a variable so that its reference is still held when the count is
    // read. An uncounted pointer would leave the count at its old value.
    ClsPointer<ClsView> self = root->GetSelf();
    EXPECT_EQ(root.UseCount(), before + 1);
}

// A marked view does not pass a further request on, since the one before is still waiting to be
// drawn. Drawing clears the marks, and a batch holds requests back at the view where it was begun.
TEST(ViewTest, RedrawRequestsClimbToTheRootOncePerBatch)
{
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    ClsPointer<Probe> a = Make("a");
    ClsPointer<Probe> b = Make("b");
    root->AddSubview(a);
    a->AddSubview(b);

    b->SetNeedsRedraw(true);
    EXPECT_EQ(root->invalidations, 1);
    // Marked views pass nothing on until drawn.
    b->SetNeedsRedraw(true);
    a->SetNeedsRedraw(true);
    EXPECT_EQ(root->invalidations, 1);

    ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                     ClsAnimatedValue(100));
    // Clears the marks on all three views. Without this the requests in the batch below would stop
    // at views still marked, and the test would say nothing about batches.
    root->BuildDraw(node);
    EXPECT_FALSE(root->dirty || a->dirty || b->dirty);

    // In a batch at the root any number of changes make one request, when it closes.
    root->BeginUpdate();
    b->SetNeedsRedraw(true);
    a->SetNeedsRedraw(true);
    root->SetNeedsRedraw(true);
    EXPECT_EQ(root->invalidations, 1);
    // The three changes inside the batch left the count at 1, and closing it sends the single
    // request that makes it 2.
    root->EndUpdate();
    EXPECT_EQ(root->invalidations, 2);
    // More ends than begins leave the count at 0.
    root->EndUpdate();
    root->EndUpdate();
    // A count allowed to fall to -2 would need two extra BeginUpdate calls before a batch could
    // hold anything back again.
    EXPECT_EQ(root->updateBatch, 0);
}

// A child out of sight is not drawn, yet its marks must be cleared all the way down. If away
// stayed marked, a later request from inner would stop there and the root would never hear of it.
TEST(ViewTest, ASkippedChildIsCleanAndAsksAgainWhenBackInSight)
{
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    // At 500 it lies far to the right of the root, which is 100 wide.
    ClsPointer<Probe> away = Make("away", 500, 0, 10, 10);
    ClsPointer<Probe> inner = Make("inner");
    root->AddSubview(away);
    away->AddSubview(inner);
    inner->SetNeedsRedraw(true);
    ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                     ClsAnimatedValue(100));
    root->BuildDraw(node);
    EXPECT_EQ(away->draws, 0);
    EXPECT_FALSE(away->dirty);
    EXPECT_FALSE(inner->dirty);
    const int32_t before = root->invalidations;
    inner->SetNeedsRedraw(true);
    EXPECT_EQ(root->invalidations, before + 1);
}

TEST(ViewTest, SizeAndOverlays)
{
    PinnedClock clock;
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 80);
    // Make has already given the root this size, so nothing changes here.
    root->SetSize(100, 80, 0, 1.2);
    EXPECT_TRUE(root->resizes.empty()) << "the same final size calls nothing";
    ClsPointer<Probe> first = Make("first", 0, 0, 40, 20);
    ClsPointer<Probe> second = Make("second", 0, 0, 20, 10);

    EXPECT_FALSE(root->DismissModal()) << "nothing to dismiss";
    ASSERT_TRUE(root->ShowModal(first));
    // Overlays are centred: (100 - 40) / 2 = 30 across and (80 - 20) / 2 = 30 down.
    EXPECT_EQ(first->x.GetFinal(), 30);
    EXPECT_EQ(first->y.GetFinal(), 30);
    EXPECT_EQ(root->veil.GetFinal(), 128);
    ASSERT_TRUE(root->ShowModal(second));
    EXPECT_EQ(root->GetTopOverlay().Raw(), second.Raw());
    EXPECT_FALSE(root->ShowModal(second)) << "shown already";
    EXPECT_FALSE(first->ShowModal(root)) << "an ancestor as overlay would make drawing recurse";

    root->SetSize(200, 100, 0, 1.2);
    EXPECT_EQ(root->resizes, (std::vector<std::string>{"200x100"}));
    // A resize centres each overlay again, not just the top one: first goes to (200 - 40) / 2 = 80
    // across, second to (100 - 10) / 2 = 45 down.
    EXPECT_EQ(first->x.GetFinal(), 80);
    EXPECT_EQ(second->y.GetFinal(), 45);

    clock.Advance(400);
    // Overlays come off in the reverse of the order they were shown: second goes here and first
    // with the next call.
    ASSERT_TRUE(root->DismissModal());
    EXPECT_EQ(root->GetTopOverlay().Raw(), first.Raw());
    EXPECT_EQ(root->veil.GetFinal(), 128) << "the veil stays while an overlay is left";
    ASSERT_TRUE(root->DismissModal());
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
    EXPECT_EQ(root->veil.GetFinal(), 0);
    EXPECT_TRUE(second->GetParent().IsEmpty());
}

TEST(ViewTest, TheDrawTreeHoldsWhatCanBeSeenInOrderWithTheVeilUnderTheOverlays)
{
    PinnedClock clock;
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    ClsPointer<Probe> shown = Make("shown", 10, 10);
    ClsPointer<Probe> transparent = Make("transparent");
    // Both the present opacity and the one it is heading for are 0, so there is nothing to draw.
    transparent->opacity.Set(0, 2, 1.2, 0);
    ClsPointer<Probe> fadingIn = Make("fadingIn");
    fadingIn->opacity.Set(0, 2, 1.2, 0);
    // Transparent at this moment but on its way to 200, so it has to be in the tree already for
    // the fade to show.
    fadingIn->opacity.Set(200, 2, 1.2, 1);
    // It covers -50 to -40 and is at rest, so no part of it reaches the root.
    ClsPointer<Probe> outside = Make("outside", -50, 0);
    ClsPointer<Probe> slidingIn = Make("slidingIn", 150, 0);
    // Still at 150, outside the root, but heading for 50. Leaving it out would make it appear
    // without its slide.
    slidingIn->SetPosition(50, 0, 300, 2, 1.2);
    ClsPointer<Probe> overlay = Make("overlay", 0, 0, 20, 20);
    for (auto* view : {&shown, &transparent, &fadingIn, &outside, &slidingIn})
        root->AddSubview(*view);
    root->ShowModal(overlay);

    ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                     ClsAnimatedValue(100));
    root->BuildDraw(node);
    // The root's own marker, shown, fading in, sliding in, the veil, the overlay.
    std::vector<std::string> kinds;
    for (ClsDraw* child : node.children)
    {
        // A view node is listed with its present x, not its final one, so slidingIn reads 150. The
        // overlay reads 40, which is (100 - 20) / 2.
        if (auto* view = dynamic_cast<ClsViewDraw*>(child))
            kinds.push_back("view@" + std::to_string(static_cast<int32_t>(view->x.value)));
        else if (dynamic_cast<ClsRectDraw*>(child) != nullptr)
            kinds.push_back("veil");
        else
            kinds.push_back("own");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"own", "view@10", "view@0", "view@150", "veil", "view@40"}));
    EXPECT_EQ(transparent->draws, 0);
    EXPECT_EQ(outside->draws, 0);
    EXPECT_EQ(fadingIn->draws, 1);
    EXPECT_EQ(slidingIn->draws, 1);
    EXPECT_EQ(overlay->draws, 1);
    // The nodes carry the running transitions.
    auto* sliding = static_cast<ClsViewDraw*>(node.children.Head()->next->next->next->value);
    EXPECT_TRUE(sliding->x.IsRunning());
}

TEST(ViewTest, AViewAddsItsVeilToTheTreeOnlyOnceItHasHadOne)
{
    PinnedClock clock;
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    root->AddSubview(Make("child", 10, 10));
    // Builds into a fresh node each time, so the count covers one build and not the ones before
    // it.
    auto veils = [&]
    {
        ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                         ClsAnimatedValue(100));
        root->BuildDraw(node);
        int32_t count = 0;
        for (ClsDraw* child : node.children)
            count += dynamic_cast<ClsRectDraw*>(child) != nullptr ? 1 : 0;
        return count;
    };
    EXPECT_EQ(veils(), 0) << "never veiled: nothing to draw";
    ClsPointer<Probe> overlay = Make("overlay", 0, 0, 20, 20);
    ASSERT_TRUE(root->ShowModal(overlay));
    EXPECT_EQ(veils(), 1);
    ASSERT_TRUE(root->DismissModal());
    // The veil is already heading for 0, but the clock has not moved since, so its transition
    // cannot have ended.
    EXPECT_EQ(veils(), 1) << "the veil fading out is drawn to its end";
}

TEST(ViewTest, ABuildWalksTheChildrenEachLevelHadWhenItStartedAtEveryDepth)
{
    PinnedClock clock;
    // All views fill the root and differ in their left edge: 0, 1, 2 and 3 stand for a, b, c and d
    // in the results below.
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    ClsPointer<Probe> a = Make("a", 0, 0, 100, 100);
    ClsPointer<Probe> b = Make("b", 1, 0, 100, 100);
    ClsPointer<Probe> c = Make("c", 2, 0, 100, 100);
    root->AddSubview(a);
    root->AddSubview(b);
    root->AddSubview(c);
    // Levels below levels, wider than the first, so that the walk's own records grow meanwhile.
    ClsPointer<Probe> level = a;
    // Each round puts 20 children under one view and goes on below the first of them. This gives
    // 80 views on four levels, all in sight, so every one takes part in each build.
    for (int32_t depth = 0; depth < 4; ++depth)
    {
        ClsPointer<Probe> next;
        for (int32_t i = 0; i < 20; ++i)
        {
            ClsPointer<Probe> child = Make("a" + std::to_string(depth) + "." + std::to_string(i), 0, 0, 100, 100);
            level->AddSubview(child);
            if (i == 0)
                next = child;
        }
        level = next;
    }
    // While the tree is built, b takes c away and adds d; the build goes on with the children
    // the root had when it started, and the next one finds the new ones.
    ClsPointer<Probe> d = Make("d", 3, 0, 100, 100);
    Probe* rootView = root.Get();
    // The root is captured as a plain pointer: a counted one would close a circle from root to b
    // to this hook and back, and none of them would be released. The counted c and d stay alive
    // whether or not they are in the tree.
    b->onDraw = [rootView, c, d]
    {
        if (rootView->RemoveSubview(c))
            rootView->AddSubview(d);
    };
    auto built = [&](bool tracked)
    {
        ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                         ClsAnimatedValue(100));
        // Both forms of BuildDraw are run, since each has to walk the children by the same rule.
        ClsRectSet changed;
        if (tracked)
            root->BuildDraw(node, changed);
        else
            root->BuildDraw(node);
        // Each view node below the root as its left edge and its number of nodes.
        std::vector<std::string> views;
        for (ClsDraw* child : node.children)
        {
            if (auto* view = dynamic_cast<ClsViewDraw*>(child))
                views.push_back(std::to_string(static_cast<int32_t>(view->x.value)) + ":" +
                                std::to_string(view->children.Count()));
        }
        return views;
    };
    // a: its marker and its 20 children; b, c, d: a marker each.
    EXPECT_EQ(built(true), (std::vector<std::string>{"0:21", "1:1", "2:1"}));
    // The build leaves the emptied entry of c in place, and d was added behind it.
    EXPECT_EQ(Names(*root), "a,b,-,d");
    EXPECT_EQ(c->draws, 1);
    EXPECT_EQ(d->draws, 0);
    // Ends the changes to the tree, so the next two builds have to agree. It also lets go of the
    // references to c and d held by the hook.
    b->onDraw = nullptr;
    EXPECT_EQ(built(true), (std::vector<std::string>{"0:21", "1:1", "3:1"}));
    EXPECT_EQ(built(false), (std::vector<std::string>{"0:21", "1:1", "3:1"}));
    EXPECT_EQ(c->draws, 1);
    EXPECT_EQ(d->draws, 2);
    // Every level of the deepest chain was built each time.
    ClsPointer<ClsView> deepest = a;
    for (int32_t depth = 0; depth < 4; ++depth)
        deepest = deepest->children.Head()->value;
    // Three builds, two tracked and one plain, draw it once each. Fewer would mean that a level
    // lost its place in the walk when the records grew.
    EXPECT_EQ(static_cast<Probe*>(deepest.Raw())->draws, 3);
}

TEST(ViewTest, AHandlerThatEmptiesItsParentDuringAWalkIsSafe)
{
    ClsPointer<Probe> root = Make("root", 0, 0, 100, 100);
    ClsPointer<Probe> a = Make("a");
    ClsPointer<Probe> b = Make("b");
    ClsPointer<Probe> c = Make("c");
    root->AddSubview(a);
    root->AddSubview(b);
    root->AddSubview(c);
    // While the activation walk goes through the children, the first takes all of them away,
    // itself included; the others are released at once.
    Probe* rootView = root.Get();
    a->onActive = [rootView](bool) { rootView->RemoveAllSubviews(); };
    // With the test's own references gone, the root's entries are what keeps these views alive.
    // Removing them in the hook therefore destroys views the walk has not reached yet, which is
    // the situation to test.
    a = ClsPointer<Probe>();
    b = ClsPointer<Probe>();
    c = ClsPointer<Probe>();
    root->SetActive(true);
    // The removal during the walk only empties entries, so the list is compacted before it is
    // checked.
    root->CompactSubviews();
    EXPECT_TRUE(root->children.IsEmpty());
}

TEST(ViewTest, ADestroyedViewLeavesItsParentAndStopsBeingACandidateOrTheOperatorRoot)
{
    ClsPointer<Probe> root = Make("root");
    {
        ClsPointer<Probe> child = Make("child");
        root->AddSubview(child);
        // The false makes a pointer that holds no reference. A counted one would keep the child
        // alive past the end of this block.
        ClickCandidate() = ClsPointer<ClsView>(child.Raw(), false);
        InternalRootView = ClsPointer<ClsView>(child.Raw(), false);
        root->RemoveSubview(child);
    }
    // The last reference went with the block above. Both globals must have been emptied by then,
    // as they would otherwise point to a view that no longer exists.
    EXPECT_TRUE(ClickCandidate().IsEmpty());
    EXPECT_TRUE(InternalRootView.IsEmpty());
    EXPECT_EQ(Names(*root), "-");
}
