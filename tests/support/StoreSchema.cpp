/*
 * Creates a fixed set of tables by running one CREATE TABLE statement after another on the
 * caller's database. The statements are a constant array, and the function walks it from first to
 * last and stops at the first failure. It adds no rows, and two tables that the foreign keys name,
 * Songs and PaymentMethods, are not among those it creates.
 */
#include "support/StoreSchema.h"

#include "data/Database.h"

namespace
{
// Each element is one whole statement: adjacent literals join, and only the comma after the
// closing bracket separates two tables, so a lost comma would fuse two statements into one
// malformed text. Order is free as far as foreign keys go, since SQLite does not look for the
// referenced table when creating one: Users names Countries and Currencies, which come later.
// Writing rows is different. With foreign keys enforced, ProductItems and SongCorrelations need a
// Songs table, and Orders needs PaymentMethods. Transactions.idOrder has no foreign key, so its
// value is not checked against Orders.
const char* const kStoreTables[] = {
    "CREATE TABLE Settings (id INTEGER PRIMARY KEY,key TEXT NOT NULL,value TEXT NOT NULL)",
    "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
    "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
    "stripeID TEXT NOT NULL,idPaymentMethod INTEGER NULL,maxClients INTEGER NOT NULL,"
    "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,idUser INTEGER NOT NULL,"
    "idClient INTEGER NULL,timeout TEXT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
    "FOREIGN KEY(idClient) REFERENCES Clients(id))",
    "CREATE TABLE Clients (id INTEGER PRIMARY KEY,name TEXT NOT NULL,buildVersion INTEGER NOT NULL DEFAULT 0,"
    "databaseVersion INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL,format TEXT NOT NULL,"
    "code TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL,idDefaultCurrency INTEGER NOT NULL,"
    "FOREIGN KEY(idDefaultCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE CurrencyGroups (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
    "CREATE TABLE CurrencyGroupItems (id INTEGER PRIMARY KEY,idCurrencyGroup INTEGER NOT NULL,"
    "idCurrency INTEGER NOT NULL,FOREIGN KEY(idCurrencyGroup) REFERENCES CurrencyGroups(id),"
    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
    "CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT NULL,"
    "idCurrency INTEGER NOT NULL,idSubscribable INTEGER NOT NULL,dbAmount REAL NOT NULL,"
    "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id),"
    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))",
    "CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,appleCode TEXT NOT NULL,"
    "stripeCode TEXT NOT NULL,idPriceBand INTEGER NOT NULL,"
    "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id))",
    "CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,idSong INTEGER NOT NULL,"
    "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSong) REFERENCES Songs(id))",
    "CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,stripeCode TEXT NOT NULL,"
    "bits INTEGER NOT NULL)",
    "CREATE TABLE Plans (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,idCurrency INTEGER NOT NULL,"
    "interval TEXT NOT NULL,dbAmount REAL NOT NULL,stripeCode TEXT NOT NULL,"
    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE Orders (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
    "stripeCheckoutSessionID STRING NOT NULL,stripePaymentIntentID STRING NOT NULL,"
    "idPaymentMethod INTEGER NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,datetime REAL NOT NULL,"
    "status INTEGER NOT NULL,failureMessage STRING NOT NULL,rememberPaymentMethod INTEGER NOT NULL,"
    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idPaymentMethod) REFERENCES PaymentMethods(id),"
    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE OrderItems (id INTEGER PRIMARY KEY,idOrder INTEGER NOT NULL,idUser INTEGER NOT NULL,"
    "idProduct INTEGER NULL,idSubscribable INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
    "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
    "FOREIGN KEY(idOrder) REFERENCES Orders(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
    "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
    "FOREIGN KEY(idPlan) REFERENCES Plans(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
    "externalSource INTEGER NOT NULL,externalID STRING NOT NULL,idOrder INTEGER NULL,"
    "idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT NULL,idNetCurrency INTEGER NOT NULL,"
    "netAmount REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
    "FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
    "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
    "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idSubscribable INTEGER NULL,idPlan INTEGER NULL,"
    "externalID TEXT NOT NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,"
    "datetime REAL NOT NULL,FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id),"
    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),FOREIGN KEY(idPlan) REFERENCES Plans(id),"
    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
    "CREATE TABLE Subscriptions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idPlan INTEGER NOT NULL,"
    "stripeCode TEXT NOT NULL,status INTEGER NOT NULL,validUntil REAL NOT NULL,"
    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idPlan) REFERENCES Plans(id))",
    "CREATE TABLE SongCorrelations (idSong1 INTEGER NOT NULL,idSong2 INTEGER NOT NULL,"
    "correlation REAL NOT NULL,FOREIGN KEY(idSong1) REFERENCES Songs(id),"
    "FOREIGN KEY(idSong2) REFERENCES Songs(id))",
};
} // namespace

// Expects a database that has none of these tables: the statements lack IF NOT EXISTS, so one that
// is already there makes its statement fail. No transaction is opened here, so unless the caller
// has one to roll back, the tables made before a failure remain. If only Sessions existed, for
// example, Settings and Users would be created, the third statement would fail and the answer
// would be false.
bool CreateStoreTables(ClsDatabase& database)
{
    // Declared types matter as much as names when a statement is edited. SQLite gives STRING
    // numeric affinity and TEXT text affinity: '0042' stored in Transactions.externalID becomes
    // the number 42, while in TransactionItems.externalID it stays '0042'.
    for (const char* sql : kStoreTables)
    {
        if (!database.Execute(sql))
            return false;
    }
    return true;
}
