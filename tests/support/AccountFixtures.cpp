/*
 * Fills the base fixture's database with a small shop catalogue and signs the owner in; tests then
 * read results back through the sqlite3 shell, by query or as a whole dump.
 */
#include "support/AccountFixtures.h"

#include "support/SqliteShell.h"

void AccountTest::SetUp()
{
    // The base goes first: the statements below need its database, and item 201 refers to its song
    // 1001.
    OwnedModelTest::SetUp();
    Sql("INSERT INTO Currencies(id, name, format, code) VALUES(1, 'Pound', '£%.2f', 'GBP'),"
        " (2, 'Dollar', '$%.2f', 'USD')");
    Sql("INSERT INTO Countries(id, name, idDefaultCurrency) VALUES(44, 'United Kingdom', 1)");
    Sql("INSERT INTO Subscribables(id, name, stripeCode, bits) VALUES(1, 'Songs', 'tier_songs', 3),"
        " (2, 'Legacy Songs', 'tier_legacy', 1)");
    Sql("INSERT INTO Plans(id, idSubscribable, idCurrency, interval, dbAmount, stripeCode)"
        " VALUES(10, 1, 1, '0001-00-00', 49.99, 'plan_year')");
    Sql("INSERT INTO PriceBands(id, name) VALUES(5, 'Standard')");
    // Tier 1 costs 0.99 in currency 1 and 1.29 in currency 2.
    Sql("INSERT INTO PriceBandItems(id, idPriceBand, idCurrency, idSubscribable, dbAmount)"
        " VALUES(51, 5, 1, 1, 0.99), (52, 5, 2, 1, 1.29)");
    Sql("INSERT INTO Products(id, name, appleCode, stripeCode, idPriceBand)"
        " VALUES(20, 'Morning Light', 'apple.ml', 'prod_ml', 5)");
    Sql("INSERT INTO ProductItems(id, idProduct, idSong) VALUES(201, 20, 1001)");
    SignIn(kOwner);
}

std::string AccountTest::Rows(const std::string& sql) const
{
    return SqliteShell(DbPath(), sql);
}

std::string AccountTest::Dump() const
{
    return SqliteDump(DbPath());
}
