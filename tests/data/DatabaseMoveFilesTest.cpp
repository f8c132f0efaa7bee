#include "data/Database.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char* const kSuffixes[] = {"", "-journal", "-wal", "-shm"};

// The database and whichever companions are asked for, each holding its own name.
void MakeFiles(const TempFolder& folder, const std::string& name, bool journal, bool wal, bool shm)
{
    const bool wanted[] = {true, journal, wal, shm};
    for (int i = 0; i < 4; ++i)
    {
        if (wanted[i])
            WriteWholeFile(folder / (name + kSuffixes[i]), name + kSuffixes[i]);
    }
}
} // namespace

TEST(DatabaseMoveFilesTest, TheDatabaseMovesWithTheFilesBesideIt)
{
    struct Case
    {
        bool journal, wal, shm;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, true}})
    {
        TempFolder folder;
        MakeFiles(folder, "client.db", c.journal, c.wal, c.shm);
        WriteWholeFile(folder / "client.key", "key");
        ClsString failure;
        ASSERT_TRUE(ClsDatabase::MoveFiles(ClsString((folder / "client.db").c_str()),
                                           ClsString((folder / "aside.db").c_str()), failure))
            << failure.CStr();
        const bool had[] = {true, c.journal, c.wal, c.shm};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FALSE(PathExists(folder / (std::string("client.db") + kSuffixes[i]))) << kSuffixes[i];
            EXPECT_EQ(PathExists(folder / (std::string("aside.db") + kSuffixes[i])), had[i]) << kSuffixes[i];
            if (had[i])
            {
                EXPECT_EQ(ReadWholeFile(folder / (std::string("aside.db") + kSuffixes[i])),
                          std::string("client.db") + kSuffixes[i]);
            }
        }
        // The key that protects stored credentials stays for the next database.
        EXPECT_TRUE(PathExists(folder / "client.key"));
    }
}

// Whichever of the target's four names is taken, nothing is replaced and nothing moves.
TEST(DatabaseMoveFilesTest, NothingExistingIsReplacedAndNothingMoves)
{
    for (const char* taken : kSuffixes)
    {
        TempFolder folder;
        MakeFiles(folder, "client.db", true, true, true);
        WriteWholeFile(folder / (std::string("aside.db") + taken), "older");
        ClsString failure;
        EXPECT_FALSE(ClsDatabase::MoveFiles(ClsString((folder / "client.db").c_str()),
                                            ClsString((folder / "aside.db").c_str()), failure))
            << taken;
        EXPECT_FALSE(failure.IsEmpty());
        for (const char* suffix : kSuffixes)
            EXPECT_EQ(ReadWholeFile(folder / (std::string("client.db") + suffix)), std::string("client.db") + suffix);
        EXPECT_EQ(ReadWholeFile(folder / (std::string("aside.db") + taken)), "older");
    }
    TempFolder folder;
    ClsString failure;
    EXPECT_FALSE(ClsDatabase::MoveFiles(ClsString((folder / "missing.db").c_str()),
                                        ClsString((folder / "aside.db").c_str()), failure));
}

// A database left with a hot journal (the program died inside a transaction): moved together,
// the kept copy reads as it was before the transaction, and a new database under the old name
// starts empty instead of having the journal played into it.
TEST(DatabaseMoveFilesTest, AHotJournalTravelsWithItsDatabase)
{
    TempFolder folder;
    const std::string path = folder / "client.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // A transaction whose journal stays behind: the process "dies" by forking a child that
    // writes and exits without committing.
    pid_t child = fork();
    if (child == 0)
    {
        sqlite3* writer = nullptr;
        sqlite3_open(path.c_str(), &writer);
        sqlite3_exec(writer, "PRAGMA cache_size = 1; BEGIN; UPDATE t SET v = 'half';", nullptr, nullptr, nullptr);
        // Large enough to spill into the file before the commit.
        sqlite3_exec(writer,
                     "CREATE TABLE big (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 2000) INSERT INTO big SELECT randomblob(1000) FROM n;",
                     nullptr, nullptr, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(PathExists(path + "-journal"));

    ClsString failure;
    ASSERT_TRUE(ClsDatabase::MoveFiles(ClsString(path.c_str()), ClsString((folder / "aside.db").c_str()), failure))
        << failure.CStr();
    EXPECT_FALSE(PathExists(path + "-journal"));

    ASSERT_EQ(sqlite3_open((folder / "aside.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "kept");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
