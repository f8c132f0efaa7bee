#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One part of a purchase transaction, a row of TransactionItems: what it bought (a product or a
// plan, with the tier it belongs to), for how much, in which currency, at which exchange rate.
// It always belongs to the signed-in user: "idUser" of the JSON is not read, and the current
// user's id is written.
class ClsTransactionItem : public ClsDataObject<ClsTransactionItem>
{
public:
    int64_t idTransaction = 0;
    int64_t idUser = 0;
    int64_t idProduct = 0;      // 0 is NULL
    int64_t idSubscribable = 0; // 0 is NULL
    int64_t idPlan = 0;         // 0 is NULL
    ClsString externalID;
    int64_t idCurrency = 0;
    double amount = 0.0;
    double fxRate = 0.0;
    ClsDateTime datetime; // JSON "YYYY-MM-DDThh:mm:ssZ"

    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsTransactionItem>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

// The current user's transaction items keyed by id.
class ClsTransactionItemSet : public ClsDataObjectSet<ClsTransactionItem>
{
public:
    bool Select(const ClsString& where) override;
};

// The items of one transaction in order.
class ClsTransactionItemList : public ClsDataObjectList<ClsTransactionItem>
{
public:
    // The current user's items matching where, in orderBy order (either may be empty).
    bool Select(const ClsString& where, const ClsString& orderBy) override;
};
