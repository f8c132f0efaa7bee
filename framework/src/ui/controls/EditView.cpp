/*
 * Edits text held as a vector of code points, with anchor and caret as indices between them; the
 * selection lies between the two, and equal values mean a plain caret. Typing, pasting, cutting
 * and the deleting keys go through Replace, which records the step for undo and ends in Changed.
 * Changed calls the owner at once or starts a timer whose tick arrives in OnMessage, and
 * FlushNotification delivers a waiting call early. Undo and redo apply records directly with
 * Delete and Insert. Drawing, hit testing and vertical caret moves measure with AdvanceOf, so what
 * is clicked matches what is drawn.
 */
#include "ui/controls/EditView.h"

#include "core/Application.h"
#include "core/Utf8.h"
#include "platform/TickCount.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/LineDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kTextLeft = 10;
// One width for every hidden character, so the dots do not betray the widths of the glyphs behind
// them.
constexpr int32_t kSecureAdvance = 10;
constexpr uint64_t kMultiClickMs = 500;

enum class CharClass
{
    Letter,
    Digit,
    // A joiner does not end a word: it lets a double click take "foo-bar" or "2.5" whole.
    Joiner,
    Other
};

// Only ASCII letters and digits get a class of their own; an accented letter is Other, so a word
// selection stops between it and a plain letter.
CharClass ClassOf(uint32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
        return CharClass::Letter;
    if (c >= '0' && c <= '9')
        return CharClass::Digit;
    if (c == '-' || c == '.')
        return CharClass::Joiner;
    return CharClass::Other;
}

bool EndsWord(uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

ClsEditView::~ClsEditView()
{
    // The owner is forgotten, never released; a pending notification is dropped.
    callback.Clear();
    pending_ = false;
    // The timer was started with this view as its receiver, so it is stopped and detached before
    // the view goes; a later tick would reach a destroyed object.
    delayTimer.Stop();
    delayTimer.Detach();
    Detach();
    font.Close();
}

// ------------------------------------------------------------------------------------ text

std::vector<uint32_t> ClsEditView::Decode(const ClsString& input) const
{
    std::vector<uint32_t> decoded;
    Utf8DecodeStrict(input.CStr(), std::strlen(input.CStr()), decoded);
    if (multiLine)
    {
        // CR LF is one line break.
        size_t kept = 0;
        // Compacts in place: kept never runs ahead of i, so nothing unread is overwritten.
        // "a\r\nb" shrinks from four code points to three, while a CR without an LF after it
        // stays.
        for (size_t i = 0; i < decoded.size(); ++i)
        {
            if (decoded[i] == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n')
                continue;
            decoded[kept++] = decoded[i];
        }
        decoded.resize(kept);
    }
    return decoded;
}

bool ClsEditView::SetText(const ClsString& newText)
{
    std::vector<uint32_t> decoded;
    Utf8DecodeStrict(newText.CStr(), std::strlen(newText.CStr()), decoded);
    text.swap(decoded);
    const auto size = static_cast<uint32_t>(text.size());
    // Both ends are pulled back into the new text: a caret at 8 in a text of 5 lands at 5.
    anchor = std::min(anchor, size);
    caret = std::min(caret, size);
    // The records hold positions in the old text, so they cannot be applied to the new one.
    // Changed is not called either: an owner that sets the text gets no callback for it.
    undoStack.clear();
    redoStack.clear();
    SetNeedsRedraw(true);
    return true;
}

ClsString ClsEditView::GetText() const
{
    return Utf8StringOf(text.data(), text.size());
}

void ClsEditView::Insert(uint32_t position, const std::vector<uint32_t>& codePoints)
{
    position = std::min(position, static_cast<uint32_t>(text.size()));
    text.insert(text.begin() + position, codePoints.begin(), codePoints.end());
    const auto n = static_cast<uint32_t>(codePoints.size());
    // An end that stands exactly at the position moves too, which is what puts the caret behind
    // typed text: inserting 3 code points at 5 takes a caret from 5 to 8.
    if (anchor >= position)
        anchor += n;
    if (caret >= position)
        caret += n;
}

void ClsEditView::Delete(uint32_t position, size_t count)
{
    position = std::min(position, static_cast<uint32_t>(text.size()));
    const auto n = static_cast<uint32_t>(std::min(count, text.size() - position));
    text.erase(text.begin() + position, text.begin() + position + n);
    // An end behind the removed range shifts left by its length, and one inside falls to its
    // start. Removing 4 at position 3 takes 9 to 5 and 5 to 3, and leaves 2 alone.
    auto pull = [&](uint32_t& at)
    {
        if (at >= position + n)
            at -= n;
        else if (at > position)
            at = position;
    };
    pull(anchor);
    pull(caret);
}

// Swaps the range for the new code points as one undo step. Positions past the text are clamped
// and an end before the start counts as the start. Replacing nothing with nothing returns false
// and leaves history and owner alone. When the selection itself is replaced, Delete collapses both
// ends to the start and Insert carries them behind the new text.
bool ClsEditView::Replace(uint32_t start, uint32_t end, const std::vector<uint32_t>& codePoints)
{
    const auto size = static_cast<uint32_t>(text.size());
    start = std::min(start, size);
    end = std::min(std::max(end, start), size);
    if (start == end && codePoints.empty())
        return false;
    // The record is filled before the text changes, because the deleted code points are copied out
    // of it.
    ClsEditRecord record;
    record.deletePosition = start;
    record.deleted.assign(text.begin() + start, text.begin() + end);
    record.insertPosition = start;
    record.inserted = codePoints;
    Delete(start, end - start);
    Insert(start, codePoints);
    undoStack.push_back(std::move(record));
    // A fresh edit ends the redo chain: those records describe positions in a text that no longer
    // follows from this one.
    redoStack.clear();
    SetNeedsRedraw(true);
    // Comes last, since it may run the owner's callback at once, which then finds text, selection
    // and history already settled.
    Changed();
    return true;
}

// Tells the owner of a change, gathering quick ones into one call. With a changeDelay of 300 ms
// and changes at 0, 100 and 200, the callback comes once, at about 500. If the timer cannot be
// started, the call is made at once rather than lost.
void ClsEditView::Changed()
{
    ClsApplication* application = changeDelay > 0 ? ClsApplication::GetInstance() : nullptr;
    if (application != nullptr && application->GetLoop().IsRunning())
    {
        // Started afresh: the notification comes one delay after the last change.
        delayTimer.Stop();
        pending_ = true;
        changedAt_ = std::chrono::steady_clock::now();
        if (delayTimer.Start(&application->GetLoop(), this, 0, changeDelay))
            return;
        pending_ = false;
    }
    // No delay (or no loop to wait on): at once.
    if (callback.IsSet())
        callback.Call(*this);
}

bool ClsEditView::OnMessage(int32_t, int32_t)
{
    // A tick queued before the timer was started again is early: the next one delivers.
    if (!pending_ || std::chrono::steady_clock::now() - changedAt_ < std::chrono::milliseconds(changeDelay))
        return true;
    // The wait is ended before the owner is called, so that a change made inside the callback can
    // start a new wait without this one wiping it out.
    delayTimer.Stop();
    pending_ = false;
    if (!callback.IsSet())
        return true;
    return callback.Call(*this);
}

bool ClsEditView::FlushNotification()
{
    // The result says whether a notification was waiting, not whether a callback was set to
    // receive it.
    if (!pending_)
        return false;
    delayTimer.Stop();
    pending_ = false;
    if (callback.IsSet())
        callback.Call(*this);
    return true;
}

bool ClsEditView::OnBlur()
{
    // The owner hears of the last edit before the focus handling goes on, instead of a delay
    // later.
    FlushNotification();
    return ClsFocusView::OnBlur();
}

// -------------------------------------------------------------------------------- geometry

int32_t ClsEditView::LineHeight() const
{
    return font.IsOpen() ? font.GetLineHeight() : 0;
}

int32_t ClsEditView::FirstLineTop() const
{
    // Several lines start 10 below the top; a single line is placed by the height, so a view 30
    // high gives (30 - 16) / 2 - 2 = 5.
    return multiLine ? 10 : (GetHeight() - 16) / 2 - 2;
}

int32_t ClsEditView::AdvanceOf(uint32_t codePoint)
{
    // A break has no width, which HitTest relies on to tell it from a glyph.
    if (IsBreak(codePoint))
        return 0;
    if (secure)
        return kSecureAdvance;
    ClsFontFace* face = font.GetFace();
    return face != nullptr ? face->GetCharAdvance(codePoint) : 0;
}

// Turns a point into the gap between code points nearest to it, walking the text in the layout
// that Draw uses. False means nothing was hit and position is untouched, as for an empty text with
// a point left of and above its start.
bool ClsEditView::HitTest(int32_t px, int32_t py, uint32_t& position)
{
    const int32_t lh = LineHeight();
    int32_t left = kTextLeft;
    int32_t top = FirstLineTop();
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < size; ++i)
    {
        int32_t a = 0;
        // The break moves to the next line before the tests below, so a point right of a line's
        // last glyph is caught by the next test and gets the break's own index, the end of that
        // line. A point above the first line gets 0.
        if (IsBreak(text[i]))
        {
            top += lh;
            left = kTextLeft;
        }
        else
        {
            a = AdvanceOf(text[i]);
        }
        if (py < top)
        {
            position = i;
            return true;
        }
        const int32_t right = left + a;
        // The left half of a glyph means the gap before it, the right half the gap after. For a
        // glyph 8 wide from 10 to 18, 13 gives i and 14 gives i + 1. After a break, where a is 0,
        // the second test catches the left margin and gives the start of the new line.
        if (a > 0 && px < right - a / 2 && py < top + lh)
        {
            position = i;
            return true;
        }
        if (px < right && py < top + lh)
        {
            position = i + 1;
            return true;
        }
        left = right;
        // Single-line, nothing further right can be hit once the point is passed below.
    }
    if (px > left || py > top)
    {
        position = size;
        return true;
    }
    return false;
}

// A break belongs to the line it ends. In "ab\ncd", positions 0 to 2 have the start 0 and the end
// 2, and positions 3 to 5 have the start 3 and the end 5.
uint32_t ClsEditView::LineStart(uint32_t position) const
{
    while (position > 0 && !IsBreak(text[position - 1]))
        --position;
    return position;
}

uint32_t ClsEditView::LineEnd(uint32_t position) const
{
    const auto size = static_cast<uint32_t>(text.size());
    while (position < size && !IsBreak(text[position]))
        ++position;
    return position;
}

int32_t ClsEditView::OffsetInLine(uint32_t lineStart, uint32_t position)
{
    int32_t offset = 0;
    for (uint32_t i = lineStart; i < position; ++i)
        offset += AdvanceOf(text[i]);
    return offset;
}

// The inverse of OffsetInLine, with offsets counted from the text's left edge. It picks the nearer
// side of the glyph, and the right one on a tie: with glyphs 8 wide, 11 gives the gap after the
// first and 12 the gap after the second. A line too short for the offset gives its end.
uint32_t ClsEditView::PositionInLine(uint32_t lineStart, int32_t offset)
{
    const uint32_t end = LineEnd(lineStart);
    int32_t left = 0;
    for (uint32_t i = lineStart; i < end; ++i)
    {
        const int32_t right = left + AdvanceOf(text[i]);
        if (right >= offset)
            return offset - left < right - offset ? i : i + 1;
        left = right;
    }
    return end;
}

// ---------------------------------------------------------------------------------- drawing

bool ClsEditView::Draw(ClsViewDraw& node)
{
    const int32_t wf = GetWidth();
    const int32_t hf = GetHeight();
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(wf),
                                        ClsAnimatedValue(hf), ColourDark.Contrast(0.25f), ClsAnimatedValue(255), 5));
    const int32_t lh = LineHeight();
    const int32_t firstTop = FirstLineTop();
    if (text.empty() && !placeholder.IsEmpty())
        node.AddDraw(new ClsFontDraw(font, placeholder, ClsAnimatedValue(kTextLeft), firstTop, ColourWhite.Contrast(0.3f),
                                     ClsAnimatedValue(255), 0, 0));
    const bool focused = GetFocus() == this;
    const uint32_t lo = SelectionStart();
    const uint32_t hi = SelectionEnd();
    const bool caretShown = focused && lo == hi;
    auto caretAt = [&](int32_t cx, int32_t cy) { node.AddDraw(new ClsVLineDraw(cx, cy, cy + lh, ColourWhite, 255)); };
    // The loop draws the caret behind the code point it has just passed, so position 0, which has
    // none before it, is handled here. This also covers the empty text.
    if (caretShown && caret == 0)
        caretAt(kTextLeft, firstTop);
    int32_t x = kTextLeft;
    int32_t y = firstTop;
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < size; ++i)
    {
        // The text never scrolls: what lies past the right edge or the bottom is not drawn.
        if (y >= hf || (!multiLine && x >= wf))
            break;
        const uint32_t c = text[i];
        if (IsBreak(c))
        {
            x = kTextLeft;
            y += lh;
        }
        else
        {
            const int32_t a = AdvanceOf(c);
            // The selection's background is added before the glyph so that the glyph lies on top
            // of it.
            if (focused && i >= lo && i < hi)
                node.AddDraw(new ClsRectDraw(ClsAnimatedValue(x), y, ClsAnimatedValue(x + a), y + lh, ColourGrey,
                                             ClsAnimatedValue(255)));
            // The dot fills x + 2 to x + 9 of the 10 pixel cell and is 8 high around the line's
            // middle.
            if (secure)
                node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(x + 2), ClsAnimatedValue(y + lh / 2 - 4),
                                                    ClsAnimatedValue(x + 9), ClsAnimatedValue(y + lh / 2 + 4),
                                                    ColourWhite, ClsAnimatedValue(255), 3));
            else if (x + a > 0 && x < wf)
                node.AddDraw(new ClsFont2Draw(font, static_cast<int32_t>(c), x, y, ColourWhite, ClsAnimatedValue(255), 0));
            x += a;
        }
        // Tested after x and y have moved on, so a caret behind a break shows at the start of the
        // next line.
        if (caretShown && caret == i + 1)
            caretAt(x, y);
    }
    return true;
}

// ---------------------------------------------------------------------------------- pointer

bool ClsEditView::WantsDrag(int32_t, int32_t)
{
    return enabled;
}

bool ClsEditView::IsClickable(int32_t, int32_t)
{
    return enabled;
}

bool ClsEditView::OnHoverEnter()
{
    if (enabled)
        SetNeedsRedraw(true);
    return true;
}

bool ClsEditView::OnHoverLeave()
{
    if (enabled)
        SetNeedsRedraw(true);
    return true;
}

bool ClsEditView::QueryCursor(int32_t, int32_t, int32_t* kind)
{
    if (!enabled)
        return false;
    if (kind != nullptr)
        *kind = 1;
    return true;
}

// Selects the word around a code point; position must be below the text's size. A double click on
// a letter of "foo-bar1" takes "foo-bar", as the digit is another class. On the point in "v2.5" it
// takes "2.5": each side settles on digits, and the letter stops the left one.
void ClsEditView::SelectWord(uint32_t position)
{
    const auto size = static_cast<uint32_t>(text.size());
    const uint32_t c = text[position];
    anchor = position;
    caret = position + 1;
    // White space selects just itself.
    if (EndsWord(c))
        return;
    const bool joiner = ClassOf(c) == CharClass::Joiner;
    // Each direction takes the clicked character's class, or for a joiner the first other class
    // it meets.
    auto grows = [&](uint32_t next, bool& classSet, CharClass& cls)
    {
        if (EndsWord(next))
            return false;
        const CharClass k = ClassOf(next);
        // Accepted without fixing a class, so a joiner at the end of a run is taken along: a
        // letter clicked in "abc.12" selects "abc.".
        if (k == CharClass::Joiner)
            return true;
        if (!classSet)
        {
            classSet = true;
            cls = k;
            return true;
        }
        return k == cls;
    };
    bool leftSet = !joiner, rightSet = !joiner;
    CharClass leftClass = ClassOf(c), rightClass = ClassOf(c);
    while (anchor > 0 && grows(text[anchor - 1], leftSet, leftClass))
        --anchor;
    while (caret < size && grows(text[caret], rightSet, rightClass))
        ++caret;
}

void ClsEditView::SelectLine(uint32_t position)
{
    anchor = position;
    caret = position + 1;
    // Clicking a break, as on an empty line, selects the break alone; otherwise the line is taken
    // without its break.
    if (IsBreak(text[position]))
        return;
    anchor = LineStart(position);
    caret = LineEnd(position);
}

bool ClsEditView::OnClick(int32_t px, int32_t py)
{
    if (!enabled)
        return false;
    SetFocus();
    uint32_t position = 0;
    if (!HitTest(px, py, position))
        return true;
    const uint64_t now = GetTickCountMs();
    // A repeat counts only when it lands in the current selection: the same gap after a first
    // click, or anywhere in the word after a second. The time order is tested first because the
    // unsigned difference would wrap.
    const bool continues = clickCount > 0 && position >= SelectionStart() && position <= SelectionEnd() &&
                           now >= lastClickTime && now - lastClickTime < kMultiClickMs;
    // Runs 1, 2, 3, 4 and back to 1: caret, word, line, whole text, then caret again.
    clickCount = continues ? (clickCount % 4) + 1 : 1;
    lastClickTime = now;
    const auto size = static_cast<uint32_t>(text.size());
    // The clicked code point: the one after the position, or the last one at the end.
    const uint32_t clicked = position < size ? position : size - 1;
    // For an empty text, clicked has wrapped round to a huge index; the size test keeps it from
    // ever being used.
    if (clickCount == 1 || size == 0)
    {
        anchor = caret = position;
    }
    else if (clickCount == 2)
    {
        SelectWord(clicked);
    }
    else if (clickCount == 3)
    {
        SelectLine(clicked);
    }
    else
    {
        anchor = 0;
        caret = size;
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsEditView::OnDrag(int32_t px, int32_t py, int32_t, int32_t)
{
    if (!enabled)
        return false;
    uint32_t position = 0;
    // Only the caret follows the pointer. The anchor stays where the click put it, which is what
    // makes the selection grow.
    if (HitTest(px, py, position) && position != caret)
    {
        caret = position;
        SetNeedsRedraw(true);
    }
    return true;
}

// --------------------------------------------------------------------------------- keyboard

bool ClsEditView::OnText(ClsString* typed)
{
    if (typed == nullptr)
        return true;
    // Typed text replaces the selection, and the two form a single undo step.
    Replace(SelectionStart(), SelectionEnd(), Decode(*typed));
    return true;
}

bool ClsEditView::Move(uint32_t newCaret, bool shift)
{
    const uint32_t oldAnchor = anchor;
    const uint32_t oldCaret = caret;
    caret = newCaret;
    // With Shift the anchor stays and the selection stretches; without it both ends meet at the
    // new caret.
    if (!shift)
        anchor = caret;
    if (anchor != oldAnchor || caret != oldCaret)
        SetNeedsRedraw(true);
    return true;
}

bool ClsEditView::OnKey(int32_t code, bool shift, bool ctrl)
{
    const auto size = static_cast<uint32_t>(text.size());
    const uint32_t lo = SelectionStart();
    const uint32_t hi = SelectionEnd();
    switch (code)
    {
    case KeyEnter:
        if (multiLine)
        {
            Replace(lo, hi, {'\n'});
        }
        else if (enterCallback.IsSet())
        {
            // The owner gets the waiting change first, so its Enter handler does not run ahead of
            // the last edit.
            FlushNotification();
            enterCallback.Call(*this);
        }
        else
        {
            if (GetFocus() == this)
                ClearFocus();
            SetNeedsRedraw(true);
        }
        return true;
    case KeyBackspace:
        if (lo != hi)
            Replace(lo, hi, {});
        else if (anchor > 0)
            Replace(anchor - 1, anchor, {});
        return true;
    case KeyDelete:
        if (lo != hi)
            Replace(lo, hi, {});
        else if (anchor < size)
            Replace(anchor, anchor + 1, {});
        return true;
    case KeyLeft:
        // Without Shift, an arrow key first collapses a selection to its edge on that side and
        // moves no further.
        if (!shift && lo != hi)
            return Move(lo, false);
        return Move(caret > 0 ? caret - 1 : 0, shift);
    case KeyRight:
        if (!shift && lo != hi)
            return Move(hi, false);
        return Move(caret < size ? caret + 1 : size, shift);
    case KeyUp:
    case KeyDown:
    {
        if (!multiLine)
            return Move(code == KeyUp ? 0 : size, shift);
        // The caret keeps its distance in pixels, not its count of characters. It is measured
        // afresh on each press, so passing through a short line loses the old column.
        const uint32_t start = LineStart(caret);
        const int32_t offset = OffsetInLine(start, caret);
        if (code == KeyUp)
        {
            if (start == 0)
                return true;
            // start - 1 is the break that ends the line above, and the start of its line is where
            // the search begins.
            return Move(PositionInLine(LineStart(start - 1), offset), shift);
        }
        const uint32_t end = LineEnd(caret);
        if (end >= size)
            return true;
        return Move(PositionInLine(end + 1, offset), shift);
    }
    case KeyEnd:
        // With several lines, End and Home stay within the line unless Ctrl is held.
        return Move(multiLine && !ctrl ? LineEnd(caret) : size, shift);
    case KeyHome:
        return Move(multiLine && !ctrl ? LineStart(caret) : 0, shift);
    case KeyEscape:
        // Escape is used up by giving up the focus; without the focus it is passed on to the base
        // class.
        if (GetFocus() == this)
        {
            ClearFocus();
            SetNeedsRedraw(true);
            return true;
        }
        return ClsFocusView::OnKey(code, shift, ctrl);
    default:
        // Tab, page keys, F11.
        return ClsFocusView::OnKey(code, shift, ctrl);
    }
}

bool ClsEditView::OnCommand(int32_t type, ClsString* argument)
{
    const uint32_t lo = SelectionStart();
    const uint32_t hi = SelectionEnd();
    switch (type)
    {
    case CommandCut:
    {
        // Hidden text is neither handed out nor removed by a cut.
        if (secure || lo == hi)
            return true;
        // Copied before Replace, which removes these code points and may run the owner's callback.
        const ClsString cut = Utf8StringOf(text.data() + lo, hi - lo);
        Replace(lo, hi, {});
        if (argument != nullptr)
            *argument = cut;
        return true;
    }
    case CommandCopy:
        if (!secure && argument != nullptr && lo != hi)
            *argument = Utf8StringOf(text.data() + lo, hi - lo);
        return true;
    case CommandPaste:
        if (argument != nullptr)
            Replace(lo, hi, Decode(*argument));
        return true;
    case CommandUndo:
    {
        if (undoStack.empty())
            return true;
        ClsEditRecord record = std::move(undoStack.back());
        undoStack.pop_back();
        // Takes the step back in reverse order. If "b" in "abc" became "XY", removing 2 at
        // position 1 leaves "ac", and inserting "b" there gives "abc". Replace is not used, as it
        // would record the undo as a new edit and clear the redo stack.
        Delete(record.insertPosition, record.inserted.size());
        Insert(record.deletePosition, record.deleted);
        redoStack.push_back(std::move(record));
        SetNeedsRedraw(true);
        Changed();
        return true;
    }
    case CommandRedo:
    {
        if (redoStack.empty())
            return true;
        ClsEditRecord record = std::move(redoStack.back());
        redoStack.pop_back();
        // Repeats the step in its first order: the old code points go out, then the new ones come
        // in. The positions fit because the last step undone is the first one redone.
        Delete(record.deletePosition, record.deleted.size());
        Insert(record.insertPosition, record.inserted);
        undoStack.push_back(std::move(record));
        SetNeedsRedraw(true);
        Changed();
        return true;
    }
    case CommandSelectAll:
        if (!text.empty())
        {
            anchor = 0;
            caret = static_cast<uint32_t>(text.size());
            SetNeedsRedraw(true);
        }
        return true;
    default:
        return true;
    }
}
