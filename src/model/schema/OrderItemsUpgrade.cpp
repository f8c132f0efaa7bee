/*
 * Creates the OrderItems table at version 56 and rebuilds it at 64 with a column for the
 * subscribable an item belongs to. The rebuild moves the old table aside, fills the new one from
 * it in two passes and then drops it. A statement that fails ends the chain, so the old rows are
 * dropped only after both copies have succeeded.
 */
#include "model/schema/SchemaSteps.h"

bool UpgradeOrderItems(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 56:
        return ExecuteStatements(
            {"CREATE TABLE OrderItems (id INTEGER PRIMARY KEY,idOrder INTEGER NOT NULL,"
             "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
             "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
             "FOREIGN KEY(idOrder) REFERENCES Orders(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
             "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idPlan) REFERENCES Plans(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    // The two copies split the rows by idProduct, so each row is copied exactly once and keeps its
    // id. An item with product 3 gets the legacy songs subscribable, while one with only a plan
    // keeps a NULL idSubscribable. LegacySongsSubscribableId is read only after
    // FindLegacySongsSubscribable has succeeded, and that call must stay ahead of the second copy.
    case 64:
        // Items that bought a product bought songs: they belong to the songs' tier.
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE OrderItems RENAME TO TempOrderItems",
                    "CREATE TABLE OrderItems (id INTEGER PRIMARY KEY,idOrder INTEGER NOT NULL,"
                    "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idSubscribable INTEGER NULL,"
                    "idPlan INTEGER NULL,externalID TEXT NOT NULL,idCurrency INTEGER NOT NULL,"
                    "amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
                    "FOREIGN KEY(idOrder) REFERENCES Orders(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
                    "FOREIGN KEY(idProduct) REFERENCES Products(id),"
                    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
                    "FOREIGN KEY(idPlan) REFERENCES Plans(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"}) &&
               FindLegacySongsSubscribable() &&
               ExecuteStatements(
                   {"INSERT INTO OrderItems (id, idOrder, idUser, idProduct, idSubscribable, idPlan,"
                    " externalID, idCurrency, amount, fxRate, datetime) SELECT id, idOrder, idUser,"
                    " idProduct, NULL, idPlan, externalID, idCurrency, amount, fxRate,"
                    " datetime FROM TempOrderItems WHERE idProduct IS NULL"}) &&
               ExecuteFormatted(
                   "INSERT INTO OrderItems (id, idOrder, idUser, idProduct, idSubscribable, idPlan,"
                   " externalID, idCurrency, amount, fxRate, datetime) SELECT id, idOrder, idUser, idProduct,"
                   " %lld, idPlan, externalID, idCurrency, amount, fxRate,"
                   " datetime FROM TempOrderItems WHERE idProduct IS NOT NULL",
                   static_cast<long long>(LegacySongsSubscribableId)) &&
               ExecuteStatements({"DROP TABLE TempOrderItems", "PRAGMA foreign_keys = ON"});
    // Any other version leaves the order items as they are and reports success.
    default:
        return true;
    }
}
