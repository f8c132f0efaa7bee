#include "data/Database.h"
#include "core/Application.h"
#include "core/Log.h"
#include "core/String.h"
#include "data/Recordset.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int64_t kRange = int64_t(1) << 32;

using Statements = std::vector<std::string>;

// A file holding a row whose foreign key points nowhere (Items row 7 to Owners 99).
void StoreBrokenForeignKey(const std::string& path)
{
    ClsDatabase raw;
    ASSERT_TRUE(raw.Open(ClsString(path.c_str()), 1000));
    ASSERT_TRUE(raw.Execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(raw.Execute("CREATE TABLE Owners (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(
        raw.Execute("CREATE TABLE Items (id INTEGER PRIMARY KEY, idOwner INTEGER NOT NULL REFERENCES Owners(id))"));
    ASSERT_TRUE(raw.Execute("INSERT INTO Items (id, idOwner) VALUES (7, 99)"));
    ASSERT_TRUE(raw.Close());
}

constexpr char kBrokenKeyLine[] = "Foreign key failure: table:Items row:7 to table:Owners key:0\n";
} // namespace

TEST_F(DatabaseTest, OpenSwitchesForeignKeysAndLegacyRenameOn)
{
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(Scalar("PRAGMA legacy_alter_table"), "1");
    Sql("CREATE TABLE Owners (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE Items (id INTEGER PRIMARY KEY, idOwner INTEGER NOT NULL REFERENCES Owners(id))");
    EXPECT_FALSE(Db()->Execute("INSERT INTO Items (id, idOwner) VALUES (1, 99)"));
    EXPECT_NE(LogText().find("Database error: 19 'FOREIGN KEY constraint failed'\n"), std::string::npos);
}

TEST_F(DatabaseTest, SqlFunctions)
{
    EXPECT_EQ(Scalar("SELECT encrypt('mail@example.org')"), "mail@example.org");
    EXPECT_EQ(Scalar("SELECT decrypt('Name')"), "Name");
    EXPECT_EQ(Scalar("SELECT encrypt(12)"), "NULL");
    EXPECT_EQ(Scalar("SELECT decrypt(NULL)"), "NULL");
    EXPECT_EQ(Scalar("SELECT typeof(pow(2, 10)) || ':' || pow(2, 10)"), "real:1024.0");
    EXPECT_EQ(Scalar("SELECT pow(2.0, 0.5) BETWEEN 1.4142 AND 1.4143"), "1");

    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(Db()->GetConnection(), "SELECT pow('a', 2)", -1, &statement, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ERROR);
    EXPECT_STREQ(sqlite3_errmsg(Db()->GetConnection()), "Invalid parameters");
    sqlite3_finalize(statement);
}

TEST_F(DatabaseTest, OpenLogsBrokenForeignKeysWithoutRepairing)
{
    ASSERT_TRUE(Db()->Close());
    StoreBrokenForeignKey(DbPath());
    ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 30000));
    EXPECT_NE(LogText().find(kBrokenKeyLine), std::string::npos) << LogText();
    EXPECT_EQ(Count("Items"), 1);
}

TEST_F(DatabaseTest, TheLookForBrokenForeignKeysCanBeLeftToAReadingConnection)
{
    ASSERT_TRUE(Db()->Close());
    StoreBrokenForeignKey(DbPath());
    ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 30000, false));
    EXPECT_EQ(LogText().find("Foreign key failure"), std::string::npos) << LogText();
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");

    // Later, on a thread of its own, as start-up leaves it until its first frame.
    std::thread later(
        [path = DbPath()]
        {
            ClsDatabase reader;
            ASSERT_TRUE(reader.OpenForReading(ClsString(path.c_str()), 1000));
            reader.CheckForeignKeys();
            // Only to read: nothing is written through it.
            EXPECT_FALSE(reader.Execute("DELETE FROM Items"));
            EXPECT_TRUE(reader.Close());
        });
    later.join();
    EXPECT_NE(LogText().find(kBrokenKeyLine), std::string::npos) << LogText();
    EXPECT_EQ(Count("Items"), 1);

    // A file that is not there is not made for reading.
    ClsDatabase reader;
    EXPECT_FALSE(reader.OpenForReading(ClsString((folder / "absent.db").c_str()), 1000));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.db"));
}

TEST_F(DatabaseTest, OpenFailureLeavesNoConnection)
{
    EXPECT_FALSE(Db()->Open(ClsString((folder / "missing/folder/client.db").c_str()), 1000));
    EXPECT_FALSE(Db()->IsOpen());
    EXPECT_FALSE(Db()->Execute("SELECT 1"));
    EXPECT_NE(LogText().find("Database error: 14 'unable to open database file'\n"), std::string::npos)
        << LogText();
    // The file that could not be opened is not created either.
    EXPECT_FALSE(PathExists(folder / "missing"));
}

TEST_F(DatabaseTest, ExecuteRunsOnlyTheFirstStatementAndLogsFailures)
{
    ASSERT_TRUE(Db()->Execute("CREATE TABLE T (x INTEGER); CREATE TABLE U (y INTEGER)"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'U'"), "0");
    EXPECT_TRUE(Db()->Execute("SELECT 1")); // a row is a success too
    EXPECT_FALSE(Db()->Execute("SELEKT 1"));
    EXPECT_NE(LogText().find("Database error: 1 'near \"SELEKT\": syntax error'\n"), std::string::npos);
}

TEST_F(DatabaseTest, LastInsertRowIdIsTheDatabasesChoice)
{
    Sql("CREATE TABLE Clients (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    Sql("INSERT INTO Clients (id, name) VALUES (40, 'a')");
    ASSERT_TRUE(Db()->Execute("INSERT INTO Clients (id, name) VALUES (NULL, 'b')"));
    EXPECT_EQ(Db()->LastInsertRowId(), 41);
}

TEST_F(DatabaseTest, CloseAndFreeMakeANewInstance)
{
    ClsDatabase* first = Db();
    first->SetClientId(4);
    EXPECT_TRUE(first->Close());
    EXPECT_TRUE(first->Close()); // nothing left to close
    ClsDatabase::Free();
    EXPECT_EQ(Db()->GetClientId(), 0);
    EXPECT_FALSE(Db()->IsOpen());
}

TEST_F(DatabaseTest, ApplicationShutDownFreesTheDatabase)
{
    {
        ClsApplication application;
        EXPECT_TRUE(application.Free());
    }
    EXPECT_FALSE(Db()->IsOpen()); // a new instance, without a connection
}

// Transactions

TEST_F(DatabaseTest, InnerAbortRollsBackOnceAndEndReportsIt)
{
    Sql("CREATE TABLE T (x INTEGER)");
    StartTrace();
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_TRUE(Db()->AbortTransaction()); // an inner level leaves without SQL
    EXPECT_FALSE(Db()->EndTransaction());  // the outermost rolls back: not a success
    EXPECT_EQ(StopTrace(), (Statements{"BEGIN TRANSACTION;", "INSERT INTO T VALUES (1)", "ROLLBACK;"}));
    EXPECT_EQ(Count("T"), 0);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);

    // The failure is forgotten once the transaction is over.
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (2)"));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(Count("T"), 1);
}

TEST_F(DatabaseTest, NestedEndsCommitOnce)
{
    Sql("CREATE TABLE T (x INTEGER)");
    StartTrace();
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_EQ(Db()->GetTransactionDepth(), 2);
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(StopTrace(), (Statements{"BEGIN TRANSACTION;", "INSERT INTO T VALUES (1)", "COMMIT;"}));
    EXPECT_EQ(Count("T"), 1);
}

TEST_F(DatabaseTest, OutermostAbortRollsBack)
{
    Sql("CREATE TABLE T (x INTEGER)");
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    StartTrace();
    EXPECT_TRUE(Db()->AbortTransaction());
    EXPECT_EQ(StopTrace(), Statements{"ROLLBACK;"});
    EXPECT_EQ(Count("T"), 0);
}

TEST_F(DatabaseTest, EndOrAbortWithoutTransactionDoNothing)
{
    Sql("CREATE TABLE T (x INTEGER)");
    StartTrace();
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_FALSE(Db()->AbortTransaction());
    EXPECT_TRUE(StopTrace().empty());
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(Count("T"), 1);
}

TEST_F(DatabaseTest, FailedCommitIsReportedAndRolledBack)
{
    Sql("CREATE TABLE Owners (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE Items (id INTEGER PRIMARY KEY, idOwner INTEGER REFERENCES Owners(id))");
    ASSERT_TRUE(Db()->BeginTransaction());
    // Deferred checks let the bad row in until COMMIT, which then fails.
    ASSERT_TRUE(Db()->Execute("PRAGMA defer_foreign_keys = ON"));
    ASSERT_TRUE(Db()->Execute("INSERT INTO Items (id, idOwner) VALUES (1, 99)"));
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_EQ(Count("Items"), 0);
    // The connection is out of the failed transaction: a new one starts and commits.
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO Owners (id) VALUES (1)"));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(Count("Owners"), 1);
}

// SQLite ends a transaction by itself on some failures (a full disk, an I/O error, no memory,
// RAISE(ROLLBACK)). What the nest does afterwards must not be written outside a transaction.
TEST_F(DatabaseTest, TransactionRolledBackBySqliteFailsTheWholeNest)
{
    Sql("CREATE TABLE T (x INTEGER)");
    Sql("CREATE TRIGGER Forced BEFORE INSERT ON T WHEN NEW.x = 13 BEGIN SELECT RAISE(ROLLBACK, 'forced'); "
        "END");
    StartTrace();
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (13)"));
    EXPECT_TRUE(Db()->IsTransactionLost());
    EXPECT_EQ(Db()->GetLastFailure(), SQLITE_CONSTRAINT);
    // Nothing more reaches SQLite, through Execute or a recordset, until the nest is over.
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (2)"));
    ClsRecordset rs;
    EXPECT_FALSE(rs.Prepare("INSERT INTO T VALUES (3)"));
    EXPECT_FALSE(Db()->EndTransaction()); // the inner level's work is gone too
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (4)"));
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_EQ(StopTrace(),
              (Statements{"BEGIN TRANSACTION;", "INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (13)"}));
    EXPECT_EQ(Count("T"), 0);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_FALSE(Db()->IsTransactionLost());
    EXPECT_EQ(LogText().find("cannot rollback"), std::string::npos) << LogText();

    // Abort ends such a nest as well, and the next transaction is an ordinary one.
    ASSERT_TRUE(Db()->BeginTransaction());
    ClsRecordset insert;
    ASSERT_TRUE(insert.Prepare("INSERT INTO T VALUES (?)"));
    ASSERT_TRUE(insert.BindInt(0, 13));
    EXPECT_FALSE(insert.Execute());
    insert.Finalize();
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (5)"));
    EXPECT_TRUE(Db()->AbortTransaction());
    EXPECT_EQ(Count("T"), 0);
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (6)"));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(Count("T"), 1);

    // Outside a transaction a failure is only a failure.
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (13)"));
    EXPECT_FALSE(Db()->IsTransactionLost());
    EXPECT_TRUE(Db()->Execute("INSERT INTO T VALUES (7)"));
    EXPECT_EQ(Count("T"), 2);
}

// Savepoints: units of work that are kept or dropped whole inside one transaction.
TEST_F(DatabaseTest, SavepointsUndoOnlyTheirOwnWorkAndShareOneCommit)
{
    Sql("CREATE TABLE T (x INTEGER)");
    StartTrace();
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    EXPECT_TRUE(Db()->EndSavepoint(true));
    // A level inside the savepoint fails: the savepoint's work goes, the transaction goes on.
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (2)"));
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (3)"));
    EXPECT_TRUE(Db()->AbortTransaction());
    EXPECT_FALSE(Db()->EndSavepoint(true));
    // Its caller drops it.
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (4)"));
    EXPECT_FALSE(Db()->EndSavepoint(false));
    EXPECT_EQ(Db()->GetTransactionDepth(), 1);
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_EQ(StopTrace(), (Statements{"BEGIN TRANSACTION;", "SAVEPOINT level;", "INSERT INTO T VALUES (1)",
                                       "RELEASE level;", "SAVEPOINT level;", "INSERT INTO T VALUES (2)",
                                       "INSERT INTO T VALUES (3)", "ROLLBACK TO level;", "RELEASE level;",
                                       "SAVEPOINT level;", "INSERT INTO T VALUES (4)", "ROLLBACK TO level;",
                                       "RELEASE level;", "COMMIT;"}));
    EXPECT_EQ(Scalar("SELECT group_concat(x) FROM T"), "1");
}

TEST_F(DatabaseTest, ASavepointNeitherMendsNorHidesTheTransactionsOwnFailure)
{
    Sql("CREATE TABLE T (x INTEGER)");
    // A failure before the savepoint still fails the transaction after it.
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (1)"));
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_TRUE(Db()->AbortTransaction());
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (2)"));
    EXPECT_TRUE(Db()->EndSavepoint(true));
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_EQ(Count("T"), 0);

    // Outside a transaction a savepoint is the transaction.
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (3)"));
    EXPECT_FALSE(Db()->EndSavepoint(false));
    EXPECT_EQ(Count("T"), 0);
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (4)"));
    EXPECT_TRUE(Db()->EndSavepoint(true));
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_EQ(Count("T"), 1);

    // SQLite rolling the transaction back inside a savepoint loses all of it.
    Sql("CREATE TRIGGER Forced BEFORE INSERT ON T WHEN NEW.x = 13 BEGIN SELECT RAISE(ROLLBACK, 'forced'); END");
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Db()->Execute("INSERT INTO T VALUES (5)"));
    ASSERT_TRUE(Db()->BeginSavepoint());
    EXPECT_FALSE(Db()->Execute("INSERT INTO T VALUES (13)"));
    EXPECT_FALSE(Db()->EndSavepoint(true));
    EXPECT_FALSE(Db()->BeginSavepoint());
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_FALSE(Db()->IsTransactionLost());
    EXPECT_EQ(Scalar("SELECT group_concat(x) FROM T"), "4");

    // Ending a savepoint that was never begun, or at another level, does nothing.
    EXPECT_FALSE(Db()->EndSavepoint(true));
    ASSERT_TRUE(Db()->BeginSavepoint());
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_FALSE(Db()->EndSavepoint(true));
    EXPECT_TRUE(Db()->EndTransaction());
    EXPECT_TRUE(Db()->EndSavepoint(true));
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

// Ids

TEST_F(DatabaseTest, NextIdCountsUpInThisDevicesRangeWithOneQueryPerTable)
{
    Sql("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    // Another device's rows and a row of ours already stored.
    Sql("INSERT INTO Songs (id) VALUES (" + std::to_string(7 * kRange + 100) + ")");
    Sql("INSERT INTO Songs (id) VALUES (" + std::to_string(5 * kRange + 41) + ")");
    Sql("INSERT INTO Songs (id) VALUES (" + std::to_string(4 * kRange + 900) + ")");
    Db()->SetClientId(5);

    StartTrace();
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Songs", id));
    EXPECT_EQ(id, 5 * kRange + 42);
    id = 0;
    ASSERT_TRUE(Db()->NextId("Songs", id));
    EXPECT_EQ(id, 5 * kRange + 43);
    id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, 5 * kRange + 1);
    id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, 5 * kRange + 2);
    Statements statements = StopTrace();
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], "SELECT MAX(id) FROM Songs WHERE id >= 21474836480 AND id < 25769803776");
}

TEST_F(DatabaseTest, NextIdWithoutClientIdStartsAtOne)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, 1);
}

TEST_F(DatabaseTest, NextIdKeepsPositiveIds)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    struct Case
    {
        int32_t client;
        int64_t id;
        bool result;
        bool warning;
    } cases[] = {
        {1, kRange + 1, true, true},  // ours, yet given: someone else uses our client id
        {2, kRange + 1, true, false}, // another device's row keeps its id
        {0, 7, false, false},         // no row below 2^32 is written without a client id
        {3, 7, true, false},          // a row of the service's own range
    };
    for (const Case& c : cases)
    {
        Db()->SetClientId(c.client);
        size_t logBefore = LogText().size();
        int64_t id = c.id;
        EXPECT_EQ(Db()->NextId("Plays", id), c.result) << c.client << " " << c.id;
        EXPECT_EQ(id, c.id);
        bool warned = LogText().find("Warning: another client is using this client id\n", logBefore) !=
                      std::string::npos;
        EXPECT_EQ(warned, c.warning) << c.client << " " << c.id;
    }
}

TEST_F(DatabaseTest, UsedIdOfOurRangeIsNotHandedOutAgain)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    Db()->SetClientId(1);
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, kRange + 1);
    int64_t given = kRange + 5;
    ASSERT_TRUE(Db()->NextId("Plays", given));
    id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, kRange + 6);
}

TEST_F(DatabaseTest, TemporaryIdsAreReplacedAndBoundAsTheirNewIds)
{
    Sql("CREATE TABLE Owners (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE Items (id INTEGER PRIMARY KEY, idOwner INTEGER NOT NULL REFERENCES Owners(id))");
    Db()->SetClientId(2);
    int64_t owner = -3;
    ASSERT_TRUE(Db()->NextId("Owners", owner));
    EXPECT_EQ(owner, 2 * kRange + 1);
    EXPECT_EQ(Db()->MapTemporaryId(-3), owner);
    EXPECT_EQ(Db()->MapTemporaryId(-4), 0);

    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("INSERT INTO Owners (id) VALUES (?)"));
    ASSERT_TRUE(rs.BindInt64(0, owner, true));
    ASSERT_TRUE(rs.Execute());
    // A child still holding the temporary reference is stored with the real one.
    ASSERT_TRUE(rs.Prepare("INSERT INTO Items (id, idOwner) VALUES (?, ?)"));
    ASSERT_TRUE(rs.BindInt64(0, 1, true));
    ASSERT_TRUE(rs.BindInt64(1, -3, false));
    ASSERT_TRUE(rs.Execute());
    EXPECT_EQ(Scalar("SELECT idOwner FROM Items"), std::to_string(2 * kRange + 1));

    // An unknown temporary id binds 0.
    ASSERT_TRUE(rs.Prepare("SELECT ?"));
    ASSERT_TRUE(rs.BindInt64(0, -77, false));
    ASSERT_TRUE(rs.Next());
    int64_t bound = -1;
    ASSERT_TRUE(rs.GetInt64(0, bound, false));
    EXPECT_EQ(bound, 0);
}

TEST_F(DatabaseTest, SetClientIdReseedsEveryTable)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
    Sql("INSERT INTO Plays (id) VALUES (" + std::to_string(9 * kRange + 77) + ")");
    Db()->SetClientId(5);
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    ASSERT_TRUE((id = 0, Db()->NextId("Songs", id)));
    EXPECT_EQ(id, 5 * kRange + 1);

    Db()->SetClientId(9);
    id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, 9 * kRange + 78);
    id = 0;
    ASSERT_TRUE(Db()->NextId("Songs", id));
    EXPECT_EQ(id, 9 * kRange + 1);
}

TEST_F(DatabaseTest, NextIdFailureLeavesTheIdAsItWas)
{
    int64_t id = -8;
    EXPECT_FALSE(Db()->NextId("Missing", id)); // the seed query cannot be prepared
    EXPECT_EQ(id, -8);
    EXPECT_EQ(Db()->MapTemporaryId(-8), 0);
    EXPECT_NE(LogText().find("Recordset error: 1 'no such table: Missing'\n"), std::string::npos);

    id = 0;
    EXPECT_FALSE(Db()->NextId("Plays; DROP TABLE x", id));
    EXPECT_EQ(id, 0);
}

TEST_F(DatabaseTest, RangeEndIsNeverCrossed)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    Sql("INSERT INTO Plays (id) VALUES (" + std::to_string(3 * kRange - 1) + ")");
    Db()->SetClientId(2);
    int64_t id = 0;
    EXPECT_FALSE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, 0);
}

// Backup

TEST_F(DatabaseTest, BackupCopiesEveryRowWhileStayingUsable)
{
    Sql("CREATE TABLE T (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    Sql("INSERT INTO T VALUES (1, 'one'), (2, 'two')");
    int32_t code = -1;
    ClsString text("stale");
    ASSERT_TRUE(Db()->Backup(ClsString((folder / "copy.db").c_str()), code, text));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_NE(LogText().find("Database backup time: "), std::string::npos);

    Sql("INSERT INTO T VALUES (3, 'three')"); // the original connection still works

    ClsDatabase copy;
    ASSERT_TRUE(copy.Open(ClsString((folder / "copy.db").c_str()), 1000));
    ClsRecordset rs(&copy);
    ASSERT_TRUE(rs.Prepare("SELECT id, name FROM T ORDER BY id"));
    std::vector<std::string> rows;
    while (rs.Next())
        rows.push_back(std::string(rs.GetText(0).CStr()) + "=" + rs.GetText(1).CStr());
    EXPECT_EQ(rows, (std::vector<std::string>{"1=one", "2=two"}));
}

TEST_F(DatabaseTest, BackupIntoUnwritableFolderFails)
{
    Sql("CREATE TABLE T (x INTEGER)");
    int32_t code = 0;
    ClsString text;
    EXPECT_FALSE(Db()->Backup(ClsString((folder / "no/such/folder/copy.db").c_str()), code, text));
    EXPECT_EQ(code, SQLITE_CANTOPEN);
    EXPECT_EQ(text, "unable to open database file");
    EXPECT_NE(LogText().find("Database backup failure: 14 \"unable to open database file\"\n"),
              std::string::npos);
}

// Only a connection at rest is lent to another thread's work; while the work's transaction is
// open, the owner's statements and transactions wait for its end (reaching the database is what
// waits), so that a write of the owner's is never part of the work's transaction, whether that
// commits or rolls back.
TEST_F(DatabaseTest, ALentConnectionKeepsTheOwnersWritesOutOfTheBorrowersTransaction)
{
    Sql("CREATE TABLE Items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    Sql("INSERT INTO Items VALUES (1, 'one'), (2, 'two')");
    ASSERT_TRUE(Db()->BeginTransaction());
    EXPECT_FALSE(Db()->Lend());
    ASSERT_TRUE(Db()->EndTransaction());
    {
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare("SELECT id FROM Items") && rs.Next());
        EXPECT_FALSE(Db()->Lend());
    }

    for (bool commit : {false, true})
    {
        SCOPED_TRACE(commit ? "the work commits" : "the work rolls back");
        Sql("DELETE FROM Items WHERE id >= 10");
        // The work is handed the database: it reaches it through Instance once its loan is held.
        ClsDatabase* lent = Db();
        ASSERT_TRUE(lent->Lend());
        // 1: the work's transaction holds a row; 2: the owner is about to write.
        std::atomic<int> stage{0};
        std::thread work(
            [&]
            {
                ClsDatabase::Loan loan(lent);
                EXPECT_TRUE(Db()->BeginTransaction());
                EXPECT_TRUE(Db()->Execute("INSERT INTO Items VALUES (10, 'work')"));
                stage = 1;
                stage.notify_all();
                stage.wait(1);
                // More of the work's own, as a slice of a merge goes on.
                EXPECT_TRUE(Db()->Execute("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n "
                                          "WHERE i < 2000) INSERT INTO Items SELECT i, 'work' FROM n"));
                if (commit)
                    EXPECT_TRUE(Db()->EndTransaction());
                else
                    EXPECT_TRUE(Db()->AbortTransaction());
            });
        stage.wait(0);
        stage = 2;
        stage.notify_all();
        // Waits for the work's end, then writes in a transaction of its own: a statement of its
        // own, or a transaction of its own with a recordset.
        if (commit)
        {
            EXPECT_TRUE(Db()->BeginTransaction());
            EXPECT_EQ(Db()->GetTransactionDepth(), 1);
            ClsRecordset rs;
            EXPECT_TRUE(rs.Prepare("INSERT INTO Items VALUES (20, 'owner')") && rs.Execute());
            EXPECT_TRUE(Db()->EndTransaction());
        }
        else
        {
            EXPECT_TRUE(Db()->Execute("INSERT INTO Items VALUES (20, 'owner')"));
        }
        EXPECT_EQ(Db()->GetTransactionDepth(), 0);
        work.join();
        EXPECT_EQ(Scalar("SELECT name FROM Items WHERE id = 20"), "owner");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Items WHERE name = 'work'"), commit ? "1902" : "0");
    }
}
