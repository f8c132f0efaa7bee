/*
 * Runs one SQLite statement at a time through a fixed cycle: Prepare takes a kept statement or
 * compiles one, the binds fill its parameters, Next or Execute steps it, the getters read the
 * current row and Finalize lets it go. Failed compiles and steps are passed on to the database,
 * which thereby notices a transaction that SQLite ended; while one is lost, Prepare and both
 * stepping methods refuse. Whether a step has failed is remembered until the statement is
 * released, where it decides between reuse and finalizing and prevents a second log entry.
 */
#include "data/Recordset.h"

#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "platform/DataProtection.h"

#include <sqlite3.h>

#include <utility>

ClsRecordset::ClsRecordset() : database_(ClsDatabase::Instance()) {}

// Does not wait for a loan, unlike the default constructor. A null database is accepted: Prepare
// then answers false, and so do the binds and steps after it.
ClsRecordset::ClsRecordset(ClsDatabase* database) : database_(database) {}

ClsRecordset::~ClsRecordset()
{
    // Releasing may hand the statement back to the database, so the database must outlive a
    // recordset that still holds one.
    Finalize();
}

void ClsRecordset::LogError()
{
    sqlite3* connection = database_ != nullptr ? database_->GetConnection() : nullptr;
    // For a null connection SQLite answers with its out-of-memory code and message, so such an
    // entry need not mean that memory ran out.
    Log("Recordset error: %d '%s'\n", sqlite3_errcode(connection), sqlite3_errmsg(connection));
}

bool ClsRecordset::Lost() const
{
    return database_ != nullptr && database_->IsTransactionLost();
}

void ClsRecordset::NoteFailure(int result)
{
    if (database_ != nullptr)
        database_->NoteFailure(result);
}

bool ClsRecordset::Prepare(const char* sql)
{
    sqlite3* connection = database_ != nullptr ? database_->GetConnection() : nullptr;
    if (connection == nullptr || sql == nullptr)
        return false;
    if (statement_ != nullptr)
    {
        // Release reads stepFailed_, so the flag is cleared only afterwards. An error already
        // logged by the failing step does not stop the new statement from being prepared.
        int result = Release();
        bool reported = stepFailed_;
        stepFailed_ = false;
        if (result != SQLITE_OK && !reported)
        {
            LogError();
            return false;
        }
    }
    stepFailed_ = false;
    // Checked after the old statement was let go: a refused Prepare leaves no statement, so a
    // caller that goes on cannot run the previous SQL by mistake.
    if (Lost())
        return false;
    statement_ = database_->TakeStatement(sql, &sqlHash_);
    if (statement_ != nullptr)
        return true;
    const char* rest = nullptr;
    // For "SELECT 1; SELECT 2" only the first statement is compiled and rest points at " SELECT
    // 2", so the hash is dropped to 0. A text of blanks or comments alone compiles without error
    // to no statement; Prepare then answers true, but binds and steps answer false.
    int result = sqlite3_prepare_v2(connection, sql, -1, &statement_, &rest);
    // The kept statement's text is its first statement's alone: the hash of a longer text is
    // not its hash.
    if (rest != nullptr && *rest != '\0')
        sqlHash_ = 0;
    if (result != SQLITE_OK)
    {
        LogError();
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        NoteFailure(result);
        return false;
    }
    return true;
}

bool ClsRecordset::Next()
{
    if (statement_ == nullptr || Lost())
        return false;
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
    {
        // Letting the statement go here makes a further Next answer false; stepping a finished
        // statement again would run the query from its start.
        Finalize();
        return false;
    }
    // The statement stays held after a failure, and the flag makes Release finalize it instead of
    // keeping it for reuse.
    stepFailed_ = true;
    LogError();
    NoteFailure(result);
    return false;
}

bool ClsRecordset::Execute()
{
    if (statement_ == nullptr || Lost())
        return false;
    int result = sqlite3_step(statement_);
    if (result == SQLITE_DONE)
    {
        Finalize();
        return true;
    }
    // A row, for example from a RETURNING clause, can be read with the getters before Finalize.
    if (result == SQLITE_ROW)
        return true;
    stepFailed_ = true;
    LogError();
    NoteFailure(result);
    return false;
}

// Call this when leaving a query before its last row: a statement part-way through its rows keeps
// the database from being lent.
void ClsRecordset::Finalize()
{
    if (statement_ == nullptr)
        return;
    int result = Release();
    if (result != SQLITE_OK && !stepFailed_)
        LogError();
    stepFailed_ = false;
}

int ClsRecordset::Release()
{
    // Reset answers what finalize would: the result of a failed last step. A statement whose
    // last step went well goes back to the database for the next use of the same text; any
    // other is finalized (SQLite releases it whatever finalize answers).
    sqlite3_stmt* statement = statement_;
    statement_ = nullptr;
    int result = sqlite3_reset(statement);
    // Reset leaves bound values in place, so they are cleared separately; otherwise the next user
    // of the same SQL would inherit them. A statement stopped in the middle of its rows resets
    // without error and is kept too.
    if (result == SQLITE_OK && !stepFailed_ && database_ != nullptr &&
        sqlite3_clear_bindings(statement) == SQLITE_OK)
    {
        database_->KeepStatement(statement, sqlHash_);
        return SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return result;
}

// Callers must heed a false answer, because a parameter that was never bound runs as NULL. Bind
// before the first step: SQLite refuses binds on a statement that is part-way through its rows.
bool ClsRecordset::CheckBind(int result)
{
    if (result == SQLITE_OK)
        return true;
    LogError();
    return false;
}

bool ClsRecordset::BindNull(int32_t index)
{
    // SQLite numbers parameters from 1 but columns from 0, so the binds add 1 and the getters pass
    // the index unchanged.
    return statement_ != nullptr && CheckBind(sqlite3_bind_null(statement_, index + 1));
}

bool ClsRecordset::BindInt(int32_t index, int32_t value)
{
    return statement_ != nullptr && CheckBind(sqlite3_bind_int(statement_, index + 1, value));
}

bool ClsRecordset::BindDouble(int32_t index, double value)
{
    return statement_ != nullptr && CheckBind(sqlite3_bind_double(statement_, index + 1, value));
}

bool ClsRecordset::BindText(int32_t index, const ClsString& value)
{
    if (statement_ == nullptr)
        return false;
    return CheckBind(sqlite3_bind_text(statement_, index + 1, value.CStr(), static_cast<int>(value.Length()),
                                       SQLITE_TRANSIENT));
}

bool ClsRecordset::BindProtectedText(int32_t index, const ClsString& value, const char* purpose)
{
    if (statement_ == nullptr)
        return false;
    ClsString sealed;
    if (!ProtectText(database_->GetKeyFile(), purpose, value, sealed))
    {
        Log("Error: cannot protect the %s column\n", purpose);
        return false;
    }
    return BindText(index, sealed);
}

bool ClsRecordset::BindInt64(int32_t index, int64_t value, bool zeroAsNull)
{
    if (statement_ == nullptr)
        return false;
    if (value == 0 && zeroAsNull)
        return CheckBind(sqlite3_bind_null(statement_, index + 1));
    // If -5 was stored as the first id of client 3, 12884901889 is bound, which is (3 << 32) + 1.
    // An unmapped -5 binds 0 rather than NULL even with zeroAsNull, since that test came earlier.
    // BindInt maps nothing, so ids belong here.
    if (value < 0)
        value = database_ != nullptr ? database_->MapTemporaryId(value) : 0;
    return CheckBind(sqlite3_bind_int64(statement_, index + 1, value));
}

bool ClsRecordset::BindBool(int32_t index, bool value)
{
    return BindInt(index, value ? 1 : 0);
}

bool ClsRecordset::BindDateTime(int32_t index, const ClsDateTime& value)
{
    return BindText(index, value.ToString());
}

// Without a statement this also answers NULL, so getters that accept NULL test statement_
// themselves. Ask for the type before reading the text, which may convert the value.
int ClsRecordset::ColumnType(int32_t index) const
{
    return statement_ != nullptr ? sqlite3_column_type(statement_, index) : SQLITE_NULL;
}

// The connection's last code and message are all SQLite offers here; they may concern an
// earlier statement rather than the refused column.
bool ClsRecordset::Refuse()
{
    LogError();
    return false;
}

bool ClsRecordset::GetInt(int32_t index, int32_t& value)
{
    if (ColumnType(index) != SQLITE_INTEGER)
        return Refuse();
    // Keeps only the low 32 bits: 4294967297 would read as 1. Row ids therefore need GetInt64.
    value = sqlite3_column_int(statement_, index);
    return true;
}

bool ClsRecordset::GetInt64(int32_t index, int64_t& value, bool allowNull)
{
    int type = ColumnType(index);
    if (type == SQLITE_NULL && allowNull && statement_ != nullptr)
    {
        value = 0;
        return true;
    }
    if (type != SQLITE_INTEGER)
        return Refuse();
    value = sqlite3_column_int64(statement_, index);
    return true;
}

bool ClsRecordset::GetBool(int32_t index, bool& value)
{
    if (ColumnType(index) != SQLITE_INTEGER)
        return Refuse();
    // Read in 64 bits so that a value such as 4294967296, whose low 32 bits are zero, still counts
    // as true.
    value = sqlite3_column_int64(statement_, index) != 0;
    return true;
}

bool ClsRecordset::GetDouble(int32_t index, double& value)
{
    // A NUMERIC column stores 3.0 as the integer 3, which is refused here; a REAL column reports
    // it as a float.
    if (ColumnType(index) != SQLITE_FLOAT)
        return Refuse();
    value = sqlite3_column_double(statement_, index);
    return true;
}

namespace
{
// The text of a column of the current row and its length in bytes; none (and 0) for NULL or
// without a statement.
const char* ColumnText(sqlite3_stmt* statement, int32_t index, uint32_t& length)
{
    length = 0;
    if (statement == nullptr)
        return nullptr;
    // The text is fetched before its length, because this call may convert the value (the number
    // 42 becomes "42") and the byte count must be that of the result.
    const unsigned char* text = sqlite3_column_text(statement, index);
    if (text != nullptr)
        length = static_cast<uint32_t>(sqlite3_column_bytes(statement, index));
    return reinterpret_cast<const char*>(text);
}
} // namespace

bool ClsRecordset::GetText(int32_t index, ClsString& value)
{
    uint32_t length = 0;
    const char* text = ColumnText(statement_, index, length);
    value.Assign(text, length);
    return true;
}

bool ClsRecordset::BorrowText(int32_t index, ClsString& value)
{
    uint32_t length = 0;
    const char* text = ColumnText(statement_, index, length);
    value.Borrow(text, length);
    return true;
}

ClsString ClsRecordset::GetText(int32_t index)
{
    ClsString value;
    GetText(index, value);
    return value;
}

bool ClsRecordset::GetProtectedText(int32_t index, ClsString& value, const char* purpose)
{
    ClsString stored;
    GetText(index, stored);
    if (UnprotectText(database_->GetKeyFile(), purpose, stored, value) != ClsUnprotectResult::kFailed)
        return true;
    Log("Error: a protected %s value cannot be opened\n", purpose);
    return false;
}

bool ClsRecordset::GetDate(int32_t index, ClsDate& value)
{
    switch (ColumnType(index))
    {
    case SQLITE_INTEGER:
        value.SetDayNumber(sqlite3_column_int(statement_, index));
        return true;
    case SQLITE_TEXT:
        value.Parse(GetText(index));
        return true;
    case SQLITE_NULL:
        if (statement_ == nullptr)
            return Refuse();
        value.Clear();
        return true;
    default:
        return Refuse();
    }
}

bool ClsRecordset::GetCalendarDate(int32_t index, ClsCalendarDate& value)
{
    if (ColumnType(index) != SQLITE_TEXT)
        return Refuse();
    value.Parse(GetText(index));
    return true;
}

bool ClsRecordset::GetDateTime(int32_t index, ClsDateTime& value)
{
    switch (ColumnType(index))
    {
    // Whole numbers in a REAL column also arrive as floats. An INTEGER is refused here, whereas
    // GetDate takes it as a day number.
    case SQLITE_FLOAT:
        value.SetDouble(sqlite3_column_double(statement_, index));
        return true;
    case SQLITE_TEXT:
        value.Parse(GetText(index));
        return true;
    case SQLITE_NULL:
        if (statement_ == nullptr)
            return Refuse();
        value.Clear();
        return true;
    default:
        return Refuse();
    }
}

bool ClsRecordset::GetJson(int32_t index, ClsJson& value, bool parse)
{
    int type = ColumnType(index);
    if (statement_ == nullptr)
        return Refuse();
    if (type == SQLITE_NULL)
    {
        value.SetNull();
        return true;
    }
    // The text 12 gives the number 12 when parsed and the string "12" otherwise.
    if (parse)
    {
        if (type != SQLITE_TEXT)
            return Refuse();
        // Parsed into a fresh value so that a refused text leaves the target as it was.
        ClsJson parsed;
        ClsString error;
        ClsJsonParser parser;
        if (!parser.Parse(GetText(index), parsed, error))
        {
            // SQLite itself reported no error here, so a fixed code is logged with the parser's
            // message.
            Log("Recordset error: %d '%s'\n", SQLITE_MISMATCH, error.CStr());
            return false;
        }
        value = std::move(parsed);
        return true;
    }
    switch (type)
    {
    case SQLITE_INTEGER:
        value = ClsJson(static_cast<int64_t>(sqlite3_column_int64(statement_, index)));
        return true;
    case SQLITE_FLOAT:
        value = ClsJson(sqlite3_column_double(statement_, index));
        return true;
    case SQLITE_TEXT:
        value = ClsJson(GetText(index));
        return true;
    default:
        return Refuse();
    }
}

bool ClsRecordset::IsNull(int32_t index)
{
    // Also true when there is no statement.
    return ColumnType(index) == SQLITE_NULL;
}
