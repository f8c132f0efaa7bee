/*
 * Keeps two panes of the view's full size and slides between them. SetLeft and SetRight store the
 * panes, make both buttons on first need and put each pane where rightShown says it belongs. A
 * button press runs ShowLeft or ShowRight, which starts the movements, flips rightShown at once
 * and starts the timer. The ticks come to OnMessage, which takes out the outgoing pane and the
 * faded button once the pane has stopped moving.
 */
#include "shell/LeftRightView.h"

#include "core/Application.h"
#include "shell/PaneIcons.h"

namespace
{
constexpr int32_t kEasing = 3;
constexpr double kParam = 1.2;
constexpr int32_t kButtonWidth = 87;
constexpr int32_t kButtonHeight = 32;
constexpr int32_t kButtonInset = 4;

ClsPointer<ClsButtonView> MakeButton()
{
    ClsPointer<ClsButtonView> button(new ClsButtonView);
    button->SetSelf(button);
    button->LoadFonts();
    return button;
}

void Describe(ClsButtonView& button, const ClsString& title, const ClsAnimatedColour& colour, int32_t icon)
{
    button.SetText(title);
    button.SetBackgroundColour(colour);
    SetButtonIcon(button, icon);
}
} // namespace

ClsLeftRightView::ClsLeftRightView() = default;

// The buttons call back into this view and are reference-counted, so one may outlive it when
// something else holds it; the callbacks are cleared for that case.
ClsLeftRightView::~ClsLeftRightView()
{
    slideTimer.Stop();
    Detach();
    for (Pane* pane : {&left, &right})
    {
        if (!pane->button.IsEmpty())
            pane->button->ClearCallback();
    }
}

// Shares the ownership count of the view's own pointer but has this class's type, which the button
// callbacks need.
ClsPointer<ClsLeftRightView> ClsLeftRightView::Self()
{
    return ClsPointer<ClsLeftRightView>(ClsView::GetSelf(), this);
}

bool ClsLeftRightView::Init()
{
    rightShown = true;
    left.button = MakeButton();
    right.button = MakeButton();
    left.button->SetPosition(kButtonInset, kButtonInset, 0, 2, kParam);
    left.button->SetSize(kButtonWidth, kButtonHeight, 0, kParam);
    // At a width of 1000 the button stands at 1000 - 87 - 4 = 909. OnResize moves it when the
    // width changes.
    right.button->SetPosition(GetWidth() - kButtonWidth - kButtonInset, kButtonInset, 0, 2, kParam);
    right.button->SetSize(kButtonWidth, kButtonHeight, 0, kParam);
    return true;
}

void ClsLeftRightView::SetLeft(const ClsPointer<ClsView>& view, bool flag, const ClsString& title,
                               const ClsAnimatedColour& colour)
{
    left.view = view;
    left.flag = flag;
    // Either setter may come first: Init makes both buttons together, so it runs for the first
    // setter only. It also sets rightShown, which is tested below.
    if (left.button.IsEmpty())
        Init();
    Describe(*left.button, title, colour, 1);
    left.button->SetCallback(&ClsLeftRightView::ShowLeft, Self());
    if (view.IsEmpty())
        return;
    view->SetSize(GetWidth(), GetHeight(), 0, kParam);
    // The hidden pane is not made a child yet. It waits half a width to the left, at -500 for a
    // width of 1000, where ShowLeft starts its slide.
    if (rightShown)
    {
        view->SetPosition(-(GetWidth() / 2), 0, 0, 2, kParam);
        return;
    }
    AddSubview(view);
    view->SetPosition(0, 0, 0, 2, kParam);
    // Added after the pane so that it lies on top of it; this is the button that leads away from
    // the pane on show.
    AddSubview(ClsPointer<ClsView>(right.button));
    left.button->opacity.Set(0, kEasing, kParam, 0);
    SetNeedsRedraw(true);
}

void ClsLeftRightView::SetRight(const ClsPointer<ClsView>& view, bool flag, const ClsString& title,
                                const ClsAnimatedColour& colour)
{
    right.view = view;
    right.flag = flag;
    if (right.button.IsEmpty())
        Init();
    Describe(*right.button, title, colour, 2);
    right.button->SetCallback(&ClsLeftRightView::ShowRight, Self());
    if (view.IsEmpty())
        return;
    view->SetSize(GetWidth(), GetHeight(), 0, kParam);
    // The hidden right pane waits a whole width to the right, since it has to uncover the left one
    // completely.
    if (!rightShown)
    {
        view->SetPosition(GetWidth(), 0, 0, 2, kParam);
        return;
    }
    AddSubview(view);
    view->SetPosition(0, 0, 0, 2, kParam);
    AddSubview(ClsPointer<ClsView>(left.button));
    right.button->opacity.Set(0, kEasing, kParam, 0);
    SetNeedsRedraw(true);
}

bool ClsLeftRightView::ShowLeft(ClsPointer<ClsView>)
{
    // rightShown flips when a slide starts, so a second press during the slide does nothing. With
    // one pane missing there is nothing to slide to.
    if (!rightShown || left.view.IsEmpty() || right.view.IsEmpty())
        return true;
    // Beneath the right pane, which slides off it.
    AddSubview(left.view, right.view);
    left.button->opacity.Set(kSlideMs, kEasing, kParam, 0);
    AddSubview(ClsPointer<ClsView>(right.button));
    right.button->opacity.Set(kSlideMs, kEasing, kParam, 1);
    left.view->SetPosition(0, 0, kSlideMs, kEasing, kParam);
    right.view->SetPosition(GetWidth(), 0, kSlideMs, kEasing, kParam);
    // The pane on its way out takes no more input: its lists would keep the keys the pane
    // coming in wants until the slide has ended.
    right.view->SetActive(false);
    // A pane brought back before it had gone was never taken out: it is not added again.
    left.view->SetActive(active != 0);
    // From here on rightShown names the pane being slid to, not the one still partly visible;
    // OnMessage and OnResize rely on that.
    rightShown = false;
    SetNeedsRedraw(true);
    StartTimer();
    return true;
}

bool ClsLeftRightView::ShowRight(ClsPointer<ClsView>)
{
    if (rightShown || left.view.IsEmpty() || right.view.IsEmpty())
        return true;
    // Added without a sibling to go beneath, so it comes in over the left pane.
    AddSubview(right.view);
    right.button->opacity.Set(kSlideMs, kEasing, kParam, 0);
    AddSubview(ClsPointer<ClsView>(left.button));
    left.button->opacity.Set(kSlideMs, kEasing, kParam, 1);
    left.view->SetPosition(-(GetWidth() / 2), 0, kSlideMs, kEasing, kParam);
    right.view->SetPosition(0, 0, kSlideMs, kEasing, kParam);
    left.view->SetActive(false);
    right.view->SetActive(active != 0);
    rightShown = true;
    SetNeedsRedraw(true);
    StartTimer();
    return true;
}

void ClsLeftRightView::StartTimer()
{
    ++slide_;
    ClsApplication* application = ClsApplication::GetInstance();
    if (application != nullptr)
        slideTimer.Start(&application->GetLoop(), this, slide_, kTickMs);
}

bool ClsLeftRightView::OnMessage(int32_t type, int32_t)
{
    if (type != slide_)
        return true;
    // The pane not shown is the one leaving. The button that faded is the one leading to the pane
    // now on show.
    Pane& gone = rightShown ? left : right;
    ClsPointer<ClsButtonView> faded = rightShown ? right.button : left.button;
    if (gone.view.IsEmpty())
        return true;
    ClsView& view = *gone.view;
    // Brings the position up to date first, so that the test below does not depend on a frame
    // having been drawn since the last tick.
    view.UpdateAnimations();
    if (view.x.IsRunning())
        return true;
    RemoveSubview(gone.view);
    if (!faded.IsEmpty())
        RemoveSubview(ClsPointer<ClsView>(faded));
    slideTimer.Stop();
    CompactSubviews();
    SetNeedsRedraw(true);
    return true;
}

// Both panes are resized, even the one that is no child, so it has the right size when it next
// slides in. Positions are set with no duration, so a slide under way jumps to its end. With the
// right pane shown at width 1200, the left pane goes to -600 and the right button to 1109.
bool ClsLeftRightView::OnResize(int32_t w, int32_t h)
{
    for (Pane* pane : {&left, &right})
    {
        if (!pane->view.IsEmpty())
            pane->view->SetSize(w, h, 0, kParam);
    }
    if (!right.button.IsEmpty())
        right.button->SetPosition(w - kButtonWidth - kButtonInset, kButtonInset, 0, 2, kParam);
    const int32_t leftX = rightShown ? -(w / 2) : 0;
    const int32_t rightX = rightShown ? 0 : w;
    if (!left.view.IsEmpty())
        left.view->SetPosition(leftX, 0, 0, 2, kParam);
    if (!right.view.IsEmpty())
        right.view->SetPosition(rightX, 0, 0, 2, kParam);
    return true;
}
