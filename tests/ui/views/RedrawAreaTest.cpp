// Drawing only what changed: a build that keeps track reports where its tree draws otherwise
// than the tree before. A frame drawn again only there (and, while something moves, only where
// the tree itself reports) must equal the tree drawn whole into a fresh frame.
#include "support/PinnedClock.h"
#include "support/RectText.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/RectSet.h"
#include "ui/draw/Surface.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A view filled with its colour.
class Box : public ClsView
{
public:
    Box(int32_t r, int32_t g, int32_t b) : colour(r, g, b) {}
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), colour,
                                     ClsAnimatedValue(255)));
        return true;
    }
    ClsAnimatedColour colour;
};

// A view showing a picture of one grey, a node that cannot give a digest.
class Picture : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        ClsSurface picture;
        if (!picture.Create(GetWidth(), GetHeight(), 1))
            return true;
        for (int32_t i = 0; i < picture.size; i += 4)
        {
            std::memset(picture.pixels + i, grey, 3);
            picture.pixels[i + 3] = 255;
        }
        node.AddDraw(new ClsSurfaceDraw(picture, 0, 0, true));
        return true;
    }
    uint8_t grey = 100;
};

template <class T> ClsPointer<T> Place(ClsPointer<T> view, int32_t x, int32_t y, int32_t w, int32_t h)
{
    view->SetPosition(x, y, 0, 2, 1.2);
    view->SetSize(w, h, 0, 1.2);
    return view;
}

// A frame kept from pass to pass, as a display keeps it: drawn in the parts of its area one by
// one.
class Screen
{
public:
    Screen(ClsView& root, int32_t w, int32_t h) : root_(root), w_(w), h_(h) { frame_.Create(w, h, 1); }

    // Builds a tree keeping track and draws it only where the build found changes (and where the
    // tree before was still moving); the rectangle around the changes found.
    ClsRect Build()
    {
        tree_ = NewTree();
        built_.Clear();
        root_.BuildDraw(*tree_, built_);
        ClsRectSet dirty = built_;
        dirty.Union(moving_);
        Pass(dirty);
        return built_.Bounds();
    }
    // Another pass of the same tree, only where the last one reported movement.
    void Animate() { Pass(moving_); }

    // The frame equals the root's tree drawn whole into a fresh frame at this moment.
    bool MatchesWhole()
    {
        std::unique_ptr<ClsViewDraw> whole = NewTree();
        root_.BuildDraw(*whole);
        ClsSurface fresh;
        fresh.Create(w_, h_, 1);
        ClsRect reported;
        int32_t delay = 0;
        whole->Draw(fresh, 255, ClsRect(0, 0, w_, h_), reported, &delay);
        return std::memcmp(frame_.pixels, fresh.pixels, static_cast<size_t>(frame_.size)) == 0;
    }

    const ClsRectSet& Moving() const { return moving_; }
    const ClsRectSet& Built() const { return built_; }

private:
    std::unique_ptr<ClsViewDraw> NewTree() const
    {
        return std::make_unique<ClsViewDraw>(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                             ClsAnimatedValue(w_), ClsAnimatedValue(h_));
    }
    void Pass(const ClsRectSet& dirty)
    {
        ClsRectSet reported;
        int32_t delay = 0;
        for (const ClsRect& part : dirty)
            tree_->DrawParts(frame_, 255, part, reported, &delay);
        moving_ = reported;
    }

    ClsView& root_;
    int32_t w_;
    int32_t h_;
    ClsSurface frame_;
    std::unique_ptr<ClsViewDraw> tree_;
    ClsRectSet moving_;
    ClsRectSet built_;
};

// A root of 100 x 80 holding a and b, and c holding d, which reaches out of c on the right.
struct Scene
{
    Scene()
    {
        root = Place(ClsPointer<Box>(new Box(10, 10, 10)), 0, 0, 100, 80);
        a = Place(ClsPointer<Box>(new Box(200, 0, 0)), 10, 10, 20, 20);
        b = Place(ClsPointer<Box>(new Box(0, 200, 0)), 50, 30, 30, 20);
        c = Place(ClsPointer<Box>(new Box(0, 0, 200)), 20, 50, 40, 20);
        d = Place(ClsPointer<Box>(new Box(200, 200, 0)), 30, 5, 20, 10);
        root->AddSubview(a);
        root->AddSubview(b);
        root->AddSubview(c);
        c->AddSubview(d);
    }
    ClsPointer<Box> root, a, b, c, d;
};

void Recolour(Box& box, int32_t r, int32_t g, int32_t b)
{
    box.colour = ClsAnimatedColour(r, g, b);
}

// A view of 60 x 40 that draws two patches (at (5, 5) and (40, 25), 10 x 10 each) and nothing
// between them; with picture, a picture of 4 x 4 at (25, 15) too, a node that cannot tell where
// it draws.
class Patches : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(5), 5, ClsAnimatedValue(15), 15,
                                     ClsAnimatedColour(250, 250, 250), ClsAnimatedValue(255)));
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(40), 25, ClsAnimatedValue(50), 35,
                                     ClsAnimatedColour(250, 0, 250), ClsAnimatedValue(200)));
        if (picture)
        {
            ClsSurface pixels;
            if (pixels.Create(4, 4, 1))
            {
                std::memset(pixels.pixels, 180, static_cast<size_t>(pixels.size));
                node.AddDraw(new ClsSurfaceDraw(pixels, 25, 15, true));
            }
        }
        return true;
    }
    bool picture = false;
};

// The root of 100 x 80 with the patches at (10, 10).
struct FadeScene
{
    FadeScene()
    {
        root = Place(ClsPointer<Box>(new Box(10, 10, 10)), 0, 0, 100, 80);
        patches = Place(ClsPointer<Patches>(new Patches), 10, 10, 60, 40);
        root->AddSubview(patches);
    }
    ClsPointer<Box> root;
    ClsPointer<Patches> patches;
};
} // namespace

TEST(RedrawAreaTest, EachChangeIsDrawnExactlyWhereItShowsAndNothingStaleRemains)
{
    struct Case
    {
        const char* change;
        std::function<void(Scene&)> make;
        ClsRect expected;
    };
    const ClsRect aWas(10, 10, 30, 30);
    const ClsRect bIs(50, 30, 80, 50);
    const std::vector<Case> cases = {
        {"the root asks, nothing changed", [](Scene& s) { s.root->SetNeedsRedraw(true); }, ClsRect()},
        {"a moves", [](Scene& s) { s.a->SetPosition(60, 5, 0, 2, 1.2); }, ClsRect(10, 5, 80, 30)},
        {"a grows", [](Scene& s) { s.a->SetSize(30, 25, 0, 1.2); }, ClsRect(10, 10, 40, 35)},
        {"a shrinks", [](Scene& s) { s.a->SetSize(5, 5, 0, 1.2); }, aWas},
        {"a is hidden", [](Scene& s) { s.a->opacity.Set(0, 2, 1.2, 0); }, aWas},
        {"a is half seen", [](Scene& s) { s.a->opacity.Set(0, 2, 1.2, 0.5); }, aWas},
        {"a starts fading out", [](Scene& s) { s.a->opacity.Set(200, 2, 1.2, 0); }, aWas},
        {"a is removed", [](Scene& s) { s.root->RemoveSubview(s.a); }, aWas},
        {"a leaves the root", [](Scene& s) { s.a->SetPosition(300, 10, 0, 2, 1.2); }, aWas},
        {"a view is added",
         [](Scene& s) { s.root->AddSubview(Place(ClsPointer<Box>(new Box(9, 99, 199)), 70, 60, 10, 10)); },
         ClsRect(70, 60, 80, 70)},
        {"b is recoloured and asks",
         [](Scene& s)
         {
             Recolour(*s.b, 1, 2, 3);
             s.b->SetNeedsRedraw(true);
         },
         bIs},
        {"b is recoloured and the root asks",
         [](Scene& s)
         {
             Recolour(*s.b, 1, 2, 3);
             s.root->SetNeedsRedraw(true);
         },
         bIs},
        {"b is recoloured and another view asks",
         [](Scene& s)
         {
             Recolour(*s.b, 1, 2, 3);
             s.a->SetNeedsRedraw(true);
         },
         bIs},
        {"b starts a colour fade",
         [](Scene& s)
         {
             s.b->colour.red.Set(300, 2, 1.2, 250);
             s.b->SetNeedsRedraw(true);
         },
         bIs},
        // d shows only inside c: (50, 55) to (60, 65) before, (20, 50) to (40, 60) after.
        {"d moves inside c", [](Scene& s) { s.d->SetPosition(0, 0, 0, 2, 1.2); }, ClsRect(20, 50, 60, 65)},
        {"c scrolls d further out", [](Scene& s) { s.d->SetPosition(35, 5, 0, 2, 1.2); }, ClsRect(50, 55, 60, 65)},
        {"c moves, d with it", [](Scene& s) { s.c->SetPosition(20, 55, 0, 2, 1.2); }, ClsRect(20, 50, 60, 75)},
        {"b goes under a", [](Scene& s)
         {
             s.root->RemoveSubview(s.b);
             s.root->AddSubview(s.b, s.a);
         },
         ClsRect(0, 0, 100, 80)},
    };
    PinnedClock clock;
    for (const Case& c : cases)
    {
        Scene scene;
        Screen screen(*scene.root, 100, 80);
        EXPECT_EQ(screen.Build(), ClsRect(0, 0, 100, 80)) << c.change << ": the first build draws all";
        EXPECT_EQ(Text(screen.Build()), Text(ClsRect())) << c.change << ": a build without change draws nothing";
        c.make(scene);
        EXPECT_EQ(Text(screen.Build()), Text(c.expected)) << c.change;
        EXPECT_TRUE(screen.MatchesWhole()) << c.change;
        // Whatever moves goes on drawing only where it reports, to its end.
        for (int32_t step = 0; step < 14; ++step)
        {
            clock.Advance(25);
            screen.Animate();
            EXPECT_TRUE(screen.MatchesWhole()) << c.change << ", " << step * 25 + 25 << " ms on";
        }
        EXPECT_TRUE(screen.Moving().IsEmpty()) << c.change;
    }
}

TEST(RedrawAreaTest, MovesAndFadesOnTheirWayAreDrawnPassByPassAndAcrossNewTrees)
{
    PinnedClock clock;
    Scene scene;
    Screen screen(*scene.root, 100, 80);
    screen.Build();
    scene.a->SetPosition(60, 40, 200, 2, 1.2);
    scene.d->opacity.Set(150, 2, 1.2, 0.3);
    scene.c->SetSize(70, 25, 200, 1.2);
    screen.Build();
    EXPECT_TRUE(screen.MatchesWhole());
    for (int32_t step = 0; step < 10; ++step)
    {
        clock.Advance(15);
        screen.Animate();
        EXPECT_TRUE(screen.MatchesWhole()) << step;
        // A new tree half-way (another view asked): it takes over where the last one was moving.
        if (step == 4)
        {
            Recolour(*scene.b, 5, 6, 7);
            scene.b->SetNeedsRedraw(true);
            clock.Advance(5);
            screen.Build();
            EXPECT_TRUE(screen.MatchesWhole()) << "a new tree on the way";
        }
    }
    clock.Advance(500);
    screen.Animate();
    screen.Animate();
    EXPECT_TRUE(screen.MatchesWhole());
    EXPECT_TRUE(screen.Moving().IsEmpty());
}

// A child larger than its parent, as a scroll view's content: what shows of it covers the parent
// wherever it is, so a move (a wheel's scroll) that a build finds only just begun, its nodes still
// where they were, must be drawn all the same, and then pass by pass to its end.
TEST(RedrawAreaTest, AMoveOfAChildLargerThanItsParentIsDrawnFromTheBuildThatFindsItBegun)
{
    PinnedClock clock;
    ClsPointer<Box> root = Place(ClsPointer<Box>(new Box(10, 10, 10)), 0, 0, 100, 80);
    ClsPointer<Box> content = Place(ClsPointer<Box>(new Box(20, 20, 20)), 0, 0, 100, 400);
    for (int32_t i = 0; i < 8; ++i)
        content->AddSubview(Place(ClsPointer<Box>(new Box(30 * i, 255 - 30 * i, 90)), 0, i * 50, 100, 40));
    root->AddSubview(content);
    Screen screen(*root, 100, 80);
    screen.Build();
    for (const int32_t to : {-100, -250, -30})
    {
        SCOPED_TRACE(to);
        content->y.AddTransition(200, 2, 1.2, to);
        EXPECT_FALSE(screen.Build().IsEmpty()) << "the build that finds the move begun";
        for (int32_t step = 0; step < 10; ++step)
        {
            clock.Advance(25);
            screen.Animate();
            EXPECT_TRUE(screen.MatchesWhole()) << step;
        }
        clock.Advance(500);
        screen.Animate();
        EXPECT_TRUE(screen.MatchesWhole());
        screen.Build();
        EXPECT_TRUE(screen.MatchesWhole()) << "at rest";
    }
}

TEST(RedrawAreaTest, APictureIsDrawnAgainWhenItsViewOrOneAboveAsks)
{
    Scene scene;
    ClsPointer<Picture> picture = Place(ClsPointer<Picture>(new Picture), 5, 2, 10, 10);
    scene.c->AddSubview(picture);
    Screen screen(*scene.root, 100, 80);
    screen.Build();
    const ClsRect shown(25, 52, 35, 62);

    picture->grey = 150;
    picture->SetNeedsRedraw(true);
    EXPECT_EQ(Text(screen.Build()), Text(shown));
    EXPECT_TRUE(screen.MatchesWhole());

    picture->grey = 180;
    scene.c->SetNeedsRedraw(true);
    EXPECT_EQ(Text(screen.Build()), Text(shown)) << "c's own content is unchanged";
    EXPECT_TRUE(screen.MatchesWhole());

    // Asked for nowhere above it: taken as unchanged.
    scene.b->SetNeedsRedraw(true);
    EXPECT_EQ(Text(screen.Build()), Text(ClsRect()));
}

TEST(RedrawAreaTest, AnotherSizeOfTheRootDrawsEverything)
{
    Scene scene;
    ClsViewDraw first(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                      ClsAnimatedValue(80));
    ClsRect changed;
    scene.root->BuildDraw(first, changed);
    EXPECT_EQ(changed, ClsRect(0, 0, 100, 80));
    ClsViewDraw second(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(120),
                       ClsAnimatedValue(80));
    changed = ClsRect();
    scene.root->BuildDraw(second, changed);
    EXPECT_EQ(changed, ClsRect(0, 0, 120, 80));
}

// A view fading where it stands marks, pass by pass, only where its nodes draw: the two patches
// apart, not the view between them. A view below it counts where it can be, and a node that
// cannot tell where it draws makes the whole view count; so does a view that moves too.
TEST(RedrawAreaTest, AFadeInPlaceMarksExactlyWhereTheViewsNodesDraw)
{
    struct Case
    {
        const char* what;
        std::function<void(FadeScene&)> make;
        std::vector<ClsRect> marked;
    };
    const ClsRect first(15, 15, 25, 25);
    const ClsRect second(50, 35, 60, 45);
    const ClsRect whole(10, 10, 70, 50);
    const std::vector<Case> cases = {
        {"the patches fade", [](FadeScene&) {}, {first, second}},
        {"a view inside fades with them",
         [](FadeScene& s) { s.patches->AddSubview(Place(ClsPointer<Box>(new Box(0, 90, 0)), 20, 2, 10, 6)); },
         {first, second, ClsRect(30, 12, 40, 18)}},
        {"a picture fades with them", [](FadeScene& s) { s.patches->picture = true; }, {whole}},
        {"they move as they fade", [](FadeScene& s) { s.patches->SetPosition(20, 10, 200, 0, 1.2); },
         {ClsRect(10, 10, 80, 50)}},
    };
    PinnedClock clock;
    for (const Case& c : cases)
    {
        FadeScene scene;
        c.make(scene);
        Screen screen(*scene.root, 100, 80);
        screen.Build();
        scene.patches->opacity.Set(200, 0, 1.2, 0.25);
        scene.patches->SetNeedsRedraw(true);
        screen.Build();
        EXPECT_TRUE(screen.MatchesWhole()) << c.what;
        ClsRectSet expected;
        for (const ClsRect& r : c.marked)
            expected.Union(r);
        const bool moves = scene.patches->x.IsRunning();
        for (int32_t step = 0; step < 9; ++step)
        {
            // A view on its way marks where it can still get to, less at every step.
            if (step == 0 || !moves)
            {
                EXPECT_EQ(Text(screen.Moving()), Text(expected)) << c.what << ", " << step * 25 << " ms on";
            }
            clock.Advance(25);
            screen.Animate();
            EXPECT_TRUE(screen.MatchesWhole()) << c.what << ", " << step * 25 + 25 << " ms on";
        }
        screen.Animate();
        EXPECT_TRUE(screen.Moving().IsEmpty()) << c.what;
        EXPECT_TRUE(screen.MatchesWhole()) << c.what;
    }
}

// A build while a fade goes on finds nothing to draw for it: the tree drawing the fade reports
// it pass by pass, across new trees too. A fade that starts or changes its way, and a view taken
// away before its fade out has ended, are drawn where the view can be.
TEST(RedrawAreaTest, BuildsDuringAFadeMarkOnlyWhatTheTreesDoNotReport)
{
    struct Step
    {
        const char* what;
        int32_t advance;
        std::function<void(FadeScene&)> make;
        ClsRect built;
    };
    const ClsRect whole(10, 10, 70, 50);
    const std::vector<Step> steps = {
        {"a fade out starts", 0, [](FadeScene& s) { s.patches->opacity.Set(300, 2, 1.2, 0); }, whole},
        {"another view asks on the way", 60, [](FadeScene& s) { s.root->SetNeedsRedraw(true); }, ClsRect()},
        {"the patches ask on the way", 60, [](FadeScene& s) { s.patches->SetNeedsRedraw(true); }, ClsRect()},
        {"the fade turns back", 30, [](FadeScene& s) { s.patches->opacity.Set(300, 2, 1.2, 1); }, whole},
        {"a build after it has ended", 400, [](FadeScene& s) { s.root->SetNeedsRedraw(true); }, ClsRect()},
        {"another fade out", 0, [](FadeScene& s) { s.patches->opacity.Set(200, 2, 1.2, 0); }, whole},
        {"taken away after it has ended", 250, [](FadeScene& s) { s.root->RemoveSubview(s.patches); }, ClsRect()},
    };
    PinnedClock clock;
    FadeScene scene;
    Screen screen(*scene.root, 100, 80);
    screen.Build();
    for (const Step& step : steps)
    {
        // The passes on the way, at 60 Hz.
        for (int32_t waited = 0; waited < step.advance; waited += 15)
        {
            clock.Advance(std::min(15, step.advance - waited));
            screen.Animate();
            ASSERT_TRUE(screen.MatchesWhole()) << step.what << ", " << waited << " ms on";
        }
        step.make(scene);
        EXPECT_EQ(Text(screen.Build()), Text(step.built)) << step.what;
        EXPECT_TRUE(screen.MatchesWhole()) << step.what;
    }

    // Taken away half-way through a fade out: what it still showed is drawn again.
    FadeScene again;
    Screen other(*again.root, 100, 80);
    other.Build();
    again.patches->opacity.Set(200, 2, 1.2, 0);
    other.Build();
    clock.Advance(100);
    other.Animate();
    again.root->RemoveSubview(again.patches);
    EXPECT_EQ(Text(other.Build()), Text(whole));
    EXPECT_TRUE(other.MatchesWhole());
}
