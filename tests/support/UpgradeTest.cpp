/*
 * Takes a test database through the schema steps and renders what it finds there as plain text, so
 * that tests can compare strings. Every query runs through one helper: Rows and TableNames use the
 * fixture's own connection, DescribeSchema that of the database it is given. The settings and
 * LegacySongsSubscribableId are cleared around a test and on Reopen, so that values of one
 * database don't show up in the next.
 */
#include "support/UpgradeTest.h"

#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/SchemaSteps.h"
#include "model/schema/UpgradeDatabase.h"

#include <sqlite3.h>

#include <vector>

namespace
{
// SQL that does not prepare is recorded as a test failure but does not stop the test; the "" it
// gives equals the answer for no rows.
std::string QueryRows(sqlite3* connection, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
        return "";
    }
    std::string rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
        {
            if (column > 0)
                rows += "|";
            const unsigned char* text = sqlite3_column_text(statement, column);
            rows += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows += "\n";
    }
    sqlite3_finalize(statement);
    return rows;
}
} // namespace

void UpgradeTest::SetUp()
{
    DatabaseTest::SetUp();
    LegacySongsSubscribableId = 0;
}

void UpgradeTest::TearDown()
{
    ClsSettings::Free();
    DatabaseTest::TearDown();
}

void UpgradeTest::BuildToVersion(int32_t version)
{
    ClsString error;
    // A failed ASSERT leaves only this function, so the calling test goes on unless it checks for
    // a fatal failure itself.
    ASSERT_TRUE(RunSchemaSteps(version, error)) << error.CStr();
}

void UpgradeTest::Reopen()
{
    ClsSettings::Free();
    LegacySongsSubscribableId = 0;
    ASSERT_TRUE(Db()->Close());
    ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 30000));
}

std::string UpgradeTest::StoredVersion()
{
    return Scalar("SELECT value FROM Settings WHERE key = 'version'");
}

std::string UpgradeTest::Rows(const std::string& sql)
{
    return QueryRows(Db()->GetConnection(), sql);
}

std::string UpgradeTest::TableNames()
{
    std::string rows =
        Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
             "ORDER BY name");
    for (char& c : rows)
    {
        if (c == '\n')
            c = ' ';
    }
    // "A\nB\n" has become "A B " by now; the last space goes. The check matters because pop_back
    // on an empty string is undefined.
    if (!rows.empty())
        rows.pop_back();
    return rows;
}

std::string UpgradeTest::DescribeSchema(ClsDatabase& database)
{
    sqlite3* connection = database.GetConnection();
    std::string names =
        QueryRows(connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' ORDER BY name");
    std::string description;
    size_t start = 0;
    while (start < names.size())
    {
        // Each row ends in a newline, so find succeeds for every name and start finishes exactly
        // at names.size().
        size_t end = names.find('\n', start);
        std::string table = names.substr(start, end - start);
        start = end + 1;
        description += "table " + table + "\n";
        description += "columns\n" + QueryRows(connection, "PRAGMA table_info(\"" + table + "\")");
        description += "foreign keys\n" + QueryRows(connection, "PRAGMA foreign_key_list(\"" + table + "\")");
        description += "indexes\n" + QueryRows(connection, "PRAGMA index_list(\"" + table + "\")");
    }
    return description;
}
