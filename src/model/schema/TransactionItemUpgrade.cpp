/*
 * Follows the transaction item table from its creation at step 18 through four rebuilds that widen
 * it and one update that only changes data. Each rebuild renames the table, creates the new shape,
 * copies rows with their ids and drops the renamed table. New required columns get their values in
 * the copy, either a constant or something read from other tables. The step from 43 therefore
 * depends on the columns that Transactions, Products and PriceBandItems have at that version. A
 * failure returns false at once and leaves the undoing to the caller.
 */
#include "model/schema/SchemaSteps.h"
#include "online/TransactionItem.h"

bool ClsTransactionItem::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 18:
        return ExecuteStatements(
            {"CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
             "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,"
             "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
             "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id))"});
    // Items stored before this step get the external id ''. The copy supplies it, not a column
    // default, so later inserts must give a value themselves.
    case 33:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE TransactionItems RENAME TO TempTransactionItems",
             "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
             "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,externalID TEXT NOT NULL,"
             "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
             "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id))",
             "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, externalID) SELECT id,"
             " idTransaction, idUser, idProduct, '' FROM TempTransactionItems",
             "DROP TABLE TempTransactionItems", "PRAGMA foreign_keys = ON"});
    // An item whose transaction has externalSource 1 and currency 2, and whose product is in band
    // 3, takes the dbAmount of the price for band 3 and currency 2, say 1.99. With another
    // externalSource the amount is 0.0, but the price row must still exist for the join to keep
    // the item. The step counts on one price per band and currency: a second would produce the
    // same item id twice, and the primary key would fail the insert.
    case 43:
        // Each item takes its transaction's currency and date and, for channel 1, its product's
        // price in that currency. An item without transaction, product or such a price is dropped.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE TransactionItems RENAME TO TempTransactionItems",
             "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
             "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,externalID TEXT NOT NULL,"
             "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
             "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
             "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, externalID, idCurrency,"
             " amount, fxRate, datetime) SELECT TempTransactionItems.id, TempTransactionItems.idTransaction,"
             " TempTransactionItems.idUser, TempTransactionItems.idProduct, TempTransactionItems.externalID,"
             " Transactions.idGrossCurrency, CASE WHEN Transactions.externalSource = 1 THEN "
             "PriceBandItems.dbAmount ELSE 0.0 END, 1.0,"
             " Transactions.datetime FROM TempTransactionItems JOIN Transactions ON Transactions.id = "
             "TempTransactionItems.idTransaction JOIN Products ON Products.id = "
             "TempTransactionItems.idProduct JOIN PriceBandItems ON PriceBandItems.idPriceBand = "
             "Products.idPriceBand AND PriceBandItems.idCurrency = Transactions.idGrossCurrency",
             "DROP TABLE TempTransactionItems", "PRAGMA foreign_keys = ON"});
    // idProduct loses its NOT NULL so that an item for a plan can leave it empty. Items from
    // before keep their product and get a NULL plan. The table does not check that one of the two
    // is set; that is up to the code that writes items.
    case 46:
        // An item buys a product or a plan.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE TransactionItems RENAME TO TempTransactionItems",
             "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
             "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
             "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
             "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
             "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id),"
             "FOREIGN KEY(idPlan) REFERENCES Plans(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idPlan, externalID,"
             " idCurrency, amount, fxRate, datetime)SELECT id, idTransaction, idUser, idProduct, NULL,"
             " externalID, idCurrency, amount, fxRate, datetime FROM TempTransactionItems",
             "DROP TABLE TempTransactionItems", "PRAGMA foreign_keys = ON"});
    // The copy is split by idProduct, NULL in the first insert and not NULL in the second, so each
    // row goes over exactly once. An item with product 7 gets LegacySongsSubscribableId, while one
    // with only plan 2 gets a NULL tier. The tier is looked up before either insert; when it is
    // not found, the chain stops with the old rows still in TempTransactionItems.
    case 64:
        // Items that bought a product bought songs: they belong to the songs' tier.
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF",
                    "ALTER TABLE TransactionItems RENAME TO TempTransactionItems",
                    "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
                    "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idSubscribable INTEGER NULL,"
                    "idPlan INTEGER NULL,externalID TEXT NOT NULL,idCurrency INTEGER NOT NULL,"
                    "amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
                    "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
                    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id),"
                    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
                    "FOREIGN KEY(idPlan) REFERENCES Plans(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"}) &&
               FindLegacySongsSubscribable() &&
               ExecuteStatements(
                   {"INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idSubscribable,"
                    " idPlan, externalID, idCurrency, amount, fxRate, datetime) SELECT id, idTransaction,"
                    " idUser, idProduct, NULL, idPlan, externalID, idCurrency, amount, fxRate,"
                    " datetime FROM TempTransactionItems WHERE idProduct IS NULL"}) &&
               ExecuteFormatted(
                   "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idSubscribable,"
                   " idPlan, externalID, idCurrency, amount, fxRate, datetime) SELECT id, idTransaction,"
                   " idUser, idProduct, %lld, idPlan, externalID, idCurrency, amount, fxRate,"
                   " datetime FROM TempTransactionItems WHERE idProduct IS NOT NULL",
                   static_cast<long long>(LegacySongsSubscribableId)) &&
               ExecuteStatements({"DROP TABLE TempTransactionItems", "PRAGMA foreign_keys = ON"});
    // Items of tiers 12 and 14 move to tier 5; the rest, NULL included, stay as they are. The ids
    // are fixed here, not looked up by name as at step 64, and with no such items the update
    // changes no row and still succeeds.
    case 66:
        return ExecuteStatements({"UPDATE TransactionItems SET idSubscribable = 5 WHERE idSubscribable = 12 "
                                  "OR idSubscribable = 14"});
    default:
        return true;
    }
}
