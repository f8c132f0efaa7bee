/*
 * Scrolls one content view vertically: offset is the target, and content.y is animated towards its
 * negative. Wheel, keys, drags and flings each work out a new offset, limit it to the range, then
 * move content and thumb with equal durations. A drag begins in WantsDrag, which notes the offset
 * at the press or jumps along the bar, goes on in OnDrag and may end in a fling in OnDragEnd. The
 * thumb is placed from offset, content height and view height, so its size has to be set before
 * its position.
 */
#include "ui/views/ScrollView.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/InputState.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kBarColumn = 18;  // the bar's column at the right edge
constexpr int32_t kThumbWidth = 12; // the thumb, 3 units in from each side of the column
constexpr int32_t kThumbInset = 15; // the thumb's left edge from the right edge
constexpr int32_t kBarArea = 50;    // presses this close to the right edge work the bar
constexpr int32_t kMinThumb = 100;
constexpr int32_t kLineStep = 40;
constexpr double kScrollParam = 1.6;
constexpr int32_t kScrollMs = 400;
constexpr int32_t kFlingMs = 1000;
// A release travels on by this much of its speed.
constexpr double kFlingMsOfSpeed = 500.0 * 0.4;
} // namespace

ClsScrollBarView::~ClsScrollBarView() = default;

bool ClsScrollBarView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                 ColourDark.Contrast(0.6f), ClsAnimatedValue(50)));
    return true;
}

ClsScrollView::ClsScrollView()
{
    AddSubview(ClsPointer<ClsView>(&content, false));
}

ClsScrollView::~ClsScrollView()
{
    // A view destroyed while still active would otherwise stay registered as a keyboard target.
    if (keyboardRegistered_)
        ClsKeyboardManager::GetInstance()->RemoveTarget(this);
    keyboardRegistered_ = false;
}

bool ClsScrollView::Overflows() const
{
    return GetHeight() < contentHeight;
}

int32_t ClsScrollView::MaxOffset() const
{
    const int32_t overflow = contentHeight - GetHeight();
    return overflow >= 1 ? overflow : 0;
}

int32_t ClsScrollView::Clamp(int64_t value) const
{
    // Takes 64 bits so that callers can add steps, travel or wheel deltas to an offset and have
    // the sum limited before it is narrowed.
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, MaxOffset()));
}

int32_t ClsScrollView::ThumbHeight() const
{
    const double h = GetHeight();
    // The thumb's share of the view equals the view's share of the content. A view 600 high over
    // content of 1200 gives 0.5 and a thumb of 300; content of 12000 would give 30, which is
    // raised to 100.
    const double share = contentHeight > 0 ? std::min(1.0, h / contentHeight) : 1.0;
    return std::max(kMinThumb, static_cast<int32_t>(h * share));
}

int32_t ClsScrollView::ThumbY() const
{
    // The scroll ratio; 0 when the content fits (there is nothing to divide by then).
    const int32_t span = contentHeight - GetHeight();
    const double ratio = span > 0 ? std::min(1.0, static_cast<double>(offset) / span) : 0.0;
    // The thumb travels only the height it does not fill itself: in a view 600 high with content
    // 1200, a thumb of 300 and offset 300, the ratio is 0.5 and y is 150.
    return static_cast<int32_t>((GetHeight() - thumb.GetHeight()) * ratio);
}

int32_t ClsScrollView::OffsetForBarY(int32_t y) const
{
    const int32_t h = GetHeight();
    if (contentHeight < 1)
        return 0;
    // A collapsed view has no height to share out: the bar stays where it is.
    if (h <= 0)
        return offset;
    // A pointer above or below the view counts as being at its edge. At y 150 in a view 600 high
    // with content 1200, the share is 0.25 and the offset 150.
    const double share = std::min(1.0, static_cast<double>(std::clamp(y, 0, h)) / h);
    return Clamp(static_cast<int64_t>((contentHeight - h) * share));
}

void ClsScrollView::AnimateContent(int32_t durationMs)
{
    // Compares with where the animation ends, not where it is now, so a repeated call for the same
    // offset does not restart a glide under way.
    if (content.y.GetFinal() != -offset)
        content.y.AddTransition(durationMs, 2, kScrollParam, -offset);
}

void ClsScrollView::AnimateThumb(int32_t durationMs)
{
    thumb.SetPosition(GetWidth() - kThumbInset, ThumbY(), durationMs, 2, kScrollParam);
}

bool ClsScrollView::MoveTo(int32_t newOffset)
{
    if (newOffset == offset)
        return false;
    // The offset is set first, because both animations read their targets from it.
    offset = newOffset;
    AnimateContent(kScrollMs);
    AnimateThumb(kScrollMs);
    return true;
}

void ClsScrollView::UpdateContentSize()
{
    const bool overflow = Overflows();
    // The bar's column is taken from the content's width: 300 becomes 282 while it overflows. A
    // width below 18 ends at 0 instead of going negative.
    const int32_t w = overflow ? std::max(0, contentWidth - kBarColumn) : contentWidth;
    content.SetSize(w, contentHeight, 0, kScrollParam);
    // Size before position: ThumbY works with the height the thumb has at that moment.
    thumb.SetSize(kThumbWidth, ThumbHeight(), 0, kScrollParam);
    thumb.SetPosition(GetWidth() - kThumbInset, ThumbY(), 0, 2, kScrollParam);
    if (overflow)
        ShowScrollBar();
    else
        HideScrollBar();
}

void ClsScrollView::ScrollTo(int32_t newOffset)
{
    offset = Clamp(newOffset);
    AnimateContent(kScrollMs);
    AnimateThumb(kScrollMs);
    SetNeedsRedraw(true);
}

void ClsScrollView::AddContentView(const ClsPointer<ClsView>& view)
{
    content.AddSubview(view);
    SetNeedsRedraw(true);
}

void ClsScrollView::RemoveContentView(const ClsPointer<ClsView>& view)
{
    content.RemoveSubview(view);
    SetNeedsRedraw(true);
}

void ClsScrollView::ShowScrollBar()
{
    if (barShown)
        return;
    barShown = true;
    if (Overflows())
    {
        AddSubview(ClsPointer<ClsView>(&thumb, false));
        SetNeedsRedraw(true);
    }
}

void ClsScrollView::HideScrollBar()
{
    if (!barShown)
        return;
    barShown = false;
    RemoveSubview(ClsPointer<ClsView>(&thumb, false));
    SetNeedsRedraw(true);
}

bool ClsScrollView::WantsDrag(int32_t x, int32_t y)
{
    if (!dragToScroll || !Overflows())
        return false;
    // Brings the animation up to the present, so that the test and the value below tell where the
    // content is at this press.
    content.y.Update();
    if (content.y.IsRunning())
    {
        // A press on a gliding list stops it where it is, and clicks nothing.
        offset = -static_cast<int32_t>(content.y.value);
        content.y.Stop();
        // The fraction is dropped on both sides: a content y of -250.7 gives offset 250 and is
        // written back as -250, so the drawn place and the offset agree.
        content.y.value = -offset;
        thumb.SetPosition(GetWidth() - kThumbInset, ThumbY(), 0, 2, kScrollParam);
        ClickCandidate().Release();
    }
    const int32_t w = GetWidth();
    // The strip that works the bar is wider than the bar. In a view 400 wide, a press beyond x 350
    // belongs to the bar, but only one beyond 382, on the column itself, jumps to the pointer at
    // once.
    if (x > w - kBarArea)
    {
        if (x > w - kBarColumn)
        {
            offset = OffsetForBarY(y);
            AnimateContent(kScrollMs);
            thumb.SetPosition(w - kThumbInset, ThumbY(), kScrollMs, 2, kScrollParam);
        }
        ShowScrollBar();
    }
    else
    {
        // OnDrag measures from this offset, not from the moving one, since its dy counts from the
        // press.
        pressOffset = offset;
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsScrollView::OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy)
{
    // x - dx is where the press began, so a drag that started on the content stays a content drag
    // when the pointer wanders over the bar, and the other way round.
    if (x - dx > GetWidth() - kBarArea)
    {
        barDrag = true;
        offset = OffsetForBarY(y);
    }
    else
    {
        barDrag = false;
        // The content follows the pointer: with pressOffset 300 and the pointer 40 units up (dy
        // -40), the offset becomes 340.
        offset = Clamp(static_cast<int64_t>(pressOffset) - dy);
    }
    AnimateContent(kScrollMs);
    AnimateThumb(kScrollMs);
    ShowScrollBar();
    SetNeedsRedraw(true);
    return true;
}

bool ClsScrollView::OnDragEnd(int32_t, int32_t, float, float vy)
{
    // A bar drag already stands where the pointer put it, so it gets no fling.
    if (barDrag)
        return true;
    // The speed's travel, limited while still a double: a wild speed cannot overflow.
    double travel = std::clamp(-static_cast<double>(vy) * kFlingMsOfSpeed, -2.0e9, 2.0e9);
    // A NaN compares false with both limits and so passes through clamp; converting it to an
    // integer would be undefined.
    if (std::isnan(travel))
        travel = 0;
    // An upward speed is negative and scrolls on: vy -1.5 gives a travel of 300, taking offset 100
    // to 400 if the content reaches that far.
    offset = Clamp(static_cast<int64_t>(offset) + static_cast<int64_t>(travel));
    AnimateContent(kFlingMs);
    AnimateThumb(kFlingMs);
    SetNeedsRedraw(true);
    return true;
}

bool ClsScrollView::OnWheel(int32_t delta)
{
    // A positive delta scrolls towards the top.
    if (!MoveTo(Clamp(static_cast<int64_t>(offset) - delta)))
        return true;
    ShowScrollBar();
    SetNeedsRedraw(true);
    return true;
}

bool ClsScrollView::OnResize(int32_t newWidth, int32_t newHeight)
{
    if (dragToScroll && newHeight < contentHeight)
    {
        // A taller view has a smaller largest offset: with content 1000, growing from 400 to 700
        // brings offset 600 down to 300.
        offset = std::min(offset, contentHeight - newHeight);
    }
    else
    {
        // Here the content fits or dragToScroll is off, so the view goes back to the top; already
        // there, it has nothing to move.
        if (offset < 1)
            return true;
        offset = 0;
    }
    if (content.y.GetFinal() != -offset)
    {
        // Set without a transition, so the content does not glide behind the resize.
        content.y.Stop();
        content.y.value = -offset;
    }
    thumb.SetSize(kThumbWidth, ThumbHeight(), 0, kScrollParam);
    thumb.SetPosition(newWidth - kThumbInset, ThumbY(), 0, 2, kScrollParam);
    SetNeedsRedraw(true);
    return true;
}

bool ClsScrollView::OnActive(bool isActive)
{
    // The flag keeps adding and removing paired. Leaving the window checks the flag and not
    // ownKeys, so a registered view is removed even if ownKeys was switched off meanwhile.
    if (isActive && !keyboardRegistered_ && ownKeys)
        keyboardRegistered_ = ClsKeyboardManager::GetInstance()->AddTarget(this);
    else if (!isActive && keyboardRegistered_)
    {
        ClsKeyboardManager::GetInstance()->RemoveTarget(this);
        keyboardRegistered_ = false;
    }
    return true;
}

bool ClsScrollView::Draw(ClsViewDraw& node)
{
    if (Overflows())
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(GetWidth() - kBarColumn), 0, ClsAnimatedValue(GetWidth()),
                                     GetHeight(), ColourDark.Darker(0.05f), ClsAnimatedValue(255)));
    return true;
}

bool ClsScrollView::OnText(ClsString*)
{
    return false;
}

bool ClsScrollView::OnCommand(int32_t, ClsString*)
{
    return false;
}

bool ClsScrollView::OnKey(int32_t code, bool, bool)
{
    int64_t target = offset;
    switch (code)
    {
    case KeyUp:
        target = static_cast<int64_t>(offset) - kLineStep;
        break;
    case KeyDown:
        target = static_cast<int64_t>(offset) + kLineStep;
        break;
    case KeyEnd:
        // This lies past the largest offset on purpose; Clamp brings it back, so content 1000 in a
        // view 400 high ends at 600.
        target = contentHeight;
        break;
    case KeyHome:
        target = 0;
        break;
    case KeyPageUp:
        target = static_cast<int64_t>(offset) - GetHeight();
        break;
    case KeyPageDown:
        target = static_cast<int64_t>(offset) + GetHeight();
        break;
    default:
        return false;
    }
    // A navigation key is the view's even when it moves nothing: at the end of a list, Down must
    // not go on to the targets behind (the playing screen would step the line-up).
    if (!MoveTo(Clamp(target)))
        return true;
    ShowScrollBar();
    SetNeedsRedraw(true);
    return true;
}
