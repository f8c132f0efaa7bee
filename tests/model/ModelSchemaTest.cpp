/*
 * Compares the tables that CreateModelTables makes in a fresh database with those in the fixture's
 * upgraded database. TableSql reads each table's stored CREATE text from both, so even a
 * difference in spacing or column order fails the test.
 */
#include "support/ModelSchema.h"
#include "data/Database.h"
#include "support/UpgradeTest.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace
{
std::string TableSql(ClsDatabase& database, const std::string& table)
{
    // A name that is not in the schema yields no row and so an empty string.
    sqlite3_stmt* statement = nullptr;
    std::string sql;
    if (sqlite3_prepare_v2(database.GetConnection(), "SELECT sql FROM sqlite_master WHERE name = ?", -1,
                           &statement, nullptr) != SQLITE_OK)
        return "(query failed)";
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW)
        sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The column text belongs to the statement, so it is copied into sql before this call frees
    // it.
    sqlite3_finalize(statement);
    return sql;
}

using ModelSchemaTest = UpgradeTest;
} // namespace

// The tables the model's tests create are the ones the upgrade leaves, text for text.
TEST_F(ModelSchemaTest, TestTablesEqualTheUpgradedSchema)
{
    BuildToVersion(69);
    ClsDatabase created;
    ASSERT_TRUE(created.Open(ClsString((folder / "created.db").c_str()), 1000));
    ASSERT_TRUE(CreateModelTables(created));
    for (const char* table : {"Songs", "SongFacts", "Sections", "States", "Regions", "Pages", "Transitions",
                              "Arrangements", "ArrangementSections", "Playlists", "PlaylistItems", "Plays",
                              "Changes"})
    {
        std::string upgraded = TableSql(*Db(), table);
        // Without this check, a table missing from both databases would compare equal as two empty
        // strings.
        EXPECT_FALSE(upgraded.empty()) << table;
        EXPECT_EQ(TableSql(created, table), upgraded) << table;
    }
    created.Close();
}
