#pragma once

#include <cstdint>

// A purchase transaction of the signed-in account (table Transactions).
class ClsTransaction
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
