#include "model/schema/SchemaSteps.h"

bool UpgradePlaylists(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 7:
        return ExecuteStatements({"CREATE TABLE Playlists (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"});
    case 28:
    {
        // Playlists get an owner: the user with the lowest id (0 when there is none).
        int64_t owner = 0;
        return ExecuteStatements({"PRAGMA foreign_keys = OFF",
                                  "ALTER TABLE Playlists RENAME TO TempPlaylists",
                                  "CREATE TABLE Playlists (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                                  "name TEXT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"}) &&
               QueryInt64("SELECT MIN(id) FROM Users", owner) &&
               ExecuteFormatted(
                   "INSERT INTO Playlists (id, idUser, name) SELECT id, %lld, name FROM TempPlaylists",
                   static_cast<long long>(owner)) &&
               ExecuteStatements({"DROP TABLE TempPlaylists", "PRAGMA foreign_keys = ON"});
    }
    case 50:
        // Every playlist with an owner is queued once for upload as an insert (table code 4).
        return ExecuteFormatted(
            "INSERT INTO Changes (idTable, idObject, idUser, datetime, change) SELECT %d, id, idUser,"
            " datetime('now'), %d FROM Playlists WHERE idUser IS NOT NULL",
            4, 1);
    default:
        return true;
    }
}
