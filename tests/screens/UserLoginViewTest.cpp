// The login form over a root view of the application loop, against the web-service stand-in:
// its layout with and without the create-account button, the pages it opens, the checks before
// anything is sent, the request's headers, every kind of reply and connection failure (what the
// operator is told, and what is stored), one attempt at a time, and a session id beyond 32 bits
// that a restart reads back whole.
#include "LoginTestSupport.h"

#include "net/SocketHttp.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"

#include <algorithm>

namespace
{
std::string Quoted(const std::string& text)
{
    return "Login failed; '" + text + "'.\n\nClick here for more information...";
}

std::string Escaped(const std::string& text)
{
    ClsString json;
    ClsJsonWriter().Write(ClsJson(text.c_str()), json, false);
    return json.CStr();
}

std::string LoginFault(const std::string& rest)
{
    return R"([{"method": "POST", "path": "/sessions/", )" + rest + "}]";
}

constexpr const char* kSessionJson =
    R"({"id": %ID%, "value": "S-cookie-%ID%", "idUser": 31, "idClient": null, "timeout": "2030-01-01 00:00:00",
        "user": {"id": 31, "email": "ann@example.org", "password": "digest", "salt": "s", "name": "Ann",
                 "maxClients": 3}})";

std::string SessionJson(const std::string& id)
{
    std::string text = kSessionJson;
    for (size_t at = text.find("%ID%"); at != std::string::npos; at = text.find("%ID%"))
        text.replace(at, 4, id);
    return text;
}
} // namespace

using UserLoginViewTest = LoginTest;

TEST_F(UserLoginViewTest, TheFormIsTallerWithTheCreateAccountButton)
{
    struct Case
    {
        const char* allowRegister; // null: absent
        int32_t height;
        bool button;
    };
    for (const Case& c : {Case{nullptr, 322, false}, Case{"0", 322, false}, Case{"1", 402, true},
                          Case{"0", 322, false}})
    {
        OnLoop(
            [&]
            {
                if (c.allowRegister == nullptr)
                    ClsSettings::Instance()->Remove("allowRegister");
                else
                    ClsSettings::Instance()->SetString("allowRegister", c.allowRegister);
                ClsPointer<ClsUserLoginView> form = Open();
                const char* name = c.allowRegister ? c.allowRegister : "absent";
                EXPECT_EQ(form->GetWidth(), 350) << name;
                EXPECT_EQ(form->GetHeight(), c.height) << name;
                EXPECT_EQ(form->registerButton->GetParent().Raw() == form.Raw(), c.button) << name;
                EXPECT_EQ(static_cast<int32_t>(form->loginButton->y.GetFinal()), 262) << name;
                EXPECT_EQ(static_cast<int32_t>(form->cancelButton->x.GetFinal()), 178) << name;
                EXPECT_EQ(form->logo->GetParent().Raw(), form.Raw());
                EXPECT_EQ(static_cast<int32_t>(form->logo->x.GetFinal()), 135);
                EXPECT_EQ(form->logo->GetWidth(), 80);
                EXPECT_EQ(form->cancelButton->nextFocus.Raw(), c.button ? form->registerButton.Raw() : nullptr);
                EXPECT_EQ(ClsFocusView::GetFocus(), form->emailField.Raw()) << name;
                EXPECT_TRUE(form->passwordField->secure);
                EXPECT_TRUE(form->loginButton->callback.IsSet());
                root->DismissModal(form.Raw());
            });
    }
}

TEST_F(UserLoginViewTest, TheRegistrationPageOpensInTheBrowser)
{
    ClsDeploymentSettings::Get().Set("WebHost", "shop.example.org:8443");
    OnLoop(
        [&]
        {
            ClsSettings::Instance()->SetString("allowRegister", "1");
            ClsPointer<ClsUserLoginView> form = Open(true);
            form->emailField->SetText("left@over.org");
        });
    const std::vector<std::string> once = {"https://shop.example.org:8443/register.htm"};
    ASSERT_TRUE(WaitUntil([&] { return Opened() == once; })) << Opened().size();
    OnLoop(
        [&]
        {
            // Shown anyway, and empty.
            ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
            EXPECT_EQ(root->GetTopOverlay().Raw(), form.Raw());
            form->Show(false);
            EXPECT_TRUE(form->emailField->GetText().IsEmpty());
            form->OnButton(form->registerButton);
        });
    const std::vector<std::string> twice = {once[0], once[0]};
    EXPECT_TRUE(WaitUntil([&] { return Opened() == twice; })) << Opened().size();
}

// The form owns the keyboard while it is on show: the screen behind it (the playing screen,
// whose Enter starts the next song) hears nothing, Escape and the arrows included, and hears
// again once the form has gone.
TEST_F(UserLoginViewTest, TheFormOwnsTheKeyboardWhileItIsShown)
{
    KeyboardRecorder behind;
    ClsKeyboardManager* keyboard = ClsKeyboardManager::GetInstance();
    ClsPointer<ClsUserLoginView> form;
    OnLoop(
        [&]
        {
            keyboard->AddTarget(&behind);
            form = Open();
        });
    for (const char* text : {"ann", "@example.org"})
        keyboard->PostText(text);
    keyboard->PostKey(KeyEscape, false, false);
    keyboard->PostKey(KeyHome, false, false);
    keyboard->PostKey(KeyDown, false, false);
    keyboard->PostText("x");
    OnLoop([&] { form->passwordField->SetFocus(); });
    keyboard->PostText("pw");
    keyboard->PostKey(KeyTab, true, false); // back to the e-mail field
    keyboard->PostText("!");
    OnLoop(
        [&]
        {
            EXPECT_EQ(form->passwordField->GetText(), "pw");
            EXPECT_EQ(form->emailField->GetText(), "ann@example.orgx!");
            EXPECT_TRUE(behind.heard.empty()) << behind.heard.front();
            LoginOpener::TakeOff(ClsPointer<ClsView>(form));
            ClsFocusView::ClearFocus();
        });
    keyboard->PostKey(KeyEnter, false, false);
    OnLoop([&] { keyboard->RemoveTarget(&behind); });
    EXPECT_EQ(behind.heard, std::vector<std::string>{"key 1"});
}

// No key leaves the form without a field to type into: Escape in a field keeps the caret there,
// and what comes while nothing in the form has the focus (a press on its background took it)
// goes to the e-mail field. Enter presses Login whatever has the focus, Cancel included.
TEST_F(UserLoginViewTest, NoKeyLeavesTheFormWithoutAFieldAndEnterPressesLogin)
{
    ClsKeyboardManager* keyboard = ClsKeyboardManager::GetInstance();
    ClsPointer<ClsUserLoginView> form;
    OnLoop([&] { form = Open(); });
    keyboard->PostText("ann");
    keyboard->PostKey(KeyEscape, false, false);
    keyboard->PostText("@example.org");
    OnLoop(
        [&]
        {
            EXPECT_EQ(form->emailField->GetText(), "ann@example.org");
            EXPECT_EQ(ClsFocusView::GetFocus(), form->emailField.Raw());
            form->passwordField->SetFocus();
        });
    keyboard->PostText("se");
    keyboard->PostKey(KeyEscape, false, false);
    keyboard->PostText("cret");
    OnLoop(
        [&]
        {
            EXPECT_EQ(form->passwordField->GetText(), "secret");
            EXPECT_EQ(ClsFocusView::GetFocus(), form->passwordField.Raw());
            ClsFocusView::ClearFocus();
        });
    keyboard->PostCommand(CommandSelectAll, nullptr);
    keyboard->PostText("bob@example.org");
    OnLoop(
        [&]
        {
            EXPECT_EQ(form->emailField->GetText(), "bob@example.org");
            EXPECT_EQ(ClsFocusView::GetFocus(), form->emailField.Raw());
            form->passwordField->SetText("");
            form->cancelButton->SetFocus();
        });
    // Login, not Cancel: the empty password is refused, and the form stays.
    keyboard->PostKey(KeyEnter, false, false);
    EXPECT_EQ(Message(), "Error|Password cannot be blank.|");
    OnLoop(
        [&]
        {
            EXPECT_TRUE(opener->cancelled.empty());
            EXPECT_EQ(root->GetTopOverlay().Raw(), static_cast<ClsView*>(ClsMessageView::Instance()));
            EXPECT_EQ(ClsFocusView::GetFocus(), form->passwordField.Raw());
        });
}

TEST_F(UserLoginViewTest, FieldsThatCannotBeSentAreRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(StartService());
    struct Case
    {
        const char* email;
        const char* password;
        const char* message;
        bool emailFocused;
    };
    const char* kControl = "Error|The email address cannot hold line breaks or control characters.|";
    for (const Case& c : {Case{"", "secret", "Error|Please enter email address.|", true},
                          Case{"ann@example.org", "", "Error|Password cannot be blank.|", false},
                          Case{"ann@example.org\r\nX-Other: 1", "secret", kControl, true},
                          Case{"ann@example.org\n", "secret", kControl, true},
                          Case{"ann\t@example.org", "secret", kControl, true}})
    {
        Login(c.email, c.password);
        EXPECT_EQ(Message(), c.message) << c.email;
        OnLoop(
            [&]
            {
                ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
                EXPECT_FALSE(form->IsBusy());
                EXPECT_TRUE(form->loginButton->callback.IsSet()) << c.email;
                EXPECT_EQ(ClsFocusView::GetFocus(),
                          c.emailFocused ? static_cast<ClsFocusView*>(form->emailField.Raw())
                                         : static_cast<ClsFocusView*>(form->passwordField.Raw()))
                    << c.email;
                root->DismissModal(form.Raw());
            });
        DismissMessage();
    }
    EXPECT_EQ(service.ConnectionCount(), 0);
}

TEST_F(UserLoginViewTest, TheHeadersCarryTheAddressAsTypedTheEncodedPasswordAndTheDevice)
{
    ASSERT_TRUE(StartAndRegister(LoginAccountData("a+b@x.org", "p&s %+\xc3\xa9")));
    int32_t device = 0;
    OnLoop([&] { device = ClsDatabase::Instance()->GetClientId(); });
    ASSERT_NE(device, 0);
    Login("a+b@x.org", "p&s %+\xc3\xa9");
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0; })) << Message();
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    const StandInRequest& login = requests[0];
    EXPECT_EQ(login.Line(), "POST /sessions/");
    EXPECT_EQ(login.email, "a+b@x.org");
    EXPECT_EQ(login.password, "p%26s%20%25%2B%C3%A9");
    EXPECT_EQ(login.client, std::to_string(device));
    EXPECT_TRUE(login.body.empty());
    // Signed in: the opener took the form off, the session is current, stored and kept.
    EXPECT_EQ(LoggedIn(), 1u);
    EXPECT_EQ(Cancelled(), 0u);
    EXPECT_EQ(CurrentSession(), 4001);
    EXPECT_EQ(Rows("SELECT id, idUser, idClient FROM Sessions"), "4001|31|" + std::to_string(device) + "\n");
    EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'session'"), "4001\n");
    OnLoop(
        [&]
        {
            EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
            EXPECT_EQ(ClsSession::GetCurrent()->idUser, 31);
            // The password went with the attempt; the form keeps nothing of it.
            EXPECT_TRUE(ClsUserLoginView::Instance()->passwordField->GetText().IsEmpty());
        });
    // The account's data is asked for again for the user now signed in.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : service.Lines())
                if (line == "GET /users/")
                    return true;
            return false;
        }));
    EXPECT_EQ(Message(), "");
    // The password is nowhere: not in the log (as typed or encoded), not in the database.
    const std::string log = LogText();
    EXPECT_EQ(log.find("p&s %+"), std::string::npos);
    EXPECT_EQ(log.find("p%26s%20"), std::string::npos);
    EXPECT_NE(log.find("<removed>"), std::string::npos);
    for (const std::string& file : {DbPath(), DbPath() + "-journal", DbPath() + "-wal"})
    {
        if (!PathExists(file))
            continue;
        const std::string bytes = ReadWholeFile(file);
        EXPECT_EQ(bytes.find("p&s %+"), std::string::npos) << file;
        EXPECT_EQ(bytes.find("p%26s%20"), std::string::npos) << file;
    }
}

namespace
{
struct ReplyCase
{
    const char* name;
    std::string fault; // the faults while logging in; empty: the stand-in's own answer
    std::string message;
    int64_t session;
    const char* password = "p&ss word";
};
} // namespace

// Every reply: what the operator sees, and what is stored.
class LoginReplyTest : public UserLoginViewTest
{
protected:
    void Run(const std::vector<ReplyCase>& cases)
    {
        // The sessions that replies hand out are known to the stand-in too, so that the checks
        // of the data manager after a login find them.
        ClsJson data = ParseJson(StandInAccountData());
        ClsJson& sessions = data.GetOrAddMember(ClsString("sessions"));
        sessions.GetOrAddElement(0) = ParseJson(SessionJson("3001"));
        sessions.GetOrAddElement(1) = ParseJson(SessionJson("3002"));
        ASSERT_TRUE(StartAndRegister(WriteJson(data)));
        const std::string link = "https://" + service.Host() + "/account.htm";
        for (const ReplyCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            service.SetFaults(c.fault.empty() ? "[]" : c.fault);
            Login("ann@example.org", c.password);
            // Generous: a megabyte over TLS on a loaded machine under the sanitizers.
            ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0 || !Message().empty(); }, 90000));
            ASSERT_TRUE(WaitForAttempt());
            std::string expected = c.message;
            if (expected.rfind("Cantilune Store.|", 0) == 0)
                expected += "|" + link;
            EXPECT_EQ(Message(), expected);
            EXPECT_EQ(CurrentSession(), c.session);
            EXPECT_EQ(LoginEnabled(), c.session == 0);
            if (c.session == 0)
            {
                EXPECT_EQ(Rows("SELECT count(*) FROM Sessions"), "0\n");
                EXPECT_EQ(Rows("SELECT count(*) FROM Settings WHERE key = 'session'"), "0\n");
                EXPECT_EQ(LoggedIn(), 0u);
            }
            else
            {
                const std::string id = std::to_string(c.session);
                EXPECT_EQ(Rows("SELECT id FROM Sessions"), id + "\n");
                EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'session'"), id + "\n");
                EXPECT_EQ(LoggedIn(), 1u);
                // The account's data that the login asked for has come.
                EXPECT_TRUE(WaitUntil(
                    [&]
                    {
                        bool idle = false;
                        OnLoop([&] { idle = ClsDataManager::Instance()->GetQueue().IsEmpty(); });
                        return idle;
                    }));
            }
            // Back to nobody signed in for the next case.
            DismissMessage();
            OnLoop(
                [&]
                {
                    ClsSession::SetCurrent(ClsSession());
                    ClsSettings::Instance()->Remove("session");
                    ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
                    if (!form->GetParent().IsEmpty())
                        form->GetParent()->DismissModal(form.Raw());
                });
            Sql("DELETE FROM Sessions");
            OnLoop([&] { opener->loggedIn.clear(); });
        }
    }
};

TEST_F(LoginReplyTest, SessionsAreStoredFromAnObjectOrTheFirstOfAnArray)
{
    Run({{"an object", "", "", 4001},
         {"an array of two", LoginFault(R"("status": 200, "body": )" +
                                        Escaped("[" + SessionJson("3001") + "," + SessionJson("3002") + "]")),
          "", 3001}});
}

TEST_F(LoginReplyTest, RefusalsShowTheReplyInQuotesWithTheAccountPage)
{
    std::string large = "a";
    while (large.size() < 1000000)
        large += "\xc3\xa9";
    // 300 bytes would end inside the character that starts at byte 299.
    std::string shown = "a";
    while (shown.size() < 299)
        shown += "\xc3\xa9";
    Run({{"the wrong password", "", "Cantilune Store.|" + Quoted("Incorrect email or password"), 0, "p&ss wort"},
         {"a megabyte", LoginFault(R"("status": 500, "body": )" + Escaped(large)), "Cantilune Store.|" + Quoted(shown),
          0},
         {"an empty array", LoginFault(R"("status": 200, "body": "[]")"), "Cantilune Store.|" + Quoted("[]"), 0},
         {"not JSON", LoginFault(R"("status": 200, "body": "<html>Moved</html>")"),
          "Cantilune Store.|" + Quoted("<html>Moved</html>"), 0},
         {"a 500 of two lines", LoginFault(R"("status": 500, "body": "Service down.\nTry again later.")"),
          "Cantilune Store.|" + Quoted("Service down.\n\nTry again later."), 0},
         {"a format", LoginFault(R"("status": 403, "body": "100%s sure %d %n")"),
          "Cantilune Store.|" + Quoted("100%s sure %d %n"), 0}});
}

TEST_F(LoginReplyTest, ASessionThatCannotBeStoredIsNotShown)
{
    // The database refuses the row: the reply's cookie must not reach the box (nor the log).
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON Sessions BEGIN SELECT RAISE(ABORT, 'full'); END");
    const std::string fixed = "Cantilune Store.|" + Quoted("The reply of Song Store holds no session that could be stored.");
    Run({{"refused by the database", "", fixed, 0},
         {"a session that does not read", LoginFault(R"("status": 200, "body": "[{\"id\": \"S-cookie-x\"}]")"),
          fixed, 0}});
    EXPECT_EQ(LogText().find("S-cookie"), std::string::npos);
}

TEST_F(LoginReplyTest, ADroppedReplyIsAFailedLogin)
{
    Run({{"dropped", LoginFault(R"("drop": true)"), "Cantilune Store.|" + Quoted(""), 0}});
}

// Login pressed again the moment a refusal is shown: the refused attempt's connection is still
// closing (the service's answer to the close not yet read), and the new attempt goes out on a
// connection of its own rather than failing at once with "Cannot open connection".
TEST_F(UserLoginViewTest, ALoginPressedWhileTheLastConnectionClosesGoesOut)
{
    ASSERT_TRUE(StartAndRegister());
    OnLoop(
        [&]
        {
            ClsPointer<ClsUserLoginView> form = Open();
            form->emailField->SetText("ann@example.org");
            form->passwordField->SetText("not the password");
            form->OnButton(form->loginButton);
            // The sockets are polled here, on the loop, until the refusal has been handled: no
            // poll runs between that and the next press, so the close has not been answered.
            ASSERT_TRUE(WaitUntil(
                [&]
                {
                    ClsSocket::Poll();
                    return !form->IsBusy();
                },
                90000));
            ASSERT_TRUE(ClsMessageView::Instance()->message.text.Find("Incorrect email or password") >= 0);
            ClsMessageView::Free();
            form->passwordField->SetText("p&ss word");
            form->OnButton(form->loginButton);
        });
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0 || !Message().empty(); }, 90000));
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(LoggedIn(), 1u);
    EXPECT_EQ(CurrentSession(), 4001);
}

// A service that takes the login and never answers: once the request's time-out has passed, the
// operator reads that it timed out, not an empty reply.
TEST_F(UserLoginViewTest, ALoginLeftUnansweredSaysItTimedOut)
{
    ASSERT_TRUE(StartAndRegister());
    PinnedClock clock;
    service.SetFaults(LoginFault(R"("delay": 600000)"));
    Login("ann@example.org", "p&ss word");
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::vector<std::string> lines = service.Lines();
            return std::find(lines.begin(), lines.end(), "POST /sessions/") != lines.end();
        },
        30000));
    OnLoop([] {});
    EXPECT_EQ(Message(), "");
    clock.Advance(ClsSocketHttp::kTimeoutMs + 1000);
    ASSERT_TRUE(WaitUntil([&] { return !Message().empty(); }, 30000));
    EXPECT_EQ(Message(), "Cantilune Store.|" + Quoted("timed out") + "|https://" + service.Host() + "/account.htm");
    // The connection's close may wait on the silent service too.
    clock.Advance(ClsSocketHttp::kTimeoutMs + 1000);
    EXPECT_TRUE(WaitForAttempt());
    EXPECT_EQ(CurrentSession(), 0);
    DismissMessage();
}

// Connections that never carry the request: nothing reaches the server, the operator is told.
TEST_F(UserLoginViewTest, ConnectionsThatFailAreReported)
{
    const TestCertificates& certificates = TestCertificates::Get();
    struct Case
    {
        const char* name;
        std::string cert; // empty: nothing listens
        std::string key;
    };
    for (const Case& c : {Case{"refused", "", ""}, Case{"untrusted", certificates.untrustedCert, certificates.untrustedKey},
                          Case{"expired", certificates.expiredCert, certificates.expiredKey},
                          Case{"wrong name", certificates.wrongNameCert, certificates.wrongNameKey}})
    {
        SCOPED_TRACE(c.name);
        HttpTestServer server;
        if (c.cert.empty())
            ClsDeploymentSettings::Get().Set("WebHost", ("localhost:" + std::to_string(FreeLoopbackPort())).c_str());
        else
        {
            ASSERT_TRUE(server.Start(c.cert, c.key));
            ClsDeploymentSettings::Get().Set("WebHost", server.Host().c_str());
        }
        Login("ann@example.org", "p&ss word");
        ASSERT_TRUE(WaitUntil([&] { return !Message().empty(); }));
        EXPECT_EQ(Message(), "Error|Cannot create connection to Song Store|");
        EXPECT_TRUE(WaitForAttempt());
        EXPECT_TRUE(LoginEnabled());
        EXPECT_EQ(CurrentSession(), 0);
        if (!c.cert.empty())
        {
            EXPECT_TRUE(server.Requests().empty());
        }
        OnLoop(
            [&]
            {
                // The spinner went with the attempt.
                ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
                EXPECT_TRUE(form->spinner->GetParent().IsEmpty());
                root->DismissModal(form.Raw());
            });
        DismissMessage();
    }
    EXPECT_EQ(Rows("SELECT count(*) FROM Sessions"), "0\n");
    EXPECT_EQ(Rows("SELECT count(*) FROM Settings WHERE key = 'session'"), "0\n");
}

TEST_F(UserLoginViewTest, OneAttemptRunsAtATime)
{
    ASSERT_TRUE(StartAndRegister());
    service.SetFaults(LoginFault(R"("delay": 1500)"));
    Login("ann@example.org", "p&ss word");
    OnLoop(
        [&]
        {
            // A second press, and Enter on the dimmed button, start nothing.
            ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
            EXPECT_TRUE(form->IsBusy());
            EXPECT_FALSE(form->loginButton->callback.IsSet());
            EXPECT_EQ(form->spinner->GetParent().Raw(), form.Raw());
            form->OnButton(form->loginButton);
            // Cancel tells the opener at once; the login goes on.
            form->OnButton(form->cancelButton);
            EXPECT_EQ(opener->cancelled.size(), 1u);
            EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
            // Opened again meanwhile: Login stays dimmed while the first attempt runs.
            Open();
            EXPECT_FALSE(form->loginButton->callback.IsSet());
        });
    // As generous as the other logins here: a loaded sanitizer run stretches the exchange.
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0 || !Message().empty(); }, 90000));
    EXPECT_EQ(Message(), "");
    // The late success still signs in and tells the opener.
    EXPECT_EQ(CurrentSession(), 4001);
    EXPECT_EQ(LoginLines(), (std::vector<std::string>{"POST /sessions/"}));
    EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'session'"), "4001\n");
}

TEST_F(UserLoginViewTest, TheAttemptSendsWhatWasTypedAlsoWhenTheFormIsShownAgainBeforeItConnects)
{
    ASSERT_TRUE(StartAndRegister());
    OnLoop(
        [&]
        {
            ClsPointer<ClsUserLoginView> form = Open();
            form->emailField->SetText("ann@example.org");
            form->passwordField->SetText("p&ss word");
            form->OnButton(form->loginButton);
            // Shown again in the same turn of the loop: the fields are empty before the
            // connection can be up.
            Open();
            EXPECT_TRUE(form->passwordField->GetText().IsEmpty());
        });
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0 || !Message().empty(); }, 90000));
    EXPECT_EQ(Message(), "");
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].email, "ann@example.org");
    EXPECT_EQ(requests[0].password, "p%26ss%20word");
    EXPECT_EQ(CurrentSession(), 4001);
}

TEST_F(UserLoginViewTest, ASessionIdBeyond32BitsSurvivesARestart)
{
    ASSERT_TRUE(StartAndRegister());
    service.SetFaults(LoginFault(R"("status": 200, "body": )" + Escaped(SessionJson("3000000000"))));
    Login("ann@example.org", "p&ss word");
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() > 0; })) << Message();
    EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'session'"), "3000000000\n");
    // The data manager's batch after the login ends before the next start is simulated.
    ASSERT_TRUE(WaitForBatch(listener->changed.load() - 1));
    // The next start: settings and session read from the file again.
    OnLoop([] { ClsSettings::Free(); });
    ResetManager();
    service.ClearRequests();
    service.SetFaults("[]");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    bool checked = false;
    for (const StandInRequest& request : requests)
    {
        if (request.Line() == "GET /sessions/")
        {
            checked = true;
            EXPECT_EQ(request.cookie, "S-cookie-3000000000");
        }
    }
    EXPECT_TRUE(checked);
}
