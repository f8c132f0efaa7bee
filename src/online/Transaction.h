#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "online/TransactionItem.h"

#include <cstdint>

// A purchase transaction of the signed-in account, a row of Transactions with its items: who
// paid, through which outside channel (externalSource, externalID, kept as sent), the gross and
// net amounts with their currencies, and when. It always belongs to the signed-in user, as its
// items do.
class ClsTransaction : public ClsDataObject<ClsTransaction>
{
public:
    int64_t idUser = 0;
    int32_t externalSource = 1;
    ClsString externalID;
    int64_t idOrder = 0; // 0 is NULL
    int64_t idGrossCurrency = 0;
    double grossAmount = 0.0;
    int64_t idNetCurrency = 2;
    double netAmount = 0.0;
    ClsDateTime datetime; // JSON "YYYY-MM-DDThh:mm:ssZ"
    ClsTransactionItemList items;

    // Writes the row and every item in one transaction. The date-time the web service sent is
    // kept; only a transaction without one takes the current UTC time, and an item without one
    // the transaction's. Failure texts: "Failed to generate transaction id", "Failed to insert
    // transaction", "Failed to insert transaction item".
    bool Insert() override;
    // The row and the stored items brought in line with items ("Failed to update transaction");
    // id 0 is refused without a text.
    bool Update() override;
    // The items, then the row, in one transaction ("Failed to delete transaction").
    bool Delete() override;
    // Fails for damaged items; each item is the transaction's, whatever transaction its own
    // JSON names.
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsTransaction>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

// The current user's transactions keyed by id, each with the current user's items of it in
// id order.
class ClsTransactionSet : public ClsDataObjectSet<ClsTransaction>
{
public:
    // "Failed to load transactions" when the items cannot be read.
    bool Select(const ClsString& where) override;
};
