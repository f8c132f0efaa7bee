/*
 * The tests here run the whole start-up batch against a local test service and then look at what
 * the replies left in the database, the settings, the session and the recorded messages. SetUp
 * gives both sides the same device row and session, so a batch starts out signed in. Fault
 * describes one altered reply, and Start hands a list of them to the service, clears the records
 * of the batch before and runs RegisterClient. Rows stay in the database from one Start to the
 * next within a test, which several tests need to compare two batches.
 */
#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// What each reply of the start-up batch leaves behind: rows (read with the sqlite3 shell),
// settings, the signed-in user and the operator's messages, for good and failing replies.

namespace
{
// Both sides use this value: WithSession puts it into the service's data and SetUp stores it on
// the device.
constexpr char kCookie[] = "SESSION-77aa-replies";

std::string WithSession(const std::string& data)
{
    ClsJson json = ParseJson(data);
    AddSignedInDevice(json, kCookie);
    return WriteJson(json);
}

// The default status of 200 matters: the reply then counts as answered, so the test reaches the
// parsing and merging of the body and not the handling of a failed request.
std::string Fault(const char* path, const std::string& body, int status = 200)
{
    ClsJson fault;
    fault.SetMember(ClsString("method"), ClsJson("GET"));
    fault.SetMember(ClsString("path"), ClsJson(path));
    fault.SetMember(ClsString("status"), ClsJson(status));
    fault.SetMember(ClsString("body"), ClsJson(ClsString(body.data(), body.size())));
    return WriteJson(fault);
}

class RepliesTest : public OnlineTest
{
protected:
    // The row (11, 335, 69) matches the build and database version the program reports, so the
    // batch has no PUT of the device and begins with GET /sessions/. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        OnlineTest::SetUp();
        ASSERT_TRUE(StartService(WithSession(StandInAccountData())));
        Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
        StoreSession(kCookie);
    }

    // The start-up batch with these faults (a JSON array).
    void Start(const std::string& faults = "[]")
    {
        // The records are cleared before the batch, so the requests and messages read afterwards
        // belong to this batch alone. Called without an argument, it puts an empty list in place
        // of the faults set before.
        service.SetFaults(faults);
        service.ClearRequests();
        prompts.Clear();
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    }

    // Gives the value followed by a newline, or an empty string when the key has no row.
    std::string Setting(const char* key)
    {
        return Rows(std::string("SELECT value FROM Settings WHERE key = '") + key + "'");
    }
};
} // namespace

TEST_F(RepliesTest, OnlyAnEmptySessionListSignsTheDeviceOut)
{
    // None of these bodies is an empty JSON array: they are blank, unparsable, of another type, or
    // lists with unusable elements. The stored session 4242 has to survive them all.
    for (const char* body : {"", "null", "{}", "[1]", "<html>", R"([{"value":"x"}])", R"([{"value":"x"},{}])"})
    {
        SCOPED_TRACE(body);
        Start("[" + Fault("/sessions/", body) + "]");
        EXPECT_EQ(Rows("SELECT id FROM Sessions"), "4242\n");
        EXPECT_EQ(Setting("session"), "4242\n");
        EXPECT_TRUE(prompts.Messages().empty());
        // Fourteen is the full signed-in batch: session and device, six catalogue requests, then
        // the user, songs, arrangements, products, transactions and subscriptions.
        EXPECT_EQ(service.Lines().size(), 14u); // the whole batch
    }

    // The blanks around and inside the brackets still parse as an empty array, so this is the one
    // reply that signs out. The batch ends there, and no later request goes out with the old
    // session.
    Start("[" + Fault("/sessions/", " [ ] ") + "]");
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/"}));
    EXPECT_EQ(prompts.Messages(),
              (std::vector<std::string>{"Login|This device has been logged out by another sign-in.\n\nTo access "
                                        "your songs, playlists and arrangements please login again.|"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sessions"), "0\n");
    EXPECT_EQ(Setting("session"), "");
    // Starts at -1 so that the 0 expected below can only come from the session itself.
    int64_t user = -1;
    OnLoop([&] { user = ClsSession::GetCurrent()->idUser; });
    EXPECT_EQ(user, 0);
    // The database as it was before the sign-out is kept beside it.
    int backups = 0;
    // rfind with position 0 matches only at the start of the name, which makes it a prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        backups += entry.path().filename().string().rfind("before_logged_out_", 0) == 0 ? 1 : 0;
    // The folder has served the earlier batches of this test too, so a count of one also shows
    // that none of the unusable bodies caused a backup.
    EXPECT_EQ(backups, 1);
}

TEST_F(RepliesTest, TheSettingsTellOfNewVersionsAndNewsOnceAndKeepTheirValues)
{
    struct Case
    {
        const char* versionWarn;
        bool update;
    };
    const std::vector<Case> cases = {{"3.4.1", true},      {"3.4.0.335", false}, {"3.4", false},
                                     {"3.3.9.999", false}, {"3.4.0.336", true},  {"4", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.versionWarn);
        Start("[" + Fault("/settings/", std::string(R"({"versionWarn":")") + c.versionWarn + R"("})") + "]");
        std::vector<std::string> expected;
        // A message is recorded as title, text and link between bars; the link stays empty for
        // messages that have none.
        if (c.update)
            expected.push_back("Update|There is a new version of Cantilune available.\n\nClick HERE to download.|https://" +
                               service.Host() + "/download.htm");
        EXPECT_EQ(prompts.Messages(), expected);
    }

    // The percent signs check that the news is shown and stored as it is and not used as a format
    // string. The number 0 of allowRegister ends up as the text "0".
    const std::string news = R"({"news":"Sunday 100% ready: %s","allowRegister":0,"changeCutoff":"2024-02-01 00:00:00"})";
    Start("[" + Fault("/settings/", news) + "]");
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"News|Sunday 100% ready: %s|"}));
    EXPECT_EQ(Setting("news"), "Sunday 100% ready: %s\n");
    EXPECT_EQ(Setting("allowRegister"), "0\n");
    EXPECT_EQ(Setting("changeCutoff"), "2024-02-01 00:00:00\n");
    // The same news again equals the stored value, so it is not shown a second time.
    Start("[" + Fault("/settings/", news) + "]");
    EXPECT_TRUE(prompts.Messages().empty());
    // A newer version hides the news, which then waits.
    Start("[" + Fault("/settings/", R"({"versionWarn":"9","news":"Other"})") + "]");
    EXPECT_EQ(prompts.Messages().size(), 1u);
    // The stored news stays the old one, because storing "Other" now would make the next batch
    // take it for news already shown.
    EXPECT_EQ(Setting("news"), "Sunday 100% ready: %s\n");
    Start("[" + Fault("/settings/", R"({"news":"Other"})") + "]");
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"News|Other|"}));

    // A settings reply that does not parse costs one message, yet the other requests still go out.
    Start("[" + Fault("/settings/", "{not json") + "]");
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to download settings|"}));
    EXPECT_EQ(service.Lines().size(), 14u);
}

TEST_F(RepliesTest, FailedMergesShowTheirMessagesAndTheBatchGoesOn)
{
    // A country of ours names currency 3, which the reply lacks: the currencies cannot be
    // mirrored, the countries can (and then drop that country).
    Sql("INSERT INTO Currencies VALUES(1, 'Pound', '£%.2f', 'GBP'), (2, 'Dollar', '$%.2f', 'USD'),"
        " (3, 'Euro', '%.2f', 'EUR')");
    Sql("INSERT INTO Countries VALUES(33, 'France', 3)");
    // Three replies that parse as JSON but cannot be stored: a subscription to a plan that does
    // not exist, a transaction whose id is text, and a song list holding a number.
    Start("[" + Fault("/subscriptions/", R"([{"id":91,"idUser":31,"idPlan":999,"stripeCode":"","status":1,"validUntil":null}])") +
          "," + Fault("/transactions/", R"([{"id":"seven"}])") + "," +
          Fault("/songs/?simple=true", "[1]") + "]");
    // The messages follow the order of the requests. Arrangements and products have no fault of
    // their own, but fail as well in this batch.
    EXPECT_EQ(prompts.Messages(),
              (std::vector<std::string>{"Error|Failed to download currencies|", "Error|Failed to download purchased songs|",
                                        "Error|Failed to save default arrangements|",
                                        "Error|Failed to download purchased products|",
                                        "Error|Failed to download transactions|",
                                        "Error|Failed to synchronise subscriptions|"}));
    // The failed merge leaves the table as it was, with currency 3 still in it.
    EXPECT_EQ(Rows("SELECT id FROM Currencies ORDER BY id"), "1\n2\n3\n");
    EXPECT_EQ(Rows("SELECT id FROM Countries"), "44\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Subscriptions"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Transactions"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), "0\n");
    EXPECT_EQ(service.Lines().size(), 14u);

    // The next batch mirrors the currencies (the country went) and stores the rest.
    Start();
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
    EXPECT_EQ(Rows("SELECT id FROM Currencies ORDER BY id"), "1\n2\n");
    EXPECT_EQ(Rows("SELECT id, validUntil FROM Subscriptions"), "90|2025-01-31\n");
    EXPECT_EQ(Rows("SELECT id, idUser, datetime FROM Transactions"), "700|31|2024-02-01 09:30:00\n");
    EXPECT_EQ(Rows("SELECT id, downloaded FROM Songs"), "1001|0\n");
}

TEST_F(RepliesTest, ATierPlansStillNeedIsDeletedAfterThePlansOrReportedOnce)
{
    // The first batch fills the tables, so that the tier and plan added next are the only rows the
    // service does not know.
    Start();
    // Plan 11 of tier 3 is ours only: the service's replies lack both.
    Sql("INSERT INTO Subscribables VALUES(3, 'Old', 'tier_old', 0)");
    Sql("INSERT INTO Plans VALUES(11, 3, 1, '0001-00-00', 9.99, 'plan_old')");
    Start();
    std::vector<std::string> lines = service.Lines();
    // The tiers arrive before the plans, while plan 11 still points to tier 3, so the tier cannot
    // go yet. The plans reply removes plan 11, and a second request for the tiers at the end of
    // the batch removes tier 3.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /subscribables/"), 2);
    EXPECT_EQ(lines.back(), "GET /subscribables/");
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT id FROM Subscribables ORDER BY id"), "1\n2\n");
    EXPECT_EQ(Rows("SELECT id FROM Plans ORDER BY id"), "10\n");

    // Once asked again in this run, a tier that plans still need is reported at once.
    Sql("INSERT INTO Subscribables VALUES(3, 'Old', 'tier_old', 0)");
    Sql("INSERT INTO Plans VALUES(11, 3, 1, '0001-00-00', 9.99, 'plan_old')");
    // This reply keeps plan 11 on tier 3 although the tiers reply lacks that tier, so the conflict
    // cannot resolve itself.
    const std::string plans = R"([{"id":10,"idSubscribable":1,"idCurrency":1,"interval":"0001-00-00","dbAmount":49.99,"stripeCode":"plan_year"},{"id":11,"idSubscribable":3,"idCurrency":1,"interval":"0001-00-00","dbAmount":9.99,"stripeCode":"plan_old"}])";
    Start("[" + Fault("/plans/", plans) + "]");
    lines = service.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /subscribables/"), 1);
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to download tiers|"}));
    EXPECT_EQ(Rows("SELECT id FROM Subscribables ORDER BY id"), "1\n2\n3\n");
}

TEST_F(RepliesTest, TheSignedInUserIsReadAgainAndTheAccountListsAreKept)
{
    Start("[" + Fault("/users/", R"([{"id":31,"email":"ann@example.org","password":"digest2","salt":"s","name":"Ann Smith","idCountry":44,"idCurrency":1,"stripeID":"cus_31","idPaymentMethod":null,"maxClients":4}])") +
          "]");
    // The results are copied out inside the loop callback and compared after it. If arrangement
    // 8001 were missing, linked would stay 0 and the expectation would fail without a null pointer
    // being followed.
    ClsString name;
    int64_t songs = 0;
    int64_t linked = 0;
    OnLoop(
        [&]
        {
            name = ClsSession::GetCurrent()->user->name;
            ClsDataManager* manager = ClsDataManager::Instance();
            songs = manager->GetAccountSongs().Count();
            ClsArrangementSimpleSet& arrangements = manager->GetArrangements();
            if (ClsPointer<ClsArrangementSimple>* found = arrangements.Lookup(8001))
                linked = (*found)->song->id;
        });
    EXPECT_EQ(name, "Ann Smith");
    EXPECT_EQ(songs, 1);
    EXPECT_EQ(linked, 1001);
    // The LIKE yields 1 when the stored password starts with that prefix, so the column does not
    // hold the plain "digest2" of the reply.
    EXPECT_EQ(Rows("SELECT name, maxClients, password LIKE 'aes256gcm:%' FROM Users WHERE id = 31"), "Ann Smith|4|1\n");
}
