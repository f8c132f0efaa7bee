#include "shell/CoreControl.h"

#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "platform/Files.h"
#include "platform/Signals.h"

#include <cstdio>

namespace
{
constexpr int32_t kDatabaseBusyTimeoutMs = 30000;
} // namespace

ClsCoreControl::~ClsCoreControl()
{
    // The overrides must not run once this part is gone.
    loop_.Stop();
}

bool ClsCoreControl::CanClose()
{
    return true;
}

bool ClsCoreControl::Init()
{
    ClsLogScope scope("ClsCoreControl::Init()\n");
    bool ok = ClsApplication::Init();
    OpenDatabase();
    return ok;
}

bool ClsCoreControl::Free()
{
    ClsLogScope scope("ClsCoreControl::Free()\n");
    return ClsApplication::Free();
}

ClsString ClsCoreControl::SetAsideName()
{
    return ClsDateTime::NowUtc().Format("client_%Y_%m_%d_%H_%M_%S.db");
}

void ClsCoreControl::OpenDatabase()
{
    ClsString path(DataFolder, "client.db");
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(path, kDatabaseBusyTimeoutMs))
    {
        Log("Failed to open database %s\n", path.CStr());
        ShowMessage("Failed to open database");
        return;
    }

    ClsString error;
    if (UpgradeDatabase(error))
        return;

    // The next start begins with a new, empty database; the old file stays beside it.
    Log("Database error : %s", error.CStr());
    database->Close();
    ClsSettings::Free();
    ClsString aside(DataFolder, SetAsideName());
    if (!RenameFile(path, aside))
        Log("Error: cannot move the database %s to %s\n", path.CStr(), aside.CStr());
    ShowMessage(error);
    RequestQuit();
}

void ClsCoreControl::ShowMessage(const ClsString& text)
{
    std::fprintf(stderr, "%s\n", text.CStr());
}
