/*
 * Creates the session table at step 14 and rebuilds it twice: step 24 adds an optional client and
 * step 31 changes how the expiry is stored. Session ids, values and users are carried over in both
 * rebuilds, and a failing statement ends the step with false.
 */
#include "model/schema/SchemaSteps.h"
#include "online/Session.h"

bool ClsSession::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 14:
        return ExecuteStatements({"CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,"
                                  "idUser INTEGER NOT NULL,timeout FLOAT NOT NULL,"
                                  "FOREIGN KEY(idUser) REFERENCES Users(id))"});
    // Sessions stored before this step have no known client, so they are copied with NULL, which
    // the foreign key to Clients does not check.
    case 24:
        return ExecuteStatements({"PRAGMA foreign_keys = OFF", "ALTER TABLE Sessions RENAME TO Temps",
                                  "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,"
                                  "idUser INTEGER NOT NULL,idClient INTEGER NULL,timeout FLOAT NOT NULL,"
                                  "FOREIGN KEY(idUser) REFERENCES Users(id),"
                                  "FOREIGN KEY(idClient) REFERENCES Clients(id))",
                                  "INSERT INTO Sessions (id, value, idUser, idClient, timeout) SELECT id,"
                                  " value, idUser, null, timeout FROM Temps",
                                  "DROP TABLE Temps", "PRAGMA foreign_keys = ON"});
    // The helper needs timeout2 in place before it can fill it, and the old column may go only
    // after that. A session whose expiry cannot be converted keeps the default '' and so ends with
    // an empty timeout instead of failing the step.
    case 31:
        // The expiry turns from a day count into date-time text.
        return ExecuteStatements({"ALTER TABLE Sessions ADD timeout2 TEXT NOT NULL default ''"}) &&
               CopyDateTimesAsText("Sessions", "timeout", "timeout2") &&
               ExecuteStatements(
                   {"PRAGMA foreign_keys = OFF", "ALTER TABLE Sessions RENAME TO TempSessions",
                    "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,"
                    "idUser INTEGER NOT NULL,idClient INTEGER NULL,timeout TEXT NOT NULL,"
                    "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idClient) REFERENCES Clients(id))",
                    "INSERT INTO Sessions (id, value, idUser, idClient, timeout) SELECT id, value, idUser,"
                    " idClient, timeout2 FROM TempSessions",
                    "DROP TABLE TempSessions", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}
