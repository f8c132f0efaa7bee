// Every kind of draw node drawn into a memory surface beside the rasteriser call it stands for,
// with the clock pinned so that animated values are where the test says; and view nodes nested,
// clipped, hidden and moving, with the areas and frame requests they report.
#include "core/String.h"
#include "support/Fonts.h"
#include "support/PinnedClock.h"
#include "support/SurfacePictures.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/GradientFillDraw.h"
#include "ui/draw/LineDraw.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace
{
// The surfaces of the single-node cases; some views below are placed across or just beyond the
// right edge on purpose.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int32_t kFontSize = 16;
const ClsRect kWhole(0, 0, kWidth, kHeight);

// A value at from moving linearly to to over the duration, starting now.
ClsAnimatedValue Moving(double from, double to, int32_t durationMs)
{
    // The start time is taken from the clock at this moment, so this must run with the clock
    // already pinned. The test draws 50 ms after building, where Moving(0, 10, 100) stands at 5.
    ClsAnimatedValue value(from);
    value.Set(durationMs, 0, 1.0, to);
    return value;
}

ClsAnimatedColour Colour(int32_t r, int32_t g, int32_t b)
{
    return ClsAnimatedColour(r, g, b);
}

// A colour whose red channel moves to 255 over the duration.
ClsAnimatedColour Reddening(int32_t r, int32_t g, int32_t b, int32_t durationMs)
{
    ClsAnimatedColour colour(r, g, b);
    // Green and blue stand still. Half way, a red of 55 has become 55 + 200 / 2 = 155.
    colour.red.Set(durationMs, 0, 1.0, 255);
    return colour;
}

ClsViewDraw* View(double x, double y, double w, double h, double opacity = 1.0)
{
    // ClsViewDraw takes the opacity first, while this helper puts it last so that it can be left
    // out. The node comes back as a bare pointer, for the caller to give to AddDraw or to the
    // test's unique_ptr.
    return new ClsViewDraw(ClsAnimatedValue(opacity), ClsAnimatedValue(x), ClsAnimatedValue(y), ClsAnimatedValue(w),
                           ClsAnimatedValue(h));
}

ClsRectDraw* Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t r, int32_t g, int32_t b,
                  double alpha = 255)
{
    // Left, right and alpha can move while top and bottom are plain integers. Alpha is a double
    // and may exceed 255, which one case below relies on.
    return new ClsRectDraw(ClsAnimatedValue(left), top, ClsAnimatedValue(right), bottom, Colour(r, g, b),
                           ClsAnimatedValue(alpha));
}

// A node that reports what it is told and records how it was drawn: the composition of view
// nodes is tested with it.
class ReportingNode : public ClsDraw
{
public:
    // A null pointer means that this detail is not recorded. An interval of 0 asks for no frame, a
    // positive one for a frame after that many milliseconds, and -1 for one as soon as possible.
    ReportingNode(const ClsRect& area, int32_t interval, int32_t* draws = nullptr, ClsRect* dirtySeen = nullptr,
                  int32_t* alphaSeen = nullptr)
        : area_(area), draws_(draws), dirtySeen_(dirtySeen), alphaSeen_(alphaSeen)
    {
        // The interval belongs to the base class, so it cannot go into the initialiser list.
        frameInterval = interval;
    }
    // Puts no pixels on the surface, so a case made of these nodes alone has no reference drawing.
    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed, int32_t* delay) override
    {
        if (draws_ != nullptr)
            ++*draws_;
        // Records the clip the surface carries at this moment, not the dirty argument.
        if (dirtySeen_ != nullptr)
            *dirtySeen_ = ClsRect(surface.left, surface.top, surface.right, surface.bottom);
        if (alphaSeen_ != nullptr)
            *alphaSeen_ = alpha;
        (void)dirty;
        // United with what is already there, so siblings drawn earlier keep their areas. An empty
        // area adds nothing.
        changed.Union(area_);
        if (frameInterval != 0)
            RequestFrame(delay, frameInterval);
    }

private:
    // In the coordinates of the view that holds the node; that view moves it to its own place
    // before passing it on.
    ClsRect area_;
    int32_t* draws_;
    ClsRect* dirtySeen_;
    int32_t* alphaSeen_;
};

std::string Describe(const ClsRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

void Background(ClsSurface& surface)
{
    // Opaque, so what a node blends with is the same on the drawn, the reference and the blank
    // surface.
    FillRect(surface, 0, 0, kWidth, kHeight, 10, 20, 30, 255);
}

ClsFontHandle& Sans()
{
    // Shared by all the text nodes. The node cases call this inside their builders, so the font is
    // opened when the first such node is built and not while the cases are being listed.
    static ClsFontHandle handle;
    if (!handle.IsOpen())
        handle.Open(FontFile(kSansRegular), kFontSize);
    return handle;
}

// The face a reference drawing uses: a face of its own, as a render thread has.
ClsFontFace& ReferenceFace()
{
    // Separate from the handle above, so the reference does not lean on the state of the face the
    // nodes draw with.
    static ClsFontFace face;
    if (!face.IsLoaded())
        face.Load(FontFile(kSansRegular), kFontSize);
    return face;
}

// A 6 x 6 picture whose every pixel differs, with its clip at (1, 2) to (5, 5).
void MakePicture(ClsSurface& picture)
{
    // The clip leaves 4 x 3 of the 36 pixels. Drawing the whole picture, or starting at its corner
    // instead of the clip's, would show against the reference.
    picture.Create(6, 6, 1);
    // The values wrap at 256, and as 7 shares no factor with 256 they repeat only after 256 bytes.
    for (int32_t i = 0; i < picture.size; ++i)
        picture.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    picture.left = 1;
    picture.top = 2;
    picture.right = 5;
    picture.bottom = 5;
}

struct NodeCase
{
    std::string name;
    // A function and not a finished node: the cases are listed before any clock is pinned, and a
    // moving value takes its start time when it is made.
    std::function<ClsDraw*()> build;                // the node, built at the start
    std::function<void(ClsSurface&)> reference;     // the rasteriser calls it must equal; none
                                                    // for a node that must draw nothing
    ClsRect changed;                                // what it must report
    int32_t delay = 0;                              // and the frame it must ask for
    int32_t alpha = 255;                            // the alpha it is drawn with
    ClsRect dirty = kWhole;                         // and the area
    std::function<void(ClsDraw*)> check = nullptr;  // anything more to look at afterwards
};

std::ostream& operator<<(std::ostream& out, const NodeCase& c)
{
    // GoogleTest prints the parameter of a failing case through this operator.
    return out << c.name;
}

std::vector<NodeCase> NodeCases()
{
    // The reference lambdas run long after this function has returned, so they capture copies of
    // these colours and not references.
    const uint8_t white[3] = {255, 255, 255};
    const uint8_t grey[3] = {128, 128, 128};
    const uint8_t top[3] = {200, 40, 40};
    const uint8_t bottom[3] = {20, 40, 200};
    std::vector<NodeCase> cases;

    // Rectangles: edges truncated or rounded, alpha weighted by the parent's.
    cases.push_back({"rectangle edges are truncated and its alpha weighted by the parent's",
                     []
                     {
                         // 2.7 and 9.9 are cut to 2 and 9, and the alpha 200.6 to 200. Weighted by
                         // the parent's 100, it becomes 200 x 101 >> 8 = 78.
                         return new ClsRectDraw(ClsAnimatedValue(2.7), 1, ClsAnimatedValue(9.9), 5,
                                                Colour(200, 100, 50), ClsAnimatedValue(200.6));
                     },
                     [](ClsSurface& s) { FillRect(s, 2, 1, 9, 5, 200, 100, 50, (200 * 101) >> 8); }, {}, 0, 100});
    cases.push_back({"a moving rectangle edge is where the clock says and asks for frames without an area",
                     []
                     {
                         // The left edge is at 5 after 50 of 100 ms. The node itself reports no
                         // area, only the wish for a frame; finding the area to redraw is left to
                         // the view around it, as a later case shows.
                         return new ClsRectDraw(Moving(0, 10, 100), 2, ClsAnimatedValue(20), 8, Colour(1, 2, 3),
                                                ClsAnimatedValue(255));
                     },
                     [](ClsSurface& s) { FillRect(s, 5, 2, 20, 8, 1, 2, 3, 255); }, {}, -1});
    cases.push_back({"a rectangle alpha beyond a byte counts as opaque",
                     [] { return Fill(3, 3, 9, 9, 90, 80, 70, 300); },
                     [](ClsSurface& s) { FillRect(s, 3, 3, 9, 9, 90, 80, 70, 255); }, {}, 0});
    cases.push_back({"rounded rectangle edges round halves away from zero",
                     []
                     {
                         // 1.5 goes up to 2, 2.49 down to 2, and 40.5 and 30.5 up to 41 and 31.
                         // Rounding halves to even would give 40 and 30, and truncating would put
                         // the left edge at 1.
                         return new ClsRoundedRectDraw(ClsAnimatedValue(1.5), ClsAnimatedValue(2.49),
                                                       ClsAnimatedValue(40.5), ClsAnimatedValue(30.5),
                                                       Colour(30, 200, 90), ClsAnimatedValue(200), 6);
                     },
                     [](ClsSurface& s) { FillRoundedRect(s, 2, 2, 41, 31, 6, 30, 200, 90, 200); }, {}, 0});
    cases.push_back({"a rounded rectangle whose colour moves asks for frames",
                     []
                     {
                         // Edges and alpha are still, so the frame request can come from the
                         // colour alone. Red is 155 half way.
                         return new ClsRoundedRectDraw(ClsAnimatedValue(4), ClsAnimatedValue(4),
                                                       ClsAnimatedValue(30), ClsAnimatedValue(30),
                                                       Reddening(55, 60, 70, 100), ClsAnimatedValue(255), 3);
                     },
                     [](ClsSurface& s) { FillRoundedRect(s, 4, 4, 30, 30, 3, 155, 60, 70, 255); }, {}, -1});

    // Gradients and lines.
    cases.push_back(
        {"a gradient with right -1 reaches the clip's right edge",
         [] { return new ClsGradientFillDraw(2, 3, -1, 40, Colour(200, 40, 40), Colour(20, 40, 200), 200); },
         [top, bottom](ClsSurface& s) { FillGradient(s, 2, 3, kWidth, 40, top, bottom, (200 * 129) >> 8); }, {}, 0,
         128});
    cases.push_back({"a line across and a line down",
                     []
                     {
                         // A view at the origin with the size of the surface changes no
                         // coordinates; it is there to draw two nodes in one case.
                         auto* view = View(0, 0, kWidth, kHeight);
                         view->AddDraw(new ClsHLineDraw(5, 2, 50, Colour(255, 255, 255), 200));
                         view->AddDraw(new ClsVLineDraw(7, 1, 40, Colour(128, 128, 128), 90));
                         return view;
                     },
                     [white, grey](ClsSurface& s)
                     {
                         DrawHLine(s, 5, 2, 50, white[0], white[1], white[2], 200);
                         DrawVLine(s, 7, 1, 40, grey[0], grey[1], grey[2], 90);
                     },
                     {}, 0});

    // Pictures: the node draws its own copy of the clip area.
    cases.push_back({"a picture node draws its copy of the clip area, whatever the picture becomes",
                     []
                     {
                         // The picture is painted black after the node is built and is gone once
                         // the builder returns, so the node can draw the right pixels only from a
                         // copy of its own.
                         ClsSurface picture;
                         MakePicture(picture);
                         auto* node = new ClsSurfaceDraw(picture, 3, 4, false);
                         FillRect(picture, 0, 0, 6, 6, 0, 0, 0, 255);
                         return node;
                     },
                     [](ClsSurface& s)
                     {
                         // Made afresh with the same bytes and clip as the picture the node was
                         // built from. The parent's alpha 180 goes straight to the blit.
                         ClsSurface picture;
                         MakePicture(picture);
                         BlitSurface(s, picture, 3, 4, 180, false);
                     },
                     {}, 0, 180});
    cases.push_back({"a picture node built from an empty surface draws nothing",
                     [] { return new ClsSurfaceDraw(ClsSurface(), 3, 4, true); }, nullptr, {}, 0});

    // Text.
    cases.push_back({"a line of text with its shadow",
                     []
                     {
                         // The position 2.4 is cut to 2. The text's 255 weighted by the parent's
                         // 200 is 255 x 201 >> 8 = 200, so an opaque text gets exactly the
                         // parent's alpha.
                         return new ClsFontDraw(Sans(), "Ag jy", ClsAnimatedValue(2.4), 3, Colour(250, 240, 230),
                                                ClsAnimatedValue(255), 2, 1);
                     },
                     [](ClsSurface& s)
                     {
                         const uint8_t colour[3] = {250, 240, 230};
                         ReferenceFace().DrawText(s, "Ag jy", 2, 3, colour, (255 * 201) >> 8, 2, 1, nullptr,
                                                  nullptr);
                     },
                     {}, 0, 200});
    cases.push_back({"a glyph",
                     []
                     {
                         // Drawn with a parent alpha of 255, where the weighting changes nothing:
                         // 128 x 256 >> 8 = 128.
                         return new ClsFont2Draw(Sans(), 'Q', 10, 12, Colour(90, 250, 90), ClsAnimatedValue(128),
                                                 3);
                     },
                     [](ClsSurface& s)
                     {
                         const uint8_t colour[3] = {90, 250, 90};
                         ReferenceFace().DrawGlyph(s, 'Q', 10, 12, colour, 128, 3, nullptr, nullptr);
                     },
                     {}, 0});
    for (int32_t alignment : {-1, 0, 1})
    {
        // Negative aligns left, zero centres and positive aligns right. The lambdas capture the
        // alignment by value because the loop variable is gone when they run.
        cases.push_back({"wrapped text aligned " + std::to_string(alignment),
                         [alignment]
                         {
                             return new ClsFontWrappedDraw(Sans(), "one two three four", 1, 2, Colour(255, 255, 0),
                                                           ClsAnimatedValue(255), 1, 60, alignment);
                         },
                         [alignment](ClsSurface& s)
                         {
                             const uint8_t colour[3] = {255, 255, 0};
                             ClsList<ClsTextLine> lines;
                             // Uses the same 60 pixel limit as the node, so both must break the
                             // text at the same words.
                             ReferenceFace().WrapLines(s, "one two three four", 60, lines);
                             int32_t y = 2;
                             for (const ClsTextLine& line : lines)
                             {
                                 int32_t x = alignment < 0 ? 1 : alignment == 0 ? 1 + (60 - line.width) / 2
                                                                                : 1 + 60 - line.width;
                                 ReferenceFace().DrawText(s, line.text, x, y, colour, 255, 1, 0, nullptr, nullptr);
                                 // Lines are 1.2 font sizes apart. Multiplying before dividing
                                 // keeps the fraction in play: 16 x 12 / 10 = 19, where 12 / 10
                                 // alone would give 1.
                                 y += kFontSize * 12 / 10;
                             }
                         },
                         {}, 0});
    }

    // View nodes.
    cases.push_back({"children draw at the view's corner, clipped to the view",
                     []
                     {
                         // The view covers 3 to 13 across and 4 to 12 down. The first child sticks
                         // out on every side and is cut to that; the second moves from (2, 2) to
                         // (5, 6) and lies on top because it was added later.
                         auto* view = View(3, 4, 10, 8);
                         view->AddDraw(Fill(-5, -5, 50, 50, 90, 0, 0));
                         view->AddDraw(Fill(2, 2, 4, 4, 0, 90, 0));
                         return view;
                     },
                     [](ClsSurface& s)
                     {
                         FillRect(s, 3, 4, 13, 12, 90, 0, 0, 255);
                         FillRect(s, 5, 6, 7, 8, 0, 90, 0, 255);
                     },
                     {}, 0});
    cases.push_back({"a half-transparent view weights its children",
                     []
                     {
                         auto* view = View(0, 0, 20, 20, 0.5);
                         view->AddDraw(Fill(0, 0, 20, 20, 255, 255, 255));
                         return view;
                     },
                     // Own alpha int(0.5 x 255) = 127; children get (200 + 1) x 127 >> 8 = 99,
                     // and the rectangle 255 x 100 >> 8 = 99.
                     [](ClsSurface& s) { FillRect(s, 0, 0, 20, 20, 255, 255, 255, 99); }, {}, 0, 200});
    cases.push_back({"a view inside a view is clipped by both",
                     []
                     {
                         // The outer view spans 2 to 12. The inner one starts at 2 + 5 = 7 and
                         // would reach 27, but is cut at the outer edge, 12.
                         auto* outer = View(2, 2, 10, 10);
                         auto* inner = View(5, 5, 20, 20);
                         inner->AddDraw(Fill(0, 0, 20, 20, 0, 0, 200));
                         outer->AddDraw(inner);
                         return outer;
                     },
                     [](ClsSurface& s) { FillRect(s, 7, 7, 12, 12, 0, 0, 200, 255); }, {}, 0});
    cases.push_back({"only the dirty area is drawn",
                     []
                     {
                         // The view fills the whole surface, yet the reference has just the
                         // rectangle given as dirty at the end of the case: nothing outside it may
                         // change.
                         auto* view = View(0, 0, kWidth, kHeight);
                         view->AddDraw(Fill(0, 0, kWidth, kHeight, 250, 250, 250));
                         return view;
                     },
                     [](ClsSurface& s) { FillRect(s, 10, 5, 30, 20, 250, 250, 250, 255); }, {}, 0, 255,
                     ClsRect(10, 5, 30, 20)});
    cases.push_back({"a sliding view reports where it was, where it is and where it goes",
                     []
                     {
                         // Half way the view is at 10 and covers 10 to 16. The reported area runs
                         // from the old position 0 to the right edge at its target, 20 + 6 = 26,
                         // so the next frame can clear the old place and draw any new one.
                         auto* view = new ClsViewDraw(ClsAnimatedValue(1), Moving(0, 20, 100), ClsAnimatedValue(2),
                                                      ClsAnimatedValue(6), ClsAnimatedValue(4));
                         view->AddDraw(Fill(0, 0, 6, 4, 200, 0, 200));
                         return view;
                     },
                     [](ClsSurface& s) { FillRect(s, 10, 2, 16, 6, 200, 0, 200, 255); }, ClsRect(0, 2, 26, 6), -1});
    cases.push_back({"a growing view reports its largest size",
                     []
                     {
                         // Half way the width is 20 and the height 6. The area takes the larger
                         // extent of each: the width still to come, 30, gives 34, and the height
                         // it is shrinking from, 10, gives 14.
                         auto* view = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(4), ClsAnimatedValue(4),
                                                      Moving(10, 30, 100), Moving(10, 2, 100));
                         view->AddDraw(Fill(0, 0, 40, 40, 0, 200, 200));
                         return view;
                     },
                     [](ClsSurface& s) { FillRect(s, 4, 4, 24, 10, 0, 200, 200, 255); }, ClsRect(4, 4, 34, 14), -1});
    cases.push_back({"a view faded out stops: children neither drawn nor advanced",
                     []
                     {
                         // The fade lasts exactly the 50 ms that pass before drawing, so the
                         // opacity has just reached 0. The view still reports its place and asks
                         // for a frame, because what it showed before must be painted over once
                         // more.
                         auto* view = new ClsViewDraw(Moving(1, 0, 50), ClsAnimatedValue(5), ClsAnimatedValue(5),
                                                      ClsAnimatedValue(10), ClsAnimatedValue(10));
                         view->AddDraw(new ClsRectDraw(Moving(0, 10, 200), 0, ClsAnimatedValue(10), 10,
                                                       Colour(255, 0, 0), ClsAnimatedValue(255)));
                         return view;
                     },
                     nullptr, ClsRect(5, 5, 15, 15), -1, 255, kWhole,
                     [](ClsDraw* node)
                     {
                         auto* view = static_cast<ClsViewDraw*>(node);
                         auto* rect = static_cast<ClsRectDraw*>(view->children.Head()->value);
                         // Had the child been updated, its edge would be at 10 x 50 / 200 = 2.5.
                         EXPECT_EQ(rect->left.value, 0);
                         EXPECT_TRUE(rect->left.IsRunning());
                     }});
    cases.push_back({"a view outside the clip is skipped without advancing its children",
                     []
                     {
                         // Starts at the first column beyond the surface. Although its child is
                         // animating, the view reports no area and asks for no frame.
                         auto* view = View(kWidth, 0, 10, 10);
                         view->AddDraw(new ClsRectDraw(Moving(0, 10, 200), 0, ClsAnimatedValue(10), 10,
                                                       Colour(255, 0, 0), ClsAnimatedValue(255)));
                         return view;
                     },
                     nullptr, {}, 0, 255, kWhole,
                     [](ClsDraw* node)
                     {
                         auto* view = static_cast<ClsViewDraw*>(node);
                         auto* rect = static_cast<ClsRectDraw*>(view->children.Head()->value);
                         EXPECT_EQ(rect->left.value, 0);
                     }});
    cases.push_back({"a child animating without an area makes all the view shows dirty",
                     []
                     {
                         // 30 pixels each way from (50, 40) pass the surface's edges at 64 and 48,
                         // so the reported area stops there. The child's left edge is 2.5 after 50
                         // of 200 ms, cut to 2 and so drawn from 52. As the child gives no area,
                         // the whole visible part of the view counts as changed.
                         auto* view = View(50, 40, 30, 30);
                         view->AddDraw(Fill(0, 0, 30, 30, 10, 10, 10));
                         view->AddDraw(new ClsRectDraw(Moving(0, 10, 200), 0, ClsAnimatedValue(30), 2,
                                                       Colour(255, 0, 0), ClsAnimatedValue(255)));
                         return view;
                     },
                     [](ClsSurface& s)
                     {
                         FillRect(s, 50, 40, 64, 48, 10, 10, 10, 255);
                         FillRect(s, 52, 40, 64, 42, 255, 0, 0, 255);
                     },
                     ClsRect(50, 40, kWidth, kHeight), -1});
    cases.push_back({"children's areas are moved to the parent, united and cut to the view; the smallest "
                     "frame interval wins",
                     []
                     {
                         // Moved by (10, 10), the areas become 12 to 14 and 25 to 40 both ways;
                         // the second is cut at the view's edge, 30, and the union is 12 to 30.
                         // The third child's interval 0 means no wish and must not win as the
                         // smallest number.
                         auto* view = View(10, 10, 20, 20);
                         view->AddDraw(new ReportingNode(ClsRect(2, 2, 4, 4), 40));
                         view->AddDraw(new ReportingNode(ClsRect(15, 15, 30, 30), 30));
                         view->AddDraw(new ReportingNode(ClsRect(), 0));
                         return view;
                     },
                     nullptr, ClsRect(12, 12, 30, 30), 30});
    cases.push_back({"a child that says where it changes and reports nothing changes nothing, yet its wish "
                     "passes on, also through a view inside the view",
                     []
                     {
                         auto* view = View(10, 10, 20, 20);
                         auto* inner = View(2, 2, 10, 10);
                         auto* quiet = new ReportingNode(ClsRect(), 40);
                         // Without this flag, an animating child with an empty area would make
                         // everything the view shows dirty, as in the bar case above; with it, the
                         // empty area is taken at its word.
                         quiet->reportsOwnChanges = true;
                         inner->AddDraw(quiet);
                         view->AddDraw(inner);
                         return view;
                     },
                     nullptr, ClsRect(), 40});
    cases.push_back({"as soon as possible beats any frame interval",
                     []
                     {
                         // The order matters here: the wish for 40 ms comes first and must give
                         // way to -1, while both areas are still united into 1 to 4.
                         auto* view = View(0, 0, 20, 20);
                         view->AddDraw(new ReportingNode(ClsRect(1, 1, 2, 2), 40));
                         view->AddDraw(new ReportingNode(ClsRect(3, 3, 4, 4), -1));
                         return view;
                     },
                     nullptr, ClsRect(1, 1, 4, 4), -1});
    cases.push_back({"a view moving while a child animates keeps the area it leaves",
                     []
                     {
                         // Half way the view is at 10, and its child reports just one pixel there.
                         // The result must still span from the old place 0 to the end of the
                         // target, 20 + 8 = 28.
                         auto* view = new ClsViewDraw(ClsAnimatedValue(1), Moving(0, 20, 100), ClsAnimatedValue(0),
                                                      ClsAnimatedValue(8), ClsAnimatedValue(8));
                         view->AddDraw(new ReportingNode(ClsRect(0, 0, 1, 1), -1));
                         return view;
                     },
                     nullptr, ClsRect(0, 0, 28, 8), -1});
    return cases;
}

class DrawNodeCases : public ::testing::TestWithParam<NodeCase>
{
};

TEST_P(DrawNodeCases, DrawsAsItsRasteriserAndReportsItsWishes)
{
    const NodeCase& c = GetParam();
    // Pinned before the node is built, because the moving values take their start time in the
    // builder.
    PinnedClock clock;
    std::unique_ptr<ClsDraw> node(c.build());
    // The middle of the 100 ms movements, which the expected numbers in the cases count on.
    clock.Advance(50);

    ClsSurface actual;
    ClsSurface expected;
    ASSERT_TRUE(actual.Create(kWidth, kHeight, 1));
    ASSERT_TRUE(expected.Create(kWidth, kHeight, 1));
    Background(actual);
    Background(expected);
    // Both surfaces get the case's dirty area as their clip, so the reference calls are cut in the
    // same way as the node.
    actual.left = expected.left = c.dirty.left;
    actual.top = expected.top = c.dirty.top;
    actual.right = expected.right = c.dirty.right;
    actual.bottom = expected.bottom = c.dirty.bottom;

    ClsRect changed;
    int32_t delay = 0;
    // Starts from an empty area and a delay of 0, so whatever is found in them afterwards came
    // from the node.
    node->Draw(actual, c.alpha, c.dirty, changed, &delay);
    if (c.reference)
        c.reference(expected);
    // The clip is opened again after both have been drawn, so that the comparison covers the whole
    // surface and not just the dirty area.
    for (ClsSurface* s : {&actual, &expected})
    {
        s->left = s->top = 0;
        s->right = kWidth;
        s->bottom = kHeight;
    }
    // A reference that draws nothing would make the comparison vacuous (a font that failed to
    // load, a picture that was never made): only the cases about drawing nothing may.
    ClsSurface blank;
    ASSERT_TRUE(blank.Create(kWidth, kHeight, 1));
    Background(blank);
    // Works both ways: a case with a reference must change the background, and one without must
    // leave it as it was.
    EXPECT_EQ(CountDifferences(expected, blank) == 0, c.reference == nullptr);

    int32_t differences = CountDifferences(actual, expected);
    if (differences != 0)
    {
        WriteActual(expected, "draw-node-expected.png");
        ADD_FAILURE() << differences << " pixels differ; see " << WriteActual(actual, "draw-node-actual.png");
    }
    // Area and delay are checked even when the pixels differ, so one run shows everything a case
    // gets wrong.
    EXPECT_EQ(changed, c.changed) << Describe(changed) << " instead of " << Describe(c.changed);
    EXPECT_EQ(delay, c.delay);
    if (c.check)
        c.check(node.get());
}

// The cases are listed here once, at registration; their builders and references wait until each
// test runs.
INSTANTIATE_TEST_SUITE_P(Nodes, DrawNodeCases, ::testing::ValuesIn(NodeCases()));
} // namespace

namespace
{
// Larger than the single-node surface, so that several animations fit side by side and a partial
// redraw is clearly smaller than the frame.
constexpr int32_t kFrameWidth = 160;
constexpr int32_t kFrameHeight = 120;

ClsAnimatedValue Eased(double from, double to, int32_t durationMs, int32_t easing = 2, double param = 1.2)
{
    // As with Moving, the start time is the clock's at this call. The default easing 2 covers most
    // of the way early, so the first frames show the largest jumps.
    ClsAnimatedValue value(from);
    value.Set(durationMs, easing, param, to);
    return value;
}

ClsViewDraw* Box(const ClsAnimatedValue& opacity, const ClsAnimatedValue& x, const ClsAnimatedValue& y, int32_t w,
                 int32_t h)
{
    // Width and height stay fixed; position and opacity may move.
    return new ClsViewDraw(opacity, x, y, ClsAnimatedValue(w), ClsAnimatedValue(h));
}

// A still background (a colour and a picture) under the frame's animations.
ClsViewDraw* Frame()
{
    // The opaque fill comes first and covers the whole root. The partly redrawn frame is not
    // cleared between drawings, so it is this fill, cut to the dirty area, that wipes out what was
    // there before.
    auto* root = Box(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), kFrameWidth, kFrameHeight);
    root->AddDraw(Fill(0, 0, kFrameWidth, kFrameHeight, 24, 38, 64));
    ClsSurface picture;
    picture.Create(50, 30, 1);
    // An uneven pattern, so a piece of the picture that is left stale or drawn in the wrong place
    // differs from the whole drawing.
    for (int32_t i = 0; i < picture.size; ++i)
        picture.pixels[i] = static_cast<uint8_t>((i * 13) ^ (i >> 5));
    root->AddDraw(new ClsSurfaceDraw(picture, 100, 80, false));
    return root;
}

ClsViewDraw* Sliding()
{
    // Starts just outside the left edge, at -40 with a width of 40, and ends at 130, where 10 of
    // its columns lie beyond the right edge of 160. It is thus cut on either side along its way.
    auto* sliding = Box(ClsAnimatedValue(1), Eased(-40, 130, 400), ClsAnimatedValue(8), 40, 30);
    // Not quite opaque: were it painted again without the background being redrawn below it, the
    // colours would add up and differ from the tree drawn whole.
    sliding->AddDraw(Fill(0, 0, 40, 30, 200, 60, 60, 220));
    sliding->AddDraw(new ClsFontDraw(Sans(), "Hi", ClsAnimatedValue(4), 4, Colour(255, 255, 255),
                                     ClsAnimatedValue(255), 3, 0));
    return sliding;
}

ClsViewDraw* FadingOut()
{
    // When the opacity reaches 0 after 300 ms, the place must be cleared once more or the last
    // faint picture would stay in the frame.
    auto* view = Box(Eased(1, 0, 300), ClsAnimatedValue(10), ClsAnimatedValue(55), 50, 40);
    view->AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(2), ClsAnimatedValue(2), ClsAnimatedValue(48),
                                         ClsAnimatedValue(38), Colour(60, 200, 90), ClsAnimatedValue(255), 8));
    view->AddDraw(new ClsHLineDraw(20, 0, 50, Colour(255, 255, 255), 255));
    return view;
}

ClsViewDraw* FadingIn()
{
    // Starts fully transparent and must ask for frames all the same; a view skipped for being
    // invisible would not appear at all.
    auto* view = Box(Eased(0, 1, 250, 0), ClsAnimatedValue(104), ClsAnimatedValue(6), 50, 30);
    view->AddDraw(Fill(0, 0, 50, 30, 250, 220, 40));
    view->AddDraw(new ClsVLineDraw(25, 0, 30, Colour(0, 0, 0), 255));
    return view;
}

ClsViewDraw* GoingBack(const ClsAnimatedValue& x)
{
    // The caller passes in the moving position, since both trees of a test need the very same one.
    auto* view = Box(ClsAnimatedValue(1), x, ClsAnimatedValue(100), 16, 12);
    view->AddDraw(Fill(0, 0, 16, 12, 40, 240, 240));
    return view;
}

ClsDraw* FadingText()
{
    // Hangs directly from the root, so it has to report an area of its own. If the root fell back
    // on its whole face, no frame would count as partial and the test would fail on that count.
    return new ClsFontDraw(Sans(), "Fade jg", ClsAnimatedValue(4), 92, Colour(255, 255, 255), Eased(255, 0, 350, 0),
                           3, 0);
}

ClsDraw* MovingText()
{
    // The start moves left by 62 pixels, so each frame has to clear the text's former place,
    // shadow included, as well as draw the new one.
    return new ClsFontDraw(Sans(), "Move", Eased(70, 8, 300, 3), 38, Colour(255, 200, 255), ClsAnimatedValue(255),
                           2, 1);
}

ClsDraw* ReddeningGlyph()
{
    // Position and alpha stand still and only the red channel moves, so the glyph has to notice
    // that its colour alone is animating.
    return new ClsFont2Draw(Sans(), 'W', 140, 40, Reddening(0, 90, 200, 200), ClsAnimatedValue(255), 2);
}

ClsDraw* AppearingWrappedText()
{
    // Three words in a width of 40, centred. The area reported has to hold every wrapped line and
    // not just the first.
    return new ClsFontWrappedDraw(Sans(), "words wrap here", 60, 60, Colour(230, 230, 255), Eased(0, 255, 280), 2,
                                  40, 0);
}

// A still view clipping a view that slides down into it.
ClsViewDraw* DroppingIntoAWindow()
{
    auto* window = Box(ClsAnimatedValue(1), ClsAnimatedValue(70), ClsAnimatedValue(70), 28, 36);
    // Begins wholly above the window, from -20 to -6, and ends at 30, where 8 of its 14 rows pass
    // the window's height of 36. The areas it reports go through two views and are cut by both.
    auto* dropping = Box(ClsAnimatedValue(1), ClsAnimatedValue(4), Eased(-20, 30, 500), 20, 14);
    dropping->AddDraw(Fill(0, 0, 20, 14, 255, 120, 0));
    // Added before the moving view, so it is drawn below it and wipes its former place inside the
    // window.
    window->AddDraw(Fill(0, 0, 28, 36, 10, 10, 10));
    window->AddDraw(dropping);
    return window;
}

// A still view whose bar grows: the bar says no area, so the view's whole face is redrawn.
ClsViewDraw* GrowingBar()
{
    auto* meter = Box(ClsAnimatedValue(1), ClsAnimatedValue(2), ClsAnimatedValue(2), 60, 4);
    // The right edge moves while the left stays at 0. The meter is 60 x 4, so redrawing all of it
    // is still a small part of the frame.
    meter->AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, Eased(0, 60, 450, 0), 4, Colour(0, 255, 0),
                                   ClsAnimatedValue(255)));
    return meter;
}

// A view sliding down while its text fades: the area it leaves must not be cut away by what its
// child reports.
ClsViewDraw* SlidingWhileItsTextFades()
{
    // The slide takes 350 ms and the fade 500, so for the last 150 ms the view stands still while
    // its child goes on asking for frames.
    auto* view = Box(ClsAnimatedValue(1), ClsAnimatedValue(20), Eased(0, 60, 350), 60, 24);
    view->AddDraw(Fill(0, 0, 60, 24, 90, 30, 120));
    view->AddDraw(new ClsFontDraw(Sans(), "Gone", ClsAnimatedValue(2), 2, Colour(255, 255, 255),
                                  Eased(255, 0, 500, 0), 2, 0));
    return view;
}

struct TreeCase
{
    std::string name;
    // Called once with the clock at the start; gives the builder of the tree, called twice.
    std::function<std::function<ClsDraw*()>(PinnedClock&)> prepare;
};

std::ostream& operator<<(std::ostream& out, const TreeCase& c)
{
    return out << c.name;
}

template <class Make> TreeCase Alone(const std::string& name, Make make)
{
    // Nothing has to happen before the trees are built, so the clock is ignored. The maker is
    // copied into the function it returns and runs once for each tree, giving each its own nodes.
    return {name, [make](PinnedClock&)
            {
                return std::function<ClsDraw*()>(
                    [make]
                    {
                        auto* root = Frame();
                        root->AddDraw(make());
                        return static_cast<ClsDraw*>(root);
                    });
            }};
}

std::vector<TreeCase> TreeCases()
{
    // There and back: to 90 over 300 ms, and after 150 ms back to 20.
    auto thereAndBack = [](PinnedClock& clock)
    {
        // The clock has to move between the two calls, so the value is made once, before any tree,
        // and then copied. Made inside the builder, the second tree's movement would start 150 ms
        // after the first one's. The way back starts from the first target, 90, and ends 450 ms
        // after the beginning.
        ClsAnimatedValue x = Eased(10, 90, 300);
        clock.Advance(150);
        x.Set(300, 2, 1.2, 20);
        return x;
    };
    return {
        Alone("a view sliding across", Sliding),
        Alone("a view fading out", FadingOut),
        Alone("a view fading in", FadingIn),
        {"a view going there and back",
         [thereAndBack](PinnedClock& clock)
         {
             // Runs in the preparation; the builder below captures the finished value, so both
             // trees get the same start times.
             ClsAnimatedValue x = thereAndBack(clock);
             return std::function<ClsDraw*()>(
                 [x]
                 {
                     auto* root = Frame();
                     root->AddDraw(GoingBack(x));
                     return static_cast<ClsDraw*>(root);
                 });
         }},
        Alone("text fading with its shadow", FadingText),
        Alone("text moving", MovingText),
        Alone("a glyph changing colour", ReddeningGlyph),
        Alone("wrapped text appearing", AppearingWrappedText),
        Alone("a view dropping into a still view", DroppingIntoAWindow),
        Alone("a bar growing", GrowingBar),
        Alone("a view sliding while its text fades", SlidingWhileItsTextFades),
        {"everything at once",
         [thereAndBack](PinnedClock& clock)
         {
             // The turning view is already 150 ms under way when the builder starts the other
             // nodes' animations.
             ClsAnimatedValue x = thereAndBack(clock);
             return std::function<ClsDraw*()>(
                 [x]
                 {
                     auto* root = Frame();
                     // The casts give the braced list a single element type. The order is also the
                     // drawing order, so where nodes overlap the later one lies on top.
                     for (ClsDraw* node : {static_cast<ClsDraw*>(Sliding()), static_cast<ClsDraw*>(FadingOut()),
                                           static_cast<ClsDraw*>(FadingIn()), static_cast<ClsDraw*>(GoingBack(x)),
                                           FadingText(), MovingText(), ReddeningGlyph(), AppearingWrappedText(),
                                           static_cast<ClsDraw*>(DroppingIntoAWindow()),
                                           static_cast<ClsDraw*>(GrowingBar()),
                                           static_cast<ClsDraw*>(SlidingWhileItsTextFades())})
                         root->AddDraw(node);
                     return static_cast<ClsDraw*>(root);
                 });
         }},
    };
}
} // namespace

class DrawTreeCases : public ::testing::TestWithParam<TreeCase>
{
};

// Frames are drawn as a render thread draws them: the first whole, each later one only inside the
// area the last one reported, and only when it asked for one. Whatever a node under-reports
// stays stale in the frame and shows against the same tree drawn whole at the same moment.
TEST_P(DrawTreeCases, DrawnThroughItsDirtyAreasEqualsTheTreeDrawnWhole)
{
    PinnedClock clock;
    // Prepared once and built twice with the clock standing still in between, so the two trees
    // start out identical.
    std::function<ClsDraw*()> build = GetParam().prepare(clock);
    std::unique_ptr<ClsDraw> drawnInParts(build());
    // A tree of its own, because drawing updates the values inside the nodes; drawing one tree in
    // both ways would let the whole drawing advance the partial one.
    std::unique_ptr<ClsDraw> drawnWhole(build());
    const ClsRect whole(0, 0, kFrameWidth, kFrameHeight);

    ClsSurface frame;
    ASSERT_TRUE(frame.Create(kFrameWidth, kFrameHeight, 1));
    // The first frame has nothing to build on, so it is drawn whole, and the delay of -1 gets it
    // past the check in the loop.
    ClsRect dirty = whole;
    int32_t delay = -1;
    // Uneven steps, as a render thread's frames come.
    const uint64_t steps[] = {7, 16, 16, 33, 5, 16, 17, 40, 16, 1, 16, 24, 16, 16, 60, 16, 16, 9, 16, 30, 16, 16,
                              16, 45, 16, 16, 16, 70, 16, 16, 100, 200};
    int32_t frames = 0;
    int32_t partial = 0;
    for (uint64_t step : steps)
    {
        // Once a drawing asks for no further frame the surface is left as it is but is still
        // compared, so a tree that stops asking too early fails as well. The length of a wish is
        // not waited for: any value other than 0 draws at the next step.
        if (delay != 0)
        {
            ClsRect changed;
            int32_t wish = 0;
            // The surface keeps its full clip here; the dirty argument alone limits the drawing.
            drawnInParts->Draw(frame, 255, dirty, changed, &wish);
            partial += dirty != whole ? 1 : 0;
            // Replaced and not united: each report has to cover by itself all that the next frame
            // must repaint, including the places just left.
            dirty = changed;
            delay = wish;
            ++frames;
        }
        ClsSurface reference;
        // A new surface at every step, so nothing from an earlier moment can hide in the
        // reference.
        ASSERT_TRUE(reference.Create(kFrameWidth, kFrameHeight, 1));
        ClsRect ignored;
        int32_t ignoredDelay = 0;
        // Drawn whole at each step, whatever the partial tree asked for; its own reports are not
        // used.
        drawnWhole->Draw(reference, 255, whole, ignored, &ignoredDelay);

        const int32_t differences = CountDifferences(frame, reference);
        // The first difference ends the test, before later frames can paint over the stale pixels.
        if (differences != 0)
        {
            WriteActual(reference, "animating-tree-whole.png");
            FAIL() << differences << " pixels differ " << clock.Now() % 1000 << " ms in; see "
                   << WriteActual(frame, "animating-tree-in-parts.png");
        }
        // The steps before the last drawing add up to 729 ms, and the longest animation takes 500,
        // so several drawings fall after all movement has ended.
        clock.Advance(step);
    }
    // The animations ran their course: frames came in parts, then stopped.
    EXPECT_GT(partial, 5);
    // The last drawing must have asked for nothing more, and fewer frames than the 32 steps means
    // that at least one step was skipped for want of a request.
    EXPECT_EQ(delay, 0);
    EXPECT_LT(frames, static_cast<int32_t>(sizeof(steps) / sizeof(steps[0])));
}

INSTANTIATE_TEST_SUITE_P(Trees, DrawTreeCases, ::testing::ValuesIn(TreeCases()));
