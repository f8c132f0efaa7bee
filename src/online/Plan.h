#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// A plan of the store's catalogue, a row of Plans: a tier sold in a currency for a period
// (interval, a count of years, months and days in the text form "YYYY-MM-DD").
class ClsPlan : public ClsDataObject<ClsPlan>
{
public:
    int64_t idSubscribable = 0;
    int64_t idCurrency = 0;
    ClsCalendarDate interval;
    double dbAmount = 0.0;
    ClsString stripeCode;

    // The amount is read from "dbAmount" and written as "amount", as the web service has it.
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsPlan>& Table();
};

class ClsPlanSet : public ClsDataObjectSet<ClsPlan>
{
};
