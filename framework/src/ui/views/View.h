#pragma once

#include "core/List.h"
#include "core/Pointer.h"
#include "ui/draw/AnimatedValue.h"

#include "ui/draw/Rect.h"
#include "ui/draw/RectSet.h"

#include <cstdint>
#include <vector>

class ClsViewDraw;

// The base of everything on screen: an animated frame (position and size in the parent's
// coordinates, logical units) and opacity, the children drawn in list order (later ones on top),
// modal overlays over a dark veil, hooks for drawing and input, and a dirty mark that makes the
// display build a new draw tree.
//
// A display draws again only where its new tree differs from the one before. A build that keeps
// track (BuildDraw with an area) finds where: what each view showed of its children last time
// (where each could be, its opacity) against what it shows now covers moves, resizes, fades,
// children added, removed, hidden or restacked, and scrolling; the digest of each view's own
// nodes covers its content. A node that cannot give a digest (pictures, video) counts as changed
// when its view, or a view above it, asked for a redraw since the last build.
//
// Views live on the application thread only; nothing in them is locked. The draw tree they
// build is the only thing that crosses to a render thread.
//
// Ownership: a parent's child and overlay lists hold counted pointers; the parent link and the
// view's own pointer (self) are weak. A removed child leaves an empty entry in the list until
// CompactSubviews, so that a walk over a list never has an entry unlinked under it; code that
// walks a list skips empty entries.
class ClsView
{
public:
    ClsView();
    virtual ~ClsView();
    ClsView(const ClsView&) = delete;
    ClsView& operator=(const ClsView&) = delete;

    // ---- overridable slots (defaults in brackets)

    // [the parent's scale, 1 without a parent]
    virtual int32_t GetScale();
    // May a press at the point become a drag of this view? [false]
    virtual bool WantsDrag(int32_t x, int32_t y);
    // A root view's redraw request. [true, nothing else]
    virtual bool Invalidate();
    // The view came into or left a shown window. [true]
    virtual bool OnActive(bool active);
    // The view was shown as a modal overlay, or dismissed from being one. [true, nothing]
    virtual bool OnModal(bool shown);
    // Adds the view's own nodes, under its children. [true, nothing]
    virtual bool Draw(ClsViewDraw& node);
    // Adds nodes over the children. [true, nothing]
    virtual bool DrawOverlay(ClsViewDraw& node);
    // The final size changed. [true]
    virtual bool OnResize(int32_t width, int32_t height);
    virtual bool OnLayoutFlag(uint8_t flag);
    virtual bool OnScaleChanged();
    virtual bool OnHoverEnter();
    virtual bool OnHoverLeave();
    // Input, in the view's own coordinates. [false, except OnClick, OnDrag and OnDragEnd: true]
    virtual bool InterceptDown(int32_t x, int32_t y);
    virtual bool OnHover(int32_t x, int32_t y);
    virtual bool InterceptUp(int32_t x, int32_t y);
    virtual bool IsClickable(int32_t x, int32_t y);
    virtual bool OnClick(int32_t x, int32_t y);
    virtual bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy);
    virtual bool OnDragEnd(int32_t x, int32_t y, float vx, float vy);
    virtual bool OnWheel(int32_t delta);
    // The cursor this view wants at the point: 0 arrow, 1 text, 2 hand, 3 hidden. [kind 0, false]
    virtual bool QueryCursor(int32_t x, int32_t y, int32_t* kind);

    // ---- frame and opacity (final values for layout, current ones for drawing)

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    // Nothing when both final values are already there; with a duration both move along the
    // easing, with 0 both are set at once and their transitions dropped.
    void SetPosition(int32_t newX, int32_t newY, int32_t durationMs, int32_t easing, double param);
    void SetX(int32_t newX, int32_t durationMs, double param);
    // As SetPosition with easing 2; then OnResize, then every overlay is centred at once.
    void SetSize(int32_t newWidth, int32_t newHeight, int32_t durationMs, double param);
    void UpdateAnimations();

    // ---- the tree

    // Adds the child before `before` (at the end when that is not a child) and asks for it to be
    // drawn. Refused (false) for this view, an ancestor of it, or a view already in its subtree;
    // the child's own pointer is remembered either way. A child of another view moves here.
    bool AddSubview(const ClsPointer<ClsView>& child, const ClsPointer<ClsView>& before = ClsPointer<ClsView>());
    // Empties the child's entry (inactive, parent link cleared); false when it is not a child.
    bool RemoveSubview(const ClsPointer<ClsView>& child);
    // Empties every entry the same way, then asks for a redraw.
    bool RemoveAllSubviews();
    // Unlinks the emptied entries of this view and every descendant.
    void CompactSubviews();
    void SetSelf(const ClsPointer<ClsView>& pointer);
    // A counted pointer to this view (borrowed when nothing counts it).
    ClsPointer<ClsView> GetSelf() const { return self.Lock(); }
    ClsPointer<ClsView> GetParent() const { return parent.Lock(); }
    bool SetActive(bool isActive);
    // Tells this view and every descendant under the pointer that the pointer has gone.
    void LeaveHover();
    void SetLayoutFlag(uint8_t flag);
    void NotifyScaleChanged();

    // ---- redraw

    // True marks the view and passes the request up (or, at the root, to Invalidate) unless it
    // was marked already or a batch is open here; false clears the mark. A view marks itself (or
    // an ancestor) when what it draws changed.
    void SetNeedsRedraw(bool needs);
    void BeginUpdate();
    // Closing the last open batch passes a mark made meanwhile on, and compacts the lists.
    bool EndUpdate();

    // ---- modal overlays

    // Shows the view over the children, centred, over a veil fading in; cancels a drag in
    // progress. Refused for what AddSubview refuses.
    bool ShowModal(const ClsPointer<ClsView>& overlay);
    // Removes the topmost overlay; the veil fades out with the last one. False without overlays.
    bool DismissModal();
    // Removes that overlay, wherever it is among the overlays; false when it is not one.
    bool DismissModal(const ClsView* overlay);
    // The topmost overlay, or an empty pointer.
    ClsPointer<ClsView> GetTopOverlay() const;

    // ---- drawing and input

    // Fills the view's own node: its content, the children that can be seen, its overlays.
    void BuildDraw(ClsViewDraw& node);
    // The same for the root of a display's tree, keeping track: adds to changed every area (the
    // node's coordinates, within its rectangle) where the new tree may draw otherwise than the
    // tree this view built the last time this way. The node's whole rectangle the first time
    // and after it changed size.
    void BuildDraw(ClsViewDraw& node, ClsRect& changed);
    // The same, keeping apart areas that lie apart.
    void BuildDraw(ClsViewDraw& node, ClsRectSet& changed);
    // The pointer calls of the display, walked through the tree from this view (the root):
    // presses choose the innermost views that want a drag or a click, moves turn a press into
    // a drag after 5 units and track hovering, releases end the drag and click, the wheel goes
    // to the outermost view that wants it. A modal overlay takes the input of the views under
    // it. Every walk holds the views it calls into, so handlers may change the tree.
    bool MouseDown(int32_t x, int32_t y);
    bool MouseMove(int32_t x, int32_t y);
    bool MouseUp(int32_t x, int32_t y, float vx, float vy);
    bool MouseWheel(int32_t x, int32_t y, int32_t delta);
    // The cursor walk (the slot QueryCursor is what one view wants).
    bool QueryCursorAt(int32_t x, int32_t y, int32_t* kind);

    ClsAnimatedValue opacity;
    ClsAnimatedValue x;
    ClsAnimatedValue y;
    ClsAnimatedValue width;
    ClsAnimatedValue height;
    uint8_t layoutFlag = 0;
    uint8_t active = 0;
    ClsList<ClsPointer<ClsView>> children;
    ClsWeakPointer<ClsView> parent;
    ClsWeakPointer<ClsView> self;
    ClsList<ClsPointer<ClsView>> overlays;
    ClsAnimatedValue veil;
    uint8_t hovered = 0;
    uint8_t dirty = 0;
    // Asked for a redraw since the last build: what it draws may have changed.
    uint8_t contentChanged = 0;
    int32_t updateBatch = 0;
    int32_t pressX = 0;
    int32_t pressY = 0;

protected:
    // Clears the dirty marks of this view and all below it: a view that is not drawn must ask
    // again when it comes back into sight.
    void ClearDirtyMarks();

private:
    // What a tracked build showed of a child or overlay: where the child could be until its
    // animations end (the root's coordinates, within what its ancestors show), its opacity, a
    // digest of the opacity's running transitions (0 without any) and when they end.
    struct ClsShownChild
    {
        uint64_t serial = 0;
        ClsRect area;
        double opacity = 0;
        double finalOpacity = 0;
        uint64_t fade = 0;
        uint64_t fadeEnd = 0; // the tick its last transition ends at
        uint64_t motion = 0;  // its moves and resizes under way (0 at rest)
    };
    // A tracked build's view at the corner (originX, originY) of the root's coordinates, over
    // area (its reach, within its ancestors); marked: a view above asked for a redraw.
    struct ClsTrack
    {
        int32_t originX = 0;
        int32_t originY = 0;
        ClsRect area;
        bool marked = false;
        ClsRectSet* changed = nullptr;
    };

    void BuildNode(ClsViewDraw& node, const ClsTrack* track);
    // Adds to the track's area what differs between the children shown now and last time, and
    // keeps now for the next build.
    void CompareShown(const ClsTrack& track, std::vector<ClsShownChild>& now);

    // One level of each pointer walk (the public operations add what happens at the root).
    bool PressWalk(int32_t px, int32_t py);
    bool MoveWalk(int32_t px, int32_t py);
    bool ReleaseWalk(int32_t px, int32_t py, float vx, float vy);
    // Is the view this one or one of its ancestors?
    bool IsThisOrAncestor(const ClsView* view) const;
    // Does the view lie in this view's subtree (this view included)?
    bool HoldsInSubtree(const ClsView* view) const;
    void PassRedrawOn();
    // Builds the node of a child that can be seen; false when it is skipped. With a track, the
    // child's record goes into now.
    bool BuildChild(ClsViewDraw& node, const ClsPointer<ClsView>& child, const ClsTrack* track,
                    std::vector<ClsShownChild>* now);
    // The mark without the content: something below asked for a redraw.
    void MarkDirty();

    // Tells views apart across builds (an address may come back for another view).
    uint64_t serial_ = 0;
    std::vector<ClsShownChild> shown_;
    std::vector<ClsShownChild> spareShown_; // the build before last's, emptied for the next
    uint64_t ownSignature_ = 0;
    ClsRect shownArea_; // as a tracked root
};

// The application thread's shared view state.
// The operator window's root view: the parent of message and question boxes. A view clears it
// when it is destroyed while it names that view.
extern ClsPointer<ClsView> InternalRootView;

// Copies of a list's non-empty entries: a walk that calls out to views runs over these, so
// that handlers may change the list meanwhile.
void SnapshotViews(const ClsList<ClsPointer<ClsView>>& list, ClsList<ClsPointer<ClsView>>& copy);
