#pragma once

#include "core/String.h"

#include <cstdint>

// The operator's "Send Application Diagnostics": the trace log and the database, each zipped and
// mailed to the diagnostics recipient, the database only when the log was sent.
//
// Neither original is touched: the log is copied (it stays open and goes on growing) and the
// database is copied through SQLite's backup on a connection of its own, so the program's own
// connection and its writes carry on meanwhile. The database copy's session values (the cookies
// the web service knows this device by) are emptied and the file vacuumed before it leaves, so
// neither a cookie nor a freed page holding one goes out. Both copies live in a private temporary
// folder that is removed afterwards.
//
// Send blocks the calling thread for the whole exchange (each mail step waits up to a minute):
// the screen that asks for it runs it on a worker thread of its own.
class ClsApplicationDiagnostics
{
public:
    enum Result : int32_t
    {
        kSent = 0,
        kLogFailed = 1,      // nothing was sent
        kDatabaseFailed = 2  // the log was sent, the database was not
    };

    // What to send and where to; plain copies, so that a worker thread owns them.
    ClsString logPath;      // the open trace log
    ClsString databasePath; // client.db
    ClsString version;      // follows "Application Diagnostics " and "Application Database "
    ClsString mailHost;
    ClsString mailAccount;
    ClsString mailPassword;

    Result Send() const;

    // A copy of the database at target, through the backup of a connection of its own, with every
    // session's value emptied and the file vacuumed. False, with the reason and nothing left at
    // target, on a failure.
    static bool SnapshotDatabase(const ClsString& source, const ClsString& target, ClsString& failure);
};
