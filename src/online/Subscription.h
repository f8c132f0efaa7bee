#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One subscription of the signed-in account to a plan of the store, a row of Subscriptions,
// exactly as the web service reports it: its state code and the payment provider's identifier
// are stored and compared, not interpreted. validUntil is stored as the date text "YYYY-MM-DD"
// (empty text for none) in a column declared REAL.
class ClsSubscription : public ClsDataObject<ClsSubscription>
{
public:
    int64_t idUser = 0;
    int64_t idPlan = 0;
    ClsString stripeCode;
    int32_t status = 0;
    ClsDate validUntil;

    // In a transaction of its own: "Failed to generate subscription id" when no id can be
    // given, "Failed to insert subscription" when the row cannot be written (a user or plan it
    // names is missing, for instance).
    bool Insert() override;
    // id 0: false without a text; "Failed to update subscription" when the row cannot be
    // written. An id that names no row changes nothing and succeeds.
    bool Update() override;
    // The row only; no failure text.
    bool Delete() override;

    static const ClsDataTable<ClsSubscription>& Table();
};

// The current user's subscriptions keyed by id.
class ClsSubscriptionSet : public ClsDataObjectSet<ClsSubscription>
{
public:
    bool Select(const ClsString& where) override;
};
