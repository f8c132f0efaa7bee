/*
 * Takes a whole song, ClsSong with its facts, sections, states, regions, pages and transitions,
 * through JSON, the database and back, and checks what each step writes, keeps or refuses. Many
 * tests feed one JSON fixture, often edited first, into FromJson; Insert, UpdateFrom or a set's
 * Synchronise stores the result, and Stored or the SQLite shell reads it again. Statement traces
 * show how little is written. Two further groups deal with the audio files named by a song's
 * regions and with damaged or partial data, where the stored rows, the user's own page and the
 * downloaded mark have to survive.
 */
#include "model/Song.h"
#include "core/File.h"
#include "core/Json.h"
#include "model/Change.h"
#include "model/ChangeList.h"
#include "support/ModelSchema.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int64_t kSong = 1001;

ClsJson Parse(const std::string& text)
{
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text.c_str()), json, error)) << error.CStr();
    return json;
}

std::string Write(const ClsJson& json)
{
    ClsString text;
    ClsJsonWriter().Write(json, text, false);
    return text.CStr();
}

ClsJson FixtureJson()
{
    return Parse(ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/model/song.json"));
}

// The names of the states of a path, in order.
std::string PathNames(const ClsStatePath* path)
{
    // "(none)" tells a path that does not exist from one that holds no states, which gives an
    // empty text.
    if (path == nullptr)
        return "(none)";
    std::string names;
    for (const ClsPointer<ClsState>& state : *path)
        names += (names.empty() ? "" : ",") + std::string(state->name.CStr());
    return names;
}

class SongTest : public ModelTest
{
protected:
    // The fixture as the web service sends it, read into a song.
    static ClsPointer<ClsSong> Received(const ClsJson& json = FixtureJson())
    {
        ClsPointer<ClsSong> song(new ClsSong());
        song->FromJson(json);
        return song;
    }

    // Loads afresh from the database on each call, so a comparison with it tests the stored rows
    // and not an object still in memory. A missing song fails the expectation and gives an empty
    // pointer.
    ClsPointer<ClsSong> Stored(int64_t id = kSong)
    {
        ClsSongSet set;
        EXPECT_TRUE(set.Select(ClsString(("id = " + std::to_string(id)).c_str())));
        ClsPointer<ClsSong>* song = set.Lookup(id);
        EXPECT_NE(song, nullptr);
        return song != nullptr ? *song : ClsPointer<ClsSong>();
    }

    // Stores the fixture the way the data manager does: the received set synchronised into
    // the stored one.
    bool Synchronise(const ClsJson& json)
    {
        // The stored set is read anew each time, so a second call compares the JSON with what the
        // first one wrote.
        ClsSongSet stored;
        stored.Select(ClsString());
        ClsSongSet received;
        received.Add(Received(json));
        return stored.Synchronise(received, kSynchroniseAll);
    }

    // The fixture stored, another song beside it (whose section 2999 and state 3999 damaged
    // copies point at), the user's own page for Verse 1 in an arrangement of the song, and the
    // song's files marked as on this device.
    void StoreFixtureWithUsersPage()
    {
        // The fixture has to be there first: the page added below names state 3002, and the
        // arrangement section names section 2002. Page 7101 differs from the fixture's pages in
        // having an arrangement section, 9001, and that is what marks it as the user's own.
        ASSERT_TRUE(Synchronise(FixtureJson()));
        SqliteShell(DbPath(),
                    "INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version)"
                    " VALUES (2, 2, 'p2', 'other', 'Other', '', 1);"
                    "INSERT INTO Sections (id, idSong, name, sequence) VALUES (2999, 2, 'Other verse', 0);"
                    "INSERT INTO States (id, idSong, name, duration) VALUES (3999, 2, 'Other state', 1.0);"
                    "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo,"
                    " capoPosition, pitchChange, tempoChange) VALUES (8001, 1001, NULL, 'Default', '', 0, 0,"
                    " 0, 0, 0);"
                    "INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence)"
                    " VALUES (9001, 8001, 2002, 0);"
                    "INSERT INTO Pages (id, idState, idArrangement, lyrics, offset, idArrangementSection)"
                    " VALUES (7101, 3002, NULL, 'Our own words', 0.0, 9001);"
                    "UPDATE Songs SET downloaded = 1 WHERE id = 1001;");
    }

    // Every row of the song's tables, read back by another program.
    std::string ReadBack()
    {
        return SqliteShell(DbPath(), "SELECT * FROM Songs ORDER BY id; SELECT * FROM SongFacts ORDER BY id;"
                                     "SELECT * FROM Sections ORDER BY id; SELECT * FROM States ORDER BY id;"
                                     "SELECT * FROM Regions ORDER BY id; SELECT * FROM Pages ORDER BY id;"
                                     "SELECT * FROM Transitions ORDER BY id;");
    }
};

// Edits of the fixture's JSON.
ClsJson& Member(ClsJson& json, const char* key)
{
    // Gives a reference into the document, adding the member when it is absent, so that an
    // assignment to the result edits the JSON in place.
    return json.GetOrAddMember(ClsString(key));
}

void Remove(ClsJson& json, const char* key)
{
    json.AsObject().RemoveKey(ClsString(key));
}

// The fixture's state by its position in the "states" list.
ClsJson& StateAt(ClsJson& json, uint32_t index)
{
    // An index one past the end adds an element: the fixture has six states, so index 6 appends a
    // seventh.
    return Member(json, "states").GetOrAddElement(index);
}
} // namespace

TEST_F(SongTest, FixtureGoesThroughTheDatabaseAndBackUnchanged)
{
    ClsPointer<ClsSong> received = Received();
    EXPECT_EQ(received->facts.Count(), 6);
    EXPECT_EQ(received->sections.Count(), 5);
    EXPECT_EQ(received->states.Count(), 6u);
    EXPECT_EQ(received->transitions.Count(), 6u);
    // Verse 2 arrives without an acoustic level.
    EXPECT_EQ((*received->states.Lookup(3004))->levelAcoustic, 0.0);

    ASSERT_TRUE(received->Insert());
    // An id that came with the song is kept; a song without one is given a new id, as a later test
    // shows.
    EXPECT_EQ(received->id, kSong);
    EXPECT_EQ(Count("Regions"), 13);
    EXPECT_EQ(Count("Pages"), 7);

    ClsPointer<ClsSong> stored = Stored();
    EXPECT_FALSE(stored->Differs(*received));
    ClsJson storedJson;
    ClsJson receivedJson;
    ASSERT_TRUE(stored->ToJson(storedJson));
    ASSERT_TRUE(received->ToJson(receivedJson));
    EXPECT_EQ(Write(storedJson), Write(receivedJson));

    // Every member of the fixture comes back: the song's own keys and each child's.
    ClsJson fixture = FixtureJson();
    // The states are not among the members compared with the raw fixture, because their lyrics
    // change on the way: CR LF becomes a line feed.
    for (const char* key :
         {"id", "cnlID", "productID", "directory", "title", "subtitle", "composer", "version", "key"})
        EXPECT_EQ(storedJson.GetMember(ClsString(key)), fixture.GetMember(ClsString(key))) << key;
    EXPECT_EQ(storedJson.GetMember(ClsString("facts")), fixture.GetMember(ClsString("facts")));
    EXPECT_EQ(storedJson.GetMember(ClsString("sections")), fixture.GetMember(ClsString("sections")));
    EXPECT_TRUE(storedJson.GetMember(ClsString("downloaded")).IsNull());

    // The line break sent as CR LF is read, stored and sent back as one line feed.
    const ClsState& verse = **stored->states.Lookup(3002);
    EXPECT_EQ(verse.pages.Head()->value->lyrics,
              "[%B]Morning light is [%6/%A]breaking\n[%8m]Over the [%4]hills");
    // A page holds from its own offset on, that moment included: at 16.25 the last page takes over
    // from the first. Before the first page's offset there are no lyrics.
    EXPECT_EQ(verse.GetLyricsAt(16.24), verse.pages.Head()->value->lyrics);
    EXPECT_EQ(verse.GetLyricsAt(16.25), verse.pages.Tail()->value->lyrics);
    EXPECT_EQ(verse.GetLyricsAt(0.4), "");

    ClsPointer<ClsSong> again = Received(storedJson);
    EXPECT_FALSE(again->Differs(*stored));
    EXPECT_EQ(PathNames((*again->states.Lookup(3003))->GetTransitionStates(2005)), "Tag,End");
}

TEST_F(SongTest, SecondSynchronisationWritesOnlyWhatChanged)
{
    ASSERT_TRUE(Synchronise(FixtureJson()));
    EXPECT_EQ(Count("Songs"), 1);

    // The same song again: nothing at all is written.
    StartTrace();
    ASSERT_TRUE(Synchronise(FixtureJson()));
    // The set's Select runs inside the trace, so reads are expected; only writes must be absent.
    EXPECT_EQ(Writes(StopTrace()), 0);

    // One page changed: that page, with the rows of its state and song.
    ClsJson changed = FixtureJson();
    // Third state, second page: the row with id 7005.
    changed.GetOrAddMember(ClsString("states"))
        .GetOrAddElement(2)
        .GetOrAddMember(ClsString("pages"))
        .GetOrAddElement(1)
        .GetOrAddMember(ClsString("lyrics"))
        .SetString(ClsString("[%4]All my [%B]days\n[%1m7]Your [%6]love stays [%B]true"));
    StartTrace();
    ASSERT_TRUE(Synchronise(changed));
    // The parents come first and are rewritten although their own columns are equal, because a
    // song or state counts as different when one of its parts does. The facts, sections, regions
    // and transitions, being equal, do not appear.
    EXPECT_EQ(
        WritesOf(StopTrace()),
        (std::vector<std::string>{
            "UPDATE Songs SET cnlID = ?, productID = ?, directory = ?, title = ?, subtitle = ?, "
            "composer = ?, version = ?, downloaded = ?, key = ? WHERE id = ?",
            "UPDATE States SET idSong = ?, name = ?, duration = ?, levelAcoustic = ? WHERE id = ?",
            "UPDATE Pages SET idState = ?, idArrangementSection = ?, lyrics = ?, offset = ? WHERE id = ?"}));
    EXPECT_EQ(Scalar("SELECT lyrics FROM Pages WHERE id = 7005"),
              "[%4]All my [%B]days\n[%1m7]Your [%6]love stays [%B]true");

    // One transition's sequence changed: that transition and the song's row, nothing deleted.
    ClsJson resequenced = changed;
    ClsJson& transition = resequenced.GetOrAddMember(ClsString("transitions")).GetOrAddElement(0);
    // A transition is an array of id, fromState, toSection, state and sequence, so element 4 is
    // the sequence.
    transition.GetOrAddElement(4).SetInteger(2);
    StartTrace();
    ASSERT_TRUE(Synchronise(resequenced));
    std::vector<std::string> writes = WritesOf(StopTrace());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1],
              "UPDATE Transitions SET fromState = ?, toSection = ?, state = ?, sequence = ? WHERE id = ?");
    EXPECT_EQ(Scalar("SELECT sequence FROM Transitions WHERE id = 5006"), "2");
}

TEST_F(SongTest, SynchronisingAwayAStateRemovesItsTransitionsFirst)
{
    ASSERT_TRUE(Synchronise(FixtureJson()));
    // The new version ends without the tag: the path into End is the End state alone.
    ClsJson json = FixtureJson();
    ClsJson shorter = json;
    const ClsJson& states = json.GetMember(ClsString("states"));
    ClsJson keptStates;
    // Setting the type makes this an array even if no state were added; a list counts as sent only
    // when it is an array.
    keptStates.SetType(ClsJson::kArray);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < states.Size(); ++i)
    {
        // kept counts the elements taken over, not those looked at, so leaving out state 3005
        // makes no hole in the new list.
        if (states.GetElement(i).GetMember(ClsString("id")).GetInteger() != 3005)
            keptStates.GetOrAddElement(kept++) = states.GetElement(i);
    }
    shorter.SetMember(ClsString("states"), keptStates);
    ClsJson transitions;
    transitions.SetType(ClsJson::kArray);
    kept = 0;
    const ClsJson& old = json.GetMember(ClsString("transitions"));
    for (uint32_t i = 0; i < old.Size(); ++i)
    {
        // Going through ClsTransition gives names to the array's elements. Every transition that
        // leads through the tag is dropped, and End's, 5006, moves up to sequence 0.
        ClsTransition transition;
        transition.FromJson(old.GetElement(i));
        if (transition.state == 3005)
            continue;
        if (transition.id == 5006)
            transition.sequence = 0;
        transition.ToJson(transitions.GetOrAddElement(kept++));
    }
    shorter.SetMember(ClsString("transitions"), transitions);

    // A transition still naming state 3005 would block the state's removal or lead nowhere, so
    // those rows have to go first. The regions and pages of the state go with it.
    ASSERT_TRUE(Synchronise(shorter));
    EXPECT_EQ(Count("States"), 5);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Regions WHERE idState = 3005"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Pages WHERE idState = 3005"), "0");
    ClsPointer<ClsSong> stored = Stored();
    EXPECT_EQ(PathNames((*stored->states.Lookup(3003))->GetTransitionStates(2005)), "End");
    EXPECT_FALSE(stored->Differs(*Received(shorter)));
}

TEST_F(SongTest, LoadingLinksEveryPartForPlaying)
{
    ASSERT_TRUE(Received()->Insert());
    ClsPointer<ClsSong> song = Stored();
    ClsSong* raw = song.Get();
    // Each part keeps a pointer to the song object that holds it. No column can store that, so
    // loading must set it.
    for (ClsPointer<ClsSongFact>& fact : song->facts)
        EXPECT_EQ(fact->song, raw);
    for (ClsPointer<ClsSection>& section : song->sections)
        EXPECT_EQ(section->song, raw);
    EXPECT_EQ(song->sections.Head()->value->name, "Intro");
    EXPECT_EQ(song->sections.Tail()->value->name, "End");
    for (auto* node = song->states.First(); node != nullptr; node = song->states.Next(node))
        EXPECT_EQ(node->value->song, raw);

    struct Path
    {
        int64_t from;
        int64_t section;
        const char* states;
    };
    // A path is found by the state being left and the section wanted. From state 3003 the way into
    // section 2005 leads through two states, Tag and End; a pair without transitions has no path
    // at all, not an empty one.
    const Path paths[] = {{3001, 2002, "Verse 1"}, {3002, 2003, "Chorus"},  {3003, 2004, "Verse 2"},
                          {3004, 2003, "Chorus"},  {3003, 2005, "Tag,End"}, {3001, 2003, "(none)"},
                          {3006, 2001, "(none)"}};
    for (const Path& p : paths)
        EXPECT_EQ(PathNames((*song->states.Lookup(p.from))->GetTransitionStates(p.section)), p.states)
            << p.from << " -> " << p.section;
    // The sections' own states are marked; the intro and the tag end no path.
    const std::pair<int64_t, int64_t> owners[] = {{3001, 0},    {3002, 2002}, {3003, 2003},
                                                  {3004, 2004}, {3005, 0},    {3006, 2005}};
    // A state takes the section whose path it ends. Of Tag and End on the way into 2005, only End,
    // 3006, gets 2005, and Tag, 3005, stays at 0. The chorus ends two paths, from 3002 and from
    // 3004, but both lead into 2003.
    for (const auto& [state, section] : owners)
        EXPECT_EQ((*song->states.Lookup(state))->idSection, section) << state;
    EXPECT_TRUE((*song->states.Lookup(3006))->transitions.IsEmpty()); // the song ends there

    EXPECT_EQ(song->GetFirstState()->name, "Intro");
    ClsPointer<ClsSection> chorus = song->sections.Head()->next->next->value;
    EXPECT_EQ(chorus->GetFirstLyrics(), "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light");
    EXPECT_EQ(PathNames(song->GetFirstState()->GetTransitionStates(song->sections.Head()->next->value)),
              "Verse 1");
}

TEST_F(SongTest, PathsFollowTheSequenceNotTheRowOrder)
{
    InsertSongRow(1);
    Sql("INSERT INTO Sections VALUES(21, 1, 'X', 0)");
    for (int id : {11, 12, 13, 14})
        Sql("INSERT INTO States(id, idSong, name, duration) VALUES(" + std::to_string(id) + ", 1, 'S" +
            std::to_string(id) + "', 1.0)");
    Sql("INSERT INTO Transitions VALUES(31, 11, 21, 12, 2)");
    Sql("INSERT INTO Transitions VALUES(32, 11, 21, 13, 0)");
    Sql("INSERT INTO Transitions VALUES(33, 11, 21, 14, 1)");
    ClsPointer<ClsSong> song = Stored(1);
    // Sorted by sequence, state 13 comes at 0, 14 at 1 and 12 at 2, although the row for 12 has
    // the lowest id. Being last, state 12 is the one that gets section 21.
    EXPECT_EQ(PathNames((*song->states.Lookup(11))->GetTransitionStates(21)), "S13,S14,S12");
    EXPECT_EQ((*song->states.Lookup(12))->idSection, 21);
    EXPECT_EQ((*song->states.Lookup(13))->idSection, 0);
    EXPECT_EQ(song->transitions.Count(), 3u);
}

TEST_F(SongTest, ATransitionIntoAnotherSongFailsTheLoad)
{
    InsertSongRow(1);
    InsertSongRow(2);
    Sql("INSERT INTO Sections VALUES(21, 1, 'X', 0)");
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'mine', 1.0)");
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(12, 2, 'theirs', 1.0)");
    Sql("INSERT INTO Transitions VALUES(31, 11, 21, 12, 0)");
    ClsSongSet songs;
    // State 12 belongs to song 2, which the restriction leaves out, so the transition's target is
    // not among the loaded states and Select reports failure.
    EXPECT_FALSE(songs.Select(ClsString("id = 1")));
    EXPECT_NE(LogText().find("Error loading songs\n"), std::string::npos);
    // What was loaded until then stays.
    ASSERT_EQ(songs.Count(), 1u);
    EXPECT_EQ(songs.First()->value->states.Count(), 1u);

    // Loading both songs, the path is there: a toSection needs no section of the song.
    ClsSongSet both;
    EXPECT_TRUE(both.Select(ClsString()));
    EXPECT_EQ(PathNames((*(*both.Lookup(1))->states.Lookup(11))->GetTransitionStates(21)), "theirs");
}

// Loaded from the database, a path into another song's section is kept as it is; a copy of such
// a song that comes as JSON is refused whole.
TEST_F(SongTest, FromJsonRefusesAPathIntoAnotherSongsSection)
{
    InsertSongRow(1);
    InsertSongRow(2);
    Sql("INSERT INTO Sections VALUES(22, 2, 'elsewhere', 0)");
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'A', 1.0)");
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(12, 1, 'B', 1.0)");
    Sql("INSERT INTO Transitions VALUES(31, 11, 22, 12, 0)");
    ClsPointer<ClsSong> stored = Stored(1);
    EXPECT_EQ(PathNames((*stored->states.Lookup(11))->GetTransitionStates(22)), "B");
    ClsJson json;
    stored->ToJson(json);
    ClsSong read;
    // The same path that loading accepts is refused here, because section 22 belongs to song 2.
    // The object is left without the states that were sent, and it can neither be inserted nor
    // used to update the stored song.
    EXPECT_FALSE(read.FromJson(json));
    EXPECT_STREQ(read.error.CStr(), "Error: song 1 refused: a transition names a section outside the song");
    EXPECT_TRUE(read.states.IsEmpty());
    EXPECT_FALSE(read.Insert());
    EXPECT_FALSE(stored->UpdateFrom(read));
    EXPECT_EQ(Count("Songs"), 2);
}

TEST_F(SongTest, SelectingNothingRunsNoChildStatement)
{
    ASSERT_TRUE(Received()->Insert());
    ClsSongSet none;
    StartTrace();
    EXPECT_TRUE(none.Select(ClsString("id = 5")));
    // The one statement is the query on Songs; with no song found there are no children to ask
    // for.
    EXPECT_EQ(StopTrace().size(), 1u);
    EXPECT_TRUE(none.IsEmpty());

    ClsSongSet broken;
    EXPECT_FALSE(broken.Select(ClsString("no such column = 1")));
}

TEST_F(SongTest, FirstStateIsTheSmallestIdAndIsKept)
{
    ClsSong song;
    EXPECT_TRUE(song.GetFirstState().IsEmpty());
    // With ids 5 and -2 the smallest is -2. The first call that finds a state keeps its answer, so
    // -7, added afterwards, is not taken up. ReleaseStates drops the kept state together with the
    // others; without that the song would go on holding a state it no longer has.
    for (int64_t id : {5, -2})
    {
        ClsPointer<ClsState> state(new ClsState());
        state->id = id;
        song.states.Add(state);
    }
    EXPECT_EQ(song.GetFirstState()->id, -2);
    ClsPointer<ClsState> later(new ClsState());
    later->id = -7;
    song.states.Add(later);
    EXPECT_EQ(song.GetFirstState()->id, -2);
    song.ReleaseStates();
    EXPECT_TRUE(song.GetFirstState().IsEmpty());
}

TEST_F(SongTest, NewSongWithTemporaryIdsIsStoredWholeOrNotAtAll)
{
    // As an editor would make it: temporary ids that the transitions refer to.
    ClsPointer<ClsSong> song = Received(Parse(R"({"cnlID": 9, "title": "New", "directory": "new",
        "sections": [{"id": -1, "name": "Verse", "sequence": 0}],
        "states": [{"id": -2, "name": "B", "duration": 2.0, "levelAcoustic": 1.0},
                   {"id": -1, "name": "A", "duration": 1.0, "levelAcoustic": 1.0}],
        "transitions": [[0, -1, -1, -2, 0]]})"));
    ASSERT_TRUE(song->Insert());
    // Without an id in the JSON the song gets the first one after kIdBase.
    EXPECT_EQ(song->id, kIdBase + 1);
    // States are stored in the order they were made.
    EXPECT_EQ(Scalar("SELECT id FROM States WHERE name = 'A'"), std::to_string(kIdBase + 1));
    EXPECT_EQ(Scalar("SELECT id FROM States WHERE name = 'B'"), std::to_string(kIdBase + 2));
    // Ids are handed out for each table separately, so section -1 becomes kIdBase + 1 as state A
    // does. The transition was sent as from state -1 into section -1 through state -2, and each
    // temporary id has been replaced by the new one of its own table.
    EXPECT_EQ(Scalar("SELECT fromState || ',' || toSection || ',' || state FROM Transitions"),
              std::to_string(kIdBase + 1) + "," + std::to_string(kIdBase + 1) + "," +
                  std::to_string(kIdBase + 2));
    ClsPointer<ClsSong> stored = Stored(kIdBase + 1);
    EXPECT_EQ(PathNames(stored->GetFirstState()->GetTransitionStates(kIdBase + 1)), "B");

    // A transition naming a state that does not exist rolls everything back.
    ClsPointer<ClsSong> broken = Received(Parse(R"({"title": "Broken",
        "facts": [{"name": "CCLI", "value": "1"}],
        "states": [{"id": -1, "name": "A"}], "transitions": [[0, -1, 424242, -1, 0]]})"));
    // 424242 stands in the third place, the toSection. The counts must be those left by the first
    // song: one song, no facts and two states. A depth of 0 shows that the failed Insert leaves no
    // transaction open.
    EXPECT_FALSE(broken->Insert());
    EXPECT_EQ(Count("Songs"), 1);
    EXPECT_EQ(Count("SongFacts"), 0);
    EXPECT_EQ(Count("States"), 2);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

TEST_F(SongTest, RowOnlyOperations)
{
    ASSERT_TRUE(Received()->Insert());
    ClsPointer<ClsSong> song = Stored();
    EXPECT_FALSE(song->downloaded);
    song->downloaded = true;
    song->title = "Morning Light (Live)";
    // Update writes the Songs row alone, so emptying the list in memory must not touch the six
    // stored states.
    song->ReleaseStates();
    StartTrace();
    ASSERT_TRUE(song->Update());
    EXPECT_EQ(Writes(StopTrace()), 1);
    EXPECT_EQ(Scalar("SELECT downloaded || title FROM Songs"), "1Morning Light (Live)");
    EXPECT_EQ(Count("States"), 6);

    // downloaded describes this device: never in JSON, never read from it.
    ClsJson json;
    song->ToJson(json);
    EXPECT_TRUE(json.GetMember(ClsString("downloaded")).IsNull());
    json.GetOrAddMember(ClsString("downloaded")).SetBool(false);
    song->FromJson(json);
    EXPECT_TRUE(song->downloaded);

    // Still referred to by its children: the row stays.
    EXPECT_FALSE(song->Delete());
    EXPECT_EQ(Count("Songs"), 1);
    ClsSong unsaved;
    // An object that was never stored has no row to update, which is a failure and not a silent
    // success.
    EXPECT_FALSE(unsaved.Update());

    InsertSongRow(2);
    ClsPointer<ClsSong> bare = Stored(2);
    EXPECT_TRUE(bare->Delete());
    EXPECT_EQ(Count("Songs"), 1);
}

TEST_F(SongTest, AudioFilesLieUnderTheContentFolder)
{
    ClsPointer<ClsSong> song = Received();
    TempFolder content;
    ClsString base(content.Path().c_str());
    EXPECT_FALSE(song->HasAudioFiles(base));
    const char* const files[] = {"intro_main.ogg",      "intro_acoustic.ogg", "verse1_main.ogg",
                                 "verse1_acoustic.ogg", "verse1_vocal.ogg",   "chorus_main.ogg",
                                 "chorus_acoustic.ogg", "chorus_vocal.ogg",   "verse2_main.ogg",
                                 "verse2_vocal.ogg",    "tag_main.ogg",       "end_main.ogg",
                                 "end_acoustic.ogg"};
    CreateFolders(ClsString((content / "audio/morning-light/").c_str()));
    for (const char* file : files)
        WriteWholeFile(content / ("audio/morning-light/" + std::string(file)), "OggS");
    WriteWholeFile(content / "audio/morning-light/notes.txt", "not ours");
    // True only when every region's file is there: without tag_main.ogg the answer turns to false
    // further down.
    EXPECT_TRUE(song->HasAudioFiles(base));

    ClsString path;
    ASSERT_TRUE(song->GetAudioFilePath(base, **(*song->states.Lookup(3002))->regions.Lookup(4005), path));
    EXPECT_EQ(std::string(path.CStr()), content / "audio/morning-light/verse1_vocal.ogg");

    // Relative to the working folder when no base is given.
    char previous[4096];
    // The working folder belongs to the whole process, so it is noted here and restored below. The
    // check between the two chdir calls is an EXPECT, which goes on after a failure; an ASSERT
    // would leave the test in the temporary folder.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(content.Path().c_str()), 0);
    EXPECT_TRUE(song->HasAudioFiles(ClsString()));
    ASSERT_EQ(chdir(previous), 0);

    std::remove((content / "audio/morning-light/tag_main.ogg").c_str());
    EXPECT_FALSE(song->HasAudioFiles(base));
    // A file that is already gone is no failure: tag_main.ogg was removed above. Files are deleted
    // by the regions' names, so notes.txt in the same folder stays.
    EXPECT_TRUE(song->DeleteAudioFiles(base));
    for (const char* file : files)
        EXPECT_FALSE(PathExists(content / ("audio/morning-light/" + std::string(file)))) << file;
    EXPECT_TRUE(PathExists(content / "audio/morning-light/notes.txt"));

    ClsSong empty;
    // A song without regions needs no files, so none are missing.
    EXPECT_TRUE(empty.HasAudioFiles(base));
}

TEST_F(SongTest, NamesFromTheServerNeverLeaveTheSongsFolder)
{
    TempFolder outside;
    TempFolder content;
    ClsString base(content.Path().c_str());
    WriteWholeFile(outside / "victim.ogg", "keep me");
    // A file reachable with ".." from the song's folder.
    CreateFolders(ClsString((content / "audio/song/").c_str()));
    // This file and victim.ogg really exist, so a check that only asked whether the file is there
    // would accept the names below that lead to them.
    WriteWholeFile(content / "escaped.ogg", "keep me too");

    struct Case
    {
        std::string directory;
        std::string filename;
    };
    // Joined as plain text, the first name would be audio/song/../../escaped.ogg under the content
    // folder, which is escaped.ogg at its top; the next two reach the same file through the
    // directory. The fourth filename is an absolute path. An empty directory or an empty filename
    // is refused as well.
    const Case cases[] = {
        {"song", "../../escaped.ogg"},
        {"..", "escaped.ogg"},
        {"song/../..", "escaped.ogg"},
        {"song", outside / "victim.ogg"},
        {outside.Path().substr(1) + "..", "x"},
        {"", "victim.ogg"},
        {"song", ""},
    };
    for (const Case& c : cases)
    {
        ClsSong song;
        song.directory = c.directory.c_str();
        ClsPointer<ClsState> state(new ClsState());
        ClsPointer<ClsRegion> region(new ClsRegion());
        region->filename = c.filename.c_str();
        state->regions.Add(region);
        song.states.Add(state);
        ClsString path;
        EXPECT_FALSE(song.GetAudioFilePath(base, *region, path)) << c.directory << " " << c.filename;
        EXPECT_FALSE(song.HasAudioFiles(base)) << c.directory << " " << c.filename;
        // With the name refused there is nothing to delete, which counts as success; the two files
        // are checked after the loop.
        EXPECT_TRUE(song.DeleteAudioFiles(base));
    }
    EXPECT_TRUE(PathExists(outside / "victim.ogg"));
    EXPECT_TRUE(PathExists(content / "escaped.ogg"));
    EXPECT_NE(LogText().find("names an audio file outside its folder"), std::string::npos);
}

// Removing a song's files never reaches another song's: a link in the song's folder, as a file,
// as a folder inside it or as the song's folder itself, is removed and not followed, and the
// other song's files stay where they are.
TEST_F(SongTest, RemovalTakesLinksAwayWithoutFollowingThem)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& mine, const std::string& other)> lay;
        std::vector<std::string> regions;
        std::vector<std::string> gone;   // paths under the content folder, links included
        std::vector<std::string> stayed; // files under the content folder
    };
    auto link = [](const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at; };
    // In each case a region's name leads through a link to a file of the other song. What has to
    // go is the link, in the last case audio/mine itself, and what has to stay is the file it
    // leads to. A relative target counts from the folder that holds the link, so "../other" in
    // audio/mine is audio/other.
    const Case cases[] = {
        {"a track that is a link to the other song's track",
         [&](const std::string& mine, const std::string& other)
         {
             WriteWholeFile(mine + "/own.ogg", "OggS");
             link(other + "/theirs.ogg", mine + "/linked.ogg");
         },
         {"own.ogg", "linked.ogg"},
         {"audio/mine/own.ogg", "audio/mine/linked.ogg"},
         {"audio/other/theirs.ogg"}},
        {"a folder inside that is a link to the other song's folder",
         [&](const std::string& mine, const std::string& other) { link(other, mine + "/stems"); },
         {"stems/theirs.ogg"},
         {"audio/mine/stems"},
         {"audio/other/theirs.ogg"}},
        {"a relative link up into the other song's folder",
         [&](const std::string& mine, const std::string&) { link("../other", mine + "/stems"); },
         {"stems/theirs.ogg", "stems/more.ogg"},
         {"audio/mine/stems"},
         {"audio/other/theirs.ogg", "audio/other/more.ogg"}},
        {"the song's folder itself a link to the other song's",
         [&](const std::string& mine, const std::string& other)
         {
             // The folder is still empty, so remove can take it away and free its name for the
             // link.
             std::filesystem::remove(mine);
             link(other, mine);
         },
         {"theirs.ogg", "more.ogg"},
         {"audio/mine"},
         {"audio/other/theirs.ogg", "audio/other/more.ogg"}},
    };
    for (const Case& c : cases)
    {
        TempFolder content;
        const std::string mine = content / "audio/mine";
        const std::string other = content / "audio/other";
        CreateFolders(ClsString((mine + "/").c_str()));
        CreateFolders(ClsString((other + "/").c_str()));
        WriteWholeFile(other + "/theirs.ogg", "OggS theirs");
        WriteWholeFile(other + "/more.ogg", "OggS more");
        c.lay(mine, other);

        ClsSong song;
        song.directory = "mine";
        ClsPointer<ClsState> state(new ClsState());
        int64_t id = 0;
        for (const std::string& name : c.regions)
        {
            ClsPointer<ClsRegion> region(new ClsRegion());
            // The state's regions are looked up by id, so each needs one of its own to stand
            // beside the others.
            region->id = ++id;
            region->filename = name.c_str();
            state->regions.Add(region);
        }
        song.states.Add(state);
        EXPECT_TRUE(song.DeleteAudioFiles(ClsString(content.Path().c_str()))) << c.what;
        for (const std::string& path : c.gone)
        {
            struct stat info;
            // lstat looks at the link itself. stat would follow it, and a link left behind with
            // its target gone would pass as removed.
            EXPECT_NE(lstat((content / path).c_str(), &info), 0) << c.what << ": " << path;
        }
        // rfind from position 0 can match only at the start, so this asks whether the file still
        // begins with "OggS".
        for (const std::string& path : c.stayed)
            EXPECT_EQ(ReadWholeFile(content / path).rfind("OggS", 0), 0u) << c.what << ": " << path;
    }
}

// What the web service may send damaged. A list that was not sent keeps what is stored; a song
// that cannot be read whole, or whose parts point outside it, is refused and nothing is written.
// In every case the stored song, the user's own page and the downloaded mark stay as they were.
TEST_F(SongTest, DamagedSongsFromTheWebServiceLoseNothing)
{
    StoreFixtureWithUsersPage();
    const std::string before = ReadBack();
    // Without the user's page in the first reading, comparing the later ones with it would prove
    // nothing about that page.
    ASSERT_NE(before.find("7101|3002|NULL|Our own words|0.0|9001"), std::string::npos) << before;

    const char* const kRefused = "Error: song 1001 refused: ";
    struct Case
    {
        const char* what;
        std::function<void(ClsJson&)> damage;
        std::string refusal; // empty: the copy is read and stored
    };
    // A list that is absent or is not an array counts as not sent, and the song is accepted; one
    // bad element inside a list refuses the whole song. The ids 3999, 2999 and 9001 are real rows
    // that belong elsewhere, so foreign keys would let them through; the refusal has to come from
    // reading the song.
    const Case cases[] = {
        {"unchanged", [](ClsJson&) {}, ""},
        {"states missing", [](ClsJson& json) { Remove(json, "states"); }, ""},
        {"transitions missing", [](ClsJson& json) { Remove(json, "transitions"); }, ""},
        {"states and transitions missing",
         [](ClsJson& json)
         {
             Remove(json, "states");
             Remove(json, "transitions");
         },
         ""},
        {"states an object",
         [](ClsJson& json)
         {
             // Copied before the assignment, because the source lies inside the list that is being
             // replaced.
             ClsJson first = StateAt(json, 0);
             Member(json, "states") = first;
         },
         ""},
        {"transitions a number", [](ClsJson& json) { Member(json, "transitions") = ClsJson(5); }, ""},
        {"sections and facts missing",
         [](ClsJson& json)
         {
             Remove(json, "sections");
             Remove(json, "facts");
         },
         ""},
        {"a state's regions and pages missing",
         [](ClsJson& json)
         {
             Remove(StateAt(json, 1), "regions");
             Remove(StateAt(json, 1), "pages");
         },
         ""},
        {"the song an array",
         [](ClsJson& json)
         {
             ClsJson states = Member(json, "states");
             json = states;
         },
         "Error: the song is not a JSON object"},
        {"the song null", [](ClsJson& json) { json.SetNull(); }, "Error: the song is not a JSON object"},
        {"a state that is a number", [](ClsJson& json) { StateAt(json, 6) = ClsJson(7); },
         std::string(kRefused) + "a list of the song holds something that is not one of its parts"},
        {"a region that is a text",
         [](ClsJson& json) { Member(StateAt(json, 0), "regions").GetOrAddElement(0) = ClsJson("x"); },
         std::string(kRefused) + "a list of the song holds something that is not one of its parts"},
        {"a transition into another song's state",
         [](ClsJson& json)
         { Member(json, "transitions").GetOrAddElement(0).GetOrAddElement(3) = ClsJson(3999); },
         std::string(kRefused) + "a transition names a state outside the song"},
        {"a transition from another song's state",
         [](ClsJson& json)
         { Member(json, "transitions").GetOrAddElement(6) = Parse("[5099, 3999, 2002, 3002, 0]"); },
         std::string(kRefused) + "a transition names a state outside the song"},
        {"a transition into another song's section",
         [](ClsJson& json)
         { Member(json, "transitions").GetOrAddElement(0).GetOrAddElement(2) = ClsJson(2999); },
         std::string(kRefused) + "a transition names a section outside the song"},
        {"a region of another song's state",
         [](ClsJson& json)
         { Member(Member(StateAt(json, 0), "regions").GetOrAddElement(0), "idState") = ClsJson(3999); },
         std::string(kRefused) + "a region belongs to another state"},
        {"a page of another state",
         [](ClsJson& json)
         { Member(Member(StateAt(json, 1), "pages").GetOrAddElement(0), "idState") = ClsJson(3003); },
         std::string(kRefused) + "a page belongs to another state or to an arrangement"},
        {"a page of an arrangement",
         [](ClsJson& json) {
             Member(Member(StateAt(json, 1), "pages").GetOrAddElement(0), "idArrangementSection") =
                 ClsJson(9001);
         },
         std::string(kRefused) + "a page belongs to another state or to an arrangement"},
        {"a state of another song", [](ClsJson& json) { Member(StateAt(json, 0), "idSong") = ClsJson(2); },
         std::string(kRefused) + "a state belongs to another song"},
    };
    for (const Case& c : cases)
    {
        // Each case damages a fresh copy, so no damage carries over to the next.
        ClsJson json = FixtureJson();
        c.damage(json);
        ClsSong received;
        bool read = received.FromJson(json);
        EXPECT_EQ(read, c.refusal.empty()) << c.what;
        if (!c.refusal.empty())
        {
            EXPECT_EQ(received.error.CStr(), c.refusal) << c.what;
        }

        // Stored as the web service's song would be: over the stored copy when the ids match,
        // else as a new song.
        ClsPointer<ClsSong> stored = Stored();
        // A song that was null or an array has no id to compare, so it takes the Insert branch,
        // and that has to fail as well. For the accepted cases UpdateFrom returns true without
        // changing a row, since a list that was not sent counts as equal.
        bool written = received.id == kSong ? stored->UpdateFrom(received) : received.Insert();
        EXPECT_EQ(written, c.refusal.empty()) << c.what;
        EXPECT_EQ(ReadBack(), before) << c.what;
        EXPECT_EQ(Db()->GetTransactionDepth(), 0) << c.what;
    }
}

// Lists that were not sent keep what is stored while the rest of the song is brought up to
// date; lists that were sent empty are empty.
TEST_F(SongTest, MissingListsKeepWhatIsStoredAndEmptyListsEmptyIt)
{
    StoreFixtureWithUsersPage();
    ClsJson json = FixtureJson();
    Remove(json, "states");
    Member(json, "title") = ClsJson("Morning Light (Live)");
    ClsPointer<ClsSong> received(new ClsSong());
    ASSERT_TRUE(received->FromJson(json));
    ClsSongSet stored;
    ASSERT_TRUE(stored.Select(ClsString("id = 1001")));
    ClsSongSet incoming;
    incoming.Add(received);
    ASSERT_TRUE(stored.Synchronise(incoming, kSynchroniseAll)) << LogText();
    // The counts include the rows set beside the fixture: 7 states are its 6 and 3999, and 8 pages
    // are its 7 and the user's 7101. The 13 regions and 6 transitions are the fixture's own.
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT title, downloaded FROM Songs WHERE id = 1001;"
                                    "SELECT COUNT(*) FROM States; SELECT COUNT(*) FROM Regions;"
                                    "SELECT COUNT(*) FROM Pages; SELECT COUNT(*) FROM Transitions;"),
              "Morning Light (Live)|1\n7\n13\n8\n6\n");
    // The copy that was not sent its states is not sent on with an empty list either.
    ClsJson out;
    received->ToJson(out);
    // The member list is searched directly, because IsNull on GetMember gives the same answer for
    // a member that is absent and one that is null.
    EXPECT_EQ(out.GetMembers()->Lookup(ClsString("states")), nullptr);

    // "[]" is an empty list: the song's transitions go, and Verse 1's regions; the states stay.
    ClsJson emptied = FixtureJson();
    Member(emptied, "transitions") = Parse("[]");
    Member(StateAt(emptied, 1), "regions") = Parse("[]");
    ClsSong read;
    ASSERT_TRUE(read.FromJson(emptied));
    // Stored reads the song again, with the title set above. The fixture's title replaces it,
    // while the downloaded mark, which JSON does not carry, remains 1.
    ASSERT_TRUE(Stored()->UpdateFrom(read));
    // State 3002 loses its regions but keeps the user's page 7101, since the pages of arrangements
    // are no part of the song that was sent.
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT COUNT(*) FROM Transitions;"
                                    "SELECT COUNT(*) FROM Regions WHERE idState = 3002;"
                                    "SELECT COUNT(*) FROM States WHERE idSong = 1001;"
                                    "SELECT lyrics FROM Pages WHERE id = 7101;"
                                    "SELECT title, downloaded FROM Songs WHERE id = 1001;"),
              "0\n0\n6\nOur own words\nMorning Light|1\n");
}

// A song change from another device goes through the same reading: one without its states
// keeps them, one that cannot be read is not replayed at all.
TEST_F(SongTest, IncomingSongChangesLoseNothing)
{
    StoreFixtureWithUsersPage();
    const std::string before = ReadBack();
    ClsSongSet set;
    ASSERT_TRUE(set.Select(ClsString("id = 1001")));

    ClsChange change;
    change.id = 77;
    change.idTable = kChangeTableSongs;
    change.idObject = kSong;
    change.change = kChangeUpdate;
    change.object = FixtureJson();
    Remove(change.object, "states");
    Remove(change.object, "transitions");
    EXPECT_TRUE(ClsChangeList::ApplyChange(change, set));
    // Everything that was sent equals the stored song and the two missing lists count as not sent,
    // so the replay succeeds and no row changes.
    EXPECT_EQ(ReadBack(), before);

    change.id = 78;
    change.object = FixtureJson();
    // Puts song 2's state into the first transition. The change is refused as a whole, and the log
    // gives the change's id and the reason that FromJson left in error.
    Member(change.object, "transitions").GetOrAddElement(0).GetOrAddElement(3) = ClsJson(3999);
    EXPECT_FALSE(ClsChangeList::ApplyChange(change, set));
    EXPECT_EQ(ReadBack(), before);
    EXPECT_NE(LogText().find("Warning: change 78 cannot read object 1001: Error: song 1001 refused: a "
                             "transition names a state outside the song\n"),
              std::string::npos)
        << LogText();
}
