/*
 * Builds a fixed set of controls in the root's constructor and keeps pointers to them in Parts, so
 * that later orders act on those same objects. Clicks, size changes and the message box's place
 * all leave through one note callback, which the probe writes to its log. The probe makes the
 * root, passes it orders and destroys it on the application loop's thread.
 */
#include "support/probes/ControlScene.h"

#include "ui/controls/ButtonView.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/StackView.h"

namespace ControlScene
{
namespace
{
using Note = std::function<void(const std::string&)>;

void Fill(ClsViewDraw& node, int32_t x, int32_t w, int32_t h, const Colour& c)
{
    // The rectangle takes its right edge, not a width: the marker's x 700 and w 20 become the
    // edges 700 and 720.
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(x), 0, ClsAnimatedValue(x + w), h, ClsAnimatedColour(c.r, c.g, c.b),
                                 ClsAnimatedValue(255)));
}

class Page : public ClsStackableView
{
public:
    Page(Colour colour, bool marker) : colour_(colour), marker_(marker) {}
    bool Draw(ClsViewDraw& node) override
    {
        Fill(node, 0, GetWidth(), GetHeight(), colour_);
        // Added after the page's own fill, which spans the same area and would otherwise cover the
        // stripe.
        if (marker_)
            Fill(node, MarkerX, MarkerWidth, GetHeight(), Marker);
        return true;
    }

private:
    Colour colour_;
    bool marker_;
};

class Clicks : public ClsView
{
public:
    explicit Clicks(Note note) : note_(std::move(note)) {}
    bool OnClicked(ClsPointer<ClsView>)
    {
        note_("clicked");
        return true;
    }

private:
    Note note_;
};
} // namespace

struct ClsControlRoot::Parts
{
    Note note;
    // Not a subview, so this pointer is what the root holds it by for the button's callback.
    ClsPointer<Clicks> clicks;
    ClsPointer<ClsButtonView> button;
    ClsPointer<ClsButtonView> dead;
    ClsPointer<ClsStackView> stack;
    ClsPointer<Page> bottom;
    ClsPointer<Page> pushed;
};

ClsControlRoot::ClsControlRoot(std::function<void(const std::string&)> note) : parts_(new Parts)
{
    // Copied, not moved: the next line hands the same callback to Clicks.
    parts_->note = note;
    parts_->clicks = ClsPointer<Clicks>(new Clicks(note));
    parts_->button = ClsPointer<ClsButtonView>(new ClsButtonView);
    parts_->dead = ClsPointer<ClsButtonView>(new ClsButtonView);
    for (ClsButtonView* b : {parts_->button.Raw(), parts_->dead.Raw()})
    {
        b->LoadFonts();
        b->SetText("Press");
        b->SetSize(ButtonWidth, ButtonHeight, 0, 1.2);
    }
    parts_->button->SetPosition(ButtonX, ButtonY, 0, 2, 1.2);
    parts_->dead->SetPosition(DeadButtonX, ButtonY, 0, 2, 1.2);
    parts_->button->SetCallback(&Clicks::OnClicked, parts_->clicks);
    parts_->stack = ClsPointer<ClsStackView>(new ClsStackView);
    parts_->bottom = ClsPointer<Page>(new Page(Bottom, true));
    parts_->pushed = ClsPointer<Page>(new Page(Pushed, false));
    AddSubview(parts_->button);
    AddSubview(parts_->dead);
    AddSubview(parts_->stack);
    parts_->stack->SetPosition(0, StackY, 0, 2, 1.2);
    parts_->stack->SetSize(StackWidth, StackHeight, 0, 1.2);
    parts_->stack->InitBackButton();
    parts_->stack->SetRootView(parts_->bottom);
}

ClsControlRoot::~ClsControlRoot()
{
    // The "message" order shows the box with this root as InternalRootView, so the box is freed
    // while the root's views still stand; Parts goes last.
    ClsMessageView::Free();
    RemoveAllSubviews();
    delete parts_;
}

bool ClsControlRoot::OnResize(int32_t w, int32_t h)
{
    // Only noted: the controls keep their constant places and sizes whatever the window's.
    parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

bool ClsControlRoot::Draw(ClsViewDraw& node)
{
    Fill(node, 0, GetWidth(), GetHeight(), Background);
    return true;
}

void ClsControlRoot::Order(const std::string& order)
{
    if (order == "push")
    {
        parts_->stack->Push(parts_->pushed, parts_->bottom);
    }
    else if (order == "message")
    {
        InternalRootView = GetSelf();
        ClsMessageView::Show("Note", "%s", "A message for the operator");
        ClsMessageView* box = ClsMessageView::Instance();
        // GetFinal gives where the box's animation ends, so the noted place holds even while the
        // box still moves.
        parts_->note("message " + std::to_string(static_cast<int32_t>(box->x.GetFinal())) + " " +
                     std::to_string(static_cast<int32_t>(box->y.GetFinal())) + " " + std::to_string(box->GetWidth()) +
                     " " + std::to_string(box->GetHeight()));
    }
}
} // namespace ControlScene
