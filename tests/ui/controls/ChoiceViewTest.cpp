// Toggles, sliders and tab bars: widths and places, the values the pointer gives, clicks and
// drags reported to the owner, and the sizes and values that must not break them.
#include "ControlTestSupport.h"
#include "support/PinnedClock.h"
#include "support/TempFolder.h"
#include "ui/controls/TabView.h"
#include "ui/controls/ToggleView.h"

#include <cmath>
#include <limits>

namespace
{
class ChoiceViewTest : public ControlTest
{
};

// A toggle whose label widths are set by hand, so the expected places don't depend on a font. The
// second option is chosen, so at least two widths are needed. Layout comes last because it works
// from the size, the labels and the choice; with false the pill is in place at once, and tests can
// read its value without moving a clock.
ClsPointer<ClsToggleView> Toggle(int32_t w, std::vector<int32_t> labelWidths)
{
    ClsPointer<ClsToggleView> toggle(new ClsToggleView);
    toggle->SetSize(w, 40, 0, 1.2);
    toggle->options.resize(labelWidths.size());
    for (size_t i = 0; i < labelWidths.size(); ++i)
    {
        toggle->options[i].label.text = "x";
        toggle->options[i].label.width = labelWidths[i];
        toggle->options[i].pillColour = ClsAnimatedColour(0, 0, 255);
        toggle->options[i].textColour = ClsAnimatedColour(255, 255, 255);
    }
    toggle->selected = 1;
    toggle->Layout(false);
    return toggle;
}

// The range is taken as given, even empty or reversed, which the degenerate cases rely on.
ClsPointer<ClsSliderView> Slider(int32_t w, double minimum, double maximum)
{
    ClsPointer<ClsSliderView> slider(new ClsSliderView);
    slider->SetSize(w, 30, 0, 1.2);
    slider->minimum = minimum;
    slider->maximum = maximum;
    return slider;
}
} // namespace

TEST_F(ChoiceViewTest, ToggleOptionsShareTheWidthByTheirLabels)
{
    PinnedClock clock;
    ClsPointer<ClsToggleView> toggle = Toggle(200, {20, 30});
    std::vector<int32_t> lefts, widths;
    toggle->Spans(lefts, widths);
    // Each option gets the width in proportion to its label: 200 * 20 / 50 = 80 and 200 * 30 / 50
    // = 120. The pill keeps 2 units clear of its option's edges, so under the second option it
    // runs from 80 + 2 to 200 - 2.
    EXPECT_EQ(widths, (std::vector<int32_t>{80, 120}));
    EXPECT_EQ(toggle->pillLeft.value, 82);
    EXPECT_EQ(toggle->pillRight.value, 198);

    ClsPointer<Owner> owner(new Owner);
    toggle->SetCallback(&Owner::OnControl, owner);
    EXPECT_TRUE(toggle->OnClick(10, 5));
    EXPECT_EQ(toggle->selected, 0);
    EXPECT_EQ(toggle->pillLeft.GetFinal(), 2) << "the pill slides";
    EXPECT_TRUE(toggle->pillLeft.IsRunning());
    // Lets the first slide finish, so that a running animation after the next click could only be
    // a new one.
    clock.Advance(300);
    toggle->pillLeft.Update();
    EXPECT_TRUE(toggle->OnClick(10, 5)) << "the chosen option again";
    EXPECT_FALSE(toggle->pillLeft.IsRunning()) << "the pill stays";
    EXPECT_EQ(owner->senders.size(), 2u) << "told both times";
    toggle->OnClick(250, 5);
    EXPECT_EQ(owner->senders.size(), 2u) << "right of the last option: nothing";
}

// With label widths adding up to 0 there is no proportion to take, so the options get equal
// shares: 100 each, and the second one's pill starts at 100 + 2.
TEST_F(ChoiceViewTest, TogglesWithLabelsThatMeasureNothingShareTheWidthAlike)
{
    ClsPointer<ClsToggleView> toggle = Toggle(200, {0, 0});
    std::vector<int32_t> lefts, widths;
    toggle->Spans(lefts, widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(toggle->pillLeft.value, 102);
    DrawnNodes nodes(*toggle); // no division by zero on the way (UndefinedBehaviorSanitizer)
    EXPECT_EQ(nodes.Of<ClsFontDraw>().size(), 2u);
    // The program's own toggle.
    ClsPointer<ClsToggleView> onOff(new ClsToggleView);
    // Init supplies the options, their measured labels and the starting choice, none of which are
    // set by hand here.
    onOff->SetSize(120, 40, 0, 1.2);
    onOff->Init();
    EXPECT_EQ(onOff->options.size(), 2u);
    EXPECT_EQ(onOff->options[1].label.text, "Off");
    EXPECT_EQ(onOff->selected, 1);
    EXPECT_GT(onOff->options[0].label.width, 0);
}

TEST_F(ChoiceViewTest, SliderValuesFromThePointerAndTheKnobsPlace)
{
    ClsPointer<Owner> owner(new Owner);
    ClsPointer<ClsSliderView> slider = Slider(218, 0, 1);
    slider->SetCallback(&Owner::OnControl, owner);
    struct Case
    {
        int32_t x;
        double value;
    };
    // The knob is 18 wide, so its left edge travels 218 - 18 = 200 and the pointer counts as its
    // middle: value = (x - 9) / 200. Thus 109 gives 0.5, while 5 and 300 fall outside the travel
    // and are held at 0 and 1.
    for (const Case& c : {Case{109, 0.5}, Case{5, 0}, Case{300, 1.0}, Case{9, 0}, Case{209, 1.0}})
    {
        EXPECT_TRUE(slider->WantsDrag(c.x, 5));
        EXPECT_DOUBLE_EQ(slider->value, c.value) << c.x;
    }
    slider->value = 0.5;
    EXPECT_EQ(slider->KnobLeft(), 100);
    DrawnNodes drawn(*slider);
    ClsRoundedRectDraw* knob = drawn.Of<ClsRoundedRectDraw>().back();
    EXPECT_EQ(knob->left.value, 100);
    EXPECT_EQ(knob->right.value, 118);
    // A drag follows, the release tells once more.
    owner->senders.clear();
    // (59 - 9) / 200 = 0.25. The drag and the release each report once, which makes the two
    // senders counted below.
    slider->OnDrag(59, 5, 0, 0);
    EXPECT_DOUBLE_EQ(slider->value, 0.25);
    slider->OnDragEnd(59, 5, 0, 0);
    EXPECT_EQ(owner->senders.size(), 2u);
}

// Each row gives the knob's left edge for an odd size, range or value, and whether a press is
// accepted. The edge stays within 0 and width - 18, or at 0 if that is not positive: a value of 7
// in 0 to 1 stops at 200. Presses need a maximum above the minimum, however narrow the slider is.
TEST_F(ChoiceViewTest, DegenerateSlidersKeepTheKnobOnTheTrack)
{
    struct Case
    {
        const char* name;
        int32_t width;
        double minimum, maximum, value;
        int32_t knob;
        bool takesPresses;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no wider than the knob", 18, 0, 1, 0.5, 0, true},
        {"narrower than the knob", 10, 0, 1, 1.0, 0, true},
        {"maximum equal to minimum", 218, 1, 1, 1, 0, false},
        {"maximum below minimum", 218, 2, 1, 1.5, 0, false},
        {"a value above the range", 218, 0, 1, 7, 200, true},
        {"a value below the range", 218, 0, 1, -3, 0, true},
        {"a value that is not a number", 218, 0, 1, std::nan(""), 0, true},
        {"an endless range", 218, 0, inf, 5, 0, true},
    };
    for (const Case& c : cases)
    {
        ClsPointer<ClsSliderView> slider = Slider(c.width, c.minimum, c.maximum);
        slider->value = c.value;
        EXPECT_EQ(slider->KnobLeft(), c.knob) << c.name;
        // Drawn before the press, while the odd value is still in place; an accepted press may
        // replace it.
        DrawnNodes nodes(*slider);
        EXPECT_EQ(slider->WantsDrag(9, 5), c.takesPresses) << c.name;
        if (!c.takesPresses)
        {
            // A refused press must leave the value alone. NaN never equals itself, so it needs the
            // separate test.
            EXPECT_TRUE(std::isnan(slider->value) || slider->value == c.value) << c.name << ": unchanged";
        }
    }
}

TEST_F(ChoiceViewTest, TabsByWeightClicksOnTheBarAndRefusedTabs)
{
    TempFolder folder;
    ClsPointer<ClsTabView> tabs(new ClsTabView);
    tabs->SetSize(800, 600, 0, 1.2);
    std::vector<ClsPointer<ClsView>> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(ClsPointer<ClsView>(new ClsView));
    // Nothing creates this file, so the icon cannot load, yet AddTab must still accept the tab.
    const ClsString missing((folder / "missing.png").c_str());
    ASSERT_TRUE(tabs->AddTab(missing, "Songs", pages[0], 1));
    ASSERT_TRUE(tabs->AddTab(missing, "Playlists", pages[1], 1));
    ASSERT_TRUE(tabs->AddTab(missing, "Settings", pages[2], 2));
    // None of these can serve as a share: a NaN or infinite weight would spoil the total that all
    // the tabs are divided by.
    for (double weight : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(tabs->AddTab(missing, "Bad", ClsPointer<ClsView>(new ClsView), weight)) << weight;
    EXPECT_EQ(tabs->tabs.size(), 3u);
    std::vector<int32_t> lefts, widths;
    tabs->Spans(lefts, widths);
    // The weights 1, 1 and 2 add up to 4, so 800 splits into 200, 200 and 400. The bar takes the
    // bottom 70 units, leaving the pages 600 - 70 = 530.
    EXPECT_EQ(lefts, (std::vector<int32_t>{0, 200, 400}));
    EXPECT_EQ(widths, (std::vector<int32_t>{200, 200, 400}));
    EXPECT_EQ(pages[2]->GetHeight(), 530);
    // An icon that did not load: no icon, no title, still selectable.
    EXPECT_EQ(tabs->tabs[0].button->icon.pixels, nullptr);
    EXPECT_TRUE(tabs->tabs[0].button->title.text.IsEmpty());

    // x = 200 is the very first column of the second tab, so a shared edge belongs to the tab on
    // its right; y = 560 lies in the bar, which starts at 530.
    EXPECT_TRUE(tabs->OnClick(200, 560));
    EXPECT_TRUE(tabs->tabs[1].button->selected);
    EXPECT_EQ(pages[1]->GetParent().Raw(), tabs.Raw());
    EXPECT_EQ(tabs->indicatorLeft.GetFinal(), 200);
    EXPECT_FALSE(tabs->IsClickable(100, 100)) << "above the bar";
    // A click above the bar is still answered with true, but the choice stays.
    EXPECT_TRUE(tabs->OnClick(100, 100));
    EXPECT_TRUE(tabs->tabs[1].button->selected);
    // A tab outside the bar changes nothing.
    EXPECT_FALSE(tabs->SelectTab(3));
    EXPECT_FALSE(tabs->SelectTab(-1));
    EXPECT_EQ(pages[1]->GetParent().Raw(), tabs.Raw());
    // Choosing another tab takes the old page out of the view, so it has no parent left. The third
    // tab ends at 400 + 400 = 800.
    tabs->SelectTab(2);
    EXPECT_TRUE(pages[1]->GetParent().IsEmpty());
    EXPECT_EQ(tabs->indicatorRight.GetFinal(), 800);
}

// The title must be strictly narrower than the button: at 100 of 100 it is left out, at 99 it is
// drawn. The icon is given real pixels so that only the title's width decides.
TEST_F(ChoiceViewTest, ATabTitleWiderThanItsButtonIsLeftOut)
{
    ClsTabButtonView button;
    button.SetSize(100, 70, 0, 1.2);
    button.icon.Create(20, 20, 1);
    button.title.text = "A long title";
    button.title.width = 100;
    DrawnNodes nodes(button);
    EXPECT_TRUE(nodes.Of<ClsFontDraw>().empty());
    button.title.width = 99;
    EXPECT_EQ(DrawnNodes(button).Of<ClsFontDraw>().size(), 1u);
}
