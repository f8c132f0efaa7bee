#pragma once

#include "ui/draw/Rect.h"

#include <cstdint>

class ClsAnimatedColour;
class ClsAnimatedValue;
class ClsRectSet;
class ClsString;
class ClsSurface;

// A running digest of the values a draw node draws from (see ClsDraw::Signature). Animated
// values count with their running transitions, so two nodes with equal digests draw alike at
// every moment.
class ClsDrawDigest
{
public:
    void AddInt(int64_t number);
    void AddDouble(double number);
    void AddValue(const ClsAnimatedValue& value);
    void AddColour(const ClsAnimatedColour& colour);
    void AddText(const ClsString& text);
    // Never 0, which stands for a node that cannot tell.
    uint64_t Get() const { return hash_ | 1; }

private:
    uint64_t hash_ = 0x9E3779B97F4A7C15ull;
};

// A node of a draw tree: the immutable description of one frame of a display. The application
// thread builds a tree from its views and hands it over; from then on only the render thread
// touches it, drawing it as often as it likes and advancing the node's own copies of animated
// values as it goes. A node owns everything it draws from (copies of values, colours, texts,
// pixels), so the views may change or go while the tree is drawn.
class ClsDraw
{
public:
    ClsDraw() = default;
    virtual ~ClsDraw() = default;
    ClsDraw(const ClsDraw&) = delete;
    ClsDraw& operator=(const ClsDraw&) = delete;

    // The node's rectangle in its parent's coordinates; false (nothing written) for nodes that
    // have none.
    virtual bool GetRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);

    // Draws the node inside dirty (the surface's logical coordinates) with the extra opacity
    // alpha (0 to 255). A node whose values are still moving adds to changed the area that must
    // be drawn again on the next frame (an empty area makes its view redraw all it shows) and
    // asks for that frame through delay (see RequestFrame). The base draws through Render.
    virtual void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
                      int32_t* delay);
    // The same, with the areas to draw again kept apart (a view keeps what its children report
    // apart, so that texts fading far from each other do not make the frame between them drawn
    // again). The base adds the one area Draw reports.
    virtual void DrawParts(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRectSet& changed,
                           int32_t* delay);
    // The simple form for nodes that need neither dirty nor changed.
    virtual void Render(ClsSurface& surface, int32_t alpha, int32_t* delay);
    // Adds to area (the parent's coordinates) every place where the node may draw anything from
    // now until its values come to rest, for a surface of the scale, so that a view fading
    // without moving marks only where it draws. False when the node cannot tell: its view then
    // counts whole. Render thread. The base cannot tell.
    virtual bool AddInk(int32_t scale, ClsRectSet& area);
    // Before a pass that draws only a dirty area: adds to area (the parent's coordinates) what
    // the node would now show differently from what it drew last time for a reason outside the
    // tree, such as a video's newer picture, and asks through delay for the frame at which to
    // look again (see RequestFrame), also while the node lies outside the dirty area and is not
    // drawn. The base adds and asks nothing.
    virtual void CollectChanges(ClsRect& area, int32_t* delay);
    // A digest of everything the node draws from, equal for two nodes that draw the same
    // pixels; 0 when the node cannot tell (the base, and nodes drawing pictures or video): such
    // a node counts as changed whenever its view may have changed. Application thread, before
    // the tree is handed over.
    virtual uint64_t Signature() const;

    // Combines a wish for the next frame into delay: 0 means no wish yet and takes the
    // interval; otherwise the smaller one wins, so -1 (as soon as possible) beats any interval.
    static void RequestFrame(int32_t* delay, int32_t interval);
    // The alpha a node draws with: its own alpha (a value of 0 to 255, truncated and kept within
    // that range) weighted by the alpha its parent passes down.
    static int32_t WeightAlpha(double ownAlpha, int32_t parentAlpha);
    // A coordinate truncated towards zero, within the 32-bit range (NaN gives 0).
    static int32_t Truncate(double value);

    // What this node asks for while it animates: -1, as soon as possible, for every node that
    // does not pace itself.
    int32_t frameInterval = -1;
    // A node that asks for a frame without reporting an area stands for all its view shows,
    // unless it always reports where it changes: then an empty area means nothing changed (it
    // only wants to look again).
    bool reportsOwnChanges = false;
};
