/*
 * Stores plays for several users and checks which of them each signed-in user gets back. Plays are
 * built in memory by the fixture, inserted, then selected through a fresh set after SignIn, whose
 * user decides the result. One play is also followed through the database, JSON text and back, and
 * then updated from its own copy. The last test covers the writes that must be refused.
 */
#include "model/Play.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace FixtureSong;

namespace
{
class PlayTest : public OwnedModelTest
{
protected:
    // Leaves id and uploaded untouched: Insert gives the id, and an empty uploaded marks a play
    // not yet sent.
    static ClsPointer<ClsPlay> Played(int64_t idUser, const char* began = "2026-03-08 10:15:30",
                                      double length = 210.0)
    {
        ClsPointer<ClsPlay> play(new ClsPlay());
        play->idUser = idUser;
        play->idSong = kSong;
        play->datetime.Parse(ClsString(began));
        play->length = length;
        play->externalScreen = true;
        play->subscribed = true;
        return play;
    }

    static std::set<int64_t> Owners(const ClsPlaySet& set)
    {
        // Repeated owners collapse, so two plays of one user give a set of one.
        std::set<int64_t> owners;
        for (auto* node = set.First(); node != nullptr; node = set.Next(node))
            owners.insert(node->value->idUser);
        return owners;
    }
};
} // namespace

TEST_F(PlayTest, PlaysAreStoredAndListedForTheSignedInUserOnly)
{
    ClsPointer<ClsPlay> mine = Played(kOwner);
    ASSERT_TRUE(mine->Insert());
    ASSERT_TRUE(Played(kOwner, "2026-03-15 10:00:00")->Insert());
    ASSERT_TRUE(Played(kOther)->Insert());
    ASSERT_TRUE(Played(0)->Insert());
    EXPECT_EQ(mine->id >> 32, kClient);

    struct Case
    {
        int64_t user;
        size_t count;
    };
    // User 0 is treated like any other: it sees the one play stored with idUser 0 and nobody
    // else's. User 99 has none, and Select still returns true.
    for (const Case& c : {Case{kOwner, 2}, Case{kOther, 1}, Case{0, 1}, Case{99, 0}})
    {
        SignIn(c.user);
        ClsPlaySet set;
        EXPECT_TRUE(set.Select(ClsString()));
        EXPECT_EQ(set.Count(), c.count) << c.user;
        if (c.count > 0)
        {
            EXPECT_EQ(Owners(set), std::set<int64_t>{c.user}) << c.user;
        }
    }

    // The caller's condition narrows the user's own; selecting by ids stays within them.
    SignIn(kOwner);
    ClsPlaySet march15;
    march15.Select(ClsString("datetime >= '2026-03-15'"));
    EXPECT_EQ(march15.Count(), 1u);
    ClsPlaySet byIds;
    ClsList<int64_t> ids;
    // The plays went in one after another, so with ids rising by one mine->id + 2 is the play of
    // kOther. Asking for it is no error; it is just left out of the result.
    for (int64_t id : {mine->id, mine->id + 2})
        ids.Append(id);
    EXPECT_TRUE(byIds.SelectByIds(ids));
    EXPECT_EQ(byIds.Count(), 1u);
    EXPECT_TRUE(byIds.Contains(mine->id));
}

TEST_F(PlayTest, NewPlayGoesThroughTheDatabaseAndJson)
{
    ClsPointer<ClsPlay> play = Played(kOwner, "2026-03-08 10:15:30", 3 * 60 + 30);
    ASSERT_TRUE(play->Insert());
    // Not yet uploaded: stored as empty text, sent as null.
    EXPECT_EQ(Scalar("SELECT '[' || uploaded || ']' || datetime || '/' || length FROM Plays"),
              "[]2026-03-08 10:15:30/210.0");

    SignIn(kOwner);
    ClsPlaySet set;
    ClsPointer<ClsPlay> stored;
    ASSERT_TRUE(set.SelectById(play->id, stored));
    EXPECT_FALSE(stored->Differs(*play));
    EXPECT_TRUE(stored->uploaded.IsEmpty());
    EXPECT_EQ(stored->length, 210.0);

    ClsJson json;
    ASSERT_TRUE(stored->ToJson(json));
    EXPECT_TRUE(json.GetMember(ClsString("uploaded")).IsNull());
    EXPECT_EQ(json.GetMember(ClsString("datetime")), ClsJson("2026-03-08T10:15:30Z"));
    EXPECT_EQ(json.GetMember(ClsString("externalScreen")), ClsJson(true));
    ClsPlay again;
    // The trip through written text tests the JSON writer and parser as well as the members.
    EXPECT_TRUE(again.FromJson(ParseJson(WriteJson(json))));
    EXPECT_FALSE(again.Differs(*stored));

    // The web service's acceptance is written over the row; an equal copy writes nothing.
    StartTrace();
    EXPECT_TRUE(stored->UpdateFrom(again));
    // The trace must be empty altogether, so the equal copy runs no statement of any kind.
    EXPECT_TRUE(StopTrace().empty());
    again.uploaded.Parse(ClsString("2026-03-08 11:00:00"));
    EXPECT_TRUE(stored->UpdateFrom(again));
    EXPECT_EQ(Scalar("SELECT uploaded FROM Plays"), "2026-03-08 11:00:00");
}

TEST_F(PlayTest, PlayOfAnUnknownSongOrUserIsRefused)
{
    ClsPointer<ClsPlay> unknownSong = Played(kOwner);
    unknownSong->idSong = 4242;
    EXPECT_FALSE(unknownSong->Insert());
    ClsPointer<ClsPlay> unknownUser = Played(4242);
    EXPECT_FALSE(unknownUser->Insert());
    // Neither refused play may leave a row behind.
    EXPECT_EQ(Count("Plays"), 0);

    // Never inserted, so there is no row to update and the call has to report it.
    ClsPlay unsaved;
    EXPECT_FALSE(unsaved.Update());
}
