#include "model/schema/UpgradeDatabase.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/Session.h"
#include "platform/DataProtection.h"
#include "support/ModelSchema.h"
#include "support/SqliteShell.h"
#include "support/StoreSchema.h"
#include "support/UpgradeTest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char kAllTables[] =
    "ArrangementSections Arrangements Changes Clients Countries Currencies CurrencyGroupItems CurrencyGroups "
    "OrderItems Orders Pages Plans PlaylistItems Playlists Plays PriceBandItems PriceBands ProductItems "
    "Products Regions Sections Sessions Settings SongCorrelations SongFacts Songs States Subscribables "
    "Subscriptions TrackFiles TransactionItems Transactions Transitions Users";

int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}
} // namespace

using UpgradeDatabaseTest = UpgradeTest;

TEST_F(UpgradeDatabaseTest, EmptyFileReachesTheCurrentVersionStepByStep)
{
    ClsString error("untouched");
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    EXPECT_STREQ(error.CStr(), "");

    EXPECT_EQ(StoredVersion(), "69");
    int32_t version = 0;
    EXPECT_TRUE(ClsSettings::Instance()->GetInt("version", version));
    EXPECT_EQ(version, 69);

    std::string log = LogText();
    EXPECT_EQ(CountOf(log, "Upgraded to version = "), 69) << log;
    size_t previous = 0;
    for (int to = 1; to <= 69; ++to)
    {
        size_t at = log.find("Upgraded to version = " + std::to_string(to) + "\n");
        ASSERT_NE(at, std::string::npos) << to;
        EXPECT_GE(at, previous) << to;
        previous = at;
    }

    EXPECT_EQ(TableNames(), kAllTables);
    EXPECT_EQ(Rows("PRAGMA foreign_key_check"), "");
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    // The placeholder user that rows without an owner of their own name.
    EXPECT_EQ(Rows("SELECT id, email, idCountry, stripeID, idPaymentMethod, maxClients FROM Users"),
              "0||NULL||NULL|0\n");
    EXPECT_EQ(Rows("SELECT name, bits FROM Subscribables ORDER BY name"), "Free Songs|4\nLegacy Songs|3\n");
    EXPECT_EQ(Rows("SELECT id, name FROM CurrencyGroups"), "1|\n");
}

TEST_F(UpgradeDatabaseTest, UpgradedSchemaEqualsTheTablesMadeDirectly)
{
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();

    ClsDatabase direct;
    ASSERT_TRUE(direct.Open(ClsString((folder / "direct.db").c_str()), 30000));
    ASSERT_TRUE(CreateStoreTables(direct));
    ASSERT_TRUE(CreateModelTables(direct));

    // Table by table, so that a difference names its table.
    std::string expected = DescribeSchema(direct);
    std::string upgraded = DescribeSchema(*Db());
    size_t start = 0;
    while (start < expected.size())
    {
        size_t end = expected.find("\ntable ", start);
        std::string table =
            expected.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        EXPECT_NE(upgraded.find(table), std::string::npos) << "expected:\n"
                                                           << table << "\nupgraded:\n"
                                                           << upgraded;
        start = end == std::string::npos ? expected.size() : end + 1;
    }
    EXPECT_EQ(upgraded, expected);
    direct.Close();
}

TEST_F(UpgradeDatabaseTest, CurrentFileRunsOnlyTheFinishingSteps)
{
    BuildToVersion(69);
    Reopen();
    StartTrace();
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    std::vector<std::string> statements = StopTrace();
    EXPECT_EQ(CountOf(LogText(), "Upgraded to version = "), 69); // all from the build
    ASSERT_FALSE(statements.empty());
    for (const std::string& sql : statements)
    {
        bool finishing = sql.rfind("PRAGMA", 0) == 0 || sql.rfind("SELECT", 0) == 0 ||
                         sql.rfind("CREATE TABLE IF NOT EXISTS Settings", 0) == 0 ||
                         sql.rfind("CREATE TABLE IF NOT EXISTS TrackFiles", 0) == 0 ||
                         sql.find("ANALYZE") != std::string::npos;
        EXPECT_TRUE(finishing) << sql;
    }
    EXPECT_EQ(StoredVersion(), "69");
}

// A file from a newer program is refused (writing to tables this program does not know would
// damage them) and left at its version, untouched.
TEST_F(UpgradeDatabaseTest, NewerFileIsLeftAtItsVersion)
{
    BuildToVersion(69);
    Sql("UPDATE Settings SET value = '70' WHERE key = 'version'");
    Sql("CREATE TABLE FromANewerProgram (id INTEGER PRIMARY KEY)");
    Reopen();
    ClsString error;
    ASSERT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "The database is from a newer version of the program (version 70, this one uses 69)");
    EXPECT_EQ(StoredVersion(), "70");
    EXPECT_EQ(Count("FromANewerProgram"), 0);
    EXPECT_EQ(CountOf(LogText(), "Upgraded to version = "), 69);
}

// A file damaged before the first step: the step stops at the regions' table, and nothing of it
// stays behind.
TEST_F(UpgradeDatabaseTest, FailedFirstStepLeavesNoTable)
{
    Sql("CREATE TABLE Tracks (id INTEGER PRIMARY KEY)");
    ClsString error;
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "Failed to upgrade regions from 0 to 1\n");
    EXPECT_EQ(TableNames(), "Settings Tracks");
    EXPECT_EQ(StoredVersion(), "");
    EXPECT_EQ(LogText().find("Upgraded to version"), std::string::npos);
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
}

// The step from 64 rebuilds the price bands and the order items before the transaction items'
// rebuild fails: all three tables, their rows and the version stay as they were.
TEST_F(UpgradeDatabaseTest, StepFailingHalfwayLeavesVersionAndDataAsTheyWere)
{
    BuildToVersion(64);
    Sql("INSERT INTO Currencies (id, name, format, code) VALUES (1, 'Pound', '£%.2f', 'GBP')");
    Sql("INSERT INTO PriceBands (id, name) VALUES (2, 'Band')");
    Sql("INSERT INTO Products (id, name, appleCode, stripeCode, idPriceBand) VALUES (3, 'Bundle', 'a', 's',"
        " 2)");
    Sql("INSERT INTO Transactions (id, idUser, externalSource, externalID, idOrder, idGrossCurrency,"
        " grossAmount, idNetCurrency, netAmount, datetime) VALUES (4, 0, 1, 'x', NULL, 1, 9.5, 1, 8.0,"
        " '2024-01-02 03:04:05')");
    Sql("INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idPlan, externalID, idCurrency,"
        " amount, fxRate, datetime) VALUES (5, 4, 0, 3, NULL, 'e', 1, 9.5, 1.0, '2024-01-02 03:04:05')");
    // A leftover of an earlier run that makes the transaction items' rename fail.
    Sql("CREATE TABLE TempTransactionItems (id INTEGER PRIMARY KEY)");
    Reopen();
    std::string before = DescribeSchema(*Db());
    std::string rowsBefore = Rows("SELECT * FROM PriceBands") + Rows("SELECT * FROM TransactionItems");

    ClsString error;
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "Failed to upgrade transaction items from 64 to 65\n");
    EXPECT_EQ(StoredVersion(), "64");
    EXPECT_EQ(DescribeSchema(*Db()), before);
    EXPECT_EQ(Rows("SELECT * FROM PriceBands") + Rows("SELECT * FROM TransactionItems"), rowsBefore);
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    // The settings in memory are those of the file.
    int32_t version = 0;
    EXPECT_TRUE(ClsSettings::Instance()->GetInt("version", version));
    EXPECT_EQ(version, 64);

    // Once the leftover is gone, the next start completes the upgrade.
    Sql("DROP TABLE TempTransactionItems");
    Reopen();
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    EXPECT_EQ(Rows("SELECT idSubscribable = (SELECT id FROM Subscribables WHERE name = 'Legacy Songs') FROM "
                   "TransactionItems"),
              "1\n");
}

// SQLite rolls a step's transaction back by itself (here a trigger's RAISE(ROLLBACK) while the
// step from 31 converts the transactions' dates, just before it rebuilds their table): the rest
// of the step must not run on outside any transaction. The file stays at 31 with every row, and
// once the cause is gone the next start finishes the upgrade.
TEST_F(UpgradeDatabaseTest, RollbackForcedInsideARebuildingStepLeavesTheOldVersionWithEveryRow)
{
    BuildToVersion(31);
    // Changed from outside, by another program.
    SqliteShell(DbPath(),
                "INSERT INTO Transactions (id, idUser, externalSource, externalID, idGrossCurrency,"
                " grossAmount, idNetCurrency, netAmount, datetime) VALUES (4, 0, 1, 'x', 1, 9.5, 1, 8.0,"
                " 43101.5);"
                "CREATE TRIGGER ForcedRollback BEFORE UPDATE ON Transactions BEGIN"
                " SELECT RAISE(ROLLBACK, 'forced'); END;");
    Reopen();
    std::string schema = DescribeSchema(*Db());
    const std::string readBack = "SELECT value FROM Settings WHERE key = 'version';"
                                 "SELECT * FROM Transactions;"
                                 "SELECT name FROM sqlite_master WHERE name LIKE 'TempTransactions%';";
    std::string before = SqliteShell(DbPath(), readBack);
    EXPECT_EQ(before, "31\n4|0|1|x|1|9.5|1|8.0|43101.5\n");

    ClsString error;
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "Failed to upgrade transactions from 31 to 32\n");
    EXPECT_EQ(SqliteShell(DbPath(), readBack), before);
    EXPECT_EQ(DescribeSchema(*Db()), schema);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_FALSE(ClsDatabase::IsUnavailable(Db()->GetLastFailure()));
    std::string log = LogText();
    EXPECT_NE(log.find("the transaction was rolled back"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot rollback"), std::string::npos) << log;

    SqliteShell(DbPath(), "DROP TRIGGER ForcedRollback;");
    Reopen();
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT value FROM Settings WHERE key = 'version';"
                                    "SELECT id, externalID, grossAmount, datetime FROM Transactions;"),
              "69\n4|x|9.5|2018-01-01 12:00:00\n");
}

// Another program holds the file past the busy time-out: the stored version cannot be read, and
// that is a failure, not version 0 (whose steps would fail on the full file). Nothing is written.
TEST_F(UpgradeDatabaseTest, LockedFileIsNotTakenForAnEmptyOne)
{
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ClsSettings::Free();
    ASSERT_TRUE(Db()->Close());
    ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 50));
    std::string bytes = ReadWholeFile(DbPath());
    size_t logged = LogText().size();
    {
        SqliteLockHolder holder(DbPath());
        ASSERT_TRUE(holder.IsHolding());
        EXPECT_FALSE(UpgradeDatabase(error));
        EXPECT_STREQ(error.CStr(), "Failed to read the database version\n");
        EXPECT_TRUE(ClsDatabase::IsBusy(Db()->GetLastFailure()));
        EXPECT_TRUE(ClsDatabase::IsUnavailable(Db()->GetLastFailure()));
    }
    EXPECT_EQ(ReadWholeFile(DbPath()), bytes);
    EXPECT_EQ(LogText().find("Upgraded to version", logged), std::string::npos);

    // Once the other program lets go, the same connection reads the file again.
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT value FROM Settings WHERE key = 'version';"), "69\n");
}

// The version is saved with its step: when it cannot be written, the step's changes go too.
TEST_F(UpgradeDatabaseTest, FailedVersionWriteUndoesItsStep)
{
    BuildToVersion(4);
    Sql("INSERT INTO Settings (key, value) VALUES ('background', 'Sky.jpg')");
    Sql("CREATE TRIGGER RefuseVersion5 BEFORE UPDATE ON Settings WHEN NEW.key = 'version' AND NEW.value = "
        "'5' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Reopen();

    ClsString error;
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "Failed to upgrade from 4 to 5\n");
    EXPECT_EQ(StoredVersion(), "4");
    EXPECT_EQ(Rows("SELECT key, value FROM Settings WHERE key <> 'version' ORDER BY key"),
              "background|Sky.jpg\n");
    ClsString background;
    EXPECT_TRUE(ClsSettings::Instance()->GetString("background", background));
    EXPECT_STREQ(background.CStr(), "Sky.jpg");
    EXPECT_FALSE(ClsSettings::Instance()->GetString("colourFrom", background));
}

TEST_F(UpgradeDatabaseTest, StepsStopAtTheTargetWithoutFinishing)
{
    BuildToVersion(20);
    EXPECT_EQ(StoredVersion(), "20");
    EXPECT_EQ(CountOf(LogText(), "Upgraded to version = "), 20);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Clients'"), "0");
    BuildToVersion(21);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Clients'"), "1");
}

// At every start the changes older than the web service's cutoff go, once they were uploaded.
TEST_F(UpgradeDatabaseTest, FinishingDropsChangesBeforeTheCutoff)
{
    BuildToVersion(69);
    Sql("INSERT INTO Settings (key, value) VALUES ('changeCutoff', '2021-01-01 00:00:00')");
    Sql("INSERT INTO Changes (id, idTable, idObject, idUser, datetime, change, object, uploaded) VALUES (1, "
        "4, 800, "
        "0, '2020-06-01 00:00:00', 0, NULL, '2020-06-01 00:00:01'), (2, 4, 800, 0, '2021-06-01 00:00:00', 0, "
        "NULL, "
        "'2021-06-01 00:00:01')");
    Reopen();
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    EXPECT_EQ(Rows("SELECT id FROM Changes"), "2\n");

    Sql("CREATE TRIGGER KeepChanges BEFORE DELETE ON Changes BEGIN SELECT RAISE(ABORT, 'kept'); END");
    Sql("UPDATE Changes SET datetime = '2020-01-01 00:00:00'");
    Reopen();
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "ClsChange consolidate failed");
}

// A session cookie and a password digest that an older version stored in the clear are sealed at
// the next start, as new values are, and still open to what they were; sealed values are left
// as they are, and a start that finds nothing in the clear writes nothing.
TEST_F(UpgradeDatabaseTest, CredentialsStoredInTheClearAreSealedAtTheNextStart)
{
    BuildToVersion(69);
    Sql("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) VALUES(31, 'ann@example.org', "
        "'digest-of-ann', 'salt', 'Ann', '', 3)");
    Sql("INSERT INTO Sessions(id, value, idUser, idClient, timeout) VALUES(4242, 'SESSION-in-the-clear', 31, NULL, "
        "'2030-01-01 00:00:00')");
    Reopen();
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();

    struct Sealed
    {
        const char* sql;
        const char* purpose;
        const char* plain;
    };
    for (const Sealed& expected : {Sealed{"SELECT value FROM Sessions WHERE id = 4242", "value", "SESSION-in-the-clear"},
                                   Sealed{"SELECT password FROM Users WHERE id = 31", "password", "digest-of-ann"}})
    {
        SCOPED_TRACE(expected.purpose);
        const ClsString stored(Scalar(expected.sql).c_str());
        EXPECT_TRUE(IsProtectedText(stored)) << stored.CStr();
        ClsString opened;
        EXPECT_EQ(UnprotectText(Db()->GetKeyFile(), expected.purpose, stored, opened), ClsUnprotectResult::kOpened);
        EXPECT_STREQ(opened.CStr(), expected.plain);
    }
    // The program signs in with it as before.
    ClsSession session;
    session.id = 4242;
    ClsSession::GetCurrent()->idUser = 31;
    EXPECT_TRUE(session.Load());
    EXPECT_STREQ(session.value.CStr(), "SESSION-in-the-clear");
    ClsSession::SetCurrent(ClsSession());

    const std::string sealed = Scalar("SELECT value FROM Sessions WHERE id = 4242");
    Reopen();
    StartTrace();
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    for (const std::string& sql : StopTrace())
        EXPECT_EQ(sql.rfind("UPDATE", 0), std::string::npos) << sql;
    EXPECT_EQ(Scalar("SELECT value FROM Sessions WHERE id = 4242"), sealed);
}
