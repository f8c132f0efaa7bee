/*
 * Puts a benchmark's data manager on the bench loop as client 11 with session 4242, and runs
 * batches of requests through it. Making and opening a device both clear the singletons first and
 * then go through OpenAs, which leaves a fresh listener behind. RunDataManagerBatch needs that
 * listener, so a device must be open before it is called. Results come back through locals
 * captured by reference, which relies on OnLoop returning only after its work has run.
 */
#include "support/SignedInDevice.h"

#include "support/BenchLoop.h"

#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "online/Session.h"

#include <atomic>
#include <thread>

namespace
{
class BatchListener : public ClsDataManagerTarget
{
public:
    void OnDataChanged() override { ++changed; }
    // Atomic because RunDataManagerBatch polls it from the calling thread while the loop may be
    // incrementing it.
    std::atomic<int> changed{0};
};

// Made and deleted on the loop; read off it through its counter only.
BatchListener* listener = nullptr;

// On the loop.
void CloseAll()
{
    delete listener;
    listener = nullptr;
    ClsDataManager::Free();
    ClsDownloadManager::FreeInstance();
    ClsSession::SetCurrent(ClsSession());
    ClsSettings::Free();
    ClsDatabase::Free();
}

// On the loop: the database file opened for the signed-in device, a new manager and listener.
bool OpenAs(const std::string& path)
{
    if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000))
        return false;
    ClsDatabase::Instance()->SetClientId(11);
    ClsSession* current = ClsSession::GetCurrent();
    // The same id as the session row and the "session" setting that MakeSignedInDevice stores, set
    // before Load is asked for the rest.
    current->id = 4242;
    listener = new BatchListener();
    return current->Load();
}
} // namespace

bool MakeSignedInDevice(const std::string& path, const char* cookie)
{
    bool ok = false;
    OnLoop(
        [&]
        {
            CloseAll();
            ClsString error;
            if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000) || !UpgradeDatabase(error))
                return;
            ClsDatabase::Instance()->Execute(
                "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)");
            ClsDatabase::Instance()->SetClientId(11);
            ClsSession session;
            ClsJson json;
            ClsJsonParser().Parse(ClsString((std::string(R"({"id":4242,"value":")") + cookie +
                                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00",)"
                                             R"("user":{"id":31,"email":"ann@example.org","name":"Ann"}})")
                                                .c_str()),
                                  json, error);
            session.FromJson(json);
            ok = session.Insert();
            ClsSettings::Instance()->SetInt("session", 4242);
            // With both singletons dropped, OpenAs opens the file afresh, the same path that
            // OpenSignedInDevice takes with a copy.
            ClsDatabase::Free();
            ClsSettings::Free();
            ok = ok && OpenAs(path);
        });
    return ok;
}

bool OpenSignedInDevice(const std::string& path)
{
    bool ok = false;
    OnLoop(
        [&]
        {
            CloseAll();
            ok = OpenAs(path);
        });
    return ok;
}

void CloseSignedInDevice()
{
    OnLoop(CloseAll);
}

// Takes the listener's count, starts the call and waits until the count has risen and the queue is
// empty. With a count of 3 before, a 4 while requests are still queued keeps it waiting. A call
// that brings no OnDataChanged gives false, but only after the whole limit.
bool RunDataManagerBatch(std::function<void()> call, std::chrono::minutes limitMinutes)
{
    BatchListener* told = nullptr;
    int before = 0;
    OnLoop(
        [&]
        {
            // Read on the loop, where the listener is made and deleted. The pointer is used after
            // this, so the device must not be closed or reopened during the batch.
            told = listener;
            before = told != nullptr ? told->changed.load() : 0;
        });
    if (told == nullptr)
        return false;
    OnLoop(std::move(call));
    const auto limit = std::chrono::steady_clock::now() + limitMinutes;
    while (std::chrono::steady_clock::now() < limit)
    {
        // The loop is asked only once the listener was told: the catalogue benchmark counts every
        // wait of the loop, and a question a millisecond would be one more prober.
        if (told->changed.load() > before)
        {
            bool idle = false;
            OnLoop([&] { idle = ClsDataManager::Instance()->GetQueue().IsEmpty(); });
            if (idle)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
