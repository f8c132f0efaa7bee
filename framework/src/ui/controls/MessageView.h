#pragma once

#include "ui/controls/ButtonView.h"
#include "ui/display/KeyboardManager.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/views/View.h"
#include "ui/views/ViewCallback.h"

#include <vector>

// The program's one message box, a modal overlay of the operator window's root view: a title, a
// text and an OK button, and optionally a link that a click on the box opens in the browser. A
// message shown while the box is up replaces the one it shows. While it is shown it owns the
// keyboard: Enter, Space and Escape press OK, and no other key reaches the views behind it.
class ClsMessageView : public ClsView, public ClsKeyboardTarget
{
public:
    ClsMessageView();
    ~ClsMessageView() override;

    // Formats the message (at most 1023 bytes, cut at a whole character) and shows it; an
    // empty message shows nothing. Outside text goes through "%s".
    static bool Show(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The link of every later message (empty: none).
    static bool SetUrl(const ClsString& url);
    static ClsMessageView* Instance();
    // Lets the box go (at shut-down), dismissing it first when it is up.
    static void Free();

    // OK dismisses this box (not whatever overlay is on top).
    bool OnOkClicked(ClsPointer<ClsView> sender);

    bool Draw(ClsViewDraw& node) override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;
    bool OnModal(bool shown) override;

    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    ClsMeasuredText title;
    ClsMeasuredText message;
    ClsString link;
    ClsFontHandle titleFont;
    ClsFontHandle messageFont;
    ClsButtonView okButton;

    // Sizes the box for its message and centres it in the host, and places OK.
    void LayOut(ClsView& host);

private:
    bool ShowText(const char* titleText, const ClsString& text);
    bool LinkActive() const;
};

// A question: a title, a text and a row of answer buttons, each with its own callback. A click
// on an answer dismisses the box and then tells the answer's owner, with the box as sender.
// While it is shown it owns the keyboard: Enter and Space press the highlighted answer, Escape
// the answer "OK" where there is one and otherwise the last answer (the one that lets things
// be), and no key reaches the views behind it.
class ClsQuestionView : public ClsView, public ClsKeyboardTarget
{
public:
    ClsQuestionView();
    ~ClsQuestionView() override;
    // A question held by a counted pointer that is also its own: the overlay list and the
    // answers' callbacks then count it.
    static ClsPointer<ClsQuestionView> Make();

    bool SetTitle(const ClsString& text);
    bool SetMessage(const ClsString& text);
    bool AddButton(const ClsString& text, const ClsViewCallback& answer, bool highlighted);
    // An answer button's width for its caption's: 100, or the caption and 8 from 92 on.
    static int32_t ButtonWidth(int32_t textWidth);
    // Shows the box over the operator window's root view; nothing when it is up already.
    bool Show();
    void Layout();
    bool OnButtonClicked(ClsPointer<ClsView> sender);

    bool Draw(ClsViewDraw& node) override;
    bool OnModal(bool shown) override;

    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    struct Answer
    {
        ClsPointer<ClsButtonView> button;
        ClsViewCallback callback;
        bool highlighted = false;
    };

    ClsMeasuredText title;
    ClsMeasuredText message;
    ClsFontHandle titleFont;
    ClsFontHandle messageFont;
    int32_t maxWidth = 300;
    int32_t messageAlignment = 0; // -1 left, 0 centred, 1 right
    std::vector<Answer> buttons;
};

// The length of UTF-8 text cut to at most the byte count without leaving a character split.
size_t Utf8PrefixLength(const char* text, size_t length, size_t limit);
