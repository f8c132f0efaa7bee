#pragma once

#include "core/String.h"
#include "data/DataTable.h"
#include "online/PriceBandItem.h"

#include <cstdint>

// A price band of the store's catalogue, a row of PriceBands, with its prices ("items").
// Insert, Delete and UpdateFrom take the items along in one transaction; a merge that changes
// the band brings its stored prices in line with the reply's.
class ClsPriceBand : public ClsDataObject<ClsPriceBand>
{
public:
    ClsString name;
    ClsPriceBandItemSet items;

    // Fails for damaged items; each item is the band's, whatever band its own JSON names.
    bool FromJson(const ClsJson& in) override;

    static const ClsDataTable<ClsPriceBand>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

class ClsPriceBandSet : public ClsDataObjectSet<ClsPriceBand>
{
};
