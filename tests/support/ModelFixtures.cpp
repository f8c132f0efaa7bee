/*
 * Supplies the model tests with a fixture song, variants of it and a database that holds it. The
 * song and its arrangement are read from JSON files afresh on each call, so a test may change what
 * it gets. Copies are made by writing that JSON as text, shifting the ids in the text and parsing
 * it again. OwnedModelTest adds the store tables, three users and the song to the model tables of
 * its base, and switches the signed-in user through the current session.
 */
#include "support/ModelFixtures.h"

#include "data/Database.h"
#include "model/Song.h"
#include "online/Session.h"
#include "support/StoreSchema.h"
#include "support/TempFolder.h"

#include <regex>
#include <set>
#include <string>

// A text that does not parse marks the test as failed but does not end it; the caller still gets a
// value back.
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

namespace
{
// The JSON text with every id and every reference to a row (idSong, idState, fromState,
// toSection, state, ...) moved by offset; the owner (idUser) stays.
std::string MovedIds(const std::string& text, int64_t offset)
{
    // Matches a number straight after the colon, so the text must be compact, as WriteJson makes
    // it; with a space there nothing would be moved. Null references and the "states" list do not
    // match and stay as they are.
    static const std::regex kReference("\"((?:id|from|to)[A-Za-z]*|state|cnlID)\":(-?[0-9]+)");
    std::string moved;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), kReference), end; it != end; ++it)
    {
        const std::smatch& match = *it;
        moved.append(last, match[0].first);
        const std::string key = match[1].str();
        const bool owner = key == "idUser";
        // With an offset of 200, "idSong":1001 becomes "idSong":1201, while an idUser of 7 stays
        // 7, since the copies belong to the same user.
        moved += "\"" + key + "\":" + (owner ? match[2].str() : std::to_string(std::stoll(match[2].str()) + offset));
        last = match[0].second;
    }
    moved.append(last, text.cend());
    return moved;
}
} // namespace

// The region counter runs on across the states. With three stems the files go stem1, stem2, stem3,
// stem1 and so on, so of thirteen regions five name stem1 and four each of the others. stems must
// be at least 1, as it is the divisor.
ClsJson FixtureSong::JsonWithStems(int stems)
{
    ClsJson song = Json();
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    int region = 0;
    for (uint32_t s = 0; s < states.Size(); ++s)
    {
        ClsJson& regions = states.GetOrAddElement(s).GetOrAddMember(ClsString("regions"));
        for (uint32_t r = 0; r < regions.Size(); ++r)
            regions.GetOrAddElement(r).SetMember(
                ClsString("filename"), ClsJson(ClsString(("stem" + std::to_string(region++ % stems + 1) + ".ogg").c_str())));
    }
    return song;
}

std::string FixtureSong::CopyDirectory(int copy)
{
    return "morning-light-" + std::to_string(copy);
}

ClsJson FixtureSong::CopyJson(int copy)
{
    ClsJson song = ParseJson(MovedIds(WriteJson(Json()), copy * 100));
    // A transition may also come as an array: id, from state, to section, state, sequence.
    ClsJson& transitions = song.GetOrAddMember(ClsString("transitions"));
    for (uint32_t t = 0; t < transitions.Size(); ++t)
    {
        ClsJson& transition = transitions.GetOrAddElement(t);
        // Array elements have no keys, so MovedIds passed them by. The first four are ids and are
        // moved here; the fifth, the sequence, stays. For copy 2 a from state of 3001 becomes
        // 3201. Transitions given as objects were moved already and are skipped, or they would
        // move twice.
        for (uint32_t i = 0; transition.GetType() == ClsJson::kArray && i < 4 && i < transition.Size(); ++i)
            transition.GetOrAddElement(i).SetInteger(transition.GetElement(i).GetInteger() + copy * 100);
    }
    song.SetMember(ClsString("directory"), ClsJson(ClsString(CopyDirectory(copy).c_str())));
    song.SetMember(ClsString("productID"), ClsJson(ClsString(("song." + CopyDirectory(copy)).c_str())));
    song.SetMember(ClsString("title"), ClsJson(ClsString(("Morning Light " + std::to_string(copy)).c_str())));
    return song;
}

std::vector<std::string> FixtureSong::TrackNames()
{
    // The set both drops the names that several regions share and sorts them.
    std::set<std::string> names;
    ClsJson song = Json();
    const ClsJson& states = song.GetMember(ClsString("states"));
    for (uint32_t s = 0; s < states.Size(); ++s)
    {
        const ClsJson& regions = states.GetElement(s).GetMember(ClsString("regions"));
        for (uint32_t r = 0; r < regions.Size(); ++r)
            names.insert(regions.GetElement(r).GetMember(ClsString("filename")).GetString().CStr());
    }
    return std::vector<std::string>(names.begin(), names.end());
}

// The offset is the one CopyJson uses, so the references still meet: the arrangement of copy 2 has
// id 8201 and belongs to song 1201. Both must change together.
ClsJson FixtureSong::CopyArrangementJson(int copy)
{
    ClsJson arrangement = ParseJson(MovedIds(WriteJson(ArrangementJson()), copy * 100));
    arrangement.SetMember(ClsString("name"), ClsJson(ClsString(("Morning Light " + std::to_string(copy)).c_str())));
    return arrangement;
}

void OwnedModelTest::SetUp()
{
    ModelTest::SetUp();
    ASSERT_TRUE(CreateStoreTables(*Db()));
    // The users go in before any test can store a row that refers to one, such as an arrangement
    // or a playlist.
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

// A fresh session replaces the current one whole, so nothing of the previous user's session
// carries over.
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
