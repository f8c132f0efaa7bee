/*
 * Checks the full arrangement: its row, its entries with their override pages, and the song and
 * unused sections that loading attaches. Each test starts with a default arrangement stored; many
 * add a user's arrangement read from JSON text and sign in, which loading a user's arrangement
 * requires. Changes are made to the objects in memory and then verified by loading again or by
 * querying the tables. Failing writes are expected to leave rows and transaction depth as they
 * were. The last tests cover copying and who owns the entries when two arrangements share them.
 */
#include "model/Arrangement.h"
#include "model/ArrangementSimple.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace FixtureSong;

namespace
{
// The id that the fixture's JSON gives the default arrangement, stored by SetUp before every test.
constexpr int64_t kDefault = 8001;
// Repeated as a literal in the JSON below, including every idArrangement, so the two must be
// changed together.
constexpr int64_t kUserArrangement = 8100;

// The owner's arrangement of the fixture song as the web service or another device sends it:
// the first verse renamed, the first chorus without vocals, the second chorus with a page of
// its own for the chorus state, entries numbered with gaps.
const char* const kUserArrangementJson = R"({
  "id": 8100, "idSong": 1001, "idUser": 7, "name": "Sunday", "background": "Mountains/Dawn.jpg",
  "colourFrom": 862361856, "colourTo": -256, "capoPosition": 2, "pitchChange": -2, "tempoChange": 5,
  "sections": [
    {"id": 8101, "idArrangement": 8100, "idSection": 2002, "sequence": 5, "name": "Opening verse",
     "playVocals": true, "overriddenPages": []},
    {"id": 8102, "idArrangement": 8100, "idSection": 2003, "sequence": 9, "name": "",
     "playVocals": false, "overriddenPages": []},
    {"id": 8103, "idArrangement": 8100, "idSection": 2004, "sequence": 12, "name": "",
     "playVocals": true, "overriddenPages": []},
    {"id": 8104, "idArrangement": 8100, "idSection": 2003, "sequence": 14, "name": "",
     "playVocals": true, "overriddenPages": [
       {"id": 8105, "idState": 3003, "idArrangementSection": 8104,
        "lyrics": "[%4]Sing it [%B]again\nSing of the [%6]morning", "offset": 0.5}]},
    {"id": 8106, "idArrangement": 8100, "idSection": 2005, "sequence": 20, "name": "",
     "playVocals": true, "overriddenPages": []}
  ],
  "unusedSections": [{"id": 2001, "idSong": 1001, "name": "Intro", "sequence": 0}]
})";

// Every test begins with one arrangement, five entries and seven pages stored. Counts in the tests
// build on these numbers.
class ArrangementTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        ClsArrangement arrangement;
        arrangement.FromJson(ArrangementJson());
        ASSERT_TRUE(arrangement.Insert());
    }

    static ClsPointer<ClsArrangement> Received(const char* text = kUserArrangementJson)
    {
        // Built from the text alone: there is no song, and the entries know no owner until the
        // arrangement is loaded from the database.
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
        arrangement->FromJson(ParseJson(text));
        return arrangement;
    }

    // Needs nobody signed in, because the owner comes from the JSON. The id is fixed, so it can
    // succeed only once per test.
    void InsertUserArrangement()
    {
        ClsPointer<ClsArrangement> arrangement = Received();
        ASSERT_TRUE(arrangement->Insert()) << arrangement->error.CStr();
    }

    // The arrangement of the id among the defaults and the signed-in user's own.
    static ClsPointer<ClsArrangement> Load(int64_t id)
    {
        // Both flags are set, but with nobody signed in only defaults are found. Tests therefore
        // call SignIn before they load 8100 or a copy.
        ClsArrangementSet set;
        set.selectDefault = true;
        set.selectUser = true;
        ClsPointer<ClsArrangement> found;
        EXPECT_TRUE(set.SelectById(id, found)) << id;
        return found;
    }

    // A bare row of another user's or a second default arrangement.
    void InsertArrangementRow(int64_t id, const std::string& idUser)
    {
        Sql("INSERT INTO Arrangements VALUES(" + std::to_string(id) + ", 1001, " + idUser +
            ", 'Row', '', 0, 0, 0, 0, 0)");
    }

    // The arrangements must already be stored. Each one's position in the vector becomes its
    // sequence, counted from 0.
    void InsertPlaylist(int64_t id, int64_t idUser, const std::vector<int64_t>& arrangements)
    {
        Sql("INSERT INTO Playlists VALUES(" + std::to_string(id) + ", " + std::to_string(idUser) +
            ", 'List')");
        int32_t sequence = 0;
        for (int64_t arrangement : arrangements)
        {
            // Item ids come from the playlist's id: playlist 500 gets 5000, 5001 and so on. Beyond
            // ten items they would run into those of playlist 501.
            Sql("INSERT INTO PlaylistItems VALUES(" + std::to_string(id * 10 + sequence) + ", " +
                std::to_string(id) + ", " + std::to_string(sequence) + ", " + std::to_string(arrangement) +
                ", '', 0, 0)");
            ++sequence;
        }
    }

    // In list order, so a comparison also checks how the entries are sorted.
    static std::vector<int64_t> EntryIds(const ClsArrangement& arrangement)
    {
        std::vector<int64_t> ids;
        for (const ClsPointer<ClsArrangementSection>& entry : arrangement.sections)
            ids.push_back(entry->id);
        return ids;
    }

    static std::vector<std::string> Names(const ClsSectionList& sections)
    {
        std::vector<std::string> names;
        for (const ClsPointer<ClsSection>& section : sections)
            names.push_back(section->name.CStr());
        return names;
    }
};
} // namespace

TEST_F(ArrangementTest, UserArrangementGoesThroughTheDatabaseAndJsonUnchanged)
{
    ClsJson sent = ParseJson(kUserArrangementJson);
    ClsPointer<ClsArrangement> received = Received();
    // The JSON names user 7, yet the flag stays off: it is set by loading for the signed-in user,
    // not by reading idUser.
    EXPECT_FALSE(received->userOwned);
    ASSERT_TRUE(received->Insert());
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = 8100"), "7");
    // Entries keep their own numbers; the override page names its entry.
    EXPECT_EQ(Scalar("SELECT group_concat(sequence) FROM (SELECT sequence FROM ArrangementSections WHERE "
                     "idArrangement = 8100 ORDER BY sequence)"),
              "5,9,12,14,20");
    EXPECT_EQ(Scalar("SELECT idArrangementSection FROM Pages WHERE id = 8105"), "8104");
    EXPECT_EQ(Scalar("SELECT playVocals FROM ArrangementSections WHERE id = 8102"), "0");

    SignIn(kOwner);
    ClsPointer<ClsArrangement> loaded = Load(kUserArrangement);
    // Stops here if nothing was found, since every line below follows the pointer.
    ASSERT_FALSE(loaded.IsEmpty());
    EXPECT_TRUE(loaded->userOwned);
    EXPECT_FALSE(loaded->Differs(*received));
    ClsJson json;
    ASSERT_TRUE(loaded->ToJson(json));
    // (The parser reads an empty array as null, so compare what was sent with what the text we
    // would send parses as.)
    EXPECT_EQ(ParseJson(WriteJson(json)), sent) << WriteJson(json);

    // Loaded for playing: the song, each entry's section and owner, the unused sections.
    EXPECT_EQ(loaded->song->title, "Morning Light");
    std::vector<std::string> sections;
    for (const ClsPointer<ClsArrangementSection>& entry : loaded->sections)
    {
        sections.push_back(entry->section->name.CStr());
        EXPECT_EQ(entry->owner, loaded.Get());
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"Verse 1", "Chorus", "Verse 2", "Chorus", "End"}));
    EXPECT_EQ(Names(loaded->unusedSections), std::vector<std::string>{"Intro"});
    // Three steps from the head is the fourth entry, 8104, the one with a page of its own.
    const ClsArrangementSection& chorus = *loaded->sections.Head()->next->next->next->value;
    ASSERT_EQ(chorus.overriddenPages.Count(), 1);
    // The page starts at 0.5, yet it is what the entry shows: GetLyrics takes no time and does not
    // wait for the first page's offset.
    EXPECT_EQ(chorus.GetLyrics(), "[%4]Sing it [%B]again\nSing of the [%6]morning");
    // Entry 8102 plays the same section without a page of its own and so shows the text of the
    // chorus state.
    EXPECT_EQ(loaded->sections.Head()->next->value->GetLyrics(),
              "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light");

    // What it sends is read back as the same arrangement, without song or owners.
    ClsArrangement again;
    again.FromJson(json);
    EXPECT_FALSE(again.Differs(*loaded));
    EXPECT_TRUE(again.song.IsEmpty());
    EXPECT_EQ(again.sections.Head()->value->owner, nullptr);
}

TEST_F(ArrangementTest, OwnershipFiltersFollowTheSignedInUser)
{
    InsertUserArrangement();
    InsertArrangementRow(8200, "8");
    // The owner plays the default arrangement in a playlist of theirs.
    InsertPlaylist(500, kOwner, {kDefault});

    struct Case
    {
        int64_t user;
        bool selectDefault;
        bool selectUser;
        bool selectNeeded;
        // What Select returns. It can be true with no ids, as for own arrangements with nobody
        // signed in; it is false only where neither the default nor the user flag is set.
        bool answer;
        std::set<int64_t> ids;
    };
    // selectNeeded narrows the defaults only: 8100 and 8200 are in no playlist and are still
    // selected for their users, while 8001 drops out for whoever has no playlist with it. It is no
    // ownership option itself, so on its own it selects nothing and the answer is false.
    const Case cases[] = {
        {0, true, false, false, true, {kDefault}},
        {0, false, true, false, true, {}},
        {0, true, true, false, true, {kDefault}},
        {0, true, true, true, true, {}},
        {0, false, false, false, false, {}},
        {kOwner, true, false, false, true, {kDefault}},
        {kOwner, false, true, false, true, {kUserArrangement}},
        {kOwner, true, true, false, true, {kDefault, kUserArrangement}},
        {kOwner, true, true, true, true, {kDefault, kUserArrangement}},
        {kOwner, false, true, true, true, {kUserArrangement}},
        {kOwner, false, false, true, false, {}},
        {kOther, true, false, false, true, {kDefault}},
        {kOther, false, true, false, true, {8200}},
        {kOther, true, true, false, true, {kDefault, 8200}},
        {kOther, true, true, true, true, {8200}},
    };
    for (const Case& c : cases)
    {
        // User 0 stands for nobody being signed in; the cases run one after another, so each sets
        // the user anew.
        SignIn(c.user);
        ClsArrangementSet set;
        set.selectDefault = c.selectDefault;
        set.selectUser = c.selectUser;
        set.selectNeeded = c.selectNeeded;
        // The short form gets the same flags and must choose the same ids, so a change to the
        // ownership rules has to reach both classes.
        ClsArrangementSimpleSet simple;
        simple.selectDefault = c.selectDefault;
        simple.selectUser = c.selectUser;
        simple.selectNeeded = c.selectNeeded;
        const std::string label = "user " + std::to_string(c.user) + " default " +
                                  std::to_string(c.selectDefault) + " user " + std::to_string(c.selectUser) +
                                  " needed " + std::to_string(c.selectNeeded);
        EXPECT_EQ(set.Select(ClsString()), c.answer) << label;
        EXPECT_EQ(simple.Select(ClsString()), c.answer) << label;
        std::set<int64_t> ids;
        std::set<int64_t> simpleIds;
        for (auto* node = set.First(); node != nullptr; node = set.Next(node))
            ids.insert(node->key);
        for (auto* node = simple.First(); node != nullptr; node = simple.Next(node))
            simpleIds.insert(node->key);
        EXPECT_EQ(ids, c.ids) << label;
        EXPECT_EQ(simpleIds, c.ids) << label;
    }

    // The caller's condition narrows the ownership filter.
    SignIn(kOwner);
    // Both flags would give 8001 and 8100; the name leaves only 8100.
    ClsArrangementSet named;
    named.selectDefault = true;
    named.selectUser = true;
    ASSERT_TRUE(named.Select(ClsString("name = 'Sunday'")));
    EXPECT_EQ(named.Count(), 1u);
    EXPECT_TRUE(named.Contains(kUserArrangement));
}

TEST_F(ArrangementTest, ArrangementsOfOneSongShareItAndListWhatTheyLeaveOut)
{
    // A short default arrangement: Verse 1, Chorus and End.
    ClsJson json = ArrangementJson();
    json.GetOrAddMember(ClsString("id")).SetInteger(8300);
    ClsJson& entries = json.GetOrAddMember(ClsString("sections"));
    // Moves the last entry, End, into the third place. This has to happen before the list is cut
    // to three, which removes element 4.
    entries.GetOrAddElement(2) = entries.GetElement(4);
    entries.Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The original ids are already stored with the default arrangement, so the entries need
        // new ones, 8301 to 8303, and must point at the new arrangement.
        entries.GetOrAddElement(i).GetOrAddMember(ClsString("id")).SetInteger(8301 + i);
        entries.GetOrAddElement(i).GetOrAddMember(ClsString("idArrangement")).SetInteger(8300);
    }
    ClsArrangement shorter;
    shorter.FromJson(json);
    ASSERT_TRUE(shorter.Insert());

    ClsArrangementSet set;
    set.selectDefault = true;
    ASSERT_TRUE(set.Select(ClsString()));
    ASSERT_EQ(set.Count(), 2u);
    // Lookup returns the address of the stored pointer, so two dereferences lead to the
    // arrangement.
    const ClsArrangement& full = **set.Lookup(kDefault);
    const ClsArrangement& brief = **set.Lookup(8300);
    // Compares the pointers: both arrangements hold one and the same song object.
    EXPECT_EQ(full.song, brief.song);
    // The chorus played twice is not unused; the unused ones come in the song's order.
    EXPECT_EQ(Names(full.unusedSections), std::vector<std::string>{"Intro"});
    EXPECT_EQ(Names(brief.unusedSections), (std::vector<std::string>{"Intro", "Verse 2"}));
    EXPECT_EQ(EntryIds(brief), (std::vector<int64_t>{8301, 8302, 8303}));
}

TEST_F(ArrangementTest, OwnerZeroIsWrittenAsNullOnlyForRowsThatHadNoOwner)
{
    // Read from JSON with a null owner: stored without owner.
    ClsJson json = ArrangementJson();
    json.GetOrAddMember(ClsString("id")).SetInteger(8400);
    // Leaves an empty array of entries. The fixture's entry ids are taken already, and only the
    // arrangement's own row matters here.
    json.GetOrAddMember(ClsString("sections")).SetType(ClsJson::kArray);
    json.GetOrAddMember(ClsString("sections")).Resize(0);
    ClsArrangement fromJson;
    fromJson.FromJson(json);
    ASSERT_TRUE(fromJson.Insert());
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = 8400"), "NULL");

    // Loaded with an owner and then given the owner 0: the 0 is kept as a number.
    InsertUserArrangement();
    SignIn(kOwner);
    ClsPointer<ClsArrangement> owned = Load(kUserArrangement);
    owned->idUser = 0;
    ASSERT_TRUE(owned->Update());
    // The value 0 alone does not decide: the arrangement read from JSON above became NULL, while
    // this one had an owner when it was loaded.
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = 8100"), "0");

    // A default one loaded and written again stays without owner.
    ClsPointer<ClsArrangement> shared = Load(kDefault);
    EXPECT_FALSE(shared->userOwned);
    shared->name = "Renamed";
    ASSERT_TRUE(shared->Update());
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = 8001"), "NULL");
}

TEST_F(ArrangementTest, UpdateBringsTheStoredEntriesInLineWithTheEdits)
{
    InsertUserArrangement();
    SignIn(kOwner);
    ClsPointer<ClsArrangement> edited = Load(kUserArrangement);
    edited->pitchChange = 3;
    edited->sections.Head()->value->name = "Verse";
    edited->sections.Remove(edited->sections.Head()->next); // the chorus without vocals
    // Counted after the removal above: the list is now 8101, 8103, 8104, 8106, so two steps from
    // the head is 8104, the entry with the page.
    ClsArrangementSection& chorus = *edited->sections.Head()->next->next->value;
    chorus.overriddenPages.Head()->value->lyrics = "Sing it once more";
    // Has no id yet, so Update must insert it while it updates the others. Sequence 30 lies beyond
    // the last stored one, 20, and keeps it at the end when loaded again.
    ClsPointer<ClsArrangementSection> added(new ClsArrangementSection());
    added->idArrangement = kUserArrangement;
    added->idSection = kVerse2;
    added->sequence = 30;
    edited->sections.Append(added);
    ASSERT_TRUE(edited->Update()) << edited->error.CStr();

    ClsPointer<ClsArrangement> stored = Load(kUserArrangement);
    EXPECT_EQ(stored->pitchChange, 3);
    EXPECT_FALSE(stored->Differs(*edited));
    EXPECT_EQ(stored->sections.Head()->value->name, "Verse");
    // Nothing deleted this entry explicitly; Update removes stored entries that are no longer in
    // the list.
    EXPECT_EQ(Count("ArrangementSections WHERE id = 8102"), 0);
    EXPECT_EQ(Scalar("SELECT lyrics FROM Pages WHERE id = 8105"), "Sing it once more");
    // Page 8105 was changed under its own id, not replaced by or added beside a second one.
    EXPECT_EQ(Count("Pages WHERE idArrangementSection IS NOT NULL"), 1);
    // The default arrangement's rows are untouched.
    EXPECT_EQ(Count("ArrangementSections WHERE idArrangement = 8001"), 5);

    ClsArrangement unsaved;
    EXPECT_FALSE(unsaved.Update());
}

TEST_F(ArrangementTest, UpdateFromWritesOnlyWhatDiffers)
{
    ClsPointer<ClsArrangement> stored = Load(kDefault);
    ClsArrangement same;
    same.FromJson(ArrangementJson());
    StartTrace();
    EXPECT_TRUE(stored->UpdateFrom(same));
    std::vector<std::string> statements = StopTrace();
    EXPECT_EQ(Writes(statements), 0);
    // Stricter than the count of writes: an equal arrangement must not cause a read or open a
    // transaction either.
    EXPECT_TRUE(statements.empty());

    // The web service adds a page of the first verse's own.
    ClsJson json = ArrangementJson();
    ClsJson& pages = json.GetOrAddMember(ClsString("sections"))
                         .GetOrAddElement(0)
                         .GetOrAddMember(ClsString("overriddenPages"));
    // The element does not exist yet and is created here, so the first entry now has exactly one
    // page.
    ClsJson& page = pages.GetOrAddElement(0);
    page.GetOrAddMember(ClsString("id")).SetInteger(8900);
    page.GetOrAddMember(ClsString("idState")).SetInteger(kVerse1State);
    page.GetOrAddMember(ClsString("idArrangementSection")).SetInteger(9001);
    page.GetOrAddMember(ClsString("lyrics")).SetString(ClsString("Morning"));
    page.GetOrAddMember(ClsString("offset")).SetReal(0.5);
    ClsArrangement changed;
    changed.FromJson(json);
    StartTrace();
    ASSERT_TRUE(stored->UpdateFrom(changed));
    // One new page makes its entry and the arrangement differ, so both rows are written, but the
    // other four entries are not. The order runs from the arrangement down to the page, so a row
    // that others refer to is written before them.
    EXPECT_EQ(
        WritesOf(StopTrace()),
        (std::vector<std::string>{
            "UPDATE Arrangements SET idSong = ?, idUser = ?, name = ?, background = ?, colourFrom = ?, "
            "colourTo = ?, capoPosition = ?, pitchChange = ?, tempoChange = ? WHERE id = ?",
            "UPDATE ArrangementSections SET idArrangement = ?, idSection = ?, sequence = ?, name = ?, "
            "playVocals = ? WHERE id = ?",
            "INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(?, ?, ?, ?, ?)"}));
    EXPECT_EQ(Scalar("SELECT idArrangementSection FROM Pages WHERE id = 8900"), "9001");
    EXPECT_FALSE(Load(kDefault)->Differs(changed));
}

TEST_F(ArrangementTest, DeleteTakesItsPlaylistItemsPagesAndEntriesAlong)
{
    InsertUserArrangement();
    // The arrangement is used in playlists of two users, so the check below covers items that do
    // not belong to the one who deletes.
    InsertPlaylist(500, kOwner, {kUserArrangement, kDefault});
    InsertPlaylist(600, kOther, {kUserArrangement});
    SignIn(kOwner);
    ClsPointer<ClsArrangement> doomed = Load(kUserArrangement);
    ASSERT_TRUE(doomed->Delete());
    EXPECT_EQ(Count("Arrangements WHERE id = 8100"), 0);
    EXPECT_EQ(Count("ArrangementSections WHERE idArrangement = 8100"), 0);
    EXPECT_EQ(Count("Pages WHERE idArrangementSection IS NOT NULL"), 0);
    // The items in both playlists are gone, and only the default arrangement's item is left. Any
    // item that stayed would refer to a missing row.
    EXPECT_EQ(Scalar("SELECT group_concat(idArrangement) FROM PlaylistItems"), "8001");
    // The object outlives its rows, so it is emptied as well and holds on to nothing that was
    // deleted.
    EXPECT_TRUE(doomed->song.IsEmpty());
    EXPECT_TRUE(doomed->sections.IsEmpty());
    EXPECT_TRUE(doomed->unusedSections.IsEmpty());
    // The song and the other arrangement stay.
    EXPECT_EQ(Count("ArrangementSections WHERE idArrangement = 8001"), 5);
    EXPECT_EQ(Count("Pages WHERE idArrangementSection IS NULL"), 7);
}

TEST_F(ArrangementTest, FailedWritesLeaveNothingBehind)
{
    // An entry of a section the song does not have: the row is rolled back with it.
    std::string text = kUserArrangementJson;
    // The 17 characters are the whole of "idSection": 2004 with its quotes and space. It belongs
    // to the third entry, so two valid ones stand before it.
    text.replace(text.find("\"idSection\": 2004"), 17, "\"idSection\": 2999");
    ClsPointer<ClsArrangement> broken = Received(text.c_str());
    EXPECT_FALSE(broken->Insert());
    EXPECT_FALSE(broken->error.IsEmpty());
    // One arrangement and five entries are just what SetUp stored, so neither the row nor the
    // valid entries of the failed insert remain.
    EXPECT_EQ(Count("Arrangements"), 1);
    EXPECT_EQ(Count("ArrangementSections"), 5);
    EXPECT_EQ(Count("Pages"), 7);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);

    // The same through Update: the stored entries stay as they were.
    InsertUserArrangement();
    SignIn(kOwner);
    ClsPointer<ClsArrangement> edited = Load(kUserArrangement);
    edited->sections.Head()->value->idSection = 2999;
    edited->name = "Never stored";
    EXPECT_FALSE(edited->Update());
    // The name itself was valid; it must be undone because the entry failed in the same Update.
    EXPECT_EQ(Scalar("SELECT name FROM Arrangements WHERE id = 8100"), "Sunday");
    EXPECT_EQ(Scalar("SELECT idSection FROM ArrangementSections WHERE id = 8101"), "2002");
}

TEST_F(ArrangementTest, CopyGetsEntriesAndPagesOfItsOwnAndLeavesTheSourceAsItWas)
{
    InsertUserArrangement();
    SignIn(kOwner);
    ClsPointer<ClsArrangement> source = Load(kUserArrangement);
    // A snapshot as JSON, compared after the copy, catches any change to the source's row values,
    // entries or pages.
    ClsJson before;
    source->ToJson(before);

    ClsArrangement copy;
    // The caller gives the owner, name and settings; the song, the ids and the entries are filled
    // in by the insert.
    copy.idUser = kOwner;
    copy.name = "Sunday, second service";
    copy.tempoChange = -10;
    ASSERT_TRUE(copy.InsertWithSectionsOf(*source)) << copy.error.CStr();
    EXPECT_TRUE(copy.userOwned);
    EXPECT_EQ(copy.idSong, kSong);
    EXPECT_EQ(copy.id >> 32, kClient);
    // The song is shared with the source and not loaded a second time.
    EXPECT_EQ(copy.song, source->song);
    EXPECT_EQ(Names(copy.unusedSections), std::vector<std::string>{"Intro"});
    ASSERT_EQ(copy.sections.Count(), 5);
    for (const ClsPointer<ClsArrangementSection>& entry : copy.sections)
    {
        EXPECT_EQ(entry->id >> 32, kClient);
        EXPECT_EQ(entry->idArrangement, copy.id);
        // Entries hold a plain pointer back to their arrangement. The copy needs entry objects of
        // its own, because sharing them would turn the source's entries towards the copy.
        EXPECT_EQ(entry->owner, &copy);
        EXPECT_FALSE(entry->section.IsEmpty());
        for (const ClsPointer<ClsPage>& page : entry->overriddenPages)
        {
            EXPECT_EQ(page->id >> 32, kClient);
            EXPECT_EQ(page->idArrangementSection, entry->id);
        }
    }
    const ClsArrangementSection& chorus = *copy.sections.Head()->next->next->next->value;
    EXPECT_EQ(chorus.GetLyrics(), "[%4]Sing it [%B]again\nSing of the [%6]morning");

    // The source, in memory and stored, is as it was.
    ClsJson after;
    source->ToJson(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(source->sections.Head()->value->owner, source.Get());
    EXPECT_EQ(Count("ArrangementSections WHERE idArrangement = 8100"), 5);
    // The source's page and its copy; the same page row cannot serve both entries, since it names
    // one of them.
    EXPECT_EQ(Count("Pages WHERE idArrangementSection IS NOT NULL"), 2);

    ClsPointer<ClsArrangement> stored = Load(copy.id);
    EXPECT_FALSE(stored->Differs(copy));
    EXPECT_EQ(stored->name, "Sunday, second service");
    EXPECT_EQ(stored->tempoChange, -10);
    EXPECT_EQ(Scalar("SELECT idUser FROM Arrangements WHERE id = " + std::to_string(copy.id)), "7");
}

TEST_F(ArrangementTest, FailedCopyStoresNothing)
{
    ClsPointer<ClsArrangement> source = Load(kDefault);

    // No such user: the row is refused.
    ClsArrangement orphan;
    orphan.idUser = 99;
    EXPECT_FALSE(orphan.InsertWithSectionsOf(*source));
    // After a refused row the object must not look as if it belonged to the source's song.
    EXPECT_EQ(orphan.idSong, 0);
    EXPECT_EQ(Count("Arrangements"), 1);

    // An entry that cannot be stored: the row goes with it and the copy has no entries.
    ClsArrangement broken;
    broken.Assign(*source);
    // Empties only this list; the source keeps its entries, and the first of them is appended
    // again below.
    broken.sections.Clear();
    ClsPointer<ClsArrangementSection> bad(new ClsArrangementSection());
    bad->idSection = 2999;
    broken.sections.Append(source->sections.Head()->value);
    // Placed second on purpose of order: a valid entry comes first, so there is already something
    // to undo when this one is refused.
    broken.sections.Append(bad);
    ClsArrangement copy;
    copy.idUser = kOwner;
    EXPECT_FALSE(copy.InsertWithSectionsOf(broken));
    EXPECT_TRUE(copy.sections.IsEmpty());
    EXPECT_EQ(Count("Arrangements"), 1);
    EXPECT_EQ(Count("ArrangementSections"), 5);
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

TEST_F(ArrangementTest, AssignSharesTheEntriesButNotTheLyricCache)
{
    ClsPointer<ClsArrangement> loaded = Load(kDefault);
    // Asks the source for its pages first, so that its cache is filled and the empty cache of the
    // copy further down means something.
    EXPECT_FALSE(loaded->GetLyricPages().IsEmpty());
    ClsArrangement working;
    working.Assign(*loaded);
    EXPECT_FALSE(working.Differs(*loaded));
    EXPECT_EQ(working.song, loaded->song);
    // The same entry object is in both lists, so a change made through one arrangement shows in
    // the other.
    EXPECT_EQ(working.sections.Head()->value, loaded->sections.Head()->value);
    EXPECT_EQ(working.unusedSections.Count(), 1);
    EXPECT_TRUE(working.pageTexts.IsEmpty());
    EXPECT_EQ(LogText().find("Warning list copy"), std::string::npos);

    // Copying ten entries or more is noted.
    for (int32_t i = 0; i < 5; ++i)
        loaded->sections.Append(loaded->sections.Head()->value);
    working.Assign(*loaded);
    // Ten and not fifteen: a second Assign replaces the entries that the first one brought.
    EXPECT_EQ(working.sections.Count(), 10);
    EXPECT_NE(LogText().find("Warning list copy\n"), std::string::npos);
}

TEST_F(ArrangementTest, EntriesOfAnArrangementThatIsGoneForgetTheirOwner)
{
    // Declared outside the block so that its list keeps the shared entries alive after the
    // arrangement they came from is destroyed.
    ClsArrangement working;
    {
        ClsPointer<ClsArrangement> loaded = Load(kDefault);
        working.Assign(*loaded);
    }
    ClsArrangementSection& entry = *working.sections.Head()->value;
    // Null and not &working: Assign does not make the receiving arrangement the owner, and the
    // destroyed one clears the pointer in its entries.
    EXPECT_EQ(entry.owner, nullptr);
    // Without an owner there is no way to the song's states, and the entry answers with empty text
    // instead of following an old pointer.
    EXPECT_EQ(entry.GetLyrics(), "");
}
