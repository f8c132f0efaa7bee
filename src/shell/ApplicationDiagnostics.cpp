/*
 * Sends the trace log and then the database by mail, working on temporary copies in a private
 * folder. Send drives the sequence: it copies and mails the log, and only if that succeeds has
 * SnapshotDatabase produce the database copy and mails it. SnapshotDatabase runs Backup between
 * two SQLite connections, closes the source, then uses Execute to empty the session values and
 * vacuum the copy. That order matters: the copy must be complete before it is altered, and closed
 * before it is mailed. The helpers pass a failure text upward, which SnapshotDatabase logs.
 */
#include "shell/ApplicationDiagnostics.h"

#include "core/Log.h"
#include "net/DiagnosticsMail.h"
#include "platform/Files.h"

#include <initializer_list>

#include <sqlite3.h>

namespace
{
// How long SQLite itself waits on a lock before a call reports busy; it is set on the source
// connection only.
constexpr int32_t kBusyTimeoutMs = 10000;
// A source that another connection keeps busy is tried again this often.
constexpr int32_t kBackupAttempts = 50;

// The name of the file at the end of a path.
ClsString FileName(const ClsString& path)
{
    const char* text = path.CStr();
    const char* slash = nullptr;
    // The last slash wins: "/a/b/client.db" gives "client.db", a path without a slash is returned
    // whole, and one that ends in a slash gives an empty name, which Send refuses.
    for (const char* at = text; *at != 0; ++at)
    {
        if (*at == '/')
            slash = at;
    }
    return ClsString(slash != nullptr ? slash + 1 : text);
}

void RemoveDatabaseFiles(const ClsString& path)
{
    // SQLite can leave a journal, write-ahead log or shared-memory file beside a database; one
    // left behind would also keep Send's folder from being empty when it is removed.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        RemoveFile(ClsString(path, suffix));
}

bool Execute(sqlite3* connection, const char* sql, ClsString& failure)
{
    char* message = nullptr;
    if (sqlite3_exec(connection, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    failure = message != nullptr ? message : sqlite3_errmsg(connection);
    // The message comes from SQLite's own allocator, so it is released here, after its text has
    // been read; null is accepted.
    sqlite3_free(message);
    return false;
}

bool Backup(sqlite3* from, sqlite3* to, ClsString& failure)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr)
    {
        // A failed sqlite3_backup_init leaves its error on the destination connection, so the
        // source's message would not explain it.
        failure = sqlite3_errmsg(to);
        return false;
    }
    int stepped = SQLITE_OK;
    for (int32_t attempt = 0; attempt < kBackupAttempts; ++attempt)
    {
        // All pages in one step, under one read lock: a consistent picture of the file.
        stepped = sqlite3_backup_step(backup, -1);
        // Completion and hard errors both end the loop; only a lock is worth another try. The
        // pauses alone add up to 50 x 100 ms, or 5 seconds.
        if (stepped != SQLITE_BUSY && stepped != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    // finish does not count a busy source as an error, yet the copy is then incomplete.
    if (stepped != SQLITE_DONE)
    {
        failure = sqlite3_errstr(stepped);
        return false;
    }
    return true;
}
} // namespace

bool ClsApplicationDiagnostics::SnapshotDatabase(const ClsString& source, const ClsString& target,
                                                 ClsString& failure)
{
    ClsLogScope scope("ClsApplicationDiagnostics::SnapshotDatabase(%s, %s)\n", source.CStr(), target.CStr());
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    // Never made here: a missing database is a failure, not an empty copy.
    bool ok = sqlite3_open_v2(source.CStr(), &from, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // SQLite usually hands back a connection even when opening fails, and it holds the reason; it
    // is null only when none could be allocated.
    if (!ok)
        failure = from != nullptr ? sqlite3_errmsg(from) : "cannot open the database";
    if (ok)
    {
        sqlite3_busy_timeout(from, kBusyTimeoutMs);
        ok = sqlite3_open_v2(target.CStr(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
        if (!ok)
            failure = to != nullptr ? sqlite3_errmsg(to) : "cannot make the copy";
    }
    ok = ok && Backup(from, to, failure);
    sqlite3_close(from);
    // The copy's journal stays in memory: nothing of the sessions is ever written beside it.
    ok = ok && Execute(to, "PRAGMA journal_mode = MEMORY; PRAGMA secure_delete = ON;", failure) &&
         Execute(to, "UPDATE Sessions SET value = '';", failure) && Execute(to, "VACUUM;", failure);
    // Closed on success and failure alike, before the files are removed or mailed; closing a null
    // connection does nothing.
    sqlite3_close(to);
    if (!ok)
    {
        Log("Error: the database copy for diagnostics failed: %s\n", failure.CStr());
        RemoveDatabaseFiles(target);
    }
    return ok;
}

ClsApplicationDiagnostics::Result ClsApplicationDiagnostics::Send() const
{
    ClsLogScope scope("ClsApplicationDiagnostics::Send()\n");
    ClsString folder;
    if (!MakePrivateTempFolder("cantilune-diagnostics-", folder))
    {
        Log("Error: no temporary folder for the diagnostics\n");
        return kLogFailed;
    }
    // The result climbs as stages succeed: kDatabaseFailed means the log has gone out and the
    // database is still to do, and it stands unless the second mail succeeds too.
    Result result = kLogFailed;
    const ClsString logName = FileName(logPath);
    const ClsString logCopy(folder, logName);
    if (logName.IsEmpty() || !CopyRegularFile(logPath, logCopy))
        Log("Error: the log %s could not be copied for the diagnostics\n", logPath.CStr());
    else if (SendDiagnosticsEmail(folder, logName, ClsString("Application Diagnostics ", version), mailHost,
                                  mailAccount, mailPassword))
        result = kDatabaseFailed;
    RemoveFile(logCopy);

    if (result == kDatabaseFailed)
    {
        const ClsString databaseName = FileName(databasePath);
        const ClsString databaseCopy(folder, databaseName);
        ClsString failure;
        if (!databaseName.IsEmpty() && SnapshotDatabase(databasePath, databaseCopy, failure) &&
            SendDiagnosticsEmail(folder, databaseName, ClsString("Application Database ", version), mailHost,
                                 mailAccount, mailPassword))
            result = kSent;
        RemoveDatabaseFiles(databaseCopy);
    }
    // A folder that stays behind is only logged; it does not change what the caller is told about
    // the mails.
    if (!RemoveEmptyFolder(folder))
        Log("Error: the diagnostics folder %s could not be removed\n", folder.CStr());
    return result;
}
