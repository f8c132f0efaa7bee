#pragma once

#include "support/ModelFixtures.h"

#include <string>

// An account test: the owned model (users 0, kOwner and kOther, the fixture song 1001) with the
// store's catalogue stored through SQL: currencies 1 (GBP) and 2 (USD), country 44, tiers 1
// and 2, plan 10 (tier 1 in GBP), price band 5 with prices 51 and 52, product 20 holding the
// fixture song (item 201). The owner is signed in.
class AccountTest : public OwnedModelTest
{
protected:
    void SetUp() override;

    // The rows of a query through the sqlite3 shell, "|" between columns, one line each.
    std::string Rows(const std::string& sql) const;
    // The database as the sqlite3 shell dumps it.
    std::string Dump() const;
};
