#pragma once

#include <cstdint>

// A price band of the store's catalogue (table PriceBands).
class ClsPriceBand
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
