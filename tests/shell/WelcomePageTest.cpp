// The welcome page in process: its two looks, signed in and signed out, the switch on a
// data-changed notice, and the login form closing under a message box.
#include "shell/EmptyView.h"

#include "core/Globals.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "core/DeploymentSettings.h"
#include "platform/Shell.h"
#include "screens/UserLoginView.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"
#include "ui/views/FocusView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
class WelcomePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldResources_ = ResourceFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        ClsSession::GetCurrent()->idUser = 0;
        page = ClsPointer<ClsEmptyView>(new ClsEmptyView);
        page->SetSelf(ClsPointer<ClsView>(page));
    }
    void TearDown() override
    {
        page = ClsPointer<ClsEmptyView>();
        ClsSession::GetCurrent()->idUser = 0;
        ClsUserLoginView::Free();
        // The form focuses its first field; the focus holds it.
        ClsFocusView::ClearFocus();
        ClsMessageView::Free();
        ClsDataManager::Free();
        ResourceFolder = oldResources_;
    }

    // The children as "what x,y wxh", in order.
    std::vector<std::string> Children() const
    {
        std::vector<std::string> seen;
        for (const ClsPointer<ClsView>& child : page->children)
        {
            if (child.IsEmpty())
                continue;
            std::string what = child.Raw() == page->logo.Raw()           ? "logo"
                               : child.Raw() == page->signUpButton.Raw() ? "Sign Up"
                               : child.Raw() == page->logInButton.Raw()  ? "Log In"
                                                                         : "?";
            seen.push_back(what + " " + std::to_string(static_cast<int32_t>(child->x.GetFinal())) + "," +
                           std::to_string(static_cast<int32_t>(child->y.GetFinal())) + " " +
                           std::to_string(child->GetWidth()) + "x" + std::to_string(child->GetHeight()));
        }
        return seen;
    }

    ClsPointer<ClsEmptyView> page;

private:
    ClsString oldResources_;
};

TEST_F(WelcomePageTest, SignedOutShowsTheButtonsUnderTheLogoAndSignedInOnlyTheLogo)
{
    page->Build();
    page->SetSize(400, 600, 0, 1.2);
    EXPECT_EQ(Children(), (std::vector<std::string>{"logo 125,125 150x150", "Sign Up 100,375 200x40",
                                                    "Log In 100,435 200x40"}));
    EXPECT_TRUE(page->logo->background);
    // The buttons answer: each has its callback, and its look.
    EXPECT_TRUE(page->signUpButton->IsClickable(10, 10));
    EXPECT_TRUE(page->logInButton->IsClickable(10, 10));

    // Somebody signs in elsewhere: the next data-changed notice takes the buttons away.
    ClsSession::GetCurrent()->idUser = 7;
    ClsDataManager::Instance()->NotifyDataChanged();
    EXPECT_EQ(Children(), (std::vector<std::string>{"logo 125,225 150x150"}));

    // Signed out again: the buttons come back, once each.
    ClsSession::GetCurrent()->idUser = 0;
    ClsDataManager::Instance()->NotifyDataChanged();
    ClsDataManager::Instance()->NotifyDataChanged();
    EXPECT_EQ(Children(), (std::vector<std::string>{"logo 125,125 150x150", "Sign Up 100,375 200x40",
                                                    "Log In 100,435 200x40"}));
}

TEST_F(WelcomePageTest, ThePageIsDarkAndStaysEmptyWithoutItsFont)
{
    ClsViewDraw node(page->opacity, page->x, page->y, page->width, page->height);
    page->SetSize(400, 600, 0, 1.2);
    page->Draw(node);
    ASSERT_EQ(node.children.Count(), 1);
    auto* rect = dynamic_cast<ClsRectDraw*>(node.children.Head()->value);
    ASSERT_NE(rect, nullptr);
    uint8_t rgb[3];
    rect->colour.GetBytes(rgb);
    ClsAnimatedColour dark(210.0f, 0.1f, 0.1f);
    uint8_t expected[3];
    dark.GetBytes(expected);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), std::vector<uint8_t>(expected, expected + 3));

    ResourceFolder = "/nonexistent/";
    ClsPointer<ClsEmptyView> bare(new ClsEmptyView);
    bare->SetSelf(ClsPointer<ClsView>(bare));
    EXPECT_FALSE(bare->Build());
    EXPECT_TRUE(bare->children.IsEmpty());
}

// The login form closes while a message box (a failure it showed) lies above it: the form goes,
// the box stays up for the operator to read.
TEST_F(WelcomePageTest, TheFormClosingUnderAMessageBoxLeavesTheBox)
{
    ClsPointer<ClsView> root(new ClsView);
    root->SetSelf(root);
    root->SetSize(1280, 800, 0, 1.2);
    ClsPointer<ClsView> oldRoot = InternalRootView;
    InternalRootView = root;
    page->Build();
    root->AddSubview(ClsPointer<ClsView>(page));
    page->SetSize(400, 600, 0, 1.2);

    ClsPointer<ClsView> form(new ClsView);
    form->SetSelf(form);
    form->SetSize(300, 200, 0, 1.2);
    ASSERT_TRUE(root->ShowModal(form));
    ASSERT_TRUE(ClsMessageView::Show("Error", "%s", "Wrong password"));
    ASSERT_EQ(root->GetTopOverlay().Raw(), ClsMessageView::Instance());

    ClsSession::GetCurrent()->idUser = 3;
    page->OnLoginClosed(form);
    EXPECT_EQ(root->GetTopOverlay().Raw(), ClsMessageView::Instance());
    int32_t overlays = 0;
    for (const ClsPointer<ClsView>& overlay : root->overlays)
    {
        if (!overlay.IsEmpty())
        {
            ++overlays;
            EXPECT_NE(overlay.Raw(), form.Raw());
        }
    }
    EXPECT_EQ(overlays, 1);
    // The page shows what now holds: signed in, the logo alone.
    EXPECT_EQ(Children(), (std::vector<std::string>{"logo 125,225 150x150"}));

    // A form that is no overlay (already gone) takes nothing else with it.
    page->OnLoginClosed(form);
    EXPECT_EQ(root->GetTopOverlay().Raw(), ClsMessageView::Instance());
    ClsMessageView::Free();
    InternalRootView = oldRoot;
}
// "Log In" lays the login form over the operator window; "Sign Up" opens the registration page
// in the browser first. The form's end (signed in or given up) takes it away and lays the page
// out for what now holds.
TEST_F(WelcomePageTest, TheButtonsOpenTheLoginFormAndItsEndTakesItAway)
{
    TempFolder folder;
    const std::string opened = folder / "opened.txt";
    const std::string opener = WriteScript(folder / "xdg-open", "echo \"$1\" >> '" + opened + "'\n");
    SetOpenUrlProgram(opener.c_str());
    ClsDeploymentSettings::Get().Set("WebHost", "service.example.org");
    ClsPointer<ClsView> root(new ClsView);
    root->SetSelf(root);
    root->SetSize(1280, 800, 0, 1.2);
    ClsPointer<ClsView> oldRoot = InternalRootView;
    InternalRootView = root;
    page->Build();
    root->AddSubview(ClsPointer<ClsView>(page));
    page->SetSize(400, 600, 0, 1.2);

    ASSERT_TRUE(page->logInButton->OnClick(10, 10));
    EXPECT_EQ(root->GetTopOverlay().Raw(), ClsUserLoginView::Instance().Raw());
    EXPECT_FALSE(std::filesystem::exists(opened));
    // Given up: the form goes, the buttons stay.
    page->OnLoginClosed(ClsUserLoginView::Instance());
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
    EXPECT_EQ(Children().size(), 3u);

    ASSERT_TRUE(page->signUpButton->OnClick(10, 10));
    EXPECT_EQ(root->GetTopOverlay().Raw(), ClsUserLoginView::Instance().Raw());
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(opened) == "https://service.example.org/register.htm\n"; }))
        << ReadWholeFile(opened);
    // Signed in: the form goes and the logo stands alone.
    ClsSession::GetCurrent()->idUser = 5;
    page->OnLoginClosed(ClsUserLoginView::Instance());
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
    EXPECT_EQ(Children(), (std::vector<std::string>{"logo 125,225 150x150"}));

    SetOpenUrlProgram(nullptr);
    ClsDeploymentSettings::Get().Set("WebHost", "");
    InternalRootView = oldRoot;
}
} // namespace
