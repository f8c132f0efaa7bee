#include "model/schema/UpgradeDatabase.h"

#include "core/Log.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "platform/DataProtection.h"
#include "data/Settings.h"
#include "model/Change.h"
#include "model/TrackFile.h"
#include "model/schema/SchemaSteps.h"
#include "online/PriceBand.h"
#include "online/PriceBandItem.h"
#include "online/Product.h"
#include "online/Session.h"
#include "online/Subscribable.h"
#include "online/Transaction.h"
#include "online/TransactionItem.h"
#include "online/User.h"

#include <utility>
#include <vector>

namespace
{
struct ClsSchemaStep
{
    bool (*run)(int32_t from, int32_t to);
    // The failure text, completed with " from %d to %d\n".
    const char* failure;
};

bool UpgradeSettings(int32_t from, int32_t to)
{
    return ClsSettings::Instance()->Upgrade(from, to);
}

// Every table's step, in the one order in which they run at every version step: a table's
// step may rely on the tables before it being at the new version already.
const ClsSchemaStep kSchemaSteps[] = {
    {UpgradeSettings, "Failed to upgrade settings"},
    {ClsUser::Upgrade, "Failed to upgrade users"},
    {ClsSession::Upgrade, "Failed to upgrade sessions"},
    {UpgradeClients, "Failed to upgrade clients"},
    {UpgradeCurrencies, "Failed to upgrade currencies"},
    {UpgradeCountries, "Failed to upgrade countries"},
    {UpgradeCurrencyGroups, "Failed to upgrade country groups"},
    {UpgradeCurrencyGroupItems, "Failed to upgrade country group items"},
    {ClsPriceBand::Upgrade, "Failed to upgrade price bands"},
    {ClsPriceBandItem::Upgrade, "Failed to upgrade price bands items"},
    {ClsProduct::Upgrade, "Failed to upgrade products"},
    {SongsSchemaStep, "Failed to upgrade songs"},
    {UpgradeSections, "Failed to upgrade sections"},
    {UpgradeStates, "Failed to upgrade states"},
    {UpgradeTransitions, "Failed to upgrade transitions"},
    {UpgradeRegions, "Failed to upgrade regions"},
    {UpgradePages, "Failed to upgrade pages"},
    {UpgradeArrangements, "Failed to upgrade arrangements"},
    {UpgradeArrangementSections, "Failed to upgrade arrangementSections"},
    {UpgradeProductItems, "Failed to upgrade product items"},
    {ClsSubscribable::Upgrade, "Failed to upgrade subscribables"},
    {UpgradePlans, "Failed to upgrade plans"},
    {UpgradeOrders, "Failed to upgrade orders"},
    {UpgradeOrderItems, "Failed to upgrade order items"},
    {ClsTransaction::Upgrade, "Failed to upgrade transactions"},
    {ClsTransactionItem::Upgrade, "Failed to upgrade transaction items"},
    {UpgradeSubscriptions, "Failed to upgrade subscriptions"},
    {UpgradePlaylists, "Failed to upgrade playlists"},
    {UpgradePlaylistItems, "Failed to upgrade playlist items"},
    {UpgradeSongFacts, "Failed to upgrade song facts"},
    {UpgradeChanges, "Failed to upgrade changes"},
    {UpgradePlays, "Failed to upgrade plays"},
    {UpgradeSongCorrelations, "Failed to upgrade song correlations"},
};

void SetStepError(ClsString& error, const char* failure, int32_t from, int32_t to)
{
    error.Format("%s from %d to %d\n", failure, static_cast<int>(from), static_cast<int>(to));
}

// What a failed step may have left outside the file goes too: the settings held in memory are
// read again from the table, and a tier id found or made by the step is forgotten.
void ForgetStepState()
{
    ClsSettings::Free();
    LegacySongsSubscribableId = 0;
}

// One version step in one transaction. Foreign keys are switched off before it and on after it,
// outside the transaction, where SQLite lets them change: a rebuild must rename its table with
// them off, or the references of the other tables would follow the old table to its
// temporary name.
bool RunVersionStep(int32_t from, int32_t to, ClsString& error)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Execute("PRAGMA foreign_keys = OFF") || !database->BeginTransaction())
    {
        SetStepError(error, "Failed to upgrade", from, to);
        return false;
    }

    bool ok = true;
    for (const ClsSchemaStep& step : kSchemaSteps)
    {
        if (!step.run(from, to))
        {
            SetStepError(error, step.failure, from, to);
            ok = false;
            break;
        }
    }
    if (ok && !ClsSettings::Instance()->SetInt("version", to))
    {
        SetStepError(error, "Failed to upgrade", from, to);
        ok = false;
    }

    if (ok)
    {
        if (!database->EndTransaction())
        {
            SetStepError(error, "Failed to upgrade", from, to);
            ok = false;
        }
    }
    else
    {
        database->AbortTransaction();
    }
    if (!ok)
        ForgetStepState();

    // A failure here leaves the keys off; the finishing steps try once more and report it.
    database->Execute("PRAGMA foreign_keys = ON");
    return ok;
}
} // namespace

bool RunSchemaSteps(int32_t target, ClsString& error)
{
    // A version that cannot be read is not version 0: the steps from 0 would run over a full
    // file (held by another program, for one) and fail.
    ClsSettings* settings = ClsSettings::Instance();
    if (!settings->IsLoaded())
    {
        ClsSettings::Free();
        error = "Failed to read the database version\n";
        return false;
    }
    int32_t version = 0;
    settings->GetInt("version", version);
    while (version < target)
    {
        int32_t to = version + 1;
        if (!RunVersionStep(version, to, error))
            return false;
        Log("Upgraded to version = %d\n", static_cast<int>(to));
        version = to;
    }
    return true;
}

namespace
{
// Seals the credentials of a column that an older version stored in the clear, as new values
// are sealed (the column's name is the purpose they are sealed for). One that cannot be sealed
// is logged and left as it was: the program still starts, and the next start tries again.
void SealClearColumn(const char* table, const char* column)
{
    ClsString select;
    select.Format("SELECT id, %s FROM %s", column, table);
    std::vector<std::pair<int64_t, ClsString>> clear;
    ClsRecordset rs;
    if (rs.Prepare(select))
    {
        while (rs.Next())
        {
            int64_t id = 0;
            ClsString text;
            rs.GetInt64(0, id, false);
            rs.GetText(1, text);
            if (!text.IsEmpty() && !IsProtectedText(text))
                clear.emplace_back(id, text);
        }
    }
    rs.Finalize();
    if (clear.empty())
        return;
    ClsString update;
    update.Format("UPDATE %s SET %s = ? WHERE id = ?", table, column);
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return;
    bool ok = true;
    for (const auto& [id, text] : clear)
    {
        ClsRecordset write;
        ok = write.Prepare(update) && write.BindProtectedText(0, text, column) && write.BindInt64(1, id, false) &&
             write.Execute();
        write.Finalize();
        if (!ok)
            break;
    }
    if (ok ? database->EndTransaction() : (database->AbortTransaction(), false))
        Log("Sealed %u %s %s stored in the clear\n", static_cast<unsigned>(clear.size()), table, column);
    else
        Log("Error: the %s %s stored in the clear could not be sealed\n", table, column);
}
} // namespace

bool UpgradeDatabase(ClsString& error)
{
    // A file from a newer program holds tables and rows this one does not know: writing to it
    // would damage them, so it is refused whole.
    int32_t stored = 0;
    ClsSettings* settings = ClsSettings::Instance();
    if (settings->IsLoaded() && settings->GetInt("version", stored) && stored > kCurrentSchemaVersion)
    {
        error.Format("The database is from a newer version of the program (version %d, this one uses %d)",
                     static_cast<int>(stored), static_cast<int>(kCurrentSchemaVersion));
        return false;
    }
    if (!RunSchemaSteps(kCurrentSchemaVersion, error))
        return false;

    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Execute("PRAGMA foreign_keys=ON"))
    {
        error = "Failed to turn on foreign keys\n";
        return false;
    }
    // The track files' announced sizes: without them a file cut short still counts as present
    // (by its bytes alone), so a file that cannot get the table still starts.
    if (!ClsTrackFile::CreateTable(*database))
        Log("Error: the track files' table could not be made\n");
    // A session cookie or password digest kept in the clear by an older version would stay so
    // until the row happened to be written again.
    SealClearColumn("Sessions", "value");
    SealClearColumn("Users", "password");
    if (!ClsChange::ConsolidateChanges())
    {
        error = "ClsChange consolidate failed";
        return false;
    }
    if (!database->Execute("PRAGMA optimize"))
    {
        error = "Database optimize failed";
        return false;
    }
    error = "";
    return true;
}
