/*
 * Builds two modal boxes: one shared message box, made on first use and kept for later messages,
 * and questions that are each made on their own. Both measure their texts to find their size,
 * attach themselves to the root view as an overlay, and claim the keyboard in OnModal for as long
 * as they are up. Keys end in the same handlers as clicks on the buttons. Those handlers dismiss
 * the box through its parent and hold a reference to it meanwhile, since the overlay may have held
 * the last one. A question calls the chosen answer's callback after the dismissal.
 */
#include "ui/controls/MessageView.h"

#include "core/Log.h"
#include "platform/Shell.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int32_t kFontSize = 16;
// Counts the terminating zero, so 1023 bytes are left for the text.
constexpr int32_t kMessageBytes = 1024;
constexpr double kEase = 1.2;

// Empty until the first Show and again after Free. This reference keeps the box alive between two
// messages, when no view holds it.
ClsPointer<ClsMessageView> messageBox;
// Kept apart from the box because a link may be set before the box exists; it also outlives Free
// and goes into the next box.
ClsString nextLink;

// Without a font face the text counts as 0 high, which leaves a box of only its fixed parts.
int32_t WrappedHeight(const ClsFontHandle& font, const ClsString& text, int32_t width)
{
    ClsFontFace* face = font.GetFace();
    return face != nullptr ? face->MeasureWrappedHeight(text, width) : 0;
}

// The labels get the addresses of the handles, so both must belong to the same view, and the
// destructors detach the labels before closing the fonts.
void OpenFonts(ClsFontHandle& titleFont, ClsFontHandle& messageFont, ClsMeasuredText& title, ClsMeasuredText& message)
{
    titleFont.Open(InFontFolder("nimbus_sans_l_bold.ttf"), kFontSize);
    messageFont.Open(InFontFolder("nimbus_sans_l_regular.ttf"), kFontSize);
    title.SetFont(&titleFont);
    message.SetFont(&messageFont);
}
} // namespace

// Only the last character can be split, so only that one is checked. For the bytes 61 C3 A9 and a
// limit of 2, the last byte kept is the lead C3, which needs 2 bytes from index 1; that passes the
// limit, so the result is 1. With a limit of 3 all three stay. Text that already ends in a split
// character is trimmed too, even when it is shorter than the limit.
size_t Utf8PrefixLength(const char* text, size_t length, size_t limit)
{
    size_t cut = std::min(length, limit);
    if (cut == 0)
        return 0;
    // The last character must be whole: find where it starts and how long its lead byte says it is.
    size_t start = cut - 1;
    // Steps back over continuation bytes (10xxxxxx), looking at four bytes at most, the longest
    // UTF-8 sequence.
    while (start > 0 && cut - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const unsigned char lead = static_cast<unsigned char>(text[start]);
    // The lead byte's high bits give the length: C3 means 2, E2 means 3, F0 means 4. A byte that
    // is no valid lead counts as 1, so malformed text is kept as it is and not cut further.
    const size_t needed = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return start + needed > cut ? start : cut;
}

// --------------------------------------------------------------------------------- message

ClsMessageView::ClsMessageView()
{
    OpenFonts(titleFont, messageFont, title, message);
    okButton.LoadFonts();
    okButton.SetText("OK");
    okButton.SetSize(100, 40, 0, kEase);
    okButton.SetBackgroundColour(ColourAccent);
    // The button is a member of the box, so the pointer is made with false, unlike the answer
    // buttons of a question, which are allocated on their own.
    AddSubview(ClsPointer<ClsView>(&okButton, false));
}

// The keyboard manager was given this object's address, so it is withdrawn before anything else
// goes.
ClsMessageView::~ClsMessageView()
{
    ClsKeyboardManager::SetModal(this, false);
    title.SetFont(nullptr);
    message.SetFont(nullptr);
    titleFont.Close();
    messageFont.Close();
}

ClsMessageView* ClsMessageView::Instance()
{
    return messageBox.Get();
}

// A box that exists already, even one on the screen, takes the new link at once.
bool ClsMessageView::SetUrl(const ClsString& url)
{
    nextLink = url;
    if (!messageBox.IsEmpty())
        messageBox->link = url;
    return true;
}

// Dismissing comes first so that the overlay is taken down while the box is still held here. A
// later Show makes a new box.
void ClsMessageView::Free()
{
    if (messageBox.IsEmpty())
        return;
    ClsPointer<ClsView> host = messageBox->GetParent();
    if (!host.IsEmpty())
        host->DismissModal(messageBox.Raw());
    messageBox = ClsPointer<ClsMessageView>();
}

bool ClsMessageView::Show(const char* titleText, const char* format, ...)
{
    char buffer[kMessageBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A failed format counts as an empty message and shows nothing.
    if (written < 0)
        buffer[0] = 0;
    // A longer text is cut at the last whole character within the buffer.
    const size_t length = Utf8PrefixLength(buffer, std::strlen(buffer), kMessageBytes - 1);
    // vsnprintf cuts at a byte and may leave half a character at the end; this removes it.
    buffer[length] = 0;
    Log("ClsMessageView::Show(\"%s\")\n", buffer);
    // A box that is already up keeps its present message.
    if (buffer[0] == 0)
        return true;
    if (messageBox.IsEmpty())
    {
        messageBox = ClsPointer<ClsMessageView>(new ClsMessageView);
        // ShowText hands GetSelf to the root view, so the box must know its own pointer before it
        // is first shown.
        messageBox->SetSelf(messageBox);
        messageBox->link = nextLink;
        messageBox->okButton.SetCallback(&ClsMessageView::OnOkClicked, messageBox);
    }
    // This copy keeps the box alive through the call, even if messageBox is emptied meanwhile.
    ClsPointer<ClsMessageView> box = messageBox;
    return box->ShowText(titleText != nullptr ? titleText : "", ClsString(buffer));
}

// A box with a parent is up already and just gets the new text. Without a parent and without a
// root view the text is only stored; the next call that finds a root view attaches the box and
// lays it out.
bool ClsMessageView::ShowText(const char* titleText, const ClsString& text)
{
    ClsPointer<ClsView> host = GetParent();
    bool attached = false;
    if (host.IsEmpty() && !InternalRootView.IsEmpty())
    {
        host = InternalRootView;
        attached = host->ShowModal(GetSelf());
    }
    title.SetText(titleText);
    // The same text again keeps the box as it is, unless it was just attached: then it is laid
    // out for its host (it may never have been, if it was first shown without a root view).
    if (text == message.text && !attached)
        return true;
    message.SetText(text);
    if (!host.IsEmpty())
        LayOut(*host);
    return true;
}

// The box is as wide as the unwrapped message plus 30 for the margins, at most the host less 30,
// and then held between 300 and 600. In a host of 800, a message of 400 gives 430 and one of 900
// gives 600. The lower bound is applied last, so it wins in a narrow host.
void ClsMessageView::LayOut(ClsView& host)
{
    const int32_t hostW = host.GetWidth();
    const int32_t hostH = host.GetHeight();
    const int32_t f = message.width;
    const int32_t c = f + 30 < hostW - 30 ? f + 30 : hostW - 30;
    const int32_t w = c <= 300 ? 300 : (c >= 600 ? 600 : c);
    // 126 is the text's top at 51, a gap of 20, the button's 40 and 15 below it. A wrapped text 40
    // high gives 166: it ends at 91, and OK runs from 111 to 151. Draw uses the same 51 and the
    // same wrap width of w - 30, so change them together.
    const int32_t h = WrappedHeight(messageFont, message.text, w - 30) + 126;
    SetSize(w, h, 0, kEase);
    SetPosition((hostW - w) / 2, (hostH - h) / 2, 0, 2, kEase);
    okButton.SetPosition((w - 100) / 2, h - 55, 0, 2, kEase);
    SetNeedsRedraw(true);
}

bool ClsMessageView::OnOkClicked(ClsPointer<ClsView>)
{
    // Holds the box until the end of the call, because dismissing it may drop other references.
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsView> host = GetParent();
    if (!host.IsEmpty())
        host->DismissModal(this);
    return true;
}

bool ClsMessageView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h, ColourDark, ClsAnimatedValue(255)));
    node.AddDraw(new ClsFontDraw(titleFont, title.text, ClsAnimatedValue((w - title.width) / 2), 15, ColourAccent,
                                 ClsAnimatedValue(255), 0, 0));
    node.AddDraw(new ClsFontWrappedDraw(messageFont, message.text, 15, 51, ColourWhite, ClsAnimatedValue(255), 0, w - 30,
                                        0));
    return false;
}

// The link rests while the pointer is on OK, so pressing OK doesn't open it. The click test, the
// click and the cursor all ask here and so agree.
bool ClsMessageView::LinkActive() const
{
    return !link.IsEmpty() && okButton.hovered == 0;
}

bool ClsMessageView::IsClickable(int32_t, int32_t)
{
    return LinkActive();
}

bool ClsMessageView::OnClick(int32_t, int32_t)
{
    if (!LinkActive())
        return true;
    return OpenUrl(link);
}

// Where a click would open nothing, kind is left untouched and false returned.
bool ClsMessageView::QueryCursor(int32_t, int32_t, int32_t* kind)
{
    if (!LinkActive())
        return false;
    *kind = 2;
    return true;
}

bool ClsMessageView::OnModal(bool shown)
{
    ClsKeyboardManager::SetModal(this, shown);
    return true;
}

// Only a text of exactly one space presses OK; any other text is swallowed.
bool ClsMessageView::OnText(ClsString* text)
{
    if (text != nullptr && *text == " ")
        OnOkClicked(GetSelf());
    return true;
}

bool ClsMessageView::OnKey(int32_t code, bool, bool)
{
    if (code == KeyEnter || code == KeyEscape)
        OnOkClicked(GetSelf());
    return true;
}

bool ClsMessageView::OnCommand(int32_t, ClsString*)
{
    return true;
}

// -------------------------------------------------------------------------------- question

ClsQuestionView::ClsQuestionView()
{
    OpenFonts(titleFont, messageFont, title, message);
}

// The question can learn its own pointer only once it is constructed. AddButton, Show and
// OnButtonClicked rely on GetSelf, so questions are to be made here and not with the constructor
// alone.
ClsPointer<ClsQuestionView> ClsQuestionView::Make()
{
    ClsPointer<ClsQuestionView> question(new ClsQuestionView);
    question->SetSelf(question);
    return question;
}

ClsQuestionView::~ClsQuestionView()
{
    // A button is counted and may outlive the box, so its callback, which leads back to this box,
    // is cleared.
    ClsKeyboardManager::SetModal(this, false);
    for (Answer& answer : buttons)
        answer.button->ClearCallback();
    title.SetFont(nullptr);
    message.SetFont(nullptr);
    titleFont.Close();
    messageFont.Close();
}

bool ClsQuestionView::SetTitle(const ClsString& text)
{
    if (text == title.text)
        return true;
    title.SetText(text);
    Layout();
    return true;
}

bool ClsQuestionView::SetMessage(const ClsString& text)
{
    if (text == message.text)
        return true;
    message.SetText(text);
    Layout();
    return true;
}

// The button calls OnButtonClicked, not the answer's callback; that one is stored beside it and
// called once the box is dismissed. Fonts come before the caption and the caption before the size,
// because the width is taken from the measured label.
bool ClsQuestionView::AddButton(const ClsString& text, const ClsViewCallback& answer, bool highlighted)
{
    ClsPointer<ClsButtonView> button(new ClsButtonView);
    button->LoadFonts();
    button->SetText(text);
    button->SetSize(ButtonWidth(button->textLabel.width), 40, 0, kEase);
    if (highlighted)
    {
        button->SetBackgroundColour(ColourAccent);
        button->SetTextColour(ColourWhite);
    }
    else
    {
        button->SetBackgroundColour(ClsAnimatedColour(ColourWhite.hue, 0.0f, 0.7f));
        button->SetTextColour(ClsAnimatedColour(ColourWhite.hue, 0.0f, 0.3f));
    }
    button->SetCallback(&ClsQuestionView::OnButtonClicked, ClsPointer<ClsQuestionView>(GetSelf(), this));
    AddSubview(ClsPointer<ClsView>(button));
    buttons.push_back({button, answer, highlighted});
    Layout();
    return true;
}

// Both rules meet at 92, where 92 + 8 is 100: a caption of 91 gives 100 and one of 120 gives 128.
int32_t ClsQuestionView::ButtonWidth(int32_t textWidth)
{
    return textWidth >= 92 ? textWidth + 8 : 100;
}

// Without a root view nothing is shown, and the result is true all the same.
bool ClsQuestionView::Show()
{
    if (!GetParent().IsEmpty() || InternalRootView.IsEmpty())
        return true;
    ClsPointer<ClsView> root = InternalRootView;
    root->ShowModal(GetSelf());
    return true;
}

// The widest of title, message and button row sets the width; maxWidth caps the texts but not the
// row. Two buttons of 100 make a row of 210; with a message of 250 the box is 280 wide and the
// buttons start at 35 and 145. Draw reads maxWidth as well, so call this after changing it
// directly.
void ClsQuestionView::Layout()
{
    const int32_t titleW = std::min(title.width, maxWidth);
    const int32_t messageW = std::min(message.width, maxWidth);
    int32_t buttonsW = 0;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttonsW += buttons[i].button->GetWidth() + (i > 0 ? 10 : 0);
    const int32_t content = std::max({buttonsW, messageW, titleW});
    const int32_t w = content + 30;
    const int32_t h = WrappedHeight(titleFont, title.text, content) + WrappedHeight(messageFont, message.text, content) +
                      110;
    SetSize(w, h, 0, kEase);
    int32_t x = (w - buttonsW) / 2;
    for (Answer& answer : buttons)
    {
        answer.button->SetPosition(x, h - 55, 0, 2, kEase);
        x += answer.button->GetWidth() + 10;
    }
    SetNeedsRedraw(true);
}

bool ClsQuestionView::OnButtonClicked(ClsPointer<ClsView> sender)
{
    // Held to the end: the overlay list may hold the box's last reference.
    ClsPointer<ClsView> keep = GetSelf();
    const Answer* found = nullptr;
    for (const Answer& answer : buttons)
    {
        if (answer.button.Raw() == sender.Raw())
            found = &answer;
    }
    // A sender that is none of the answers leaves the box up.
    if (found == nullptr)
        return false;
    // Copied because found points into buttons, and the callback should not depend on that list
    // once the box is dismissed.
    ClsViewCallback callback = found->callback;
    ClsPointer<ClsView> host = GetParent();
    // The answer dismisses its own box, not whatever overlay is on top.
    if (!host.IsEmpty())
        host->DismissModal(this);
    // Called last, so the answer's owner may show another box from here.
    if (callback.IsSet())
        callback.Call(*this);
    return true;
}

// The message gets a column of its own width, capped by maxWidth and centred in the box;
// messageAlignment then places the lines within that column.
bool ClsQuestionView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    const int32_t titleW = std::min(title.width, maxWidth);
    const int32_t messageW = std::min(message.width, maxWidth);
    node.AddDraw(
        new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h, ColourDarkGrey, ClsAnimatedValue(255)));
    node.AddDraw(new ClsFontDraw(titleFont, title.text, ClsAnimatedValue((w - titleW) / 2), 15, ColourAccent,
                                 ClsAnimatedValue(255), 0, 0));
    node.AddDraw(new ClsFontWrappedDraw(messageFont, message.text, (w - messageW) / 2, 51, ColourWhite,
                                        ClsAnimatedValue(255), 0, messageW, messageAlignment));
    return false;
}

bool ClsQuestionView::OnModal(bool shown)
{
    ClsKeyboardManager::SetModal(this, shown);
    return true;
}

// A space is handled as Enter and so needs a highlighted answer to do anything.
bool ClsQuestionView::OnText(ClsString* text)
{
    if (text != nullptr && *text == " ")
        OnKey(KeyEnter, false, false);
    return true;
}

// Enter takes the first highlighted answer and does nothing if there is none. Escape goes on
// replacing its choice until it holds one captioned exactly "OK": Yes, No ends on No, while OK,
// Cancel stays on OK. The chosen button is then passed on as the sender, just as a click would do.
bool ClsQuestionView::OnKey(int32_t code, bool, bool)
{
    ClsPointer<ClsButtonView> press;
    for (const Answer& answer : buttons)
    {
        if (code == KeyEnter && answer.highlighted && press.IsEmpty())
            press = answer.button;
        if (code == KeyEscape && (press.IsEmpty() || press->textLabel.text != "OK"))
            press = answer.button;
    }
    if (!press.IsEmpty())
        OnButtonClicked(ClsPointer<ClsView>(press));
    return true;
}

bool ClsQuestionView::OnCommand(int32_t, ClsString*)
{
    return true;
}
