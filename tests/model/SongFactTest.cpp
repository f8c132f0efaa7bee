/*
 * Stores single facts of a song through ClsSongFact and reads them back through ClsSongFactList,
 * checking the SQL, the JSON form and the comparison that decides whether an update writes. The
 * tests share the Fact and Parse helpers and start from a database without facts, so ids and
 * counts can be written out. A Songs row has to exist before a fact can refer to it, hence
 * InsertSongRow comes first wherever a store should succeed.
 */
#include "model/SongFact.h"
#include "core/Json.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

namespace
{
class SongFactTest : public ModelTest
{
protected:
    // The id is left unset, so Insert gives the fact its own.
    static ClsPointer<ClsSongFact> Fact(int64_t idSong, const char* name, const char* value, int32_t sequence)
    {
        ClsPointer<ClsSongFact> fact(new ClsSongFact());
        fact->idSong = idSong;
        fact->name = name;
        fact->value = value;
        fact->sequence = sequence;
        return fact;
    }

    static ClsJson Parse(const char* text)
    {
        ClsJson json;
        ClsString error;
        EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text), json, error)) << error.CStr();
        return json;
    }
};
} // namespace

TEST_F(SongFactTest, StatementsAndOrder)
{
    EXPECT_EQ(ClsSongFact::Table().InsertSql(),
              "INSERT INTO SongFacts(id, idSong, name, value, sequence) VALUES(?, ?, ?, ?, ?)");
    EXPECT_EQ(ClsSongFact::Table().UpdateSql(),
              "UPDATE SongFacts SET idSong = ?, name = ?, value = ?, sequence = ? WHERE id = ?");
    InsertSongRow(10);
    // Two facts of one name both stay, in sequence order whatever order they were written in.
    ASSERT_TRUE(Fact(10, "Writer(s)", "Second Writer", 2)->Insert());
    ASSERT_TRUE(Fact(10, "Writer(s)", "First Writer", 1)->Insert());
    ASSERT_TRUE(Fact(10, "CCLI", "123", 0)->Insert());
    ClsSongFactList facts;
    ASSERT_TRUE(facts.Select(ClsString("idSong = 10"), ClsString("idSong, sequence")));
    ASSERT_EQ(facts.Count(), 3);
    EXPECT_EQ(facts.Head()->value->value, "123");
    EXPECT_EQ(facts.Head()->next->value->value, "First Writer");
    EXPECT_EQ(facts.Tail()->value->value, "Second Writer");
    // Ids follow the order of writing: the CCLI fact was stored third, so it holds kIdBase + 3
    // although its sequence 0 puts it first in the list.
    EXPECT_EQ(facts.Head()->value->id, kIdBase + 3);
    // Selecting again appends.
    facts.Select(ClsString("idSong = 10"), ClsString());
    EXPECT_EQ(facts.Count(), 6);
}

TEST_F(SongFactTest, JsonForm)
{
    ClsSongFact fact;
    ASSERT_TRUE(fact.FromJson(Parse(R"({"id": 7, "name": "Theme", "value": "Hope"})")));
    EXPECT_EQ(fact.id, 7);
    EXPECT_EQ(fact.idSong, 0);
    EXPECT_EQ(fact.sequence, 0);
    ClsJson out;
    ASSERT_TRUE(fact.ToJson(out));
    // An idSong of 0 stands for no song and is written as null, while a sequence of 0 is a real
    // value and stays a number.
    EXPECT_TRUE(out.GetMember(ClsString("idSong")).IsNull());
    EXPECT_EQ(out.GetMember(ClsString("sequence")).GetInteger(), 0);
    EXPECT_EQ(out.GetMember(ClsString("value")).GetString(), "Hope");
    ClsSongFact back;
    back.FromJson(out);
    EXPECT_FALSE(back.Differs(fact));
}

TEST_F(SongFactTest, UpdateFromWritesOnlyRealChanges)
{
    InsertSongRow(10);
    ClsPointer<ClsSongFact> stored = Fact(10, "Genre", "worship", 0);
    ASSERT_TRUE(stored->Insert());
    ClsPointer<ClsSongFact> same = Fact(10, "Genre", "worship", 0);
    same->id = stored->id;
    StartTrace();
    EXPECT_TRUE(stored->UpdateFrom(*same));
    // No statement may run at all, not just no write.
    EXPECT_TRUE(StopTrace().empty());

    // Only the case of one letter differs, which must count as a change.
    ClsPointer<ClsSongFact> recased = Fact(10, "Genre", "Worship", 0);
    recased->id = stored->id;
    StartTrace();
    EXPECT_TRUE(stored->UpdateFrom(*recased));
    EXPECT_EQ(Writes(StopTrace()), 1);
    EXPECT_EQ(Scalar("SELECT value FROM SongFacts"), "Worship");
    EXPECT_EQ(stored->value, "worship"); // the stored copy in memory is not changed
}

TEST_F(SongFactTest, FactOfAMissingSongIsRefused)
{
    EXPECT_FALSE(Fact(99, "CCLI", "1", 0)->Insert());
    EXPECT_EQ(Count("SongFacts"), 0);
}
