#pragma once

#include "data/DataTable.h"

#include <cstdint>

// One price of a price band, per currency and tier, a row of PriceBandItems. Its amount is
// "amount" in JSON both ways.
class ClsPriceBandItem : public ClsDataObject<ClsPriceBandItem>
{
public:
    int64_t idPriceBand = 0;
    int64_t idCurrency = 0;
    int64_t idSubscribable = 0;
    double dbAmount = 0.0;

    static const ClsDataTable<ClsPriceBandItem>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

class ClsPriceBandItemSet : public ClsDataObjectSet<ClsPriceBandItem>
{
};
