/*
 * Stores subscriptions and reads back those of the current user. Insert and Update each open their
 * own transaction and leave a text in error when a database step fails, while Delete runs a single
 * statement. The set's Select narrows the caller's condition to the current user before the table
 * reads the rows.
 */
#include "online/Subscription.h"

#include "data/Database.h"
#include "online/OwnedRecords.h"

const ClsDataTable<ClsSubscription>& ClsSubscription::Table()
{
    static const ClsDataTable<ClsSubscription> table("Subscriptions",
                                                     {{"idUser", &ClsSubscription::idUser},
                                                      {"idPlan", &ClsSubscription::idPlan},
                                                      {"stripeCode", &ClsSubscription::stripeCode},
                                                      {"status", &ClsSubscription::status},
                                                      {"validUntil", &ClsSubscription::validUntil}});
    return table;
}

bool ClsSubscription::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert subscription";
        return false;
    }
    // Holds the text of the first step that failed. The row is written only after NextId has
    // succeeded, and one shared exit then aborts the transaction for either failure.
    const char* failure = nullptr;
    if (!database->NextId("Subscriptions", id))
        failure = "Failed to generate subscription id";
    else if (!Table().InsertRow(*this))
        failure = "Failed to insert subscription";
    if (failure != nullptr)
    {
        database->AbortTransaction();
        error = failure;
        return false;
    }
    // Success is reported only once the transaction has ended well; until then the row does not
    // count as stored.
    if (database->EndTransaction())
        return true;
    error = "Failed to insert subscription";
    return false;
}

bool ClsSubscription::Update()
{
    if (id == 0)
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    if (database->BeginTransaction())
    {
        // A failed write is aborted here so that no transaction stays open. A failed begin, write
        // or end all fall through to the same text below.
        if (Table().UpdateRow(*this))
        {
            if (database->EndTransaction())
                return true;
        }
        else
        {
            database->AbortTransaction();
        }
    }
    error = "Failed to update subscription";
    return false;
}

bool ClsSubscription::Delete()
{
    ClsString sql;
    sql.Format("DELETE FROM Subscriptions WHERE id = %lld", static_cast<long long>(id));
    return ClsDatabase::Instance()->Execute(sql.CStr());
}

bool ClsSubscriptionSet::Select(const ClsString& where)
{
    // Each row read is handed to Add, which puts it into this set.
    return ClsSubscription::Table().SelectOwnRows(CurrentUserCondition(where), ClsString(),
                                                  [this](const ClsPointer<ClsSubscription>& row) { Add(row); });
}
