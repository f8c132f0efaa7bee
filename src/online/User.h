#pragma once

#include <cstdint>

// The account of a person who signs in to the web service (table Users).
class ClsUser
{
public:
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
