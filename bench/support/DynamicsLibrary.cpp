/*
 * Prepares the library a benchmarked program works on: folders, an upgraded database, a client row
 * and the song. After a failed step the later ones are skipped, but the singletons are still
 * freed.
 */
#include "support/DynamicsLibrary.h"

#include "support/DynamicsFixtures.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"

#include <cstdio>
#include <filesystem>
#include <string>

bool MakeDynamicsLibrary(const BenchProgram& program)
{
    // The folders come first because SQLite creates a missing database file but not its folder.
    std::filesystem::create_directories(program.DataFolder());
    std::filesystem::create_directories(program.ContentFolder());
    bool ok = ClsDatabase::Instance()->Open(ClsString((program.DataFolder() + "/client.db").c_str()), 30000);
    ClsString error;
    if (ok && !UpgradeDatabase(error))
    {
        std::fprintf(stderr, "upgrade: %s\n", error.CStr());
        ok = false;
    }
    ok =
        ok && ClsDatabase::Instance()->Execute("INSERT INTO Clients(id, name, buildVersion, databaseVersion) "
                                               "VALUES(11, 'Bench', 335, 69)");
    if (ok)
        ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    if (ok && !DynamicsSong::Store(program.ContentFolder() + "/", failure))
    {
        std::fprintf(stderr, "library: %s\n", failure.c_str());
        ok = false;
    }
    // Reached after a failure too, so neither singleton outlives the call; the settings go before
    // the database.
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}
