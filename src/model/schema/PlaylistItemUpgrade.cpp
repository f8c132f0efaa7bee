/*
 * Creates the PlaylistItems table at version 7 and rebuilds it at 22 and 48. Each rebuild renames
 * the old table, creates the new one, copies the rows with their ids and drops the old one, in
 * that order, because both tables cannot hold the same name.
 */
#include "model/schema/SchemaSteps.h"

bool UpgradePlaylistItems(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 7:
        return ExecuteStatements(
            {"CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,"
             "sequence INTEGER NOT NULL,idArrangement INTEGER NOT NULL,"
             "FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),"
             "FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))"});
    // SQLite's ALTER TABLE has no plain way to lift NOT NULL from idArrangement, hence the
    // rebuild. Existing items keep their arrangement.
    case 22:
        // An item without arrangement is a pause.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE PlaylistItems RENAME TO Temps",
             "CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,"
             "sequence INTEGER NOT NULL,idArrangement INTEGER NULL,"
             "FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),"
             "FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))",
             "INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement) SELECT id, idPlaylist,"
             " sequence, idArrangement FROM Temps",
             "DROP TABLE Temps", "PRAGMA foreign_keys = ON"});
    // The three new columns are NOT NULL without defaults, so the copy has to supply a value for
    // each; existing items get 0 for both colours. idArrangement stays nullable, which keeps the
    // pauses of step 22 valid.
    case 48:
        // Items can show a picture with its own background.
        return ExecuteStatements(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE PlaylistItems RENAME TO TempPlaylistItems",
             "CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,"
             "sequence INTEGER NOT NULL,idArrangement INTEGER NULL,background TEXT NOT NULL,"
             "colourFrom INTEGER NOT NULL,colourTo INTEGER NOT NULL,"
             "FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),"
             "FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))",
             "INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom,"
             " colourTo) SELECT id, idPlaylist, sequence, idArrangement, '', 0, 0 FROM TempPlaylistItems",
             "DROP TABLE TempPlaylistItems", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
