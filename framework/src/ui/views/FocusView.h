#pragma once

#include "ui/display/KeyboardManager.h"
#include "ui/views/View.h"

// A view that can hold the keyboard focus. One focus view at a time takes keys, text and edit
// commands: its keyboard target is registered exactly while it holds the focus, so it is the
// newest target and sees them first. Focus views chain for Tab and Shift+Tab; a chain never
// loops.
class ClsFocusView : public ClsView, public ClsKeyboardTarget
{
public:
    ClsFocusView() = default;
    ~ClsFocusView() override;

    // Every focus view takes a click, which gives it the focus.
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;
    // The focus came or went.
    virtual bool OnFocus();
    virtual bool OnBlur();

    // Text is not taken; Tab moves the focus along the chain; every edit command is taken (and
    // does nothing unless a subclass handles it).
    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    bool SetFocus();
    // The focus view, if any, loses the focus.
    static void ClearFocus();
    // The view Tab moves to from here (and back with Shift+Tab). Refused when it would close a
    // loop. A next view this one had already, and a view that had `next` as its next, are
    // unlinked first.
    bool SetNextFocus(const ClsPointer<ClsFocusView>& next);
    static ClsFocusView* GetFocus();

    ClsWeakPointer<ClsFocusView> nextFocus;
    ClsWeakPointer<ClsFocusView> previousFocus;
};

// The keyboard of a form shown over the window (a box with fields and buttons): while it is
// shown it owns every key, text and edit command. Each goes to the focus view inside the form;
// what that view leaves, or what comes while no view inside the form has the focus (an Escape
// in a field gives the focus up), goes nowhere: an Enter or an arrow must never reach the
// screen behind, where it would start a song or move the line-up under the form.
//
// A form whose fields are typed into names a home field: then no key leaves it without a field
// to type into. What comes while no view inside has the focus goes to the home field, which takes
// the focus, and a key that takes the focus out of the form (Escape in a field) gives it back to
// the view that had it. A form may also name the view Enter presses, whichever has the focus.
class ClsOverlayKeyboard : public ClsKeyboardTarget
{
public:
    explicit ClsOverlayKeyboard(ClsView& owner) : owner_(owner) {}
    ~ClsOverlayKeyboard() override;
    ClsOverlayKeyboard(const ClsOverlayKeyboard&) = delete;
    ClsOverlayKeyboard& operator=(const ClsOverlayKeyboard&) = delete;

    // The form came on show (it takes the keyboard) or went (it gives it back).
    bool Show(bool shown);
    // The home field (see above); a view inside the form.
    void SetHome(const ClsPointer<ClsFocusView>& view) { home_ = ClsWeakPointer<ClsFocusView>(view); }
    // The view that Enter goes to (the form's main button); a view inside the form.
    void SetEnter(const ClsPointer<ClsFocusView>& view) { enter_ = ClsWeakPointer<ClsFocusView>(view); }

    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

private:
    // Whether the view lies inside the form.
    bool Holds(const ClsView* view) const;
    // The focus view, when it lies inside the form.
    ClsFocusView* FocusInside() const;
    // The view inside the form that takes what comes now: the focused one, else the home field
    // (given the focus); null for none.
    ClsPointer<ClsFocusView> Receiver();
    // After a key: while the form is still on show and has a home field, the focus goes back to
    // the view that had it when the key took it out of the form.
    void KeepFocus(const ClsPointer<ClsFocusView>& had);

    ClsView& owner_;
    ClsWeakPointer<ClsFocusView> home_;
    ClsWeakPointer<ClsFocusView> enter_;
    bool shown_ = false;
};
