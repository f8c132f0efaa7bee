/*
 * Builds a small view tree whose state can be read back two ways: as flat colours on screen and as
 * short text messages passed to a note callback. The root creates the views and links them in its
 * constructor, but they get their sizes and places only in OnResize, so that has to run before the
 * layout means anything. Input then reaches the leaf views, which change state and report through
 * their own copy of the callback. Drawing reads that state afresh and adds rectangles to the node
 * it is given.
 */
#include "support/probes/InputScene.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/FocusView.h"
#include "ui/views/ScrollView.h"

namespace InputScene
{
namespace
{
using Note = std::function<void(const std::string&)>;

ClsAnimatedColour ToColour(const Colour& c)
{
    return ClsAnimatedColour(c.r, c.g, c.b);
}

// Covers a whole view, from its own origin to w and h, with one colour. ClsRectDraw takes edges
// (left, top, right, bottom) and not a size, which only looks the same here because left and top
// are 0.
void Fill(ClsViewDraw& node, int32_t w, int32_t h, const Colour& c)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h, ToColour(c), ClsAnimatedValue(255)));
}

// The list's rows, with the code column at their left edge.
class Rows : public ClsView
{
public:
    Rows()
    {
        // The column is painted once, at full content height, so scrolling never has to recompute
        // it.
        code_.Create(CodeWidth, ContentHeight, 1);
        for (int32_t y = 0; y < ContentHeight; ++y)
        {
            for (int32_t x = 0; x < CodeWidth; ++x)
            {
                // Steps by the surface's own stride, since a pixel row may take more bytes than
                // CodeWidth * 4.
                uint8_t* p = code_.pixels + y * code_.stride + x * 4;
                // Low byte first, then high byte, the order CodeRow undoes: row 1000 is stored as
                // 232 and 3, and 232 + 256 * 3 gives 1000 again. The last row, 2999, has a high
                // byte of 11, so two bytes are ample.
                p[0] = static_cast<uint8_t>(y & 255);
                p[1] = static_cast<uint8_t>(y >> 8);
                p[2] = 77;
                p[3] = 255;
            }
        }
    }
    bool Draw(ClsViewDraw& node) override
    {
        for (int32_t row = 0; row * RowHeight < GetHeight(); ++row)
        {
            const Colour& c = RowColours[row % 2];
            // Starts right of the code column so that no stripe colour mixes with the codes. With
            // a height of 3000 the loop makes 75 stripes, row 1 spanning 40 to 80.
            node.AddDraw(new ClsRectDraw(ClsAnimatedValue(CodeWidth), row * RowHeight, ClsAnimatedValue(GetWidth()),
                                         (row + 1) * RowHeight, ToColour(c), ClsAnimatedValue(255)));
        }
        node.AddDraw(new ClsSurfaceDraw(code_, 0, 0, true));
        return true;
    }

private:
    ClsSurface code_;
};

// A view that toggles its colour with each click and says so.
class Toggle : public ClsView
{
public:
    Toggle(std::string name, Colour off, Colour on, Note note)
        : name_(std::move(name)), off_(off), on_(on), note_(std::move(note))
    {
    }
    bool IsClickable(int32_t, int32_t) override { return true; }
    bool OnClick(int32_t, int32_t) override
    {
        // Flipped before the note goes out, so a callback already finds the new state, though the
        // redraw is only requested after it.
        lit_ = !lit_;
        note_("click " + name_);
        SetNeedsRedraw(true);
        return true;
    }
    bool QueryCursor(int32_t, int32_t, int32_t* kind) override
    {
        *kind = 2;
        return true;
    }
    bool Draw(ClsViewDraw& node) override
    {
        Fill(node, GetWidth(), GetHeight(), lit_ ? on_ : off_);
        return true;
    }

private:
    std::string name_;
    Colour off_;
    Colour on_;
    Note note_;
    bool lit_ = false;
};

class Field : public ClsFocusView
{
public:
    Field(std::string name, Note note) : name_(std::move(name)), note_(std::move(note)) {}
    bool OnFocus() override
    {
        note_("focus " + name_);
        return true;
    }
    bool OnBlur() override
    {
        note_("blur " + name_);
        return true;
    }
    bool Draw(ClsViewDraw& node) override
    {
        // Asks for the current focus holder at draw time and keeps no flag of its own that could
        // drift from it.
        Fill(node, GetWidth(), GetHeight(), GetFocus() == this ? Focused : Unfocused);
        return true;
    }

private:
    std::string name_;
    Note note_;
};

// The scroll view, saying where a drag or a wheel turn leaves it.
class List : public ClsScrollView
{
public:
    explicit List(Note note) : note_(std::move(note)) {}
    bool OnDragEnd(int32_t x, int32_t y, float vx, float vy) override
    {
        // The base class handles the release first, so the offset noted below is the one it leaves
        // behind. Only the vertical speed is reported.
        const bool result = ClsScrollView::OnDragEnd(x, y, vx, vy);
        note_("release speed " + std::to_string(vy));
        note_("offset " + std::to_string(offset));
        return result;
    }
    bool OnWheel(int32_t delta) override
    {
        const bool result = ClsScrollView::OnWheel(delta);
        note_("offset " + std::to_string(offset));
        return result;
    }

private:
    Note note_;
};
} // namespace

// Keeps the concrete view types out of the header. The root owns this struct through a raw pointer
// and deletes it in its destructor.
struct ClsInputRoot::Parts
{
    Note note;
    ClsPointer<List> list;
    ClsPointer<Rows> rows;
    ClsPointer<Toggle> item;
    ClsPointer<Toggle> button;
    ClsPointer<Field> a;
    ClsPointer<Field> b;
};

ClsInputRoot::ClsInputRoot(std::function<void(const std::string&)> note) : parts_(new Parts)
{
    parts_->note = note;
    parts_->list = ClsPointer<List>(new List(note));
    parts_->rows = ClsPointer<Rows>(new Rows);
    parts_->item = ClsPointer<Toggle>(new Toggle("item", ItemOff, ItemOn, note));
    parts_->button = ClsPointer<Toggle>(new Toggle("button", ButtonOff, ButtonOn, note));
    parts_->a = ClsPointer<Field>(new Field("a", note));
    parts_->b = ClsPointer<Field>(new Field("b", note));
    parts_->list->AddContentView(parts_->rows);
    // Goes into the list's content beside the rows, not into the root, so its position is in
    // content coordinates and it scrolls along.
    parts_->list->AddContentView(parts_->item);
    AddSubview(parts_->list);
    AddSubview(parts_->button);
    AddSubview(parts_->a);
    AddSubview(parts_->b);
    parts_->a->SetNextFocus(parts_->b);
}

ClsInputRoot::~ClsInputRoot()
{
    // Focus is reached through a static call, not through this root, so it is given up while both
    // fields still exist. The pointers in parts_ go last, after the subviews are detached.
    ClsFocusView::ClearFocus();
    RemoveAllSubviews();
    delete parts_;
}

bool ClsInputRoot::OnResize(int32_t w, int32_t h)
{
    // A root 640 wide gives a list of 320 and controls at x 370; from 800 up the list stays at 400
    // and the controls at 450.
    const int32_t listWidth = ListWidth(w);
    ClsScrollView& list = *parts_->list;
    list.SetSize(listWidth, h, 0, 1.2);
    list.contentWidth = listWidth;
    list.contentHeight = ContentHeight;
    // Must follow the new content width and height and come before the rows are sized, because
    // they take their width from list.content.
    list.UpdateContentSize();
    parts_->rows->SetSize(list.content.GetWidth(), ContentHeight, 0, 1.2);
    parts_->item->SetPosition(ItemX, ItemY, 0, 2, 1.2);
    parts_->item->SetSize(ItemWidth, ItemHeight, 0, 1.2);
    const int32_t x = ControlsX(w);
    parts_->button->SetPosition(x, ButtonY, 0, 2, 1.2);
    parts_->button->SetSize(ControlWidth, ControlHeight, 0, 1.2);
    parts_->a->SetPosition(x, FocusAY, 0, 2, 1.2);
    parts_->a->SetSize(ControlWidth, ControlHeight, 0, 1.2);
    parts_->b->SetPosition(x, FocusBY, 0, 2, 1.2);
    parts_->b->SetSize(ControlWidth, ControlHeight, 0, 1.2);
    // Sent after all the sizes and positions are set, so whoever waits for this message can count
    // on the new layout having been applied.
    parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

bool ClsInputRoot::Draw(ClsViewDraw& node)
{
    Fill(node, GetWidth(), GetHeight(), Background);
    return true;
}
} // namespace InputScene
