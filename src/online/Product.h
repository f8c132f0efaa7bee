#pragma once

#include "core/String.h"
#include "data/DataTable.h"
#include "online/ProductItem.h"

#include <cstdint>

// A product of the store's catalogue, a row of Products: a bundle of songs ("items"), with its
// codes at the app store and the payment provider kept as sent. Insert, Delete and UpdateFrom
// take the items along in one transaction.
class ClsProduct : public ClsDataObject<ClsProduct>
{
public:
    ClsString name;
    ClsString appleCode;
    ClsString stripeCode;
    int64_t idPriceBand = 0;
    ClsProductItemSet items;

    // Fails for damaged items; each item is the product's, whatever product its own JSON names.
    bool FromJson(const ClsJson& in) override;
    // The app store code goes out a second time as "code".
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsProduct>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

// Products keyed by id, with their items and the items' song directories.
class ClsProductSet : public ClsDataObjectSet<ClsProduct>
{
public:
    bool Select(const ClsString& where) override;
};
