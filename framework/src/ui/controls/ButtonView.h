#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/views/FocusView.h"
#include "ui/views/ViewCallback.h"

// A push button: a rounded body with a caption in capitals and an optional icon glyph beside it,
// a white overlay that lights on hover and flashes on a click or Enter, and a callback to its
// owner. It is enabled exactly while the callback is set; without a function it shows no hover
// light and its caption is dimmed.
class ClsButtonView : public ClsFocusView
{
public:
    ClsButtonView();
    ~ClsButtonView() override;

    // Opens the caption font (bold, 13 px) and the icon font (20 px) for the labels.
    bool LoadFonts();
    // Shows the text in capitals; nothing when that is already the caption.
    bool SetText(const ClsString& text);
    bool SetBackgroundColour(const ClsAnimatedColour& colour);
    bool SetTextColour(const ClsAnimatedColour& colour);
    // An empty function disables the button (its light fades out).
    template <class T> bool SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        if (!callback.Set(function, target))
            return true;
        CallbackChanged();
        return true;
    }
    bool ClearCallback();
    // The caption's width + 16 by 28, at once.
    bool SizeToText();

    bool Draw(ClsViewDraw& node) override;
    bool DrawOverlay(ClsViewDraw& node) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnText(ClsString* text) override;

    ClsFontHandle textFont;
    ClsFontHandle iconFont;
    ClsMeasuredText textLabel;
    ClsMeasuredText iconLabel;
    int32_t iconTag = 0; // 0 none, 1 back arrow, 2 forward arrow: for owners only
    bool iconOnRight = false;
    ClsAnimatedColour backgroundColour;
    ClsAnimatedColour textColour;
    ClsAnimatedValue highlight; // 0 to 92
    ClsViewCallback callback;

private:
    void CallbackChanged();
};

// Whether two colours show the same now and will go to the same places.
bool SameColour(const ClsAnimatedColour& a, const ClsAnimatedColour& b);

// What the buttons share: a white light that hovering brings up and a click or Enter flashes.
// Moves the light to the level over 200 ms and asks for a redraw.
void MoveLight(ClsView& view, ClsAnimatedValue& light, double level);
// Drops the light to 0 at once and brings it back to 92.
void FlashLight(ClsView& view, ClsAnimatedValue& light);
// A click: without a set callback swallowed (true); else a flash and the callback's answer.
bool ClickWithLight(ClsView& view, const ClsViewCallback& callback, ClsAnimatedValue& light);
// Enter flashes and calls a set callback (true whatever it answers); other keys go to the
// focus view (Tab moves the focus).
bool KeyWithLight(ClsFocusView& view, const ClsViewCallback& callback, ClsAnimatedValue& light, int32_t code,
                  bool shift, bool ctrl);
