/*
 * Keeps a stack of views that fill it and slides them in and out. entries is the stack itself, top
 * last; leaving holds popped views that are still sliding away. Pushing and popping change these
 * lists at once and start the slides and a repeating timer. Its ticks arrive in OnMessage, which
 * takes covered and departed views out of the children when their slides have ended, then stops
 * the timer. One header button serves the whole stack and moves to whichever view is on top; it
 * calls Pop.
 */
#include "ui/views/StackView.h"

#include "core/Application.h"
#include "ui/controls/IconView.h"
#include "ui/views/FocusView.h"

#include <algorithm>

namespace
{
constexpr int32_t kSlideMs = 400;
constexpr double kEase = 1.2;
constexpr int32_t kTickMs = 100;
constexpr int32_t kBackArrow = 0xE016;

ClsPointer<ClsView> AsView(const ClsPointer<ClsStackableView>& view)
{
    return ClsPointer<ClsView>(view);
}
} // namespace

bool ClsStackableView::OnChildPopped(ClsPointer<ClsView>)
{
    return true;
}

ClsStackView::ClsStackView() = default;

ClsStackView::~ClsStackView()
{
    // The timer was given a plain pointer to this view, so it stops before the lists its ticks
    // walk are emptied.
    timer.Stop();
    Detach();
    entries.clear();
    leaving.clear();
}

bool ClsStackView::InitBackButton()
{
    headerButton.LoadFonts();
    headerButton.SetPosition(4, 4, 0, 2, kEase);
    headerButton.SetSize(72, 32, 0, kEase);
    headerButton.SetCallback(&ClsStackView::Pop, ClsPointer<ClsStackView>(GetSelf(), this));
    return true;
}

bool ClsStackView::SetRootView(const ClsPointer<ClsStackableView>& view)
{
    // Placed without a slide. On an empty stack the view gets no header; on a filled one it goes
    // on top of what is there, with a header.
    return PushEntry(view, ClsPointer<ClsStackableView>(), false, true);
}

bool ClsStackView::Push(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent)
{
    return PushEntry(view, parent, false, false);
}

bool ClsStackView::PushModal(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent)
{
    return PushEntry(view, parent, true, false);
}

void ClsStackView::ShowHeader(const ClsStackEntry& entry)
{
    headerButton.SetText(entry.modal ? "Done" : "Back");
    const int32_t tag = entry.modal ? 0 : 1;
    // iconTag records which glyph the button carries (1 the back arrow, 0 none), so the label is
    // rebuilt only when the kind of entry changes.
    if (headerButton.iconTag != tag || headerButton.iconOnRight)
    {
        headerButton.iconLabel.SetText(entry.modal ? ClsString() : GlyphText(kBackArrow));
        headerButton.iconTag = tag;
        headerButton.iconOnRight = false;
        headerButton.SetNeedsRedraw(true);
    }
    // As a child of the entry's view, the button slides along with it.
    entry.view->AddSubview(ClsPointer<ClsView>(&headerButton, false));
}

void ClsStackView::StartTimer()
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application != nullptr)
        timer.Start(&application->GetLoop(), this, 0, kTickMs);
}

bool ClsStackView::PushEntry(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent,
                             bool modal, bool immediate)
{
    if (view.IsEmpty())
        return false;
    for (const ClsStackEntry& entry : entries)
    {
        // A view has one position and one parent, so it can stand in the stack only once.
        if (entry.view == view)
            return false;
    }
    // A view pushed again while it still slides away must not be taken away by the tick that
    // lets the leaving views go: it leaves the leaving entries (and the children, to be added
    // again on top).
    for (auto it = leaving.begin(); it != leaving.end(); ++it)
    {
        if (it->view == view)
        {
            // The pointer is copied before erase destroys the entry it sits in. Erasing also makes
            // the iterator invalid, which is why the loop ends right after.
            ClsPointer<ClsStackableView> keep = it->view;
            leaving.erase(it);
            RemoveSubview(AsView(keep));
            break;
        }
    }
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    const bool hadEntries = !entries.empty();
    if (hadEntries)
    {
        // A plain push moves the covered view half a width left while the new one crosses a whole
        // width: at 800 wide, one goes from 0 to -400 as the other goes from 800 to 0. A modal
        // view rises over it and leaves it in place.
        ClsPointer<ClsStackableView> covered = entries.back().view;
        if (immediate)
            covered->SetPosition(-(w / 2), 0, 0, 2, kEase);
        else if (!modal)
            covered->SetPosition(-(w / 2), static_cast<int32_t>(covered->y.GetFinal()), kSlideMs, 2, kEase);
        covered->RemoveSubview(ClsPointer<ClsView>(&headerButton, false));
    }
    if (hadEntries && !immediate)
    {
        // The first call takes no time and puts the view just outside, below for a modal and to
        // the right otherwise; the second starts the slide from there.
        view->SetPosition(modal ? 0 : w, modal ? h : 0, 0, 2, kEase);
        view->SetPosition(0, 0, kSlideMs, 2, kEase);
    }
    else
    {
        view->SetPosition(0, 0, 0, 2, kEase);
    }
    view->SetSize(w, h, 0, kEase);
    ClsStackEntry entry;
    entry.view = view;
    entry.parent = parent;
    entry.modal = modal;
    // Only a plain view pushed on an empty stack goes without a header, as there is nothing to go
    // back to; a modal view has one even then.
    entry.headerShown = hadEntries || modal;
    entries.push_back(entry);
    AddSubview(AsView(view));
    if (entry.headerShown)
        ShowHeader(entry);
    SetNeedsRedraw(true);
    StartTimer();
    return true;
}

bool ClsStackView::Pop(ClsPointer<ClsView>)
{
    if (entries.empty())
        return true;
    // The parent told below may let go of the last pointer to this stack; this one keeps it alive
    // until the method returns.
    ClsPointer<ClsView> keepSelf = GetSelf();
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    ClsStackEntry popped;
    bool left = false;
    // The last entry is never popped: with a single one, Pop only brings it to its place and
    // clears the focus.
    if (entries.size() >= 2)
    {
        popped = entries.back();
        entries.pop_back();
        // It leaves the way it came: down for a modal view, to the right for any other.
        popped.view->SetPosition(popped.modal ? 0 : w, popped.modal ? h : 0, kSlideMs, 2, kEase);
        popped.view->RemoveSubview(ClsPointer<ClsView>(&headerButton, false));
        leaving.push_back(popped);
        // A view on its way out is done with: it takes no more keys (a scroll view in it would
        // take the arrows meant for the screen coming back) and plays nothing while it slides.
        popped.view->SetActive(false);
        left = true;
    }
    if (!entries.empty())
    {
        // OnMessage may have taken this view out of the children while it was covered, so it may
        // have to be added again. After a plain push it stands half a width to the left and slides
        // back from there.
        ClsStackEntry& top = entries.back();
        top.view->SetPosition(0, 0, kSlideMs, 2, kEase);
        // Directly below the leaving view, which stays in front while it slides away.
        if (top.view->GetParent().Raw() != this)
            AddSubview(AsView(top.view), left ? AsView(popped.view) : ClsPointer<ClsView>());
        if (top.headerShown)
            ShowHeader(top);
    }
    ClsFocusView::ClearFocus();
    // Called once the stack is in its new state, because the parent may push or pop from here.
    // popped is a copy and stays valid whatever happens to the lists.
    if (left && !popped.parent.IsEmpty())
        popped.parent->OnChildPopped(AsView(popped.view));
    SetNeedsRedraw(true);
    StartTimer();
    return true;
}

bool ClsStackView::PopTo(const ClsPointer<ClsView>& view)
{
    // Only the entries above the view as the call began: a view told of its popped child may
    // push another.
    size_t above = entries.size() > 0 ? entries.size() - 1 : 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].view.Raw() == view.Raw())
        {
            // With entries A, B, C, D, going to B gives 4 - 1 - 1 = 2 pops. A view that is not in
            // the stack leaves the starting count, which goes down to the bottom entry.
            above = entries.size() - 1 - i;
            break;
        }
    }
    // The size is tested again each time, since a parent told of a pop may have popped more
    // itself.
    for (size_t i = 0; i < above && entries.size() >= 2; ++i)
        Pop(ClsPointer<ClsView>());
    return true;
}

bool ClsStackView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // Covered entries are resized too, even when they are not children at the moment, so they come
    // back at the right size.
    for (ClsStackEntry& entry : entries)
        entry.view->SetSize(newWidth, newHeight, 0, kEase);
    for (ClsStackEntry& entry : leaving)
        entry.view->SetSize(newWidth, newHeight, 0, kEase);
    return true;
}

bool ClsStackView::SlideEnded(ClsStackEntry& entry)
{
    // The animations are brought up to date first, or a slide whose time has passed could still
    // count as running. Modal views slide along y and others along x, so only that axis is asked.
    entry.view->UpdateAnimations();
    return entry.modal ? !entry.view->y.IsRunning() : !entry.view->x.IsRunning();
}

bool ClsStackView::OnMessage(int32_t, int32_t)
{
    ClsPointer<ClsView> keepSelf = GetSelf();
    bool allDone = true;
    bool removed = false;
    if (entries.size() >= 2)
    {
        // Until the top view has arrived, the ones below can still be seen beside it and must stay
        // children. Afterwards they leave the children but remain in entries, ready for Pop.
        if (SlideEnded(entries.back()))
        {
            for (size_t i = 0; i + 1 < entries.size(); ++i)
            {
                if (RemoveSubview(AsView(entries[i].view)))
                    removed = true;
            }
        }
        else
        {
            allDone = false;
        }
    }
    for (auto it = leaving.begin(); it != leaving.end();)
    {
        if (SlideEnded(*it))
        {
            // The entry may hold the last pointer to the view, so this copy keeps the view alive
            // until RemoveSubview has finished with it.
            ClsPointer<ClsStackableView> keep = it->view;
            it = leaving.erase(it);
            RemoveSubview(AsView(keep));
            removed = true;
        }
        else
        {
            allDone = false;
            ++it;
        }
    }
    if (allDone)
        timer.Stop();
    if (removed)
        CompactSubviews();
    return true;
}
