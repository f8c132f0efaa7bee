/*
 * Takes the state table from its first form with lyrics to one without them, and later adds a
 * level column. Step 6 empties the lyrics and step 8 drops the column, so both rely on step 5
 * having copied the texts into Pages.
 */
#include "model/schema/SchemaSteps.h"

bool UpgradeStates(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE States (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
             "lyrics TEXT NOT NULL,duration REAL NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id));"});
    case 6:
        // The lyrics moved into Pages at the step before. The two double quotes are the empty text.
        return ExecuteStatements({"UPDATE States SET lyrics = \"\";"});
    // States is dropped and made anew under its own name rather than renamed, so references in
    // other tables go on naming it. The copies have no column list and match by position: both
    // tables must keep the order id, idSong, name, duration.
    case 8:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF",
             "CREATE TABLE States_backup (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
             "duration REAL NOT NULL);",
             "INSERT INTO States_backup SELECT id, idSong, name, duration FROM States;", "DROP TABLE States;",
             "CREATE TABLE States (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
             "duration REAL NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id));",
             "INSERT INTO States SELECT id, idSong, name, duration FROM States_backup;",
             "DROP TABLE States_backup;", "PRAGMA foreign_keys = ON"});
    case 12:
        return ExecuteStatements({"ALTER TABLE States ADD levelAcoustic REAL NOT NULL default 1.0;"});
    default:
        return true;
    }
}
