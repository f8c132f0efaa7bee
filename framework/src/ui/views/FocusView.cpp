#include "ui/views/FocusView.h"

#include "ui/views/InputState.h"

namespace
{
// The one focus view, counted: application thread.
ClsPointer<ClsFocusView> focus;

// The counted pointer to a focus view (its own pointer, as the tree handed it).
ClsPointer<ClsFocusView> PointerTo(ClsFocusView* view)
{
    ClsPointer<ClsView> self = view->GetSelf();
    return ClsPointer<ClsFocusView>(self, view);
}
} // namespace

ClsView* CurrentFocusView()
{
    return focus.Raw();
}

void ClearFocusView()
{
    ClsFocusView::ClearFocus();
}

ClsFocusView::~ClsFocusView()
{
    if (focus.Raw() == this)
    {
        ClsKeyboardManager::GetInstance()->RemoveTarget(this);
        // When the focus held the last count, this runs inside its own release, which frees the
        // count and empties it afterwards; emptying it here would lose the count. Otherwise
        // nothing counts this view any more and letting the pointer go deletes nothing.
        if (!focus.IsCounted() || focus.UseCount() > 0)
            focus = ClsPointer<ClsFocusView>();
    }
    // The chain closes over the gap.
    ClsFocusView* next = nextFocus.Raw();
    ClsFocusView* previous = previousFocus.Raw();
    if (next != nullptr && next->previousFocus == this)
        next->previousFocus = previousFocus;
    if (previous != nullptr && previous->nextFocus == this)
        previous->nextFocus = nextFocus;
}

bool ClsFocusView::IsClickable(int32_t, int32_t)
{
    return true;
}

bool ClsFocusView::OnClick(int32_t, int32_t)
{
    SetFocus();
    return true;
}

bool ClsFocusView::OnFocus()
{
    return true;
}

bool ClsFocusView::OnBlur()
{
    return true;
}

bool ClsFocusView::OnText(ClsString*)
{
    return false;
}

bool ClsFocusView::OnCommand(int32_t, ClsString*)
{
    return true;
}

ClsFocusView* ClsFocusView::GetFocus()
{
    return focus.Raw();
}

bool ClsFocusView::SetFocus()
{
    if (focus.Raw() == this)
        return true;
    ClsKeyboardManager::GetInstance()->AddTarget(this);
    ClsPointer<ClsFocusView> old = focus;
    if (!old.IsEmpty())
    {
        old->OnBlur();
        old->SetNeedsRedraw(true);
        ClsKeyboardManager::GetInstance()->RemoveTarget(old.Raw());
    }
    focus = PointerTo(this);
    OnFocus();
    SetNeedsRedraw(true);
    return true;
}

void ClsFocusView::ClearFocus()
{
    ClsPointer<ClsFocusView> old = focus;
    if (old.IsEmpty())
        return;
    old->OnBlur();
    ClsKeyboardManager::GetInstance()->RemoveTarget(old.Raw());
    old->SetNeedsRedraw(true);
    focus = ClsPointer<ClsFocusView>();
}

bool ClsFocusView::OnKey(int32_t code, bool shift, bool)
{
    if (code != KeyTab)
        return false;
    ClsPointer<ClsFocusView> target;
    if (!shift)
    {
        target = nextFocus.Lock();
        if (target.IsEmpty())
        {
            // At the end of the chain: back to its first view.
            for (ClsPointer<ClsFocusView> at = previousFocus.Lock(); !at.IsEmpty(); at = at->previousFocus.Lock())
                target = at;
        }
    }
    else
    {
        target = previousFocus.Lock();
        if (target.IsEmpty())
        {
            for (ClsPointer<ClsFocusView> at = nextFocus.Lock(); !at.IsEmpty(); at = at->nextFocus.Lock())
                target = at;
        }
    }
    if (!target.IsEmpty())
        target->SetFocus();
    return true;
}

bool ClsFocusView::SetNextFocus(const ClsPointer<ClsFocusView>& next)
{
    if (next.IsEmpty() || next.Raw() == this)
        return false;
    for (ClsFocusView* at = next.Raw(); at != nullptr; at = at->nextFocus.Raw())
    {
        if (at == this)
            return false;
    }
    for (ClsFocusView* at = previousFocus.Raw(); at != nullptr; at = at->previousFocus.Raw())
    {
        if (at == next.Raw())
            return false;
    }
    // Links stay paired (a view's next has it as previous): a next view this one had already
    // loses its link back here, and a view that had `next` as its next loses that link, so no
    // walk finds a loop and a destroyed view can reach every link that names it.
    ClsFocusView* old = nextFocus.Raw();
    if (old != nullptr && old->previousFocus == this)
        old->previousFocus.Clear();
    ClsFocusView* before = next->previousFocus.Raw();
    if (before != nullptr && before != this && before->nextFocus == next.Raw())
        before->nextFocus.Clear();
    nextFocus = ClsWeakPointer<ClsFocusView>(next);
    next->previousFocus = ClsWeakPointer<ClsFocusView>(PointerTo(this));
    return true;
}

// --------------------------------------------------------------------------- overlay keyboard

ClsOverlayKeyboard::~ClsOverlayKeyboard()
{
    Show(false);
}

bool ClsOverlayKeyboard::Show(bool shown)
{
    shown_ = shown;
    return ClsKeyboardManager::SetModal(this, shown);
}

bool ClsOverlayKeyboard::Holds(const ClsView* view) const
{
    if (view == nullptr)
        return false;
    for (ClsPointer<ClsView> at = view->GetParent(); !at.IsEmpty(); at = at->GetParent())
    {
        if (at.Raw() == &owner_)
            return true;
    }
    return false;
}

ClsFocusView* ClsOverlayKeyboard::FocusInside() const
{
    ClsFocusView* focused = ClsFocusView::GetFocus();
    return Holds(focused) ? focused : nullptr;
}

ClsPointer<ClsFocusView> ClsOverlayKeyboard::Receiver()
{
    if (ClsFocusView* focused = FocusInside())
        return PointerTo(focused);
    ClsPointer<ClsFocusView> home = home_.Lock();
    if (!Holds(home.Raw()))
        return ClsPointer<ClsFocusView>();
    home->SetFocus();
    return home;
}

void ClsOverlayKeyboard::KeepFocus(const ClsPointer<ClsFocusView>& had)
{
    // Only a view still inside the form takes it back (one the key removed does not).
    if (shown_ && !home_.IsEmpty() && FocusInside() == nullptr && Holds(had.Raw()))
        had->SetFocus();
}

bool ClsOverlayKeyboard::OnText(ClsString* text)
{
    if (ClsPointer<ClsFocusView> receiver = Receiver(); !receiver.IsEmpty())
    {
        receiver->OnText(text);
        KeepFocus(receiver);
    }
    return true;
}

bool ClsOverlayKeyboard::OnKey(int32_t code, bool shift, bool ctrl)
{
    ClsPointer<ClsFocusView> receiver = Receiver();
    if (code == KeyEnter)
    {
        if (ClsPointer<ClsFocusView> enter = enter_.Lock(); Holds(enter.Raw()))
        {
            enter->OnKey(code, shift, ctrl);
            KeepFocus(receiver);
            return true;
        }
    }
    if (!receiver.IsEmpty())
    {
        receiver->OnKey(code, shift, ctrl);
        KeepFocus(receiver);
    }
    return true;
}

bool ClsOverlayKeyboard::OnCommand(int32_t type, ClsString* text)
{
    if (ClsPointer<ClsFocusView> receiver = Receiver(); !receiver.IsEmpty())
    {
        receiver->OnCommand(type, text);
        KeepFocus(receiver);
    }
    return true;
}
