/*
 * Takes the price-band table through a round trip: a name only at step 0, a tier column added at
 * step 64, and the first shape again at step 65. Both rebuilds copy the band ids unchanged, so
 * products and prices that refer to a band stay matched.
 */
#include "model/schema/SchemaSteps.h"
#include "online/PriceBand.h"

bool ClsPriceBand::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements({"CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"});
    // A run that starts at this version has not passed the tier step, so the id may have to be
    // looked up by name; && makes that finish before the id is read for the copy.
    case 64:
        // Every band is given the tier of the songs sold before tiers existed.
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE PriceBands RENAME TO TempPriceBands",
                    "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
                    "name TEXT NOT NULL,FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))"}) &&
               FindLegacySongsSubscribable() &&
               ExecuteFormatted("INSERT INTO PriceBands (id, idSubscribable, name) SELECT id, %lld,"
                                " name FROM TempPriceBands",
                                static_cast<long long>(LegacySongsSubscribableId)) &&
               ExecuteStatements({"DROP TABLE TempPriceBands", "PRAGMA foreign_keys = ON"});
    // The column is dropped unread, as the price-band item step for 65 writes the tier id itself.
    case 65:
        // The tier moves on to the band's prices.
        return ExecuteStatements({"PRAGMA foreign_keys = OFF",
                                  "ALTER TABLE PriceBands RENAME TO TempPriceBands",
                                  "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
                                  "INSERT INTO PriceBands (id, name) SELECT id, name FROM TempPriceBands",
                                  "DROP TABLE TempPriceBands", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
