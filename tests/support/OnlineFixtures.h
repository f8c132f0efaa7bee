#pragma once

#include "core/Application.h"
#include "online/DataManager.h"
#include "online/OnlinePrompts.h"
#include "support/ObjectStoreStandIn.h"
#include "support/OnLoop.h"
#include "support/TestDatabase.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The operator's boxes, recorded: messages as "Title|text|link", questions as "Title|text|buttons"
// with their answers kept for the test to give.
class RecordedPrompts : public ClsOnlinePrompts
{
public:
    void ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link) override;
    void AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                     const std::function<void(int32_t)>& answer) override;

    std::vector<std::string> Messages();
    std::vector<std::string> Questions();
    // Gives the answer of question index (on the caller's thread: call it on the loop).
    void Answer(size_t index, int32_t button);
    void Clear();

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    std::vector<std::function<void(int32_t)>> answers_;
};

// A data-manager listener that counts what it hears.
class CountingListener : public ClsDataManagerTarget
{
public:
    void OnDataRequested() override { ++requested; }
    void OnDataChanged() override { ++changed; }

    std::atomic<int> requested{0};
    std::atomic<int> changed{0};
};

// Account data for the stand-in with this device (11) registered and the session 4242 of user 31
// on it, with the cookie given: added to the data given, or to StandInAccountData.
void AddSignedInDevice(ClsJson& data, const std::string& cookie);
// The same with a second device of the account (12) signed in too, with session 4343 of user 31
// under its own cookie.
void AddTwoSignedInDevices(ClsJson& data, const std::string& cookie, const std::string& otherCookie);
ClsJson SignedInAccountData(const std::string& cookie);

// A database file the program's own upgrade made, with this device registered as 11 and signed in
// as user 31 (session 4242) with the cookie, as a login leaves it: for the built program to
// start with. The database and settings are closed again.
void SeedSignedInDatabase(const std::string& path, const std::string& cookie);

// An online test: the program's database made by its own upgrade in a temporary data folder, the
// application loop running (with its socket poll), the web-service stand-in on loopback as the
// deployment's WebHost, trusted through the test authority, the machine online, and the
// operator's boxes recorded. The data manager lives on the loop and goes after each test.
class OnlineTest : public DatabaseTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in with this account data (and upload clock); false on failure.
    bool StartService(const std::string& data = StandInAccountData(), const std::string& clock = "");
    void OnLoop(const std::function<void()>& function) { RunOnLoop(application.GetLoop(), function); }
    // Waits until the data manager's queue is empty and its listener was told that the batch
    // ended more often than before; true when it was.
    bool WaitForBatch(int changedBefore, int limitMs = 20000);
    // Runs call on the loop and waits for the batch it starts.
    bool RunBatch(const std::function<void()>& call, int limitMs = 20000);
    // The rows of a query through the sqlite3 shell.
    std::string Rows(const std::string& sql) const;
    // A new data manager (with a new listener) in place of the one there was.
    void ResetManager();
    // Stores a signed-in session for user 31 on device 11 (row, setting "session") as a login
    // would, with the cookie value given.
    void StoreSession(const std::string& cookie);
    // The download tests' account: the stand-in's data with the song in place of the fixture
    // song and this device (11) signed in with the cookie there and here, the deployment's object
    // store the stand-in given; then the start-up batch, which stores the song and its default
    // arrangement without content. False when the stand-in did not start or the batch not end.
    bool StartSignedInAccount(const ClsJson& song, const std::string& cookie, const ObjectStoreStandIn& store,
                              const char* bucket, const char* accessKey, const char* secret);
    // Forgets the object store's deployment settings.
    static void ForgetObjectStore();

    class TestApplication : public ClsApplication
    {
    public:
        ~TestApplication() override { loop_.Stop(); }
    };

    TestApplication application;
    WebServiceStandIn service;
    RecordedPrompts prompts;
    CountingListener* listener = nullptr;
    ScopedEnvironment trust{"SSL_CERT_FILE", TestCertificates::Get().authority};
    ScopedEnvironment online{"CANTILUNE_INTERNET_CONNECTED", "1"};
};
