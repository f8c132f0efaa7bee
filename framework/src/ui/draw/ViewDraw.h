#pragma once

#include "core/List.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/draw/Draw.h"

// The node of a view: its animated opacity, position and size, and the nodes of what it shows,
// drawn in order (later ones over earlier ones) into its own area, clipped to it.
class ClsViewDraw : public ClsDraw
{
public:
    ClsViewDraw(const ClsAnimatedValue& opacity, const ClsAnimatedValue& x, const ClsAnimatedValue& y,
                const ClsAnimatedValue& width, const ClsAnimatedValue& height);
    ~ClsViewDraw() override;

    // Appends a child; the view node owns it from now on. Null is ignored.
    void AddDraw(ClsDraw* node);

    // The current position and size, rounded.
    bool GetRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override;
    // Advances the five values and draws the children into the view's area. Moving reports
    // every area the view covers from now until its transitions end; fading in place reports
    // only where its children draw when each of them can tell (AddInk), else all it covers too.
    // An invisible view (opacity byte 0, or outside the clip) draws and advances none of its
    // children.
    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
              int32_t* delay) override;
    // The same, keeping apart the areas its children and the views below it report.
    void DrawParts(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRectSet& changed,
                   int32_t* delay) override;
    // Every place the view can take until its values come to rest (not what it draws there).
    bool AddInk(int32_t scale, ClsRectSet& area) override;
    // What the children collect, inside the view's area where it stands now. An invisible view
    // asks them too: it may show again in the pass that follows, and a child must never believe
    // an area it reported is drawn when it is not.
    void CollectChanges(ClsRect& area, int32_t* delay) override;

    ClsAnimatedValue opacity;
    ClsAnimatedValue x;
    ClsAnimatedValue y;
    ClsAnimatedValue width;
    ClsAnimatedValue height;
    ClsList<ClsDraw*> children; // owned
};
