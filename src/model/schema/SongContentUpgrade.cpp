/*
 * Creates and reshapes the tables that hold a song's parts and what is recorded about songs, from
 * sections, tracks and lyrics pages to plays and correlations. Every function is handed the
 * version being left and answers true without touching the database when that version does not
 * concern its table. The pages step reads lyrics from States and offsets from Tracks, so it
 * depends on the shape both have at that version. SQLite does not look for a parent table when a
 * table is created, so the creations of one version can run in any order.
 */
#include "model/schema/SchemaSteps.h"

// The song-content tables whose only schema code is the driver's.

bool UpgradeSections(int32_t from, int32_t to)
{
    (void)to;
    if (from != 0)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE Sections (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
         "sequence INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

bool UpgradeTransitions(int32_t from, int32_t to)
{
    (void)to;
    if (from != 0)
        return true;
    // The last key names its column "State": SQLite matches column names without regard to case.
    return ExecuteStatements(
        {"CREATE TABLE Transitions (id INTEGER PRIMARY KEY,fromState INTEGER NOT NULL,"
         "toSection INTEGER NOT NULL,state INTEGER NOT NULL,sequence INTEGER NOT NULL,"
         "FOREIGN KEY(fromState) REFERENCES States(id),FOREIGN KEY(toSection) REFERENCES Sections(id),"
         "FOREIGN KEY(State) REFERENCES States(id))"});
}

bool UpgradeRegions(int32_t from, int32_t to)
{
    (void)to;
    // The table begins as Tracks and gets the name Regions only at step 37, so SQL for earlier
    // versions, such as the pages step for 5, has to say Tracks.
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE Tracks (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,type INTEGER NOT NULL,"
             "filename TEXT NOT NULL,offset REAL NOT NULL,FOREIGN KEY(idState) REFERENCES States(id))"});
    case 37:
        return ExecuteStatements({"ALTER TABLE Tracks RENAME TO Regions"});
    default:
        return true;
    }
}

bool UpgradePages(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    // Pages start at offset 0, and the UPDATE then moves those whose state has a track of type 3:
    // with such a track at 12.5 the page gets 12.5, without one it stays at 0. The EXISTS test is
    // needed because the subquery would otherwise give NULL, which the NOT NULL offset refuses.
    case 5:
        // Each state's one lyrics text becomes a page, shown from where its vocal track starts.
        // The two double quotes compare with the empty text.
        return ExecuteStatements(
            {"CREATE TABLE Pages (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,idArrangement INTEGER NULL,"
             "lyrics TEXT NOT NULL,offset REAL NOT NULL,FOREIGN KEY(idState) REFERENCES States(id),"
             "FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))",
             "INSERT INTO pages (idState, idArrangement, lyrics, offset) SELECT id, NULL, lyrics,"
             " 0 FROM States WHERE lyrics <> \"\"",
             "UPDATE pages SET offset = (SELECT offset FROM tracks WHERE idState = pages.idState AND type = "
             "3) WHERE EXISTS(SELECT offset FROM tracks WHERE idState = pages.idState AND type = 3)"});
    // Pages made from the states' lyrics at step 5 have a NULL idArrangement and so survive the
    // DELETE.
    case 9:
        // Arrangements keep their pages per arrangement section from now on.
        return ExecuteStatements(
            {"ALTER TABLE Pages ADD idArrangementSection INTEGER NULL REFERENCES ArrangementSections(id)",
             "DELETE FROM Pages WHERE idArrangement IS NOT NULL"});
    default:
        return true;
    }
}

bool UpgradeArrangementSections(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 0:
        return ExecuteStatements(
            {"CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY,idArrangement INTEGER NOT NULL,"
             "idSection INTEGER NOT NULL,sequence INTEGER NOT NULL,"
             "FOREIGN KEY(idArrangement) REFERENCES Arrangements(id),"
             "FOREIGN KEY(idSection) REFERENCES Sections(id))"});
    // SQLite needs a default to add a NOT NULL column; rows already there read as name '' and
    // playVocals 1.
    case 3:
        return ExecuteStatements(
            {"ALTER TABLE ArrangementSections ADD name TEXT NOT NULL default ''",
             "ALTER TABLE ArrangementSections ADD playVocals INTEGER NOT NULL default 1"});
    default:
        return true;
    }
}

bool UpgradeSongFacts(int32_t from, int32_t to)
{
    (void)to;
    if (from != 29)
        return true;
    return ExecuteStatements({"CREATE TABLE SongFacts (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,"
                              "name TEXT NOT NULL,value TEXT NOT NULL,sequence INTEGER NOT NULL,"
                              "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

bool UpgradePlays(int32_t from, int32_t to)
{
    (void)to;
    if (from != 45)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE Plays (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idSong INTEGER NOT NULL,"
         "datetime REAL NOT NULL,length REAL NOT NULL,externalScreen INTEGER NOT NULL,"
         "subscribed INTEGER NOT NULL,uploaded REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
         "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

bool UpgradeSongCorrelations(int32_t from, int32_t to)
{
    (void)to;
    // The table has no key over the pair, so it accepts the same two songs twice and in either
    // order; code that uses it cannot count on one row per pair.
    if (from != 68)
        return true;
    return ExecuteStatements(
        {"CREATE TABLE SongCorrelations (idSong1 INTEGER NOT NULL,idSong2 INTEGER NOT NULL,"
         "correlation REAL NOT NULL,FOREIGN KEY(idSong1) REFERENCES Songs(id),"
         "FOREIGN KEY(idSong2) REFERENCES Songs(id))"});
}
