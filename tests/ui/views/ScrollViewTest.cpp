// The scroll view: a table of content heights, view heights and operations with the offset, the
// thumb's place and size and the bar they must give; presses through the pointer walk (stopping a
// gliding list, the bar column's jump, drags and flings), the wheel and the keys.
#include "support/Clickable.h"
#include "support/PinnedClock.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/InputState.h"
#include "ui/views/ScrollView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// The root and the view share this width, so a press at kWidth - 5 lands 5 units inside the right
// edge of both.
constexpr int32_t kWidth = 300;

// A scroll view of the given height inside a root, with content of the given height.
struct Scrolling
{
    Scrolling(int32_t viewHeight, int32_t contentHeight, int32_t contentWidth = kWidth)
    {
        root->SetSize(kWidth, 1000, 0, 1.2);
        root->AddSubview(view);
        view->SetSize(kWidth, viewHeight, 0, 1.2);
        view->contentWidth = contentWidth;
        view->contentHeight = contentHeight;
        // The content sizes are plain fields, and this call makes the view act on them. It
        // therefore comes after both assignments, and a case that changes contentHeight later has
        // to call it again.
        view->UpdateContentSize();
        item->SetSize(100, 40, 0, 1.2);
        view->AddContentView(item);
    }
    // The thumb is a member of the view, so the view holds it at all times, and the bar counts as
    // shown only while the thumb is among the children. The search goes by address, so an entry
    // emptied by a removal simply does not match.
    bool ThumbShown() const
    {
        for (const ClsPointer<ClsView>& child : view->children)
        {
            if (child.Raw() == &view->thumb)
                return true;
        }
        return false;
    }
    ClsPointer<ClsView> root{new ClsView};
    ClsPointer<ClsScrollView> view{new ClsScrollView};
    ClsPointer<Clickable> item{new Clickable};
};

struct ScrollCase
{
    const char* name;
    int32_t viewHeight;
    int32_t contentHeight;
    // Runs on the freshly built view, before the test lets the clock run on. Checks inside it
    // therefore see the state while a glide is still under way.
    std::function<void(Scrolling&, PinnedClock&)> act;
    int32_t offset;
    // Follows from offset x (viewHeight - thumbHeight) / (contentHeight - viewHeight). With 400
    // and 1000 a wheel notch to 120 gives 120 x 240 / 600 = 48. It turns negative when the thumb
    // is taller than the view: 60 - 100 = -40 at the largest offset.
    int32_t thumbY;
    // Follows from viewHeight x viewHeight / contentHeight with a floor of 100: 400 x 400 / 1000 =
    // 160, while 400 x 400 / 100000 would be 1.6 and becomes 100. Content that fits gives the full
    // height of the view.
    int32_t thumbHeight;
    bool bar;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name rather
// than its raw bytes. It has to stay in the namespace of ScrollCase to be found.
std::ostream& operator<<(std::ostream& out, const ScrollCase& c)
{
    return out << c.name;
}

// Calls the view directly, so these cases need neither an active view nor the keyboard manager.
void Key(Scrolling& s, int32_t code)
{
    s.view->OnKey(code, false, false);
}

std::vector<ScrollCase> Cases()
{
    auto none = [](Scrolling&, PinnedClock&) {};
    return {
        {"content that fits: no bar, no thumb", 400, 300, none, 0, 0, 400, false},
        {"content that just fits", 400, 400, none, 0, 0, 400, false},
        {"overflowing content shows the bar", 400, 1000, none, 0, 0, 160, true},
        {"the thumb is never shorter than 100", 400, 100000, none, 0, 0, 100, true},
        {"a view shorter than the shortest thumb", 60, 600, [](Scrolling& s, PinnedClock&) { s.view->ScrollTo(540); },
         540, -40, 100, true},
        {"ScrollTo stays within the range", 400, 1000, [](Scrolling& s, PinnedClock&) { s.view->ScrollTo(5000); }, 600,
         240, 160, true},
        {"a wheel notch down", 400, 1000,
         [](Scrolling& s, PinnedClock&) { s.root->MouseWheel(10, 10, -120); }, 120, 48, 160, true},
        {"the wheel on content that fits moves nothing", 400, 300,
         [](Scrolling& s, PinnedClock&) { EXPECT_TRUE(s.root->MouseWheel(10, 10, -120)); }, 0, 0, 400, false},
        {"Down, Down, Up", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             // One arrow key is worth 40, so two down and one up leave 40, and the thumb stands at
             // 40 x 240 / 600 = 16.
             Key(s, KeyDown);
             Key(s, KeyDown);
             Key(s, KeyUp);
         },
         40, 16, 160, true},
        {"End goes to the largest offset, Home back", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             Key(s, KeyEnd);
             // The offset is the target and changes at once, while content.y is what glides. That
             // is why 600 can be checked here without moving the clock.
             EXPECT_EQ(s.view->offset, 600);
             Key(s, KeyHome);
         },
         0, 0, 160, true},
        {"Page Down twice stops at the end", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             Key(s, KeyPageDown);
             Key(s, KeyPageDown);
         },
         600, 240, 160, true},
        {"a press on the bar column jumps by the pressed height", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             // The pressed height is taken as a share of the view's height: 200 of 400 is half of
             // the range of 600, so the offset becomes 300.
             s.root->MouseDown(kWidth - 5, 200);
             s.root->MouseUp(kWidth - 5, 200, 0, 0);
         },
         300, 120, 160, true},
        {"a press at the bottom edge of the column jumps to the end", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(kWidth - 1, 399);
             // The pointer leaves the view at 400 while the button is down. The offset still has
             // to end at 600, the largest one.
             s.root->MouseMove(kWidth - 1, 450);
             s.root->MouseUp(kWidth - 1, 450, 0, 0);
         },
         600, 240, 160, true},
        {"a press near the column jumps nowhere; its drag follows the pointer's height", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(kWidth - 30, 10);
             EXPECT_EQ(s.view->offset, 0);
             // The offset comes from where the pointer is and not from how far it went: 100 of 400
             // gives 600 x 100 / 400 = 150. A content drag over the same 90 units would go the
             // other way and stay at 0.
             s.root->MouseMove(kWidth - 30, 100);
             s.root->MouseUp(kWidth - 30, 100, 0, 0);
         },
         150, 60, 160, true},
        {"a content drag moves by the vertical travel and ignores the horizontal", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(100, 300);
             s.root->MouseMove(40, 100);
             s.root->MouseUp(40, 100, 0, 0);
         },
         200, 80, 160, true},
        {"a content drag stops at the ends", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(100, 10);
             // Pulling the content down by 290 from offset 0 would lead to -290, so the lower end
             // of the range holds it at 0.
             s.root->MouseMove(100, 300);
             s.root->MouseUp(100, 300, 0, 0);
         },
         0, 0, 160, true},
        {"a flick travels 200 ms of its speed further", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(100, 300);
             s.root->MouseMove(100, 250);
             // The drag gives 300 - 250 = 50. The release speed of -1.5 units per ms adds 1.5 x
             // 200 = 300, which makes 350. A negative speed means upwards and so raises the
             // offset.
             s.root->MouseUp(100, 250, 0, -1.5f);
         },
         350, 140, 160, true},
        {"a wild flick stops at the end", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.root->MouseDown(100, 300);
             s.root->MouseMove(100, 250);
             // This speed still fits a float, but 200 times as much fits neither a float nor an
             // int32_t. The travel has to be limited to the range before it becomes an integer
             // offset.
             s.root->MouseUp(100, 250, 0, -3.0e38f);
         },
         600, 240, 160, true},
        {"a resize keeps the offset within the new range", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.view->ScrollTo(600);
             // The range shrinks from 600 to 1000 - 700 = 300 and takes the offset with it. The
             // thumb then rests at the bottom, at 700 - 489 = 211.
             s.view->SetSize(kWidth, 700, 0, 1.2);
         },
         // The thumb: int(700 x (700 / 1000)) in double precision is 489.
         300, 211, 489, true},
        {"a resize that leaves no overflow puts the offset to 0", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.view->ScrollTo(300);
             // The bar is still expected although 1000 fits into 1200: a resize alone does not
             // take it away. The last case shows UpdateContentSize doing that.
             s.view->SetSize(kWidth, 1200, 0, 1.2);
         },
         0, 0, 1200, true},
        {"with drag-to-scroll off a resize puts the offset to 0 and presses are not taken", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.view->ScrollTo(300);
             s.view->dragToScroll = false;
             s.view->SetSize(kWidth, 500, 0, 1.2);
             // Were this press taken, the drag from 300 to 100 would leave the offset at 200
             // instead of 0.
             s.root->MouseDown(100, 300);
             s.root->MouseMove(100, 100);
             s.root->MouseUp(100, 100, 0, 0);
         },
         0, 0, 250, true},
        {"content that now fits takes the bar away and keeps the offset", 400, 1000,
         [](Scrolling& s, PinnedClock&)
         {
             s.view->ScrollTo(300);
             s.view->contentHeight = 300;
             s.view->UpdateContentSize();
         },
         300, 0, 400, false},
    };
}

class ScrollCases : public ::testing::TestWithParam<ScrollCase>
{
};
} // namespace

TEST_P(ScrollCases, OffsetThumbAndBar)
{
    const ScrollCase& c = GetParam();
    PinnedClock clock;
    Scrolling s(c.viewHeight, c.contentHeight);
    c.act(s, clock);
    // Longer than any glide started by the cases, so the animations read below have reached their
    // ends.
    clock.Advance(2000);
    s.view->UpdateAnimations();
    s.view->content.UpdateAnimations();
    s.view->thumb.UpdateAnimations();
    EXPECT_EQ(s.view->offset, c.offset);
    // Scrolling moves the content view upwards, so its position is the offset negated. This checks
    // that the glide really arrived where the offset said.
    EXPECT_EQ(s.view->content.y.value, -c.offset);
    EXPECT_EQ(s.view->thumb.y.GetFinal(), c.thumbY);
    EXPECT_EQ(s.view->thumb.x.GetFinal(), kWidth - 15);
    EXPECT_EQ(s.view->thumb.GetHeight(), c.thumbHeight);
    EXPECT_EQ(s.ThumbShown(), c.bar);
    // The bar takes 18 units from the content's width: 282 with it, 300 without.
    EXPECT_EQ(s.view->content.GetWidth(), c.bar ? kWidth - 18 : kWidth);
    // The manager is a single shared instance, so it is freed to keep one case's key targets out
    // of the next.
    ClsKeyboardManager::FreeInstance();
}

// With no name generator given, GoogleTest numbers the cases by position, so a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Scroll, ScrollCases, ::testing::ValuesIn(Cases()));

TEST(ScrollViewTest, APressOnAGlidingListStopsItAndClicksNothing)
{
    PinnedClock clock;
    Scrolling s(400, 1000);
    s.view->ScrollTo(600);
    clock.Advance(100);
    // ScrollTo had already set the offset to 600. The press has to bring it back to the place the
    // content had reached after 100 ms.
    s.root->MouseDown(20, 20);
    // Stopped where the glide had got to, partly through.
    const int32_t stopped = s.view->offset;
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 600);
    EXPECT_FALSE(s.view->content.y.IsRunning());
    s.root->MouseUp(20, 20, 0, 0);
    EXPECT_EQ(s.item->clicks, 0);
    EXPECT_EQ(s.view->offset, stopped);
    // The next press on the resting list clicks.
    s.view->ScrollTo(0);
    // Lets the glide back to 0 finish, so that this press meets a resting list. At offset 0 the
    // item, 100 x 40, lies under the point 20, 20 again.
    clock.Advance(1000);
    s.root->MouseDown(20, 20);
    s.root->MouseUp(20, 20, 0, 0);
    EXPECT_EQ(s.item->clicks, 1);
}

TEST(ScrollViewTest, AFlickGlidesOverOneSecond)
{
    PinnedClock clock;
    Scrolling s(400, 3000);
    s.root->MouseDown(100, 300);
    s.root->MouseMove(100, 280);
    s.root->MouseUp(100, 280, 0, -2.0f);
    // 20 from the drag, then 2 units/ms for 200 ms.
    EXPECT_EQ(s.view->offset, 420);
    clock.Advance(500);
    s.view->content.y.Update();
    EXPECT_TRUE(s.view->content.y.IsRunning());
    // Now 1100 ms have passed since the release, beyond the one second of the glide. The range is
    // 2600 here, so the end of the content plays no part in the 420.
    clock.Advance(600);
    s.view->content.y.Update();
    EXPECT_FALSE(s.view->content.y.IsRunning());
    EXPECT_EQ(s.view->content.y.value, -420);
}

TEST(ScrollViewTest, NarrowContentAndAnActiveViewsKeys)
{
    PinnedClock clock;
    Scrolling narrow(400, 1000, 12);
    // The bar's 18 units would leave 12 - 18 = -6, and the width must stop at 0.
    EXPECT_EQ(narrow.view->content.GetWidth(), 0);

    Scrolling s(400, 1000);
    // Only the root is activated. The view registers for keys because activity passes down the
    // tree.
    s.root->SetActive(true);
    ClsKeyboardManager* manager = ClsKeyboardManager::GetInstance();
    EXPECT_TRUE(manager->IsTarget(s.view.Raw()));
    EXPECT_FALSE(s.view->OnKey(KeyEnter, false, false)) << "keys outside the table are left to others";
    // A navigation key that moves nothing is still the view's: Down at the end of a list must not
    // reach the targets behind it (the playing screen would step the line-up).
    for (int32_t code : {KeyUp, KeyHome, KeyPageUp})
    {
        EXPECT_TRUE(s.view->OnKey(code, false, false)) << "at the top, key " << code;
        EXPECT_EQ(s.view->offset, 0);
    }
    EXPECT_TRUE(s.view->OnKey(KeyDown, false, false));
    EXPECT_EQ(s.view->offset, 40);
    EXPECT_TRUE(s.view->OnKey(KeyEnd, false, false));
    EXPECT_EQ(s.view->offset, 600);
    for (int32_t code : {KeyDown, KeyEnd, KeyPageDown})
    {
        EXPECT_TRUE(s.view->OnKey(code, false, false)) << "at the end, key " << code;
        EXPECT_EQ(s.view->offset, 600);
    }
    Scrolling fits(400, 300);
    for (int32_t code : {KeyUp, KeyDown, KeyHome, KeyEnd, KeyPageUp, KeyPageDown})
    {
        EXPECT_TRUE(fits.view->OnKey(code, false, false)) << "content that fits, key " << code;
        EXPECT_EQ(fits.view->offset, 0);
    }
    s.root->SetActive(false);
    EXPECT_FALSE(manager->IsTarget(s.view.Raw()));
    // A view whose owner takes its keys never registers, however often it comes back.
    s.view->ownKeys = false;
    s.root->SetActive(true);
    EXPECT_FALSE(manager->IsTarget(s.view.Raw()));
    s.root->SetActive(false);
    ClsKeyboardManager::FreeInstance();
}
