#pragma once

#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

// The process's one connection to the program's SQLite database, used by the application
// thread, which may lend it to one piece of work on another thread at a time (Lend): while it
// is lent, every other use of it waits until the work gives it back. That wait has one place:
// Instance, through which every statement and transaction of the program reaches the database
// (a recordset takes it there too). A pointer to the database is therefore held only for the
// piece of work at hand, never across a return to the application loop, where a loan may begin.
//
// Row ids never collide between the devices of one account: this device allocates ids only in
// its own range, from (client id << 32) + 1 up to ((client id + 1) << 32) - 1, one counter per
// table. Rows from the web service and other devices keep their own ids. A negative id is a
// temporary id that an editor gives an object before it is stored; it is replaced at insert and
// remembered, so that references to it are bound with the real id.
//
// Transactions nest: only the outermost Begin sends BEGIN, and the outermost End or Abort sends
// COMMIT or ROLLBACK. A failure at any depth rolls the whole outermost transaction back. SQLite
// may also end a transaction by itself when a statement fails (a full disk, an I/O error, no
// memory, RAISE(ROLLBACK)): the whole nest has then failed, and every statement is refused
// until its outermost level ends, so that nothing of it is written outside a transaction.
class ClsDatabase
{
public:
    // The one database, made on first use without a connection. While it is lent, this waits
    // for the loan's end (but on the borrowing thread).
    static ClsDatabase* Instance();
    // Closes the connection (a failure is logged), forgets ids and deletes the instance; the
    // next Instance makes a new one.
    static void Free();

    ClsDatabase();
    ~ClsDatabase();
    ClsDatabase(const ClsDatabase&) = delete;
    ClsDatabase& operator=(const ClsDatabase&) = delete;

    // Opens (creating when missing) the file, registers the program's SQL functions, logs any
    // foreign key that points nowhere and switches foreign keys on. A failure leaves no
    // connection. An open connection is closed first.
    bool Open(const ClsString& path, int32_t busyTimeoutMs) { return Open(path, busyTimeoutMs, true); }
    // The same, leaving out the look for broken foreign keys when checkForeignKeys is false: a
    // large file takes a while, and a program may make it later on a connection of its own.
    bool Open(const ClsString& path, int32_t busyTimeoutMs, bool checkForeignKeys);
    // Opens an existing file only to read it, on a connection of its own (a worker thread's):
    // nothing is checked, created or switched on.
    bool OpenForReading(const ClsString& path, int32_t busyTimeoutMs);
    bool Close();
    bool IsOpen() const { return connection_ != nullptr; }

    // Runs the first statement of a text that has no parameters and whose rows are not read.
    bool Execute(const char* sql);

    bool BeginTransaction();
    // Commits the outermost level. False when the transaction was rolled back instead (an inner
    // level aborted, SQLite rolled it back, or the commit itself failed) or when no transaction
    // was open. An inner level answers false once SQLite has rolled the transaction back.
    bool EndTransaction();
    // Marks the transaction failed and leaves one level; the outermost level rolls back.
    // True when a level was left (and, at the outermost level, the rollback ran).
    bool AbortTransaction();
    int32_t GetTransactionDepth() const { return depth_; }
    // A level that can fail on its own: inside a transaction it is a savepoint, and a failure
    // within it (an Abort at any level inside, or EndSavepoint(false)) undoes only what was
    // done since it began, leaving the transaction going; outside a transaction it is the
    // outermost level. EndSavepoint answers whether its work was kept. Many small units of
    // work can so share one commit to disk and still each be kept or dropped whole.
    bool BeginSavepoint();
    bool EndSavepoint(bool keep);
    // True from the moment SQLite rolled the open transaction back by itself until the
    // outermost level ends: statements are refused meanwhile.
    bool IsTransactionLost() const { return lost_; }

    // Called with the result code of every statement of this connection that failed (by
    // Execute and the recordsets): remembers it and notices a transaction that SQLite ended.
    void NoteFailure(int32_t code);
    // The primary result code of the last statement that failed since Open (0 when none).
    int32_t GetLastFailure() const { return lastFailure_; }
    // Whether a result code says the file could not be used just then (another program holds
    // it, the disk is full or failing, memory or permission is lacking) rather than that
    // something in it is wrong: a file that failed so is not to be given up on.
    static bool IsUnavailable(int32_t code);
    static bool IsBusy(int32_t code);
    // SQLite's own words for a result code.
    static ClsString DescribeFailure(int32_t code);

    // Gives a row its id before INSERT: 0 or a temporary (negative) id receives the next id of
    // this device's range in the table; a positive id stays. False when no id can be given (the
    // id is then left as it was).
    bool NextId(const char* table, int64_t& id);
    // The id allocated for a temporary id, or 0.
    int64_t MapTemporaryId(int64_t temporaryId) const;
    // While ids are withheld NextId gives none (a 0 or temporary id fails; a positive id stays)
    // and notes that one was asked for: for work whose new ids would depend on the order it
    // writes its rows in, tried in an order of its own and redone otherwise when it needs any.
    void WithholdIds(bool withhold)
    {
        withholdIds_ = withhold;
        idWithheld_ = false;
    }
    bool WasIdWithheld() const { return idWithheld_; }

    // This device's client id (the upper 32 bits of the ids it allocates). Changing it makes
    // every table seed its counter again from the new range.
    void SetClientId(int32_t clientId);
    int32_t GetClientId() const { return clientId_; }

    int64_t LastInsertRowId() const;
    // The rows the last INSERT, UPDATE or DELETE of this connection wrote (0 without one).
    int32_t ChangedRows() const;
    // A mark of what was written: which opening of a database the connection is, the rows
    // inserted, changed or deleted through it since, and SQLite's count of commits by other
    // connections. Equal marks mean that nothing was written in between; a closed database
    // gives an empty mark, equal to no other.
    struct WriteMark
    {
        int64_t opening = 0;
        int64_t changes = 0;
        int64_t others = 0;
        bool IsEmpty() const { return opening == 0; }
        bool operator==(const WriteMark& o) const
        {
            return opening != 0 && opening == o.opening && changes == o.changes && others == o.others;
        }
    };
    WriteMark MarkWrites();

    // Copies the whole database into a new file at path while this connection stays usable.
    // On failure the SQLite code and message of the copy are left in errorCode and errorText.
    bool Backup(const ClsString& path, int32_t& errorCode, ClsString& errorText);

    // The database file's path (empty without an open file).
    ClsString GetPath() const;

    // Moves a closed database file to another name together with the files SQLite keeps beside
    // it ("-journal", "-wal", "-shm"): a kept copy without its journal would be half-written,
    // and a journal left behind would be played into the next database of that name. Nothing
    // existing is ever replaced; on failure (the reason in failure) every file is where it was.
    static bool MoveFiles(const ClsString& from, const ClsString& to, ClsString& failure);
    // The file of the key that protects credentials stored in this database: "client.key" in
    // the database file's folder (empty without an open file).
    ClsString GetKeyFile() const;

    // The raw connection, for the recordsets and for tests that trace statements.
    sqlite3* GetConnection() const { return connection_; }

    // Compiled statements kept for reuse: a bulk merge runs the same few statements thousands
    // of times, and compiling them would be most of its cost. TakeStatement hands out a kept
    // statement of exactly this SQL text (reset, its parameters unbound) or null;
    // KeepStatement takes one back that was reset with its parameters cleared, keeping the
    // most recently used few and finalizing the rest. Closing the connection finalizes them.
    // TakeStatement also answers the text's hash (in *hash), which KeepStatement takes back
    // with the statement, so that a statement run once per row hashes its text once (0: not
    // known, hashed again).
    sqlite3_stmt* TakeStatement(const char* sql, uint64_t* hash = nullptr);
    void KeepStatement(sqlite3_stmt* statement, uint64_t hash = 0);

    // Logs every foreign key of the file that points nowhere (only logged: repairing them would
    // guess at the user's data).
    void CheckForeignKeys();

    // Lends the connection to one piece of work on another thread (a slice of a large merge that
    // writes and commits there, where a commit may wait hundreds of milliseconds for the disk):
    // until that work's loan ends, Instance waits for it, so that no statement of the program
    // falls inside the work's transaction and none of the work's inside one of the program's.
    // Only a connection at rest is lent: open, no transaction or savepoint, no statement
    // part-way through its rows. False when it is not (nothing is lent). The lender does not use
    // the database again before the loan ends but through Instance.
    bool Lend();
    // The lent work holds one for its whole length, on its thread; its end gives the connection
    // back. The work must begin such a loan (or the lender call EndLoan) after a Lend, and reach
    // the database through Instance only once the loan is held (the work is handed the
    // pointer).
    class Loan
    {
    public:
        explicit Loan(ClsDatabase* database);
        ~Loan();
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;

    private:
        ClsDatabase* database_;
    };
    // Gives the connection back: at the end of a Loan, or by the lender when the work it was
    // lent to never runs.
    void EndLoan();

private:
    // Returns once the connection is not lent to another thread's work (at once when it is not,
    // or on the borrowing thread).
    void AwaitLoan() const
    {
        if (lent_.load(std::memory_order_acquire))
            WaitForLoan();
    }
    // Closes a connection still open and forgets the state of the one before; false when the
    // old connection could not be closed.
    bool BeginOpen();
    bool RegisterFunctions();
    void LogError(const char* prefix);
    // Ends the outermost level after SQLite rolled the transaction back on its own.
    void ForgetLostTransaction();
    void FinalizeKeptStatements();
    void WaitForLoan() const;

    struct KeptStatement
    {
        uint64_t hash = 0;
        sqlite3_stmt* statement = nullptr;
    };
    static constexpr int32_t kKeptStatements = 32;
    // Statements longer than this (lists of ids written into the text) are not kept.
    static constexpr size_t kLongestKeptSql = 2048;

    struct Savepoint
    {
        int32_t depth = 0;     // the transaction depth inside it
        bool outermost = false; // it began the transaction
        bool okBefore = true;  // whether the transaction had failed before it began
    };
    static constexpr int32_t kDeepestSavepoint = 16;

    sqlite3* connection_ = nullptr;
    // Which opening in the process the connection is (counted across instances, so that a mark
    // of a database freed and opened again never matches one taken before).
    int64_t opening_ = 0;
    int32_t depth_ = 0;
    bool ok_ = true;
    bool lost_ = false;
    int32_t lastFailure_ = 0;
    int32_t clientId_ = 0;
    bool withholdIds_ = false;
    bool idWithheld_ = false;
    ClsMap<ClsString, ClsPointer<int64_t>> idCounters_{101};
    ClsMap<int64_t, int64_t> temporaryIds_{101};
    // Oldest first.
    KeptStatement kept_[kKeptStatements];
    int32_t keptCount_ = 0;
    Savepoint savepoints_[kDeepestSavepoint];
    int32_t savepointCount_ = 0;
    // Whether the connection is lent; the lender sets it, the borrower's loan clears it.
    std::atomic<bool> lent_{false};
    mutable std::mutex loanMutex_;
    mutable std::condition_variable loanEnded_;
};
