/*
 * Records the SQL that a piece of work runs on the program's own connection, and runs such SQL on
 * a separate plain SQLite connection. TraceStatements collects the statements with their bound
 * values written in, so ClsSqlitePeer can run them as text without binding anything. Both forms of
 * Run go through RunText, which steps through the rows and reads their values.
 */
#include "support/SqlitePeer.h"

#include "data/Database.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace
{
int TraceStatement(unsigned type, void* context, void* statement, void* text)
{
    // A trigger's start is reported as a comment ("-- TRIGGER ..."): the shell runs triggers by itself.
    if (type == SQLITE_TRACE_STMT && std::strncmp(static_cast<const char*>(text), "--", 2) != 0)
    {
        // The expanded text has the parameters replaced by their values. SQLite returns null when
        // memory or its length limit does not allow it, and the text with its placeholders is kept
        // instead. The string is copied into the list before it is freed.
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<std::vector<std::string>*>(context)->push_back(expanded != nullptr ? expanded
                                                                                      : static_cast<const char*>(text));
        sqlite3_free(expanded);
    }
    return 0;
}
} // namespace

// Appends to the list and compares its size before and after, so work that succeeds without
// running a statement still gives false.
bool TraceStatements(const std::function<bool()>& work, std::vector<std::string>& statements)
{
    sqlite3* connection = ClsDatabase::Instance()->GetConnection();
    if (connection == nullptr)
        return false;
    const size_t before = statements.size();
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, TraceStatement, &statements);
    const bool ok = work();
    // Ends the trace before returning, as the callback holds a pointer to the caller's list.
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    return ok && statements.size() > before;
}

bool ClsSqlitePeer::Open(const std::string& database)
{
    Close();
    // Without the create flag a missing file is an error and no empty database is made in its
    // place.
    if (sqlite3_open_v2(database.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        return true;
    // SQLite usually hands out a connection even when opening fails, and it has to be closed as
    // well.
    Close();
    return false;
}

void ClsSqlitePeer::Close()
{
    // Closing a null connection does nothing, so Close may be called repeatedly.
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
}

bool ClsSqlitePeer::Run(const std::string& statements)
{
    rows_ = 0;
    size_t ran = 0;
    return RunText(statements, ran) && ran > 0;
}

// Stops at the first failure; what ran before it is not undone here. A list with nothing but
// comments or white space gives false.
bool ClsSqlitePeer::Run(const std::vector<std::string>& statements)
{
    rows_ = 0;
    size_t ran = 0;
    for (const std::string& statement : statements)
        if (!RunText(statement, ran))
            return false;
    return ran > 0;
}

bool ClsSqlitePeer::RunText(const std::string& statements, size_t& ran)
{
    if (connection_ == nullptr)
        return false;
    const char* next = statements.c_str();
    const char* end = next + statements.size();
    // Every value is read, so that the peer pays for what a caller of its rows pays for; the sum
    // keeps the reads from being thought useless.
    uint64_t sum = 0;
    while (next < end)
    {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        // Compiles one statement and sets tail to the text after it, so "A; B" takes two rounds.
        // On an error no statement is handed out, and there is nothing to finalise.
        if (sqlite3_prepare_v2(connection_, next, static_cast<int>(end - next), &statement, &tail) != SQLITE_OK)
            return false;
        next = tail;
        if (statement == nullptr)
            continue; // only white space or a comment was left
        ++ran;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        {
            ++rows_;
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c)
            {
                switch (sqlite3_column_type(statement, c))
                {
                case SQLITE_INTEGER:
                    sum += static_cast<uint64_t>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    sum += static_cast<uint64_t>(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                {
                    const unsigned char* text = sqlite3_column_text(statement, c);
                    // Asked for after the text, so that it counts the bytes of the UTF-8 form just
                    // fetched. Empty text adds 0 and reads no byte; "abc" adds 3 + 99 = 102.
                    const int bytes = sqlite3_column_bytes(statement, c);
                    sum += static_cast<uint64_t>(bytes) + (bytes > 0 ? text[bytes - 1] : 0);
                    break;
                }
                case SQLITE_BLOB:
                    sum += static_cast<uint64_t>(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
        }
        // Finalised before the result is looked at, so that a failed step releases its statement
        // too.
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            return false;
    }
    // Reached only when the whole text ran, whereas rows_ has already counted the rows of a text
    // that failed part way.
    checksum_ += sum;
    return true;
}
