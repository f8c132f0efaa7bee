#pragma once

#include "core/DateTime.h"
#include "core/String.h"

#include <cstdint>

class ClsDatabase;
class ClsJson;
struct sqlite3_stmt;

// One prepared statement on the database's connection, usually a local variable. Parameter and
// column indexes are 0-based. Every value reaches SQLite as a bound parameter, and bound texts
// are copied by SQLite, so the caller's strings may change or go once bound.
//
// Getters check the type SQLite reports for the column of the current row: a refused type is
// logged and leaves the target unchanged, so a row class keeps its defaults for NULL or
// mistyped columns.
class ClsRecordset
{
public:
    // On the program's database (taken from ClsDatabase::Instance, which waits while it is lent
    // to another thread's work), or on a given one.
    ClsRecordset();
    explicit ClsRecordset(ClsDatabase* database);
    ~ClsRecordset();
    ClsRecordset(const ClsRecordset&) = delete;
    ClsRecordset& operator=(const ClsRecordset&) = delete;

    // Compiles the first statement of the text (or takes the database's kept statement of the
    // same text); a previous statement is let go first.
    bool Prepare(const char* sql);
    bool Prepare(const ClsString& sql) { return Prepare(sql.CStr()); }
    // Steps to the next row: true on a row; false at the end (the statement is then finalized),
    // on a failure, or without a statement.
    bool Next();
    // Runs a statement that returns no rows: true when it ran (the statement is finalized);
    // a statement that does return a row answers true and stays open until Finalize.
    bool Execute();
    void Finalize();
    bool HasStatement() const { return statement_ != nullptr; }

    bool BindNull(int32_t index);
    bool BindInt(int32_t index, int32_t value);
    bool BindDouble(int32_t index, double value);
    bool BindText(int32_t index, const ClsString& value);
    // With zeroAsNull a 0 binds NULL. A temporary (negative) id binds the id allocated for it
    // (0 when none was).
    bool BindInt64(int32_t index, int64_t value, bool zeroAsNull);
    bool BindBool(int32_t index, bool value);
    // A credential: bound in its protected form under the database's key (purpose names the
    // column). False, binding nothing, when it cannot be protected: a credential is never
    // stored in the clear.
    bool BindProtectedText(int32_t index, const ClsString& value, const char* purpose);
    // The date-time's text form, also for REAL columns; the empty date-time binds empty text.
    bool BindDateTime(int32_t index, const ClsDateTime& value);

    bool GetInt(int32_t index, int32_t& value);
    // A NULL is accepted (as 0) only when allowNull is set.
    bool GetInt64(int32_t index, int64_t& value, bool allowNull);
    bool GetBool(int32_t index, bool& value);
    // A REAL column only: an INTEGER value is refused.
    bool GetDouble(int32_t index, double& value);
    // Any column; NULL reads as empty text. Never fails.
    bool GetText(int32_t index, ClsString& value);
    ClsString GetText(int32_t index);
    // The same without a copy: value points at the column's text in the current row, which
    // lasts until the next step or the statement's end; value copies it before any change and
    // when moved or swapped (see ClsString::Borrow).
    bool BorrowText(int32_t index, ClsString& value);
    // A credential bound by BindProtectedText: opened, or taken as it is when it was stored
    // before protection. One that cannot be opened reads as empty text and answers false.
    bool GetProtectedText(int32_t index, ClsString& value, const char* purpose);
    // INTEGER (a day number), TEXT ("YYYY-MM-DD") or NULL (the empty date).
    bool GetDate(int32_t index, ClsDate& value);
    // TEXT only.
    bool GetCalendarDate(int32_t index, ClsCalendarDate& value);
    // REAL (days with fraction), TEXT or NULL (the empty date-time).
    bool GetDateTime(int32_t index, ClsDateTime& value);
    // With parse, TEXT is read as JSON text (a text that is not JSON is logged and refused) and
    // NULL gives null; without, INTEGER, REAL, TEXT and NULL become the matching JSON value.
    bool GetJson(int32_t index, ClsJson& value, bool parse);
    bool IsNull(int32_t index);

private:
    sqlite3_stmt* Statement() const { return statement_; }
    int ColumnType(int32_t index) const;
    bool Refuse();
    bool CheckBind(int result);
    void LogError();
    // Statements are refused while SQLite has rolled the open transaction back by itself.
    bool Lost() const;
    void NoteFailure(int result);
    // Lets go of the statement (kept by the database for reuse, or finalized); the result
    // code of its last step.
    int Release();

    ClsDatabase* database_;
    sqlite3_stmt* statement_ = nullptr;
    // The hash of the statement's text, handed back with it (0: not known).
    uint64_t sqlHash_ = 0;
    // The failing step was already logged; its code comes back from finalize once more.
    bool stepFailed_ = false;
};
