// Feeds arbitrary bytes to the readers of the web service's record sets and to the merge of
// each reply into its table, on a database at the current schema. The first byte picks the
// reply's path, the rest is its body. Any sanitizer report or crash is a fault; so is a merge
// that leaves a transaction open, a failed read that changes a table, or a record set read
// with an id that is not positive.
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/RecordSetMerges.h"
#include "online/Session.h"
#include "online/Transaction.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
const char* const kPaths[] = {
    "/clients/",     "/currencies/",       "/countries/",         "/subscribables/",
    "/priceBands/",  "/plans/",            "/users/",             "/songs/?simple=true",
    "/arrangements/?idUser=0&simple=true", "/products/?purchased=true", "/transactions/",
    "/subscriptions/", "/arrangements/?user=true", "/playlists/",
};

std::string folder;

void RemoveFolder()
{
    ClsDatabase::Free();
    for (const char* name : {"/client.db", "/client.db-journal", "/client.key"})
        unlink((folder + name).c_str());
    rmdir(folder.c_str());
}

bool Prepare()
{
    char made[] = "/tmp/cantilune-fuzz-XXXXXX";
    if (mkdtemp(made) == nullptr)
        return false;
    folder = made;
    std::atexit(RemoveFolder);
    std::string path = folder + "/client.db";
    ClsDatabase* database = ClsDatabase::Instance();
    ClsString error;
    if (!database->Open(ClsString(path.c_str()), 1000) || !UpgradeDatabase(error))
        return false;
    database->SetClientId(3);
    database->Execute("PRAGMA synchronous = OFF");
    ClsSession session;
    session.idUser = 0;
    ClsSession::SetCurrent(session);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Prepare();
    if (!ready || size == 0)
        return 0;
    const char* path = kPaths[data[0] % (sizeof kPaths / sizeof kPaths[0])];
    ClsString body(data + 1, size - 1);

    ClsTransactionSet transactions;
    if (transactions.FromJson(body))
    {
        for (auto* node = transactions.First(); node != nullptr; node = transactions.Next(node))
        {
            if (node->key <= 0)
                std::abort();
            ClsJson out;
            node->value->ToJson(out);
        }
    }

    // Every merge is rolled back afterwards, so each input meets the same tables.
    ClsDatabase* database = ClsDatabase::Instance();
    database->BeginTransaction();
    const int before = sqlite3_total_changes(database->GetConnection());
    ClsString error;
    ClsMergeResult result = MergeRecordSetReply(ClsString(path), body, RecordSetFlags(ClsString(path)), error);
    if (result != ClsMergeResult::kMerged && error.IsEmpty())
        std::abort();
    if (result == ClsMergeResult::kUnreadable && sqlite3_total_changes(database->GetConnection()) != before)
        std::abort();
    database->AbortTransaction();
    if (database->GetTransactionDepth() != 0)
        std::abort();
    return 0;
}
