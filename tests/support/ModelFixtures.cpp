#include "support/ModelFixtures.h"

#include "data/Database.h"
#include "model/Song.h"
#include "online/Session.h"
#include "support/StoreSchema.h"
#include "support/TempFolder.h"

#include <string>

ClsJson ParseJson(const std::string& text)
{
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text.c_str()), json, error)) << error.CStr();
    return json;
}

std::string WriteJson(const ClsJson& json)
{
    ClsString text;
    ClsJsonWriter().Write(json, text, false);
    return text.CStr();
}

ClsJson FixtureSong::Json()
{
    return ParseJson(ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/model/song.json"));
}

ClsJson FixtureSong::ArrangementJson()
{
    return ParseJson(ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/model/arrangement.json"));
}

void OwnedModelTest::SetUp()
{
    ModelTest::SetUp();
    ASSERT_TRUE(CreateStoreTables(*Db()));
    for (int64_t user : {int64_t{0}, kOwner, kOther})
        InsertUserRow(user);
    ClsSong song;
    song.FromJson(FixtureSong::Json());
    ASSERT_TRUE(song.Insert());
    SignIn(0);
}

void OwnedModelTest::TearDown()
{
    SignIn(0);
    ModelTest::TearDown();
}

void OwnedModelTest::SignIn(int64_t idUser)
{
    ClsSession session;
    session.idUser = idUser;
    ClsSession::SetCurrent(session);
}

void OwnedModelTest::InsertUserRow(int64_t id)
{
    Sql("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) VALUES(" +
        std::to_string(id) + ", 'user" + std::to_string(id) + "@example.org', '', '', 'User', '', 3)");
}
