#include "core/DateTime.h"
#include "data/Recordset.h"
#include "data/Settings.h"
#include "model/schema/SchemaSteps.h"

namespace
{
// Changes used to be exchanged with a table of marks per peer; the mark of the web service
// (peer 0) becomes the change log's last synchronisation. A file without that table, or without
// the row, keeps an empty mark.
void KeepLastSynchronisation()
{
    ClsRecordset table;
    if (!table.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Synchronisations'") ||
        !table.Next())
        return;
    table.Finalize();
    ClsRecordset mark;
    if (!mark.Prepare("SELECT receivedDateTime FROM Synchronisations WHERE idPeer = 0") || !mark.Next())
        return;
    ClsDateTime received;
    if (mark.GetDateTime(0, received))
        ClsSettings::Instance()->SetDateTime("changeLastSychronization", received);
    mark.Finalize();
}
} // namespace

bool UpgradeChanges(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 45:
        return ExecuteStatements(
            {"CREATE TABLE Changes (id INTEGER PRIMARY KEY,idTable INTEGER NOT NULL,"
             "idObject INTEGER NOT NULL,idUser INTEGER NULL,datetime REAL NOT NULL,change INTEGER NOT NULL,"
             "FOREIGN KEY(idUser) REFERENCES Users(id))"});
    case 67:
    {
        KeepLastSynchronisation();
        // Every change recorded so far counts as uploaded at its own time.
        bool ok = ExecuteStatements(
            {"DROP TABLE IF EXISTS Synchronisations", "ALTER TABLE Changes ADD object TEXT NULL",
             "ALTER TABLE Changes ADD uploaded REAL NULL", "UPDATE Changes SET uploaded = datetime"});
        if (ok)
            ClsSettings::Instance()->SetDateTime("changeCutoff", ClsDateTime());
        return ok;
    }
    default:
        return true;
    }
}
