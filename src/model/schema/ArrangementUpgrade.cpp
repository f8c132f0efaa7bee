/*
 * Brings the Arrangements table from one schema version to the next, with from choosing the step.
 * Each step takes the table as the earlier steps left it, so their order matters: the flag added
 * at 2 decides ownership at 27, and the ownership decides what is queued at 50. Statements are
 * chained so that a failure ends the step and returns false.
 */
#include "model/schema/SchemaSteps.h"

bool UpgradeArrangements(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements({"CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,"
                                  "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
    // SQLite adds a NOT NULL column to an existing table only with a default that is not null, and
    // existing rows take that default. Arrangements made before this step therefore all become
    // defaults, with isDefault = 1.
    case 2:
        return ExecuteStatements({"ALTER TABLE Arrangements ADD isDefault INTEGER NOT NULL default 1",
                                  "ALTER TABLE Arrangements ADD name TEXT NOT NULL default ''",
                                  "ALTER TABLE Arrangements ADD background TEXT NOT NULL default ''",
                                  "ALTER TABLE Arrangements ADD colourFrom INTEGER NOT NULL default 0",
                                  "ALTER TABLE Arrangements ADD colourTo INTEGER NOT NULL default 0",
                                  "ALTER TABLE Arrangements ADD capoPosition INTEGER NOT NULL default 0",
                                  "ALTER TABLE Arrangements ADD pitchChange INTEGER NOT NULL default 0"});
    // Default arrangements are copied with a NULL idUser, the others with the owner found in
    // between. The && chain guarantees that owner is filled before it is formatted into the second
    // copy. With users 4 and 9, every arrangement with isDefault = 0 goes to user 4. Foreign keys
    // are off meanwhile, so an owner of 0 that matches no user does not stop the copy.
    case 27:
    {
        // The default flag becomes ownership: arrangements that were not a song's default go to
        // the user with the lowest id (0 when there is none). The old table stays until the
        // rebuild at step 49 clears it away.
        int64_t owner = 0;
        return ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE Arrangements RENAME TO TempArrangements",
                    "CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,"
                    "idUser INTEGER NULL,name TEXT NOT NULL,background TEXT NOT NULL,"
                    "colourFrom INTEGER NOT NULL,colourTo INTEGER NOT NULL,capoPosition INTEGER NOT NULL,"
                    "pitchChange INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id),"
                    "FOREIGN KEY(idUser) REFERENCES Users(id))",
                    "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo,"
                    " capoPosition, pitchChange) SELECT id, idSong, NULL, name, background, colourFrom,"
                    " colourTo, capoPosition, pitchChange FROM TempArrangements WHERE isDefault = 1"}) &&
               QueryInt64("SELECT MIN(id) FROM Users", owner) &&
               ExecuteFormatted(
                   "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo,"
                   " capoPosition, pitchChange) SELECT id, idSong, %lld, name, background, colourFrom,"
                   " colourTo, capoPosition, pitchChange FROM TempArrangements WHERE isDefault = 0",
                   static_cast<long long>(owner)) &&
               ExecuteStatements({"PRAGMA foreign_keys = ON"});
    }
    // The leftover TempArrangements of step 27 must go first, or the rename to that name would
    // fail. The new tempoChange column is NOT NULL without a default, so the copy supplies 0 for
    // each row; ids and owners are kept. Foreign keys are off because SQLite's DROP TABLE
    // otherwise deletes the rows first and checks the tables that refer to them.
    case 49:
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "DROP TABLE IF EXISTS TempArrangements",
             "ALTER TABLE Arrangements RENAME TO TempArrangements",
             "CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,idUser INTEGER NULL,"
             "name TEXT NOT NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,"
             "colourTo INTEGER NOT NULL,capoPosition INTEGER NOT NULL,pitchChange INTEGER NOT NULL,"
             "tempoChange INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id),"
             "FOREIGN KEY(idUser) REFERENCES Users(id))",
             "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo,"
             " capoPosition, pitchChange, tempoChange) SELECT id, idSong, idUser, name, background,"
             " colourFrom, colourTo, capoPosition, pitchChange, 0 FROM TempArrangements",
             "DROP TABLE TempArrangements", "PRAGMA foreign_keys = ON"});
    // Arrangement 12 of user 4 yields a row with idTable 3, idObject 12, idUser 4 and change 1.
    // Arrangements without a user are not queued.
    case 50:
        // Every user arrangement is queued once for upload as an insert (table code 3).
        return ExecuteFormatted(
            "INSERT INTO Changes (idTable, idObject, idUser, datetime, change) SELECT %d, id, idUser,"
            " datetime('now'), %d FROM Arrangements WHERE idUser IS NOT NULL",
            3, 1);
    // Versions without a step for this table succeed unchanged.
    default:
        return true;
    }
}
