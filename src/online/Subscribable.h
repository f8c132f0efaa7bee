#pragma once

#include <cstdint>

// A subscription tier of the store's catalogue (table Subscribables).
class ClsSubscribable
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
