#pragma once

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ClsDatabase;

// A fixture with the program's database opened on a fresh file in a temporary folder and the
// trace log written beside it. The database instance is freed afterwards, so every test
// starts with a new one (client id 0, no counters, no temporary ids).
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    ClsDatabase* Db() const;
    std::string DbPath() const { return folder / "client.db"; }
    // Runs SQL that must succeed (through sqlite3 directly, so it is not counted by the trace).
    void Sql(const std::string& sql);
    // The first column of the first row of a query, as text ("NULL" for NULL, "" for no row).
    std::string Scalar(const std::string& sql);
    int64_t Count(const std::string& table);

    // Statements sent to SQLite while tracing (the text of each statement as it was prepared).
    void StartTrace();
    std::vector<std::string> StopTrace();
    // The log written since SetUp, without its opening line.
    std::string LogText() const;

    TempFolder folder;
    std::vector<std::string> traced;
    bool tracing = false;
};
