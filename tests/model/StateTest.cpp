/*
 * Checks how a state and its regions and pages behave in memory, in JSON and in the database. The
 * plain tests build objects by hand and need no database. The fixture tests write through Insert,
 * Update, UpdateFrom, Delete or a set's SynchroniseInIdOrder, then judge the outcome with raw SQL,
 * row counts, log text or the traced statements. Many of them start from StoredState, whose rows
 * become the baseline for later counts, so adding a child there changes the numbers expected
 * elsewhere.
 */
#include "model/State.h"
#include "core/Json.h"
#include "model/Section.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

namespace
{
ClsJson Parse(const char* text)
{
    ClsJson json;
    ClsString error;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
    // used in a function that returns one. After a parse error the test goes on with whatever json
    // holds.
    EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text), json, error)) << error.CStr();
    return json;
}

// Leaves the page's id and idState alone; Insert on the owning state fills in idState.
ClsPointer<ClsPage> Page(const char* lyrics, double offset)
{
    ClsPointer<ClsPage> page(new ClsPage());
    page->lyrics = lyrics;
    page->offset = offset;
    return page;
}

ClsPointer<ClsRegion> Region(int64_t id, const char* filename, int32_t type)
{
    ClsPointer<ClsRegion> region(new ClsRegion());
    region->id = id;
    region->filename = filename;
    region->type = type;
    return region;
}

class StateTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Every state in these tests has idSong 1, so this row must exist before any of them is
        // stored.
        InsertSongRow(1);
    }

    // A stored state with two regions and two pages, selected back.
    ClsPointer<ClsState> StoredState()
    {
        ClsPointer<ClsState> state(new ClsState());
        state->idSong = 1;
        state->name = "Verse";
        state->duration = 30.0;
        // Regions are looked up by id, so the two new ones get distinct negative ids. Insert
        // replaces them: the first is later found as kIdBase + 1.
        state->regions.Add(Region(-1, "verse_main.ogg", ClsRegion::kMain));
        state->regions.Add(Region(-2, "verse_vocal.ogg", ClsRegion::kVocal));
        state->pages.Append(Page("[%B]one", 0.0));
        state->pages.Append(Page("[%4]two", 12.5));
        EXPECT_TRUE(state->Insert());
        ClsStateSet set;
        set.Select(ClsString(("id = " + std::to_string(state->id)).c_str()));
        EXPECT_EQ(set.Count(), 1u);
        // If the select found nothing, the inserted object is returned instead, so the caller's
        // checks fail rather than First() being dereferenced on an empty set.
        return set.IsEmpty() ? state : set.First()->value;
    }
};
} // namespace

// The page showing is the last one whose offset is not after the given moment. 12.4 still gives
// "first" and 12.5 gives "second". Of two pages at 20.0 the one appended later wins. Before the
// first offset, or with no pages, the text is empty.
TEST(StateLyricsTest, PageShowingAtAMoment)
{
    ClsState state;
    EXPECT_EQ(state.GetLyricsAt(3.0), "");
    state.pages.Append(Page("first", 0.0));
    state.pages.Append(Page("second", 12.5));
    state.pages.Append(Page("third", 20.0));
    state.pages.Append(Page("third again", 20.0));
    struct Case
    {
        double seconds;
        const char* lyrics;
    };
    const Case cases[] = {{-0.1, ""},        {0.0, "first"},        {12.4, "first"},       {12.5, "second"},
                          {19.99, "second"}, {20.0, "third again"}, {500.0, "third again"}};
    for (const Case& c : cases)
        EXPECT_EQ(state.GetLyricsAt(c.seconds), c.lyrics) << c.seconds;

    ClsState late;
    late.pages.Append(Page("late", 4.0));
    EXPECT_EQ(late.GetLyricsAt(3.9), "");
}

TEST(StateLyricsTest, DefaultsAndJson)
{
    ClsState built;
    EXPECT_EQ(built.levelAcoustic, 1.0);
    ClsState read;
    read.FromJson(Parse(R"({"id": 4, "idSong": 1, "name": "Bridge", "duration": 12.75,
                            "regions": [{"id": 9, "idState": 4, "type": 2, "filename": "b.ogg", "offset": 0.5}],
                            "pages": [{"id": 8, "idState": 4, "lyrics": "x", "offset": 1.0}]})"));
    EXPECT_EQ(read.levelAcoustic, 0.0); // not given: 0, not the constructor's default
    EXPECT_EQ(read.duration, 12.75);
    ASSERT_EQ(read.regions.Count(), 1u);
    ASSERT_EQ(read.pages.Count(), 1);
    ClsJson out;
    read.ToJson(out);
    ClsState back;
    back.FromJson(out);
    EXPECT_FALSE(back.Differs(read));
    // Differs has to look inside the pages: moving one offset from 1.0 to 1.5 is enough, with the
    // state's own fields unchanged.
    back.pages.Head()->value->offset = 1.5;
    EXPECT_TRUE(back.Differs(read));
    EXPECT_EQ(read.GetTransitionStates(ClsPointer<ClsSection>()), nullptr);
}

TEST_F(StateTest, InsertWritesChildrenInOneTransaction)
{
    ClsPointer<ClsState> stored = StoredState();
    // Ids are counted per table: the first state and the first region both get kIdBase + 1.
    EXPECT_EQ(stored->id, kIdBase + 1);
    EXPECT_EQ(stored->regions.Count(), 2u);
    ASSERT_EQ(stored->pages.Count(), 2);
    EXPECT_EQ(stored->pages.Head()->value->idState, stored->id);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Regions WHERE idState = " + std::to_string(stored->id)), "2");

    // A failing child leaves nothing.
    ClsState broken;
    broken.idSong = 1;
    broken.regions.Add(Region(-5, "a.ogg", 1));
    broken.pages.Append(Page("x", 0));
    // The trigger rejects every later insert into Pages, so the region may be written but its page
    // can't be. The counts below, 1 and 2, are StoredState's rows alone; a third region would mean
    // the rollback was missed.
    Sql("CREATE TRIGGER Refuse BEFORE INSERT ON Pages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(broken.Insert());
    EXPECT_EQ(Count("States"), 1);
    EXPECT_EQ(Count("Regions"), 2);
}

TEST_F(StateTest, UpdateWritesTheRowUpdateFromTheChildren)
{
    ClsPointer<ClsState> stored = StoredState();
    ClsJson json;
    // Going through JSON gives changed its own child objects, so renaming its region leaves the
    // one in stored untouched. UpdateFrom needs that difference later on.
    stored->ToJson(json);
    ClsState changed;
    changed.FromJson(json);
    (*changed.regions.Lookup(kIdBase + 1))->filename = "verse_main_v2.ogg";

    StartTrace();
    ASSERT_TRUE(changed.Update());
    EXPECT_EQ(
        WritesOf(StopTrace()),
        std::vector<std::string>{"UPDATE States SET idSong = ?, name = ?, duration = ?, levelAcoustic = ? "
                                 "WHERE id = ?"});
    // Update returned true although the region's new filename was not written: it covers the
    // state's own row only.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Regions WHERE filename = 'verse_main_v2.ogg'"), "0");

    StartTrace();
    ASSERT_TRUE(stored->UpdateFrom(changed));
    std::vector<std::string> writes = WritesOf(StopTrace());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], "UPDATE Regions SET idState = ?, type = ?, filename = ?, offset = ? WHERE id = ?");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Regions WHERE filename = 'verse_main_v2.ogg'"), "1");

    // Nothing differs: nothing is written and no transaction opens.
    ClsStateSet again;
    // Selected afresh, so the objects hold the new filename and equal changed.
    again.Select(ClsString());
    StartTrace();
    EXPECT_TRUE(again.First()->value->UpdateFrom(changed));
    EXPECT_TRUE(StopTrace().empty());
}

TEST_F(StateTest, DeleteTakesEveryPageOfTheStateAlong)
{
    ClsPointer<ClsState> stored = StoredState();
    // An arrangement section keeps its own page for this state.
    Sql("INSERT INTO Sections(id, idSong, name, sequence) VALUES(21, 1, 'Verse', 0)");
    Sql("PRAGMA foreign_keys = OFF");
    Sql("INSERT INTO Arrangements VALUES(31, 1, NULL, 'Default', '', 0, 0, 0, 0, 0)");
    Sql("PRAGMA foreign_keys = ON");
    Sql("INSERT INTO ArrangementSections(id, idArrangement, idSection, sequence) VALUES(41, 31, 21, 0)");
    Sql("INSERT INTO Pages(id, idState, lyrics, offset, idArrangementSection) VALUES(51, " +
        std::to_string(stored->id) + ", 'own words', 0.0, 41)");

    // The state's own pages never include it.
    ClsStateSet set;
    set.Select(ClsString());
    EXPECT_EQ(set.First()->value->pages.Count(), 2);

    stored->transitions.GetOrAdd(21)->Append(stored);
    ASSERT_TRUE(stored->Delete());
    EXPECT_EQ(Count("States"), 0);
    EXPECT_EQ(Count("Regions"), 0);
    // Page 51 was never in stored->pages, so deleting just the loaded pages would leave a count of
    // 1.
    EXPECT_EQ(Count("Pages"), 0);
    EXPECT_TRUE(stored->regions.IsEmpty());
    EXPECT_TRUE(stored->pages.IsEmpty());
    EXPECT_TRUE(stored->transitions.IsEmpty());
}

TEST_F(StateTest, DeleteThatFailsKeepsEverything)
{
    ClsPointer<ClsState> stored = StoredState();
    Sql("INSERT INTO Sections(id, idSong, name, sequence) VALUES(21, 1, 'Verse', 0)");
    // This row refers to the state from outside its own children, and that makes Delete fail. The
    // regions and pages must then survive both in the tables and in memory, and the transaction
    // must be closed again.
    Sql("INSERT INTO Transitions VALUES(61, " + std::to_string(stored->id) + ", 21, " +
        std::to_string(stored->id) + ", 0)");
    EXPECT_FALSE(stored->Delete());
    EXPECT_EQ(Count("States"), 1);
    EXPECT_EQ(Count("Regions"), 2);
    EXPECT_EQ(Count("Pages"), 2);
    EXPECT_EQ(stored->regions.Count(), 2u);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

TEST_F(StateTest, SelectLoadsOwnPagesInOffsetOrderAndLogsOrphans)
{
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'A', 1.0)");
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(12, 1, 'B', 1.0)");
    // The page at 9.0 goes in before the one at 1.0, so insertion order would give the wrong head.
    Sql("INSERT INTO Pages(id, idState, lyrics, offset) VALUES(101, 11, 'late', 9.0)");
    Sql("INSERT INTO Pages(id, idState, lyrics, offset) VALUES(102, 12, 'other', 0.0)");
    Sql("INSERT INTO Pages(id, idState, lyrics, offset) VALUES(103, 11, 'early', 1.0)");
    Sql("INSERT INTO Regions VALUES(201, 11, 1, 'a.ogg', 0.0)");
    Sql("INSERT INTO Regions VALUES(202, 12, 1, 'b.ogg', 0.0)");

    ClsStateSet one;
    ASSERT_TRUE(one.Select(ClsString("id = 11")));
    ASSERT_EQ(one.Count(), 1u);
    const ClsState& a = *one.First()->value;
    ASSERT_EQ(a.pages.Count(), 2);
    EXPECT_EQ(a.pages.Head()->value->lyrics, "early");
    EXPECT_EQ(a.pages.Tail()->value->lyrics, "late");
    EXPECT_EQ(a.regions.Count(), 1u);

    // State 99 doesn't exist, so these rows can only be inserted with the checks off. Select logs
    // them, skips them and still succeeds.
    Sql("PRAGMA foreign_keys = OFF");
    Sql("INSERT INTO Regions VALUES(203, 99, 1, 'lost.ogg', 0.0)");
    Sql("INSERT INTO Pages(id, idState, lyrics, offset) VALUES(104, 99, 'lost', 0.0)");
    Sql("PRAGMA foreign_keys = ON");
    ClsStateSet all;
    ASSERT_TRUE(all.Select(ClsString()));
    EXPECT_EQ(all.Count(), 2u);
    EXPECT_EQ((*all.Lookup(12))->pages.Count(), 1);
    EXPECT_NE(LogText().find("Error: Orphaned region 203\n"), std::string::npos);
    EXPECT_NE(LogText().find("Error: Orphaned page 104\n"), std::string::npos);

    ClsStateSet none;
    StartTrace();
    EXPECT_TRUE(none.Select(ClsString("id = 77")));
    // With no state matched, the queries for regions and pages are not run.
    EXPECT_EQ(StopTrace().size(), 1u);
}

TEST_F(StateTest, SynchroniseInIdOrderWritesNewStatesInTheOrderTheyWereMade)
{
    ClsStateSet stored;
    ClsStateSet received;
    // New states carry negative ids that count downwards, so -1 was made before -3. Ordering by
    // absolute value gives "first" kIdBase + 1 and "third" kIdBase + 2, although "third" is added
    // first. The positive id 2 is kept as it is.
    const std::pair<int64_t, const char*> made[] = {{-3, "third"}, {2, "stored elsewhere"}, {-1, "first"}};
    for (const auto& [id, name] : made)
    {
        ClsPointer<ClsState> state(new ClsState());
        state->id = id;
        state->idSong = 1;
        state->name = name;
        received.Add(state);
    }
    ASSERT_TRUE(stored.SynchroniseInIdOrder(received, kSynchroniseInsert));
    EXPECT_EQ(Scalar("SELECT id FROM States WHERE name = 'first'"), std::to_string(kIdBase + 1));
    EXPECT_EQ(Scalar("SELECT id FROM States WHERE name = 'stored elsewhere'"), "2");
    EXPECT_EQ(Scalar("SELECT id FROM States WHERE name = 'third'"), std::to_string(kIdBase + 2));
    EXPECT_EQ(Scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM States ORDER BY rowid)"),
              "stored elsewhere,first,third");
    EXPECT_EQ(stored.Count(), 0u); // neither set changes in memory

    // Deleting and updating, all or nothing.
    ClsStateSet selected;
    selected.Select(ClsString());
    ClsStateSet wanted;
    ClsPointer<ClsState> renamed(new ClsState());
    renamed->id = 2;
    renamed->idSong = 1;
    renamed->name = "renamed";
    wanted.Add(renamed);
    // Of the three stored states only id 2 is wanted: the other two are deleted and that one is
    // updated.
    ASSERT_TRUE(selected.SynchroniseInIdOrder(wanted, kSynchroniseAll));
    EXPECT_EQ(Count("States"), 1);
    EXPECT_EQ(Scalar("SELECT name FROM States"), "renamed");

    EXPECT_EQ(CompareStatesByAbsoluteId(renamed, renamed), 0);
}
