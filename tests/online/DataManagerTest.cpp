/*
 * These tests drive ClsDataManager through whole start-up batches against a local test service and
 * compare the requests it received, the stored rows and the operator's messages. A test prepares
 * the device row and session by SQL, sets faults on the service, and runs RegisterClient or
 * RequestSync on the program's loop, waiting for the batch to end. Described and Batch put actual
 * and expected requests into the same text form. The database, the manager and the recorded
 * messages outlive a single batch, so tests that run several must either reset them or count on
 * what is left.
 */
#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "net/SocketHttp.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "platform/Signals.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The data manager against the web-service stand-in: device registration, the start-up batch,
// the replies and their failures.

namespace
{
// Its unusual text is there to be searched for: the first test looks through the log for it after
// all its cases.
constexpr char kCookie[] = "SESSION-5be1c0de-distinctive";

// The account data with this device (11) registered and the session kCookie of user 31 on it.
std::string SignedInData(const std::string& extra = "")
{
    ClsJson data = SignedInAccountData(kCookie);
    if (!extra.empty())
    {
        // Each top-level member of extra takes the place of the whole member of that name. For
        // example {"clients":[]} leaves the service with no devices at all, while the session data
        // stays.
        ClsJson changes = ParseJson(extra);
        for (auto* node = changes.AsObject().First(); node != nullptr; node = changes.AsObject().Next(node))
            data.SetMember(node->key, ClsJson(node->value));
    }
    return WriteJson(data);
}

// "METHOD target cookie": the cookie as "-" when none was sent, "''" when empty, "C" when it was
// kCookie, else its value.
std::vector<std::string> Described(const std::vector<StandInRequest>& requests)
{
    std::vector<std::string> lines;
    for (const StandInRequest& request : requests)
    {
        // hasCookie is tested first, so a request without a cookie gives "-" and is not taken for
        // one that sent an empty cookie.
        std::string cookie = !request.hasCookie ? "-" : request.cookie.empty() ? "''" : request.cookie == kCookie ? "C" : request.cookie;
        lines.push_back(request.Line() + " " + cookie);
    }
    return lines;
}

// Builds the expected batch in the form Described gives, with the device's own POST or PUT in
// front. Signed in with an unchanged device it has 14 lines; a new database without a session
// gives 1 + 6 + 3 = 10.
std::vector<std::string> Batch(const std::vector<std::string>& device, bool signedIn)
{
    std::vector<std::string> lines = device;
    const std::string cookie = signedIn ? " C" : " -";
    if (signedIn)
    {
        lines.push_back("GET /sessions/ C");
        lines.push_back("GET /clients/11 C");
    }
    for (const char* path : {"/settings/", "/currencies/", "/countries/", "/subscribables/", "/priceBands/", "/plans/"})
        lines.push_back(std::string("GET ") + path + cookie);
    // Without a session the song, arrangement and product requests carry an empty cookie, whereas
    // the catalogue requests above carry none.
    const std::string always = signedIn ? " C" : " ''";
    if (signedIn)
        lines.push_back("GET /users/ C");
    for (const char* path : {"/songs/?simple=true", "/arrangements/?idUser=0&simple=true", "/products/?purchased=true"})
        lines.push_back(std::string("GET ") + path + always);
    if (signedIn)
    {
        lines.push_back("GET /transactions/ C");
        lines.push_back("GET /subscriptions/ C");
    }
    return lines;
}

class DataManagerTest : public OnlineTest
{
protected:
    // The id is read on the loop, where the manager changes it, and copied out for the test to
    // compare.
    int32_t ClientId()
    {
        int32_t id = 0;
        OnLoop([&] { id = ClsDatabase::Instance()->GetClientId(); });
        return id;
    }
};
} // namespace

TEST_F(DataManagerTest, StartUpBatchesGoOutInOrderWithTheirCookiesOverOneConnection)
{
    struct Case
    {
        const char* name;
        const char* deviceRow; // SQL of this device's stored row, or null for a new database
        bool signedIn;
        std::vector<std::string> device;
    };
    // The program reports build 335 and database version 69. A stored row that differs in either
    // number, such as 334 or 68, calls for a PUT first; an equal row calls for nothing, and no row
    // for a POST. The registration goes without a cookie even when a session is stored.
    const std::vector<Case> cases = {
        {"new database", nullptr, false, {"POST /clients/ -"}},
        {"upgraded database, signed in", "(11, 'Windows PC', 335, 68)", true, {"PUT /clients/11 -"}},
        {"new build, not signed in", "(11, 'Windows PC', 334, 69)", false, {"PUT /clients/11 -"}},
        {"unchanged database, signed in", "(11, 'Windows PC', 335, 69)", true, {}},
        {"unchanged database, not signed in", "(11, 'Windows PC', 335, 69)", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new database gets a service that does not have this device signed in yet, since the
        // POST is to register it.
        ASSERT_TRUE(StartService(c.deviceRow != nullptr ? SignedInData() : StandInAccountData()));
        Sql("DELETE FROM Sessions");
        Sql("DELETE FROM Clients");
        Sql("DELETE FROM Settings WHERE key = 'session'");
        // The session key was deleted by SQL, behind the settings object, so the object is freed
        // too before StoreSession writes a new session.
        OnLoop([] { ClsSettings::Free(); });
        if (c.signedIn)
            StoreSession(kCookie);
        if (c.deviceRow != nullptr)
            Sql(std::string("INSERT OR REPLACE INTO Clients VALUES") + c.deviceRow);
        bool answer = false;
        ASSERT_TRUE(RunBatch([&] { answer = ClsDataManager::Instance()->RegisterClient(); }));
        EXPECT_TRUE(answer);
        const std::vector<StandInRequest> requests = service.Requests();
        EXPECT_EQ(Described(requests), Batch(c.device, c.signedIn));
        // Comparing each request's connection with the first one's proves that the whole batch
        // shared a single connection.
        for (const StandInRequest& request : requests)
            EXPECT_EQ(request.connection, requests.front().connection) << request.Line();
        if (c.deviceRow == nullptr)
        {
            // A new device sends a null id, because the service assigns it. The row checked below
            // then has the id 11 from the reply.
            EXPECT_EQ(ParseJson(requests.front().body),
                      ParseJson(R"({"id":null,"name":"Windows PC","buildVersion":335,"databaseVersion":69})"));
            EXPECT_EQ(Rows("SELECT * FROM Clients"), "11|Windows PC|335|69\n");
        }
        else if (!c.device.empty())
        {
            // The PUT carries the numbers of the running program, 335 and 69, and not the older
            // 334 or 68 of the stored row.
            ClsJson sent = ParseJson(requests.front().body);
            EXPECT_EQ(sent, ParseJson(R"({"id":11,"name":"Windows PC","buildVersion":335,"databaseVersion":69})"));
        }
        // The replies were stored under this device's id, adopted from the first reply.
        EXPECT_EQ(ClientId(), 11);
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Currencies"), "2\n");
        EXPECT_EQ(Rows("SELECT id, title FROM Songs"), "1001|Morning Light\n");
        EXPECT_EQ(Rows("SELECT id FROM Arrangements"), "8001\n");
        // Transactions are requested only when signed in, so the other cases must find the table
        // empty.
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Transactions"), c.signedIn ? "1\n" : "0\n");
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>());
        prompts.Clear();
        // The next case needs a fresh manager and empty account tables: the signed-in second case
        // stores a transaction, and the third, without a session, expects none.
        ResetManager();
        Sql("DELETE FROM TransactionItems");
        Sql("DELETE FROM Transactions");
        Sql("DELETE FROM Subscriptions");
        service.Stop();
    }
    // Checked after all cases, two of which sent the cookie: it must not have reached the log.
    EXPECT_EQ(LogText().find(kCookie), std::string::npos);
}

TEST_F(DataManagerTest, OfflineTheStartUpBatchWaitsInTheQueue)
{
    ASSERT_TRUE(StartService(SignedInData()));
    Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
    StoreSession(kCookie);
    ScopedEnvironment offline("CANTILUNE_INTERNET_CONNECTED", "0");
    std::vector<std::string> queued;
    bool answer = false;
    // The batch is started and its queue read in one callback, so the loop gets no turn in between
    // to change the queue.
    OnLoop(
        [&]
        {
            answer = ClsDataManager::Instance()->RegisterClient();
            for (const ClsDataManagerRequest& request : ClsDataManager::Instance()->GetQueue())
                queued.push_back(std::string(request.request.method.CStr()) + " " + request.request.path.CStr());
        });
    // Being offline is no failure: RegisterClient still returns true and the requests stay queued.
    EXPECT_TRUE(answer);
    // The queue ends with the plans; the user, song and account requests of a full batch are not
    // in it at this point.
    EXPECT_EQ(queued, (std::vector<std::string>{"GET /sessions/", "GET /clients/11", "GET /settings/",
                                                "GET /currencies/", "GET /countries/", "GET /subscribables/",
                                                "GET /priceBands/", "GET /plans/"}));
    EXPECT_EQ(service.ConnectionCount(), 0);
}

TEST_F(DataManagerTest, AFailedRequestShowsTheStartOfItsReplyLiterallyAndDropsTheBatch)
{
    ASSERT_TRUE(StartService());
    std::string body = "%s %d 100% wrong: ";
    // The text starts with 18 characters and grows by tens to 158, then is cut to 150. That is
    // longer than the 100 characters the message shows, and its percent signs would be altered if
    // it were used as a format.
    while (body.size() < 150)
        body += "0123456789";
    body.resize(150);
    ClsJson fault;
    fault.SetMember(ClsString("method"), ClsJson("GET"));
    fault.SetMember(ClsString("path"), ClsJson("/currencies/"));
    fault.SetMember(ClsString("status"), ClsJson(500));
    fault.SetMember(ClsString("body"), ClsJson(ClsString(body.c_str())));
    service.SetFaults("[" + WriteJson(fault) + "]");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    // The failed currencies request is the last one sent, so the countries are not asked for and
    // their table stays empty.
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"POST /clients/", "GET /settings/", "GET /currencies/"}));
    EXPECT_EQ(prompts.Messages(),
              (std::vector<std::string>{"Error|Failed to retrieve currencies\n\nError; " + body.substr(0, 100) + "|"}));
    // The dropped batch still notifies the listener, and does so once, not for each request given
    // up.
    EXPECT_EQ(listener->changed.load(), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Countries"), "0\n");
}

TEST_F(DataManagerTest, AFailedRegistrationIsAnUpdateFailureWithAnEmptyName)
{
    ASSERT_TRUE(StartService());
    service.SetFaults(R"([{"method":"POST","path":"/clients/","status":401,"body":"denied"}])");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    // The space before the line break is where the name would stand, as it is empty here. The
    // reply is shorter than 100 characters and appears whole.
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to update \n\nError; denied|"}));
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"POST /clients/"}));
    // A refused registration leaves the database in place, unlike an unknown device in the next
    // test.
    EXPECT_TRUE(PathExists(DbPath()));
}

TEST_F(DataManagerTest, AnUnknownDeviceSetsTheDatabaseAsideAndAsksToQuit)
{
    // The session is still valid here, so the batch gets past GET /sessions/ and stops at the
    // device, which the emptied list lacks.
    ASSERT_TRUE(StartService(SignedInData(R"({"clients":[]})")));
    Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
    StoreSession(kCookie);
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /sessions/", "GET /clients/11"}));
    EXPECT_TRUE(prompts.Messages().empty());
    // The case is put as a question with a button and not as a plain message, because the program
    // waits for the answer before it ends.
    ASSERT_EQ(prompts.Questions().size(), 1u);
    EXPECT_EQ(prompts.Questions()[0],
              "Error|Client information missing from Cantilune server.\n\nThis is probably due to using a Beta "
              "version.\n\nPlease restart and login again.|Quit");
    EXPECT_FALSE(PathExists(DbPath()));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind("client_", 0) == 0)
            aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    // The name holds the current time, so only its length is compared with that of a sample name.
    EXPECT_EQ(aside[0].size(), std::string("client_2024_01_05_10_00_00.db").size());

    // Nothing touches the closed database afterwards: no request, no file.
    OnLoop(
        []
        {
            // These calls would normally queue requests or use the database. Opening it again
            // would create a new, empty file at the old path, which the checks below would notice.
            ClsDataManager::Instance()->RequestSync(true, true);
            ClsDataManager::Instance()->RefreshUser();
            ClsDataManager::Instance()->RegisterClient();
        });
    EXPECT_FALSE(PathExists(DbPath()));
    EXPECT_EQ(service.Lines().size(), 2u);
    // "Quit" ends the program.
    TakeQuitRequest(0);
    // A quit request left from before was taken just above, so the one found next must come from
    // this answer.
    OnLoop([this] { prompts.Answer(0, 0); });
    EXPECT_TRUE(TakeQuitRequest(0));
}

// Another connection keeps the database in WAL mode with a change not yet checkpointed: the
// database goes aside with its "-wal" and "-shm" files, and the kept copy still has the change.
TEST_F(DataManagerTest, AnUnknownDeviceTakesTheDatabasesWalAlong)
{
    ASSERT_TRUE(StartService(SignedInData(R"({"clients":[]})")));
    Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
    StoreSession(kCookie);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
    // With automatic checkpoints off, the inserted row stays in the "-wal" file. The connection is
    // kept open during the batch, because SQLite checkpoints and removes the WAL when the last
    // connection closes.
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           " INSERT INTO Settings (key, value) VALUES ('mark', 'in the WAL');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(PathExists(DbPath() + "-wal"));
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    ASSERT_EQ(prompts.Questions().size(), 1u);
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    {
        std::string name = entry.path().filename().string();
        // The "-wal" and "-shm" files share the prefix, so the length of the name is what singles
        // out the database file.
        if (name.rfind("client_", 0) == 0 && name.size() == std::string("client_2024_01_05_10_00_00.db").size())
            aside = entry.path().string();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_FALSE(PathExists(DbPath()));
    EXPECT_FALSE(PathExists(DbPath() + "-wal"));
    EXPECT_FALSE(PathExists(DbPath() + "-shm"));
    // This has to be checked before the other connection closes, as closing may remove the WAL.
    EXPECT_TRUE(PathExists(aside + "-wal"));
    sqlite3_close(other);
    EXPECT_EQ(SqliteShell(aside, "SELECT value FROM Settings WHERE key = 'mark';"), "in the WAL\n");
    TakeQuitRequest(0);
    OnLoop([this] { prompts.Answer(0, 0); });
    EXPECT_TRUE(TakeQuitRequest(0));
}

TEST_F(DataManagerTest, ARefusedConnectionIsReported)
{
    // Nothing listens on this port and no service is started, so the connection is refused at
    // once.
    const int port = FreeLoopbackPort();
    ClsDeploymentSettings::Get().Set("WebHost", ("localhost:" + std::to_string(port)).c_str());
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Connection to Cantilune server failed|"}));
    // Starts at -1, so that 0 can only come from the queue, which the failure must have emptied.
    int count = -1;
    OnLoop([&] { count = static_cast<int>(ClsDataManager::Instance()->GetQueue().Count()); });
    EXPECT_EQ(count, 0);
}

// A network that stays down fails every synchronisation alike (each stop of a song starts one):
// the operator is told once, and again only after the service has answered or when they ask
// for a synchronisation themselves.
TEST_F(DataManagerTest, TheSameConnectionFailureIsShownOnceUntilTheServiceAnswersOrTheOperatorAsks)
{
    const std::string failure = "Error|Connection to Cantilune server failed|";
    const std::string refused = "localhost:" + std::to_string(FreeLoopbackPort());
    ClsDeploymentSettings::Get().Set("WebHost", refused.c_str());
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    // The second batch fails in the same way and adds no message; it only leaves the line in the
    // log checked below.
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{failure}));
    EXPECT_NE(LogText().find("Error (shown already, not again until the service answers): Connection to Cantilune "
                             "server failed\n"),
              std::string::npos);

    // "Synchronize with cloud": the operator waits for this one.
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(false, true); }));
    // The service has not answered in between, yet the failure is shown again because the operator
    // asked.
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{failure, failure}));

    // The service answers; the next time it cannot be reached is news again.
    ASSERT_TRUE(StartService());
    // This successful batch adds no message, so the count stays at two, but it makes the next
    // failure count as new.
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(prompts.Messages().size(), 2u);
    ClsDeploymentSettings::Get().Set("WebHost", refused.c_str());
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{failure, failure, failure}));
}

TEST_F(DataManagerTest, ALostConnectionSendsTheRequestOnceMoreAndASecondLossIsTheFailure)
{
    ASSERT_TRUE(StartService());
    // Only the first attempt is dropped, so the repeated request gets its reply and the batch goes
    // on through the plans without a message.
    service.SetFaults(R"([{"path":"/countries/","drop":true,"times":1}])");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    std::vector<std::string> lines = service.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /countries/"), 2);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Countries"), "1\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Plans"), "1\n");

    // A service that drops every connection: the second loss ends the batch.
    service.ClearRequests();
    // Without "times" the repeat is dropped as well. The device was registered by the batch
    // before, so this one begins with the settings and ends after two attempts.
    service.SetFaults(R"([{"path":"/settings/","drop":true}])");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /settings/", "GET /settings/"}));
    // Nothing follows "Error; " because a lost connection leaves no reply to quote.
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to retrieve settings\n\nError; |"}));
    // Lost again the same way, with no answer between: the operator has been told already.
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(prompts.Messages().size(), 1u);
}

TEST_F(DataManagerTest, ClientIdsOutsideThirtyTwoBitsAreRefusedNotCut)
{
    // Cut to 32 bits, 4294967301 (2^32 + 5) would pass as 5 and 2147483648 would turn negative.
    // The id has to stay 0 for these, as for 0 and -5.
    for (const char* id : {"0", "-5", "2147483648", "4294967301"})
    {
        SCOPED_TRACE(id);
        ASSERT_TRUE(StartService());
        Sql("DELETE FROM Clients");
        // Without a stored row and with the id back at 0, the batch registers the device again and
        // so receives the faulty id.
        OnLoop([] { ClsDatabase::Instance()->SetClientId(0); });
        // The body is JSON inside a JSON string, so its quotes need backslashes, which the raw
        // string literal passes on unchanged.
        service.SetFaults(std::string(R"([{"method":"POST","path":"/clients/","body":"{\"id\":)") + id +
                          R"(,\"name\":\"Windows PC\",\"buildVersion\":335,\"databaseVersion\":69}"}])");
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
        EXPECT_EQ(ClientId(), 0);
        service.Stop();
    }
    // A valid one is taken.
    ASSERT_TRUE(StartService());
    Sql("DELETE FROM Clients");
    // 2147483647 is the largest value that fits. The reply leaves out both version numbers, and
    // the id is adopted all the same.
    service.SetFaults(R"([{"method":"POST","path":"/clients/","body":"{\"id\":2147483647,\"name\":\"Windows PC\"}"}])");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    EXPECT_EQ(ClientId(), 2147483647);
}

// A service that takes the settings request and never answers it: the request fails once its
// time-out has passed, without being sent again (which would hold the start-up as long once
// more), and its box says why. The rest of the batch goes.
TEST_F(DataManagerTest, ARequestLeftUnansweredFailsAtItsTimeOutSayingSo)
{
    ASSERT_TRUE(StartService());
    service.SetFaults(R"([{"path":"/settings/","delay":600000}])");
    PinnedClock clock;
    // The clock has to move in the middle of the batch, so the test starts it directly and notes
    // the listener's count, from which WaitForBatch can tell that it ended.
    const int before = listener->changed.load();
    OnLoop([] { ClsDataManager::Instance()->RegisterClient(); });
    // The clock may only move once the service has the settings request; moved earlier, it could
    // time out the registration before it.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::vector<std::string> lines = service.Lines();
            return std::find(lines.begin(), lines.end(), "GET /settings/") != lines.end();
        },
        30000));
    // Nothing is decided before the time-out, however long the program waits in real time.
    OnLoop([] {});
    // The empty callback before this gives the loop a turn, so a failure decided too early would
    // have shown by now.
    EXPECT_TRUE(prompts.Messages().empty());
    // One second more than the time-out, so that the limit is surely passed.
    clock.Advance(ClsSocketHttp::kTimeoutMs + 1000);
    ASSERT_TRUE(WaitForBatch(before, 30000));
    // The settings request appears once: a time-out is not followed by a second attempt, as a lost
    // connection is.
    EXPECT_EQ(service.Lines(), (std::vector<std::string>{"POST /clients/", "GET /settings/"}));
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Error|Failed to retrieve settings\n\nError; timed out|"}));
    EXPECT_NE(LogText().find("Error: GET /settings/ timed out\n"), std::string::npos);
    // The connection's close may wait on the silent service too.
    clock.Advance(ClsSocketHttp::kTimeoutMs + 1000);
}
