#pragma once

#include <cstdint>

// A product of the store's catalogue: a bundle of songs (table Products).
class ClsProduct
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
