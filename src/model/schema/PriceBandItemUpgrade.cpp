/*
 * Creates the price-band item table at step 0 and rebuilds it at step 65, so that each price also
 * names a tier. The parts of the rebuild are chained with &&: the first failure skips the rest and
 * becomes the answer. A version with no work here is answered with true.
 */
#include "model/schema/SchemaSteps.h"
#include "online/PriceBandItem.h"

bool ClsPriceBandItem::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT NULL,"
             "idCurrency INTEGER NOT NULL,dbAmount REAL NOT NULL,"
             "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    // The lookup has to come before the copy, which writes the tier's id into each row; without it
    // the id could still be 0, the mark for not found.
    case 65:
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE PriceBandItems RENAME TO TempPriceBandItems",
                    "CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT NULL,"
                    "idCurrency INTEGER NOT NULL,idSubscribable INTEGER NOT NULL,dbAmount REAL NOT NULL,"
                    "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id),"
                    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))"}) &&
               FindLegacySongsSubscribable() &&
               ExecuteFormatted(
                   "INSERT INTO PriceBandItems (id, idPriceBand, idCurrency, idSubscribable,"
                   " dbAmount) SELECT id, idPriceBand, idCurrency, %lld, dbAmount FROM TempPriceBandItems",
                   static_cast<long long>(LegacySongsSubscribableId)) &&
               ExecuteStatements({"DROP TABLE TempPriceBandItems", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
