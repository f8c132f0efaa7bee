#include "online/ClientId.h"

#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/String.h"
#include "data/Database.h"
#include "data/Recordset.h"

#include <cstdint>

bool AdoptClientId(int64_t clientRowId, ClsString& error)
{
    // The client id is the upper half of every id this device allocates: from 2^31 on those
    // ids would be negative, which read as temporary ids, and cutting the row id short would
    // hand this device another device's range.
    if (clientRowId <= 0 || clientRowId > INT32_MAX)
    {
        error.Format(
            "Error: client id %lld from the web service cannot be used: it must lie between 1 and %d",
            static_cast<long long>(clientRowId), static_cast<int>(INT32_MAX));
        Log("%s\n", error.CStr());
        return false;
    }
    error = "";
    ClsDatabase::Instance()->SetClientId(static_cast<int32_t>(clientRowId));
    return true;
}

bool LoadStoredClientId()
{
    // The device's row is the first in id-keyed order, as the set of clients would hold it.
    ClsMap<int64_t, bool> ids(101);
    ClsRecordset rs;
    if (!rs.Prepare("SELECT id FROM Clients"))
        return false;
    while (rs.Next())
    {
        int64_t id = 0;
        if (rs.GetInt64(0, id, false))
            ids.Set(id, true);
    }
    rs.Finalize();
    if (ids.IsEmpty())
        return false;
    ClsString error;
    return AdoptClientId(ids.First()->key, error);
}

bool BackupBeforeLogout()
{
    ClsString path(DataFolder, ClsDateTime::NowUtc().Format("before_logged_out_%Y_%m_%d_%H_%M_%S.db"));
    int32_t code = 0;
    ClsString text;
    if (ClsDatabase::Instance()->Backup(path, code, text))
        return true;
    Log("Backup client database before logout failed: %d '%s'\n", static_cast<int>(code), text.CStr());
    return false;
}
