/*
 * Runs each test against a real database file and lets it look behind the program's own data
 * layer. SetUp opens the log and then the database in the fixture's folder, and TearDown undoes
 * this in reverse. Helper queries go straight to the SQLite connection, while a trace callback
 * collects statement texts into the fixture's vector.
 */
#include "support/TestDatabase.h"

#include "core/Log.h"
#include "core/String.h"
#include "data/Database.h"

#include <sqlite3.h>

#include <cstring>

namespace
{
// Keeps the text of each statement as prepared; the lines SQLite traces for trigger programs
// ("-- TRIGGER name") are left out.
int TraceStatement(unsigned type, void* context, void*, void* text)
{
    const char* sql = static_cast<const char*>(text);
    if (type == SQLITE_TRACE_STMT && sql != nullptr && std::strncmp(sql, "--", 2) != 0)
        static_cast<std::vector<std::string>*>(context)->push_back(sql);
    return 0;
}
} // namespace

void DatabaseTest::SetUp()
{
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(DbPath().c_str()), 30000));
}

void DatabaseTest::TearDown()
{
    // SQLite holds a pointer to traced, so a trace the test left running is ended before the
    // database goes.
    if (tracing)
        StopTrace();
    ClsDatabase::Free();
    CloseLogFile();
}

ClsDatabase* DatabaseTest::Db() const
{
    return ClsDatabase::Instance();
}

void DatabaseTest::Sql(const std::string& sql)
{
    char* error = nullptr;
    int result = sqlite3_exec(Db()->GetConnection(), sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
}

std::string DatabaseTest::Scalar(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(Db()->GetConnection(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(Db()->GetConnection());
        return value;
    }
    if (sqlite3_step(statement) == SQLITE_ROW)
    {
        // Only the first row is stepped to; column_text returns null for an SQL NULL.
        const unsigned char* text = sqlite3_column_text(statement, 0);
        value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
    return value;
}

int64_t DatabaseTest::Count(const std::string& table)
{
    // A failed query makes Scalar return "", on which stoll throws, so the test fails here too.
    return std::stoll(Scalar("SELECT COUNT(*) FROM " + table));
}

void DatabaseTest::StartTrace()
{
    traced.clear();
    tracing = true;
    sqlite3_trace_v2(Db()->GetConnection(), SQLITE_TRACE_STMT, TraceStatement, &traced);
}

std::vector<std::string> DatabaseTest::StopTrace()
{
    // The connection may already be null when the test closed the database itself.
    if (Db()->GetConnection() != nullptr)
        sqlite3_trace_v2(Db()->GetConnection(), 0, nullptr, nullptr);
    tracing = false;
    return traced;
}

std::string DatabaseTest::LogText() const
{
    std::string text = ReadWholeFile(folder / "test.log");
    // Without a line break nothing is cut and the whole text is returned.
    size_t start = text.find('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}
