// The settings tab in process, on a tab stack of the application loop: its rows for a signed-out
// and a signed-in account, signing out against the web-service stand-in (and every way that can
// fail), the web pages it opens, Refresh All's spinner, the screens it pushes, the
// acknowledgements, and the diagnostics mailed to the SMTP stand-in from a worker thread.
#include "LoginTestSupport.h"

#include "core/Log.h"
#include "online/ServiceVersion.h"
#include "screens/AcknowledgementsView.h"
#include "screens/AudioSettingsView.h"
#include "screens/DisplaySettingsView.h"
#include "screens/SettingsView.h"
#include "support/SqliteShell.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace
{
constexpr char kCookie[] = "SESSION-settings-tab-7373";
const char kMailLogin[] = "diagnostics@cantilune.test";
const char kMailPassword[] = "mail-secret-5521";
const char kRecipient[] = "support@cantilune.test";

// The rows of a table as "section|text", a text row's or a button's caption, an edit row's
// label and text ("Name=Ann"), for comparing a whole screen at once.
std::vector<std::string> RowTexts(ClsTableView& table)
{
    std::vector<std::string> texts;
    for (size_t s = 0; s < table.sections.size(); ++s)
    {
        for (const ClsPointer<ClsTableRowView>& row : table.sections[s].rows)
        {
            std::string text;
            if (auto* button = dynamic_cast<ClsTableButtonRowView*>(row.Raw()))
                text = button->label.text.CStr();
            else if (auto* edit = dynamic_cast<ClsTableEditRowView*>(row.Raw()))
                text = std::string(edit->label.text.CStr()) + "=" + edit->edit.GetText().CStr();
            else if (auto* textRow = dynamic_cast<ClsTableTextRowView*>(row.Raw()))
                text = std::string(textRow->textLabel.text.CStr()) +
                       (textRow->detailLabel.text.IsEmpty() ? "" : std::string("/") + textRow->detailLabel.text.CStr());
            texts.push_back(std::to_string(s) + "|" + text);
        }
    }
    return texts;
}

std::string Subject(const std::string& mail)
{
    const size_t at = mail.find("Subject: ");
    if (at == std::string::npos)
        return "";
    return mail.substr(at + 9, mail.find("\r\n", at) - at - 9);
}

class SettingsTabTest : public LoginTest
{
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        for (const char* key : {"MailHost", "MailAccount", "MailPassword", "DiagnosticsRecipient", "WebHost"})
            saved.emplace_back(key, ClsDeploymentSettings::Get().GetString(key).CStr());
        OnLoop(
            [this]
            {
                stack = ClsPointer<ClsStackView>(new ClsStackView);
                stack->SetSelf(stack);
                stack->SetSize(400, 1200, 0, 1.2);
                stack->InitBackButton();
                tab = ClsPointer<ClsSettingsView>(new ClsSettingsView);
                tab->SetSelf(tab);
                ASSERT_TRUE(tab->Setup());
                stack->SetRootView(ClsPointer<ClsStackableView>(tab));
                root->AddSubview(stack);
            });
    }
    void TearDown() override
    {
        OnLoop(
            [this]
            {
                ClsQuestionView* box = Question();
                if (box != nullptr)
                    root->DismissModal(box);
                if (!stack.IsEmpty())
                    root->RemoveSubview(stack);
                tab = ClsPointer<ClsSettingsView>();
                stack = ClsPointer<ClsStackView>();
            });
        for (const auto& [key, value] : saved)
            ClsDeploymentSettings::Get().Set(key.c_str(), value.c_str());
        LoginTest::TearDown();
    }

    // The account signed in on this device (session 4242 of user 31 with the cookie), known to
    // the stand-in, as the start-up batch leaves it.
    bool StartSignedIn()
    {
        if (!StartService(WriteJson(SignedInAccountData(kCookie))))
            return false;
        StoreSession(kCookie);
        if (!RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }, 60000))
            return false;
        service.ClearRequests();
        return CurrentSession() == 4242;
    }
    ClsQuestionView* Question()
    {
        return dynamic_cast<ClsQuestionView*>(root->GetTopOverlay().Raw());
    }
    // Selects the row on the loop; answers the question it asks with the button given (-1: none).
    std::string Select(int32_t section, int32_t row, int32_t answer = -1)
    {
        std::string asked;
        OnLoop(
            [&]
            {
                tab->RowSelected(section, row, 0);
                ClsQuestionView* box = Question();
                if (box == nullptr)
                    return;
                asked = std::string(box->title.text.CStr()) + "|" + box->message.text.CStr();
                if (answer >= 0)
                    box->OnButtonClicked(box->buttons[static_cast<size_t>(answer)].button);
            });
        return asked;
    }
    std::vector<std::string> TabRows()
    {
        std::vector<std::string> texts;
        OnLoop([&] { texts = RowTexts(*tab); });
        return texts;
    }
    bool Spinning()
    {
        bool shown = false;
        OnLoop([&] { shown = tab->IsSpinnerShown(); });
        return shown;
    }
    bool WaitForSpinnerGone(int limitMs = 30000)
    {
        return WaitUntil([&] { return !Spinning(); }, limitMs);
    }
    std::string TopTitle()
    {
        std::string title;
        OnLoop(
            [&]
            {
                auto* top = dynamic_cast<ClsTableView*>(stack->entries.back().view.Raw());
                title = top != nullptr ? top->titleLabel.text.CStr() : "";
            });
        return title;
    }
    void SetMail(const SmtpTestServer& server, const char* password)
    {
        ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
        settings.Set("MailHost", server.Host().c_str());
        settings.Set("MailAccount", kMailLogin);
        settings.Set("MailPassword", password);
        settings.Set("DiagnosticsRecipient", kRecipient);
    }

    ClsPointer<ClsStackView> stack;
    ClsPointer<ClsSettingsView> tab;
    std::vector<std::pair<std::string, std::string>> saved;
};
} // namespace

TEST_F(SettingsTabTest, TheRowsFollowTheAccount)
{
    const std::vector<std::string> common = {
        "1|Refresh All Data", "1|Song Play Report...", "2|Display", "2|Audio", "3|Shortcuts...",
        "3|Application Support...", "3|Report a Problem...", "3|Send Feedback...",
        "3|Send Application Diagnostics...", std::string("4|Version=") + ApplicationVersion, "4|Acknowledgements"};
    std::vector<std::string> signedOut = {"0|Login"};
    signedOut.insert(signedOut.end(), common.begin(), common.end());
    EXPECT_EQ(TabRows(), signedOut);
    OnLoop(
        [&]
        {
            ASSERT_EQ(tab->sections.size(), 5u);
            const char* headers[] = {"ACCOUNT", "DATA", "PLAY", "HELP", "APP"};
            for (size_t s = 0; s < 5; ++s)
                EXPECT_EQ(tab->sections[s].header->title, headers[s]);
            EXPECT_TRUE(tab->sections[3].footer->title.Find("These diagnostics can be useful") == 0);
            EXPECT_TRUE(tab->sections[4].footer->title.IsEmpty());
            uint8_t rgb[3];
            static_cast<ClsTableButtonRowView*>(tab->sections[0].rows[0].Raw())->textColour.GetBytes(rgb);
            EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{50, 255, 50}));
            static_cast<ClsTableButtonRowView*>(tab->sections[1].rows[0].Raw())->textColour.GetBytes(rgb);
            EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{50, 200, 50}));
            // The version can be read, not changed, nor selected; the disclosure rows show their mark.
            auto* version = static_cast<ClsTableEditRowView*>(tab->sections[4].rows[0].Raw());
            EXPECT_FALSE(version->edit.enabled);
            for (const auto& [s, r] : {std::pair{2, 0}, std::pair{2, 1}, std::pair{4, 1}})
                EXPECT_EQ(static_cast<ClsTableTextRowView*>(tab->sections[s].rows[r].Raw())->accessory, 1);
        });
    // Selecting the version does nothing: no box, no screen.
    EXPECT_EQ(Select(4, 0), "");
    EXPECT_EQ(TopTitle(), "Settings");

    // Signed in: the name and address, read only, and Logout in red.
    ASSERT_TRUE(StartSignedIn());
    OnLoop([&] { ClsDataManager::Instance()->NotifyDataChanged(); });
    std::vector<std::string> signedIn = {"0|Name=Ann", "0|Email=ann@example.org", "0|Logout"};
    signedIn.insert(signedIn.end(), common.begin(), common.end());
    EXPECT_EQ(TabRows(), signedIn);
    OnLoop(
        [&]
        {
            EXPECT_FALSE(static_cast<ClsTableEditRowView*>(tab->sections[0].rows[0].Raw())->edit.enabled);
            EXPECT_FALSE(tab->sections[0].rows[0]->selectable);
            uint8_t rgb[3];
            static_cast<ClsTableButtonRowView*>(tab->sections[0].rows[2].Raw())->textColour.GetBytes(rgb);
            EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{255, 50, 50}));
        });
}

TEST_F(SettingsTabTest, LogoutSignsTheSessionOutThereAndHere)
{
    ASSERT_TRUE(StartSignedIn());
    EXPECT_EQ(Select(0, 2, 1),
              "Logout|Are you sure you want to logout?\n\nYou will not be able to play purchased songs on this device "
              "whilst signed out.");
    // "No" changes nothing.
    EXPECT_EQ(CurrentSession(), 4242);
    EXPECT_FALSE(Spinning());
    EXPECT_EQ(Select(0, 2, 0).substr(0, 7), "Logout|");
    ASSERT_TRUE(WaitUntil([&] { return CurrentSession() == 0; }, 30000)) << Message();
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Line(), "DELETE /sessions/4242");
    EXPECT_EQ(requests[0].cookie, kCookie);
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sessions"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Settings WHERE key = 'session'"), "0\n");
    EXPECT_TRUE(WaitForSpinnerGone());
    EXPECT_EQ(TabRows()[0], "0|Login");
    EXPECT_EQ(Message(), "");
    // The cookie never reached the log.
    EXPECT_EQ(LogText().find(kCookie), std::string::npos);
}

namespace
{
// Songs of the catalogue the account's data gains for the sign-out test, from this id on.
constexpr int64_t kFirstExtraSong = 50001;
constexpr int kExtraSongs = 6000;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Holds the catalogue's merge (on the merge's thread) at the first song it writes once armed,
// until the test lets it go on, so that the test acts while the merge is surely under way; and
// makes every song's write take a moment, so that the rest of the merge outlasts what the test
// does then. Its function "reach()" is registered on the program's connection and called for
// every song written.
struct MergeGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool reached = false;
    bool released = false;

    static void Reach(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* gate = static_cast<MergeGate*>(sqlite3_user_data(context));
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            if (gate->armed)
            {
                gate->armed = false;
                gate->reached = true;
                gate->changed.notify_all();
                gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->released; });
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(700));
        sqlite3_result_null(context);
    }
    void Arm()
    {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
        reached = false;
        released = false;
    }
    bool WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(90), [&] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};
} // namespace

// Signing out through the tab's own Logout while the account's catalogue is stored in slices,
// and then signing in as another account while the next catalogue is: each time the merge under
// way is dropped and the requests queued behind it go, so that nothing of the account before is
// stored afterwards (its purchases and subscription, asked for after the catalogue) and nothing
// asked for it is sent afterwards, under its cookie or the new one.
TEST_F(SettingsTabTest, SigningOutOrInDuringTheCataloguesMergeDropsWhatWasAskedForTheAccountBefore)
{
    ClsJson data = SignedInAccountData(kCookie);
    ClsJson& accounts = data.GetOrAddMember(ClsString("accounts"));
    accounts.GetOrAddElement(accounts.Size()) =
        ParseJson(R"({"email": "bea@example.org", "password": "second pass", "idUser": 32})");
    ClsJson& users = data.GetOrAddMember(ClsString("users"));
    users.GetOrAddElement(users.Size()) =
        ParseJson(R"({"id": 32, "email": "bea@example.org", "password": "digest", "salt": "s", "name": "Bea",
                     "idCountry": 44, "idCurrency": 1, "stripeID": "cus_32", "idPaymentMethod": null, "maxClients": 3})");
    ClsJson& songs = data.GetOrAddMember(ClsString("songs"));
    for (int i = 0; i < kExtraSongs; ++i)
    {
        const std::string id = std::to_string(kFirstExtraSong + i);
        songs.GetOrAddElement(songs.Size()) =
            ParseJson(R"({"id": )" + id + R"(, "cnlID": )" + id + R"(, "productID": "song.)" + id +
                      R"(", "directory": "song-)" + id + R"(", "title": "Song )" + id +
                      R"(", "subtitle": "", "composer": "", "version": 1, "key": "C"})");
    }
    ASSERT_TRUE(StartService(WriteJson(data)));
    StoreSession(kCookie);
    MergeGate gate;
    OnLoop(
        [&]
        {
            sqlite3* connection = ClsDatabase::Instance()->GetConnection();
            ASSERT_EQ(sqlite3_create_function_v2(connection, "reach", 0, SQLITE_UTF8, &gate, MergeGate::Reach, nullptr,
                                                 nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_TRUE(ClsDatabase::Instance()->Execute(
                "CREATE TEMP TRIGGER Reached AFTER INSERT ON main.Songs BEGIN SELECT reach(); END"));
        });
    auto since = [&](size_t from)
    {
        const std::vector<StandInRequest> requests = service.Requests();
        return std::vector<StandInRequest>(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())),
                                           requests.end());
    };
    const std::string dropped = "ClsReplyStore::Drop(): the reply of /songs/?simple=true is dropped\n";

    // The start-up batch of the signed-in account: its catalogue is under way when Logout is
    // chosen, and its purchases and subscription wait behind it.
    gate.Arm();
    OnLoop([] { ClsDataManager::Instance()->RegisterClient(); });
    ASSERT_TRUE(gate.WaitUntilReached());
    gate.Release();
    OnLoop([] { ClsDataManager::Instance()->NotifyDataChanged(); });
    ASSERT_EQ(TabRows()[2], "0|Logout");
    EXPECT_EQ(Select(0, 2, 0).substr(0, 7), "Logout|");
    ASSERT_TRUE(WaitUntil([&] { return CurrentSession() == 0; }, 30000)) << Message();
    size_t deleted = 0;
    {
        const std::vector<StandInRequest> requests = service.Requests();
        while (deleted < requests.size() && requests[deleted].Line() != "DELETE /sessions/4242")
            ++deleted;
        ASSERT_LT(deleted, requests.size());
    }
    EXPECT_EQ(CountOf(LogText(), dropped), 1u);

    // Nobody's data is fetched now, its catalogue stored from where the dropped one stopped.
    gate.Arm();
    ASSERT_TRUE(gate.WaitUntilReached());
    gate.Release();
    for (const StandInRequest& request : since(deleted + 1))
        EXPECT_EQ(request.cookie, "") << request.Line();
    EXPECT_EQ(Rows(".timeout 10000\nSELECT COUNT(*) FROM Transactions; SELECT COUNT(*) FROM Subscriptions;"),
              "0\n0\n");

    // Signing in as another account while it is under way.
    const size_t beforeLogin = service.Requests().size();
    Login("bea@example.org", "second pass");
    ASSERT_TRUE(WaitUntil([&] { return CurrentSession() > 4242; }, 30000)) << Message();
    const int changed = listener->changed.load();
    ASSERT_TRUE(WaitForBatch(changed, 90000));
    const std::vector<StandInRequest> after = since(beforeLogin);
    ASSERT_GT(after.size(), 1u);
    EXPECT_EQ(after[0].Line(), "POST /sessions/");
    const std::string cookie = after[1].cookie;
    EXPECT_NE(cookie, "");
    EXPECT_NE(cookie, kCookie);
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ(after[i].cookie, cookie) << after[i].Line();
    EXPECT_EQ(CountOf(LogText(), dropped), 2u);
    // The other account's data came whole: every song of the catalogue is stored.
    EXPECT_EQ(Rows(".timeout 10000\nSELECT COUNT(*) FROM Songs;"), std::to_string(kExtraSongs + 1) + "\n");
    OnLoop([] { ClsDatabase::Instance()->Execute("DROP TRIGGER temp.Reached"); });
}

TEST_F(SettingsTabTest, ASignOutTheServiceRefusesKeepsTheDeviceSignedIn)
{
    struct Case
    {
        const char* fault; // the DELETE's answer; null: no service at all
        bool signedOut;
        const char* message;
    };
    const Case cases[] = {
        {R"("status": 500, "body": "oops")", false, "Error|Failed to sign out of Cantilune server.|"},
        {R"("status": 403, "body": "no")", false, "Error|Failed to sign out of Cantilune server.|"},
        {R"("drop": true)", false, "Error|Failed to sign out of Cantilune server.|"},
        // Already gone on the service: signed out here too.
        {R"("status": 401, "body": "Not signed in")", true, ""},
        {R"("status": 404, "body": "")", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fault);
        if (CurrentSession() != 4242)
        {
            // The data manager's requests after the sign-out end before the service goes.
            OnLoop([] { ClsDataManager::Instance()->Stop(); });
            service.Stop();
            ASSERT_TRUE(StartSignedIn());
        }
        service.SetFaults(std::string(R"([{"method": "DELETE", "path": "/sessions/*", )") + c.fault + "}]");
        Select(0, 2, 0);
        ASSERT_TRUE(WaitForSpinnerGone());
        EXPECT_EQ(Message(), c.message);
        DismissMessage();
        EXPECT_EQ(CurrentSession(), c.signedOut ? 0 : 4242);
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sessions"), c.signedOut ? "0\n" : "1\n");
        EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'session'"), c.signedOut ? "" : "4242\n");
        EXPECT_EQ(TabRows()[c.signedOut ? 0 : 2], c.signedOut ? "0|Login" : "0|Logout");
        OnLoop([&] { EXPECT_FALSE(tab->IsSigningOut()); });
    }

    // No service at the other end: the connection's own error.
    OnLoop([] { ClsDataManager::Instance()->Stop(); });
    service.Stop();
    ASSERT_TRUE(StartSignedIn());
    const int closed = FreeLoopbackPort();
    OnLoop(
        [&]
        {
            ClsDataManager::Instance()->Stop();
            ClsDeploymentSettings::Get().Set("WebHost", ("127.0.0.1:" + std::to_string(closed)).c_str());
        });
    Select(0, 2, 0);
    ASSERT_TRUE(WaitForSpinnerGone());
    const std::string message = Message();
    EXPECT_EQ(message.rfind("Error|Failed to sign out of Cantilune server: Error -", 0), 0u) << message;
    EXPECT_EQ(CurrentSession(), 4242);
}

TEST_F(SettingsTabTest, TheWebRowsOpenTheServicesPages)
{
    ClsDeploymentSettings::Get().Set("WebHost", "www.cantilune.example:8443");
    Select(1, 1);
    Select(3, 1);
    Select(3, 2);
    Select(3, 3);
    const std::vector<std::string> pages = {
        "https://www.cantilune.example:8443/plays", "https://www.cantilune.example:8443/support",
        "https://www.cantilune.example:8443/reportProblem", "https://www.cantilune.example:8443/feedback"};
    EXPECT_TRUE(WaitUntil([&] { return Opened().size() >= 4; }));
    // Each opener runs by itself: they may arrive in any order.
    std::vector<std::string> opened = Opened();
    EXPECT_EQ(std::set<std::string>(opened.begin(), opened.end()), std::set<std::string>(pages.begin(), pages.end()));
    EXPECT_EQ(opened.size(), 4u);
}

TEST_F(SettingsTabTest, TheRowsPushTheirScreensOnTheTabsStack)
{
    Select(2, 0);
    EXPECT_EQ(TopTitle(), "Display Settings");
    OnLoop(
        [&]
        {
            EXPECT_NE(dynamic_cast<ClsDisplaySettingsView*>(stack->entries.back().view.Raw()), nullptr);
            EXPECT_EQ(stack->entries.back().parent.Raw(), tab.Raw());
            stack->Pop(ClsPointer<ClsView>());
        });
    ASSERT_TRUE(WaitUntil([&] { return TopTitle() == "Settings"; }));
    Select(2, 1);
    EXPECT_EQ(TopTitle(), "Audio Settings");
    OnLoop([&] { stack->Pop(ClsPointer<ClsView>()); });
    ASSERT_TRUE(WaitUntil([&] { return TopTitle() == "Settings"; }));
    Select(4, 1);
    EXPECT_EQ(TopTitle(), "Acknowledgements");
    OnLoop([&] { EXPECT_NE(dynamic_cast<ClsAcknowledgementsView*>(stack->entries.back().view.Raw()), nullptr); });
    // "Refresh All" and the diagnostics ask first; "No" leaves everything as it was.
    OnLoop([&] { stack->Pop(ClsPointer<ClsView>()); });
    ASSERT_TRUE(WaitUntil([&] { return TopTitle() == "Settings"; }));
    EXPECT_EQ(Select(1, 0, 1), "Refresh All|This can take a few minutes to complete. Do you want to continue?");
    EXPECT_EQ(Select(3, 4, 1),
              "Diagnostics|Do you want to send diagnostics to Cantilune?\n\nThis contains only information about how "
              "this Cantilune app has performed. It does not contain any other information about your device.");
    EXPECT_FALSE(Spinning());
    OnLoop([&] { EXPECT_TRUE(root->GetTopOverlay().IsEmpty()); });
}

TEST_F(SettingsTabTest, RefreshAllSpinsUntilTheDataManagerIsDone)
{
    ASSERT_TRUE(StartSignedIn());
    Select(1, 0, 0);
    // Online and signed in: the synchronisation runs, and its end takes the spinner off.
    bool shown = Spinning();
    ASSERT_TRUE(WaitForSpinnerGone());
    EXPECT_TRUE(shown || !service.Requests().empty());
    bool synced = false;
    for (const std::string& line : service.Lines())
        synced = synced || line.rfind("PATCH /changes/", 0) == 0;
    EXPECT_TRUE(synced);
    EXPECT_EQ(TabRows()[2], "0|Logout");

    // A synchronisation that fails takes the spinner off too (the operator is told).
    service.SetFaults(R"([{"method": "PATCH", "path": "/changes/*", "status": 500, "body": "down"}])");
    Select(1, 0, 0);
    ASSERT_TRUE(WaitForSpinnerGone());
    EXPECT_FALSE(prompts.Messages().empty());

    // While a song plays, and offline, nothing is asked for: no spinner stays behind.
    service.ClearRequests();
    OnLoop([] { ClsDataManager::SetPlayerBusyCheck([] { return true; }); });
    Select(1, 0, 0);
    EXPECT_FALSE(Spinning());
    OnLoop([] { ClsDataManager::SetPlayerBusyCheck(nullptr); });
    ScopedEnvironment offline("CANTILUNE_INTERNET_CONNECTED", "0");
    Select(1, 0, 0);
    EXPECT_FALSE(Spinning());
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(SettingsTabTest, TheAcknowledgementsWrapAnewWhenNarrowed)
{
    ClsDeploymentSettings::Get().Set("RightsNotice", "Copyright Cantilune Test Rights. Every right is kept by the "
                                                     "people who made this program, all over the world.");
    ClsDeploymentSettings::Get().Set("MusicProductionCredit", "Mara Lind");
    ClsDeploymentSettings::Get().Set("ApplicationDevelopmentCredit", "Ivo Brandt");
    Select(4, 1);
    OnLoop(
        [&]
        {
            auto* screen = dynamic_cast<ClsAcknowledgementsView*>(stack->entries.back().view.Raw());
            ASSERT_NE(screen, nullptr);
            screen->SetSize(400, 1100, 0, 1.2);
            EXPECT_EQ(RowTexts(*screen),
                      (std::vector<std::string>{
                          "0|Copyright Cantilune Test Rights. Every right is kept by the people who made this "
                          "program, all over the world.",
                          "1|Mara Lind/Music Production", "1|Ivo Brandt/Application Development",
                          std::string("2|") + ClsAcknowledgementsView::kRubberBandNotice}));
            for (const ClsTableSection& section : screen->sections)
                EXPECT_FALSE(section.header.IsEmpty());
            // What each row shows: its text, its width and the lines it is wrapped into (the
            // row is the wrapped text's height and a margin of 28).
            auto lines = [](const ClsPointer<ClsTableRowView>& row)
            {
                auto* text = static_cast<ClsTableTextRowView*>(row.Raw());
                return (text->GetHeight() - 28) / text->textFont.GetLineHeight();
            };
            const std::vector<std::string> texts = RowTexts(*screen);
            const int32_t wide = lines(screen->sections[0].rows[0]);
            const int32_t wideNotice = lines(screen->sections[2].rows[0]);
            EXPECT_GE(wide, 2);
            // A height of its own changes nothing the rows show.
            screen->SetSize(400, 900, 0, 1.2);
            EXPECT_EQ(RowTexts(*screen), texts);
            EXPECT_EQ(lines(screen->sections[0].rows[0]), wide);
            EXPECT_EQ(lines(screen->sections[2].rows[0]), wideNotice);
            EXPECT_EQ(screen->sections[0].rows[0]->GetWidth(), 400);
            // Narrowed: the same texts, each row as wide as the screen, the long ones wrapped
            // into more lines and so taller.
            screen->SetSize(200, 900, 0, 1.2);
            EXPECT_EQ(RowTexts(*screen), texts);
            EXPECT_GT(lines(screen->sections[0].rows[0]), wide);
            EXPECT_GT(lines(screen->sections[2].rows[0]), wideNotice);
            for (const ClsTableSection& section : screen->sections)
                for (const ClsPointer<ClsTableRowView>& row : section.rows)
                    EXPECT_EQ(row->GetWidth(), 200);
            // Nothing in it can be selected.
            for (const ClsTableSection& section : screen->sections)
                for (const ClsPointer<ClsTableRowView>& row : section.rows)
                    EXPECT_FALSE(row->selectable);
        });
    for (const char* key : {"RightsNotice", "MusicProductionCredit", "ApplicationDevelopmentCredit"})
        ClsDeploymentSettings::Get().Set(key, "");
}

TEST_F(SettingsTabTest, DiagnosticsMailTheLogAndACleanCopyOfTheDatabase)
{
    TempFolder temporary;
    ScopedEnvironment tmpdir("TMPDIR", temporary.Path());
    StoreSession(kCookie);
    OnLoop([] { ClsSettings::Instance()->SetString("ccliNumber", "556677"); });
    const std::string storedValue = Rows("SELECT value FROM Sessions WHERE id = 4242");
    ASSERT_GT(storedValue.size(), 1u);
    SmtpTestServer mail;
    ASSERT_TRUE(mail.StartHeld(kMailLogin, kMailPassword));
    SetMail(mail, kMailPassword);
    OnLoop([] { Log("before the diagnostics\n"); });

    Select(3, 4, 0);
    EXPECT_TRUE(Spinning());
    ASSERT_TRUE(WaitUntil([&] { return mail.Held(); }, 30000));
    // The mail waits on its own thread: the application loop answers and the log moves on.
    OnLoop([] { Log("the loop goes on while the mail waits\n"); });
    EXPECT_NE(LogText().find("the loop goes on while the mail waits"), std::string::npos);
    EXPECT_TRUE(Spinning());
    mail.Release();
    ASSERT_TRUE(WaitForSpinnerGone(60000));
    EXPECT_EQ(Message(), "Success|Successfully sent application diagnostics to Cantilune|");

    ASSERT_EQ(mail.Mails().size(), 2u);
    EXPECT_EQ(mail.Mails()[0], std::string("1 ") + kMailLogin + " " + kRecipient);
    EXPECT_EQ(Subject(mail.MailContent(1)), std::string("Application Diagnostics ") + ApplicationVersion);
    EXPECT_EQ(Subject(mail.MailContent(2)), std::string("Application Database ") + ApplicationVersion);

    // The log as it was when it was copied: it went on being written (and stays open).
    TempFolder unpacked;
    std::string names;
    WriteWholeFile(unpacked / "log.zip", mail.Attachment(1, "test.log.zip"));
    ASSERT_TRUE(UnzipWithPython(unpacked / "log.zip", unpacked.Path() + "/", names));
    EXPECT_EQ(names, "test.log\n");
    EXPECT_NE(ReadWholeFile(unpacked / "test.log").find("before the diagnostics"), std::string::npos);
    OnLoop([] { Log("after the diagnostics\n"); });
    EXPECT_NE(LogText().find("after the diagnostics"), std::string::npos);

    // The database: whole, the same as client.db but for the sessions' values.
    WriteWholeFile(unpacked / "db.zip", mail.Attachment(2, "client.db.zip"));
    ASSERT_TRUE(UnzipWithPython(unpacked / "db.zip", unpacked.Path() + "/", names));
    EXPECT_EQ(names, "client.db\n");
    const std::string copy = unpacked / "client.db";
    EXPECT_EQ(SqliteShell(copy, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(SqliteShell(copy, "SELECT id, idUser, idClient, value FROM Sessions;"), "4242|31|11|\n");
    const std::string tables = Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    EXPECT_EQ(SqliteShell(copy, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"), tables);
    size_t compared = 0;
    for (size_t start = 0, end; (end = tables.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const std::string table = tables.substr(start, end - start);
        if (table == "Sessions")
            continue;
        const std::string all = "SELECT * FROM \"" + table + "\" ORDER BY 1;";
        EXPECT_EQ(SqliteShell(copy, all), Rows(all)) << table;
        ++compared;
    }
    EXPECT_GT(compared, 10u);
    EXPECT_EQ(SqliteShell(copy, "SELECT value FROM Settings WHERE key = 'ccliNumber';"), "556677\n");
    // Neither the cookie (as stored or in the clear) nor the mail password went out.
    for (const std::string& bytes : {mail.MailContent(1), mail.MailContent(2), ReadWholeFile(copy),
                                     ReadWholeFile(unpacked / "test.log")})
    {
        EXPECT_EQ(bytes.find(kCookie), std::string::npos);
        EXPECT_EQ(bytes.find(storedValue.substr(0, storedValue.size() - 1)), std::string::npos);
        EXPECT_EQ(bytes.find(kMailPassword), std::string::npos);
    }
    // Nothing is left behind: no copy, no zip.
    for (const auto& entry : std::filesystem::directory_iterator(temporary.Path()))
        EXPECT_EQ(entry.path().filename().string().find("cantilune-diagnostics-"), std::string::npos) << entry.path();
    EXPECT_FALSE(PathExists(folder / "client.db.zip"));
    EXPECT_FALSE(PathExists(folder / "test.log.zip"));
}

TEST_F(SettingsTabTest, ARefusedLogMailSendsNoDatabase)
{
    SmtpTestServer mail;
    ASSERT_TRUE(mail.Start(kMailLogin, kMailPassword));
    SetMail(mail, "not-the-password");
    Select(3, 4, 0);
    ASSERT_TRUE(WaitForSpinnerGone(60000));
    EXPECT_EQ(Message(), "Error|Failed to send application diagnostics|");
    EXPECT_TRUE(mail.Mails().empty());
    EXPECT_EQ(mail.ConnectionCount(), 1);
    bool refused = false;
    for (const std::string& line : mail.Transcript())
        refused = refused || line.rfind("S: 535", 0) == 0;
    EXPECT_TRUE(refused);
}

TEST_F(SettingsTabTest, ATabThatGoesWhileTheMailWaitsLetsTheMailEnd)
{
    SmtpTestServer mail;
    ASSERT_TRUE(mail.StartHeld(kMailLogin, kMailPassword));
    SetMail(mail, kMailPassword);
    Select(3, 4, 0);
    ASSERT_TRUE(WaitUntil([&] { return mail.Held(); }, 30000));
    // The tab goes on the loop (as at shut-down) and waits there for the mail's thread, which
    // cannot post its answer to the loop meanwhile and must not wait for it.
    std::thread closing(
        [&]
        {
            OnLoop(
                [&]
                {
                    root->RemoveSubview(stack);
                    stack = ClsPointer<ClsStackView>();
                    tab = ClsPointer<ClsSettingsView>();
                });
        });
    EXPECT_TRUE(WaitUntil([&] { return LogText().find("waits for the diagnostics mail") != std::string::npos; }));
    mail.Release();
    closing.join();
    EXPECT_EQ(mail.Mails().size(), 2u);
    OnLoop([] {});
    EXPECT_EQ(Message(), "");
}
