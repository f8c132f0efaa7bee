#include "model/schema/SchemaSteps.h"
#include "online/User.h"

namespace
{
// Users stored before the web service sent a device limit get this one; nothing here reads it,
// and the next users reply brings the real value.
constexpr int kMaxClientsOfEarlierUsers = 0;
} // namespace

// Runs before the currencies, countries and transactions of the same version step, so a case here
// cannot count on their new form. False undoes the whole step, and the stored version stays at
// from.
bool ClsUser::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    // Countries and Currencies have their turn later in the step; SQLite lets a table refer to one
    // that does not exist yet.
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "name TEXT NOT NULL,idCountry INTEGER NOT NULL,idCurrency INTEGER NOT NULL,"
             "stripeToken TEXT NOT NULL,FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    // SQLite adds a NOT NULL column only with a default that is not NULL, which the existing rows
    // then take.
    case 10:
        return ExecuteStatements({"ALTER TABLE Users ADD salt TEXT NOT NULL default ''"});
    // Adding or renaming a column cannot lift NOT NULL, hence the rebuild. The salt column loses
    // its default here, so every later INSERT must name it.
    case 11:
        // Country and currency become optional.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO TempUsers",
             "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
             "stripeToken TEXT NOT NULL,FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency,"
             " stripeToken) SELECT id, email, password, salt, name, idCountry, idCurrency,"
             " stripeToken FROM TempUsers",
             "DROP TABLE TempUsers", "PRAGMA foreign_keys = ON"});
    // Three calls joined by &&, because only the copy needs a number formatted in: %d becomes 0,
    // which every existing user gets as maxClients. A failed copy stops the chain before Temps,
    // then the only holder of the rows, is dropped.
    case 25:
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO Temps",
                    "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
                    "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
                    "stripeToken TEXT NOT NULL,maxClients INTEGER NOT NULL,"
                    "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"}) &&
               ExecuteFormatted("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency,"
                                " stripeToken, maxClients) SELECT id, email, password, salt, name, idCountry,"
                                " idCurrency, stripeToken, %d FROM Temps",
                                kMaxClientsOfEarlierUsers) &&
               ExecuteStatements({"DROP TABLE Temps", "PRAGMA foreign_keys = ON"});
    // The id is given outright because SQLite would not choose 0 itself for a new row. Country and
    // currency can be NULL only since the step from 11. The insert fails, and the step with it, if
    // a user 0 exists already.
    case 40:
        // A user that rows without an owner of their own can name.
        return ExecuteStatements(
            {"INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken,"
             " maxClients) VALUES (0, '', '', '', '', NULL, NULL, '', 0)"});
    // Renames stripeToken to stripeID and keeps its values: the SELECT reads the old name in the
    // place where the INSERT lists the new one. The two lists are matched by position, so they
    // must be changed together.
    case 42:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO TempUsers",
             "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
             "stripeID TEXT NOT NULL,maxClients INTEGER NOT NULL,"
             "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID,"
             " maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency, stripeToken,"
             " maxClients FROM TempUsers",
             "DROP TABLE TempUsers", "PRAGMA foreign_keys = ON"});
    // Adds stripeSourceToken beside stripeID. The new column has no default, so the SELECT
    // supplies a constant for the existing users.
    case 44:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO TempUsers",
             "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
             "stripeID TEXT NOT NULL,stripeSourceToken TEXT NOT NULL,maxClients INTEGER NOT NULL,"
             "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID,"
             " stripeSourceToken, maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency,"
             " stripeID, '', maxClients FROM TempUsers",
             "DROP TABLE TempUsers", "PRAGMA foreign_keys = ON"});
    // stripePaymentMethodID takes the place of stripeSourceToken but not its values: the SELECT
    // puts a constant there, and the old tokens go when TempUsers is dropped.
    case 55:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO TempUsers",
             "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
             "stripeID TEXT NOT NULL,stripePaymentMethodID TEXT NOT NULL,maxClients INTEGER NOT NULL,"
             "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID,"
             " stripePaymentMethodID, maxClients) SELECT id, email, password, salt, name, idCountry,"
             " idCurrency, stripeID, '', maxClients FROM TempUsers",
             "DROP TABLE TempUsers", "PRAGMA foreign_keys = ON"});
    // The text column made by the step from 55 gives way to a nullable integer, again without
    // carrying values over, so every user starts with no payment method. Transactions is rebuilt
    // later in this same version step; if that fails, this rebuild is undone as well.
    case 56:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE Users RENAME TO TempUsers",
             "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
             "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
             "stripeID TEXT NOT NULL,idPaymentMethod INTEGER NULL,maxClients INTEGER NOT NULL,"
             "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
             "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
             "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID,"
             " idPaymentMethod, maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency,"
             " stripeID, NULL, maxClients FROM TempUsers",
             "DROP TABLE TempUsers", "PRAGMA foreign_keys = ON"});
    // Versions that leave Users alone, such as 12, count as success; false would stop the upgrade
    // there.
    default:
        return true;
    }
}
