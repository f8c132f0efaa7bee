#include "support/OnlineFixtures.h"

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"

namespace
{
// The comma depends on the text gathered so far, so none leads the result: "Yes" and "No" give
// "Yes,No", and an empty list gives an empty string.
std::string Join(const ClsList<ClsString>& texts)
{
    std::string joined;
    for (const ClsString& text : texts)
        joined += (joined.empty() ? "" : ",") + std::string(text.CStr());
    return joined;
}
} // namespace

void RecordedPrompts::ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is copied by its length, so a zero character inside it would stay in the record;
    // title and link end at their first one.
    messages_.push_back(std::string(title.CStr()) + "|" + std::string(text.CStr(), text.Length()) + "|" +
                        link.CStr());
}

void RecordedPrompts::AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                                  const std::function<void(int32_t)>& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Question and answer are added under one lock, so an index into Questions() fits Answer()
    // until Clear empties both lists.
    questions_.push_back(std::string(title.CStr()) + "|" + text.CStr() + "|" + Join(buttons));
    answers_.push_back(answer);
}

std::vector<std::string> RecordedPrompts::Messages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordedPrompts::Questions()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
}

void RecordedPrompts::Answer(size_t index, int32_t button)
{
    // The callback is copied under the lock and called after its release. It may show a message or
    // ask another question, which locks the same non-recursive mutex and would otherwise deadlock.
    std::function<void(int32_t)> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An index with no question behind it is ignored, so a test that answers too early sees no
        // effect rather than a failure.
        if (index >= answers_.size())
            return;
        answer = answers_[index];
    }
    answer(button);
}

void RecordedPrompts::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    questions_.clear();
    answers_.clear();
}

void OnlineTest::SetUp()
{
    DatabaseTest::SetUp();
    ClsSettings::Free();
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    // Set before the loop gets MessageInit, so that the handler already finds this test's folder.
    DataFolder = ClsString(folder.Path().c_str());
    application.GetLoop().Start();
    application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);
    OnLoop(
        [this]
        {
            ClsOnlinePrompts::Set(&prompts);
            listener = new CountingListener();
        });
}

void OnlineTest::TearDown()
{
    OnLoop(
        [this]
        {
            // These go while the loop still runs, in one handler. The prompts object is a member
            // of the test, so the program's pointer to it has to be cleared before the test is
            // destroyed.
            delete listener;
            listener = nullptr;
            ClsDataManager::Free();
            ClsDownloadManager::FreeInstance();
            ClsOnlinePrompts::Set(nullptr);
            ClsSession::SetCurrent(ClsSession());
        });
    // MessageFree needs a running loop to be handled, so Stop comes after it; the service stops
    // last, when the loop can no longer call it.
    application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
    application.GetLoop().Stop();
    service.Stop();
    ClsDeploymentSettings::Get().Set("WebHost", "");
    ClsSettings::Free();
    DataFolder = ClsString();
    DatabaseTest::TearDown();
}

// Old manager and listener are replaced within one handler, so no other message is handled in
// between. The new listener counts from 0, so a count read before the reset must not be passed to
// WaitForBatch after it.
void OnlineTest::ResetManager()
{
    OnLoop(
        [this]
        {
            delete listener;
            ClsDataManager::Free();
            ClsSession::SetCurrent(ClsSession());
            listener = new CountingListener();
        });
}

bool OnlineTest::StartService(const std::string& data, const std::string& clock)
{
    // WebHost changes only after a successful start; on failure it keeps its former value.
    if (!service.Start(data, clock))
        return false;
    ClsDeploymentSettings::Get().Set("WebHost", service.Host().c_str());
    return true;
}

bool OnlineTest::WaitForBatch(int changedBefore, int limitMs)
{
    return WaitUntil(
        [&]
        {
            // The count is atomic and can be read here, but the queue is looked at on the loop.
            // Both conditions are needed: with changedBefore 2, a count of 3 still waits while
            // more requests are queued.
            if (listener->changed.load() <= changedBefore)
                return false;
            bool idle = false;
            OnLoop([&] { idle = ClsDataManager::Instance()->GetQueue().IsEmpty(); });
            return idle;
        },
        limitMs);
}

bool OnlineTest::RunBatch(const std::function<void()>& call, int limitMs)
{
    // Read before the call, because the batch may end before WaitForBatch first looks. If the
    // count goes from 1 to 2 in that time, comparing with 1 still notices it.
    const int before = listener->changed.load();
    OnLoop(call);
    return WaitForBatch(before, limitMs);
}

std::string OnlineTest::Rows(const std::string& sql) const
{
    // The shell opens the database file on its own connection, so it sees committed rows only.
    return SqliteShell(DbPath(), sql);
}

// The cookie is pasted into the JSON unescaped, so it must not hold quotes or backslashes. The
// same goes for the other functions here that take one.
void AddSignedInDevice(ClsJson& data, const std::string& cookie)
{
    data.SetMember(ClsString("sessions"),
                   ParseJson(std::string(R"([{"id":4242,"value":")") + cookie +
                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00"}])"));
    data.SetMember(ClsString("clients"),
                   ParseJson(R"([{"id":11,"name":"Windows PC","buildVersion":335,"databaseVersion":69}])"));
}

void AddTwoSignedInDevices(ClsJson& data, const std::string& cookie, const std::string& otherCookie)
{
    data.SetMember(ClsString("sessions"),
                   ParseJson(std::string(R"([{"id":4242,"value":")") + cookie +
                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00"},{"id":4343,"value":")" +
                             otherCookie + R"(","idUser":31,"idClient":12,"timeout":"2030-01-01 00:00:00"}])"));
    data.SetMember(ClsString("clients"),
                   ParseJson(R"([{"id":11,"name":"Windows PC","buildVersion":335,"databaseVersion":69},)"
                             R"({"id":12,"name":"Windows PC","buildVersion":335,"databaseVersion":69}])"));
}

ClsJson SignedInAccountData(const std::string& cookie)
{
    ClsJson data = ParseJson(StandInAccountData());
    AddSignedInDevice(data, cookie);
    return data;
}

// A failed ASSERT leaves only this function, so the caller runs on with a half-made database
// unless it checks for the failure.
void SeedSignedInDatabase(const std::string& path, const std::string& cookie)
{
    // The settings are this database's: a copy an earlier test left (read from another database,
    // or from none) would stand in for its version.
    ClsSettings::Free();
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ASSERT_TRUE(ClsDatabase::Instance()->Execute(
        "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)"));
    // The device's row and id are in place before the session that names client 11 is inserted.
    ClsDatabase::Instance()->SetClientId(11);
    ClsSession session;
    session.FromJson(ParseJson(std::string(R"({"id":4242,"value":")") + cookie +
                               R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00",)"
                               R"("user":{"id":31,"email":"ann@example.org","password":"digest","salt":"s",)"
                               R"("name":"Ann","maxClients":3}})"));
    EXPECT_TRUE(session.Insert()) << session.error.CStr();
    // Has to equal the id of the session row just inserted, as it is what marks that row as the
    // current sign-in.
    ClsSettings::Instance()->SetInt("session", 4242);
    ClsSettings::Free();
    ClsDatabase::Free();
}

bool OnlineTest::StartSignedInAccount(const ClsJson& song, const std::string& cookie, const ObjectStoreStandIn& store,
                                      const char* bucket, const char* accessKey, const char* secret)
{
    ClsJson data = SignedInAccountData(cookie);
    // Only the first song is replaced. This has to happen before StartService, which receives the
    // data as finished text.
    data.GetOrAddMember(ClsString("songs")).GetOrAddElement(0) = song;
    if (!StartService(WriteJson(data)))
        return false;
    // The store's settings and the session are in place before RegisterClient starts the batch, so
    // that the batch already runs with them.
    ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    settings.Set("ContentHost", store.Host().c_str());
    settings.Set("ContentBucket", bucket);
    settings.Set("AccessKeyId", accessKey);
    settings.Set("SecretAccessKey", secret);
    StoreSession(cookie);
    return RunBatch([] { ClsDataManager::Instance()->RegisterClient(); });
}

// TearDown resets WebHost but not these four, which stay set for later tests in the process until
// this runs.
void OnlineTest::ForgetObjectStore()
{
    for (const char* key : {"ContentHost", "ContentBucket", "AccessKeyId", "SecretAccessKey"})
        ClsDeploymentSettings::Get().Set(key, "");
}

void OnlineTest::StoreSession(const std::string& cookie)
{
    OnLoop(
        [&]
        {
            // A signed-in device is a registered one.
            ClsDatabase::Instance()->Execute(
                "INSERT OR IGNORE INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)");
            ClsDatabase::Instance()->SetClientId(11);
            ClsSession session;
            session.FromJson(ParseJson("{\"id\":4242,\"value\":\"" + cookie +
                                           "\",\"idUser\":31,\"idClient\":11,\"timeout\":\"2030-01-01 00:00:00\","
                                           "\"user\":{\"id\":31,\"email\":\"ann@example.org\",\"password\":\"digest\","
                                           "\"salt\":\"s\",\"name\":\"Ann\",\"maxClients\":3}}"));
            EXPECT_TRUE(session.Insert());
            ClsSettings::Instance()->SetInt("session", 4242);
            // Only the row and the setting are kept. The session in memory is emptied and the
            // client id goes back to 0, so that the sign-in has to come from the database.
            ClsSession::SetCurrent(ClsSession());
            ClsDatabase::Instance()->SetClientId(0);
        });
}
