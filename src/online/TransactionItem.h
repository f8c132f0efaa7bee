#pragma once

#include <cstdint>

// One item of a purchase transaction (table TransactionItems).
class ClsTransactionItem
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
