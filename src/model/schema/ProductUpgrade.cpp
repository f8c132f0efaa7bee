/*
 * Creates the product table and, at step 46, splits its single code into one column for each of
 * two payment channels. Product ids survive the rebuild, so rows that point at a product still
 * find it.
 */
#include "model/schema/SchemaSteps.h"
#include "online/Product.h"

bool ClsProduct::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements({"CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                                  "code TEXT NOT NULL,idPriceBand INTEGER NOT NULL,"
                                  "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id))"});
    // An old row with code 'abc' ends with appleCode 'abc' and stripeCode ''; the empty text is
    // needed because the column is NOT NULL and has no default.
    case 46:
        // The one product code was the app store's; the payment provider's comes with the next merge.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Products RENAME TO TempProducts",
             "CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,appleCode TEXT NOT NULL,"
             "stripeCode TEXT NOT NULL,idPriceBand INTEGER NOT NULL,"
             "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id))",
             "INSERT INTO Products (id, name, appleCode, stripeCode, idPriceBand) SELECT id, name, code, '',"
             " idPriceBand FROM TempProducts",
             "DROP TABLE TempProducts", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
