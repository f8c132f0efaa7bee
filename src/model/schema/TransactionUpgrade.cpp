/*
 * Builds the Transactions table and brings it forward to its form at version 57. RunVersionStep
 * calls ClsTransaction::Upgrade once per version step, from 0 for a new file, so each case finds
 * the table exactly as the case before it left it. Larger changes rebuild the table: rename it,
 * create the new form, copy the rows by column name, drop the old one. A false result makes
 * RunVersionStep abort the whole step, with the other tables' changes.
 */
#include "model/schema/SchemaSteps.h"
#include "online/Transaction.h"

namespace
{
// Shared by the steps from 30 and from 31, which differ only in what datetime holds. It must stay
// as it is when the table changes later, because the column lists of both copies name exactly
// these columns.
const char kTransactionsOf31[] =
    "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
    "externalSource INTEGER NOT NULL,externalID STRING NOT NULL,idGrossCurrency INTEGER NOT NULL,"
    "grossAmount REAL NOT NULL,idNetCurrency INTEGER NOT NULL,netAmount REAL NOT NULL,datetime REAL NOT NULL,"
    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
    "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))";
} // namespace

bool ClsTransaction::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    // Only the starting version picks the work: from = 30 does the step to 31. A caller that
    // skipped a version would miss its change.
    switch (from)
    {
    case 17:
        return ExecuteStatements({"CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                                  "sourceToken STRING NOT NULL,idCurrency INTEGER NOT NULL,"
                                  "amount REAL NOT NULL,datetime REAL NOT NULL,"
                                  "FOREIGN KEY(idUser) REFERENCES Users(id),"
                                  "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    case 26:
        // Transactions stored without a date are dated 1 October 2017.
        return ExecuteStatements({"UPDATE Transactions SET datetime = 43009 WHERE datetime = 0"});
    // A row with idCurrency 2 and amount 9.5 becomes gross currency 2, gross amount 9.5, net
    // currency 1 and net amount 0.0. The old sourceToken is not copied and goes with the temporary
    // table.
    case 30:
        // Every earlier transaction came through channel 1 and had only a gross amount.
        return ExecuteStatements({"PRAGMA foreign_keys = OFF",
                                  "ALTER TABLE Transactions RENAME TO TempTransactions", kTransactionsOf31,
                                  "INSERT INTO Transactions (id, idUser, externalSource, externalID,"
                                  " idGrossCurrency, grossAmount, idNetCurrency, netAmount,"
                                  " datetime) SELECT id, idUser, 1, '', idCurrency, amount, 1, 0.0,"
                                  " datetime FROM TempTransactions",
                                  "DROP TABLE TempTransactions", "PRAGMA foreign_keys = ON"});
    // The order matters: the added column must exist before the texts are written to it, and the
    // rebuild then moves datetime2 into datetime and drops the day counts. The && chain keeps the
    // old table if the conversion fails. SQLite accepts the text although the column is declared
    // REAL.
    case 31:
        // The date turns from a day count into date-time text.
        return ExecuteStatements({"ALTER TABLE Transactions ADD datetime2 TEXT NOT NULL default ''"}) &&
               CopyDateTimesAsText("Transactions", "datetime", "datetime2") &&
               ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE Transactions RENAME TO TempTransactions",
                    kTransactionsOf31,
                    "INSERT INTO Transactions (id, idUser, externalSource, externalID, idGrossCurrency,"
                    " grossAmount, idNetCurrency, netAmount, datetime) SELECT id, idUser, externalSource,"
                    " externalID, idGrossCurrency, grossAmount, idNetCurrency, netAmount,"
                    " datetime2 FROM TempTransactions",
                    "DROP TABLE TempTransactions", "PRAGMA foreign_keys = ON"});
    // Existing transactions get no order, so idOrder has to allow NULL. It is declared without a
    // foreign key.
    case 56:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Transactions RENAME TO TempTransactions",
             "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
             "externalSource INTEGER NOT NULL,externalID STRING NOT NULL,idOrder INTEGER NULL,"
             "idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT NULL,idNetCurrency INTEGER NOT NULL,"
             "netAmount REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
             "FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
             "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Transactions (id, idUser, externalSource, externalID, idOrder, idGrossCurrency,"
             " grossAmount, idNetCurrency, netAmount, datetime) SELECT id, idUser, externalSource,"
             " externalID, NULL, idGrossCurrency, grossAmount, idNetCurrency, netAmount,"
             " datetime FROM TempTransactions",
             "DROP TABLE TempTransactions", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
