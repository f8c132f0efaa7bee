/*
 * Creates the song model's tables straight from SQL texts and gives tests a database that has
 * them. CreateModelTables runs the texts in order and leaves the track file table to ClsTrackFile.
 * ModelTest calls it on the database its base class opened and then sets the client id. Its
 * helpers insert a minimal song row and pick the writing statements out of a trace.
 */
#include "support/ModelSchema.h"

#include "data/Database.h"
#include "model/TrackFile.h"

namespace
{
// One array element is one statement: neighbouring literals are joined by the compiler, and the
// comma after the last of them ends the statement. A lost comma would run two tables together.
// Where a literal is split does not matter, but spaces, quotes and letter case inside do, because
// SQLite keeps them in the stored text that is compared with the upgraded schema. That is why
// "Regions" stays quoted and one foreign key says State.
const char* const kModelTables[] = {
    "CREATE TABLE Songs (id INTEGER PRIMARY KEY,cnlID INTEGER NOT NULL,productID TEXT NOT NULL,"
    "directory TEXT NOT NULL,title TEXT NOT NULL,subtitle TEXT NOT NULL,version INTEGER NOT NULL, "
    "downloaded INTEGER NOT NULL default 0, key TEXT NOT NULL default '', composer TEXT NOT NULL default '')",
    "CREATE TABLE Sections (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
    "sequence INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id))",
    "CREATE TABLE States (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
    "duration REAL NOT NULL, levelAcoustic REAL NOT NULL default 1.0,FOREIGN KEY(idSong) REFERENCES "
    "Songs(id))",
    "CREATE TABLE Transitions (id INTEGER PRIMARY KEY,fromState INTEGER NOT NULL,toSection INTEGER NOT NULL,"
    "state INTEGER NOT NULL,sequence INTEGER NOT NULL,FOREIGN KEY(fromState) REFERENCES States(id),"
    "FOREIGN KEY(toSection) REFERENCES Sections(id),FOREIGN KEY(State) REFERENCES States(id))",
    "CREATE TABLE \"Regions\" (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,type INTEGER NOT NULL,"
    "filename TEXT NOT NULL,offset REAL NOT NULL,FOREIGN KEY(idState) REFERENCES States(id))",
    "CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,idUser INTEGER NULL,"
    "name TEXT NOT NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,colourTo INTEGER NOT NULL,"
    "capoPosition INTEGER NOT NULL,pitchChange INTEGER NOT NULL,tempoChange INTEGER NOT NULL,"
    "FOREIGN KEY(idSong) REFERENCES Songs(id),FOREIGN KEY(idUser) REFERENCES Users(id))",
    "CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY,idArrangement INTEGER NOT NULL,"
    "idSection INTEGER NOT NULL,sequence INTEGER NOT NULL, name TEXT NOT NULL default '', "
    "playVocals INTEGER NOT NULL default 1,FOREIGN KEY(idArrangement) REFERENCES Arrangements(id),"
    "FOREIGN KEY(idSection) REFERENCES Sections(id))",
    "CREATE TABLE Pages (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,idArrangement INTEGER NULL,"
    "lyrics TEXT NOT NULL,offset REAL NOT NULL, idArrangementSection INTEGER NULL REFERENCES "
    "ArrangementSections(id),FOREIGN KEY(idState) REFERENCES States(id),FOREIGN KEY(idArrangement) "
    "REFERENCES Arrangements(id))",
    "CREATE TABLE SongFacts (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT NULL,"
    "value TEXT NOT NULL,sequence INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id))",
    "CREATE TABLE Playlists (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,name TEXT NOT NULL,"
    "FOREIGN KEY(idUser) REFERENCES Users(id))",
    "CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,sequence INTEGER NOT "
    "NULL,"
    "idArrangement INTEGER NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,colourTo INTEGER NOT "
    "NULL,"
    "FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),FOREIGN KEY(idArrangement) REFERENCES "
    "Arrangements(id))",
    "CREATE TABLE Plays (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idSong INTEGER NOT NULL,"
    "datetime REAL NOT NULL,length REAL NOT NULL,externalScreen INTEGER NOT NULL,subscribed INTEGER NOT NULL,"
    "uploaded REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idSong) REFERENCES "
    "Songs(id))",
    "CREATE TABLE Changes (id INTEGER PRIMARY KEY,idTable INTEGER NOT NULL,idObject INTEGER NOT NULL,"
    "idUser INTEGER NULL,datetime REAL NOT NULL,change INTEGER NOT NULL, object TEXT NULL, uploaded REAL "
    "NULL,FOREIGN KEY(idUser) REFERENCES Users(id))",
};
} // namespace

// Stops at the first statement that fails and leaves the tables made until then in place. SQLite
// accepts a reference to a table that does not exist yet, so Users can be created later, but it
// must be there before rows are written to the tables that refer to it.
bool CreateModelTables(ClsDatabase& database)
{
    for (const char* sql : kModelTables)
    {
        if (!database.Execute(sql))
            return false;
    }
    return ClsTrackFile::CreateTable(database);
}

void ModelTest::SetUp()
{
    DatabaseTest::SetUp();
    ASSERT_TRUE(CreateModelTables(*Db()));
    // kIdBase is worked out from the same kClient: 5 shifted up by 32 bits is 21474836480.
    // Changing kClient therefore moves both.
    Db()->SetClientId(kClient);
}

// downloaded and composer are left to the table's defaults, 0 and the empty text; the remaining
// columns have to be given, as they are NOT NULL without a default, or are what the caller
// chooses. Title and key are put between single quotes as they are, so an apostrophe in them must
// come doubled.
void ModelTest::InsertSongRow(int64_t id, const std::string& title, const std::string& key)
{
    Sql("INSERT INTO Songs(id, cnlID, productID, directory, title, subtitle, version, key) VALUES(" +
        std::to_string(id) + ", 1, 'p', 'd', '" + title + "', '', 1, '" + key + "')");
}

std::vector<std::string> ModelTest::WritesOf(const std::vector<std::string>& statements)
{
    std::vector<std::string> writes;
    for (const std::string& sql : statements)
    {
        // rfind with position 0 tests for a beginning and does not search the rest. The match is
        // exact: capitals, with no space in front. "UPDATE Songs ..." is kept, while SELECT, BEGIN
        // and COMMIT are passed over, as is any other statement, such as a CREATE. The order of
        // the trace and its repeats are kept.
        if (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0)
            writes.push_back(sql);
    }
    return writes;
}

int32_t ModelTest::Writes(const std::vector<std::string>& statements)
{
    return static_cast<int32_t>(WritesOf(statements).size());
}
