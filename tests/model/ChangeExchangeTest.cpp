#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/ChangeList.h"
#include "model/Song.h"
#include "support/ChangeFixtures.h"
#include "support/StoreSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Two database files stand for two devices of one account, with a stand-in for the web service
// between them; each exchange goes as the data manager drives it.

namespace
{
struct Device
{
    std::string path;
    int32_t client = 0;
};

// The web service's side of the change exchange: it keeps every change it receives under its
// id (a change received again replaces the one it had) with the time it received it, and
// answers each request with every change it received after the request's mark, the sender's
// own included. Its clock runs on its own, from 12:00:00, a second per request.
class ChangeServiceStandIn
{
public:
    std::string Exchange(const std::string& body, const ClsDateTime& since)
    {
        ++seconds_;
        const ClsDateTime stamp(2024, 3, 10, 12, seconds_ / 60, seconds_ % 60);
        lastBody = body;
        ClsJson received = ParseJson(body);
        for (uint32_t i = 0; i < received.Size(); ++i)
        {
            ClsJson& change = received.GetOrAddElement(i);
            change.SetMember(ClsString("uploaded"), ClsJson::FromTimestamp(stamp));
            changes_[JsonToInt64(change.GetMember(ClsString("id")))] = {stamp, WriteJson(change)};
        }

        std::vector<std::pair<ClsDateTime, std::pair<int64_t, std::string>>> later;
        for (const auto& [id, entry] : changes_)
        {
            if (entry.uploaded > since)
                later.push_back({entry.uploaded, {id, entry.json}});
        }
        std::sort(later.begin(), later.end(),
                  [](const auto& x, const auto& y)
                  { return x.first < y.first || (x.first == y.first && x.second.first < y.second.first); });
        std::string reply = "[";
        for (const auto& entry : later)
            reply += (reply.size() > 1 ? "," : "") + entry.second.second;
        return reply + "]";
    }

    // The body of the last request.
    std::string lastBody;

private:
    struct Entry
    {
        ClsDateTime uploaded;
        std::string json;
    };
    std::map<int64_t, Entry> changes_;
    int32_t seconds_ = 0;
};

class ChangeExchangeTest : public ChangeLogTest
{
protected:
    void SetUp() override
    {
        ChangeLogTest::SetUp();
        a = {DbPath(), kClient};
        b = {folder / "device-b.db", kClient + 1};
        Use(b);
        ASSERT_TRUE(CreateModelTables(*Db()));
        ASSERT_TRUE(CreateStoreTables(*Db()));
        for (int64_t user : {int64_t{0}, kOwner, kOther})
            InsertUserRow(user);
        ClsSong song;
        song.FromJson(FixtureSong::Json());
        ASSERT_TRUE(song.Insert());
        ClsArrangement arrangement;
        arrangement.FromJson(FixtureSong::ArrangementJson());
        ASSERT_TRUE(arrangement.Insert());
        Use(a);
    }

    void Use(const Device& device)
    {
        ClsSettings::Free();
        ASSERT_TRUE(Db()->Open(ClsString(device.path.c_str()), 30000));
        Db()->SetClientId(device.client);
    }

    // One exchange of the device with the web service, as the data manager makes it.
    void Exchange(const Device& device)
    {
        Use(device);
        if (!(ClsChange::GetLastSynchronisation() > ClsChange::GetCutoff()))
        {
            ASSERT_TRUE(ClsChange::SetLastSynchronisation(ClsDateTime::NowUtc()));
        }
        ClsString body;
        ClsDateTime mark;
        ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
        Receive(device, service.Exchange(body.CStr(), mark));
    }

    void Receive(const Device& device, const std::string& reply)
    {
        Use(device);
        ClsString error;
        ASSERT_TRUE(ClsChangeList::ReceiveIncoming(ClsString(reply.c_str()), error)) << error.CStr();
    }

    // The owner's playlist made on the device at the time, with the editor's change recorded.
    int64_t CreatePlaylist(const Device& device, const char* name, const char* at)
    {
        Use(device);
        SetClock(at);
        ClsPointer<ClsPlaylist> playlist = NewPlaylist(name);
        EXPECT_TRUE(playlist->Insert());
        ClsChange change;
        change.idTable = kChangeTablePlaylists;
        change.idObject = playlist->id;
        change.idUser = kOwner;
        change.change = kChangeInsert;
        EXPECT_TRUE(change.Record(*playlist)) << change.error.CStr();
        return playlist->id;
    }

    // Renames the playlist on the device at the time; editor is the change of an editor that
    // stays open (a new editor's when null).
    void Rename(const Device& device, int64_t id, const char* name, const char* at,
                ClsChange* editor = nullptr)
    {
        Use(device);
        SetClock(at);
        ClsPlaylistSet set;
        ClsPointer<ClsPlaylist> playlist;
        ASSERT_TRUE(set.SelectById(id, playlist));
        playlist->name = name;
        ASSERT_TRUE(playlist->Update());
        ClsChange opened;
        opened.change = kChangeUpdate;
        ClsChange& change = editor != nullptr ? *editor : opened;
        change.idTable = kChangeTablePlaylists;
        change.idObject = id;
        change.idUser = kOwner;
        ASSERT_TRUE(change.Record(*playlist)) << change.error.CStr();
    }

    void DeletePlaylist(const Device& device, int64_t id, const char* at)
    {
        Use(device);
        SetClock(at);
        ClsPlaylistSet set;
        ClsPointer<ClsPlaylist> playlist;
        ASSERT_TRUE(set.SelectById(id, playlist));
        ASSERT_TRUE(playlist->Delete());
        ClsChange change;
        change.idTable = kChangeTablePlaylists;
        change.idObject = id;
        change.idUser = kOwner;
        change.change = kChangeDelete;
        ASSERT_TRUE(change.Record(*playlist));
    }

    // The object as the device holds it, as JSON text; "gone" when it has none.
    template <class Set> std::string ObjectOn(const Device& device, int64_t id, Set set = Set())
    {
        Use(device);
        ClsPointer<typename Set::Object> found;
        if (!set.SelectById(id, found))
            return "gone";
        ClsJson json;
        found->ToJson(json);
        return WriteJson(json);
    }
    std::string PlaylistOn(const Device& device, int64_t id) { return ObjectOn<ClsPlaylistSet>(device, id); }
    std::string NameOn(const Device& device, int64_t id)
    {
        std::string json = PlaylistOn(device, id);
        return json == "gone" ? json : JsonToString(ParseJson(json).GetMember(ClsString("name"))).CStr();
    }
    std::string ArrangementOn(const Device& device, int64_t id)
    {
        ClsArrangementSet set;
        set.selectUser = true;
        return ObjectOn(device, id, set);
    }

    // The playlist on both devices: the same, named as given (or "gone" on both).
    void ExpectBoth(int64_t id, const std::string& name)
    {
        EXPECT_EQ(NameOn(a, id), name);
        EXPECT_EQ(PlaylistOn(a, id), PlaylistOn(b, id));
    }

    Device a;
    Device b;
    ChangeServiceStandIn service;
};
} // namespace

TEST_F(ChangeExchangeTest, EditsOnBothDevicesConverge)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");

    Use(b);
    SetClock("2024-03-10 10:02:00");
    ClsPointer<ClsArrangement> arrangement = InsertUserArrangement("Acoustic");
    ClsChange arranged;
    arranged.idTable = kChangeTableArrangements;
    arranged.idObject = arrangement->id;
    arranged.idUser = kOwner;
    ASSERT_TRUE(arranged.Record(*arrangement));
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange played;
    played.idTable = kChangeTablePlays;
    played.idObject = play->id;
    played.idUser = kOwner;
    ASSERT_TRUE(played.Record(*play));

    Exchange(a);
    Exchange(b);
    Exchange(a);
    ExpectBoth(playlist, "Sunday");
    EXPECT_NE(ArrangementOn(a, arrangement->id), "gone");
    EXPECT_EQ(ArrangementOn(a, arrangement->id), ArrangementOn(b, arrangement->id));
    EXPECT_NE(ObjectOn<ClsPlaySet>(a, play->id), "gone");
    EXPECT_EQ(ObjectOn<ClsPlaySet>(a, play->id), ObjectOn<ClsPlaySet>(b, play->id));

    // Each edits what the other made.
    Rename(b, playlist, "Sunday morning", "2024-03-10 10:04:00");
    Use(a);
    SetClock("2024-03-10 10:05:00");
    ClsArrangementSet set;
    set.selectUser = true;
    ClsPointer<ClsArrangement> copy;
    ASSERT_TRUE(set.SelectById(arrangement->id, copy));
    copy->capoPosition = 4;
    ASSERT_TRUE(copy->Update());
    ClsChange edited;
    edited.idTable = kChangeTableArrangements;
    edited.idObject = copy->id;
    edited.idUser = kOwner;
    ASSERT_TRUE(edited.Record(*copy));
    Exchange(b);
    Exchange(a);
    Exchange(b);
    ExpectBoth(playlist, "Sunday morning");
    EXPECT_EQ(ArrangementOn(a, arrangement->id), ArrangementOn(b, arrangement->id));
    EXPECT_EQ(JsonToInt(ParseJson(ArrangementOn(b, arrangement->id)).GetMember(ClsString("capoPosition"))),
              4);
}

// Of two edits of one object, the one the web service accepted last wins on both devices, as
// it does on the web service, whichever computer's clock dated it later.
TEST_F(ChangeExchangeTest, TheEditTheWebServiceAcceptedLastWinsInEitherOrder)
{
    struct Case
    {
        const char* atA;
        const char* atB;
        bool aFirst;
        const char* name;
    };
    for (const Case& c : {Case{"2024-03-10 10:03:00", "2024-03-10 10:05:00", true, "From B"},
                          Case{"2024-03-10 10:03:00", "2024-03-10 10:05:00", false, "From A"},
                          Case{"2024-03-10 10:05:00", "2024-03-10 10:03:00", true, "From B"},
                          Case{"2024-03-10 10:05:00", "2024-03-10 10:03:00", false, "From A"}})
    {
        const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
        Exchange(a);
        Exchange(b);
        ExpectBoth(playlist, "Sunday");

        Rename(a, playlist, "From A", c.atA);
        Rename(b, playlist, "From B", c.atB);
        const Device& first = c.aFirst ? a : b;
        const Device& second = c.aFirst ? b : a;
        Exchange(first);
        Exchange(second);
        Exchange(first);
        ExpectBoth(playlist, c.name);
    }
}

TEST_F(ChangeExchangeTest, ADeletionAndALaterUpdateBringTheObjectBack)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Exchange(a);
    Exchange(b);

    // A deletes it; B, not knowing, renames it, and the web service takes the rename after the
    // deletion: the rename brings it back.
    DeletePlaylist(a, playlist, "2024-03-10 10:05:00");
    Rename(b, playlist, "Still wanted", "2024-03-10 10:07:00");
    Exchange(a);
    Exchange(b);
    Exchange(a);
    ExpectBoth(playlist, "Still wanted");

    // A deletion the web service takes after a rename takes it away on both.
    Rename(a, playlist, "Once more", "2024-03-10 10:08:00");
    DeletePlaylist(b, playlist, "2024-03-10 10:09:00");
    Exchange(a);
    Exchange(b);
    Exchange(a);
    ExpectBoth(playlist, "gone");
}

TEST_F(ChangeExchangeTest, AReplyThatOnlyEchoesOurOwnChangesReplaysNothing)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    const size_t start = LogText().size();
    Exchange(a);
    const std::string logged = LogText().substr(start);
    EXPECT_EQ(logged.find("inserted object"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("updated object"), std::string::npos) << logged;
    EXPECT_EQ(Scalar("SELECT uploaded FROM Changes"), "2024-03-10 12:00:01");
    EXPECT_EQ(ClsChange::GetLastSynchronisation(), Utc("2024-03-10 12:00:01"));

    // Nothing goes out twice.
    Exchange(a);
    EXPECT_EQ(service.lastBody, "[]");
    EXPECT_EQ(NameOn(a, playlist), "Sunday");
}

TEST_F(ChangeExchangeTest, ConsecutiveSavesOfOneObjectGoOutAsOneChange)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Exchange(a);
    Exchange(b);

    // One editor saves three times; a second editor of the same playlist saves once more.
    ClsChange editor;
    editor.change = kChangeUpdate;
    Rename(a, playlist, "One", "2024-03-10 10:02:00", &editor);
    Rename(a, playlist, "Two", "2024-03-10 10:02:30", &editor);
    Rename(a, playlist, "Three", "2024-03-10 10:03:00", &editor);
    Rename(a, playlist, "Four", "2024-03-10 10:04:00");
    EXPECT_EQ(Count("Changes"), 3);
    const size_t start = LogText().size();
    Exchange(a);
    ClsJson sent = ParseJson(service.lastBody);
    ASSERT_EQ(sent.Size(), 1u) << service.lastBody << "\n" << ChangeRows();
    EXPECT_EQ(JsonToString(sent.GetElement(0).GetMember(ClsString("object")).GetMember(ClsString("name"))),
              "Four");
    EXPECT_NE(LogText().substr(start).find("\tIgnored outgoing change " + std::to_string(editor.id) + "\n"),
              std::string::npos);

    Exchange(b);
    ExpectBoth(playlist, "Four");
    // The merged-away save never goes out on its own later.
    Exchange(a);
    EXPECT_EQ(ParseJson(service.lastBody).Size(), 0u) << service.lastBody;
    Exchange(b);
    ExpectBoth(playlist, "Four");
}

// A slider dragged through thirty steps in two seconds, then one more edit from an editor opened
// again: the last edit is the one uploaded, and both devices end with it, also when the clock
// was set back before the last edit.
TEST_F(ChangeExchangeTest, ASliderDragFollowedByOneMoreEditUploadsTheLastEdit)
{
    for (const char* lastAt : {"2024-03-10 10:02:01", "2024-03-10 09:30:00"})
    {
        SCOPED_TRACE(lastAt);
        const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
        Exchange(a);
        Exchange(b);

        ClsChange drag;
        drag.change = kChangeUpdate;
        for (int step = 1; step <= 30; ++step)
            Rename(a, playlist, ("Step " + std::to_string(step)).c_str(),
                   step <= 15 ? "2024-03-10 10:02:00" : "2024-03-10 10:02:01", &drag);
        Rename(a, playlist, "Tempo 5", lastAt);
        Exchange(a);
        ClsJson sent = ParseJson(service.lastBody);
        ASSERT_EQ(sent.Size(), 1u) << service.lastBody << "\n" << ChangeRows();
        EXPECT_EQ(JsonToString(sent.GetElement(0).GetMember(ClsString("object")).GetMember(ClsString("name"))),
                  "Tempo 5");
        // Never dated ahead of the clock, nor before the drag.
        EXPECT_EQ(JsonToString(sent.GetElement(0).GetMember(ClsString("datetime"))), "2024-03-10T10:02:01Z");
        Exchange(b);
        ExpectBoth(playlist, "Tempo 5");

        // Nothing of the drag follows to take the object back.
        Exchange(a);
        EXPECT_EQ(ParseJson(service.lastBody).Size(), 0u) << service.lastBody;
        Exchange(b);
        ExpectBoth(playlist, "Tempo 5");
    }
}

// A save made while the request was on its way to the web service reaches the other device.
TEST_F(ChangeExchangeTest, ASaveMadeDuringTheExchangeIsNotLost)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Exchange(a);
    Exchange(b);

    ClsChange editor;
    editor.change = kChangeUpdate;
    Rename(a, playlist, "Sent", "2024-03-10 10:03:00", &editor);
    ClsString body;
    ClsDateTime mark;
    ASSERT_TRUE(ClsChangeList::WriteOutgoing(body, mark));
    std::string reply = service.Exchange(body.CStr(), mark);
    Rename(a, playlist, "Saved meanwhile", "2024-03-10 10:03:00", &editor);
    Receive(a, reply);
    EXPECT_EQ(NameOn(a, playlist), "Saved meanwhile");

    Exchange(a);
    Exchange(b);
    ExpectBoth(playlist, "Saved meanwhile");
}

// An editor that stays open across an exchange: its next save gets a new id, which the other
// device replays (an id it has seen before would only be stored there).
TEST_F(ChangeExchangeTest, ASaveAfterAnExchangeWithTheEditorOpenReachesTheOtherDevice)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Exchange(a);
    Exchange(b);

    ClsChange editor;
    editor.change = kChangeUpdate;
    Rename(a, playlist, "First", "2024-03-10 10:03:00", &editor);
    Exchange(a);
    Exchange(b);
    ExpectBoth(playlist, "First");
    const int64_t first = editor.id;

    Rename(a, playlist, "Second", "2024-03-10 10:05:00", &editor);
    EXPECT_NE(editor.id, first);
    Exchange(a);
    Exchange(b);
    ExpectBoth(playlist, "Second");
}

// Two devices that allocate from the same range (a device given the client id of another)
// record changes under the same id: the web service keeps only one of them, yet both edits
// reach both devices.
TEST_F(ChangeExchangeTest, ChangeIdsThatCollideLoseNoEdit)
{
    b.client = kClient;
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Use(b);
    SetClock("2024-03-10 10:02:00");
    ClsPointer<ClsPlay> play = NewPlay();
    ASSERT_TRUE(play->Insert());
    ClsChange played;
    played.idTable = kChangeTablePlays;
    played.idObject = play->id;
    played.idUser = kOwner;
    ASSERT_TRUE(played.Record(*play));
    Use(a);
    ASSERT_EQ(Scalar("SELECT id FROM Changes"), std::to_string(played.id));

    for (int32_t round = 0; round < 3; ++round)
    {
        Exchange(a);
        Exchange(b);
    }
    ExpectBoth(playlist, "Sunday");
    EXPECT_NE(ObjectOn<ClsPlaySet>(a, play->id), "gone");
    EXPECT_EQ(ObjectOn<ClsPlaySet>(a, play->id), ObjectOn<ClsPlaySet>(b, play->id));
}

TEST_F(ChangeExchangeTest, ChangesDatedBeforeTheCutoffNoLongerTravel)
{
    const int64_t playlist = CreatePlaylist(a, "Sunday", "2024-03-10 10:01:00");
    Exchange(a);
    Exchange(b);

    // B has the web service's cutoff; A's clock is behind: its edit is recorded and sent, but B
    // takes it for expired.
    Use(b);
    ASSERT_TRUE(
        ClsSettings::Instance()->SetString(ClsString("changeCutoff"), ClsString("2024-03-10 10:04:00")));
    Rename(a, playlist, "Too old", "2024-03-10 10:03:00");
    Exchange(a);
    Exchange(b);
    EXPECT_EQ(NameOn(b, playlist), "Sunday");
    EXPECT_EQ(Scalar("SELECT count(*) FROM Changes WHERE datetime < '2024-03-10 10:04:00'"), "1");

    Rename(a, playlist, "Recent", "2024-03-10 10:06:00");
    Exchange(a);
    Exchange(b);
    ExpectBoth(playlist, "Recent");

    // At B's next start the changes before the cutoff go, except one it has not sent yet.
    Rename(b, playlist, "Offline", "2024-03-10 10:03:30");
    Use(b);
    EXPECT_TRUE(ClsChange::ConsolidateChanges());
    EXPECT_EQ(Scalar("SELECT group_concat(datetime) FROM Changes WHERE datetime < '2024-03-10 10:04:00'"),
              "2024-03-10 10:03:30");
}
