#pragma once

#include "core/MessageLoop.h"
#include "core/Timer.h"
#include "ui/controls/ButtonView.h"
#include "ui/views/View.h"

#include <vector>

// A view that can be stacked: it is told when a view it pushed is popped again.
class ClsStackableView : public ClsView
{
public:
    virtual bool OnChildPopped(ClsPointer<ClsView> child);
};

// One view on a stack and the view that pushed it (told when it is popped; held counted, so
// that it is still there when the child pops).
struct ClsStackEntry
{
    ClsPointer<ClsStackableView> view;
    ClsPointer<ClsStackableView> parent;
    bool modal = false;
    bool headerShown = false;
};

// The navigation container: full-size views stacked on each other, a pushed view sliding in
// from the right (or up from the bottom when modal) over the one it covers, a popped one
// sliding away. A shared "Back" or "Done" button rides on the top view. A 100 ms timer tidies
// up after the slides: covered views leave the children, popped ones are let go.
class ClsStackView : public ClsView, public ClsMessageTarget
{
public:
    ClsStackView();
    ~ClsStackView() override;

    // Loads the header button and makes it pop this stack. Call once, after the stack has its
    // own pointer (it is in a tree or was given one with SetSelf).
    bool InitBackButton();
    bool SetRootView(const ClsPointer<ClsStackableView>& view);
    bool Push(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent);
    bool PushModal(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent);
    // Pops the top view (the sender is ignored: the header button calls it).
    bool Pop(ClsPointer<ClsView> sender);
    // Pops until the view is on top, or only the bottom view is left.
    bool PopTo(const ClsPointer<ClsView>& view);

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    // The timer's tick.
    bool OnMessage(int32_t type, int32_t data) override;

    std::vector<ClsStackEntry> entries;
    std::vector<ClsStackEntry> leaving;
    ClsButtonView headerButton;
    ClsTimer timer;

private:
    bool PushEntry(const ClsPointer<ClsStackableView>& view, const ClsPointer<ClsStackableView>& parent, bool modal,
                   bool immediate);
    // Gives the header button the caption of an entry and puts it on the entry's view.
    void ShowHeader(const ClsStackEntry& entry);
    void StartTimer();
    bool SlideEnded(ClsStackEntry& entry);
};
