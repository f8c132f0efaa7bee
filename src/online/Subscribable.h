#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// A subscription tier of the store's catalogue, a row of Subscribables. bits is the tier's
// feature mask as the web service sends it, stored as received.
class ClsSubscribable : public ClsDataObject<ClsSubscribable>
{
public:
    ClsString name;
    ClsString stripeCode;
    int32_t bits = 0;

    static const ClsDataTable<ClsSubscribable>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

class ClsSubscribableSet : public ClsDataObjectSet<ClsSubscribable>
{
};
