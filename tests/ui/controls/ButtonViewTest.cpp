// Buttons and icon controls: the geometry of what they draw, dimming without a callback, hover,
// click and Enter with and without callbacks, and owners that go first.
#include "ControlTestSupport.h"
#include "support/PinnedClock.h"
#include "ui/controls/ButtonView.h"
#include "ui/controls/IconView.h"

namespace
{
class ButtonViewTest : public ControlTest
{
};

// A button with measured labels of the given widths (the fonts' own measures set aside).
ClsPointer<ClsButtonView> Button(int32_t w, int32_t h, int32_t textWidth, int32_t iconWidth, bool iconRight)
{
    ClsPointer<ClsButtonView> button(new ClsButtonView);
    button->SetSize(w, h, 0, 1.2);
    button->textLabel.text = "CAPTION";
    button->textLabel.width = textWidth;
    if (iconWidth > 0)
    {
        button->iconLabel.text = "\xee\x80\x96";
        button->iconLabel.width = iconWidth;
    }
    button->iconOnRight = iconRight;
    return button;
}

std::vector<std::string> Places(const DrawnNodes& nodes)
{
    std::vector<std::string> places;
    for (ClsFontDraw* text : nodes.Of<ClsFontDraw>())
        places.push_back(std::to_string(static_cast<int32_t>(text->x.value)) + "," + std::to_string(text->y));
    return places;
}
} // namespace

TEST_F(ButtonViewTest, WhereTheCaptionAndTheGlyphGo)
{
    struct Case
    {
        const char* name;
        int32_t w, h, textWidth, iconWidth;
        bool right;
        std::vector<std::string> places; // in drawing order
    };
    const Case cases[] = {
        {"glyph on the left", 100, 28, 50, 14, false, {"0,3", "32,6"}},
        {"glyph on the right", 100, 28, 50, 14, true, {"18,6", "86,3"}},
        {"no glyph: the caption centred", 100, 28, 50, 0, false, {"25,6"}},
        {"a tall button", 120, 40, 60, 20, false, {"0,9", "40,12"}},
    };
    for (const Case& c : cases)
    {
        ClsPointer<ClsButtonView> button = Button(c.w, c.h, c.textWidth, c.iconWidth, c.right);
        DrawnNodes nodes(*button);
        EXPECT_EQ(Places(nodes), c.places) << c.name;
        // The body and the light over it.
        EXPECT_EQ(nodes.Of<ClsRoundedRectDraw>().size(), 2u) << c.name;
    }
}

TEST_F(ButtonViewTest, CaptionsInCapitalsAndSizeToText)
{
    ClsPointer<ClsButtonView> button(new ClsButtonView);
    button->LoadFonts();
    button->SetText("Done");
    EXPECT_EQ(button->textLabel.text, "DONE");
    EXPECT_GT(button->textLabel.width, 0);
    button->SetNeedsRedraw(false);
    button->SetText("done");
    EXPECT_EQ(button->dirty, 0) << "the same caption asks for no redraw";
    button->textLabel.width = 50;
    button->SizeToText();
    EXPECT_EQ(button->GetWidth(), 66);
    EXPECT_EQ(button->GetHeight(), 28);
}

TEST_F(ButtonViewTest, WithoutACallbackTheButtonIsDimmedAndInert)
{
    PinnedClock clock;
    ClsPointer<ClsButtonView> button = Button(100, 28, 50, 0, false);
    EXPECT_EQ(Bytes(DrawnNodes(*button).Of<ClsFontDraw>()[0]->colour), "178,178,178") << "white at 0.7";
    button->SetTextColour(ClsAnimatedColour::Black);
    EXPECT_EQ(Bytes(DrawnNodes(*button).Of<ClsFontDraw>()[0]->colour), "0,0,0") << "black stays black";
    EXPECT_FALSE(button->IsClickable(5, 5));
    EXPECT_TRUE(button->OnClick(5, 5)) << "the click is swallowed";
    button->OnHoverEnter();
    EXPECT_EQ(button->highlight.GetFinal(), 0) << "no hover light";
    EXPECT_TRUE(button->OnKey(KeyEnter, false, false));
    EXPECT_EQ(button->highlight.GetFinal(), 92) << "Enter still flashes";
}

TEST_F(ButtonViewTest, HoverClickAndEnterWithACallback)
{
    PinnedClock clock;
    ClsPointer<Owner> owner(new Owner);
    ClsPointer<ClsButtonView> button = Button(100, 28, 50, 0, false);
    owner->AddSubview(button);
    button->SetCallback(&Owner::OnControl, owner);
    EXPECT_EQ(Bytes(DrawnNodes(*button).Of<ClsFontDraw>()[0]->colour), "255,255,255");
    EXPECT_TRUE(button->IsClickable(5, 5));
    button->OnHoverEnter();
    EXPECT_EQ(button->highlight.GetFinal(), 92);
    clock.Advance(300);
    button->highlight.Update();
    // A click dips the light and calls at once, with the button as sender; the callback's
    // answer is the click's.
    owner->answer = false;
    EXPECT_FALSE(button->OnClick(5, 5));
    EXPECT_EQ(button->highlight.value, 0);
    EXPECT_EQ(button->highlight.GetFinal(), 92);
    EXPECT_EQ(owner->senders, (std::vector<ClsView*>{button.Raw()}));
    EXPECT_TRUE(button->OnKey(KeyEnter, false, false)) << "Enter is taken whatever the answer";
    EXPECT_EQ(owner->senders.size(), 2u);
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr) << "a click does not take the focus";
    // The same callback again changes nothing; an empty one dims and puts the light out.
    button->SetNeedsRedraw(false);
    button->SetCallback(&Owner::OnControl, owner);
    EXPECT_EQ(button->dirty, 0);
    button->ClearCallback();
    EXPECT_EQ(button->highlight.GetFinal(), 0);
    EXPECT_FALSE(button->IsClickable(5, 5));
}

TEST_F(ButtonViewTest, AnOwnerGoingFirstIsFreedOnceAndNeverCalled)
{
    ClsPointer<ClsButtonView> button = Button(100, 28, 50, 0, false);
    {
        ClsPointer<Owner> owner(new Owner);
        button->SetCallback(&Owner::OnControl, owner);
        EXPECT_EQ(owner.UseCount(), 1) << "the button holds no reference";
    }
    // The owner is gone (freed once, under AddressSanitizer); its owner would have dropped the
    // button first, but a stray button must not call into freed memory either.
    button->ClearCallback();
    EXPECT_TRUE(button->OnClick(1, 1));
}

TEST_F(ButtonViewTest, IconViewsFillTheirHeightAndLightTheGlyphWithoutBacking)
{
    PinnedClock clock;
    ClsPointer<ClsIconView> icon(new ClsIconView);
    icon->SetSize(34, 34, 0, 1.2);
    EXPECT_FALSE(icon->iconFont.IsOpen()) << "no font file, no font";
    icon->SetIconFont(kIconsFat);
    EXPECT_EQ(icon->iconFont.GetPixelSize(), 20);
    icon->SetSize(34, 30, 0, 1.2);
    icon->SetSize(34, 34, 0, 1.2);
    EXPECT_EQ(icon->iconFont.GetPixelSize(), 34);
    icon->SetIcon(0xE016);
    EXPECT_FALSE(icon->iconLabel.text.IsEmpty());

    ClsPointer<Owner> owner(new Owner);
    icon->SetCallback(&Owner::OnControl, owner);
    icon->OnHoverEnter();
    EXPECT_EQ(icon->hoverLevel.GetFinal(), 128);
    EXPECT_TRUE(icon->OnClick(3, 3));
    EXPECT_EQ(owner->senders.size(), 1u);
    // With a backing the overlay is a rectangle; without, the glyph again in white.
    EXPECT_EQ(DrawnNodes(*icon).Of<ClsRoundedRectDraw>().size(), 2u);
    icon->showBacking = false;
    DrawnNodes bare(*icon);
    EXPECT_TRUE(bare.Of<ClsRoundedRectDraw>().empty());
    ASSERT_EQ(bare.Of<ClsFontDraw>().size(), 2u);
    EXPECT_EQ(Bytes(bare.Of<ClsFontDraw>()[1]->colour), "255,255,255");
}

TEST_F(ButtonViewTest, IconTextButtonsDimHighlightAndPlaceTheirContent)
{
    PinnedClock clock;
    ClsPointer<ClsButtonIconTextView> button(new ClsButtonIconTextView);
    button->SetSize(120, 40, 0, 1.2);
    button->iconLabel.text = "\xee\x80\x96";
    button->iconLabel.width = 20;
    button->iconLabel.height = 20;
    button->textLabel.text = "PLAY";
    button->textLabel.width = 60;
    button->textLabel.height = 16;
    clock.Advance(500);
    DrawnNodes nodes(*button);
    EXPECT_EQ(Places(nodes), (std::vector<std::string>{"20,10", "40,10"}));
    // Without a callback the white ink shows at 0.8 and the black body stays black.
    EXPECT_EQ(Bytes(nodes.Of<ClsFontDraw>()[0]->colour), "204,204,204");
    EXPECT_EQ(Bytes(nodes.Of<ClsRoundedRectDraw>()[0]->colour), "0,0,0");

    ClsPointer<Owner> owner(new Owner);
    button->SetCallback(&Owner::OnControl, owner);
    clock.Advance(500);
    EXPECT_EQ(Bytes(DrawnNodes(*button).Of<ClsFontDraw>()[0]->colour), "255,255,255");
    button->OnHoverEnter();
    EXPECT_EQ(button->hoverLevel.GetFinal(), 92);
    // Highlighted: the hover light goes, the ring comes, and hovering does nothing more.
    button->SetHighlighted(true);
    EXPECT_EQ(button->hoverLevel.GetFinal(), 0);
    button->OnHoverLeave();
    button->OnHoverEnter();
    EXPECT_EQ(button->hoverLevel.GetFinal(), 0);
    clock.Advance(500);
    DrawnNodes ringed(*button);
    // Ink ring, body inside it, hover light.
    ASSERT_EQ(ringed.Of<ClsRoundedRectDraw>().size(), 3u);
    EXPECT_EQ(static_cast<int32_t>(ringed.Of<ClsRoundedRectDraw>()[1]->left.value), 2);
    EXPECT_TRUE(button->OnClick(1, 1));
    EXPECT_EQ(owner->senders, (std::vector<ClsView*>{button.Raw()}));
}
