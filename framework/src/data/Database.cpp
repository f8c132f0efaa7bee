/*
 * Wraps one SQLite connection, shared through a single instance, and adds nested transactions,
 * savepoints, id allocation, statement reuse, backup and file moves. Begin and End calls must pair
 * up: only the outermost level talks to SQLite about the transaction, while inner levels count in
 * depth_ and leave their verdict in ok_. When SQLite rolls back by itself, NoteFailure sets lost_,
 * and Execute then refuses work until the outermost level has ended. Lend hands the idle
 * connection to work on another thread, where a Loan object marks the borrower and ends the loan
 * when destroyed. Finished statements can go into a small cache, which has to be emptied before
 * the connection closes.
 */
#include "data/Database.h"

#include "core/Application.h"
#include "core/Log.h"
#include "data/Recordset.h"
#include "platform/DataProtection.h"
#include "platform/Files.h"
#include "platform/TickCount.h"

#include <sqlite3.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace
{
ClsDatabase* instance = nullptr;
// The database lent to the work running on this thread, if any.
thread_local const ClsDatabase* borrowed = nullptr;

// Deterministic promises SQLite the same result for the same arguments, so it may evaluate a call
// with constant arguments once instead of once per row.
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC; // 2049

// sqlite3_step reports success as ROW or DONE rather than OK, so all three count.
bool Succeeded(int result)
{
    return result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE;
}

// encrypt and decrypt keep texts as they are; they only mark the columns that would hold
// protected values. Anything but text gives NULL.
void PassText(sqlite3_context* context, int count, sqlite3_value** values)
{
    if (count == 1 && sqlite3_value_type(values[0]) == SQLITE_TEXT)
        sqlite3_result_value(context, values[0]);
    else
        sqlite3_result_null(context);
}

bool IsNumber(sqlite3_value* value)
{
    int type = sqlite3_value_type(value);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// The types are tested without conversion, so pow('2', 3) is an error although '2' looks numeric,
// and a NULL argument is an error too instead of giving NULL.
void Power(sqlite3_context* context, int count, sqlite3_value** values)
{
    if (count != 2)
    {
        sqlite3_result_error(context, "Invalid number of parameters", -1);
        return;
    }
    if (!IsNumber(values[0]) || !IsNumber(values[1]))
    {
        sqlite3_result_error(context, "Invalid parameters", -1);
        return;
    }
    sqlite3_result_double(context,
                          std::pow(sqlite3_value_double(values[0]), sqlite3_value_double(values[1])));
}

// Table names come from the row classes' own constants; anything else is refused rather than
// pasted into SQL.
bool IsPlainName(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    for (const char* c = name; *c != 0; ++c)
    {
        bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '_';
        bool digit = *c >= '0' && *c <= '9';
        // A digit is accepted anywhere but in front: "T1" passes, "1T" does not. Quotes, spaces,
        // dots and bytes outside ASCII are refused.
        if (!letter && !(digit && c != name))
            return false;
    }
    return true;
}
} // namespace

// Creates the object on first use and registers its release at the same time, so the hook is set
// once per created object. The loan is awaited on each call, not just the first.
ClsDatabase* ClsDatabase::Instance()
{
    if (instance == nullptr)
    {
        instance = new ClsDatabase();
        // The application object frees the database last when it shuts down.
        ClsApplication::SetHook(ClsApplicationHook::FreeDatabase,
                                []
                                {
                                    ClsDatabase::Free();
                                    return true;
                                });
    }
    instance->AwaitLoan();
    return instance;
}

void ClsDatabase::Free()
{
    if (instance == nullptr)
        return;
    // Close may fail and leave the connection set; the destructor then takes care of it.
    instance->Close();
    instance->temporaryIds_.Clear();
    instance->idCounters_.Clear();
    delete instance;
    instance = nullptr;
}

ClsDatabase::ClsDatabase() = default;

ClsDatabase::~ClsDatabase()
{
    // A connection that could not be closed (a statement still open) is closed by SQLite as
    // soon as its last statement is finalized.
    FinalizeKeptStatements();
    if (connection_ != nullptr)
        sqlite3_close_v2(connection_);
}

// Reads the error state of the connection, which the next SQLite call may replace, so call it
// straight after the failure and only while a handle exists.
void ClsDatabase::LogError(const char* prefix)
{
    Log("%s: %d '%s'\n", prefix, sqlite3_errcode(connection_), sqlite3_errmsg(connection_));
}

namespace
{
// A connection is used by one thread at a time (the application thread, or the work it lends it
// to), so SQLite's own lock around every call on it, and its count of the memory it holds, are
// spared: together they were a tenth of reading a large library.
constexpr int kConnectionFlags = SQLITE_OPEN_NOMUTEX;

void ConfigureSqlite()
{
    static std::once_flag once;
    // Refused (and harmless) when SQLite was started before.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
} // namespace

// Closes the previous connection and resets the transaction state. If the old connection cannot be
// closed it stays in place and the opening is given up, so its handle is not overwritten and
// leaked.
bool ClsDatabase::BeginOpen()
{
    ConfigureSqlite();
    if (connection_ != nullptr && !Close())
        return false;
    depth_ = 0;
    savepointCount_ = 0;
    ok_ = true;
    lost_ = false;
    lastFailure_ = 0;
    return true;
}

// The order matters: the busy timeout comes first so that the later statements wait for a locked
// file, and existing violations are logged before enforcement is switched on. If a setup step
// fails, the connection is closed again, so false means that nothing is open.
bool ClsDatabase::Open(const ClsString& path, int32_t busyTimeoutMs, bool checkForeignKeys)
{
    if (!BeginOpen())
        return false;

    int result = sqlite3_open_v2(path.CStr(), &connection_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kConnectionFlags, nullptr);
    static std::atomic<int64_t> openings{0};
    // Numbers start at 1 and are never reused within the process, which leaves 0 free for
    // MarkWrites to mean unknown.
    opening_ = ++openings;
    if (result != SQLITE_OK)
    {
        // The low byte of an extended result is its primary code: SQLITE_IOERR_READ is 266, and
        // 266 & 0xff gives 10, SQLITE_IOERR.
        lastFailure_ = result & 0xff;
        // SQLite usually hands out a handle even when opening fails. It carries the message and
        // must still be closed; without one, only the result code can be described.
        if (connection_ != nullptr)
        {
            LogError("Database error");
            sqlite3_close(connection_);
            connection_ = nullptr;
        }
        else
        {
            Log("Database error: %d '%s'\n", result, sqlite3_errstr(result));
        }
        return false;
    }

    bool ok = sqlite3_busy_timeout(connection_, busyTimeoutMs) == SQLITE_OK;
    if (!ok)
        LogError("Database error");
    ok = ok && RegisterFunctions();
    if (ok && checkForeignKeys)
        CheckForeignKeys();
    // Both settings belong to the connection, not to the file, so they are needed at each opening.
    // The second keeps a table rename from rewriting references inside triggers and views.
    ok = ok && Execute("PRAGMA foreign_keys = ON") && Execute("PRAGMA legacy_alter_table = ON");
    if (!ok)
    {
        sqlite3_close(connection_);
        connection_ = nullptr;
    }
    return ok;
}

bool ClsDatabase::OpenForReading(const ClsString& path, int32_t busyTimeoutMs)
{
    if (!BeginOpen())
        return false;
    int result = sqlite3_open_v2(path.CStr(), &connection_, SQLITE_OPEN_READONLY | kConnectionFlags, nullptr);
    if (result == SQLITE_OK && sqlite3_busy_timeout(connection_, busyTimeoutMs) == SQLITE_OK)
        return true;
    lastFailure_ = result & 0xff;
    if (connection_ != nullptr)
    {
        LogError("Database error");
        sqlite3_close(connection_);
        connection_ = nullptr;
    }
    return false;
}

bool ClsDatabase::RegisterFunctions()
{
    struct Function
    {
        const char* name;
        int arguments;
        void (*body)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Function functions[] = {
        {"encrypt", 1, PassText}, {"decrypt", 1, PassText}, {"pow", 2, Power}};
    for (const Function& function : functions)
    {
        int result =
            sqlite3_create_function_v2(connection_, function.name, function.arguments, kFunctionFlags,
                                       nullptr, function.body, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
        {
            LogError("Database error");
            return false;
        }
    }
    return true;
}

// Only reports: violations are logged and the opening goes on. The last column is the position of
// the constraint among the foreign keys of the table, not the value of a key.
void ClsDatabase::CheckForeignKeys()
{
    ClsRecordset rs(this);
    if (!rs.Prepare("PRAGMA foreign_key_check"))
        return;
    while (rs.Next())
    {
        int64_t row = 0;
        int64_t key = 0;
        rs.GetInt64(1, row, true);
        rs.GetInt64(3, key, true);
        Log("Foreign key failure: table:%s row:%lld to table:%s key:%lld\n", rs.GetText(0).CStr(),
            static_cast<long long>(row), rs.GetText(2).CStr(), static_cast<long long>(key));
    }
    rs.Finalize();
}

bool ClsDatabase::Close()
{
    if (connection_ == nullptr)
        return true;
    // sqlite3_close refuses while a statement is not finalized, so the cached ones have to go
    // first. If one is still held elsewhere, the connection and the transaction state stay as they
    // were and false is returned.
    FinalizeKeptStatements();
    if (sqlite3_close(connection_) != SQLITE_OK)
    {
        LogError("Database error");
        return false;
    }
    connection_ = nullptr;
    depth_ = 0;
    savepointCount_ = 0;
    ok_ = true;
    lost_ = false;
    return true;
}

bool ClsDatabase::Execute(const char* sql)
{
    if (connection_ == nullptr || lost_)
        return false;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK)
    {
        LogError("Database error");
        sqlite3_finalize(statement);
        NoteFailure(result);
        return false;
    }
    bool ok = true;
    // Empty text or a lone comment compiles to no statement at all, which counts as success.
    if (statement != nullptr)
    {
        result = sqlite3_step(statement);
        ok = Succeeded(result);
        if (!ok)
            LogError("Database error");
        sqlite3_finalize(statement);
        if (!ok)
            NoteFailure(result);
    }
    return ok;
}

// Inside a transaction autocommit is off. If it is on while depth_ is above 0, SQLite has rolled
// back by itself, as it can on a full disk. A failed BEGIN or COMMIT is not taken for this,
// because depth_ is 0 at both moments.
void ClsDatabase::NoteFailure(int32_t code)
{
    lastFailure_ = code & 0xff;
    if (depth_ == 0 || lost_ || connection_ == nullptr || sqlite3_get_autocommit(connection_) == 0)
        return;
    // Without a transaction the rest of the nest would be written statement by statement and
    // kept, whatever its outermost level decides.
    lost_ = true;
    ok_ = false;
    Log("Database error: the transaction was rolled back; its remaining statements are refused\n");
}

// Picks out failures caused by the surroundings, such as locks, disk, memory or access rights,
// rather than by the statement or its data. Constraint errors and a corrupt file give false.
// Extended codes are reduced first: SQLITE_BUSY_SNAPSHOT, 517, counts as 5, SQLITE_BUSY.
bool ClsDatabase::IsUnavailable(int32_t code)
{
    switch (code & 0xff)
    {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOLFS:
    case SQLITE_INTERRUPT:
        return true;
    default:
        return false;
    }
}

bool ClsDatabase::IsBusy(int32_t code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// Needs only the code and no connection, so a failure can still be described after the handle is
// closed.
ClsString ClsDatabase::DescribeFailure(int32_t code)
{
    return ClsString(sqlite3_errstr(code));
}

void ClsDatabase::ForgetLostTransaction()
{
    // Must be cleared before the ROLLBACK below, because Execute refuses everything while it is
    // set.
    lost_ = false;
    ok_ = true;
    // SQLite normally leaves nothing open after such a failure; should it have, it goes too.
    if (connection_ != nullptr && sqlite3_get_autocommit(connection_) == 0)
        Execute("ROLLBACK;");
}

bool ClsDatabase::BeginTransaction()
{
    // An inner level leaves ok_ alone, so an earlier inner abort still dooms the whole
    // transaction. It also succeeds after the transaction is lost, which keeps the Begin and End
    // calls paired.
    if (depth_ > 0)
    {
        ++depth_;
        return true;
    }
    if (!Execute("BEGIN TRANSACTION;"))
        return false;
    depth_ = 1;
    ok_ = true;
    lost_ = false;
    return true;
}

// Commits only at the outermost level. For Begin, Begin, Abort, End, depth_ runs 1, 2, 1, 0; the
// Abort clears ok_, so the End rolls back and returns false. An inner End returning true says only
// that the transaction still exists, not that its changes will be committed.
bool ClsDatabase::EndTransaction()
{
    if (depth_ == 0)
        return false;
    if (--depth_ > 0)
        return !lost_;
    savepointCount_ = 0;
    if (lost_)
    {
        ForgetLostTransaction();
        return false;
    }
    if (!ok_)
    {
        // An inner level failed: the whole transaction goes, and End must not report that as
        // a success.
        ok_ = true;
        Execute("ROLLBACK;");
        return false;
    }
    if (Execute("COMMIT;"))
        return true;
    // A failed COMMIT can leave the transaction open (a busy file, a deferred constraint);
    // roll it back so that the next Begin starts cleanly and nothing half-written remains.
    if (connection_ != nullptr && sqlite3_get_autocommit(connection_) == 0)
        Execute("ROLLBACK;");
    return false;
}

// An inner abort undoes nothing yet: it marks the transaction as failed, and statements of the
// outer levels still run until the outermost End or Abort rolls everything back. To undo just one
// level, use a savepoint.
bool ClsDatabase::AbortTransaction()
{
    if (depth_ == 0)
        return false;
    ok_ = false;
    if (--depth_ > 0)
        return true;
    savepointCount_ = 0;
    if (lost_)
    {
        ForgetLostTransaction();
        return true;
    }
    ok_ = true;
    return Execute("ROLLBACK;");
}

// Opens a level that can be undone alone. Outside a transaction it starts a real one instead. All
// savepoints may share one name, since SQLite applies RELEASE and ROLLBACK TO to the most recent
// savepoint of that name.
bool ClsDatabase::BeginSavepoint()
{
    if (savepointCount_ == kDeepestSavepoint)
    {
        Log("Database error: savepoints nested too deeply\n");
        return false;
    }
    Savepoint& savepoint = savepoints_[savepointCount_];
    if (depth_ == 0)
    {
        if (!BeginTransaction())
            return false;
        savepoint = Savepoint{depth_, true, true};
        ++savepointCount_;
        return true;
    }
    if (lost_ || !Execute("SAVEPOINT level;"))
        return false;
    // Records the depth this level will run at and the verdict of the levels around it. ok_ then
    // starts afresh, so a failure inside counts against this level alone.
    savepoint = Savepoint{depth_ + 1, false, ok_};
    ++savepointCount_;
    ++depth_;
    ok_ = true;
    return true;
}

// Returns true only when the changes of this level were kept, so a requested undo gives false even
// if it worked. Kept changes of an inner level still depend on the outermost commit.
bool ClsDatabase::EndSavepoint(bool keep)
{
    // A transaction begun inside the level and not ended leaves depth_ higher than recorded, for
    // example 3 against 2. The call is then refused with nothing changed.
    if (savepointCount_ == 0 || savepoints_[savepointCount_ - 1].depth != depth_)
    {
        Log("Database error: a savepoint ended at another level than it began\n");
        return false;
    }
    const Savepoint savepoint = savepoints_[--savepointCount_];
    if (savepoint.outermost)
    {
        if (keep)
            return EndTransaction();
        AbortTransaction();
        return false;
    }
    --depth_;
    // The rollback by SQLite removed the savepoints as well, so there is nothing to release or
    // undo.
    if (lost_)
        return false;
    if (keep && ok_)
    {
        if (Execute("RELEASE level;"))
        {
            ok_ = savepoint.okBefore;
            return true;
        }
        ok_ = false;
        return false;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack of SQLite; RELEASE
    // removes it. If both work, the outer verdict is restored as though the level had never run.
    // If either fails, ok_ stays false and the outermost End rolls back everything.
    const bool undone = Execute("ROLLBACK TO level;") && Execute("RELEASE level;");
    ok_ = undone && savepoint.okBefore;
    return false;
}

// Succeeds only while the connection is idle: open, not lent already, and with no transaction or
// savepoint. After true, the loan lasts until EndLoan, which the destructor of a Loan calls.
bool ClsDatabase::Lend()
{
    if (lent_.load(std::memory_order_acquire) || connection_ == nullptr || depth_ != 0 ||
        savepointCount_ != 0 || lost_ || sqlite3_get_autocommit(connection_) == 0)
        return false;
    // A statement part-way through its rows would read what the work writes meanwhile.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection_, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection_, statement))
    {
        if (sqlite3_stmt_busy(statement) != 0)
            return false;
    }
    std::lock_guard<std::mutex> lock(loanMutex_);
    lent_.store(true, std::memory_order_release);
    return true;
}

void ClsDatabase::EndLoan()
{
    // Told while the mutex is held: a waiter may free the database as soon as it has seen it.
    std::lock_guard<std::mutex> lock(loanMutex_);
    lent_.store(false, std::memory_order_release);
    loanEnded_.notify_all();
}

void ClsDatabase::WaitForLoan() const
{
    // The borrowing thread must pass straight through, or the work would wait for its own end.
    if (borrowed == this)
        return;
    std::unique_lock<std::mutex> lock(loanMutex_);
    loanEnded_.wait(lock, [this] { return !lent_.load(std::memory_order_acquire); });
}

// The mark is thread-local, so construct and destroy the Loan on the thread that runs the work.
ClsDatabase::Loan::Loan(ClsDatabase* database) : database_(database)
{
    borrowed = database;
}

ClsDatabase::Loan::~Loan()
{
    // Cleared first, because the database may be gone once EndLoan has let a waiter continue.
    borrowed = nullptr;
    database_->EndLoan();
}

namespace
{
// Eight bytes at a time: a bulk merge hashes its statements' texts once per row. Never 0, which
// stands for a hash not known.
uint64_t HashSql(const char* sql)
{
    const size_t length = std::strlen(sql);
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t word = 0;
        // memcpy because the text need not be aligned for an eight-byte read.
        std::memcpy(&word, sql + i, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    // Takes the 0 to 7 bytes left over. A text of 21 bytes gives two full words and 5 bytes here,
    // with the rest of tail zero.
    std::memcpy(&tail, sql + i, length - i);
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 32;
    return hash != 0 ? hash : 1;
}
} // namespace

// Removes the statement from the cache and gives it to the caller, who must finalize it or return
// it through KeepStatement; null means none was kept. The hash is written out even then, so that
// it need not be computed again for KeepStatement.
sqlite3_stmt* ClsDatabase::TakeStatement(const char* sql, uint64_t* sqlHash)
{
    const uint64_t hash = HashSql(sql);
    if (sqlHash != nullptr)
        *sqlHash = hash;
    if (keptCount_ == 0)
        return nullptr;
    for (int32_t i = keptCount_ - 1; i >= 0; --i)
    {
        // The hash only rules out candidates quickly; equal texts decide.
        if (kept_[i].hash != hash || std::strcmp(sqlite3_sql(kept_[i].statement), sql) != 0)
            continue;
        sqlite3_stmt* statement = kept_[i].statement;
        // Closing the gap keeps the entries ordered by age, which the eviction in KeepStatement
        // relies on.
        for (int32_t j = i + 1; j < keptCount_; ++j)
            kept_[j - 1] = kept_[j];
        --keptCount_;
        return statement;
    }
    return nullptr;
}

// Takes ownership in every case: the statement is either cached or finalized, so the caller must
// not use it afterwards. Statements of another connection and overlong texts are not cached.
void ClsDatabase::KeepStatement(sqlite3_stmt* statement, uint64_t hash)
{
    const char* sql = sqlite3_sql(statement);
    if (sql == nullptr || connection_ == nullptr || sqlite3_db_handle(statement) != connection_ ||
        std::strlen(sql) > kLongestKeptSql)
    {
        sqlite3_finalize(statement);
        return;
    }
    if (keptCount_ == kKeptStatements)
    {
        // The oldest entry sits at index 0 and makes room.
        sqlite3_finalize(kept_[0].statement);
        for (int32_t j = 1; j < keptCount_; ++j)
            kept_[j - 1] = kept_[j];
        --keptCount_;
    }
    kept_[keptCount_++] = KeptStatement{hash != 0 ? hash : HashSql(sql), statement};
}

void ClsDatabase::FinalizeKeptStatements()
{
    for (int32_t i = 0; i < keptCount_; ++i)
        sqlite3_finalize(kept_[i].statement);
    keptCount_ = 0;
}

// Each client owns the ids whose upper 32 bits equal its client id. For client 3 the range starts
// at 12884901888 and ends before 17179869184, and the first id given out is 12884901889. A
// positive id is kept as it is, 0 asks for a new one, and a negative one is replaced and
// remembered as temporary. On false, id is unchanged.
bool ClsDatabase::NextId(const char* table, int64_t& id)
{
    const int64_t rangeStart = static_cast<int64_t>(clientId_) << 32;
    const int64_t rangeEnd = (static_cast<int64_t>(clientId_) + 1) << 32;

    if (id > 0)
    {
        if ((id >> 32) != clientId_)
            return true;
        // Client 0 does not accept ready-made ids from its own range, 1 to 4294967295.
        if (clientId_ == 0)
            return false;
        Log("Warning: another client is using this client id\n");
        // Keep later allocations clear of the id this row takes.
        if (ClsPointer<int64_t>* counter = idCounters_.Lookup(ClsString(table)))
        {
            // A counter of 0 has not been read from the table yet, so it is left for the MAX(id)
            // query to fill.
            if (**counter != 0 && **counter < id)
                **counter = id;
        }
        return true;
    }

    if (withholdIds_)
    {
        // Tells the caller that the id was held back on purpose and that this was not an error.
        idWithheld_ = true;
        return false;
    }
    // Negative client ids would allocate negative ids, which read as temporary ones.
    if (clientId_ < 0 || !IsPlainName(table))
    {
        Log("Error: cannot allocate an id in table %s for client %d\n", table != nullptr ? table : "",
            static_cast<int>(clientId_));
        return false;
    }

    ClsString name(table);
    ClsPointer<int64_t>* counter = idCounters_.Lookup(name);
    if (counter == nullptr)
    {
        idCounters_.Set(name, ClsPointer<int64_t>(new int64_t(0)));
        counter = idCounters_.Lookup(name);
        if (counter == nullptr)
            return false;
    }
    // The table is asked only once per counter; later ids come from memory. Rows added to this
    // range by other means are therefore not noticed until SetClientId clears the counters.
    if (**counter == 0)
    {
        ClsString sql;
        sql.Format("SELECT MAX(id) FROM %s WHERE id >= %lld AND id < %lld", table,
                   static_cast<long long>(rangeStart), static_cast<long long>(rangeEnd));
        ClsRecordset rs(this);
        if (!rs.Prepare(sql.CStr()))
            return false;
        // With no id in the range, MAX gives a single row holding NULL, and counting then begins
        // at rangeStart.
        int64_t highest = 0;
        if (rs.Next())
            rs.GetInt64(0, highest, true);
        rs.Finalize();
        **counter = highest > rangeStart ? highest : rangeStart;
    }
    // The last usable id is rangeEnd - 1; going further would enter the range of the next client.
    if (**counter + 1 >= rangeEnd)
    {
        Log("Error: no ids left in table %s for client %d\n", table, static_cast<int>(clientId_));
        return false;
    }

    // Saved before id is overwritten: a row that came with -5 can later be found through
    // MapTemporaryId(-5).
    int64_t temporary = id;
    id = ++**counter;
    if (temporary < 0)
        temporaryIds_.Set(temporary, id);
    return true;
}

// Returns 0 for an unknown id, which cannot be mistaken for a mapping because allocated ids start
// at rangeStart + 1.
int64_t ClsDatabase::MapTemporaryId(int64_t temporaryId) const
{
    const int64_t* mapped = temporaryIds_.Lookup(temporaryId);
    return mapped != nullptr ? *mapped : 0;
}

void ClsDatabase::SetClientId(int32_t clientId)
{
    clientId_ = clientId;
    // The counters hold positions in the range of the former client. Without this, NextId would go
    // on allocating there.
    idCounters_.Clear();
}

// Empty when nothing is open, and also for an in-memory or temporary database, which has no file
// name.
ClsString ClsDatabase::GetPath() const
{
    const char* file = connection_ != nullptr ? sqlite3_db_filename(connection_, "main") : nullptr;
    return file != nullptr ? ClsString(file) : ClsString();
}

ClsString ClsDatabase::GetKeyFile() const
{
    ClsString path = GetPath();
    if (path.IsEmpty())
        return ClsString();
    int32_t slash = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(path.Length()); ++i)
    {
        if (path.CStr()[i] == '/')
            slash = i;
    }
    // Keeps the directory with its slash: for "/a/b.db" slash is 2 and Left(3) gives "/a/".
    // Without a slash, -1 + 1 gives an empty directory.
    return ProtectionKeyFile(path.Left(static_cast<size_t>(slash + 1)));
}

int64_t ClsDatabase::LastInsertRowId() const
{
    return connection_ != nullptr ? sqlite3_last_insert_rowid(connection_) : 0;
}

int32_t ClsDatabase::ChangedRows() const
{
    return connection_ != nullptr ? sqlite3_changes(connection_) : 0;
}

// Combines two counters, because neither sees all writers: total_changes counts the rows changed
// through this connection, while data_version moves when another connection commits. The opening
// number tells apart marks from different openings, whose counters are unrelated.
ClsDatabase::WriteMark ClsDatabase::MarkWrites()
{
    WriteMark mark;
    if (connection_ == nullptr)
        return mark;
    mark.opening = opening_;
    mark.changes = sqlite3_total_changes64(connection_);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        mark.others = sqlite3_column_int64(statement, 0);
    else
        mark.opening = 0; // unknown: equal to nothing
    sqlite3_finalize(statement);
    return mark;
}

// Copies the whole main database into the file at path, replacing the content of a database
// already there. On failure errorCode and errorText describe the cause.
bool ClsDatabase::Backup(const ClsString& path, int32_t& errorCode, ClsString& errorText)
{
    uint64_t start = GetTickCountMs();
    errorText = "";
    sqlite3* copy = nullptr;
    errorCode = sqlite3_open_v2(path.CStr(), &copy,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kConnectionFlags, nullptr);
    if (errorCode == SQLITE_OK && connection_ == nullptr)
    {
        errorCode = SQLITE_MISUSE;
        errorText = "No database is open";
    }
    if (errorCode == SQLITE_OK)
    {
        // A null result leaves its reason on the destination handle, where the sqlite3_errcode
        // call below picks it up.
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", connection_, "main");
        if (backup != nullptr)
        {
            // -1 copies all remaining pages in a single step.
            int stepped = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            // finish does not count a busy or locked source as an error, yet the copy is then
            // incomplete: only a step that reached the end is a backup.
            if (stepped != SQLITE_DONE && stepped != SQLITE_OK)
            {
                errorCode = stepped;
                errorText = sqlite3_errstr(stepped);
            }
        }
        if (errorCode == SQLITE_OK)
            errorCode = sqlite3_errcode(copy);
    }
    if (errorCode != SQLITE_OK && errorText.IsEmpty())
        errorText = copy != nullptr ? sqlite3_errmsg(copy) : sqlite3_errstr(errorCode);
    // Comes after errorText is set, since the message belongs to this handle. It is needed after a
    // failed opening too, and does nothing for null.
    sqlite3_close(copy);

    Log("Database backup time: %llu ms\n", static_cast<unsigned long long>(GetTickCountMs() - start));
    if (errorCode != SQLITE_OK)
        Log("Database backup failure: %d \"%s\"\n", static_cast<int>(errorCode), errorText.CStr());
    return errorCode == SQLITE_OK;
}

// Renames a database together with its companion files. All targets are checked before anything
// moves, so nothing is overwritten and a stray "-wal" under the new name cannot be joined to the
// moved database.
bool ClsDatabase::MoveFiles(const ClsString& from, const ClsString& to, ClsString& failure)
{
    static const char* const kSuffixes[] = {"", "-journal", "-wal", "-shm"};
    constexpr int32_t kCount = 4;
    struct stat info;
    for (const char* suffix : kSuffixes)
    {
        ClsString target(to, suffix);
        // lstat also finds a symbolic link whose target is missing; stat would report such a name
        // as free.
        if (lstat(target.CStr(), &info) == 0)
        {
            failure.Format("%s already exists", target.CStr());
            return false;
        }
    }
    if (stat(from.CStr(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        failure.Format("%s is not a file", from.CStr());
        return false;
    }
    // The companions first, the database last: until the database itself has moved, a failure
    // can put everything back and the file stays usable under its name.
    bool moved[kCount] = {};
    for (int32_t i = kCount - 1; i >= 0; --i)
    {
        ClsString source(from, kSuffixes[i]);
        // Companions are optional and skipped when absent; the database at index 0 is always
        // moved.
        if (i > 0 && lstat(source.CStr(), &info) != 0)
            continue;
        if (RenameFile(source, ClsString(to, kSuffixes[i])))
        {
            moved[i] = true;
            continue;
        }
        failure.Format("Cannot move %s to %s%s", source.CStr(), to.CStr(), kSuffixes[i]);
        // Undoes only the moves already made, which have higher indexes. If "-journal" at 1 fails,
        // "-shm" at 3 and "-wal" at 2 go back.
        for (int32_t j = kCount - 1; j > i; --j)
        {
            if (moved[j] && !RenameFile(ClsString(to, kSuffixes[j]), ClsString(from, kSuffixes[j])))
                Log("Error: cannot move %s%s back\n", to.CStr(), kSuffixes[j]);
        }
        return false;
    }
    return true;
}
