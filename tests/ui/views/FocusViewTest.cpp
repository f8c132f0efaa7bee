// Focus views: the one focus, its keyboard target, Tab and Shift+Tab along chains that never
// loop, and chains that close over a destroyed view; display views passing setting changes on.
#include "ui/display/HeadlessDisplay.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/DisplayView.h"
#include "ui/views/FocusView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> events;

class Named : public ClsFocusView
{
public:
    explicit Named(std::string viewName) : name(std::move(viewName)) {}
    bool OnFocus() override
    {
        events.push_back(name + " focus");
        return true;
    }
    bool OnBlur() override
    {
        events.push_back(name + " blur");
        return true;
    }
    std::string name;
};

class FocusViewTest : public ::testing::Test
{
protected:
    void SetUp() override { events.clear(); }
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        ClsKeyboardManager::FreeInstance();
    }
    ClsPointer<Named> Make(const std::string& name) { return ClsPointer<Named>(new Named(name)); }
    ClsKeyboardManager* Manager() { return ClsKeyboardManager::GetInstance(); }
};
} // namespace

TEST_F(FocusViewTest, TheFocusViewIsTheNewestKeyboardTargetWhileItHasTheFocus)
{
    ClsPointer<Named> a = Make("a");
    ClsPointer<Named> b = Make("b");
    EXPECT_TRUE(a->SetFocus());
    EXPECT_TRUE(Manager()->IsTarget(a.Raw()));
    EXPECT_TRUE(b->SetFocus());
    EXPECT_FALSE(Manager()->IsTarget(a.Raw()));
    EXPECT_TRUE(Manager()->IsTarget(b.Raw()));
    b->SetFocus(); // already: nothing happens
    ClsFocusView::ClearFocus();
    EXPECT_FALSE(Manager()->IsTarget(b.Raw()));
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"a focus", "a blur", "b focus", "b blur"}));
    // Edit commands are taken (and do nothing); text is not.
    ClsString text;
    EXPECT_TRUE(a->OnCommand(CommandCopy, &text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(a->OnText(&text));
    EXPECT_FALSE(a->OnKey(KeyEnter, false, false));
}

TEST_F(FocusViewTest, TabAndShiftTabWalkAChainAndWrapAround)
{
    ClsPointer<Named> a = Make("a");
    ClsPointer<Named> b = Make("b");
    ClsPointer<Named> c = Make("c");
    ASSERT_TRUE(a->SetNextFocus(b));
    ASSERT_TRUE(b->SetNextFocus(c));
    struct Case
    {
        Named* from;
        bool shift;
        Named* to;
    };
    const Case cases[] = {{a.Raw(), false, b.Raw()}, {b.Raw(), false, c.Raw()}, {c.Raw(), false, a.Raw()},
                          {a.Raw(), true, c.Raw()},  {c.Raw(), true, b.Raw()},  {b.Raw(), true, a.Raw()}};
    for (const Case& k : cases)
    {
        k.from->SetFocus();
        EXPECT_TRUE(k.from->OnKey(KeyTab, k.shift, true)) << k.from->name;
        EXPECT_EQ(ClsFocusView::GetFocus(), k.to) << k.from->name << (k.shift ? " shift" : "");
    }
    // A view without links keeps the focus, and the key is still taken.
    ClsPointer<Named> lone = Make("lone");
    lone->SetFocus();
    EXPECT_TRUE(lone->OnKey(KeyTab, false, false));
    EXPECT_EQ(ClsFocusView::GetFocus(), lone.Raw());
}

TEST_F(FocusViewTest, LinksThatWouldLoopAreRefused)
{
    ClsPointer<Named> a = Make("a");
    ClsPointer<Named> b = Make("b");
    ClsPointer<Named> c = Make("c");
    ASSERT_TRUE(a->SetNextFocus(b));
    ASSERT_TRUE(b->SetNextFocus(c));
    EXPECT_FALSE(c->SetNextFocus(a)) << "the last back to the first";
    EXPECT_FALSE(b->SetNextFocus(a));
    EXPECT_FALSE(a->SetNextFocus(a));
    EXPECT_TRUE(c->nextFocus.IsEmpty());
    EXPECT_EQ(a->previousFocus.Raw(), nullptr);
}

TEST_F(FocusViewTest, RelinkingKeepsTheLinksPairedAndLeavesNoLoop)
{
    ClsPointer<Named> a = Make("a");
    ClsPointer<Named> b = Make("b");
    ClsPointer<Named> c = Make("c");
    ASSERT_TRUE(a->SetNextFocus(b));
    ASSERT_TRUE(b->SetNextFocus(c));
    // a now goes straight to c: b loses both its link back to a and its link on to c (c's way
    // back is a now), so b stands alone.
    ASSERT_TRUE(a->SetNextFocus(c));
    EXPECT_TRUE(b->previousFocus.IsEmpty());
    EXPECT_TRUE(b->nextFocus.IsEmpty());
    EXPECT_EQ(c->previousFocus.Raw(), a.Raw());
    // Tab from c wraps to the chain's first view; b keeps the focus as a lone view.
    c->SetFocus();
    c->OnKey(KeyTab, false, false);
    EXPECT_EQ(ClsFocusView::GetFocus(), a.Raw());
    b->SetFocus();
    b->OnKey(KeyTab, true, false);
    EXPECT_EQ(ClsFocusView::GetFocus(), b.Raw());
    // Destroyed in any order, no view keeps a link to a destroyed one (clean under
    // AddressSanitizer).
    ClsFocusView::ClearFocus();
    c = ClsPointer<Named>();
    EXPECT_TRUE(a->nextFocus.IsEmpty());
    a = ClsPointer<Named>();
    b = ClsPointer<Named>();
}

TEST_F(FocusViewTest, ADestroyedViewLeavesItsChainJoined)
{
    ClsPointer<Named> a = Make("a");
    ClsPointer<Named> c = Make("c");
    {
        ClsPointer<Named> b = Make("b");
        ASSERT_TRUE(a->SetNextFocus(b));
        ASSERT_TRUE(b->SetNextFocus(c));
    }
    EXPECT_EQ(a->nextFocus.Raw(), c.Raw());
    EXPECT_EQ(c->previousFocus.Raw(), a.Raw());
    a->SetFocus();
    a->OnKey(KeyTab, false, false);
    EXPECT_EQ(ClsFocusView::GetFocus(), c.Raw());
}

namespace
{
class CountingDisplay : public ClsHeadlessDisplay
{
public:
    void ShownChanged() override { ++shownChanges; }
    void MonitorChanged() override { ++monitorChanges; }
    void FullScreenChanged() override { ++fullScreenChanges; }
    int32_t shownChanges = 0;
    int32_t monitorChanges = 0;
    int32_t fullScreenChanges = 0;
};
} // namespace

TEST(DisplayViewTest, OnlyChangedSettingsReachTheDisplay)
{
    CountingDisplay display;
    ClsPointer<ClsDisplayView> root(new ClsDisplayView);
    display.SetView(root);
    EXPECT_EQ(root->GetScale(), 1);
    root->SetMonitor(1); // as it starts: the window is not moved
    root->SetShown(true);
    root->SetFullScreen(false);
    EXPECT_EQ(display.monitorChanges + display.shownChanges + display.fullScreenChanges, 0);
    root->SetMonitor(2);
    root->SetMonitor(2);
    root->SetShown(false);
    root->SetFullScreen(true);
    EXPECT_EQ(display.monitorChanges, 1);
    EXPECT_EQ(display.shownChanges, 1);
    EXPECT_EQ(display.fullScreenChanges, 1);
    EXPECT_EQ(root->monitor, 2);
    display.CloseDisplay();
    EXPECT_EQ(root->display, nullptr);
}
