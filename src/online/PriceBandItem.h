#pragma once

#include <cstdint>

// One price of a price band, per currency and tier (table PriceBandItems).
class ClsPriceBandItem
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
