/*
 * Checks how trees of samples, notes and marks travel between memory, SQLite and JSON. The helpers
 * build such trees in memory, a test runs an operation on them, and the outcome is read back
 * through plain SQL, the log or the traced statements rather than through the code being tested
 * alone. StartTrace and StopTrace bracket the operation, so that set-up statements stay out of the
 * comparison. Expected ids are counted from kBase, which has to agree with the client id given to
 * the database in SetUp. The tests at the end generate long JSON replies and hold reading them in
 * parts or pieces against reading them whole.
 */
#include "SampleRows.h"
#include "core/Json.h"
#include "data/Database.h"
#include "online/Session.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int64_t kClient = 3;
// The client id fills the upper 32 bits of an id and a counter the lower ones: 3 << 32 is
// 12884901888, so the first row stored in a table is expected as 12884901889. Each table counts
// for itself, which is why a sample and its first note can both be kBase + 1.
constexpr int64_t kBase = kClient << 32;

using Statements = std::vector<std::string>;

// Adds the sample schema and a fixed client id to the database fixture. Several tests lean on the
// database refusing the text "fail", as a note's text or a sample's name, to make a write break
// off in the middle.
class DataObjectTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the statements and Db() below need its database.
        DatabaseTest::SetUp();
        // The schema is an array of statements closed by a null pointer, so a statement added to
        // it needs no count changed here.
        for (const char* const* sql = kSampleSchema; *sql != nullptr; ++sql)
            Sql(*sql);
        // Has to happen before the first insert, since the ids handed out carry this number;
        // without it the kBase expectations would not hold.
        Db()->SetClientId(static_cast<int32_t>(kClient));
    }

    static ClsPointer<ClsSampleMark> Mark(double position)
    {
        static int64_t temporary = 0;
        ClsPointer<ClsSampleMark> mark(new ClsSampleMark());
        mark->position = position;
        // Counts down -1, -2, -3 through the whole run, not per test, so tests may compare marks
        // by position or count but not by these values.
        mark->id = --temporary; // temporary ids keep new marks apart in their set
        return mark;
    }

    static ClsPointer<ClsSampleNote> Note(const char* text)
    {
        // The id stays 0. Notes are kept in a list, which does not key them by id, so unlike marks
        // they need no temporary ids.
        ClsPointer<ClsSampleNote> note(new ClsSampleNote());
        note->text = text;
        return note;
    }

    static ClsPointer<ClsSample> Sample(const char* name, std::initializer_list<const char*> notes = {})
    {
        ClsPointer<ClsSample> sample(new ClsSample());
        sample->name = name;
        // A fixed time instead of the current one, so that two samples built here differ only in
        // what a test changes.
        sample->created = ClsDateTime(2024, 3, 1, 9, 30, 0);
        for (const char* text : notes)
            sample->notes.Append(Note(text));
        return sample;
    }

    // The stored notes of a sample as "text@sequence", in sequence order.
    std::string NotesOf(int64_t idSample)
    {
        // The inner SELECT sorts before group_concat joins the rows, and id settles the order of
        // notes with equal sequences. Two notes come out as "n1@0 n2@1".
        return Scalar("SELECT group_concat(text || '@' || sequence, ' ') FROM (SELECT text, sequence FROM "
                      "SampleNotes WHERE idSample = " +
                      std::to_string(idSample) + " ORDER BY sequence, id)");
    }

    // Counts the statements that do not begin with SELECT, so BEGIN and COMMIT count as writes
    // too. A test expecting one changed row inside a transaction must therefore expect 3.
    static int Writes(const Statements& statements)
    {
        int writes = 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test; a
        // SELECT nested inside a DELETE does not hide that DELETE.
        for (const std::string& sql : statements)
            writes += sql.rfind("SELECT", 0) == 0 ? 0 : 1;
        return writes;
    }
};
} // namespace

// The exact texts matter because the placeholders are bound by position. The id comes first in
// SELECT and INSERT but last in UPDATE, where it stands in the WHERE clause, so the two kinds of
// write bind in different orders.
TEST_F(DataObjectTest, StatementsFollowTheColumnOrder)
{
    EXPECT_EQ(ClsSample::Table().SelectSql(),
              "SELECT id, idUser, name, level, count, active, created, total FROM Samples");
    EXPECT_EQ(ClsSample::Table().InsertSql(), "INSERT INTO Samples(id, idUser, name, level, count, active, "
                                              "created, total) VALUES(?, ?, ?, ?, ?, ?, "
                                              "?, ?)");
    EXPECT_EQ(
        ClsSample::Table().UpdateSql(),
        "UPDATE Samples SET idUser = ?, name = ?, level = ?, count = ?, active = ?, created = ?, total = ? "
        "WHERE id = ?");
}

TEST_F(DataObjectTest, InsertAndSelectRoundTripEveryColumnType)
{
    ClsSample sample;
    sample.idUser = 0; // stored as NULL
    // Both kinds of quote and a semicolon would break the statement if the value were pasted into
    // the SQL instead of bound.
    sample.name = "Amazing grace; it's \"quoted\"";
    sample.level = 0.75;
    sample.count = -4;
    sample.active = true;
    sample.created = ClsDateTime(2023, 12, 31, 23, 59, 59);
    // 2 to the power of 40 does not fit in 32 bits, so a column narrowed anywhere on the way would
    // come back changed.
    sample.total = int64_t(1) << 40;
    ASSERT_TRUE(sample.Insert());
    EXPECT_EQ(sample.id, kBase + 1);
    EXPECT_EQ(Scalar("SELECT idUser IS NULL FROM Samples"), "1");
    // Read as raw text, since a round trip alone would also succeed with a different but
    // consistent date format.
    EXPECT_EQ(Scalar("SELECT created FROM Samples"), "2023-12-31 23:59:59");

    ClsDataObjectSet<ClsSample> set;
    ClsPointer<ClsSample> found;
    ASSERT_TRUE(set.SelectById(sample.id, found));
    // Differs covers the comparison as a whole; the single fields below show which one is off when
    // it fails.
    EXPECT_FALSE(found->Differs(sample));
    EXPECT_EQ(found->name, sample.name);
    EXPECT_EQ(found->created, sample.created);
    EXPECT_EQ(found->total, sample.total);
    EXPECT_EQ(LogText().find("Recordset error"), std::string::npos)
        << LogText(); // the NULL idUser is allowed
}

TEST_F(DataObjectTest, InsertWritesChildrenNumberedInOneTransaction)
{
    ClsPointer<ClsSample> sample = Sample("with notes", {"first", "second", "third"});
    // Deliberately wrong numbers: Insert numbers the notes by their place in the list, so 5 and 9
    // must end up as 0 and 2.
    sample->notes.Head()->value->sequence = 5;
    sample->notes.Tail()->value->sequence = 9;
    sample->notes.Head()->value->marks.Add(Mark(1.5));
    StartTrace();
    ASSERT_TRUE(sample->Insert());
    Statements statements = StopTrace();
    EXPECT_EQ(statements.front(), "BEGIN TRANSACTION;");
    EXPECT_EQ(statements.back(), "COMMIT;");
    EXPECT_EQ(NotesOf(sample->id), "first@0 second@1 third@2");
    EXPECT_EQ(Count("SampleMarks"), 1);
    // The join shows that the mark was stored under the id its note received during this same
    // insert, not merely that some mark exists.
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM SampleMarks m JOIN SampleNotes n ON n.id = m.idNote WHERE n.text = "
               "'first'"),
        "1");
    // The owner's new id is written back into the notes in memory as well, so they can be used
    // further without being loaded again.
    for (const ClsPointer<ClsSampleNote>& note : sample->notes)
        EXPECT_EQ(note->idSample, sample->id);
}

// The sample row and the note "fine" are accepted before "fail" is refused, so empty tables show
// that the rollback reached back to the owner.
TEST_F(DataObjectTest, FailedChildLeavesNothingOfTheInsert)
{
    ClsPointer<ClsSample> sample = Sample("half", {"fine", "fail", "never"});
    EXPECT_FALSE(sample->Insert());
    EXPECT_FALSE(sample->error.IsEmpty());
    EXPECT_EQ(Count("Samples"), 0);
    EXPECT_EQ(Count("SampleNotes"), 0);
    // A depth other than 0 would mean the failed insert left its transaction open, and later
    // writes would land inside it.
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

TEST_F(DataObjectTest, SelectLoadsChildrenWithOneStatementPerTable)
{
    for (const char* name : {"a", "b", "c"})
    {
        ClsPointer<ClsSample> sample = Sample(name, {"x", "y"});
        // Only the second note of each sample gets a mark, so a mark attached to the wrong note
        // shows in the counts below.
        sample->notes.Tail()->value->marks.Add(Mark(2.0));
        ASSERT_TRUE(sample->Insert());
    }
    StartTrace();
    ClsDataObjectList<ClsSample> list;
    ASSERT_TRUE(list.Select(ClsString("name <> 'b'"), ClsString("name DESC")));
    Statements statements = StopTrace();
    // Three statements serve however many samples match. Each child select wraps its owner's
    // condition in another IN (SELECT ...), and sorts by the owner's id first so that the children
    // of one owner arrive together.
    EXPECT_EQ(
        statements,
        (Statements{
            "SELECT id, idUser, name, level, count, active, created, total FROM Samples WHERE name <> "
            "'b' ORDER BY name DESC",
            "SELECT id, idSample, text, sequence FROM SampleNotes WHERE idSample IN (SELECT id FROM "
            "Samples WHERE name <> 'b') ORDER BY idSample, sequence",
            "SELECT id, idNote, position FROM SampleMarks WHERE idNote IN (SELECT id FROM SampleNotes "
            "WHERE idSample IN (SELECT id FROM Samples WHERE name <> 'b')) ORDER BY idNote, position"}));
    ASSERT_EQ(list.Count(), 2);
    // "name DESC" puts c before a; the children are sorted by owner id instead, so they have to be
    // matched to their samples by id and not by arrival.
    EXPECT_EQ(list.Head()->value->name, "c");
    for (const ClsPointer<ClsSample>& sample : list)
    {
        ASSERT_EQ(sample->notes.Count(), 2);
        EXPECT_EQ(sample->notes.Head()->value->text, "x");
        EXPECT_EQ(sample->notes.Head()->value->marks.Count(), 0u);
        EXPECT_EQ(sample->notes.Tail()->value->marks.Count(), 1u);
    }
}

TEST_F(DataObjectTest, ChildWithoutLoadedOwnerIsLoggedAndDropped)
{
    ClsPointer<ClsSample> sample = Sample("owner", {"kept"});
    ASSERT_TRUE(sample->Insert());
    // Rows left behind by an older database whose references point nowhere.
    Sql("PRAGMA foreign_keys = OFF");
    Sql("INSERT INTO SampleNotes (id, idSample, text, sequence) VALUES (70, 999, 'lost', 0)");
    Sql("INSERT INTO SampleMarks (id, idNote, position) VALUES (71, 998, 0.0)");
    Sql("PRAGMA foreign_keys = ON");

    ClsDataObjectList<ClsSample> list;
    // An empty condition selects everything. The orphans turn up in the log, so in this case the
    // child selects are not narrowed to the ids of existing owners. An orphan does not make Select
    // fail.
    ASSERT_TRUE(list.Select(ClsString(), ClsString()));
    ASSERT_EQ(list.Count(), 1);
    ASSERT_EQ(list.Head()->value->notes.Count(), 1);
    EXPECT_EQ(list.Head()->value->notes.Head()->value->text, "kept");
    EXPECT_NE(LogText().find("Error: Orphaned sample note 70\n"), std::string::npos);
    EXPECT_NE(LogText().find("Error: Orphaned sample mark 71\n"), std::string::npos);
}

TEST_F(DataObjectTest, UpdateBringsStoredChildrenInLine)
{
    ClsPointer<ClsSample> sample = Sample("edit", {"one", "two", "three"});
    ASSERT_TRUE(sample->Insert());
    // The editor drops "two", renames "three", adds "four" (it numbers nothing itself).
    auto* second = sample->notes.Head()->next;
    // Changes the list in memory only; the row of "two" goes when Update compares the list with
    // what is stored.
    sample->notes.Remove(second);
    sample->notes.Tail()->value->text = "three!";
    ClsPointer<ClsSampleNote> added = Note("four");
    added->idSample = sample->id;
    added->sequence = 7;
    sample->notes.Append(added);
    sample->name = "edited";
    ASSERT_TRUE(sample->Update());
    // Update keeps the sequences it is given, where Insert renumbers them: the gap left by "two"
    // stays, and "four" keeps its 7.
    EXPECT_EQ(NotesOf(sample->id), "one@0 three!@2 four@7");
    EXPECT_EQ(Scalar("SELECT name FROM Samples"), "edited");
    // The first three notes took kBase + 1 to kBase + 3, so the next free id is kBase + 4.
    EXPECT_EQ(added->id, kBase + 4); // the removed note's id is not reused
}

// The sample's id is still 0, so there is no row to update. Update refuses before it opens a
// transaction, which is why not even a BEGIN is traced.
TEST_F(DataObjectTest, UpdateOfAnUnstoredObjectRunsNoSql)
{
    ClsPointer<ClsSample> sample = Sample("never stored", {"note"});
    StartTrace();
    EXPECT_FALSE(sample->Update());
    EXPECT_TRUE(StopTrace().empty());
}

TEST_F(DataObjectTest, DeleteRemovesDescendantsFirst)
{
    // A second tree that must survive, which shows that each DELETE is limited to the one sample.
    ClsPointer<ClsSample> keep = Sample("keep", {"k"});
    ASSERT_TRUE(keep->Insert());
    ClsPointer<ClsSample> sample = Sample("gone", {"a", "b"});
    sample->notes.Head()->value->marks.Add(Mark(1.0));
    ASSERT_TRUE(sample->Insert());
    StartTrace();
    ASSERT_TRUE(sample->Delete());
    std::string id = std::to_string(sample->id);
    // The order is needed twice over: the marks are found through their notes, so those rows must
    // still exist, and no row may be left referring to an owner already deleted.
    EXPECT_EQ(StopTrace(),
              (Statements{"BEGIN TRANSACTION;",
                          "DELETE FROM SampleMarks WHERE idNote IN (SELECT id FROM SampleNotes WHERE "
                          "idSample = " +
                              id + ")",
                          "DELETE FROM SampleNotes WHERE idSample = " + id,
                          "DELETE FROM Samples WHERE id = " + id, "COMMIT;"}));
    EXPECT_EQ(Count("Samples"), 1);
    EXPECT_EQ(Count("SampleNotes"), 1);
    EXPECT_EQ(Count("SampleMarks"), 0);
    EXPECT_EQ(sample->notes.Count(), 2); // memory is not changed
}

TEST_F(DataObjectTest, UpdateFromWritesOnlyWhatDiffers)
{
    ClsPointer<ClsSample> sample = Sample("same", {"n1", "n2"});
    ASSERT_TRUE(sample->Insert());
    ClsDataObjectSet<ClsSample> stored;
    ClsPointer<ClsSample> row;
    // row stands for the stored state and copy, below, for the wanted one; UpdateFrom writes the
    // difference between the two.
    ASSERT_TRUE(stored.SelectById(sample->id, row));

    ClsJson json;
    // The trip through JSON yields a separate tree with the same ids, so changing copy leaves
    // sample and row alone.
    ASSERT_TRUE(sample->ToJson(json));
    ClsSample copy;
    ASSERT_TRUE(copy.FromJson(json));
    StartTrace();
    EXPECT_TRUE(row->UpdateFrom(copy));
    EXPECT_TRUE(StopTrace().empty()); // equal: no transaction, no SQL

    copy.notes.Tail()->value->text = "n2 changed";
    copy.level = 0.5;
    StartTrace();
    EXPECT_TRUE(row->UpdateFrom(copy));
    Statements statements = StopTrace();
    // The unchanged note "n1" must cause no write. SELECTs are left out of the count, so
    // UpdateFrom is free to read.
    EXPECT_EQ(Writes(statements), 4); // BEGIN, the row, the one changed note, COMMIT
    EXPECT_EQ(NotesOf(sample->id), "n1@0 n2 changed@1");
    EXPECT_EQ(Scalar("SELECT level FROM Samples"), "0.5");
    EXPECT_EQ(row->level, 1.0); // this object's own fields stay
}

TEST_F(DataObjectTest, JsonCarriesNullReferencesAndTimestamps)
{
    ClsSample sample;
    sample.id = 12;
    sample.name = "json";
    sample.created = ClsDateTime(2023, 5, 1, 10, 20, 30);
    sample.notes.Append(Note("n"));
    sample.notes.Head()->value->marks.Add(Mark(0.25));
    ClsJson json;
    ASSERT_TRUE(sample.ToJson(json));
    EXPECT_EQ(json.GetMember("id").GetInteger(), 12);
    EXPECT_TRUE(json.GetMember("idUser").IsNull());                  // a reference of 0 travels as null
    EXPECT_EQ(json.GetMember("total").GetType(), ClsJson::kInteger); // a plain number of 0 stays 0
    // Times go out in ISO 8601 form with a T and a Z; the reading half below takes the database's
    // form with a space as well.
    EXPECT_EQ(json.GetMember("created").GetString(), "2023-05-01T10:20:30Z");
    EXPECT_EQ(json.GetMember("active").GetType(), ClsJson::kBool);
    const ClsJson& note = json.GetMember("notes").GetElement(0);
    // The note was never stored, so its id is 0 and travels as null, like a reference of 0.
    EXPECT_TRUE(note.GetMember("id").IsNull());
    EXPECT_EQ(note.GetMember("text").GetString(), "n");
    EXPECT_EQ(note.GetMember("marks").Size(), 1u);

    ClsJson empty;
    ASSERT_TRUE(ClsSample().ToJson(empty));
    // Without notes the member is still there as an empty array, so a reader need not tell missing
    // from empty.
    EXPECT_EQ(empty.GetMember("notes").GetType(), ClsJson::kArray);
    EXPECT_TRUE(empty.GetMember("created").IsNull());

    // Reading back: missing and null members read as 0 and empty; children are replaced.
    ClsJson in;
    ClsString error;
    ClsJsonParser parser;
    ASSERT_TRUE(
        parser.Parse(ClsString("{\"id\": 5, \"idUser\": null, \"name\": \"x\", "
                               "\"created\": \"2023-05-01 10:20:30\", \"notes\": [{\"text\": \"a\"}]}"),
                     in, error));
    ClsSample read;
    // Filled in beforehand so that the checks below show FromJson resetting fields, not just
    // leaving fresh ones at their initial values.
    read.idUser = 9;
    read.total = 4;
    read.notes.Append(Note("old"));
    ASSERT_TRUE(read.FromJson(in));
    EXPECT_EQ(read.id, 5);
    EXPECT_EQ(read.idUser, 0);
    EXPECT_EQ(read.total, 0);
    // A new sample starts at level 1.0, as the 1.0 expected in the UpdateFrom test shows, but a
    // missing member reads as 0.0 and not as that starting value.
    EXPECT_EQ(read.level, 0.0);
    EXPECT_EQ(read.created, ClsDateTime(2023, 5, 1, 10, 20, 30));
    ASSERT_EQ(read.notes.Count(), 1);
    EXPECT_EQ(read.notes.Head()->value->text, "a");
}

TEST_F(DataObjectTest, SelectByIdAnswers)
{
    ClsPointer<ClsSample> a = Sample("a");
    ClsPointer<ClsSample> b = Sample("b");
    ASSERT_TRUE(a->Insert());
    ASSERT_TRUE(b->Insert());

    ClsDataObjectSet<ClsSample> set;
    ClsPointer<ClsSample> found;
    // SelectById loads into the set and then answers with its single object, so what the set held
    // before the call affects the result; the cases below go through that.
    EXPECT_FALSE(set.SelectById(999, found));
    EXPECT_EQ(set.error, "Not Found");

    ClsDataObjectSet<ClsSample> holding;
    ASSERT_TRUE(holding.SelectById(a->id, found));
    EXPECT_EQ(found->name, "a");
    ClsPointer<ClsSample> second;
    EXPECT_FALSE(holding.SelectById(b->id, second)); // now two objects
    // The row was found, so this failure leaves no error text. A caller that looks at error alone
    // would take it for success; the return value is what counts.
    EXPECT_TRUE(holding.error.IsEmpty());
    EXPECT_TRUE(second.IsEmpty());

    // A set holding one other object does not pass that one off as the row asked for.
    ClsDataObjectSet<ClsSample> one;
    // After the failed select for 999 the set still holds exactly one object, a. A check of the
    // count alone would return it, so the id has to be compared too.
    ASSERT_TRUE(one.SelectById(a->id, found));
    ClsPointer<ClsSample> missing;
    EXPECT_FALSE(one.SelectById(999, missing));
    EXPECT_EQ(one.error, "Not Found");
    EXPECT_TRUE(missing.IsEmpty());

    ClsDataObjectList<ClsSample> list;
    EXPECT_FALSE(list.SelectById(999, found));
    EXPECT_EQ(list.error, "Not Found");
    ASSERT_TRUE(list.SelectById(b->id, found));
    EXPECT_EQ(found->name, "b");
}

TEST_F(DataObjectTest, SelectByIdsWithNoIdsRunsNothing)
{
    ClsPointer<ClsSample> a = Sample("a");
    ASSERT_TRUE(a->Insert());
    ClsDataObjectSet<ClsSample> set;
    set.Add(Sample("in memory"));
    ClsList<int64_t> ids;
    StartTrace();
    // An empty id list succeeds without SQL, where an empty IN () or a dropped condition would
    // mean something else. The set keeps what it held.
    EXPECT_TRUE(set.SelectByIds(ids));
    EXPECT_TRUE(StopTrace().empty());
    EXPECT_EQ(set.Count(), 1u);

    ids.Append(a->id);
    // No row has this id. That is not an error here, unlike in SelectById: the set just gains one
    // object instead of two.
    ids.Append(12345);
    StartTrace();
    EXPECT_TRUE(set.SelectByIds(ids));
    EXPECT_EQ(StopTrace().front(),
              "SELECT id, idUser, name, level, count, active, created, total FROM Samples "
              "WHERE id IN (" +
                  std::to_string(a->id) + ",12345)");
    EXPECT_EQ(set.Count(), 2u);
}

TEST_F(DataObjectTest, OverlappingSelectsKeepOnePerIdInSetsAndBothInLists)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(Sample(name)->Insert());
    ClsDataObjectSet<ClsSample> set;
    ClsDataObjectList<ClsSample> list;
    ASSERT_TRUE(set.Select(ClsString("name IN ('a', 'b')")));
    // Holding this pointer keeps the first object for "b" alive. If it were freed, the later
    // object could be given the same address and the comparison below would prove nothing.
    ClsPointer<ClsSample> first = *set.Lookup(kBase + 2);
    ASSERT_TRUE(set.Select(ClsString("name IN ('b', 'c')")));
    EXPECT_EQ(set.Count(), 3u);
    EXPECT_NE(set.Lookup(kBase + 2)->Get(), first.Get()); // the later object replaced it
    ASSERT_TRUE(list.Select(ClsString("name IN ('a', 'b')"), ClsString("name")));
    ASSERT_TRUE(list.Select(ClsString("name IN ('b', 'c')"), ClsString("name")));
    // The list does not look at ids, so 2 + 2 rows make 4 entries, with "b" in there twice.
    EXPECT_EQ(list.Count(), 4);
}

TEST_F(DataObjectTest, RestrictedSetSeesSharedRowsAndTheSignedInUsersOwn)
{
    // 0 is stored as NULL and marks a row shared by all users; 7 is the user signed in below and 8
    // a stranger.
    for (int64_t user : {0, 7, 8})
    {
        ClsPointer<ClsSample> sample = Sample("s");
        sample->idUser = user;
        ASSERT_TRUE(sample->Insert());
    }
    ClsSession signedIn;
    signedIn.idUser = 7;
    // The restriction depends on the current session, so this has to come before Select. The blank
    // session is put back before the counts are checked, to keep user 7 out of later tests.
    ClsSession::SetCurrent(signedIn);
    ClsSampleSet set;
    ASSERT_TRUE(set.Select(ClsString()));
    ClsSession::SetCurrent(ClsSession());
    // Even an empty condition returns just the rows of 0 and 7.
    EXPECT_EQ(set.Count(), 2u);
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
        EXPECT_NE(node->value->idUser, 8);
}

TEST_F(DataObjectTest, TemporaryIdsOfOwnersAreBoundForTheirChildren)
{
    ClsSample sample;
    sample.id = -2; // given by an editor before the sample is stored
    sample.name = "temporary";
    ASSERT_TRUE(sample.Insert());
    EXPECT_EQ(sample.id, kBase + 1);
    // A note made by the same editor still refers to the temporary id.
    ClsSampleNote note;
    // The pairing of -2 with kBase + 1 outlasts the Insert that made it, so a child stored later
    // by a separate call is still bound to the real owner.
    note.idSample = -2;
    note.text = "late";
    ASSERT_TRUE(note.Insert());
    EXPECT_EQ(Scalar("SELECT idSample FROM SampleNotes"), std::to_string(kBase + 1));
}

// Synchronise

TEST_F(DataObjectTest, SynchroniseDeleteWithEmptyOtherDeletesEverything)
{
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(Sample(name, {"n"})->Insert());
    ClsDataObjectSet<ClsSample> mine;
    ASSERT_TRUE(mine.Select(ClsString()));
    ClsDataObjectSet<ClsSample> none;
    // Synchronise makes the stored rows match the other set, with the receiver as the record of
    // what is stored. Whatever the other set lacks is deleted along with its children, so passing
    // an empty set by mistake empties the table.
    ASSERT_TRUE(mine.Synchronise(none, kSynchroniseDelete));
    EXPECT_EQ(Count("Samples"), 0);
    EXPECT_EQ(Count("SampleNotes"), 0);
    EXPECT_EQ(mine.Count(), 2u); // memory is not changed
}

TEST_F(DataObjectTest, SynchroniseInsertsNewObjectsUnderTheirIds)
{
    ClsDataObjectSet<ClsSample> mine;
    ClsDataObjectSet<ClsSample> received;
    ClsPointer<ClsSample> fresh = Sample("new here", {"n"});
    received.Add(fresh); // id 0: gets one of this device's ids
    ClsPointer<ClsSample> fromServer = Sample("from the service");
    // An id made by client 9, 38654705669. It is kept as it is, because the row must have the same
    // id on every device.
    fromServer->id = (int64_t(9) << 32) + 5;
    received.Add(fromServer);
    ASSERT_TRUE(mine.Synchronise(received, kSynchroniseAll));
    EXPECT_EQ(fresh->id, kBase + 1);
    EXPECT_EQ(Scalar("SELECT name FROM Samples WHERE id = " + std::to_string((int64_t(9) << 32) + 5)),
              "from the service");
    EXPECT_EQ(NotesOf(fresh->id), "n@0");
}

TEST_F(DataObjectTest, SynchroniseRespectsItsFlags)
{
    ASSERT_TRUE(Sample("stays")->Insert()); // kBase + 1
    ASSERT_TRUE(Sample("known")->Insert()); // kBase + 2
    ClsDataObjectSet<ClsSample> mine;
    ASSERT_TRUE(mine.Select(ClsString()));
    ClsDataObjectSet<ClsSample> received;
    ClsPointer<ClsSample> known = Sample("known, renamed");
    known->id = kBase + 2;
    received.Add(known);
    ClsPointer<ClsSample> added = Sample("added");
    added->id = kBase + 50;
    received.Add(added);

    ASSERT_TRUE(mine.Synchronise(received, kSynchroniseInsert));
    // "known" keeps its old name without the update flag, and "stays" survives without the delete
    // flag. The names are joined with a bar because one of them contains a comma.
    EXPECT_EQ(Scalar("SELECT group_concat(name, '|') FROM (SELECT name FROM Samples ORDER BY id)"),
              "stays|known|added");
    // mine has not been loaded again since the insert; the update of "known" needs only the id it
    // already held.
    ASSERT_TRUE(mine.Synchronise(received, kSynchroniseUpdate));
    EXPECT_EQ(Scalar("SELECT group_concat(name, '|') FROM (SELECT name FROM Samples ORDER BY id)"),
              "stays|known, renamed|added");
}

TEST_F(DataObjectTest, SynchroniseThatFailsHalfWayLeavesNothingChanged)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Sample(("s" + std::to_string(i)).c_str())->Insert());
    ClsDataObjectSet<ClsSample> mine;
    ASSERT_TRUE(mine.Select(ClsString()));

    // Five updates in map order (ids kBase+1..5 fall in consecutive buckets) with the third
    // refused by the database, and the sixth row missing so that it would be deleted.
    ClsDataObjectSet<ClsSample> received;
    for (int i = 0; i < 5; ++i)
    {
        ClsPointer<ClsSample> copy = Sample(i == 2 ? "fail" : ("updated " + std::to_string(i)).c_str());
        copy->id = kBase + 1 + i;
        received.Add(copy);
    }
    // Taken before the attempt, so the check afterwards covers every name and not just the number
    // of rows.
    std::string before = Scalar("SELECT group_concat(name, '|') FROM (SELECT name FROM Samples ORDER BY id)");
    StartTrace();
    EXPECT_FALSE(mine.Synchronise(received, kSynchroniseAll));
    Statements statements = StopTrace();
    EXPECT_EQ(Scalar("SELECT group_concat(name, '|') FROM (SELECT name FROM Samples ORDER BY id)"), before);
    EXPECT_EQ(Count("Samples"), 6);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    // The deletion and two updates ran before the third update failed; all were undone.
    int updates = 0;
    for (const std::string& sql : statements)
        updates += sql.rfind("UPDATE Samples", 0) == 0 ? 1 : 0;
    // Two updates that succeeded and the refused one. The trace records failed statements as well,
    // and a count of 3 shows that the remaining two were not tried.
    EXPECT_EQ(updates, 3);
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "DELETE FROM Samples WHERE id = " + std::to_string(kBase + 6)),
              statements.end());
    EXPECT_EQ(statements.front(), "BEGIN TRANSACTION;");
    EXPECT_EQ(statements.back(), "ROLLBACK;");
}

TEST_F(DataObjectTest, ListSynchroniseMatchesByIdInOrder)
{
    ClsPointer<ClsSample> sample = Sample("owner", {"a", "b", "c"});
    ASSERT_TRUE(sample->Insert());
    ClsDataObjectList<ClsSampleNote> stored;
    ClsString where;
    where.Format("idSample = %lld", static_cast<long long>(sample->id));
    ASSERT_TRUE(stored.Select(where, ClsString("sequence")));

    ClsDataObjectList<ClsSampleNote> wanted;
    // A copy with the same id but its own fields, so that setting the sequence to 0 does not also
    // change the object in stored, which would hide the difference.
    ClsPointer<ClsSampleNote> c(new ClsSampleNote(*stored.Tail()->value));
    c->sequence = 0;
    wanted.Append(c);
    ClsPointer<ClsSampleNote> d = Note("d");
    d->idSample = sample->id;
    d->sequence = 1;
    wanted.Append(d);
    // "c" is last in stored and first in wanted. Matched by id it is one update, "a" and "b" are
    // deleted and "d" with its id of 0 is inserted; matched by place, "c" would have overwritten
    // "a".
    ASSERT_TRUE(stored.Synchronise(wanted, kSynchroniseAll));
    EXPECT_EQ(NotesOf(sample->id), "c@0 d@1");
}

TEST_F(DataObjectTest, InnerFailureInsideACallersTransactionRollsBackTheCaller)
{
    ASSERT_TRUE(Db()->BeginTransaction());
    ASSERT_TRUE(Sample("outer")->Insert());
    // The inner insert begins and ends its own level inside the transaction opened above. Its
    // failure cannot be undone alone, so it condemns the whole transaction.
    EXPECT_FALSE(Sample("inner", {"fail"})->Insert());
    // The caller learns of the rollback here, so the result of EndTransaction must be checked even
    // when the caller's own writes succeeded.
    EXPECT_FALSE(Db()->EndTransaction());
    EXPECT_EQ(Count("Samples"), 0);
}

TEST_F(DataObjectTest, PeekedRowsMatchVisitedOnesAndWhatVisitKeepsOutlivesTheStatement)
{
    // Names of several length classes after a longer one, and the empty name.
    const char* names[] = {"a much longer name than the others, to be followed by shorter ones",
                           "bb",
                           "",
                           "c",
                           "dddddddddddddddd",
                           "e"};
    for (const char* name : names)
        ASSERT_TRUE(Sample(name)->Insert());
    auto describe = [](const ClsSample& row)
    { return std::to_string(row.id) + ":" + row.name.CStr() + ":" + std::to_string(row.created.ToDouble()); };
    std::vector<std::string> visited;
    // VisitRows supplies the expected text; PeekRows must show its handler the same rows in the
    // same order.
    ASSERT_TRUE(ClsSample::Table().VisitRows(ClsString(), ClsString("id"),
                                             [&](ClsSample& row) { visited.push_back(describe(row)); }));
    std::vector<std::string> peeked;
    ClsString swapped, moved;
    std::vector<ClsString> copied;
    ASSERT_TRUE(ClsSample::Table().PeekRows(ClsString(), ClsString("id"),
                                            [&](ClsSample& row)
                                            {
                                                // Described before the name is taken away below, so
                                                // each entry shows the row as it was handed over.
                                                peeked.push_back(describe(row));
                                                copied.push_back(row.name);
                                                // The handler may carry off the row's string. The
                                                // rows read after "bb" and "c" must still have the
                                                // right names, whatever was left in the string's
                                                // place.
                                                if (row.name == "bb")
                                                    swapped.Swap(row.name);
                                                else if (row.name == "c")
                                                    moved = std::move(row.name);
                                            }));
    EXPECT_EQ(peeked, visited);
    ASSERT_EQ(peeked.size(), 6u);
    EXPECT_EQ(swapped, "bb");
    EXPECT_EQ(moved, "c");
    std::vector<std::string> kept;
    for (const ClsString& name : copied)
        kept.push_back(name.CStr());
    // Checked after the statement has ended: a copy that merely pointed into the statement's own
    // memory would no longer hold its text.
    EXPECT_EQ(kept, (std::vector<std::string>{names[0], "bb", "", "c", "dddddddddddddddd", "e"}));
    EXPECT_EQ(LogText().find("Recordset error"), std::string::npos) << LogText();
}

namespace
{
// A reply of many samples as the web service would send it, long enough to be read in parts:
// each with notes and marks; some repeat an earlier id (the later copy counts), some have none
// (dropped), unless `repeats` is false. `broken` makes one element near the end something
// other than a record.
std::string LongSampleReply(int32_t count, bool broken, bool repeats = true)
{
    std::string text = "[";
    for (int32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ",";
        // With 4000 elements this is index 3997, so nearly all of the reply reads well before the
        // failure.
        if (broken && i == count - 3)
        {
            text += "\"not a record\"";
            continue;
        }
        // Index 0, 97, 194 and so on get no id. Otherwise, with repeats, index 49 gets 9, the id
        // already given to index 8, and index 99 gets 59. All others get their index plus one.
        const int64_t id = i % 97 == 0 ? 0 : (repeats && i % 50 == 49 ? i - 40 : i + 1);
        // The name holds a comma, escaped quotes and brackets, as in sample, "5" [of the reply],
        // so that cutting the text at such characters without minding strings would split a
        // record.
        text += "{" + (id != 0 ? "\"id\":" + std::to_string(id) + "," : std::string()) + "\"name\":\"sample, \\\"" +
                std::to_string(i) + "\\\" [of the reply]\",\"level\":" + std::to_string(i % 7) + ".5,\"count\":" +
                std::to_string(i) + ",\"notes\":[";
        for (int32_t n = 0; n < 3; ++n)
            text += std::string(n > 0 ? "," : "") + "{\"id\":" + std::to_string(i * 10 + n + 1) + ",\"text\":\"note " +
                    std::to_string(n) + " of " + std::to_string(i) + "\",\"sequence\":" + std::to_string(n) +
                    ",\"marks\":[{\"id\":" + std::to_string(i * 100 + n + 1) + ",\"position\":0.25}]}";
        text += "]}";
    }
    return text + "]";
}

// A set as text: its ids in the order it holds them, each with its fields and notes.
std::string Describe(const ClsDataObjectSet<ClsSample>& set)
{
    // Starts with the dropped count, so two sets compare equal only if they also left out equally
    // many records.
    std::string text = std::to_string(set.dropped) + " dropped;";
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        const ClsSample& sample = *node->value;
        // Index 11 of a reply comes out as 12:sample, "11" [of the reply]/4.500000/11, followed by
        // its notes, each with its number of marks.
        text += " " + std::to_string(node->key) + ":" + sample.name.CStr() + "/" + std::to_string(sample.level) + "/" +
                std::to_string(sample.count);
        for (auto* note = sample.notes.Head(); note != nullptr; note = note->next)
            text += "|" + std::string(note->value->text.CStr()) + "#" + std::to_string(note->value->marks.Count());
    }
    return text;
}
} // namespace

TEST_F(DataObjectTest, ALongReplyReadInPartsHoldsWhatReadingItWholeHolds)
{
    const std::string reply = LongSampleReply(4000, false);
    // Guards the test itself: a reply below this size would not be read in parts, and the
    // comparison would say nothing.
    ASSERT_GE(reply.size(), ClsDataObjectSet<ClsSample>::kPartsFromBytes);
    ClsDataObjectSet<ClsSample> whole, parts;
    // Reading adds to what a set holds: a record held before stays, one of a repeated id goes.
    for (ClsDataObjectSet<ClsSample>* set : {&whole, &parts})
    {
        // The reply's ids end at 4000, so 900000 must remain, while 12 is the id of index 11 and
        // is replaced.
        for (int64_t id : {int64_t{900000}, int64_t{12}})
        {
            ClsPointer<ClsSample> before = Sample("held before");
            before->id = id;
            set->Add(before);
        }
    }
    ASSERT_TRUE(whole.FromJson(ClsString(reply.c_str())));
    ASSERT_TRUE(parts.FromJsonInParts(ClsString(reply.c_str())));
    EXPECT_GT(whole.dropped, 0u);
    EXPECT_EQ(whole.Lookup(900000) != nullptr ? std::string((*whole.Lookup(900000))->name.CStr()) : "", "held before");
    // The text follows the set's own order, so the parts must also be added in a way that leaves
    // the same order as reading whole.
    EXPECT_EQ(Describe(parts), Describe(whole));
}

TEST_F(DataObjectTest, ALongReplyWithABadRecordFailsInPartsAsItFailsWhole)
{
    const std::string reply = LongSampleReply(4000, true);
    ClsDataObjectSet<ClsSample> whole, parts;
    EXPECT_FALSE(whole.FromJson(ClsString(reply.c_str())));
    EXPECT_FALSE(parts.FromJsonInParts(ClsString(reply.c_str())));
    // The same message, so the way a reply was read does not show in what is reported.
    EXPECT_EQ(std::string(parts.error.CStr()), std::string(whole.error.CStr()));
    // What was read before the failure is what reading it whole leaves.
    EXPECT_EQ(Describe(parts), Describe(whole));
    // A failed read does not clear the set; a caller must go by the return value and not by
    // whether the set holds records.
    EXPECT_GT(parts.Count(), 0u);
}

// A long reply handed out piece by piece as it is read: every piece in the reply's order while
// all goes well, and how the reading ended otherwise (a repeated id, a record that does not
// read, a piece the handler refuses); a short reply is left to be read whole.
TEST_F(DataObjectTest, ALongReplyReadPieceByPieceHandsOutItsRecordsInOrder)
{
    using Outcome = ClsDataObjectSet<ClsSample>::PieceOutcome;
    struct Case
    {
        const char* name;
        int32_t count;
        bool repeats;
        bool broken;
        int32_t refuseAt; // the handler refuses the piece of this index (-1: none)
        Outcome expected;
        int32_t handled;  // pieces handled (-1: every piece)
    };
    // The fifth case fixes which outcome wins: the handler refuses the first piece and is not
    // called again, yet the rest is still read, and the bad record near the end makes the result
    // kUnreadable instead of kRefused.
    const Case cases[] = {
        {"every piece handled", 4000, false, false, -1, Outcome::kHandled, -1},
        {"an id repeated", 4000, true, false, -1, Outcome::kRepeated, 0},
        {"a record that does not read", 4000, false, true, -1, Outcome::kUnreadable, -1},
        {"the second piece refused", 4000, false, false, 1, Outcome::kRefused, 2},
        {"refused, then a record that does not read", 4000, false, true, 0, Outcome::kUnreadable, 1},
        {"a short reply", 100, false, false, -1, Outcome::kWhole, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string reply = LongSampleReply(test.count, test.broken, test.repeats);
        std::vector<int64_t> handledIds;
        int32_t pieces = 0;
        ClsDataObjectSet<ClsSample> set;
        const Outcome outcome =
            set.ReadEachPiece(reply.data(), reply.size(),
                              [&](const std::vector<ClsPointer<ClsSample>>& records)
                              {
                                  // Each record is in the set by the time its piece is handled.
                                  for (const ClsPointer<ClsSample>& record : records)
                                  {
                                      // Compares addresses, so an equal copy would not do. A
                                      // missing id gives a null pointer and a plain failure
                                      // instead of a crash.
                                      EXPECT_EQ(set.Lookup(record->id) != nullptr ? set.Lookup(record->id)->Get()
                                                                                  : nullptr,
                                                record.Get());
                                      handledIds.push_back(record->id);
                                  }
                                  // Compares the index before counting, so the refused piece
                                  // counts as handled: refusing index 1 leaves pieces at 2. With
                                  // -1 no piece is refused.
                                  return pieces++ != test.refuseAt;
                              });
        EXPECT_EQ(outcome, test.expected);
        if (test.expected == Outcome::kWhole)
        {
            // A short reply leaves both handler and set untouched, so the caller can read it whole
            // into the same set without anything being added twice.
            EXPECT_EQ(pieces, 0);
            EXPECT_EQ(set.Count(), 0u);
            continue;
        }
        // Where -1 is expected the number is left open, as it depends on how the reply is cut into
        // pieces.
        if (test.handled >= 0)
        {
            EXPECT_EQ(pieces, test.handled);
        }
        if (test.expected != Outcome::kHandled)
            continue;
        // Read whole, the reply holds the same records, and in the reply's order.
        ClsDataObjectSet<ClsSample> whole;
        ASSERT_TRUE(whole.FromJson(ClsString(reply.c_str())));
        EXPECT_EQ(Describe(set), Describe(whole));
        // A single piece would match the whole reading too, without showing that pieces are joined
        // in order.
        EXPECT_GE(pieces, 2);
        std::vector<int64_t> replyIds;
        for (int32_t i = 0; i < test.count; ++i)
        {
            // Repeats the generator's rule for a reply without repeats: the 42 indexes divisible
            // by 97 have no id and are dropped, which leaves 3958 of 4000.
            if (i % 97 != 0)
                replyIds.push_back(i + 1);
        }
        EXPECT_EQ(handledIds, replyIds);
    }
}
