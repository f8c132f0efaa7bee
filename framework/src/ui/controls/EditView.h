#pragma once

#include "core/MessageLoop.h"
#include "core/String.h"
#include "core/Timer.h"
#include "ui/draw/FontHandle.h"
#include "ui/views/FocusView.h"
#include "ui/views/ViewCallback.h"

#include <chrono>
#include <cstdint>
#include <vector>

// One change of an edit view's text: what was removed at deletePosition, then what was put at
// insertPosition. Positions are code point indexes into the text as it was when the change
// was made (never "wherever the selection is now").
struct ClsEditRecord
{
    uint32_t insertPosition = 0;
    std::vector<uint32_t> inserted;
    uint32_t deletePosition = 0;
    std::vector<uint32_t> deleted;
};

// The text field: single-line or multi-line, optionally secure (every character a dot, no cut
// or copy), with a caret, a selection, double, triple and quadruple clicks, the editing keys,
// clipboard commands, unlimited undo and redo, a placeholder, and a change notification that can
// wait until typing pauses. Text is held as code points; everything typed or pasted is decoded
// strictly (one U+FFFD per bad sequence, nothing else lost). The text never scrolls: what
// passes the right edge (or the bottom, multi-line) is not drawn.
class ClsEditView : public ClsFocusView, public ClsMessageTarget
{
public:
    ClsEditView() = default;
    ~ClsEditView() override;

    // Replaces the text (no notification). Anchor and caret are brought within the new text and
    // both undo stacks emptied: their records described the old text.
    bool SetText(const ClsString& text);
    ClsString GetText() const;

    // ---- view slots
    bool WantsDrag(int32_t x, int32_t y) override;
    bool Draw(ClsViewDraw& node) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;
    bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) override;
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;
    bool OnBlur() override;
    // ---- keyboard
    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;
    // ---- the delay timer's tick
    bool OnMessage(int32_t type, int32_t data) override;

    // The caret position for a point of the view; false when the point is before all text.
    bool HitTest(int32_t px, int32_t py, uint32_t& position);
    // The advance of a code point as drawn here (10 secure, 0 for a line break multi-line).
    int32_t AdvanceOf(uint32_t codePoint);
    // Whether a delayed notification waits.
    bool IsNotificationPending() const { return pending_; }
    // Delivers a delayed notification now (a screen that is closed before the delay ran out);
    // true when one was waiting.
    bool FlushNotification();

    // ---- settings (set after construction)
    ClsFontHandle font;
    ClsString placeholder;
    ClsViewCallback callback;
    // Single-line: when set, Enter delivers a waiting notification and calls it with the field as
    // sender (a form's default answer, such as Login), and the field keeps the focus, so that
    // Tab and Enter go on working; when not set, Enter lets the focus go.
    ClsViewCallback enterCallback;
    bool secure = false;
    bool multiLine = false;
    bool enabled = true;
    int32_t changeDelay = 0; // ms; 0 or less notifies at once

    // ---- state
    std::vector<uint32_t> text;
    uint32_t anchor = 0;
    uint32_t caret = 0;
    ClsTimer delayTimer;
    uint64_t lastClickTime = 0;
    int32_t clickCount = 0;
    std::vector<ClsEditRecord> undoStack; // newest last
    std::vector<ClsEditRecord> redoStack; // newest last

private:
    uint32_t SelectionStart() const { return anchor < caret ? anchor : caret; }
    uint32_t SelectionEnd() const { return anchor < caret ? caret : anchor; }
    bool IsBreak(uint32_t codePoint) const { return multiLine && (codePoint == '\n' || codePoint == '\r'); }
    int32_t FirstLineTop() const;
    int32_t LineHeight() const;
    // Decodes outside text; multi-line, a CR LF pair becomes one line break.
    std::vector<uint32_t> Decode(const ClsString& input) const;
    // The text operations every edit is made of; ranges are bounded by the text.
    void Insert(uint32_t position, const std::vector<uint32_t>& codePoints);
    void Delete(uint32_t position, size_t count);
    // Replaces [start, end) by the code points as one recorded edit, then the delay rule. False
    // (nothing recorded) when it would change nothing.
    bool Replace(uint32_t start, uint32_t end, const std::vector<uint32_t>& codePoints);
    void Changed();
    bool Move(uint32_t newCaret, bool shift);
    uint32_t LineStart(uint32_t position) const;
    uint32_t LineEnd(uint32_t position) const;
    int32_t OffsetInLine(uint32_t lineStart, uint32_t position);
    uint32_t PositionInLine(uint32_t lineStart, int32_t offset);
    void SelectWord(uint32_t position);
    void SelectLine(uint32_t position);

    bool pending_ = false;
    std::chrono::steady_clock::time_point changedAt_;
};
