#pragma once

#include "core/MessageLoop.h"
#include "core/String.h"
#include "core/Timer.h"
#include "ui/controls/ButtonView.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/StackView.h"

// Two full-size panes side by side, one on screen, with a button in the top corner of each
// pane that slides to the other. A slide takes 400 ms: the right pane moves a whole width and
// lies on top, the left one half a width beneath it. A 100 ms timer takes the pane that slid
// away, and the button that faded with it, out of the children once the movement has ended.
class ClsLeftRightView : public ClsStackableView, public ClsMessageTarget
{
public:
    static constexpr int32_t kSlideMs = 400;
    static constexpr int32_t kTickMs = 100;

    struct Pane
    {
        ClsPointer<ClsView> view;
        bool flag = false;
        ClsPointer<ClsButtonView> button;
    };

    ClsLeftRightView();
    ~ClsLeftRightView() override;

    // Makes the two buttons and places them; the right pane is the one shown.
    bool Init();
    void SetLeft(const ClsPointer<ClsView>& view, bool flag, const ClsString& title, const ClsAnimatedColour& colour);
    void SetRight(const ClsPointer<ClsView>& view, bool flag, const ClsString& title, const ClsAnimatedColour& colour);
    // The buttons' callbacks: a slide to their pane (nothing while it is shown already).
    bool ShowLeft(ClsPointer<ClsView> sender);
    bool ShowRight(ClsPointer<ClsView> sender);
    bool IsRightShown() const { return rightShown; }
    // The message type of the running slide's ticks.
    int32_t SlideTick() const { return slide_; }

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    // The slide timer's tick.
    bool OnMessage(int32_t type, int32_t data) override;

    Pane left;
    Pane right;
    bool rightShown = false;
    ClsTimer slideTimer;

private:
    void StartTimer();
    ClsPointer<ClsLeftRightView> Self();
    // Ticks of a slide carry its number: one queued before a later slide started is ignored.
    int32_t slide_ = 0;
};
