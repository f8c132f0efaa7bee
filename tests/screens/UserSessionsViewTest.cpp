// The device-sessions screen, on its own over a root view and behind the login form, against
// the web-service stand-in: which sessions it lists and how, replies in either order, signing a
// device out and logging in again, a sign-out that fails, and Cancel while a sign-out is slow.
#include "LoginTestSupport.h"

#include "screens/UserSessionsView.h"
#include "ui/tables/TableRowKinds.h"

#include <algorithm>

namespace
{
// The account (limit: two devices besides this one) with the devices "Laptop" (21) and "Church
// PC" (22) and three sessions: 3101 on the laptop, 3102 on a device the service no longer lists,
// 3103 on none.
std::string LimitedAccount()
{
    ClsJson data = ParseJson(LoginAccountData("ann@example.org", "p&ss word", 2));
    data.SetMember(ClsString("clients"), ParseJson(R"([{"id": 21, "name": "Laptop", "buildVersion": 335,
        "databaseVersion": 69}, {"id": 22, "name": "Church PC", "buildVersion": 335, "databaseVersion": 69}])"));
    data.SetMember(ClsString("sessions"), ParseJson(R"([
        {"id": 3101, "value": "S-laptop", "idUser": 31, "idClient": 21, "timeout": "2024-03-31 10:15:00"},
        {"id": 3102, "value": "S-gone", "idUser": 31, "idClient": 99, "timeout": "2024-04-02 08:00:00"},
        {"id": 3103, "value": "S-none", "idUser": 31, "idClient": null, "timeout": "2024-04-03 08:00:00"}])"));
    return WriteJson(data);
}

// The opener of a sessions screen shown on its own.
class SessionsOpener : public ClsView
{
public:
    bool OnContinue(ClsPointer<ClsView> sender)
    {
        continued.push_back(sender.Raw());
        return true;
    }
    bool OnCancel(ClsPointer<ClsView> sender)
    {
        cancelled.push_back(sender.Raw());
        if (!sender->GetParent().IsEmpty())
            sender->GetParent()->DismissModal(sender.Raw());
        return true;
    }
    std::vector<ClsView*> continued;
    std::vector<ClsView*> cancelled;
};

class UserSessionsViewTest : public LoginTest
{
protected:
    void TearDown() override
    {
        OnLoop(
            [this]
            {
                if (!screen.IsEmpty())
                    screen->Release();
                screen = ClsPointer<ClsUserSessionsView>();
                sessionsOpener = ClsPointer<SessionsOpener>();
            });
        LoginTest::TearDown();
    }
    // A sessions screen of its own over the root view, listing the account's sessions.
    void ShowScreen()
    {
        OnLoop(
            [&]
            {
                screen = ClsPointer<ClsUserSessionsView>(new ClsUserSessionsView);
                screen->SetSelf(screen);
                sessionsOpener = ClsPointer<SessionsOpener>(new SessionsOpener);
                sessionsOpener->SetSelf(sessionsOpener);
                screen->Show("ann@example.org", "p&ss word");
                screen->SetCallbacks(sessionsOpener, &SessionsOpener::OnContinue, &SessionsOpener::OnCancel);
                root->ShowModal(screen);
            });
    }
    // The sessions screen once it lies over the root view (empty when it never came).
    ClsPointer<ClsUserSessionsView> WaitForSessionsScreen()
    {
        ClsPointer<ClsUserSessionsView> shown;
        WaitUntil(
            [&]
            {
                OnLoop(
                    [&]
                    {
                        ClsPointer<ClsView> top = root->GetTopOverlay();
                        shown = ClsPointer<ClsUserSessionsView>(top, dynamic_cast<ClsUserSessionsView*>(top.Raw()));
                    });
                return !shown.IsEmpty();
            });
        return shown;
    }
    bool WaitForReplies(const ClsPointer<ClsUserSessionsView>& view)
    {
        return WaitUntil(
            [&]
            {
                bool waiting = true;
                OnLoop([&] { waiting = view->IsWaiting(); });
                return !waiting;
            });
    }
    // "name|detail" of each row.
    std::vector<std::string> RowTexts(const ClsPointer<ClsUserSessionsView>& view)
    {
        std::vector<std::string> texts;
        OnLoop(
            [&]
            {
                for (int32_t i = 0; i < view->table->GetRowCount(0); ++i)
                {
                    ClsPointer<ClsTableRowView> row;
                    view->table->GetRow(0, static_cast<uint32_t>(i), row);
                    auto* text = dynamic_cast<ClsTableTextRowView*>(row.Raw());
                    texts.push_back(text == nullptr ? "?"
                                                    : std::string(text->textLabel.text.CStr()) + "|" +
                                                          text->detailLabel.text.CStr());
                }
            });
        return texts;
    }
    bool ContinueActive(const ClsPointer<ClsUserSessionsView>& view)
    {
        bool active = false;
        OnLoop([&] { active = view->continueButton->callback.IsSet(); });
        return active;
    }

    ClsPointer<ClsUserSessionsView> screen;
    ClsPointer<SessionsOpener> sessionsOpener;
};

const std::vector<std::string> kLaptopRow = {"Laptop|signed in on 02/29/24 at 10:15:00"};
} // namespace

TEST_F(UserSessionsViewTest, AtTheDeviceLimitADeviceIsSignedOutAndTheLoginRepeated)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    Login("ann@example.org", "p&ss word");
    ClsPointer<ClsUserSessionsView> shown = WaitForSessionsScreen();
    ASSERT_FALSE(shown.IsEmpty()) << Message();
    ASSERT_TRUE(WaitForReplies(shown));
    // Only the session whose device is known, with the time it signed in (31 days before it
    // runs out), in the locale's forms.
    EXPECT_EQ(RowTexts(shown), kLaptopRow);
    EXPECT_EQ(Message(), "");
    OnLoop(
        [&]
        {
            EXPECT_EQ(shown->GetWidth(), 350);
            EXPECT_EQ(shown->GetHeight(), 500);
            EXPECT_TRUE(shown->spinner->GetParent().IsEmpty());
            // The form waits below with Login active.
            EXPECT_TRUE(ClsUserLoginView::Instance()->loginButton->callback.IsSet());
            EXPECT_EQ(ClsUserLoginView::Instance()->GetParent().Raw(), root.Raw());
        });
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Line(), "POST /sessions/");
    std::vector<std::string> lists;
    for (size_t i = 1; i < 3; ++i)
    {
        lists.push_back(requests[i].Line());
        EXPECT_EQ(requests[i].email, "ann@example.org");
        EXPECT_EQ(requests[i].password, "p%26ss%20word");
        EXPECT_FALSE(requests[i].hasCookie);
    }
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists, (std::vector<std::string>{"GET /clients/?all=true", "GET /sessions/"}));

    // Continue does nothing until a row is chosen.
    EXPECT_FALSE(ContinueActive(shown));
    OnLoop([&] { shown->OnButton(shown->continueButton); });
    EXPECT_EQ(service.Requests().size(), 3u);
    service.ClearRequests();
    OnLoop(
        [&]
        {
            shown->OnRowSelected(0, 0);
            EXPECT_EQ(shown->GetChosenSession(), 3101);
            shown->OnButton(shown->continueButton);
            EXPECT_FALSE(shown->continueButton->callback.IsSet());
            EXPECT_EQ(shown->spinner->GetParent().Raw(), shown.Raw());
        });
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0; })) << Message();
    requests = service.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Line(), "DELETE /sessions/3101");
    EXPECT_EQ(requests[0].email, "ann@example.org");
    EXPECT_EQ(requests[0].password, "p%26ss%20word");
    EXPECT_EQ(requests[1].Line(), "POST /sessions/");
    EXPECT_EQ(CurrentSession(), 4001);
    OnLoop([&] { EXPECT_TRUE(root->GetTopOverlay().IsEmpty()); });
    EXPECT_EQ(Rows("SELECT id FROM Sessions"), "4001\n");
}

TEST_F(UserSessionsViewTest, TheTableIsBuiltOnceBothRepliesCameInEitherOrder)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    for (const char* slow : {"/sessions/", "/clients/?all=true"})
    {
        SCOPED_TRACE(slow);
        service.SetFaults(std::string(R"([{"path": ")") + slow + R"(", "delay": 700}])");
        ShowScreen();
        OnLoop(
            [&]
            {
                EXPECT_TRUE(screen->IsWaiting());
                EXPECT_EQ(screen->spinner->GetParent().Raw(), screen.Raw());
                EXPECT_EQ(screen->table->GetRowCount(0), 0);
            });
        ASSERT_TRUE(WaitForReplies(screen));
        EXPECT_EQ(RowTexts(screen), kLaptopRow);
        OnLoop([&] { EXPECT_TRUE(screen->spinner->GetParent().IsEmpty()); });
        OnLoop([&] { screen->OnButton(screen->cancelButton); });
        OnLoop([&] { EXPECT_EQ(sessionsOpener->cancelled.size(), 1u); });
    }
}

TEST_F(UserSessionsViewTest, ListsThatFailAreReportedAndTheTableShowsWhatCame)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    struct Case
    {
        const char* fault;
        const char* message;
    };
    for (const Case& c : {Case{R"([{"path": "/sessions/", "status": 500, "body": "no"}])", "Error|Cannot load sessions|"},
                          Case{R"([{"path": "/clients/?all=true", "drop": true}])", "Error|Cannot load clients|"}})
    {
        SCOPED_TRACE(c.message);
        service.SetFaults(c.fault);
        ShowScreen();
        ASSERT_TRUE(WaitForReplies(screen));
        EXPECT_EQ(Message(), c.message);
        EXPECT_TRUE(RowTexts(screen).empty());
        OnLoop([&] { EXPECT_TRUE(screen->spinner->GetParent().IsEmpty()); });
        DismissMessage();
        OnLoop([&] { screen->OnButton(screen->cancelButton); });
    }
    // Nothing listens: the requests cannot even connect, and the operator is told. The two fail
    // on their own connections, in either order; the box says the one that failed last.
    service.Stop();
    ShowScreen();
    ASSERT_TRUE(WaitForReplies(screen));
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            const std::string shown = Message();
            return shown == "Error|Cannot load clients|" || shown == "Error|Cannot load sessions|";
        }))
        << Message();
    OnLoop([&] { EXPECT_TRUE(screen->spinner->GetParent().IsEmpty()); });
}

TEST_F(UserSessionsViewTest, AFailedSignOutKeepsTheChoiceWithContinueDimmed)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    service.SetFaults(R"([{"method": "DELETE", "path": "/sessions/*", "status": 500, "body": "busy"}])");
    ShowScreen();
    ASSERT_TRUE(WaitForReplies(screen));
    OnLoop(
        [&]
        {
            screen->OnRowSelected(0, 0);
            screen->OnButton(screen->continueButton);
        });
    ASSERT_TRUE(WaitForReplies(screen));
    EXPECT_EQ(Message(), "Error|Cannot delete session|");
    OnLoop([&] { EXPECT_TRUE(sessionsOpener->continued.empty()); });
    EXPECT_EQ(RowTexts(screen), kLaptopRow);
    OnLoop(
        [&]
        {
            EXPECT_EQ(screen->GetChosenSession(), 3101);
            EXPECT_FALSE(screen->continueButton->callback.IsSet());
            EXPECT_TRUE(screen->spinner->GetParent().IsEmpty());
            // Choosing again makes Continue active.
            screen->OnRowSelected(0, 0);
            EXPECT_TRUE(screen->continueButton->callback.IsSet());
            // Shown again, an earlier choice is forgotten.
            screen->Show("ann@example.org", "p&ss word");
            EXPECT_EQ(screen->GetChosenSession(), 0);
            EXPECT_FALSE(screen->continueButton->callback.IsSet());
        });
    ASSERT_TRUE(WaitForReplies(screen));
}

TEST_F(UserSessionsViewTest, CancelDuringASlowSignOutLeavesTheFormAndLogsInNoMore)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    service.SetFaults(R"([{"method": "DELETE", "path": "/sessions/*", "delay": 800}])");
    Login("ann@example.org", "p&ss word");
    ClsPointer<ClsUserSessionsView> shown = WaitForSessionsScreen();
    ASSERT_FALSE(shown.IsEmpty()) << Message();
    ASSERT_TRUE(WaitForReplies(shown));
    OnLoop(
        [&]
        {
            shown->OnRowSelected(0, 0);
            shown->OnButton(shown->continueButton);
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : service.Lines())
                if (line == "DELETE /sessions/3101")
                    return true;
            return false;
        }));
    OnLoop(
        [&]
        {
            shown->OnButton(shown->cancelButton);
            // The form is back on top, Login active.
            EXPECT_EQ(root->GetTopOverlay().Raw(), ClsUserLoginView::Instance().Raw());
            EXPECT_TRUE(ClsUserLoginView::Instance()->loginButton->callback.IsSet());
        });
    // The service signs the laptop out and answers; nobody listens any more.
    const std::string answered = "DELETE /sessions/3101 200";
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : service.Answered())
                if (line == answered)
                    return true;
            return false;
        }));
    // Nothing can show that an answer was ignored: the answer had six socket polls' time to
    // bring a second login, and none came.
    EXPECT_FALSE(WaitUntil(
        [&]
        {
            const std::vector<std::string> lines = service.Lines();
            return std::count(lines.begin(), lines.end(), std::string("POST /sessions/")) > 1;
        },
        3000));
    EXPECT_EQ(LoggedIn(), 0u);
    EXPECT_EQ(CurrentSession(), 0);
    OnLoop([&] { EXPECT_EQ(root->GetTopOverlay().Raw(), ClsUserLoginView::Instance().Raw()); });
    EXPECT_EQ(Message(), "");
}

// The sessions screen owns the keyboard while it is on show, as the login form under it does:
// an Enter or an arrow never reaches the screen behind.
TEST_F(UserSessionsViewTest, TheScreenOwnsTheKeyboardWhileItIsShown)
{
    ASSERT_TRUE(StartAndRegister(LimitedAccount()));
    KeyboardRecorder behind;
    ClsKeyboardManager* keyboard = ClsKeyboardManager::GetInstance();
    OnLoop([&] { keyboard->AddTarget(&behind); });
    ShowScreen();
    ASSERT_TRUE(WaitForReplies(screen));
    keyboard->PostKey(KeyEnter, false, false);
    keyboard->PostKey(KeyDown, false, false);
    keyboard->PostText(" ");
    OnLoop(
        [&]
        {
            EXPECT_TRUE(behind.heard.empty()) << behind.heard.front();
            screen->OnButton(screen->cancelButton);
            root->DismissModal(screen.Raw());
        });
    keyboard->PostKey(KeyEnter, false, false);
    OnLoop([&] { keyboard->RemoveTarget(&behind); });
    EXPECT_EQ(behind.heard, std::vector<std::string>{"key 1"});
}
