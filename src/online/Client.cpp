/*
 * Stores client records in the Clients table and loads them into a set. Insert and Update take
 * their SQL from the column list in Table() and bind values by position, so the list and both bind
 * sequences must change together. Insert and Delete run inside a transaction that is aborted when
 * the statement fails, while Update opens none.
 */
#include "online/Client.h"

#include "data/Database.h"
#include "data/Recordset.h"

const ClsDataTable<ClsClient>& ClsClient::Table()
{
    static const ClsDataTable<ClsClient> table("Clients",
                                               {{"name", &ClsClient::name},
                                                {"buildVersion", &ClsClient::buildVersion},
                                                {"databaseVersion", &ClsClient::databaseVersion}});
    return table;
}

ClsClient* ClsClient::GetCurrent()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static ClsClient current;
    return &current;
}

bool ClsClient::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert client";
        return false;
    }
    ClsRecordset rs;
    // The id is parameter 0 here and the columns follow from 1; Update binds the columns from 0
    // and the id last, at 3.
    bool ok = rs.Prepare(Table().InsertSql()) && rs.BindInt64(0, id, true) && rs.BindText(1, name) &&
              rs.BindInt(2, buildVersion) && rs.BindInt(3, databaseVersion) && rs.Execute();
    rs.Finalize();
    if (!ok)
    {
        database->AbortTransaction();
        error = "Failed to insert client";
        return false;
    }
    id = database->LastInsertRowId();
    if (!database->EndTransaction())
    {
        error = "Failed to insert client";
        return false;
    }
    return true;
}

bool ClsClient::Update()
{
    if (id == 0)
        return false;
    ClsRecordset rs;
    if (!rs.Prepare(Table().UpdateSql()))
        return false;
    if (rs.BindText(0, name) && rs.BindInt(1, buildVersion) && rs.BindInt(2, databaseVersion) &&
        rs.BindInt64(3, id, false) && rs.Execute())
        return true;
    error = "Failed to update client";
    return false;
}

bool ClsClient::Delete()
{
    ClsDatabase* database = ClsDatabase::Instance();
    ClsString sql;
    sql.Format("DELETE FROM Clients WHERE id = %lld", static_cast<long long>(id));
    bool ok = database->BeginTransaction();
    // If the transaction did not begin, neither branch runs and ok stays false: there is nothing
    // to abort.
    if (ok && !database->Execute(sql.CStr()))
    {
        database->AbortTransaction();
        ok = false;
    }
    else if (ok)
    {
        ok = database->EndTransaction();
    }
    if (!ok)
        error = "Failed to delete client";
    return ok;
}

bool ClsClientSet::Select(const ClsString& where)
{
    bool ok = ClsClient::Table().SelectOwnRows(where, ClsString(),
                                               [this](const ClsPointer<ClsClient>& client) { Add(client); });
    if (!ok)
        error = "Failed to load clients";
    return ok;
}
