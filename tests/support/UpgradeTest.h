#pragma once

#include "support/TestDatabase.h"

#include <cstdint>
#include <string>

class ClsDatabase;

// A database test for the schema upgrade: builds files at earlier versions with the program's
// own steps, and describes a schema so that two files can be compared.
class UpgradeTest : public DatabaseTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the steps from the stored version up to version; the test fails when one fails.
    void BuildToVersion(int32_t version);
    // Closes and opens the database again, as the next start of the program would, with the
    // settings read anew and nothing remembered from the steps run before.
    void Reopen();
    // The stored "version" setting as text ("" when absent).
    std::string StoredVersion();
    // One line per row of a query, columns separated by "|" (NULL as "NULL").
    std::string Rows(const std::string& sql);
    // The names of the tables, sorted, separated by spaces.
    std::string TableNames();
    // Every table's columns, foreign keys and indexes, as PRAGMA table_info, foreign_key_list
    // and index_list give them, one table after the other in name order.
    static std::string DescribeSchema(ClsDatabase& database);
};
