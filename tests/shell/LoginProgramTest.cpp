// Signing in in the built program, against the web-service stand-in, driven as an operator does:
// nobody signed in, "Log In" on the welcome page, the address, Tab, the password, Tab, Enter; and
// at the account's device limit, a device chosen on the sessions screen and signed out with
// "Continue" before the login goes through. The password leaves no trace in the log, on standard
// error or in the database, and the masked field shows nothing of it.
#include "core/Json.h"
#include "support/ModelFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// Two passwords of one length; the second is the account's.
constexpr char kDecoy[] = "Bt4Hs8Lc1nYe";
constexpr char kPassword[] = "Zq7Kp2Wv9mXr";
constexpr char kEmail[] = "ann@example.org";

// The login form and the sessions screen share their background.
const XColour kFormColour = ScreenColour(210.0f, 0.1f, 0.3f);

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

void Keys(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunOnDisplay(run.server.Display(), command);
}

// The account with the distinctive password; with a limit, "Laptop" (21) signed in already.
std::string Account(bool limited)
{
    ClsJson data = ParseJson(StandInAccountData());
    ClsJson& account = data.GetOrAddMember(ClsString("accounts")).GetOrAddElement(0);
    account.SetMember(ClsString("password"), ClsJson(kPassword));
    if (limited)
    {
        account.SetMember(ClsString("maxDevices"), ClsJson(1));
        data.SetMember(ClsString("clients"),
                       ParseJson(R"([{"id": 21, "name": "Laptop", "buildVersion": 335, "databaseVersion": 69}])"));
        data.SetMember(ClsString("sessions"), ParseJson(R"([{"id": 3101, "value": "S-laptop", "idUser": 31,
            "idClient": 21, "timeout": "2024-03-31 10:15:00"}])"));
    }
    return WriteJson(data);
}

class LoginProgramTest : public ::testing::Test
{
protected:
    // Starts the stand-in and the program with the welcome page up, and waits until the
    // program's start-up batch has stored the store's reference data.
    void Launch(bool limited)
    {
        ASSERT_TRUE(service.Start(Account(limited)));
        database = run.DataFolder() + "/client.db";
        WriteWholeFile(run.home / "deployment.conf", "WebHost=" + service.Host() + "\n");
        ASSERT_TRUE(run.Start({"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                               "SSL_CERT_FILE=" + TestCertificates::Get().authority, "CANTILUNE_INTERNET_CONNECTED=1"}))
            << run.Failure();
        ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT count(*) FROM Countries;") == "1\n"; }, 60000))
            << run.Log();
    }
    std::vector<XRect> Blocks(const XColour& colour, int32_t minWidth) { return run.Blocks(colour, minWidth); }
    XRect WaitForBlock(const XColour& colour, int32_t width, int32_t height)
    {
        return run.WaitForBlock(colour, width, height);
    }
    bool Gone(const XColour& colour, int32_t width)
    {
        return WaitUntil([&] { return Blocks(colour, width - 10).empty(); }, 30000);
    }
    // The pixels of an area of the operator window.
    std::vector<XColour> Area(const XRect& area)
    {
        std::vector<XColour> pixels;
        run.WaitUntilStill();
        run.session->WindowPixels(run.operatorWindow, area, pixels);
        return pixels;
    }
    // Clicks "Log In" on the welcome page and waits for the login form; its area.
    XRect OpenForm()
    {
        // "Log In" is the white button under the accent-coloured "Sign Up".
        XRect logIn = WaitForBlock(ScreenColour(210.0f, 0.0f, 1.0f), 200, 40);
        EXPECT_GT(logIn.width, 0) << "shot " << run.SaveShot("Login-welcome");
        run.ClickOperator(logIn.x + logIn.width / 2, logIn.y + logIn.height / 2);
        // (taller from the welcome page, which offers a new account too)
        XRect form = WaitForBlock(kFormColour, 350, 0);
        EXPECT_GT(form.width, 0) << "shot " << run.SaveShot("Login-form");
        return form;
    }
    // Types the address, Tab, the password (the decoy first: the masked field shows both
    // alike), Tab, Enter.
    void TypeAndLogIn(const XRect& form)
    {
        Keys(run, {"type", "--delay", "20", kEmail});
        Keys(run, {"key", "Tab"});
        Keys(run, {"type", "--delay", "20", kDecoy});
        const XRect field{form.x + 20, form.y + 202, 310, 40};
        const std::vector<XColour> decoy = Area(field);
        Keys(run, {"key", "ctrl+a"});
        Keys(run, {"type", "--delay", "20", kPassword});
        EXPECT_TRUE(Area(field) == decoy) << "shot " << run.SaveShot("Login-password");
        Keys(run, {"key", "Tab"});
        Keys(run, {"key", "Return"});
    }
    // The logins the service was sent. Not simply the first request since the service's log was
    // cleared: the start-up batch may still be finishing its last requests under load.
    std::vector<StandInRequest> Logins()
    {
        std::vector<StandInRequest> logins;
        for (const StandInRequest& request : service.Requests())
        {
            if (request.Line() == "POST /sessions/")
                logins.push_back(request);
        }
        return logins;
    }
    // After the run: the password appears in none of the files the program wrote.
    void ExpectNoTrace()
    {
        int status = run.End(SIGTERM);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string log = run.Log();
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        EXPECT_NE(log.find("<removed>"), std::string::npos);
        for (const std::string& file : {database, database + "-journal", database + "-wal", run.ErrorPath()})
        {
            if (!PathExists(file))
                continue;
            EXPECT_EQ(ReadWholeFile(file).find(kPassword), std::string::npos) << file;
        }
    }

    WebServiceStandIn service;
    ProgramRun run;
    std::string database;
};
} // namespace

TEST_F(LoginProgramTest, NobodySignedInLogsInFromTheWelcomePage)
{
    ASSERT_NO_FATAL_FAILURE(Launch(false));
    service.ClearRequests();
    const XRect form = OpenForm();
    ASSERT_GT(form.width, 0);
    TypeAndLogIn(form);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT id, idUser FROM Sessions;") == "4001|31\n"; }, 30000))
        << run.Log();
    const std::vector<StandInRequest> requests = Logins();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].email, kEmail);
    EXPECT_EQ(requests[0].password, kPassword);
    EXPECT_TRUE(Gone(kFormColour, 350)) << "shot " << run.SaveShot("Login-after");
    EXPECT_EQ(Read(database, "SELECT value FROM Settings WHERE key = 'session';"), "4001\n");
    // The welcome page shows the logo alone now.
    EXPECT_TRUE(Gone(ScreenColour(210.0f, 0.0f, 1.0f), 200)) << "shot " << run.SaveShot("Login-welcome-after");
    ExpectNoTrace();
}

TEST_F(LoginProgramTest, AtTheDeviceLimitTheOperatorSignsADeviceOutFirst)
{
    ASSERT_NO_FATAL_FAILURE(Launch(true));
    service.ClearRequests();
    const XRect form = OpenForm();
    ASSERT_GT(form.width, 0);
    TypeAndLogIn(form);
    // The sessions screen asks for the devices once it is up; the laptop's row is the only
    // row of its table, right under the table's accent-coloured head.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const StandInRequest& request : service.Requests())
                if (request.Line() == "GET /clients/?all=true")
                    return true;
            return false;
        }))
        << run.Log();
    const XRect head = WaitForBlock(ScreenColour(ColourAccent), 310, 0);
    ASSERT_GT(head.width, 0) << "shot " << run.SaveShot("Login-sessions") << run.Log();
    run.ClickOperator(head.x + head.width / 2, head.y + head.height + 25);
    // Chosen, the row lights and "Continue" comes alive.
    const XRect continueButton = WaitForBlock(ScreenColour(ColourAccent), 100, 30);
    ASSERT_GT(continueButton.width, 0) << "shot " << run.SaveShot("Login-sessions-chosen");
    run.ClickOperator(continueButton.x + continueButton.width / 2, continueButton.y + continueButton.height / 2);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT id FROM Sessions;") == "4001\n"; }, 30000))
        << run.Log() << "shot " << run.SaveShot("Login-sessions-after");
    std::vector<std::string> lines;
    for (const StandInRequest& request : service.Requests())
    {
        if (request.target.rfind("/sessions/", 0) == 0)
            lines.push_back(request.Line());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"POST /sessions/", "GET /sessions/", "DELETE /sessions/3101",
                                               "POST /sessions/"}));
    EXPECT_TRUE(Gone(kFormColour, 350)) << "shot " << run.SaveShot("Login-limit-after");
    ExpectNoTrace();
}

// The form from the keyboard alone: Enter in the e-mail field presses Login (an empty address is
// refused in a message box, which Enter answers) and the focus stays in the field; Tab reaches
// Login, which shows a focus ring, and Enter in the password field logs in.
TEST_F(LoginProgramTest, EnterInEitherFieldPressesLoginAndTheFocusStaysInTheForm)
{
    ASSERT_NO_FATAL_FAILURE(Launch(false));
    service.ClearRequests();
    const XRect form = OpenForm();
    ASSERT_GT(form.width, 0);
    const XColour accent = ScreenColour(ColourAccent);
    // The pointer leaves the form, so that no hover light is on OK or Login.
    run.MoveOperator(run.OperatorRect().width - 5, run.OperatorRect().height - 5);
    // The message box: a panel of its own colour, 300 wide at least.
    auto okShown = [&]
    {
        std::vector<XColour> pixels;
        XRect area;
        return run.OperatorPixels(pixels, area) &&
               !FindColourBlocks(pixels, area.width, ScreenColour(ColourDark), 280).empty();
    };

    Keys(run, {"key", "Return"});
    ASSERT_TRUE(run.WaitForLog("ClsMessageView::Show(\"Please enter email address.\")")) << run.Log();
    ASSERT_TRUE(WaitUntil(okShown, 30000)) << "shot " << run.SaveShot("Login-enter-empty");
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return !okShown(); }, 30000)) << "shot " << run.SaveShot("Login-refusal-answered");

    // The address goes into the field that kept the focus; Tab, the password, Tab to Login.
    Keys(run, {"type", "--delay", "20", kEmail});
    Keys(run, {"key", "Tab"});
    Keys(run, {"type", "--delay", "20", kPassword});
    const XRect login{form.x + 20, form.y + 262, 152, 40};
    auto edge = [&] { return Area(XRect{login.x + 1, login.y + 20, 1, 1}).at(0); };
    EXPECT_TRUE(edge() == accent) << "shot " << run.SaveShot("Login-unfocused");
    Keys(run, {"key", "Tab"});
    EXPECT_TRUE(WaitUntil([&] { return edge() == ScreenColour(210.0f, 0.0f, 1.0f); }, 30000))
        << "shot " << run.SaveShot("Login-focused");
    Keys(run, {"key", "shift+Tab"});
    EXPECT_TRUE(WaitUntil([&] { return edge() == accent; }, 30000)) << "shot " << run.SaveShot("Login-back");

    // Enter in the password field.
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT id, idUser FROM Sessions;") == "4001|31\n"; }, 30000))
        << run.Log();
    const std::vector<StandInRequest> requests = Logins();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].email, kEmail);
    EXPECT_EQ(requests[0].password, kPassword);
    EXPECT_TRUE(Gone(kFormColour, 350)) << "shot " << run.SaveShot("Login-enter-after");
    ExpectNoTrace();
}

// No key leaves the form without a field to type into: after an Escape in either field the
// rest of what the operator types still lands there. Enter presses Login whatever has the
// focus: here Cancel, reached with Tab.
TEST_F(LoginProgramTest, EscapeKeepsTheCaretInItsFieldAndEnterPressesLoginFromAnyFocus)
{
    ASSERT_NO_FATAL_FAILURE(Launch(false));
    service.ClearRequests();
    const XRect form = OpenForm();
    ASSERT_GT(form.width, 0);
    run.MoveOperator(run.OperatorRect().width - 5, run.OperatorRect().height - 5);
    const std::string email = kEmail;
    const std::string password = kPassword;
    Keys(run, {"type", "--delay", "20", email.substr(0, 4)});
    Keys(run, {"key", "Escape"});
    Keys(run, {"type", "--delay", "20", email.substr(4)});
    Keys(run, {"key", "Tab"});
    Keys(run, {"type", "--delay", "20", password.substr(0, 6)});
    Keys(run, {"key", "Escape"});
    Keys(run, {"type", "--delay", "20", password.substr(6)});
    // Tab to Login, Tab to Cancel, and Enter there.
    Keys(run, {"key", "Tab"});
    Keys(run, {"key", "Tab"});
    Keys(run, {"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT id, idUser FROM Sessions;") == "4001|31\n"; }, 30000))
        << "shot " << run.SaveShot("Login-escape") << "\n"
        << run.Log();
    const std::vector<StandInRequest> requests = Logins();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].email, kEmail);
    EXPECT_EQ(requests[0].password, kPassword);
    EXPECT_EQ(run.Log().find("ClsUserLoginView::OnButton(Cancel)"), std::string::npos);
    EXPECT_TRUE(Gone(kFormColour, 350)) << "shot " << run.SaveShot("Login-escape-after");
    ExpectNoTrace();
}
