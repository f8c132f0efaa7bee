/*
 * Builds the local tables for accounts and the store, from clients and currencies to plans, orders
 * and subscriptions. Clients and currencies gain columns at a later step; the other tables are
 * created in one step and not changed again here. The two currency group functions belong
 * together: both act at step 39, and the items assume the id that the group's insert receives.
 * Every function answers true at versions that do not concern it and false when a statement fails.
 */
#include "model/schema/SchemaSteps.h"

// The account and store tables whose only schema code is the driver's: this program keeps them
// in step with the web service but has no row class of its own for them yet, or never writes
// them (orders, currency groups).

bool UpgradeClients(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 20:
        return ExecuteStatements({"CREATE TABLE Clients (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"});
    // Clients already stored read 0 for both versions, from the default that SQLite requires when
    // it adds a NOT NULL column.
    case 36:
        return ExecuteStatements({"ALTER TABLE Clients ADD buildVersion INTEGER NOT NULL default 0",
                                  "ALTER TABLE Clients ADD databaseVersion INTEGER NOT NULL default 0"});
    default:
        return true;
    }
}

bool UpgradeCurrencies(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL,format TEXT NOT NULL)"});
    // Currencies stored before this step read as having the code ''; nothing here fills it in.
    case 23:
        return ExecuteStatements({"ALTER TABLE Currencies ADD code TEXT NOT NULL default ''"});
    default:
        return true;
    }
}

bool UpgradeCountries(int32_t from, int32_t to)
{
    (void)to;
    if (from != 0)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
         "idDefaultCurrency INTEGER NOT NULL,FOREIGN KEY(idDefaultCurrency) REFERENCES Currencies(id))"});
}

bool UpgradeCurrencyGroups(int32_t from, int32_t to)
{
    (void)to;
    if (from != 39)
        return true;
    // The new table is empty, so SQLite gives this row the id 1, which UpgradeCurrencyGroupItems
    // writes as a fixed number. Inserting another row ahead of it would break that link.
    return ExecuteStatements({"CREATE TABLE CurrencyGroups (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
                              "INSERT INTO CurrencyGroups(name) VALUES('')"});
}

bool UpgradeCurrencyGroupItems(int32_t from, int32_t to)
{
    (void)to;
    // A currency with id 4 becomes the pair (1, 4). Only currencies stored at this moment are
    // joined; one added later gets no item from here.
    if (from != 39)
        return true;
    // Every currency joins the one group made in the same step.
    return ExecuteStatements(
        {"CREATE TABLE CurrencyGroupItems (id INTEGER PRIMARY KEY,idCurrencyGroup INTEGER NOT NULL,"
         "idCurrency INTEGER NOT NULL,FOREIGN KEY(idCurrencyGroup) REFERENCES CurrencyGroups(id),"
         "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
         "INSERT INTO CurrencyGroupItems (idCurrencyGroup, idCurrency) SELECT 1, id FROM Currencies;"});
}

bool UpgradeProductItems(int32_t from, int32_t to)
{
    (void)to;
    if (from != 0)
        return true;
    return ExecuteStatements({"CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,"
                              "idSong INTEGER NOT NULL,FOREIGN KEY(idProduct) REFERENCES Products(id),"
                              "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

bool UpgradePlans(int32_t from, int32_t to)
{
    (void)to;
    if (from != 46)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE Plans (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
         "idCurrency INTEGER NOT NULL,interval TEXT NOT NULL,dbAmount REAL NOT NULL,stripeCode TEXT NOT NULL,"
         "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
         "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
}

bool UpgradeOrders(int32_t from, int32_t to)
{
    (void)to;
    // CREATE TABLE succeeds without the parent table, as SQLite does not check for it at that
    // point. With foreign keys on, a statement that inserts into Orders would fail for want of
    // PaymentMethods.
    if (from != 56)
        return true;
    // PaymentMethods is not a table of this database: the reference is kept as the web service
    // has it, and this program never writes an order.
    return ExecuteStatements(
        {"CREATE TABLE Orders (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
         "stripeCheckoutSessionID STRING NOT NULL,stripePaymentIntentID STRING NOT NULL,"
         "idPaymentMethod INTEGER NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,"
         "datetime REAL NOT NULL,status INTEGER NOT NULL,failureMessage STRING NOT NULL,"
         "rememberPaymentMethod INTEGER NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
         "FOREIGN KEY(idPaymentMethod) REFERENCES PaymentMethods(id),"
         "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
}

bool UpgradeSubscriptions(int32_t from, int32_t to)
{
    (void)to;
    // A subscription reaches its tier by way of its plan; Plans, created at the same version,
    // holds the idSubscribable.
    if (from != 46)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE Subscriptions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idPlan INTEGER NOT NULL,"
         "stripeCode TEXT NOT NULL,status INTEGER NOT NULL,validUntil REAL NOT NULL,"
         "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idPlan) REFERENCES Plans(id))"});
}
