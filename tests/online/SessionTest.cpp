/*
 * Exercises the signed-in session at two levels: the single in-memory current session, and its
 * stored form in the Sessions table with the cookie sealed under a key file. Login data flows from
 * JSON through Insert into the database and the current session, then back through Load, which
 * needs the id set beforehand. The current session is shared by the whole process, so tests reset
 * it with an empty session, both between steps and on teardown. Failure cases check that neither
 * the database nor the current session is left half changed.
 */
#include "online/Session.h"

#include <gtest/gtest.h>

TEST(SessionTest, CurrentSessionStartsEmptyAndTakesCopies)
{
    ClsSession* current = ClsSession::GetCurrent();
    EXPECT_EQ(current->idUser, 0);
    EXPECT_EQ(current, ClsSession::GetCurrent());

    ClsSession signedIn;
    signedIn.id = 3;
    signedIn.value = "cookie";
    signedIn.idUser = 44;
    signedIn.idClient = 5;
    signedIn.timeout = ClsDateTime(2030, 1, 2, 3, 4, 5);
    EXPECT_TRUE(ClsSession::SetCurrent(signedIn));
    // Changing the source after SetCurrent tells a copy from a reference: the current session must
    // still report user 44, not 99.
    signedIn.idUser = 99;
    EXPECT_EQ(current->id, 3);
    EXPECT_EQ(current->value, "cookie");
    EXPECT_EQ(current->idUser, 44);
    EXPECT_EQ(current->idClient, 5);
    EXPECT_EQ(current->timeout, ClsDateTime(2030, 1, 2, 3, 4, 5));

    // The pointer taken at the start stays valid, because SetCurrent overwrites the one object
    // instead of replacing it.
    EXPECT_TRUE(ClsSession::SetCurrent(ClsSession()));
    EXPECT_EQ(current->idUser, 0);
    EXPECT_TRUE(current->value.IsEmpty());
}

#include "data/Database.h"
#include "support/AccountFixtures.h"

#include <string>
#include <sys/stat.h>

namespace
{
// Long and unusual, so that finding it in the raw bytes of the database file could not be a
// coincidence.
constexpr char kCookie[] = "SESSION-7f3a9c-distinctive-cookie-value";

class StoredSessionTest : public AccountTest
{
protected:
    void TearDown() override
    {
        // The current session outlives the fixture, so without this reset the next test would
        // start with this one's user.
        ClsSession::SetCurrent(ClsSession());
        AccountTest::TearDown();
    }

    // The login reply of the web service: session 4242 of user 31 (not stored yet).
    static ClsSession LoginReply(const std::string& userExtra = "")
    {
        ClsSession session;
        // userExtra is spliced in after maxClients, inside the user object, so it must begin with
        // a comma. EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(session.FromJson(ParseJson(std::string(R"({"id":4242,"value":")") + kCookie +
                                               R"(","idUser":31,"idClient":null,"timeout":"2030-06-01 12:00:00",)"
                                               R"("user":{"id":31,"email":"ann@example.org","password":"d","salt":"s",)"
                                               R"("name":"Ann","maxClients":2)" +
                                               userExtra + "}}")));
        return session;
    }
};
} // namespace

TEST_F(StoredSessionTest, JsonReadsTimeoutsAsDayCountsOrTextsAlike)
{
    ClsSession asText;
    ClsSession asNumber;
    ASSERT_TRUE(asText.FromJson(ParseJson(R"({"id":1,"timeout":"2023-03-15 12:00:00"})")));
    // Day counts start at 1899-12-30: 45000 is 2023-03-15 and the fraction .5 is noon, the same
    // moment as the text above.
    ASSERT_TRUE(asNumber.FromJson(ParseJson(R"({"id":1,"timeout":45000.5,"user":null})")));
    EXPECT_EQ(asText.timeout, ClsDateTime(2023, 3, 15, 12, 0, 0));
    EXPECT_EQ(asNumber.timeout, asText.timeout);
    EXPECT_TRUE(asNumber.user.IsEmpty());

    ClsJson out;
    ASSERT_TRUE(asText.ToJson(out));
    // Writing does not keep the form that was read: the timeout came in as text and goes out as a
    // number.
    EXPECT_EQ(out.GetMember(ClsString("timeout")).GetType(), ClsJson::kDouble);
    EXPECT_DOUBLE_EQ(out.GetMember(ClsString("timeout")).GetReal(), 45000.5);
    EXPECT_TRUE(out.GetMember(ClsString("idClient")).IsNull());
    EXPECT_TRUE(out.GetMember(ClsString("user")).IsNull());
}

TEST_F(StoredSessionTest, LoginStoresUserAndSessionAndTheCookieNeverInTheClear)
{
    ClsSession session = LoginReply();
    ASSERT_TRUE(session.Insert());
    const ClsSession* current = ClsSession::GetCurrent();
    EXPECT_EQ(current->id, 4242);
    EXPECT_EQ(current->value, kCookie);
    EXPECT_EQ(current->user->name, "Ann");
    // quote() prints a null client as NULL, which plain output could not tell from an empty text.
    EXPECT_EQ(Rows("SELECT id, idUser, quote(idClient), timeout FROM Sessions"), "4242|31|NULL|2030-06-01 12:00:00\n");
    EXPECT_EQ(Rows("SELECT id, name FROM Users WHERE id = 31"), "31|Ann\n");

    // The database file (which leaves the machine with the diagnostics mail) never holds it;
    // the key lives beside it, for the owner only.
    EXPECT_EQ(ReadWholeFile(DbPath()).find(kCookie), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat((folder / "client.key").c_str(), &info), 0);
    // The mask drops the file-type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Read back at the next start.
    ClsSession::SetCurrent(ClsSession());
    ClsSession* loaded = ClsSession::GetCurrent();
    // Load finds the row by this id. The reset before it ensures that the values checked below
    // come from the database, not from Insert.
    loaded->id = 4242;
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(loaded->value, kCookie);
    EXPECT_EQ(loaded->idUser, 31);
    EXPECT_EQ(loaded->user->email, "ann@example.org");
    EXPECT_EQ(loaded->timeout, ClsDateTime(2030, 6, 1, 12, 0, 0));
}

TEST_F(StoredSessionTest, AFailingUserInsertLeavesNoSessionAndTheCurrentOneAsItWas)
{
    ClsSession before;
    before.id = 9;
    before.idUser = kOwner;
    before.value = "earlier";
    ClsSession::SetCurrent(before);
    const std::string dump = Dump();

    // The user names a country that is not stored: the foreign key refuses it.
    ClsSession session = LoginReply(R"(,"idCountry":999)");
    // The user and the session are stored together or not at all, and the current session changes
    // only on success. The dump was taken after SetCurrent, so any difference would be Insert's
    // doing.
    EXPECT_FALSE(session.Insert());
    EXPECT_EQ(Dump(), dump);
    EXPECT_EQ(ClsSession::GetCurrent()->id, 9);
    EXPECT_EQ(ClsSession::GetCurrent()->value, "earlier");
}

TEST_F(StoredSessionTest, OlderPlainValuesAreReadAndUnreadableOnesAreNoSession)
{
    // Row 5 holds bare cookie text and loads as it stands; row 6 carries the aes256gcm: prefix but
    // cannot be opened, so its Load must fail.
    Sql("INSERT INTO Sessions(id, value, idUser, idClient, timeout) VALUES(5, 'plain-cookie', 7, NULL, ''),"
        " (6, 'aes256gcm:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', 7, NULL, '')");
    ClsSession::SetCurrent(ClsSession());
    ClsSession* current = ClsSession::GetCurrent();
    current->id = 5;
    ASSERT_TRUE(current->Load());
    EXPECT_EQ(current->value, "plain-cookie");
    EXPECT_EQ(current->user->id, kOwner);

    ClsSession::SetCurrent(ClsSession());
    current->id = 6;
    EXPECT_FALSE(current->Load());
    // The stored text must not be left in value, where it could pass for a cookie.
    EXPECT_TRUE(current->value.IsEmpty());

    // A sealed value whose key file is gone cannot be opened either.
    ClsSession::SetCurrent(ClsSession());
    ClsSession session = LoginReply();
    ASSERT_TRUE(session.Insert());
    // Asserted because with the key file still there, the Load below would succeed.
    ASSERT_EQ(std::remove((folder / "client.key").c_str()), 0);
    ClsSession::SetCurrent(ClsSession());
    current->id = 4242;
    EXPECT_FALSE(current->Load());
    EXPECT_TRUE(current->value.IsEmpty());
}

TEST_F(StoredSessionTest, DeleteEmptiesTheCurrentSessionAndSelectAttachesUsers)
{
    Sql("INSERT INTO Sessions(id, value, idUser, idClient, timeout) VALUES(5, 'a', 7, NULL, ''),"
        " (6, 'b', 7, NULL, ''), (7, 'c', 8, NULL, '')");
    SignIn(kOwner);
    ClsSessionSet sessions;
    ASSERT_TRUE(sessions.Select(ClsString()));
    // Three rows are stored but two come back: 5 and 6 belong to the signed-in user 7, row 7 to
    // user 8. Asserted because the lookups below are dereferenced unchecked.
    ASSERT_EQ(sessions.Count(), 2u);
    EXPECT_EQ((*sessions.Lookup(5))->user->id, kOwner);
    // Comparing the pointers shows that sessions of one user share a single user object, so a
    // change through one is seen through the other.
    EXPECT_EQ((*sessions.Lookup(6))->user.Get(), (*sessions.Lookup(5))->user.Get());

    // Deleting one that is not the current session still leaves nobody signed in.
    ClsSession other = **sessions.Lookup(6);
    ASSERT_TRUE(other.Delete());
    EXPECT_EQ(ClsSession::GetCurrent()->idUser, 0);
    // Only row 6 is gone: emptying the current session does not delete the user's other stored
    // session.
    EXPECT_EQ(Rows("SELECT id FROM Sessions ORDER BY id"), "5\n7\n");
}
