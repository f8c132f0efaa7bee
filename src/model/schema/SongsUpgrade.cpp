#include "model/schema/SchemaSteps.h"

bool SongsSchemaStep(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE Songs (id INTEGER PRIMARY KEY,cnlID INTEGER NOT NULL,productID TEXT NOT NULL,"
             "directory TEXT NOT NULL,title TEXT NOT NULL,subtitle TEXT NOT NULL,version INTEGER NOT NULL)"});
    case 1:
        return ExecuteStatements({"ALTER TABLE Songs ADD downloaded INTEGER NOT NULL default 0;"});
    case 3:
        return ExecuteStatements({"ALTER TABLE Songs ADD key TEXT NOT NULL default ''"});
    case 16:
        return ExecuteStatements({"ALTER TABLE Songs ADD composer TEXT NOT NULL default ''"});
    case 19:
        // Every song goes with everything that hangs from it; the web service supplies them
        // again. Products that the account's purchases name stay, so that no purchase loses
        // what it bought.
        return ExecuteStatements(
            {"DELETE FROM Tracks", "DELETE FROM Pages", "DELETE FROM Transitions", "DELETE FROM States",
             "DELETE FROM ArrangementSections", "DELETE FROM Sections", "DELETE FROM ProductItems",
             "DELETE FROM Products WHERE id NOT IN (SELECT idProduct FROM TransactionItems)",
             "DELETE FROM PlayListItems", "DELETE FROM PlayLists", "DELETE FROM Arrangements",
             "DELETE FROM Songs"});
    case 21:
        return ExecuteStatements({"UPDATE Songs SET downloaded = 0"});
    default:
        return true;
    }
}
