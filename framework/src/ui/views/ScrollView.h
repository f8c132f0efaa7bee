#pragma once

#include "ui/display/KeyboardManager.h"
#include "ui/views/View.h"

// The thumb of a scroll view's bar: 12 units wide, drawn over its own frame.
class ClsScrollBarView : public ClsView
{
public:
    ~ClsScrollBarView() override;
    bool Draw(ClsViewDraw& node) override;
};

// A vertical scrolling container. The owner puts its views into the content view, sets
// contentWidth and contentHeight and calls UpdateContentSize; the scroll view moves the content
// under its frame and, while the content overflows, keeps an 18-unit bar column at its right
// edge with a thumb. The user scrolls by dragging the content (flinging on release), by pressing
// or dragging near the right edge, with the wheel, and with the navigation keys while the view
// is active. Every move is animated; offset is where the content is going, always within
// [0, contentHeight - height].
class ClsScrollView : public ClsView, public ClsKeyboardTarget
{
public:
    ClsScrollView();
    ~ClsScrollView() override;

    // Brings the content view, the thumb and the bar in line with the content size and the
    // offset (which it does not change).
    void UpdateContentSize();
    // Scrolls to the offset (limited to the range) over 400 ms.
    void ScrollTo(int32_t newOffset);
    void AddContentView(const ClsPointer<ClsView>& view);
    void RemoveContentView(const ClsPointer<ClsView>& view);
    void ShowScrollBar();
    void HideScrollBar();

    bool WantsDrag(int32_t x, int32_t y) override;
    bool OnActive(bool isActive) override;
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) override;
    bool OnDragEnd(int32_t x, int32_t y, float vx, float vy) override;
    bool OnWheel(int32_t delta) override;

    bool OnText(ClsString* text) override;
    // Takes Up, Down, Home, End and the page keys, moved or not; other keys go on to the targets
    // behind.
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    // The largest offset: the content's overflow, 0 when it fits.
    int32_t MaxOffset() const;
    bool Overflows() const;
    // Where the thumb belongs for the offset (x, y) and its height.
    int32_t ThumbY() const;
    int32_t ThumbHeight() const;

    int32_t offset = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    bool barShown = false;
    bool barDrag = false;
    int32_t pressOffset = 0;
    bool dragToScroll = true;
    // False when an owner takes the keys ahead of the view and hands it those it wants: the view
    // is then no keyboard target of its own, so that coming into the window again never puts it
    // ahead of its owner.
    bool ownKeys = true;
    ClsView content;
    ClsScrollBarView thumb;

private:
    int32_t Clamp(int64_t value) const;
    // The offset for a pointer height on the bar: the height's share of the view's height.
    int32_t OffsetForBarY(int32_t y) const;
    void AnimateContent(int32_t durationMs);
    void AnimateThumb(int32_t durationMs);
    // Sets the offset and animates content and thumb over 400 ms; false when it is already there.
    bool MoveTo(int32_t newOffset);
    bool keyboardRegistered_ = false;
};
