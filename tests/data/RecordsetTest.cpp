/*
 * Runs ClsRecordset against a real SQLite table, V, whose rows between them hold integers, reals,
 * texts and NULLs. The usual path is Prepare, then the Bind calls, then Next or Execute, then the
 * getters; parameters and columns both count from 0. A getter refuses an unsuitable type by
 * returning false, so many checks start from a marker value and look whether it is still there.
 * Two later tests follow a statement into the database's store of kept statements and back.
 */
#include "data/Recordset.h"
#include "core/Json.h"
#include "core/String.h"
#include "data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class RecordsetTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        Sql("CREATE TABLE V (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT)");
        Sql("INSERT INTO V VALUES (1, 42, 2.5, 'text')");
        Sql("INSERT INTO V VALUES (2, NULL, NULL, NULL)");
        // Column r has REAL affinity, so SQLite stores this integer 7 as 7.0, which the getter
        // tests rely on.
        Sql("INSERT INTO V VALUES (3, 7, 7, '2023-05-01 10:20:30')");
        Sql("INSERT INTO V VALUES (4, 45000, 45047.5, '2023-05-01')");
    }

    // Positions rs on the row with the given id, selecting id, i, r, t.
    void Row(ClsRecordset& rs, int id)
    {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        ASSERT_TRUE(rs.Prepare(("SELECT id, i, r, t FROM V WHERE id = " + std::to_string(id)).c_str()));
        ASSERT_TRUE(rs.Next());
    }
};
} // namespace

TEST_F(RecordsetTest, NextWalksRowsAndFinalizesAtTheEnd)
{
    ClsRecordset rs;
    EXPECT_FALSE(rs.Next()); // no statement
    ASSERT_TRUE(rs.Prepare("SELECT id FROM V ORDER BY id"));
    int32_t sum = 0;
    while (rs.Next())
    {
        int32_t id = 0;
        ASSERT_TRUE(rs.GetInt(0, id));
        sum += id;
    }
    EXPECT_EQ(sum, 10);
    // The Next that found no more rows has dropped the statement. Otherwise the call below could
    // start the query over, as sqlite3_step does with a finished statement.
    EXPECT_FALSE(rs.HasStatement());
    EXPECT_FALSE(rs.Next());
}

TEST_F(RecordsetTest, PrepareFailureIsLogged)
{
    ClsRecordset rs;
    EXPECT_FALSE(rs.Prepare("SELECT x FROM Nowhere"));
    EXPECT_NE(LogText().find("Recordset error: 1 'no such table: Nowhere'\n"), std::string::npos)
        << LogText();
    EXPECT_FALSE(rs.Execute());
    EXPECT_FALSE(rs.BindInt(0, 1));
}

TEST_F(RecordsetTest, ExecuteOfARowReturningStatementStaysOpen)
{
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("SELECT 1"));
    // A SELECT then stands on its first row, which the getter reads without any Next, and stays
    // open until Finalize. The DELETE below has no row to offer and is dropped at once.
    EXPECT_TRUE(rs.Execute());
    EXPECT_TRUE(rs.HasStatement());
    int32_t value = 0;
    EXPECT_TRUE(rs.GetInt(0, value));
    EXPECT_EQ(value, 1);
    rs.Finalize();
    EXPECT_FALSE(rs.HasStatement());

    ASSERT_TRUE(rs.Prepare("DELETE FROM V WHERE id = 99"));
    EXPECT_TRUE(rs.Execute()); // no row changed is still a success
    EXPECT_FALSE(rs.HasStatement());
}

TEST_F(RecordsetTest, FailedStepIsLoggedOnceAndTheRecordsetIsReusable)
{
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("INSERT INTO V (id) VALUES (1)"));
    size_t before = LogText().size();
    EXPECT_FALSE(rs.Execute());
    // Prepare has to get rid of the failed INSERT first. SQLite's reset and finalize return the
    // error of the failed step again, and logging that too would break the exact comparison below.
    ASSERT_TRUE(rs.Prepare("SELECT COUNT(*) FROM V"));
    ASSERT_TRUE(rs.Next());
    std::string log = LogText().substr(before);
    EXPECT_EQ(log, "Recordset error: 19 'UNIQUE constraint failed: V.id'\n");
}

TEST_F(RecordsetTest, BindInt64ZeroAsNull)
{
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("SELECT ? IS NULL, ? IS NULL, ?"));
    // The last argument asks for zero to be bound as NULL: the first parameter becomes NULL, the
    // second stays 0, and the third is not zero and keeps its value.
    ASSERT_TRUE(rs.BindInt64(0, 0, true));
    ASSERT_TRUE(rs.BindInt64(1, 0, false));
    ASSERT_TRUE(rs.BindInt64(2, int64_t(1) << 40, true));
    ASSERT_TRUE(rs.Next());
    bool first = false, second = true;
    int64_t big = 0;
    ASSERT_TRUE(rs.GetBool(0, first));
    ASSERT_TRUE(rs.GetBool(1, second));
    ASSERT_TRUE(rs.GetInt64(2, big, false));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(big, int64_t(1) << 40);
}

TEST_F(RecordsetTest, BoundTextIsCopied)
{
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("INSERT INTO V (id, t) VALUES (10, ?)"));
    {
        // The string is changed and then destroyed before Execute runs, so the statement must hold
        // its own copy. As a bound value, its quotes and semicolon are not read as SQL.
        ClsString text("it's \"quoted\"; DROP TABLE V; --");
        ASSERT_TRUE(rs.BindText(0, text));
        text = "changed after binding";
    } // and gone
    ASSERT_TRUE(rs.Execute());
    EXPECT_EQ(Scalar("SELECT t FROM V WHERE id = 10"), "it's \"quoted\"; DROP TABLE V; --");

    ASSERT_TRUE(rs.Prepare("SELECT ?, ?, ?"));
    ASSERT_TRUE(rs.BindNull(0));
    ASSERT_TRUE(rs.BindDouble(1, 0.25));
    ASSERT_TRUE(rs.BindText(2, ClsString("")));
    ASSERT_TRUE(rs.Next());
    EXPECT_TRUE(rs.IsNull(0));
    double real = 0;
    ASSERT_TRUE(rs.GetDouble(1, real));
    EXPECT_EQ(real, 0.25);
    EXPECT_FALSE(rs.IsNull(2)); // empty text is not NULL
}

TEST_F(RecordsetTest, GettersRefuseOtherTypesAndKeepTheTarget)
{
    ClsRecordset rs;
    Row(rs, 3); // i = 7, r = 7.0 (REAL), t = text
    // GetDouble goes by the storage class of the value: 7.0 stored as REAL is accepted, 7 stored
    // as INTEGER is refused. The -1 shows that a refusal leaves the target alone.
    double real = -1;
    EXPECT_TRUE(rs.GetDouble(2, real));
    EXPECT_EQ(real, 7.0);
    real = -1;
    EXPECT_FALSE(rs.GetDouble(1, real)); // an INTEGER is not a double
    EXPECT_EQ(real, -1);
    int32_t integer = -1;
    EXPECT_FALSE(rs.GetInt(3, integer));
    EXPECT_EQ(integer, -1);
    bool flag = true;
    EXPECT_FALSE(rs.GetBool(2, flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(rs.GetText(1), "7"); // text of any column
    EXPECT_EQ(rs.GetText(2), "7.0");

    Row(rs, 2); // NULLs
    int64_t id = -1;
    EXPECT_FALSE(rs.GetInt64(1, id, false));
    EXPECT_EQ(id, -1);
    // The last argument admits NULL and reads it as 0; with false, NULL is refused.
    EXPECT_TRUE(rs.GetInt64(1, id, true));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(rs.IsNull(3));
    ClsString text("kept");
    EXPECT_TRUE(rs.GetText(3, text));
    EXPECT_TRUE(text.IsEmpty());
}

TEST_F(RecordsetTest, DatesFromEachStorageForm)
{
    ClsRecordset rs;
    Row(rs, 4); // i = 45000 (a day number), r = 45047.5, t = '2023-05-01'
    ClsDate date;
    ASSERT_TRUE(rs.GetDate(1, date));
    EXPECT_EQ(date.GetDayNumber(), 45000);
    ASSERT_TRUE(rs.GetDate(3, date));
    EXPECT_EQ(date.ToString(), "2023-05-01");
    EXPECT_FALSE(rs.GetDate(2, date)); // REAL is not a date
    ClsDateTime dateTime;
    // A REAL is a day number with the time as its fraction: 45047 days give 2023-05-01 and .5
    // gives 12 hours. GetDate takes only whole day numbers stored as INTEGER.
    ASSERT_TRUE(rs.GetDateTime(2, dateTime));
    EXPECT_EQ(dateTime.ToString(), "2023-05-01 12:00:00");
    EXPECT_FALSE(rs.GetDateTime(1, dateTime)); // INTEGER is not a date-time
    EXPECT_EQ(dateTime.ToString(), "2023-05-01 12:00:00");
    ClsCalendarDate calendar;
    ASSERT_TRUE(rs.GetCalendarDate(3, calendar));
    EXPECT_EQ(calendar.ToString(), "2023-05-01");
    EXPECT_FALSE(rs.GetCalendarDate(1, calendar));

    Row(rs, 2);
    date.SetDayNumber(5);
    ASSERT_TRUE(rs.GetDate(1, date));
    EXPECT_TRUE(date.IsEmpty());
    dateTime = ClsDateTime(2020, 1, 1, 0, 0, 0);
    ASSERT_TRUE(rs.GetDateTime(2, dateTime));
    EXPECT_TRUE(dateTime.IsEmpty());
}

TEST_F(RecordsetTest, DateTimeBoundIntoRealColumnReadsBackAsText)
{
    ClsDateTime moment(2024, 2, 29, 23, 59, 58);
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("INSERT INTO V (id, r) VALUES (20, ?)"));
    // The value is bound as text. REAL affinity converts only text that looks like a number, so
    // the column keeps the text and GetDateTime has to accept it there.
    ASSERT_TRUE(rs.BindDateTime(0, moment));
    ASSERT_TRUE(rs.Execute());
    EXPECT_EQ(Scalar("SELECT typeof(r) || ' ' || r FROM V WHERE id = 20"), "text 2024-02-29 23:59:58");
    Row(rs, 20);
    ClsDateTime read;
    ASSERT_TRUE(rs.GetDateTime(2, read));
    EXPECT_EQ(read, moment);
}

TEST_F(RecordsetTest, ARecordsetWithoutConnectionDoesNothing)
{
    ClsDatabase closed;
    ClsRecordset rs(&closed);
    EXPECT_FALSE(rs.Prepare("SELECT 1"));
    EXPECT_FALSE(rs.Next());
    int32_t value = 3;
    EXPECT_FALSE(rs.GetInt(0, value));
    EXPECT_EQ(value, 3);
}

TEST_F(RecordsetTest, JsonColumnsParsedOrTakenAsValues)
{
    Sql("INSERT INTO V VALUES (30, 5, 1.5, '{\"a\": [1, 2]}')");
    Sql("INSERT INTO V VALUES (31, NULL, NULL, '{\"a\": ')");
    ClsRecordset rs;
    Row(rs, 30);
    ClsJson value;
    // With true the column's text is parsed as JSON; with false the value is taken as it is, so
    // the same text comes back below as one JSON string.
    ASSERT_TRUE(rs.GetJson(3, value, true));
    EXPECT_EQ(value.GetMember("a").GetElement(1).GetInteger(), 2);
    EXPECT_FALSE(rs.GetJson(1, value, true)); // an INTEGER is not JSON text
    EXPECT_EQ(value.GetMember("a").Size(), 2u);
    ASSERT_TRUE(rs.GetJson(1, value, false));
    EXPECT_EQ(value.GetType(), ClsJson::kInteger);
    EXPECT_EQ(value.GetInteger(), 5);
    ASSERT_TRUE(rs.GetJson(2, value, false));
    EXPECT_EQ(value.GetReal(), 1.5);
    ASSERT_TRUE(rs.GetJson(3, value, false));
    EXPECT_EQ(value.GetString(), "{\"a\": [1, 2]}");

    Row(rs, 31);
    ASSERT_TRUE(rs.GetJson(1, value, true));
    EXPECT_TRUE(value.IsNull());
    value = ClsJson(7);
    EXPECT_FALSE(rs.GetJson(3, value, true)); // broken JSON text is refused
    EXPECT_EQ(value.GetInteger(), 7);
    EXPECT_NE(LogText().find("Recordset error: 20 '"), std::string::npos);
}

// Statements are compiled once and kept by the database for the next use of the same text.
TEST_F(RecordsetTest, KeptStatementsComeBackResetWithoutTheirParameters)
{
    const char* insert = "INSERT INTO V (id, i, t) VALUES (?, ?, ?)";
    {
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare(insert));
        ASSERT_TRUE(rs.BindInt(0, 10) && rs.BindInt(1, 5) && rs.BindText(2, ClsString("first")));
        ASSERT_TRUE(rs.Execute());
    }
    // Taking a statement removes it from the database's store, so it is handed back at once.
    // Otherwise the next Prepare could not reuse it, and nobody would finalize it before the
    // connection closes.
    sqlite3_stmt* kept = Db()->TakeStatement(insert);
    ASSERT_NE(kept, nullptr);
    Db()->KeepStatement(kept);
    {
        // The same statement again, only the id bound: the old values are not used again.
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare(insert));
        EXPECT_EQ(Db()->TakeStatement(insert), nullptr); // in use, so not kept meanwhile
        // sqlite3_reset leaves bindings in place, so without clearing them this row would get 5
        // and 'first' from the use before.
        ASSERT_TRUE(rs.BindInt(0, 11));
        ASSERT_TRUE(rs.Execute());
    }
    // quote() turns NULL into the word NULL; joined with || directly, a NULL would make the whole
    // result NULL.
    EXPECT_EQ(Scalar("SELECT quote(i) || '/' || quote(t) FROM V WHERE id = 11"), "NULL/NULL");

    // A statement left after its first row holds no lock on its table.
    {
        // rs goes out of scope with rows unread. Unless its statement is reset then, it stays
        // active and SQLite refuses the DROP TABLE below as locked.
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare("SELECT * FROM V ORDER BY id"));
        ASSERT_TRUE(rs.Next());
    }
    // A kept statement follows a change of the table: "*" now has a fifth column.
    ASSERT_TRUE(Db()->Execute("ALTER TABLE V ADD COLUMN u TEXT DEFAULT 'new'"));
    {
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare("SELECT * FROM V ORDER BY id"));
        ASSERT_TRUE(rs.Next());
        EXPECT_EQ(std::string(rs.GetText(4).CStr()), "new");
    }
    EXPECT_TRUE(Db()->Execute("DROP TABLE V"));
    // Kept statements do not keep the connection from closing.
    EXPECT_TRUE(Db()->Close());
}

TEST_F(RecordsetTest, FailedAndLongStatementsAreNotKept)
{
    const char* insert = "INSERT INTO V (id) VALUES (?)";
    {
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare(insert));
        ASSERT_TRUE(rs.BindInt(0, 1)); // taken
        EXPECT_FALSE(rs.Execute());
    }
    EXPECT_EQ(Db()->TakeStatement(insert), nullptr);

    std::string ids = "SELECT id FROM V WHERE id IN (1";
    // The loop stops once the text has 4096 characters or more, and the bracket makes it at least
    // 4097. The statement runs without error, so it is the length that keeps it out of the store.
    for (int i = 2; ids.size() < 4096; ++i)
        ids += ", " + std::to_string(i);
    ids += ")";
    {
        ClsRecordset rs;
        ASSERT_TRUE(rs.Prepare(ids.c_str()));
        ASSERT_TRUE(rs.Next());
    }
    EXPECT_EQ(Db()->TakeStatement(ids.c_str()), nullptr);
}

TEST_F(RecordsetTest, BorrowedTextsReadAsCopiedOnesAndBecomeOwnWhenKept)
{
    Sql("INSERT INTO V (id, t) VALUES (40, CAST(X'610062' AS TEXT))"); // a NUL inside
    Sql("INSERT INTO V (id, t) VALUES (41, '')");
    ClsRecordset rs;
    ASSERT_TRUE(rs.Prepare("SELECT t FROM V ORDER BY id"));
    ClsString borrowed("held before");
    ClsString kept;
    ClsString swapped;
    ClsString moved;
    std::vector<std::string> read;
    while (rs.Next())
    {
        ClsString copied;
        ASSERT_TRUE(rs.GetText(0, copied));
        // A borrowed string uses the column's own memory, which SQLite keeps valid only until the
        // next step. Lengths are compared and passed along because row 40 has a NUL inside, where
        // a plain C string would end after one character.
        ASSERT_TRUE(rs.BorrowText(0, borrowed));
        ASSERT_EQ(borrowed.Length(), copied.Length());
        EXPECT_EQ(std::string(borrowed.CStr(), borrowed.Length()),
                  std::string(copied.CStr(), copied.Length()));
        // NULL and the empty text borrow nothing.
        EXPECT_EQ(borrowed.IsBorrowed(), !copied.IsEmpty());
        read.emplace_back(borrowed.CStr(), borrowed.Length());
        if (borrowed == "text")
        {
            // Copying, swapping and moving must each give the receiver a text of its own, since
            // all three are read after the loop. The copy comes first because Swap takes the text
            // out of borrowed.
            kept = borrowed;
            swapped.Swap(borrowed);
            EXPECT_FALSE(swapped.IsBorrowed());
        }
        else if (borrowed == "2023-05-01")
        {
            moved = std::move(borrowed);
        }
    }
    EXPECT_FALSE(rs.HasStatement());
    // In id order: the second entry is the NULL of row 2, read as empty text, and the last is the
    // stored empty text of row 41.
    EXPECT_EQ(read, (std::vector<std::string>{"text", "", "2023-05-01 10:20:30", "2023-05-01",
                                              std::string("a\0b", 3), ""}));
    EXPECT_EQ(kept, "text");
    EXPECT_EQ(swapped, "text");
    EXPECT_EQ(moved, "2023-05-01");
    EXPECT_FALSE(kept.IsBorrowed() || moved.IsBorrowed());
}
